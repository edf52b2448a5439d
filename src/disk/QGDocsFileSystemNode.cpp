// The node's identity and metadata, its place in the tree (home path,
// descendant test, broken paths) and its caches.
#include "disk/QGDocsFileSystemNode.h"

#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemGroupNode.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "platform/DelayedPerform.h"
#include "sync/QCPathUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <array>
#include <string_view>

// Guards the fields of one node with a small mutex and derives from them its title, parents, home
// path and ancestry. Metadata from another node is copied out as a snapshot under that node's lock
// and then applied under this one's, so the two locks are not held together there. Parents, flags
// and names interlock: marks for broken paths and for removals under way decide which parts of an
// incoming snapshot are taken, and a change of name or trashed flag on a named node raises the
// shared names counter. Rarely needed state sits in the extras, made when first written. Delayed
// work hangs on one target object, made on demand and moved to the application's thread.
QGDocsFileSystemNode::QGDocsFileSystemNode(std::weak_ptr<QGDocsFileSystemContext> context)
    : m_context(std::move(context))
{
}

QGDocsFileSystemNode::~QGDocsFileSystemNode()
{
    // No lock is taken: the destructor runs when the last owner lets go. Without a target no
    // delayed work was ever handed in, so there is nothing to end.
    if (!m_performTarget)
        return;
    // Pending work dies with its target; the target lives on the main thread.
    if (m_performTarget->thread() == QThread::currentThread())
        delete m_performTarget;
    else
        m_performTarget->deleteLater();
}

QGDocsFileSystemHierarchy *QGDocsFileSystemNode::hierarchy() const
{
    // The node holds its context weakly and asks for it on each call, so a node that outlives the
    // volume gets null here. Callers test for null before they use the tree.
    const std::shared_ptr<QGDocsFileSystemContext> context = m_context.lock();
    return context ? &context->fileSystemHierarchy() : nullptr;
}

// --- fields ----------------------------------------------------------------

namespace {

// A value equal to the one held leaves the held one in place: a string the
// tree shares with its tables (a title, an identifier) stays one string.
template <class T> void keepEqual(T &member, const T &value)
{
    if (!(member == value))
        member = value;
}

} // namespace

QGDocsFileSystemSplitBytes QGDocsFileSystemNode::splitURL(const QUrl &url)
{
    return splitEncodedURL(url.toEncoded());
}

QGDocsFileSystemSplitBytes QGDocsFileSystemNode::splitEncodedURL(const QByteArray &encoded)
{
    return QGDocsFileSystemSplitBytes(encoded, "/=");
}

namespace {

// Letters, digits and these four marks need no escape in an address. plainURLPathStart() uses this
// to turn away an escape that stands for one of them, such as "%41" for "A".
bool isUnreservedURLCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_'
        || c == u'~';
}

// Lower-case digits answer -1 on purpose: "%2f" is then not taken as plain and goes through QUrl,
// while "%2F" may pass.
int upperHexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// Where the path (or the query) of the address begins, when QUrl would give
// the text back as it stands: an http or https address of a plain lower-case
// host and port, whose path and query hold only characters QUrl leaves
// alone and escapes it keeps (upper-case, of characters that are not
// unreserved). No user, no fragment, no brackets.
qsizetype QGDocsFileSystemNode::plainURLPathStart(QStringView text)
{
    qsizetype at = 0;
    if (text.startsWith(u"http://"))
        at = 7;
    else if (text.startsWith(u"https://"))
        at = 8;
    else
        return -1;
    const qsizetype hostStart = at;
    while (at < text.size() && ((text[at] >= u'a' && text[at] <= u'z') || (text[at] >= u'0' && text[at] <= u'9') || text[at] == u'.'
                                || text[at] == u'-'))
        ++at;
    if (at == hostStart)
        return -1;
    if (at < text.size() && text[at] == u':') {
        const qsizetype portStart = ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        const qsizetype digits = at - portStart;
        // The length is tested before the conversion, so the number stays small enough for an int.
        // "443" passes; "0443" is refused for its leading zero, "65536" for its range, and a lone
        // ":" for having no digits.
        if (digits == 0 || digits > 5 || text[portStart] == u'0' || text.mid(portStart, digits).toInt() > 65535)
            return -1;
    }
    // After the host and port comes the end, a path or a query. This also turns away an upper-case
    // letter in the host and the "@" of an address with a user, as both stop the loops above.
    if (at < text.size() && text[at] != u'/' && text[at] != u'?')
        return -1;
    const qsizetype pathStart = at;
    // "#", "@", "[" and "]" are left out, so an address holding one of them further on is refused
    // by the loop below.
    static constexpr std::u16string_view kPlain = u"!$&'()*+,-./:;=?_~";
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || kPlain.find(c) != std::u16string_view::npos)
            continue;
        // An escape needs two more characters: with "%2" at the end, at + 2 equals the size and
        // the text is refused.
        if (c != u'%' || at + 2 >= text.size())
            return -1;
        const int high = upperHexValue(text[at + 1].unicode());
        const int low = upperHexValue(text[at + 2].unicode());
        // "%2F" gives 2 * 16 + 15 = 47, the "/", which has to stay escaped and passes. "%41" gives
        // 65, the letter "A", and is refused.
        if (high < 0 || low < 0 || isUnreservedURLCharacter(char16_t(high * 16 + low)))
            return -1;
        // Skips the two digits; the loop's own step passes the last of them.
        at += 2;
    }
    // When nothing follows the host this is the size of the text, which still counts as plain for
    // encodedURL().
    return pathStart;
}

