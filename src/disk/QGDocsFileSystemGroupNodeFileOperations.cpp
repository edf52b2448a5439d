// A group's file operations: new folders and files, the ordinary removal
// (deleting for good), hiding and starring, and the steps the other groups
// share. Entry points answer at once from the tree; the server work runs on
// the main thread and its completion undoes the change the server refused.
#include "disk/QGDocsFileSystemGroupNode.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "disk/QCErrorPOSIX.h"
#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"
#include "disk/QGDocsCustomIconsManager.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>

namespace {

// The request completions are handed just a proxy and an error, so whatever else they need is
// parked on the proxy under these keys: the node and path of a new folder, or the node whose flag
// or deletion is under way.
const QString kNewFolderNode = QStringLiteral("newFolderNode");
const QString kNewFolderPath = QStringLiteral("newFolderPath");
const QString kSourceNode = QStringLiteral("sourceNode");

void logProgress(const char *function, const QString &text)
{
    QCLOG(1, QStringLiteral("%1 - %2").arg(QLatin1String(function), text));
}

// Lets one code path serve both flags: true reads the hidden flag, false the starred one.
bool flagOf(const QGDocsFileSystemNode &node, bool hidden)
{
    return hidden ? node.isHidden() : node.isStarred();
}

} // namespace

// --- shared helpers ----------------------------------------------------------

QString QGDocsFileSystemGroupNode::groupPath() const
{
    // Groups sit directly under the volume's root, so a group titled "Work" lies at "/Work".
    return QLatin1Char('/') + nodeTitle();
}

// Gives a path that can be looked up or announced as it is: "/Work/A" gives "/Work", and an empty
// result from the path helper becomes "/".
QString QGDocsFileSystemGroupNode::parentPathOf(const QString &path)
{
    const QString parent = QCPathUtils::stringByDeletingLastPathComponent(path);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// Adds a separator where the folder path lacks one: "/" and "A" give "/A", "/Work" and "A" give
// "/Work/A". A doubled slash would break the comparisons made on whole paths, such as the one in
// clearPendingMarksInFolder.
QString QGDocsFileSystemGroupNode::childPath(const QString &folderPath, const QString &title)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + title : folderPath + QLatin1Char('/') + title;
}

// The delay handed to performWorker when a subfolder has to wait for a parent that is still being
// made.
int QGDocsFileSystemGroupNode::pendingRetry() const
{
    return QGDocsFileSystemContext::timingOf(context()).pendingRetry;
}

std::shared_ptr<QGDocsFileSystemFileNode> QGDocsFileSystemGroupNode::fileNodeOf(const QGDocsFileSystemNodePtr &node)
{
    return std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(node);
}

// A node made on the volume carries its path as its identifier until the server names it, so a
// leading slash tells it apart: "/Work/A" is provisional. Such an identifier means nothing to the
// server and must not be used in a request.
bool QGDocsFileSystemGroupNode::isProvisionalNode(const QGDocsFileSystemNode &node)
{
    return node.nodeID().startsWith(QLatin1Char('/'));
}

// A null node gives false, so the result of a tree lookup can be passed in unchecked.
bool QGDocsFileSystemGroupNode::isFolderNode(const QGDocsFileSystemNodePtr &node)
{
    return node && node->isDocumentNode() && node->isFolder();
}

// Returns false so that a caller with a bool result can refuse in one statement; callers that
// return a node ignore the result and return null themselves.
bool QGDocsFileSystemGroupNode::refuse(QCError *error)
{
    setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    return false;
}

// Builds the error for a flag change that got no answer from the server, so that it is undone by
// the same steps as one the server refused.
QCError QGDocsFileSystemGroupNode::requestNotSent(const QString &why)
{
    return QCErrorPOSIX::errorWithPOSIXCode(ENOENT, why);
}

// A null node stores an empty value, which reads back as null.
void QGDocsFileSystemGroupNode::setNodeProperty(const QGDocProxyPtr &proxy, const QString &key, const QGDocsFileSystemNodePtr &node)
{
    proxy->setProperty(node ? QVariant::fromValue(node) : QVariant(), key);
}

