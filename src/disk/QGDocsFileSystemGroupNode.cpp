// A group's settings, its filter and its creation rules.
#include "disk/QGDocsFileSystemGroupNode.h"

#include "disk/QGDocsFileSystemNodeClasses.h"
#include "platform/Clock.h"
#include "sync/QCPathUtils.h"

QGDocsFileSystemGroupNode::QGDocsFileSystemGroupNode(const QString &nodeClass, const QString &nodeTitle,
                                                     std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemNode(std::move(context))
{
    // The class string doubles as the identifier, so two groups of the same class would share one
    // identifier.
    setNodeID(nodeClass);
    setNodeClass(nodeClass);
    setNodeTitle(nodeTitle);
    setIsFolder(true);
    setIsHidden(false);
    setIsReadOnly(false);
    // Dated from its making (the mount) until its entries change: a folder
    // dated "now" at every look would seem changed to whoever watches it.
    setLastModificationDate(Clock::now());
}

// Each setting read and written under the node's lock; `Parameter` is the setter's.
#define CORDWYN_GROUP_SETTING(Type, Parameter, getter, setter, member)                                                     \
    Type QGDocsFileSystemGroupNode::getter() const                                                                       \
    {                                                                                                                    \
        std::lock_guard lock(m_mutex);                                                                                   \
        return member;                                                                                                   \
    }                                                                                                                    \
    void QGDocsFileSystemGroupNode::setter(Parameter value)                                                              \
    {                                                                                                                    \
        std::lock_guard lock(m_mutex);                                                                                   \
        member = value;                                                                                                  \
    }

// Lists are returned as copies, so a caller can go through one without holding the lock. Each call
// locks by itself: two settings read one after the other may come from before and after a change.
CORDWYN_GROUP_SETTING(bool, bool, preservesFolderHierarchy, setPreservesFolderHierarchy, m_preservesFolderHierarchy)
CORDWYN_GROUP_SETTING(bool, bool, acceptsHiddenNodes, setAcceptsHiddenNodes, m_acceptsHiddenNodes)
CORDWYN_GROUP_SETTING(bool, bool, acceptsTrashedNodes, setAcceptsTrashedNodes, m_acceptsTrashedNodes)
CORDWYN_GROUP_SETTING(int, int, filterType, setFilterType, m_filterType)
CORDWYN_GROUP_SETTING(int, int, uploadFlags, setUploadFlags, m_uploadFlags)
CORDWYN_GROUP_SETTING(QStringList, const QStringList &, acceptedFileNodeClasses, setAcceptedFileNodeClasses, m_acceptedFileNodeClasses)
CORDWYN_GROUP_SETTING(QStringList, const QStringList &, acceptedFileNodeExtensions, setAcceptedFileNodeExtensions,
                      m_acceptedFileNodeExtensions)
CORDWYN_GROUP_SETTING(QStringList, const QStringList &, acceptedFileExtensionsForUpload, setAcceptedFileExtensionsForUpload,
                      m_acceptedFileExtensionsForUpload)

#undef CORDWYN_GROUP_SETTING

bool QGDocsFileSystemGroupNode::uploadFlagIsSet(int flag) const
{
    // With several bits in `flag`, one match is enough: flags 2 asked for 6 gives true, since 2 &
    // 6 is 2.
    return (uploadFlags() & flag) != 0;
}

void QGDocsFileSystemGroupNode::setUploadFlag(int flag)
{
    // Reading and writing back happen under one lock; going through uploadFlags() and
    // setUploadFlags() instead could lose a flag set in between. Adding 2 to 1 gives 3, and
    // clearing 1 from that leaves 2.
    std::lock_guard lock(m_mutex);
    m_uploadFlags |= flag;
}

void QGDocsFileSystemGroupNode::clearUploadFlag(int flag)
{
    std::lock_guard lock(m_mutex);
    m_uploadFlags &= ~flag;
}

bool QGDocsFileSystemGroupNode::canCreateFolderAtFileSystemPath(const QString &) const
{
    // The path plays no part here. A group with its initial settings refuses, as it shows no
    // folder tree and has only RestrictNewFiles set.
    std::lock_guard lock(m_mutex);
    return m_preservesFolderHierarchy && (m_uploadFlags & AllowNewFolders);
}

bool QGDocsFileSystemGroupNode::canCreateFileAtFileSystemPath(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    if (!(m_uploadFlags & RestrictNewFiles))
        return true;
    // Only the name's extension is lowered, so the upload list has to hold lower-case entries to
    // match. A restricted group with an empty list, as every group starts, takes no new file, and
    // neither does a name without an extension.
    const QString extension = QCPathUtils::pathExtension(path).toLower();
    return !extension.isEmpty() && m_acceptedFileExtensionsForUpload.contains(extension);
}

bool QGDocsFileSystemGroupNode::isNewUpload(const QGDocsFileSystemNode &node)
{
    return node.nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass;
}

bool QGDocsFileSystemGroupNode::baseAcceptsNode(const QGDocsFileSystemNode &node) const
{
    // A new file's identifier is its volume path.
    if (isNewUpload(node) && canCreateFileAtFileSystemPath(node.nodeID()))
        return true;
    bool preservesFolders = false;
    bool acceptsHidden = false;
    bool acceptsTrashed = false;
    int filter = AcceptNothing;
    {
        // The settings are copied together, so the tests below work on one consistent set, and the
        // group's lock is not held while the node is asked about itself.
        std::lock_guard lock(m_mutex);
        preservesFolders = m_preservesFolderHierarchy;
        acceptsHidden = m_acceptsHiddenNodes;
        acceptsTrashed = m_acceptsTrashedNodes;
        filter = m_filterType;
    }
    // These three tests come before the filter type, so even AcceptEverything does not bring
    // folders into a group without the folder tree, nor hidden or trashed nodes where they are
    // unwanted.
    if (!preservesFolders && node.isFolder())
        return false;
    if (!acceptsHidden && node.isHidden())
        return false;
    if (!acceptsTrashed && node.isTrashed())
        return false;
    switch (filter) {
    case AcceptEverything:
        return true;
    case AcceptBothTests:
    case AcceptEitherTest: {
        // The node's values are fetched before the lock is taken again for the two lists. With a
        // listed class and an unlisted extension, AcceptBothTests refuses and AcceptEitherTest
        // accepts; a title without an extension can pass only by its class, and only under
        // AcceptEitherTest.
        const QString nodeClass = node.nodeClass();
        const QString extension = QCPathUtils::pathExtension(node.nodeTitle()).toLower();
        std::lock_guard lock(m_mutex);
        const bool classPasses = m_acceptedFileNodeClasses.contains(nodeClass);
        const bool extensionPasses = !extension.isEmpty() && m_acceptedFileNodeExtensions.contains(extension);
        return filter == AcceptBothTests ? classPasses && extensionPasses : classPasses || extensionPasses;
    }
    // AcceptNothing ends here, as does a filter number outside the enum, which setFilterType()
    // does not check.
    default:
        return false;
    }
}

bool QGDocsFileSystemGroupNode::acceptsNode(const QGDocsFileSystemNode &node) const
{
    // Groups with rules of their own override this method; the shared filter stays apart in
    // baseAcceptsNode() so that they can still call it.
    return baseAcceptsNode(node);
}