QByteArray QGDocsFileSystemNode::encodedURL(const QString &text)
{
    // A text that passed holds ASCII characters alone, so one byte for each character loses
    // nothing and the costly parse is spared.
    if (plainURLPathStart(text) >= 0)
        return text.toLatin1();
    return QUrl(text).toEncoded();
}

QGDocsFileSystemSplitString QGDocsFileSystemNode::splitPath(const QString &path)
{
    return splitLocalPath(path);
}

// Each field read and written under the node's lock; `Parameter` is the setter's.
#define CORDWYN_NODE_FIELD(Type, Parameter, getter, setter, member)                                                        \
    Type QGDocsFileSystemNode::getter() const                                                                            \
    {                                                                                                                    \
        std::lock_guard lock(m_mutex);                                                                                   \
        return member;                                                                                                   \
    }                                                                                                                    \
    void QGDocsFileSystemNode::setter(Parameter value)                                                                   \
    {                                                                                                                    \
        std::lock_guard lock(m_mutex);                                                                                   \
        keepEqual(member, value);                                                                                        \
    }

// These accessors hold the lock for one field at a time. Code that needs several fields to agree
// with each other reads them in one go, as metadata() does.
CORDWYN_NODE_FIELD(QString, const QString &, nodeID, setNodeID, m_nodeID)
CORDWYN_NODE_FIELD(QString, const QString &, nodeClass, setNodeClass, m_nodeClass)
QString QGDocsFileSystemNode::nodeTitle() const
{
    std::lock_guard lock(m_mutex);
    return m_nodeTitle;
}

void QGDocsFileSystemNode::setNodeTitle(const QString &nodeTitle)
{
    std::lock_guard lock(m_mutex);
    // Counted while the old title is still there to compare with, and under the lock, so a thread
    // that sees the new count and asks for the title waits for the new one. A node without a title
    // gets its first name uncounted.
    if (!m_nodeTitle.isEmpty() && m_nodeTitle != nodeTitle)
        namesChanged();
    keepEqual(m_nodeTitle, nodeTitle);
}

void QGDocsFileSystemNode::setNodeTitleFromTree(const QString &nodeTitle)
{
    std::lock_guard lock(m_mutex);
    // Leaves the names counter alone: the tree made this change itself, and counting it would make
    // the tree distrust the names it has just settled.
    keepEqual(m_nodeTitle, nodeTitle);
}
// The addresses are kept in their encoded form, a third of what a parsed
// address takes, split: for every document of the account only the part
// that names the document.
#define CORDWYN_NODE_URL_FIELD(getter, setter, member)                                                                   \
    QUrl QGDocsFileSystemNode::getter() const                                                                            \
    {                                                                                                                    \
        QGDocsFileSystemSplitBytes encoded;                                                                              \
        {                                                                                                                \
            std::lock_guard lock(m_mutex);                                                                               \
            encoded = member;                                                                                            \
        }                                                                                                                \
        return QUrl::fromEncoded(encoded.text());                                                                        \
    }                                                                                                                    \
    void QGDocsFileSystemNode::setter(const QUrl &value)                                                                 \
    {                                                                                                                    \
        const QGDocsFileSystemSplitBytes encoded = splitURL(value);                                                      \
        std::lock_guard lock(m_mutex);                                                                                   \
        keepEqual(member, encoded);                                                                                      \
    }

