// The tree's lookups, listings, loading and single-node edits.
#include "disk/QGDocsFileSystemHierarchy.h"

#include "datalayer/QGLocalFilesProbe.h"
#include "disk/QGDocsFileSystemTemporaryFilesSource.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"

#include <algorithm>
#include <exception>
#include <type_traits>

namespace {

QString parentPathOf(const QString &path)
{
    return QCPathUtils::stringByDeletingLastPathComponent(path);
}

QString childPath(const QString &folder, const QString &title)
{
    return QCPathUtils::stringByAppendingPathComponent(folder, title);
}

QList<QGDocsFileSystemGroupNodePtr> groupsAmong(const QList<QGDocsFileSystemNodePtr> &nodes)
{
    QList<QGDocsFileSystemGroupNodePtr> groups;
    for (const QGDocsFileSystemNodePtr &node : nodes) {
        if (node->isGroupNode())
            groups.append(std::static_pointer_cast<QGDocsFileSystemGroupNode>(node));
    }
    return groups;
}

// Of the groups the path names, the innermost one below which `above` (the
// node of the path's folder) lies; `descends(node, group)` tells whether a
// node lies below a group.
template <class Descends>
QGDocsFileSystemGroupNodePtr innermostGroup(const QString &path, const QGDocsFileSystemNodePtr &above,
                                            const QList<QGDocsFileSystemGroupNodePtr> &groups, Descends descends)
{
    if (!above || path.isEmpty())
        return nullptr;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QGDocsFileSystemGroupNodePtr best;
    for (const QGDocsFileSystemGroupNodePtr &group : groups) {
        if (components.contains(group->nodeTitle()) && descends(above, group) && (!best || descends(group, best)))
            best = group;
    }
    return best;
}

void logException(const char *operation, const QString &what)
{
    QCLogger::sharedLogger().logMessage(
        QStringLiteral("%1 - %2").arg(QLatin1String(operation), QStringLiteral("Exception occurred : %1").arg(what)), 2);
}

} // namespace

QGDocsFileSystemHierarchy::QGDocsFileSystemHierarchy(const QList<QGDocsFileSystemNodePtr> &nodes, bool isThreadSafe)
{
    if (!isThreadSafe)
        m_fileSystemLock.emplace();
    if (!nodes.isEmpty())
        setNodes(nodes);
}

QGDocsFileSystemHierarchy::~QGDocsFileSystemHierarchy() = default;

std::unique_ptr<QGDocsFileSystemHierarchy> QGDocsFileSystemHierarchy::fileSystemHierarchyWithNodes(
    const QList<QGDocsFileSystemNodePtr> &nodes, bool isThreadSafe)
{
    return std::make_unique<QGDocsFileSystemHierarchy>(nodes, isThreadSafe);
}

// Runs the body with the exception guard: a failure is logged and answers
// an empty result.
template <class Result, class Body> Result QGDocsFileSystemHierarchy::guarded(const char *operation, Body &&body)
{
    try {
        if constexpr (std::is_void_v<Result>)
            body();
        else
            return body();
    } catch (const std::exception &exception) {
        logException(operation, QString::fromUtf8(exception.what()));
    } catch (...) {
        logException(operation, QStringLiteral("unknown exception"));
    }
    if constexpr (!std::is_void_v<Result>)
        return Result();
}

// Runs the body with the tree's lock held (released on every way out) and the exception guard.
template <class Result, class Body> Result QGDocsFileSystemHierarchy::locked(const char *operation, Body &&body)
{
    std::unique_lock<std::mutex> lock;
    if (m_fileSystemLock)
        lock = std::unique_lock<std::mutex>(*m_fileSystemLock);
    return guarded<Result>(operation, std::forward<Body>(body));
}

void QGDocsFileSystemHierarchy::setTemporaryFilesSource(std::shared_ptr<QGDocsFileSystemTemporaryFilesSource> source)
{
    locked<void>("QGDocsFileSystemHierarchy::setTemporaryFilesSource", [&] { m_temporaryFiles = std::move(source); });
}

// --- lookups ---------------------------------------------------------------

QGDocsFileSystemNodePtr QGDocsFileSystemHierarchy::nodeForPath(const QString &path)
{
    return locked<QGDocsFileSystemNodePtr>("QGDocsFileSystemHierarchy::nodeForPath", [&] { return nodeForPathNoLock(path); });
}

