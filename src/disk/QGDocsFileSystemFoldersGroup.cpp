// "My Folders": its filter, and documents filed in and taken out of folders.
#include "disk/QGDocsFileSystemFoldersGroup.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "foundation/QCLogger.h"

namespace {

// The node's parent a folder of the group stands for: the folder's
// identifier, or none for the group itself (the top level).
QString parentKey(const QGDocsFileSystemNode &group, const QGDocsFileSystemNodePtr &folder)
{
    return folder.get() == &group ? QString() : folder->nodeID();
}

} // namespace

QGDocsFileSystemFoldersGroup::QGDocsFileSystemFoldersGroup(const QString &nodeClass, const QString &nodeTitle,
                                                           std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setPreservesFolderHierarchy(true);
    setAcceptsHiddenNodes(true);
    setUploadFlags(AllowNewFolders);
}

bool QGDocsFileSystemFoldersGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    if (!baseAcceptsNode(node))
        return false;
    if (isNewUpload(node))
        return true;
    if (node.isFolder())
        return acceptsFolder(node);
    // Documents show inside their folders only.
    return !node.parentIDs().isEmpty();
}

bool QGDocsFileSystemFoldersGroup::takesNewFileAtPath(const QString &path) const
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    return volume && isFolderNode(volume->fileSystemHierarchy().nodeForPath(parentPathOf(path)))
        && QGDocsFileSystemGroupNode::takesNewFileAtPath(path);
}

// --- taking a document out of a folder -------------------------------------------

bool QGDocsFileSystemFoldersGroup::removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    bool answer;
    const std::shared_ptr<QGDocsFileSystemFileNode> file = nodeToRemove(node, error, &answer);
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!file || !volume)
        return answer;
    // A folder taken out of its folder alone would only move to the top of
    // the account (and of the group): removed, it leaves the account, into
    // its trash, where it can still be found.
    if (file->isFolder())
        return moveNodeToTrash(file, path, error);
    return unfileNode(file, path, error);
}

bool QGDocsFileSystemFoldersGroup::unfileNode(const std::shared_ptr<QGDocsFileSystemFileNode> &node, const QString &path, QCError *error)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume || !node)
        return refuse(error);
    const QGDocsFileSystemNodePtr folder = volume->fileSystemHierarchy().nodeForPath(parentPathOf(path));
    if (folder.get() != this && !isFolderNode(folder))
        return refuse(error);
    return startRemoval(node, folder, path);
}

bool QGDocsFileSystemFoldersGroup::startRemoval(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder, const QString &path)
{
    // It leaves the folder's listing now; a refusal brings it back. Until
    // the server answers, older answers do not file it there again.
    node->setIsLeavingParent(parentKey(*this, folder), true);
    if (folder.get() == this)
        node->setIsRootFolder(false);
    else
        node->removeParentID(folder->nodeID());
    noteChanged({parentPathOf(path)}, false);
    const RemoveOptions options {node, folder, path};
    performWorker<QGDocsFileSystemFoldersGroup>(QStringLiteral("deleteNodeWithOptions"), 0,
                                                [options](QGDocsFileSystemFoldersGroup &group) { group.deleteNodeWithOptions(options); });
    return true;
}

std::optional<QGDocsFileSystemFoldersGroup::FolderRequest>
QGDocsFileSystemFoldersGroup::folderRequest(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder, const QString &key,
                                            const std::function<void(QGDocsFileSystemFoldersGroup &)> &retry,
                                            const std::function<void(const QCError &)> &failed)
{
    FolderRequest request;
    switch (stateOfFolder(folder, &request.folderProxy)) {
    case FolderState::Pending:
        performWorker<QGDocsFileSystemFoldersGroup>(key, pendingRetry(), retry);
        return std::nullopt;
    case FolderState::Failed:
        failed(requestNotSent(QStringLiteral("The folder \"%1\" is not on the server.").arg(folder->nodeTitle())));
        return std::nullopt;
    case FolderState::Ready:
        break;
    }
    request.proxy = proxyForNode(node);
    request.entry = request.proxy ? request.proxy->representedObject() : nullptr;
    if (!request.entry) {
        failed(requestNotSent(QStringLiteral("The document \"%1\" is not in the documents list.").arg(node->nodeTitle())));
        return std::nullopt;
    }
    return request;
}

void QGDocsFileSystemFoldersGroup::deleteNodeWithOptions(const RemoveOptions &options)
{
    const std::optional<FolderRequest> request = folderRequest(
        options.node, options.folder, QStringLiteral("deleteNodeWithOptions"),
        [options](QGDocsFileSystemFoldersGroup &group) { group.deleteNodeWithOptions(options); },
        [this, &options](const QCError &error) { removeNodeFinished(options, error); });
    if (!request)
        return;
    const QGDocProxyPtr &proxy = request->proxy;
    const QGDocProxyPtr &folderProxy = request->folderProxy;
    const GDataEntryDocBasePtr &entry = request->entry;
    // Each request answers with its own options: requests about one
    // document may overlap (a second move before the first one's answer).
    const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
    const QGDocumentCallback finished = [weakSelf, options](const QGDocProxyPtr &, const QCError &error) {
        if (const QGDocsFileSystemNodePtr self = weakSelf.lock())
            static_cast<QGDocsFileSystemFoldersGroup &>(*self).removeNodeFinished(options, error);
    };
    if (options.folder.get() == this)
        proxy->removeFromRootWithDelegate(finished);
    else
        QGFolderEntryExtensions::removeDocument(std::dynamic_pointer_cast<GDataEntryFolderDoc>(folderProxy->representedObject()), entry, finished);
}