// The lock covers just the copy or the comparison of the split form. Joining and parsing on
// reading, and encoding and splitting on writing, happen outside it.
CORDWYN_NODE_URL_FIELD(queryURL, setQueryURL, m_queryURL)
CORDWYN_NODE_URL_FIELD(sourceURL, setSourceURL, m_sourceURL)
CORDWYN_NODE_FIELD(qint64, qint64, remoteSize, setRemoteSize, m_remoteSize)
CORDWYN_NODE_FIELD(QDateTime, const QDateTime &, creationDate, setCreationDate, m_creationDate)
CORDWYN_NODE_FIELD(QDateTime, const QDateTime &, lastModificationDate, setLastModificationDate, m_lastModificationDate)
QString QGDocsFileSystemNode::localPath() const
{
    // Copies the split path under the lock and joins it afterwards, so other threads do not wait
    // for the new string to be built.
    QGDocsFileSystemSplitString path;
    {
        std::lock_guard lock(m_mutex);
        path = m_localPath;
    }
    return path.text();
}

void QGDocsFileSystemNode::setLocalPath(const QString &path)
{
    const QGDocsFileSystemSplitString split = splitPath(path);
    std::lock_guard lock(m_mutex);
    keepEqual(m_localPath, split);
}

// Unlike the title and the trashed flag, none of these fields takes part in the names counter, so
// the plain setters will do.
CORDWYN_NODE_FIELD(int, int, titleIndex, setTitleIndex, m_titleIndex)
CORDWYN_NODE_FIELD(bool, bool, isFolder, setIsFolder, m_isFolder)
CORDWYN_NODE_FIELD(bool, bool, isRootFolder, setIsRootFolder, m_isRootFolder)
CORDWYN_NODE_FIELD(bool, bool, isHidden, setIsHidden, m_isHidden)
CORDWYN_NODE_FIELD(bool, bool, isReadOnly, setIsReadOnly, m_isReadOnly)
bool QGDocsFileSystemNode::isTrashed() const
{
    std::lock_guard lock(m_mutex);
    return m_isTrashed;
}

void QGDocsFileSystemNode::setIsTrashed(bool trashed)
{
    std::lock_guard lock(m_mutex);
    // The trashed flag decides which group's names the title has to differ from, so a change of it
    // counts like a new name once the node has one.
    if (!m_nodeTitle.isEmpty() && m_isTrashed != trashed)
        namesChanged();
    m_isTrashed = trashed;
}
// The starred flag set here can be overwritten by the next applyMetadata(), unless the node has
// broken paths or its clearing flag is set.
CORDWYN_NODE_FIELD(bool, bool, isStarred, setIsStarred, m_isStarred)
CORDWYN_NODE_FIELD(bool, bool, isShared, setIsShared, m_isShared)
CORDWYN_NODE_FIELD(bool, bool, canAddIndexToTitle, setCanAddIndexToTitle, m_canAddIndexToTitle)
CORDWYN_NODE_FIELD(bool, bool, isPendingNode, setIsPendingNode, m_isPendingNode)

#undef CORDWYN_NODE_FIELD
#undef CORDWYN_NODE_URL_FIELD

QStringList QGDocsFileSystemNode::parentIDs() const
{
    std::lock_guard lock(m_mutex);
    // A folder answers its own parents even while it is broken somewhere; the added parents are
    // for documents.
    if (extrasSoFar().brokenPathsParentMapping.isEmpty() || m_isFolder)
        return m_parentIDs;
    QStringList parents = m_parentIDs;
    // Several broken paths may lie in one folder, and that folder may be an own parent already, so
    // each identifier is added once. With own parents [A] and two paths that both map to B the
    // answer is [A, B].
    for (const QString &parentID : extrasSoFar().brokenPathsParentMapping) {
        if (!parents.contains(parentID))
            parents.append(parentID);
    }
    return parents;
}

