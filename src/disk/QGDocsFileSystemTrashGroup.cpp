/*
 * Trashing runs in two stages. moveNode changes the local tree at once and reports success, then a
 * worker asks the sync manager to delete the document. The completion receives just the proxy and
 * an error, so the paths and the node travel as properties on the proxy between request and
 * answer. A request that cannot be sent and an answer that names a node both end in
 * moveToTrashFinished, which clears the pending mark and undoes the local trashing on failure.
 */
#include "disk/QGDocsFileSystemTrashGroup.h"

#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "disk/QGDocsFileSystemContext.h"
#include "foundation/QCLogger.h"

namespace {

const QString kDeleteSourceNode = QStringLiteral("deleteSourceNode");
const QString kDeleteSourcePath = QStringLiteral("deleteSourcePath");
const QString kDeleteDestinationPath = QStringLiteral("deleteDestinationPath");

} // namespace

QGDocsFileSystemTrashGroup::QGDocsFileSystemTrashGroup(const QString &nodeClass, const QString &nodeTitle,
                                                       std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setAcceptsHiddenNodes(true);
    setAcceptsTrashedNodes(true);
}

bool QGDocsFileSystemTrashGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    return baseAcceptsNode(node) && node.isTrashed();
}

bool QGDocsFileSystemTrashGroup::removeNode(const QGDocsFileSystemNodePtr &, const QString &, QCError *)
{
    return true;
}

bool QGDocsFileSystemTrashGroup::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error)
{
    // Refused before any state changes, so there is nothing to roll back.
    if (!fileNodeOf(node) || isProvisionalNode(*node))
        return refuse(error);
    // The flag is set before the worker starts, so a second move during a running request also
    // stops here and sends nothing.
    if (node->isTrashed())
        return true;
    node->setIsTrashed(true);
    // The mark sits at the path built from the node's own title, not at toPath, because the item
    // keeps its name in the trash.
    node->setIsBrokenAtPath(childPath(groupPath(), node->nodeTitle()), true);
    noteChanged({parentPathOf(fromPath), groupPath()}, false);
    // Captured by value: the worker gets its own copy, and the shared pointer keeps the node alive
    // until it is done.
    const TrashOptions options {node, fromPath, toPath};
    performWorker<QGDocsFileSystemTrashGroup>(QStringLiteral("moveNodeToTrashWithOptions"), 0,
                                              [options](QGDocsFileSystemTrashGroup &group) { group.moveNodeToTrashWithOptions(options); });
    // Means that the move was accepted, not that the server agreed; a later failure shows in the
    // log and in the node's return.
    return true;
}

void QGDocsFileSystemTrashGroup::moveNodeToTrashWithOptions(const TrashOptions &options)
{
    const QGDocProxyPtr proxy = proxyForNode(options.node);
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    // A missing proxy or volume leaves the manager null, and the local trashing is then undone
    // through the ordinary failure path.
    QGEngineSyncManager *manager = proxy && volume ? volume->dataLayer()->syncManager() : nullptr;
    if (!manager) {
        const QString why = QStringLiteral("The document \"%1\" cannot be sent to the trash.").arg(options.node->nodeTitle());
        moveToTrashFinished(options, requestNotSent(why));
        return;
    }
    // The properties must be in place before deleteFile, since its completion reads them back.
    setNodeProperty(proxy, kDeleteSourceNode, options.node);
    proxy->setProperty(options.sourcePath, kDeleteSourcePath);
    proxy->setProperty(options.destinationPath, kDeleteDestinationPath);
    manager->deleteFile(proxy, true, completion(&QGDocsFileSystemTrashGroup::fileDeletionFinishedForProxy));
}

void QGDocsFileSystemTrashGroup::fileDeletionFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error)
{
    if (!proxy)
        return;
    const TrashOptions options {proxy->propertyForKey(kDeleteSourceNode).value<QGDocsFileSystemNodePtr>(),
                                proxy->propertyForKey(kDeleteSourcePath).toString(),
                                proxy->propertyForKey(kDeleteDestinationPath).toString()};
    // Cleared once copied, so a later deletion of the same proxy cannot pick up this move's node
    // and paths, and the proxy stops holding the node.
    proxy->setProperty(QVariant(), kDeleteSourceNode);
    proxy->setProperty(QVariant(), kDeleteSourcePath);
    proxy->setProperty(QVariant(), kDeleteDestinationPath);
    if (options.node)
        moveToTrashFinished(options, error);
}

void QGDocsFileSystemTrashGroup::moveToTrashFinished(const TrashOptions &options, const QCError &error)
{
    clearPendingMarksInFolder(options.node, groupPath());
    if (!error.isNull()) {
        QCLOG(2, QStringLiteral("Moving %1 to the trash failed: %2").arg(options.node->nodeTitle(), error.localizedDescription()));
        // Reverts the flag moveNode set early; the source folder is then announced below because
        // the node belongs there again.
        options.node->setIsTrashed(false);
    }
    noteChanged({parentPathOf(options.sourcePath), parentPathOf(options.destinationPath), groupPath()}, true);
}