// For the source node, a property that is gone is made good by looking the document up in the tree
// by its identifier. The result can still be null. A new folder gets no such second try, as it is
// filed under its path and not under the proxy's identifier.
QGDocsFileSystemNodePtr QGDocsFileSystemGroupNode::nodeProperty(const QGDocProxyPtr &proxy, const QString &key) const
{
    QGDocsFileSystemNodePtr node = proxy->propertyForKey(key).value<QGDocsFileSystemNodePtr>();
    if (!node && key == kSourceNode && !proxy->resourceID().isEmpty()) {
        if (const std::shared_ptr<QGDocsFileSystemContext> volume = context())
            node = volume->fileSystemHierarchy().nodeWithID(proxy->resourceID());
    }
    return node;
}

// Documents are keyed by server identifier, so a provisional node, whose identifier is a path, has
// to wait for its real one before it can be matched here. Callers must expect null.
QGDocProxyPtr QGDocsFileSystemGroupNode::proxyForNode(const QGDocsFileSystemNodePtr &node) const
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    if (!dataLayer || !node)
        return {};
    return dataLayer->docProxiesDictionary().value(node->nodeID());
}

void QGDocsFileSystemGroupNode::clearPendingMarksInFolder(const QGDocsFileSystemNodePtr &node, const QString &folderPath)
{
    // The node may have been renamed since it was marked: every mark in the folder goes.
    for (const QString &path : node->allBrokenPaths()) {
        // With the folder "/Work", a mark at "/Work/Old" goes even if the node is now titled
        // "New", while a mark at "/Home/Old" stays.
        if (parentPathOf(path) == folderPath)
            node->setIsBrokenAtPath(path, false);
    }
}

// Tells the volume that the listings of some folders have changed. An empty list is allowed: it
// drops the cached listings, and posts a refresh if asked, without naming a folder.
void QGDocsFileSystemGroupNode::noteChanged(const QStringList &folderPaths, bool refresh) const
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return;
    // The cache goes before the notices, so that whoever answers a notice by listing the folder
    // reads the changed tree and not the old listing.
    volume->fileSystemHierarchy().uncacheFileSystem();
    QStringList paths;
    // Callers pass paths that may coincide or be empty: {"/Work", "/Work"} ends as one notice for
    // "/Work".
    for (const QString &path : folderPaths) {
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    if (paths.size() == 1)
        volume->noteFileSystemChangedOnPath(paths.first());
    else if (!paths.isEmpty())
        volume->noteFileSystemChangedOnPaths(paths);
    if (refresh)
        volume->refreshMountedVolume();
}

// Tells whether something can be made in the folder now, later or not at all. The proxy is filled
// in just for a Ready folder that is a document; for the group itself the answer is Ready with the
// proxy left untouched, so a caller that needs the proxy must not pass the group.
QGDocsFileSystemGroupNode::FolderState QGDocsFileSystemGroupNode::stateOfFolder(const QGDocsFileSystemNodePtr &folder,
                                                                                QGDocProxyPtr *proxy) const
{
    if (!folder)
        return FolderState::Failed;
    // The group is not a document of the account and would fail the proxy test below, so it is
    // answered first.
    if (folder.get() == this)
        return FolderState::Ready;
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return FolderState::Failed;
    if (folder->isPendingNode()) {
        // Still being made (or renamed) while it is in the tree; a folder
        // whose creation failed has left it and never will be.
        return volume->fileSystemHierarchy().nodeWithID(folder->nodeID()) == folder ? FolderState::Pending : FolderState::Failed;
    }
    // The document must be a folder entry, because that entry is what a subfolder is requested
    // from. One that has left the documents list counts as Failed, which ends the waiting.
    const QGDocProxyPtr found = proxyForNode(folder);
    if (!found || !std::dynamic_pointer_cast<GDataEntryFolderDoc>(found->representedObject()))
        return FolderState::Failed;
    if (proxy)
        *proxy = found;
    return FolderState::Ready;
}

// --- creating a folder ---------------------------------------------------------