void QGDocsFileSystemNode::setParentIDs(const QStringList &parentIDs)
{
    std::lock_guard lock(m_mutex);
    m_parentIDs = parentIDs;
}

QStringList QGDocsFileSystemNode::ownParentIDs() const
{
    std::lock_guard lock(m_mutex);
    return m_parentIDs;
}

bool QGDocsFileSystemNode::addParentID(const QString &parentID)
{
    std::lock_guard lock(m_mutex);
    // The empty identifier is not a parent: lying at the top level is told by m_isRootFolder.
    if (parentID.isEmpty() || m_parentIDs.contains(parentID))
        return false;
    m_parentIDs.append(parentID);
    return true;
}

bool QGDocsFileSystemNode::removeParentID(const QString &parentID)
{
    std::lock_guard lock(m_mutex);
    return m_parentIDs.removeAll(parentID) > 0;
}

// Nothing is added unless oldID was there, so a late call cannot file the node in a new place.
// With [A, B], replacing A by C gives [B, C], by B gives [B], and by an empty identifier takes A
// away and leaves [B].
bool QGDocsFileSystemNode::replaceParentID(const QString &oldID, const QString &newID)
{
    std::lock_guard lock(m_mutex);
    if (m_parentIDs.removeAll(oldID) == 0)
        return false;
    if (!newID.isEmpty() && !m_parentIDs.contains(newID))
        m_parentIDs.append(newID);
    return true;
}

void QGDocsFileSystemNode::shareParentIDs(const QHash<QString, QGDocsFileSystemNodePtr> &nodes, QHash<QString, QStringList> &singleParents)
{
    std::lock_guard lock(m_mutex);
    // Strings and lists here share their storage when copied, so taking over an equal value from
    // one of the hashes frees the node's own copy.
    if (m_parentIDs.size() == 1) {
        auto shared = singleParents.find(m_parentIDs.first());
        if (shared == singleParents.end()) {
            const auto found = nodes.constFind(m_parentIDs.first());
            // The key of `nodes` is preferred as the one copy to keep; a parent the tree does not
            // hold is represented by the first node that names it. The new list and its key in
            // singleParents then share that string.
            const QString parentID = found != nodes.constEnd() ? found.key() : m_parentIDs.first();
            shared = singleParents.insert(parentID, QStringList {parentID});
        }
        // Compares the storage, not the content, which is equal by now: a list that is shared
        // already is left alone.
        if (shared->constData() != m_parentIDs.constData())
            m_parentIDs = *shared;
        return;
    }
    for (qsizetype i = 0; i < m_parentIDs.size(); ++i) {
        const auto found = nodes.constFind(m_parentIDs.at(i));
        // Writing through the index detaches the list from any other holder, so it is done just
        // where the identifier is an equal string in other storage.
        if (found != nodes.constEnd() && found.key().constData() != m_parentIDs.at(i).constData())
            m_parentIDs[i] = found.key();
    }
}

void QGDocsFileSystemNode::setIsLeavingParent(const QString &parentID, bool leaving)
{
    std::lock_guard lock(m_mutex);
    if (leaving) {
        // Two removals under way from one folder give 2, and the first answer brings it to 1, so
        // the folder still counts as being left until the second one arrives.
        ++extras().leavingParents[parentID];
        return;
    }
    // No extras means no marks, and there is no reason to make them for taking one back.
    if (!m_extras)
        return;
    QHash<QString, int> &removals = m_extras->leavingParents;
    const auto found = removals.find(parentID);
    // The entry goes at zero because applyMetadata() looks at the keys and not at the counts. A
    // mark that clearLeavingParent() has already dropped is not found and is passed over.
    if (found != removals.end() && --found.value() <= 0)
        removals.erase(found);
}

void QGDocsFileSystemNode::clearLeavingParent(const QString &parentID)
{
    std::lock_guard lock(m_mutex);
    if (m_extras)
        m_extras->leavingParents.remove(parentID);
}

// --- place in the volume ---------------------------------------------------

void QGDocsFileSystemNode::setLocalPathPinned(bool pinned)
{
    std::lock_guard lock(m_mutex);
    m_localPathPinned = pinned;
}