void QGDocsFileSystemFoldersGroup::removeNodeFinished(const RemoveOptions &options, const QCError &error)
{
    const bool atTop = options.folder.get() == this;
    options.node->setIsLeavingParent(parentKey(*this, options.folder), false);
    if (error.isNull()) {
        // A reload meanwhile may have shown the server's older state.
        if (atTop)
            options.node->setIsRootFolder(false);
        else
            options.node->removeParentID(options.folder->nodeID());
        noteChanged({}, false);
        return;
    }
    QCLOG(2, QStringLiteral("Taking %1 out of %2 failed: %3")
                                .arg(options.node->nodeTitle(), options.folder->nodeTitle(), error.localizedDescription()));
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (atTop)
        options.node->setIsRootFolder(true);
    else if (volume && volume->fileSystemHierarchy().nodeWithID(options.folder->nodeID()) == options.folder)
        options.node->addParentID(options.folder->nodeID());
    // A folder that never came to be is not put back.
    noteChanged({parentPathOf(options.path)}, true);
}

// --- filing a document in a folder -------------------------------------------------

bool QGDocsFileSystemFoldersGroup::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!fileNodeOf(node) || !volume || isProvisionalNode(*node))
        return refuse(error);
    const QGDocsFileSystemNodePtr folder = volume->fileSystemHierarchy().nodeForPath(parentPathOf(toPath));
    if (folder.get() != this && !isFolderNode(folder))
        return refuse(error);
    startMove(node, folder, fromPath, toPath);
    // Out of the source's folder as well: a move. From anywhere else (a
    // group that is no folder) this refuses, and the move files the
    // document in one more place.
    QCError ignored;
    unfileNode(fileNodeOf(node), fromPath, &ignored);
    return true;
}

void QGDocsFileSystemFoldersGroup::startMove(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder,
                                             const QString &fromPath, const QString &toPath)
{
    const bool atTop = folder.get() == this;
    const QString destination = parentPathOf(toPath);
    // Already there: nothing to ask of the server.
    const bool filed = atTop ? node->isRootFolder() : node->ownParentIDs().contains(folder->nodeID());
    // Filed there anew: removals still under way no longer hold it out.
    node->clearLeavingParent(parentKey(*this, folder));
    if (!filed) {
        if (atTop)
            node->setIsRootFolder(true);
        else
            node->addParentID(folder->nodeID());
        node->setIsBrokenAtPath(childPath(destination, node->nodeTitle()), true);
    }
    noteChanged({parentPathOf(fromPath), destination}, false);
    if (filed)
        return;
    const MoveOptions options {node, folder, fromPath, toPath};
    performWorker<QGDocsFileSystemFoldersGroup>(QStringLiteral("moveNodeWithOptions"), 0,
                                                [options](QGDocsFileSystemFoldersGroup &group) { group.moveNodeWithOptions(options); });
}

void QGDocsFileSystemFoldersGroup::moveNodeWithOptions(const MoveOptions &options)
{
    const std::optional<FolderRequest> request = folderRequest(
        options.node, options.folder, QStringLiteral("moveNodeWithOptions"),
        [options](QGDocsFileSystemFoldersGroup &group) { group.moveNodeWithOptions(options); },
        [this, &options](const QCError &error) { moveNodeFinished(options, error); });
    if (!request)
        return;
    const QGDocProxyPtr &proxy = request->proxy;
    const QGDocProxyPtr &folderProxy = request->folderProxy;
    const GDataEntryDocBasePtr &entry = request->entry;
    const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
    const QGDocumentCallback finished = [weakSelf, options](const QGDocProxyPtr &, const QCError &error) {
        if (const QGDocsFileSystemNodePtr self = weakSelf.lock())
            static_cast<QGDocsFileSystemFoldersGroup &>(*self).moveNodeFinished(options, error);
    };
    if (options.folder.get() == this)
        proxy->moveToRootWithDelegate(finished);
    else
        QGFolderEntryExtensions::addDocument(std::dynamic_pointer_cast<GDataEntryFolderDoc>(folderProxy->representedObject()), entry, finished);
}

void QGDocsFileSystemFoldersGroup::moveNodeFinished(const MoveOptions &options, const QCError &error)
{
    const QString destination = parentPathOf(options.destinationPath);
    clearPendingMarksInFolder(options.node, destination);
    if (error.isNull()) {
        noteChanged({}, false);
        return;
    }
    QCLOG(2, QStringLiteral("Filing %1 in %2 failed: %3")
                                .arg(options.node->nodeTitle(), options.folder->nodeTitle(), error.localizedDescription()));
    if (options.folder.get() == this)
        options.node->setIsRootFolder(false);
    else
        options.node->removeParentID(options.folder->nodeID());
    noteChanged({parentPathOf(options.sourcePath), destination}, true);
}