QGDocsFileSystemNodePtr QGDocsFileSystemGroupNode::createFolderAtPath(const QString &path, const QVariantMap &, QCError *error)
{
    // The checks run from cheap to specific, and nothing is changed until all have passed. Then a
    // pending folder is put in the tree and returned before any request is made, so the caller can
    // use it, and even fill it, while the server work is still to come.
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QString title = QCPathUtils::lastPathComponent(path);
    if (!volume || title.isEmpty() || !canCreateFolderAtFileSystemPath(path)) {
        refuse(error);
        return nullptr;
    }
    QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
    const QString parentPath = parentPathOf(path);
    const QGDocsFileSystemNodePtr parent = tree.nodeForPath(parentPath);
    // The new folder lies directly in this group. The group would not pass as a folder document,
    // so that test is made for other parents; a null parent fails it and is refused.
    const bool atTop = parent.get() == this;
    if (!atTop && !isFolderNode(parent)) {
        refuse(error);
        return nullptr;
    }
    // The new node's identifier is its path, so a second node at the same path would also clash
    // with the first by identifier.
    if (tree.nodeForPath(path)) {
        setError(error, QCErrorPOSIX::posixErrorFileExists());
        return nullptr;
    }

    // Known by its path until the server names it.
    auto folder = std::make_shared<QGDocsFileSystemFileNode>(volume);
    folder->setNodeID(path);
    folder->setNodeClass(QGDocsFileSystemGDataEntryFolderDocClass);
    folder->setNodeTitle(title);
    // The parent's identifier may itself still be a path: a folder made in the pending "/Work/A"
    // gets "/Work/A" as its parent. createFolderFinishedForProxy replaces it once that parent has
    // its real identifier.
    folder->setParentIDs(atTop ? QStringList() : QStringList {parent->nodeID()});
    folder->setIsFolder(true);
    folder->setIsRootFolder(atTop);
    folder->setIsShared(atTop ? newFoldersAreShared() : parent->isShared());
    folder->setCanAddIndexToTitle(false);
    // stateOfFolder and nodeToRemove read this flag to tell a folder still being made from a
    // finished one; it is cleared when the server has named the folder.
    folder->setIsPendingNode(true);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    folder->setCreationDate(now);
    folder->setLastModificationDate(now);
    const QByteArray icon = QGDocsCustomIconsManager::sharedCustomIconsManager().customIconDataForFileSystemItemClass(
        QGDocsFileSystemGDataEntryFolderDocClass);
    if (!icon.isNull())
        folder->setCustomIconData(icon);
    // The mark ties the folder to this path while it is pending. It goes when the folder is made
    // or dropped.
    folder->setIsBrokenAtPath(path, true);
    tree.addNode(folder, path);
    tree.uncacheFileSystem();

    const NewFolderOptions options {folder, parent, path};
    // A folder at the top is requested from the sync manager by name alone; one inside another
    // folder needs the parent's entry, and may have to wait for it. The options are copied into
    // the work, since this call returns before it runs.
    if (atTop) {
        performWorker<QGDocsFileSystemGroupNode>(QStringLiteral("createFolderWithOptions"), 0,
                                                 [options](QGDocsFileSystemGroupNode &group) { group.createFolderWithOptions(options); });
    } else {
        performWorker<QGDocsFileSystemGroupNode>(QStringLiteral("createSubfolderWithOptions"), 0,
                                                 [options](QGDocsFileSystemGroupNode &group) { group.createSubfolderWithOptions(options); });
    }
    return folder;
}

void QGDocsFileSystemGroupNode::createFolderWithOptions(const NewFolderOptions &options)
{
    // The check below compares the node itself, not just its identifier: the identifier is a path,
    // and a different folder may have been made there since this work was queued.
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    // Dropped meanwhile: nothing to make.
    if (!volume || volume->fileSystemHierarchy().nodeWithID(options.folder->nodeID()) != options.folder)
        return;
    QGDataLayer *dataLayer = volume->dataLayer();
    QGEngineSyncManager *manager = dataLayer ? dataLayer->syncManager() : nullptr;
    // A missing manager and a request refused at once both end as a null proxy, so they share the
    // cleanup below.
    const QGDocProxyPtr proxy =
        manager ? manager->createFolderWithName(options.folder->nodeTitle(), completion(&QGDocsFileSystemGroupNode::createFolderFinishedForProxy))
                : QGDocProxyPtr();
    if (!proxy) {
        QCLOG(2, QStringLiteral("The folder %1 was refused").arg(options.path));
        // The completion ignores a null proxy, so the folder has to leave the tree here.
        dropNewFolder(options.folder, options.path);
        return;
    }
    // The completion finds the folder and its path through these two properties; without the node
    // it returns and the folder would stay pending.
    setNodeProperty(proxy, kNewFolderNode, options.folder);
    proxy->setProperty(options.path, kNewFolderPath);
}