bool QGDocsFileSystemNode::isLocal() const
{
    // The path is copied out first, so the look at the disk runs without the node's lock. An empty
    // path answers false without one.
    const QString path = localPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool QGDocsFileSystemNode::shouldDisplayInFileSystem() const
{
    if (isFolder())
        return true;
    // The setting first: it spares a look at the disk for every document of a listing.
    const std::shared_ptr<QGDocsFileSystemContext> context = m_context.lock();
    return (context && context->shouldDisplayNonDownloadedFiles()) || isLocal();
}

QString QGDocsFileSystemNode::originalFileSystemPath() const
{
    QString title;
    QString groupClass;
    {
        // Title and flags are read in one step so that they fit together, and the lock is released
        // before the tree and the group are asked. Hidden is tested first and wins over trashed.
        std::lock_guard lock(m_mutex);
        title = m_nodeTitle;
        groupClass = m_isHidden ? QGDocsFileSystemHiddenGroupClass
                                : (m_isTrashed ? QGDocsFileSystemTrashGroupClass : QGDocsFileSystemAllItemsGroupClass);
    }
    QGDocsFileSystemHierarchy *tree = hierarchy();
    if (title.isEmpty() || !tree)
        return {};
    const std::shared_ptr<QGDocsFileSystemGroupNode> group = tree->rootNodeWithNodeID(groupClass);
    if (!group)
        return {};
    return QLatin1Char('/') + group->nodeTitle() + QLatin1Char('/') + title;
}

bool QGDocsFileSystemNode::isDescendantOfNode(const QGDocsFileSystemNodePtr &node) const
{
    QList<const QGDocsFileSystemNode *> visited;
    return isDescendantOfNode(node, true, visited);
}

bool QGDocsFileSystemNode::isDescendantOfNodeNoLock(const QGDocsFileSystemNodePtr &node) const
{
    QList<const QGDocsFileSystemNode *> visited;
    return isDescendantOfNode(node, false, visited);
}

// Climbs the parent links depth first until it meets `node`. `lock` picks the tree lookups and is
// handed on unchanged, so a caller that holds the tree's lock does not take it again further up.
// `visited` is shared by all branches of one search: an ancestor reached a second time answers
// false at once, either because of a cycle or because its parents have been tried already.
bool QGDocsFileSystemNode::isDescendantOfNode(const QGDocsFileSystemNodePtr &node, bool lock,
                                              QList<const QGDocsFileSystemNode *> &visited) const
{
    if (!node)
        return false;
    if (node.get() == this)
        return true;
    // Between a document and a group the group alone decides, from the document itself; the parent
    // links are not followed.
    if (node->isGroupNode() && isDocumentNode())
        return static_cast<const QGDocsFileSystemGroupNode &>(*node).acceptsNode(*this);
    // A folder filed (through the server's parent links) inside itself.
    if (visited.contains(this))
        return false;
    visited.append(this);
    QGDocsFileSystemHierarchy *tree = hierarchy();
    if (!tree)
        return false;
    // parentIDs() answers a copy, so this node's lock is free during the climb. It includes the
    // folders of broken paths, so a document also counts as lying below those.
    for (const QString &parentID : parentIDs()) {
        // A sub-group's parents are groups, which the tree keeps apart from the documents.
        QGDocsFileSystemNodePtr parent = lock ? tree->nodeWithID(parentID) : tree->nodeWithIDNoLock(parentID);
        if (!parent)
            parent = lock ? tree->rootNodeWithNodeID(parentID) : tree->rootNodeWithNodeIDNoLock(parentID);
        // A parent that the tree does not know is passed over, and the other parents still get
        // their turn.
        if (!parent)
            continue;
        if (parent == node || parent->isDescendantOfNode(node, lock, visited))
            return true;
    }
    return false;
}

// One lock for all fields: the copy never mixes the state before a change with the state after it,
// and it can be applied elsewhere without holding this node's lock.
QGDocsFileSystemNode::Metadata QGDocsFileSystemNode::metadata() const
{
    std::lock_guard lock(m_mutex);
    Metadata copy;
    copy.nodeID = m_nodeID;
    copy.nodeClass = m_nodeClass;
    copy.nodeTitle = m_nodeTitle;
    copy.queryURL = m_queryURL;
    copy.sourceURL = m_sourceURL;
    copy.remoteSize = m_remoteSize;
    copy.parentIDs = m_parentIDs;
    copy.isFolder = m_isFolder;
    copy.isRootFolder = m_isRootFolder;
    copy.isHidden = m_isHidden;
    copy.isTrashed = m_isTrashed;
    copy.isStarred = m_isStarred;
    copy.isReadOnly = m_isReadOnly;
    copy.isShared = m_isShared;
    copy.creationDate = m_creationDate;
    copy.lastModificationDate = m_lastModificationDate;
    copy.localPath = m_localPath;
    return copy;
}

void QGDocsFileSystemNode::applyMetadata(const Metadata &metadata, bool takeTitle)
{
    std::lock_guard lock(m_mutex);
    // The state before is kept because the names counter is settled at the end, when the new title
    // and trashed flag are both in place.
    const bool named = !m_nodeTitle.isEmpty();
    const QString titleBefore = m_nodeTitle;
    const bool trashedBefore = m_isTrashed;
    keepEqual(m_nodeID, metadata.nodeID);
    keepEqual(m_nodeClass, metadata.nodeClass);
    if (takeTitle)
        keepEqual(m_nodeTitle, metadata.nodeTitle);
    keepEqual(m_queryURL, metadata.queryURL);
    keepEqual(m_sourceURL, metadata.sourceURL);
    m_remoteSize = metadata.remoteSize;
    // An equal list is left in place, so one shared through shareParentIDs() stays shared over a
    // refresh that changes nothing.
    keepEqual(m_parentIDs, metadata.parentIDs);
    m_isRootFolder = metadata.isRootFolder;
    // The server's answer may predate a removal still under way.
    const QHash<QString, int> &leaving = extrasSoFar().leavingParents;
    // Runs after the parents and the top-level flag were taken over, as it corrects them. If the
    // answer lists [A, B] while the node is leaving A, the node ends with [B]; the empty key
    // stands for the top level.
    for (auto it = leaving.constBegin(); it != leaving.constEnd(); ++it) {
        if (it.key().isEmpty())
            m_isRootFolder = false;
        else
            m_parentIDs.removeAll(it.key());
    }
    m_isFolder = metadata.isFolder;
    // The three flags are taken or kept together. While the node is shown at a broken path, or a
    // flag is being taken off, the incoming values describe a state the volume has already moved
    // on from.
    if (extrasSoFar().brokenPathsParentMapping.isEmpty() && !m_clearingFlag) {
        m_isHidden = metadata.isHidden;
        m_isTrashed = metadata.isTrashed;
        m_isStarred = metadata.isStarred;
    }
    m_isReadOnly = metadata.isReadOnly;
    m_isShared = metadata.isShared;
    m_creationDate = metadata.creationDate;
    m_serverModificationDate = metadata.lastModificationDate;
    // A folder keeps the date it shows; the incoming one is still noted in
    // m_serverModificationDate above.
    if (!metadata.isFolder)
        m_lastModificationDate = metadata.lastModificationDate;
    if (!m_localPathPinned)
        keepEqual(m_localPath, metadata.localPath);
    // Compares the outcome with the start, so one refresh that changes both title and trashed flag
    // counts once, and a refresh that changes neither leaves the tree's settled names valid.
    if (named && (m_nodeTitle != titleBefore || m_isTrashed != trashedBefore))
        namesChanged();
}

void QGDocsFileSystemNode::setupWithNode(const QGDocsFileSystemNode &other)
{
    // The other node's lock is released when metadata() returns, before applyMetadata() takes this
    // one's, so two nodes set up from each other on two threads cannot block one another.
    if (&other != this)
        applyMetadata(other.metadata());
}

void QGDocsFileSystemNode::setupWithNodeKeepingTitle(const QGDocsFileSystemNode &other)
{
    if (&other != this)
        applyMetadata(other.metadata(), false);
}

QObject *QGDocsFileSystemNode::performTarget()
{
    std::lock_guard lock(m_mutex);
    // Made under the lock, so two threads that ask at the same time get the same object.
    // moveToThread() has to be called from the thread the object lives in, which is this one, as
    // it has just been made here. Without an application object it stays in this thread.
    if (!m_performTarget) {
        m_performTarget = new QObject;
        if (QCoreApplication *application = QCoreApplication::instance())
            m_performTarget->moveToThread(application->thread());
    }
    return m_performTarget;
}

void QGDocsFileSystemNode::performOnMainThread(const QString &key, int msec, std::function<void()> fn)
{
    QObject *target = performTarget();
    // The target's timers belong to the main thread: they are made there.
    if (target->thread() == QThread::currentThread()) {
        // The delay is handed on in seconds: 250 becomes 0.25. Dividing by a plain 1000 would cut
        // it to 0.
        DelayedPerform::perform(target, key, msec / 1000.0, std::move(fn));
        return;
    }
    // With the target as its context, the queued call is dropped by Qt if the target is destroyed
    // first. The node itself is not held, so `fn` must see to its own lifetime, as performWorker()
    // does with a weak pointer. The lambda is mutable so that `fn` can be moved out of it.
    QMetaObject::invokeMethod(
        target, [target, key, msec, fn = std::move(fn)]() mutable { DelayedPerform::perform(target, key, msec / 1000.0, std::move(fn)); },
        Qt::QueuedConnection);
}

void QGDocsFileSystemNode::cancelPendingRequests()
{
    // Reads the field instead of calling performTarget(), which would make a target merely to find
    // it idle.
    QObject *target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        target = m_performTarget;
    }
    if (!target)
        return;
    // From another thread the cancel is queued behind the calls that thread queued before it, so
    // work it has just asked for is dropped too. It takes effect when the target's thread gets to
    // it, not on return.
    if (target->thread() == QThread::currentThread())
        DelayedPerform::cancelAll(target);
    else
        QMetaObject::invokeMethod(target, [target] { DelayedPerform::cancelAll(target); }, Qt::QueuedConnection);
}

