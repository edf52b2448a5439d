// A document node's data: made and refreshed from its item, and its change flags.
#include "disk/QGDocsFileSystemFileNode.h"

#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemTitles.h"

// Copies an item's properties into a node in one batch and keeps a bit mask of pending changes
// beside them. The factory builds the node, then runs the same setup that can later refresh it
// from a newer item. Setup leaves the change mask alone, and the mask's accessors each take
// m_mutex.
QGDocsFileSystemFileNode::QGDocsFileSystemFileNode(std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemNode(std::move(context))
{
}

QGDocsFileSystemFileNodePtr QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(const QGDocsFileSystemItemProtocol &item,
                                                                                       std::weak_ptr<QGDocsFileSystemContext> context)
{
    auto node = std::make_shared<QGDocsFileSystemFileNode>(std::move(context));
    node->setupWithFileSystemItem(item);
    return node;
}

void QGDocsFileSystemFileNode::setupWithFileSystemItem(const QGDocsFileSystemItemProtocol &item)
{
    // Every field is gathered locally first, so applyMetadata receives one complete set rather
    // than a series of partial updates.
    Metadata metadata;
    metadata.nodeID = item.fileSystemItemID();
    metadata.nodeClass = item.fileSystemItemClass();
    metadata.nodeTitle = QGDocsFileSystemTitles::titleForItemTitle(item.fileSystemItemTitle());
    metadata.queryURL = splitEncodedURL(item.fileSystemItemQueryURLEncoded());
    metadata.sourceURL = splitEncodedURL(item.fileSystemItemSourceURLEncoded());
    metadata.remoteSize = item.fileSystemItemRemoteSize();
    metadata.parentIDs = item.fileSystemItemParentIDs();
    metadata.isFolder = item.fileSystemItemIsFolder();
    metadata.isRootFolder = item.fileSystemItemIsRootFolder();
    metadata.isHidden = item.fileSystemItemIsHidden();
    metadata.isTrashed = item.fileSystemItemIsTrashed();
    metadata.isStarred = item.fileSystemItemIsStarred();
    metadata.isReadOnly = item.fileSystemItemIsReadOnly();
    metadata.isShared = item.fileSystemItemIsShared();
    metadata.creationDate = item.fileSystemItemCreationDate();
    metadata.lastModificationDate = item.fileSystemItemLastModificationDate();
    metadata.localPath = item.fileSystemLocalPathSplit();
    applyMetadata(metadata);
}

int QGDocsFileSystemFileNode::shortcutOptions() const
{
    // Folders return here, before the context is consulted.
    if (isFolder())
        return ShowAsItself;
    // Holding the shared_ptr keeps the context alive through the call; if it is null, the file
    // falls back to ShowAsShortcutToFileSystemPath.
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    return volume && volume->shouldDisplayFilesAsAliasesOfLocalFiles() ? ShowAsShortcutToLocalFile : ShowAsShortcutToFileSystemPath;
}

int QGDocsFileSystemFileNode::changeFlags() const
{
    std::lock_guard lock(m_mutex);
    return m_changeFlags;
}

// Replaces the whole mask, so pairing it with changeFlags() can lose a bit set between the two
// calls.
void QGDocsFileSystemFileNode::setChangeFlags(int flags)
{
    std::lock_guard lock(m_mutex);
    m_changeFlags = flags;
}

void QGDocsFileSystemFileNode::setChangeFlag(int flag)
{
    // The lock covers both read and write, so concurrent setters keep each other's bits.
    std::lock_guard lock(m_mutex);
    m_changeFlags |= flag;
}

void QGDocsFileSystemFileNode::clearChangeFlag(int flag)
{
    std::lock_guard lock(m_mutex);
    // Clearing 2 from 6 leaves 4.
    m_changeFlags &= ~flag;
}

bool QGDocsFileSystemFileNode::changeFlagIsSet(int flag) const
{
    std::lock_guard lock(m_mutex);
    // With a combined mask, one matching bit is enough: 4 tested against 6 gives true.
    return (m_changeFlags & flag) != 0;
}