// Asks for a folder inside another one, and queues itself again as long as the parent is still
// being made. For "/Work/A/B" made right after "/Work/A", the request for B goes out once A has
// its identifier.
void QGDocsFileSystemGroupNode::createSubfolderWithOptions(const NewFolderOptions &options)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    // Checked on each retry too, so a folder dropped while it waited ends the retries.
    if (!volume || volume->fileSystemHierarchy().nodeWithID(options.folder->nodeID()) != options.folder)
        return;
    QGDocProxyPtr parentProxy;
    switch (stateOfFolder(options.parent, &parentProxy)) {
    case FolderState::Pending:
        performWorker<QGDocsFileSystemGroupNode>(QStringLiteral("createSubfolderWithOptions"), pendingRetry(),
                                                 [options](QGDocsFileSystemGroupNode &group) { group.createSubfolderWithOptions(options); });
        return;
    // The parent's creation failed or its document is gone, so waiting longer would not help and
    // the new folder is taken back.
    case FolderState::Failed:
        QCLOG(2, QStringLiteral("The folder of %1 will not be made").arg(options.path));
        dropNewFolder(options.folder, options.path);
        return;
    case FolderState::Ready:
        break;
    }
    // Ready comes with a proxy here, since the parent is not the group: folders at the top go
    // through createFolderWithOptions. stateOfFolder has already tested this cast.
    const auto parentEntry = std::dynamic_pointer_cast<GDataEntryFolderDoc>(parentProxy->representedObject());
    const QGDocProxyPtr proxy = QGFolderEntryExtensions::createSubfolderWithName(
        parentEntry, options.folder->nodeTitle(), completion(&QGDocsFileSystemGroupNode::createSubfolderFinishedForProxy));
    if (!proxy) {
        QCLOG(2, QStringLiteral("The folder %1 was refused").arg(options.path));
        dropNewFolder(options.folder, options.path);
        return;
    }
    setNodeProperty(proxy, kNewFolderNode, options.folder);
    proxy->setProperty(options.path, kNewFolderPath);
}

// Turns the provisional folder into a real one, or drops it if the server refused. The folder may
// have been removed from the volume in the meantime, which is looked at twice: before it takes its
// identifier and again after.
void QGDocsFileSystemGroupNode::createFolderFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error)
{
    if (!proxy)
        return;
    const std::shared_ptr<QGDocsFileSystemFileNode> folder = fileNodeOf(proxy->propertyForKey(kNewFolderNode).value<QGDocsFileSystemNodePtr>());
    const QString path = proxy->propertyForKey(kNewFolderPath).toString();
    // Both values have been read by now. Clearing them lets go of the node, which the proxy would
    // otherwise keep alive.
    proxy->setProperty(QVariant(), kNewFolderNode);
    proxy->setProperty(QVariant(), kNewFolderPath);
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!folder || !volume)
        return;
    const QString resourceID = proxy->resourceID();
    // An answer without an error but also without an identifier counts as a failure, because the
    // folder could not be filed under anything.
    if (!error.isNull() || resourceID.isEmpty()) {
        QCLOG(2, QStringLiteral("The server did not make the folder %1: %2").arg(path, error.localizedDescription()));
        dropNewFolder(folder, path);
        return;
    }
    // Removed from the volume while it was being made: it goes again,
    // empty, before anything is filed in it, where a removed folder of the
    // group goes (the trash, or for good).
    const auto deleteRemovedFolder = [&] {
        if (QGEngineSyncManager *manager = volume->dataLayer() ? volume->dataLayer()->syncManager() : nullptr) {
            const bool toTrash = trashesRemovedFolders();
            logProgress(Q_FUNC_INFO, QStringLiteral("%1 the folder %2, removed while it was being made")
                                         .arg(toTrash ? QStringLiteral("Trashing") : QStringLiteral("Deleting"), path));
            // If this deletion fails, its completion shows the folder again, built from the proxy.
            manager->deleteFile(proxy, toTrash, completion(&QGDocsFileSystemGroupNode::fileDeletionFinishedForProxy));
        }
    };
    // nodeToRemove has already taken the folder out of the tree, so it must not be given its
    // identifier there; the copy on the server is all that is left to remove.
    if (folder->isRemovedBeforeMade()) {
        deleteRemovedFolder();
        return;
    }

    QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
    // Kept because the change of identifier below overwrites it, and the children still name their
    // parent by it.
    const QString provisionalID = folder->nodeID();
    tree.uncacheFileSystem();
    // The children are collected while the folder is still known by its old identifier. Listing
    // them afterwards could miss those that name the old one as their parent.
    const QList<QGDocsFileSystemNodePtr> children = tree.childNodesForPath(path);
    // The folder is known by its identifier: the new one replaces the old in
    // one step, so a lookup inside it meanwhile finds it all the same.
    tree.changeNodeID(folder, resourceID, path, [&] {
        // Listed there through its own parents or a pending mark: either way it now lies in the real folder.
        for (const QGDocsFileSystemNodePtr &child : children) {
            // A child whose parent is "/Work/A" has it swapped for the new identifier. A child
            // that was there through a mark has no such parent to swap, so the new one is added.
            if (!child->replaceParentID(provisionalID, resourceID))
                child->addParentID(resourceID);
        }
    });
    // Cleared only after the identifier has changed. A subfolder waiting in
    // createSubfolderWithOptions takes a folder that is not pending to be in the documents list;
    // with the path still as its identifier, it would not be found there and the subfolder would
    // be dropped.
    folder->setIsPendingNode(false);
    folder->setIsBrokenAtPath(path, false);
    tree.uncacheFileSystem();
    // Pending marks inside the folder name it by its new identifier.
    for (const QGDocsFileSystemNodePtr &child : children) {
        const QString marked = childPath(path, child->nodeTitle());
        if (child->isBrokenAtPath(marked))
            child->setIsBrokenAtPath(marked, true);
    }
    // A removal from the volume that came while the folder took its
    // identifier saw it still being made, and only marked it.
    if (folder->isRemovedBeforeMade()) {
        // Unlike in the first check, the folder is now in the tree under its new identifier, so it
        // is taken out again and its parent folder told before the server copy goes.
        tree.removeNode(folder);
        folder->removeAllBrokenPaths();
        noteChanged({parentPathOf(path)}, false);
        deleteRemovedFolder();
        return;
    }
    logProgress(Q_FUNC_INFO, QStringLiteral("Made the folder %1 as %2").arg(path, resourceID));
}