// --- broken paths ----------------------------------------------------------

void QGDocsFileSystemNode::setIsBrokenAtPath(const QString &path, bool broken)
{
    QGDocsFileSystemHierarchy *tree = hierarchy();
    if (broken) {
        // The tree is asked before the node's lock is taken, in keeping with the rule that a node
        // does not call out while locked. For "/Group/Folder/name" the parent is the node at
        // "/Group/Folder".
        const QGDocsFileSystemNodePtr parent = tree ? tree->nodeForPath(QCPathUtils::stringByDeletingLastPathComponent(path)) : nullptr;
        const QString parentID = parent ? parent->nodeID() : QString();
        // Without a known folder node no mark is kept, and isBrokenAtPath() goes on answering
        // false for this path.
        if (!parentID.isEmpty()) {
            std::lock_guard lock(m_mutex);
            extras().brokenPathsParentMapping.insert(path, parentID);
        }
    } else {
        std::lock_guard lock(m_mutex);
        if (m_extras)
            m_extras->brokenPathsParentMapping.remove(path);
    }
    // Done with the lock released and for marking and unmarking alike, since either changes what
    // parentIDs() answers for a document.
    if (tree)
        tree->uncacheFileSystem();
}

bool QGDocsFileSystemNode::isBrokenAtPath(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    return extrasSoFar().brokenPathsParentMapping.contains(path);
}