QGDocsFileSystemNodePtr QGDocsFileSystemHierarchy::nodeForPathNoLock(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return nullptr;
    const QString folder = parentPathOf(path);
    if (!m_listings.contains(folder))
        childNodesForPathNoLock(folder);
    return cachedNodeForPath(path);
}

QString QGDocsFileSystemHierarchy::nameInFolder(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")))
        return QString();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QGDocsFileSystemNodePtr QGDocsFileSystemHierarchy::cachedNodeForPath(const QString &path) const
{
    const QString name = nameInFolder(path);
    if (name.isEmpty())
        return nullptr;
    const auto listing = m_listings.constFind(parentPathOf(path));
    return listing == m_listings.constEnd() ? nullptr : listing->byName.value(name);
}

bool QGDocsFileSystemHierarchy::isCachedPath(const QString &path) const
{
    return cachedNodeForPath(path) != nullptr;
}

QList<QGDocsFileSystemNodePtr> QGDocsFileSystemHierarchy::childNodesForPath(const QString &path)
{
    return locked<QList<QGDocsFileSystemNodePtr>>("QGDocsFileSystemHierarchy::childNodesForPath",
                                                  [&] { return childNodesForPathNoLock(path); });
}

QList<QGDocsFileSystemHierarchy::NamedNode> QGDocsFileSystemHierarchy::namedChildNodesForPath(const QString &path)
{
    return locked<QList<NamedNode>>("QGDocsFileSystemHierarchy::namedChildNodesForPath", [&] {
        const QList<QGDocsFileSystemNodePtr> children = childNodesForPathNoLock(path);
        QList<NamedNode> named;
        named.reserve(children.size());
        for (const QGDocsFileSystemNodePtr &child : children)
            named.append({child->nodeTitle(), child});
        return named;
    });
}

QGDocsFileSystemGroupNodePtr QGDocsFileSystemHierarchy::rootNodeWithNodeID(const QString &nodeID)
{
    return locked<QGDocsFileSystemGroupNodePtr>("QGDocsFileSystemHierarchy::rootNodeWithNodeID",
                                                [&] { return rootNodeWithNodeIDNoLock(nodeID); });
}

QGDocsFileSystemGroupNodePtr QGDocsFileSystemHierarchy::rootNodeWithNodeIDNoLock(const QString &nodeID)
{
    const QGDocsFileSystemNodePtr node = m_allRootNodes.value(nodeID);
    return node && node->isGroupNode() ? std::static_pointer_cast<QGDocsFileSystemGroupNode>(node) : nullptr;
}

QList<QGDocsFileSystemNodePtr> QGDocsFileSystemHierarchy::rootNodes()
{
    return locked<QList<QGDocsFileSystemNodePtr>>("QGDocsFileSystemHierarchy::rootNodes", [&] { return m_rootNodeOrder; });
}

void QGDocsFileSystemHierarchy::insertRootNode(const QGDocsFileSystemNodePtr &node)
{
    takeRootNode(node->nodeID());
    m_allRootNodes.insert(node->nodeID(), node);
    m_rootNodeOrder.append(node);
}

bool QGDocsFileSystemHierarchy::takeRootNode(const QString &nodeID)
{
    const QGDocsFileSystemNodePtr root = m_allRootNodes.take(nodeID);
    if (!root)
        return false;
    m_rootNodeOrder.removeAll(root);
    return true;
}

void QGDocsFileSystemHierarchy::setRootNodes(const QList<QGDocsFileSystemGroupNodePtr> &nodes)
{
    locked<void>("QGDocsFileSystemHierarchy::setRootNodes", [&] {
        m_allRootNodes.clear();
        m_rootNodeOrder.clear();
        for (const QGDocsFileSystemGroupNodePtr &node : nodes) {
            if (node && !node->nodeID().isEmpty())
                insertRootNode(node);
        }
        m_hasRootNodes = true;
    });
}

QGDocsFileSystemNodePtr QGDocsFileSystemHierarchy::nodeWithID(const QString &nodeID)
{
    return locked<QGDocsFileSystemNodePtr>("QGDocsFileSystemHierarchy::nodeWithID", [&] { return m_allNodes.value(nodeID); });
}

QGDocsFileSystemNodePtr QGDocsFileSystemHierarchy::nodeWithIDNoLock(const QString &nodeID)
{
    return guarded<QGDocsFileSystemNodePtr>("QGDocsFileSystemHierarchy::nodeWithIDNoLock", [&] { return m_allNodes.value(nodeID); });
}

QGDocsFileSystemGroupNodePtr QGDocsFileSystemHierarchy::rootNodeForPath(const QString &path)
{
    // Each step takes the lock on its own; the tree may change in between.
    return innermostGroup(path, nodeForPath(parentPathOf(path)), groupsAmong(rootNodes()),
                          [](const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemGroupNodePtr &group) {
                              return node->isDescendantOfNode(group);
                          });
}

QGDocsFileSystemGroupNodePtr QGDocsFileSystemHierarchy::rootNodeForPathNoLock(const QString &path)
{
    return innermostGroup(path, nodeForPathNoLock(parentPathOf(path)), groupsAmong(m_rootNodeOrder),
                          [](const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemGroupNodePtr &group) {
                              return node->isDescendantOfNodeNoLock(group);
                          });
}

// --- listings --------------------------------------------------------------

QList<QGDocsFileSystemNodePtr> QGDocsFileSystemHierarchy::childNodesForPathNoLock(const QString &path)
{
    if (const auto cached = m_listings.constFind(path); cached != m_listings.constEnd())
        return cached->children;

    QList<QGDocsFileSystemNodePtr> children;
    if (path == QLatin1String("/")) {
        children = createRootNodes();
    } else {
        // Every folder on the way is listed first, from the root down: that
        // is what finds the nodes this folder's listing starts from.
        const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString prefix = QStringLiteral("/");
        for (qsizetype i = 0; i + 1 < components.size(); ++i) {
            if (!m_listings.contains(prefix))
                childNodesForPathNoLock(prefix);
            prefix = childPath(prefix, components.at(i));
        }
        if (!m_listings.contains(prefix) && prefix != path)
            childNodesForPathNoLock(prefix);
        children = createChildNodesForPath(path);
    }

    // One name, one node: a later child of a title already listed is left out.
    Listing listing;
    listing.children.reserve(children.size());
    listing.byName.reserve(children.size());
    for (const QGDocsFileSystemNodePtr &child : children) {
        const QString title = child->nodeTitle();
        if (title.isEmpty() || listing.byName.contains(title))
            continue;
        listing.byName.insert(title, child);
        listing.children.append(child);
    }
    const QList<QGDocsFileSystemNodePtr> listed = listing.children;
    m_listings.insert(path, std::move(listing));
    // Only folders that exist are remembered for refreshing: a lookup of a
    // made-up path must not grow the list.
    if (path == QLatin1String("/") || isCachedPath(path))
        addParentPath(path);
    return listed;
}

void QGDocsFileSystemHierarchy::addParentPath(const QString &path)
{
    if (m_knownParentPaths.contains(path))
        return;
    m_knownParentPaths.insert(path);
    m_allParentPaths.append(path);
}

QList<QGDocsFileSystemNodePtr> QGDocsFileSystemHierarchy::createRootNodes()
{
    if (!m_hasRootNodes)
        return {};
    QList<QGDocsFileSystemNodePtr> nodes;
    for (const QGDocsFileSystemNodePtr &node : m_rootNodeOrder) {
        // Sub-groups have parents and show inside their groups only.
        if (!node->parentIDs().isEmpty())
            continue;
        nodes.append(node);
        addParentPath(childPath(QStringLiteral("/"), node->nodeTitle()));
    }
    if (m_temporaryFiles) {
        for (const QGDocsFileSystemNodePtr &node : m_temporaryFiles->createTemporaryNodesForParentFileSystemPath(QStringLiteral("/"))) {
            if (node && node->nodeTitle().startsWith(QLatin1Char('.')))
                nodes.append(node);
        }
    }
    return nodes;
}

QList<QGDocsFileSystemNodePtr> QGDocsFileSystemHierarchy::createChildNodesForPath(const QString &path)
{
    const QGDocsFileSystemNodePtr parent = cachedNodeForPath(path);
    if (!parent)
        return {};
    const QGDocsFileSystemGroupNodePtr group = rootNodeForPathNoLock(path);

    QList<QGDocsFileSystemNodePtr> kept;
    for (const QGDocsFileSystemNodePtr &candidate : std::as_const(m_rootNodeOrder)) {
        if (keepsChild(candidate, parent, group, path))
            kept.append(candidate);
    }
    for (const QGDocsFileSystemNodePtr &candidate : std::as_const(m_allNodes)) {
        if (keepsChild(candidate, parent, group, path))
            kept.append(candidate);
    }
    if (m_temporaryFiles) {
        for (const QGDocsFileSystemNodePtr &candidate : m_temporaryFiles->createTemporaryNodesForParentFileSystemPath(path)) {
            if (candidate && keepsChild(candidate, parent, group, path))
                kept.append(candidate);
        }
    }
    return kept;
}

bool QGDocsFileSystemHierarchy::keepsChild(const QGDocsFileSystemNodePtr &candidate, const QGDocsFileSystemNodePtr &parent,
                                           const QGDocsFileSystemGroupNodePtr &group, const QString &path) const
{
    if (parent->isGroupNode()) {
        const auto &parentGroup = static_cast<const QGDocsFileSystemGroupNode &>(*parent);
        if (candidate->isGroupNode())
            return candidate->parentIDs().contains(parentGroup.nodeID());
        if (candidate->isDocumentNode()) {
            // A group that shows the folder tree lists at its top only what
            // lies at the top of the account; the rest shows inside folders.
            if (parentGroup.preservesFolderHierarchy()
                && !(candidate->isRootFolder() || (candidate->isFolder() && candidate->parentIDs().isEmpty())))
                return false;
            return parentGroup.acceptsNode(*candidate);
        }
        return keepsTemporaryChild(candidate, parent, path);
    }
    if (candidate->isDocumentNode())
        return group && candidate->parentIDs().contains(parent->nodeID()) && group->acceptsNode(*candidate);
    return keepsTemporaryChild(candidate, parent, path);
}

bool QGDocsFileSystemHierarchy::keepsTemporaryChild(const QGDocsFileSystemNodePtr &candidate, const QGDocsFileSystemNodePtr &parent,
                                                    const QString &path) const
{
    return candidate->isTemporaryNode() && m_temporaryFiles
        && m_temporaryFiles->isTemporaryPath(childPath(path, candidate->nodeTitle()))
        && candidate->parentIDs().contains(parent->nodeID());
}

// --- loading ---------------------------------------------------------------

void QGDocsFileSystemHierarchy::setNodes(const QList<QGDocsFileSystemNodePtr> &nodes)
{
    locked<void>("QGDocsFileSystemHierarchy::setNodes", [&] { loadNodes(nodes, true); });
}

void QGDocsFileSystemHierarchy::refreshNodes(const QList<QGDocsFileSystemNodePtr> &nodes)
{
    locked<void>("QGDocsFileSystemHierarchy::refreshNodes", [&] { loadNodes(nodes, false); });
}

void QGDocsFileSystemHierarchy::removeNodes(const QList<QGDocsFileSystemNodePtr> &nodes)
{
    locked<void>("QGDocsFileSystemHierarchy::removeNodes", [&] {
        // In the same step as the change: a listing made before it would
        // hold members and names from before it.
        uncacheFileSystemNoLock();
        qsizetype left = 0;
        for (const QGDocsFileSystemNodePtr &node : nodes) {
            if (!node || node->nodeID().isEmpty() || node->nodeTitle().isEmpty())
                continue;
            const QGDocsFileSystemNodePtr stored = m_allNodes.value(node->nodeID());
            // A node waiting for its server operation stays until the operation ends.
            if (stored && !stored->hasBrokenPaths())
                left += dropNode(node->nodeID());
        }
        nodesLeft(left);
    });
}

bool QGDocsFileSystemHierarchy::Claimants::contains(const QString &nodeID) const
{
    return !isEmpty() && (m_first == nodeID || (m_rest && m_rest->contains(nodeID)));
}

void QGDocsFileSystemHierarchy::Claimants::append(const QString &nodeID)
{
    if (isEmpty()) {
        m_first = nodeID;
        return;
    }
    m_rest.toChange().append(nodeID);
}

void QGDocsFileSystemHierarchy::Claimants::prepend(const QString &nodeID)
{
    QStringList claims = all();
    claims.prepend(nodeID);
    assign(std::move(claims));
}

void QGDocsFileSystemHierarchy::Claimants::removeFirst()
{
    QStringList claims = all();
    if (!claims.isEmpty())
        claims.removeFirst();
    assign(std::move(claims));
}

void QGDocsFileSystemHierarchy::Claimants::removeAll(const QString &nodeID)
{
    removeIf([&](const QString &claimant) { return claimant == nodeID; });
}

void QGDocsFileSystemHierarchy::Claimants::removeIf(const std::function<bool(const QString &)> &gone)
{
    if (!m_rest) {
        if (!isEmpty() && gone(m_first))
            m_first = QString();
        return;
    }
    QStringList claims = all();
    claims.removeIf(gone);
    assign(std::move(claims));
}

void QGDocsFileSystemHierarchy::Claimants::replace(const QString &from, const QString &to)
{
    // A node without an identifier claims nothing.
    if (to.isEmpty()) {
        removeAll(from);
        return;
    }
    if (!isEmpty() && m_first == from)
        m_first = to;
    if (m_rest)
        std::replace(m_rest->begin(), m_rest->end(), from, to);
}

QStringList QGDocsFileSystemHierarchy::Claimants::all() const
{
    QStringList claims;
    if (isEmpty())
        return claims;
    claims.reserve(size());
    claims.append(m_first);
    claims.append(m_rest.soFar());
    return claims;
}

void QGDocsFileSystemHierarchy::Claimants::assign(QStringList claims)
{
    m_rest.reset();
    if (claims.isEmpty()) {
        m_first = QString();
        return;
    }
    m_first = claims.takeFirst();
    if (!claims.isEmpty())
        m_rest.toChange() = std::move(claims);
}

void QGDocsFileSystemHierarchy::nodesLeft(qsizetype count)
{
    m_nodesLeftSinceSweep += count;
    if (m_nodesLeftSinceSweep < std::max<qsizetype>(256, m_allNodes.size()))
        return;
    m_nodesLeftSinceSweep = 0;
    for (auto it = m_titleMapping.begin(); it != m_titleMapping.end();) {
        it->removeIf([&](const QString &claimant) { return !m_allNodes.contains(claimant); });
        it = it->isEmpty() ? m_titleMapping.erase(it) : std::next(it);
    }
    m_claims.removeIf([&](const QHash<QString, QString>::iterator &claim) { return !m_allNodes.contains(claim.key()); });
    // Lists no node shares any more.
    m_singleParents.removeIf([](const QHash<QString, QStringList>::iterator &list) { return list.value().isDetached(); });
}

// Trashed documents are listed in the Trash only, apart from every other
// document, so their names never meet the others': they claim titles apart.
// A title never holds "/", so the mark cannot be a title of its own.
QString QGDocsFileSystemHierarchy::claimKey(bool trashed, const QString &title)
{
    return trashed ? QStringLiteral("/trash/") + title : title;
}

QString QGDocsFileSystemHierarchy::titleOfClaimKey(const QString &key)
{
    static const QString trashMark = QStringLiteral("/trash/");
    return key.startsWith(trashMark) ? key.mid(trashMark.size()) : key;
}

bool QGDocsFileSystemHierarchy::dropNode(const QString &nodeID)
{
    if (!m_allNodes.remove(nodeID))
        return false;
    ++m_treeChanges;
    releaseClaim(nodeID, true);
    return true;
}

void QGDocsFileSystemHierarchy::releaseClaim(const QString &nodeID, bool giveTitleOn)
{
    const auto claim = m_claims.constFind(nodeID);
    if (claim == m_claims.constEnd())
        return;
    const QString key = claim.value();
    m_claims.erase(claim);
    const auto claimants = m_titleMapping.find(key);
    if (claimants == m_titleMapping.end())
        return;
    const bool heldTitle = !claimants->isEmpty() && claimants->first() == nodeID;
    claimants->removeAll(nodeID);
    // Claims of nodes gone from the tree count for nothing.
    while (!claimants->isEmpty() && !m_allNodes.contains(claimants->first())) {
        m_claims.remove(claimants->first());
        claimants->removeFirst();
    }
    if (claimants->isEmpty()) {
        m_titleMapping.erase(claimants);
        return;
    }
    if (!giveTitleOn || !heldTitle)
        return;
    // The next claimant shows the title itself now: a number only tells
    // apart documents that share a title.
    const QGDocsFileSystemNodePtr next = m_allNodes.value(claimants->first());
    if (next && next->titleIndex() >= 2 && next->canAddIndexToTitle() && !next->isRenaming()) {
        next->setNodeTitle(titleOfClaimKey(key));
        next->setTitleIndex(0);
    }
}

void QGDocsFileSystemHierarchy::loadNodes(const QList<QGDocsFileSystemNodePtr> &nodes, bool dropOthers)
{
    // In the same step as the change: a listing made before it would hold
    // members and names from before it.
    uncacheFileSystemNoLock();
    QSet<QString> stale;
    if (dropOthers) {
        stale.reserve(m_allNodes.size());
        for (auto it = m_allNodes.constBegin(); it != m_allNodes.constEnd(); ++it)
            stale.insert(it.key());
    }

    // Local, visible, untrashed documents claim their titles first (the
    // last given first); every other node follows in the order given. A
    // node in use keeps the name it shows until its new one is settled, so
    // a lookup never meets it under a name another node has.
    struct Claim {
        QGDocsFileSystemNodePtr node;
        QString title;
    };
    QList<Claim> claimingFirst;
    QList<Claim> claimingLater;
    QSet<QString> given;
    // Whether each node's file is in the library: a load of a whole list
    // lists the library once rather than look for every document's file.
    QGLocalFilesProbe localFiles;

    // The names as the last load left them, when nothing changed one since.
    const quint64 namesGeneration = QGDocsFileSystemNode::namesGeneration();
    const quint64 treeChanges = m_treeChanges;
    bool namesKept = !dropOthers && m_shownTitlesNamesGeneration == namesGeneration && m_shownTitlesTreeChanges == treeChanges;
    QHash<QString, QString> shownTitles = std::exchange(m_shownTitles, {});
    m_shownTitlesNamesGeneration = 0;

    for (const QGDocsFileSystemNodePtr &node : nodes) {
        if (!node)
            continue;
        const QString nodeID = node->nodeID();
        QString title = node->nodeTitle();
        if (nodeID.isEmpty() || title.isEmpty())
            continue;
        QGDocsFileSystemNodePtr inUse = m_allNodes.value(nodeID);
        if (inUse) {
            // Its name is settled anew.
            if (namesKept) {
                const auto shown = shownTitles.constFind(claimKey(inUse->isTrashed(), inUse->nodeTitle()));
                if (shown != shownTitles.constEnd() && shown.value() == nodeID)
                    shownTitles.erase(shown);
            }
            inUse->setupWithNodeKeepingTitle(*node);
            // A name given in the volume stands until the server has taken it.
            if (inUse->isRenaming())
                title = inUse->nodeTitle();
        } else {
            m_allNodes.insert(nodeID, node);
            inUse = node;
        }
        stale.remove(nodeID);
        if (given.contains(nodeID))
            continue;
        given.insert(nodeID);
        if (!inUse->isHidden() && !inUse->isTrashed() && localFiles.exists(inUse->localPath()))
            claimingFirst.prepend({inUse, title});
        else
            claimingLater.append({inUse, title});
    }

    // Every node in, each takes the tree's copies of its parents' identifiers.
    for (const QList<Claim> *claiming : {&claimingFirst, &claimingLater}) {
        for (const Claim &claim : *claiming)
            claim.node->shareParentIDs(m_allNodes, m_singleParents);
    }

    qsizetype left = 0;
    for (const QString &nodeID : std::as_const(stale)) {
        const QGDocsFileSystemNodePtr node = m_allNodes.value(nodeID);
        if (node && !node->hasBrokenPaths())
            left += dropNode(nodeID);
    }
    nodesLeft(left);

    // A node whose title changed (renamed, trashed or restored on the server)
    // gives up its claim on the old one before anyone claims anew.
    for (const QList<Claim> *claiming : {&claimingFirst, &claimingLater}) {
        for (const Claim &claim : *claiming) {
            const auto held = m_claims.constFind(claim.node->nodeID());
            if (held != m_claims.constEnd() && held.value() != claimKey(claim.node->isTrashed(), claim.title)) {
                releaseClaim(claim.node->nodeID(), true);
                claim.node->setTitleIndex(0);
            }
        }
    }

    // The names the nodes not being loaded show now; the loaded ones join as
    // they settle. Those kept from the last load stand unless a name changed
    // meanwhile (a claim given on, a node trashed or restored).
    if (namesKept && (QGDocsFileSystemNode::namesGeneration() != namesGeneration || m_treeChanges != treeChanges))
        namesKept = false;
    if (!namesKept) {
        shownTitles.clear();
        if (given.size() < m_allNodes.size()) {
            shownTitles.reserve(m_allNodes.size());
            for (auto it = m_allNodes.constBegin(); it != m_allNodes.constEnd(); ++it) {
                if (!given.contains(it.key()))
                    shownTitles.insert(claimKey(it.value()->isTrashed(), it.value()->nodeTitle()), it.key());
            }
        }
    }
    for (const QList<Claim> *claiming : {&claimingFirst, &claimingLater}) {
        for (const Claim &claim : *claiming) {
            addIndexToTitleIfNecessary(claim.node, claim.title, shownTitles);
            shownTitles.insert(claimKey(claim.node->isTrashed(), claim.node->nodeTitle()), claim.node->nodeID());
        }
    }
    // Kept for the next load unless a name changed while this one ran.
    if (QGDocsFileSystemNode::namesGeneration() == namesGeneration && m_treeChanges == treeChanges) {
        m_shownTitles = std::move(shownTitles);
        m_shownTitlesNamesGeneration = namesGeneration;
        m_shownTitlesTreeChanges = treeChanges;
    }
}

void QGDocsFileSystemHierarchy::addIndexToTitleIfNecessary(const QGDocsFileSystemNodePtr &node, const QString &title,
                                                           QHash<QString, QString> &shownTitles)
{
    const QString nodeID = node->nodeID();
    if (!node->canAddIndexToTitle() || nodeID.isEmpty()) {
        node->setNodeTitleFromTree(title);
        return;
    }
    const bool trashed = node->isTrashed();
    const QString key = claimKey(trashed, title);
    Claimants &claimants = m_titleMapping[key];
    // Claims of nodes gone from the tree (a new file known by its path until
    // its upload gave it an identifier, a document deleted) number nothing.
    claimants.removeIf([&](const QString &claimant) { return claimant != nodeID && !m_allNodes.contains(claimant); });
    // The first claimant shows the title; the others keep the number they
    // were given while it does, and a newcomer takes the next one.
    int index = 0;
    if (!claimants.contains(nodeID)) {
        claimants.append(nodeID);
        m_claims.insert(nodeID, key);
        index = static_cast<int>(claimants.size());
    } else if (claimants.first() == nodeID) {
        // Numbered only while another node shows the title as its own name.
        index = std::max(1, node->titleIndex());
    } else {
        index = node->titleIndex() >= 2 ? node->titleIndex() : static_cast<int>(claimants.size());
    }
    const auto takenByAnother = [&](const QString &name) {
        const auto shown = shownTitles.constFind(claimKey(trashed, name));
        return shown != shownTitles.constEnd() && *shown != nodeID;
    };
    if (index <= 1) {
        // The first to claim a title keeps it, unless another node already
        // shows that name (a document titled "Budget (2).xls" beside a
        // numbered "Budget.xls").
        if (!takenByAnother(title)) {
            node->setNodeTitleFromTree(title);
            // A number the node had under an earlier title is not kept for this one.
            node->setTitleIndex(0);
            return;
        }
        index = 2;
    }
    // A number whose name another node shows is passed over.
    QString numbered = QGDocsFileSystemTitles::titleWithIndex(title, index);
    while (takenByAnother(numbered))
        numbered = QGDocsFileSystemTitles::titleWithIndex(title, ++index);
    node->setNodeTitleFromTree(numbered);
    node->setTitleIndex(index);
}

// --- single-node edits -----------------------------------------------------

void QGDocsFileSystemHierarchy::addNode(const QGDocsFileSystemNodePtr &node, const QString &path)
{
    locked<void>("QGDocsFileSystemHierarchy::addNode", [&] { addNodeNoLock(node, path); });
}

void QGDocsFileSystemHierarchy::addNodeNoLock(const QGDocsFileSystemNodePtr &node, const QString &path)
{
    if (!node)
        return;
    const QString nodeID = node->nodeID();
    const QString title = node->nodeTitle();
    if (nodeID.isEmpty() || title.isEmpty())
        return;
    const QString folder = parentPathOf(path);
    if (folder == QLatin1String("/")) {
        insertRootNode(node);
        return;
    }
    m_allNodes.insert(nodeID, node);
    ++m_treeChanges;
    childNodesForPathNoLock(folder);
    Listing &listing = m_listings[folder];
    const QString name = nameInFolder(path);
    if (!name.isEmpty())
        listing.byName.insert(name, node);
    // The node takes the name at that path from whichever node held it.
    listing.children.removeIf([&](const QGDocsFileSystemNodePtr &child) { return child != node && child->nodeTitle() == title; });
    if (!listing.children.contains(node))
        listing.children.append(node);
}

void QGDocsFileSystemHierarchy::changeNodeID(const QGDocsFileSystemNodePtr &node, const QString &nodeID, const QString &path,
                                             const std::function<void()> &meanwhile)
{
    locked<void>("QGDocsFileSystemHierarchy::changeNodeID", [&] {
        if (!node)
            return;
        const QString oldID = node->nodeID();
        // The claim on its title goes with it under the new identifier, in
        // place of any the list made for that identifier meanwhile (it
        // brought the document before this step); the node is still in the
        // tree under its old one, so its own claim stands.
        if (const QString key = m_claims.take(oldID); !key.isEmpty()) {
            releaseClaim(nodeID, false);
            m_claims.insert(nodeID, key);
            m_titleMapping[key].replace(oldID, nodeID);
        }
        if (!takeRootNode(oldID))
            m_allNodes.remove(oldID);
        ++m_treeChanges;
        node->setNodeID(nodeID);
        if (meanwhile)
            meanwhile();
        addNodeNoLock(node, path);
    });
}

void QGDocsFileSystemHierarchy::removeNode(const QGDocsFileSystemNodePtr &node)
{
    locked<void>("QGDocsFileSystemHierarchy::removeNode", [&] {
        if (!node)
            return;
        if (!takeRootNode(node->nodeID()))
            nodesLeft(dropNode(node->nodeID()));
    });
}

void QGDocsFileSystemHierarchy::removeNodeFromPath(const QGDocsFileSystemNodePtr &node, const QString &path)
{
    locked<void>("QGDocsFileSystemHierarchy::removeNodeFromPath", [&] {
        if (!node || node->nodeID().isEmpty() || node->nodeTitle().isEmpty())
            return;
        const QString folder = parentPathOf(path);
        if (folder == QLatin1String("/")) {
            takeRootNode(node->nodeID());
            return;
        }
        if (const auto listing = m_listings.find(folder); listing != m_listings.end()) {
            listing->byName.remove(nameInFolder(path));
            listing->children.removeAll(node);
        }
    });
}

void QGDocsFileSystemHierarchy::uncachePath(const QString &path)
{
    // The path is found through its folder's listing, which goes with it.
    locked<void>("QGDocsFileSystemHierarchy::uncachePath", [&] { m_listings.remove(parentPathOf(path)); });
}

void QGDocsFileSystemHierarchy::uncacheFileSystem()
{
    locked<void>("QGDocsFileSystemHierarchy::uncacheFileSystem", [&] {
        // Whoever changed the tree may have changed names the nodes do not count.
        ++m_treeChanges;
        uncacheFileSystemNoLock();
    });
}

void QGDocsFileSystemHierarchy::uncacheFileSystemNoLock()
{
    m_listings.clear();
}

void QGDocsFileSystemHierarchy::claimTitle(const QGDocsFileSystemNodePtr &node, const QString &title, const QGDocsFileSystemNodePtr &replaced)
{
    locked<void>("QGDocsFileSystemHierarchy::claimTitle", [&] {
        if (!node || node->nodeID().isEmpty() || title.isEmpty())
            return;
        const QString nodeID = node->nodeID();
        const bool trashed = node->isTrashed();
        const QString key = claimKey(trashed, title);
        ++m_treeChanges;
        // The node shows the name from now on, and gives up the title it had
        // to the next claimant; this claim comes first.
        node->setNodeTitle(title);
        if (m_claims.value(nodeID) != key)
            releaseClaim(nodeID, true);
        Claimants &claimed = m_titleMapping[key];
        claimed.removeAll(nodeID);
        claimed.prepend(nodeID);
        m_claims.insert(nodeID, key);
        node->setTitleIndex(0);

        // The node replaced at that path gives the name up at once, taking
        // the next free number of its own title; any other showing it
        // elsewhere keeps it until the list is loaded again (a program may
        // still be writing to it under that name).
        if (!replaced || replaced == node || replaced->nodeID().isEmpty() || !replaced->canAddIndexToTitle())
            return;
        const QString replacedID = replaced->nodeID();
        const QString own = m_claims.value(replacedID, claimKey(replaced->isTrashed(), replaced->nodeTitle()));
        Claimants &claimants = m_titleMapping[own];
        if (!claimants.contains(replacedID)) {
            claimants.append(replacedID);
            m_claims.insert(replacedID, own);
        }
        QSet<QString> names;
        names.reserve(m_allNodes.size());
        for (const QGDocsFileSystemNodePtr &other : std::as_const(m_allNodes)) {
            if (other != replaced)
                names.insert(other->nodeTitle());
        }
        names.insert(title);
        const QString ownTitle = titleOfClaimKey(own);
        int index = std::max<int>(2, int(claimants.size()));
        QString numbered = QGDocsFileSystemTitles::titleWithIndex(ownTitle, index);
        while (names.contains(numbered))
            numbered = QGDocsFileSystemTitles::titleWithIndex(ownTitle, ++index);
        replaced->setNodeTitle(numbered);
        replaced->setTitleIndex(index);
    });
}

QStringList QGDocsFileSystemHierarchy::allParentPaths()
{
    return locked<QStringList>("QGDocsFileSystemHierarchy::allParentPaths", [&] { return m_allParentPaths; });
}