// Both requests leave the same two properties on the proxy, so one handler finishes either kind of
// folder.
void QGDocsFileSystemGroupNode::createSubfolderFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error)
{
    createFolderFinishedForProxy(proxy, error);
}

// Takes back a folder that has no identifier yet, either because the server refused it or because
// it was removed from the volume while being made.
void QGDocsFileSystemGroupNode::dropNewFolder(const std::shared_ptr<QGDocsFileSystemFileNode> &folder, const QString &path, bool refresh)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return;
    QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
    // Its listing is found through it: the children go first. It stays
    // marked pending, so work waiting for it sees it will never be made.
    removeAllChildNodesAndCancelPendingRequetsForPath(path);
    tree.removeNode(folder);
    folder->removeAllBrokenPaths();
    noteChanged({parentPathOf(path)}, refresh);
}

// Empties a folder that will not exist, working down through its subfolders. Each subfolder is
// emptied before it is removed, as its children are found through it: for "/Work/A", the contents
// of "/Work/A/B" go first, then B.
void QGDocsFileSystemGroupNode::removeAllChildNodesAndCancelPendingRequetsForPath(const QString &path)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return;
    QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
    QGDocsFileSystemTemporaryFilesManager *uploads = volume->temporaryFilesManager();
    const QString reason = QStringLiteral("The folder \"%1\" could not be made on the server.").arg(QCPathUtils::lastPathComponent(path));
    tree.uncacheFileSystem();
    for (const QGDocsFileSystemNodePtr &child : tree.childNodesForPath(path)) {
        // Children with a server identifier exist in the account whatever becomes of this folder,
        // so they are left alone, as are temporary nodes.
        if (child->isTemporaryNode() || !isProvisionalNode(*child))
            continue;
        // Work still waiting for the child is stopped before the child leaves the tree.
        child->cancelPendingRequests();
        if (child->isFolder())
            removeAllChildNodesAndCancelPendingRequetsForPath(childPath(path, child->nodeTitle()));
        if (child->nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
            if (const std::shared_ptr<QGDocsFileSystemFileNode> file = fileNodeOf(child)) {
                // Written content is never lost with the folder.
                file->keepUnsentUpload(reason);
                if (uploads)
                    uploads->deregisterNewUpload(file, file->nodeID());
            }
        }
        tree.removeNode(child);
        child->removeAllBrokenPaths();
    }
    tree.uncacheFileSystem();
}

// --- creating a file -----------------------------------------------------------