bool QGDocsFileSystemNode::hasBrokenPaths() const
{
    std::lock_guard lock(m_mutex);
    return !extrasSoFar().brokenPathsParentMapping.isEmpty();
}

QStringList QGDocsFileSystemNode::allBrokenPaths() const
{
    std::lock_guard lock(m_mutex);
    // The paths come from a hash, so their order means nothing.
    return extrasSoFar().brokenPathsParentMapping.keys();
}

void QGDocsFileSystemNode::removeAllBrokenPaths()
{
    std::lock_guard lock(m_mutex);
    // Leaves the tree's caches alone, unlike setIsBrokenAtPath(). With the marks gone,
    // applyMetadata() takes the incoming flags again unless the clearing flag is set.
    if (m_extras)
        m_extras->brokenPathsParentMapping.clear();
}

void QGDocsFileSystemNode::setIsClearingFlag(bool clearing)
{
    std::lock_guard lock(m_mutex);
    // Holds back the hidden, trashed and starred flags alike in applyMetadata() until it is reset.
    m_clearingFlag = clearing;
}

// --- caches ----------------------------------------------------------------

void QGDocsFileSystemNode::cacheResourceForkDataForFileSystemPath(const QByteArray &data, const QString &path)
{
    std::lock_guard lock(m_mutex);
    extras().cachedResourceForkDatas.insert(path, data);
}