QGDocsFileSystemNodePtr QGDocsFileSystemGroupNode::createFileAtPath(const QString &path, const QVariantMap &attributes, QCError *error)
{
    // The uploads manager builds the node and is given the error as well, so a null node is passed
    // on without setting another. The node is registered before it is returned, which
    // dropNewUpload and a failed parent folder later undo.
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDocsFileSystemTemporaryFilesManager *uploads = volume ? volume->temporaryFilesManager() : nullptr;
    if (!uploads || !takesNewFileAtPath(path)) {
        refuse(error);
        return nullptr;
    }
    const QGDocsFileSystemFileNodePtr node =
        uploads->createNewUploadNodeAtFileSystemPath(path, uploadFlagIsSet(ConvertUploads), attributes, error);
    if (!node)
        return nullptr;
    uploads->registerNewUpload(node, path);
    volume->fileSystemHierarchy().claimTitle(node, node->nodeTitle());
    return node;
}

// --- removing for good -----------------------------------------------------------

void QGDocsFileSystemGroupNode::dropNewUpload(const std::shared_ptr<QGDocsFileSystemFileNode> &node)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return;
    // A new upload's identifier is its path, so it serves both to deregister the upload and to
    // find the folder whose listing changes.
    const QString path = node->nodeID();
    node->cancelPendingRequests();
    if (QGDocsFileSystemTemporaryFilesManager *uploads = volume->temporaryFilesManager()) {
        uploads->deregisterNewUpload(node, path);
        // The user removed it: its scratch copy in the uploads folder goes too.
        const QString local = node->localPath();
        // The slash belongs to the test: with the root "/tmp/up", the file "/tmp/up/a" is deleted
        // but "/tmp/upper/a" is not. A local file outside the uploads folder stays where it is.
        if (!local.isEmpty() && local.startsWith(uploads->uploadsFolderTemporaryRootPath() + QLatin1Char('/')))
            QFile::remove(local);
    }
    volume->fileSystemHierarchy().removeNode(node);
    node->removeAllBrokenPaths();
    noteChanged({parentPathOf(path)}, false);
}

// Sorts out what a removal means for this node. A node is returned when the server has a document
// to remove; with null, the matter is settled and the answer holds the result: true if the node
// has been dropped here, false if it was refused and the error set.
std::shared_ptr<QGDocsFileSystemFileNode> QGDocsFileSystemGroupNode::nodeToRemove(const QGDocsFileSystemNodePtr &node, QCError *error,
                                                                              bool *answer)
{
    *answer = false;
    const std::shared_ptr<QGDocsFileSystemFileNode> file = fileNodeOf(node);
    if (!file || !context()) {
        refuse(error);
        return nullptr;
    }
    // Tested ahead of the provisional cases below, since a new upload also has a path as its
    // identifier and would otherwise be reported as busy.
    if (file->nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
        dropNewUpload(file);
        *answer = true;
        return nullptr;
    }
    if (isProvisionalNode(*file) && file->isFolder() && file->isPendingNode()) {
        // A new folder whose creation is under way leaves the volume now,
        // and the account as soon as the server has made it.
        logProgress(Q_FUNC_INFO, QStringLiteral("The folder %1 goes as soon as the server has made it").arg(file->nodeID()));
        // The flag is how createFolderFinishedForProxy learns of the removal. If the request has
        // not gone out yet, the queued work finds the folder gone from the tree and makes nothing.
        file->setIsRemovedBeforeMade(true);
        dropNewFolder(file, file->nodeID(), false);
        *answer = true;
        return nullptr;
    }
    if (isProvisionalNode(*file)) {
        // Anything else of the volume's own still on its way cannot be taken back.
        setError(error, QCErrorPOSIX::errorWithPOSIXCode(EBUSY));
        return nullptr;
    }
    return file;
}

bool QGDocsFileSystemGroupNode::removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    // Needs no value here: nodeToRemove sets it before anything else.
    bool answer;
    const std::shared_ptr<QGDocsFileSystemFileNode> file = nodeToRemove(node, error, &answer);
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!file || !volume)
        return answer;
    // The node leaves the volume at once and the deletion follows. The queued work holds the node,
    // as the tree no longer does, and its identifier is needed to find the document.
    volume->fileSystemHierarchy().removeNode(file);
    noteChanged({parentPathOf(path)}, false);
    performWorker<QGDocsFileSystemGroupNode>(QStringLiteral("removeNode"), 0,
                                             [file](QGDocsFileSystemGroupNode &group) { group.removeNodeOnMainThread(file); });
    return true;
}