QByteArray QGDocsFileSystemNode::cachedResourceForkDataForFileSystemPath(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    // A path without cached data answers a null array, and asking makes no extras.
    return extrasSoFar().cachedResourceForkDatas.value(path);
}

void QGDocsFileSystemNode::uncacheResourceForkDataForFileSystemPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    if (m_extras)
        m_extras->cachedResourceForkDatas.remove(path);
}

namespace {

// Every icon a node was given, each once, for the life of the program: a
// node keeps its icon's place. Nodes are given the icon of their kind, and
// kinds are few; an icon past the table's room stays with its node.
class IconTable {
public:
    // Never destroyed: a node may still be asked while the program's
    // statics are torn down.
    static IconTable &shared()
    {
        // The language makes sure a local static is set up once, even when several threads come
        // here first together.
        static IconTable *const table = new IconTable;
        return *table;
    }
    // The icon's place plus one; 0 when the table is full.
    quint8 placeOf(const QByteArray &data)
    {
        std::lock_guard lock(m_mutex);
        // Places are handed out in order and never given back, so the first m_count entries are
        // the filled ones, and a place a node keeps goes on meaning the same icon.
        for (size_t i = 0; i < m_count; ++i) {
            const QByteArray &held = m_icons[i];
            // The same icon is nearly always the very same bytes.
            if ((held.constData() == data.constData() && held.size() == data.size()) || held == data)
                return quint8(i + 1);
        }
        // Places 1 to 255 fill a quint8, with 0 left for "not in the table", which is why the
        // array holds 255 entries.
        if (m_count == m_icons.size())
            return 0;
        m_icons[m_count] = data;
        // The count after the step is the index plus one: the first icon goes to index 0 and gets
        // place 1.
        return quint8(++m_count);
    }
    QByteArray at(quint8 place)
    {
        std::lock_guard lock(m_mutex);
        // Place 0 and any place not handed out yet answer a null array instead of reading outside
        // the filled part.
        return place >= 1 && place <= m_count ? m_icons[place - 1] : QByteArray();
    }

private:
    std::mutex m_mutex;
    std::array<QByteArray, 255> m_icons;
    size_t m_count = 0;
};

} // namespace

// The icon is in one of two places: in the table when m_customIcon is not 0, otherwise in the
// extras. The table's lock is taken inside the node's here; the table never calls into a node, so
// that order cannot turn round.
QByteArray QGDocsFileSystemNode::customIconDataNoLock() const
{
    return m_customIcon ? IconTable::shared().at(m_customIcon) : extrasSoFar().customIconData;
}

QByteArray QGDocsFileSystemNode::customIconData() const
{
    std::lock_guard lock(m_mutex);
    return customIconDataNoLock();
}

void QGDocsFileSystemNode::setCustomIconData(const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    const QByteArray current = customIconDataNoLock();
    // QByteArray's == holds a null array equal to an empty one, yet here null means no icon. The
    // second test lets a change between the two through.
    if (data == current && data.isNull() == current.isNull())
        return;
    // 0 has two meanings at this point, no icon or a full table; the lines below tell them apart
    // by whether `data` is null.
    m_customIcon = data.isNull() ? 0 : IconTable::shared().placeOf(data);
    if (m_extras) {
        // The extras hold the bytes only when the table has no place for them. With null data this
        // stores a null array and so takes an earlier icon away.
        m_extras->customIconData = m_customIcon ? QByteArray() : data;
        // Made from the icon it had.
        m_extras->cachedResourceForkDatas.clear();
    } else if (!m_customIcon && !data.isNull()) {
        // The extras are made just for an icon the table had no room for. A node that had none
        // before has no cached resource forks to drop either.
        extras().customIconData = data;
    }
}

bool QGDocsFileSystemNode::hasCustomIcon() const
{
    std::lock_guard lock(m_mutex);
    // An empty array that is not null counts as an icon here, in line with setCustomIconData().
    return m_customIcon || !extrasSoFar().customIconData.isNull();
}