void QGDocsFileSystemGroupNode::removeNodeOnMainThread(const QGDocsFileSystemNodePtr &node)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QGDocProxyPtr proxy = proxyForNode(node);
    // Gone from the account already: nothing to delete, nothing to show again.
    if (!volume || !proxy)
        return;
    // The data layer is there, because the proxy was found through it.
    QGEngineSyncManager *manager = volume->dataLayer()->syncManager();
    if (!manager) {
        QCLOG(2, QStringLiteral("No engine to delete %1").arg(node->nodeTitle()));
        // removeNode has already taken the node out of the tree, so giving up here means showing
        // the document again.
        restoreDeletedDocument(proxy);
        return;
    }
    setNodeProperty(proxy, kSourceNode, node);
    // The false asks for deletion for good rather than a move to the trash.
    manager->deleteFile(proxy, false, completion(&QGDocsFileSystemGroupNode::fileDeletionFinishedForProxy));
}

// Success needs no further step, since the node left the tree before the request was made. A
// failure brings it back.
void QGDocsFileSystemGroupNode::fileDeletionFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error)
{
    if (!proxy)
        return;
    proxy->setProperty(QVariant(), kSourceNode);
    if (error.isNull())
        return;
    QCLOG(2, QStringLiteral("Deleting %1 failed: %2").arg(proxy->name(), error.localizedDescription()));
    restoreDeletedDocument(proxy);
}

// Builds a new node from the document instead of putting the removed one back, so what reappears
// follows the proxy's present state.
void QGDocsFileSystemGroupNode::restoreDeletedDocument(const QGDocProxyPtr &proxy)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume || proxy->resourceID().isEmpty())
        return;
    const QGDataEntryDocBaseProxyFileSystemItem item(proxy);
    volume->fileSystemHierarchy().refreshNodes({QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(item, volume)});
    // No folder is named, as the document may be listed in several; the whole volume is refreshed
    // instead.
    noteChanged({}, true);
}

// --- moving in ----------------------------------------------------------------------

bool QGDocsFileSystemGroupNode::moveNode(const QGDocsFileSystemNodePtr &, const QString &, const QString &, QCError *error)
{
    // The plain group takes nothing in; a group that does has to supply its own version.
    return refuse(error);
}

bool QGDocsFileSystemGroupNode::moveNodeToTrash(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QGDocsFileSystemGroupNodePtr trash =
        volume ? volume->fileSystemHierarchy().rootNodeWithNodeID(QGDocsFileSystemTrashGroupClass) : QGDocsFileSystemGroupNodePtr();
    if (!trash || !node)
        return refuse(error);
    // The trash group does the move itself, under its own rules. With a group titled "Bin" and a
    // node titled "Report", the target is "/Bin/Report".
    return trash->moveNode(node, path, childPath(trash->groupPath(), node->nodeTitle()), error);
}

// --- hiding and starring ---------------------------------------------------------

bool QGDocsFileSystemGroupNode::moveNodeSettingFlag(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, const QString &fromPath,
                                                    QCError *error)
{
    // Sets the flag on the node first, so that the volume shows the change at once, then queues
    // the request. flagRequestFinished takes the flag back if the request fails.
    const bool hidden = flag == DocumentFlag::Hidden;
    if (!fileNodeOf(node) || isProvisionalNode(*node))
        return refuse(error);
    // Already set: that is a success, and no request is queued. The return also comes before the
    // mark below, which would have no completion to clear it.
    if (flagOf(*node, hidden))
        return true;
    if (hidden)
        node->setIsHidden(true);
    else
        node->setIsStarred(true);
    const QString folder = groupPath();
    node->setIsBrokenAtPath(childPath(folder, node->nodeTitle()), true);
    // Both listings may change: the group's, where the node now appears, and that of the folder it
    // came from.
    noteChanged({folder, parentPathOf(fromPath)}, false);
    performWorker<QGDocsFileSystemGroupNode>(hidden ? QStringLiteral("setHiddenFlagForRepresentedDocument")
                                                    : QStringLiteral("setStarredFlagForRepresentedDocument"),
                                             0, [flag, node](QGDocsFileSystemGroupNode &group) {
                                                 group.setFlagForRepresentedDocument(flag, node, true);
                                             });
    return true;
}

bool QGDocsFileSystemGroupNode::removeNodeClearingFlag(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, QCError *error)
{
    // The reverse of moveNodeSettingFlag: the flag is cleared on the node at once and the request
    // follows. A node without the flag counts as done.
    const bool hidden = flag == DocumentFlag::Hidden;
    if (!fileNodeOf(node) || isProvisionalNode(*node))
        return refuse(error);
    if (!flagOf(*node, hidden))
        return true;
    if (hidden)
        node->setIsHidden(false);
    else
        node->setIsStarred(false);
    // Stays set until the request is answered; flagRequestFinished clears it on success and on
    // failure.
    node->setIsClearingFlag(true);
    noteChanged({groupPath()}, false);
    performWorker<QGDocsFileSystemGroupNode>(hidden ? QStringLiteral("clearHiddenFlagForRepresentedDocument")
                                                    : QStringLiteral("clearStarredFlagForRepresentedDocument"),
                                             0, [flag, node](QGDocsFileSystemGroupNode &group) {
                                                 group.setFlagForRepresentedDocument(flag, node, false);
                                             });
    return true;
}

// Sends the flag change for either flag and in either direction, and sees to it that
// flagRequestFinished runs even when no request could be made.
void QGDocsFileSystemGroupNode::setFlagForRepresentedDocument(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, bool on)
{
    const bool hidden = flag == DocumentFlag::Hidden;
    const QGDocProxyPtr proxy = proxyForNode(node);
    // The completion holds the group weakly, so a request under way does not keep the group alive;
    // an answer that comes after the group has gone is dropped.
    const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
    auto finished = [weakSelf, flag, on](const QGDocProxyPtr &answered, const QCError &error) {
        if (const QGDocsFileSystemNodePtr self = weakSelf.lock())
            static_cast<QGDocsFileSystemGroupNode &>(*self).flagRequestFinishedForProxy(flag, answered, error, on);
    };
    if (!proxy) {
        // Without its document the request cannot be made: undone at once.
        const QString why = QStringLiteral("The document \"%1\" is not in the documents list.").arg(node->nodeTitle());
        flagRequestFinished(flag, node, requestNotSent(why), on);
        return;
    }
    // Has to come before the request: an answer given during the call needs it, and the test below
    // relies on it.
    setNodeProperty(proxy, kSourceNode, node);
    if (hidden)
        proxy->setIsHidden(on, finished);
    else
        proxy->setIsStarred(on, finished);
    // Refused at once without an answer: the document did not take the flag.
    const bool taken = hidden ? proxy->isHidden() == on : proxy->isStarred() == on;
    // The stored node doubles as the sign that no answer has come, because the completion clears
    // it. When hiding, a document that still reads as not hidden with the node still stored gets
    // the error here; one already answered during the call is not handled twice.
    if (!taken && proxy->propertyForKey(kSourceNode).value<QGDocsFileSystemNodePtr>() == node)
        finished(proxy, requestNotSent(QStringLiteral("The document \"%1\" did not take the change.").arg(node->nodeTitle())));
}

void QGDocsFileSystemGroupNode::flagRequestFinishedForProxy(DocumentFlag flag, const QGDocProxyPtr &proxy, const QCError &error, bool on)
{
    if (!proxy)
        return;
    // Read before the property is cleared in the next step. If it is already gone, the node is
    // looked up by the document's identifier.
    const QGDocsFileSystemNodePtr node = nodeProperty(proxy, kSourceNode);
    proxy->setProperty(QVariant(), kSourceNode);
    if (node)
        flagRequestFinished(flag, node, error, on);
}

void QGDocsFileSystemGroupNode::flagRequestFinished(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, const QCError &error, bool on)
{
    const QString folder = groupPath();
    // The mark goes on success as well: it stood in for the answer, and from here the flag alone
    // speaks for the node.
    clearPendingMarksInFolder(node, folder);
    node->setIsClearingFlag(false);
    if (error.isNull()) {
        // The change was announced when it was made on the node, so dropping the cached listings
        // is enough.
        noteChanged({}, false);
        return;
    }
    const bool hidden = flag == DocumentFlag::Hidden;
    QCLOG(2, QStringLiteral("%1 %2 failed: %3")
                                .arg(hidden ? (on ? QStringLiteral("Hiding") : QStringLiteral("Unhiding"))
                                            : (on ? QStringLiteral("Starring") : QStringLiteral("Unstarring")),
                                     node->nodeTitle(), error.localizedDescription()));
    // Puts back the opposite of what was asked: a failed starring (on is true) clears the star, a
    // failed unstarring (on is false) sets it again.
    if (hidden)
        node->setIsHidden(!on);
    else
        node->setIsStarred(!on);
    noteChanged({folder}, true);
}
