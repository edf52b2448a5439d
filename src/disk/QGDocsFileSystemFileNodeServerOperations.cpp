// A document node's work with the server: a new file's upload after its
// close, a rename, its current entry, and new files that could not be sent.
#include "disk/QGDocsFileSystemFileNode.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemGDataOperation.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "disk/QGFinderDialog.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How long a rename waits for the engine to send an edit made just before it.
constexpr int kRenameWaitForEditMsec = 60000;

QString parentPath(const QString &path)
{
    const QString parent = QCPathUtils::stringByDeletingLastPathComponent(path);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

// --- the current entry ----------------------------------------------------------

GDataEntryDocBasePtr QGDocsFileSystemFileNode::documentEntry() const
{
    const QUrl url = queryURL();
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (url.isEmpty() || !volume)
        return nullptr;
    const QGDocsFileSystemGDataOperationPtr operation = QGDocsFileSystemGDataOperation::queryOperationWithURL(url);
    operation->setUsedService(volume->docsService());
    operation->startOperation();
    if (!operation->error().isNull())
        return nullptr;
    return operation->resultEntry();
}

// --- uploads --------------------------------------------------------------------

void QGDocsFileSystemFileNode::startUploadWithOptionsAfterDelay(const UploadOptions &options)
{
    startUploadWithOptionsAfter(QGDocsFileSystemContext::timingOf(context()).uploadDelay, options);
}

void QGDocsFileSystemFileNode::startUploadWithOptionsAfter(int msec, const UploadOptions &options)
{
    performWorker<QGDocsFileSystemFileNode>(QStringLiteral("startUpload"), msec,
                                            [options](QGDocsFileSystemFileNode &node) { node.startUploadWithOptions(options); });
}

void QGDocsFileSystemFileNode::startUploadWithOptions(const UploadOptions &closedWith)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QString path = localPath();
    if (!volume) {
        fileUploadedFromPath(path, nullptr, QCErrorPOSIX::posixErrorInputOutputError());
        return;
    }
    // A new file moved in the volume since it was closed goes to the folder
    // it stands in now, made into a document as that place makes them.
    UploadOptions options = closedWith;
    if (nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
        const QStringList parents = parentIDs();
        const QGDocsFileSystemNodePtr closedIn = closedWith.parentNode.lock();
        if (parents.isEmpty() != !closedWith.hadParent || (closedIn && !parents.isEmpty() && closedIn->nodeID() != parents.first())) {
            options.hadParent = !parents.isEmpty();
            options.parentNode = parents.isEmpty() ? QGDocsFileSystemNodePtr() : volume->fileSystemHierarchy().nodeWithID(parents.first());
        }
        options.allowConversion = changeFlagIsSet(AllowConversion);
    }
    QGDocsFileSystemNodePtr parent = options.parentNode.lock();
    if (options.hadParent && !parent) {
        // The parent was not found when the file was closed: a folder just
        // made is briefly out of the tree while it takes the identifier the
        // server gave it. Look for it again by the file's parent now.
        QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
        const QStringList parents = parentIDs();
        if (!parents.isEmpty())
            parent = tree.nodeWithID(parents.first());
        // Made in the folder while the folder took that identifier, the file
        // may still name it by the one it had before: it lies where it was made.
        if (!parent && !parents.isEmpty() && nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
            const QGDocsFileSystemNodePtr standing = tree.nodeForPath(parentPath(nodeID()));
            if (standing && standing->nodeClass() == QGDocsFileSystemGDataEntryFolderDocClass && !standing->nodeID().isEmpty()) {
                replaceParentID(parents.first(), standing->nodeID());
                parent = standing;
            }
        }
        // A file made directly in a group goes to the account's top level;
        // one whose folder is gone is sent nowhere else.
        if (!parent && !parents.isEmpty() && !tree.rootNodeWithNodeID(parents.first())) {
            fileUploadedFromPath(path, nullptr, QCErrorPOSIX::errorWithPOSIXCode(ENOENT, QStringLiteral("Its folder is gone.")));
            return;
        }
    }
    if (options.hadParent && parent && parent->isPendingNode()) {
        // The folder is still being made: wait for it, unless it will never
        // be (it left the tree: its creation failed or was given up).
        const QGDocsFileSystemNodePtr listed = volume->fileSystemHierarchy().nodeWithID(parent->nodeID());
        if (listed != parent) {
            fileUploadedFromPath(path, nullptr,
                                 QCErrorPOSIX::errorWithPOSIXCode(ENOENT, QStringLiteral("The folder \"%1\" could not be created.").arg(parent->nodeTitle())));
            return;
        }
    }
    if ((parent && parent->isPendingNode()) || isPendingNode()) {
        UploadOptions later = options;
        later.parentNode = parent;
        startUploadWithOptionsAfter(volume->timing().pendingRetry, later);
        return;
    }

    QGDataLayer *dataLayer = volume->dataLayer();
    const auto finished = completion(&QGDocsFileSystemFileNode::fileUploadedFromPath);
    {
        // Set before the request: its completion may come before the call returns.
        std::lock_guard lock(m_mutex);
        if (transfersSoFar().uploadWithheld) {
            // Its content is being given to a document: it goes with the
            // node, unless that fails and the upload goes ahead after all.
            startUploadWithOptionsAfter(volume->timing().pendingRetry, options);
            return;
        }
        Transfers &state = transfers();
        state.uploading = true;
        state.sentGeneration = state.contentGeneration;
    }
    QCError error;
    bool started = false;
    if (!dataLayer) {
        error = QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The volume has no account to upload to."));
    } else {
        QGDocProxyPtr folder;
        if (parent && parent->nodeClass() == QGDocsFileSystemGDataEntryFolderDocClass)
            folder = dataLayer->docProxiesDictionary().value(parent->nodeID());
        const auto folderEntry = folder && folder->isFolderProxy() ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(folder->representedObject())
                                                                   : nullptr;
        if (folderEntry) {
            started = QGFolderEntryExtensions::uploadFilesFromLocalPaths(folderEntry, {path}, options.allowConversion, finished, &error);
        } else if (QGEngineSyncManager *manager = dataLayer->syncManager()) {
            started = manager->uploadFilesAtPaths({path}, options.allowConversion, QUrl(), &error, finished);
        } else {
            error = QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The documents engine is not running."));
        }
    }
    if (!started) {
        fileUploadedFromPath(path, nullptr, error.isNull() ? QCErrorPOSIX::posixErrorInputOutputError() : error);
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_transfers)
        m_transfers->uploadScheduled = false;
}

void QGDocsFileSystemFileNode::fileUploadedFromPath(const QString &path, const QGDocProxyPtr &newProxy, const QCError &error)
{
    // The tree may let go of the node below: it lives to the end of the call.
    const auto self = std::static_pointer_cast<QGDocsFileSystemFileNode>(shared_from_this());
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    QGEngineSyncManager *manager = dataLayer ? dataLayer->syncManager() : nullptr;
    const bool succeeded = error.isNull() && newProxy && !newProxy->resourceID().isEmpty();
    if (!succeeded && newProxy && manager && manager->isFailedFileUploadPendingRetry(newProxy)) {
        // The engine sends it again once the server can be reached: the
        // file stays as it is, and this node hears of the outcome then.
        QCLOG(1, QStringLiteral("Upload of %1 waits to be sent again: %2").arg(path, error.localizedDescription()));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        Transfers &state = transfers();
        state.uploadScheduled = false;
        state.uploading = false;
        state.uploaded = succeeded;
    }
    const QString oldID = nodeID();
    QGDocsFileSystemHierarchy *tree = volume ? &volume->fileSystemHierarchy() : nullptr;
    if (volume && volume->temporaryFilesManager())
        volume->temporaryFilesManager()->deregisterNewUpload(self, oldID);
    if (succeeded) {
        removeAllBrokenPaths();
        const QString target = joinPath(parentPath(oldID), nodeTitle());
        if (tree)
            tree->changeNodeID(self, newProxy->resourceID(), target);
        else
            setNodeID(newProxy->resourceID());
        QCLOG(1, QStringLiteral("Uploaded %1 as %2").arg(path, newProxy->resourceID()));
        moveStagedContentIntoLibrary();
    } else {
        QCLOG(2, QStringLiteral("Upload of %1 failed: %2").arg(path, error.localizedDescription()));
        if (tree)
            tree->removeNode(self);
        keepUnsentUpload(error.localizedDescription());
    }
    if (tree)
        tree->uncacheFileSystem();
    if (volume)
        volume->noteFileSystemChangedOnPath(parentPath(oldID));
}

QString QGDocsFileSystemFileNode::stagingPath() const
{
    std::lock_guard lock(m_mutex);
    return transfersSoFar().stagingPath;
}

void QGDocsFileSystemFileNode::setStagingPath(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        transfers().stagingPath = path;
    }
    if (!path.isEmpty())
        setLocalPath(path);
    setLocalPathPinned(!path.isEmpty());
}

void QGDocsFileSystemFileNode::moveStagedContentIntoLibrary()
{
    std::lock_guard moving(m_contentMoveMutex);
    QString staging;
    bool changedSinceSent = false;
    {
        std::lock_guard lock(m_mutex);
        // A program still writing through its handle writes into the staged
        // file: the move waits for its close.
        const Transfers &sofar = transfersSoFar();
        if (sofar.stagingPath.isEmpty() || !sofar.uploaded || m_openHandles > 0)
            return;
        staging = sofar.stagingPath;
        changedSinceSent = sofar.contentGeneration != sofar.sentGeneration;
    }
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    const QGDocProxyPtr proxy = dataLayer ? dataLayer->docProxiesDictionary().value(nodeID()) : QGDocProxyPtr();
    const QString library = proxy ? proxy->localPath() : QString();
    const GDataEntryDocBasePtr entry = proxy ? proxy->representedObject() : nullptr;
    const bool converted = (proxy && proxy->allowConversion()) || (entry && !std::dynamic_pointer_cast<GDataEntryFileDoc>(entry));
    if (library.isEmpty() || converted) {
        // The server made a document of its own (or the engine keeps no
        // file of it): what it holds is what the volume shows from now on.
        if (changedSinceSent)
            keepUnsentUpload(QStringLiteral("It was changed while it was being uploaded, and the server converted the first version."));
        setStagingPath(QString());
        if (!library.isEmpty())
            setLocalPath(library);
        if (!changedSinceSent)
            QFile::remove(staging);
        // A date a program set stays with the document the file became.
        rebaseVolumeModificationDate();
        return;
    }
    // The same content in another file: it keeps the date it shows, its
    // own or the one a program set on it, not the time of the move.
    QDateTime shown = volumeModificationDate();
    if (!shown.isValid())
        shown = QFileInfo(staging).lastModified().toUTC();
    // The engine put the file it uploaded into the library. What was
    // written since that upload began goes over it, and to the server as a
    // change of the document.
    if (changedSinceSent || !QFileInfo::exists(library)) {
        const int code = QDir().mkpath(QCPathUtils::stringByDeletingLastPathComponent(library))
                             ? QGDocsFileSystemTemporaryFilesManager::replaceFileWithCopyOf(staging, library, 0644)
                             : EACCES;
        if (code != 0) {
            const QString failure = QString::fromLocal8Bit(std::strerror(code));
            QCLOG(2, QStringLiteral("Cannot move %1 into the library: %2").arg(staging, failure));
            keepUnsentUpload(QStringLiteral("Its last changes could not be put into the library (%1).").arg(failure));
            setStagingPath(QString());
            setLocalPath(library);
            return;
        }
    }
    // The node shows the library file before the staged one goes: never a
    // moment without a local file, when it would show the server's size.
    setStagingPath(QString());
    setLocalPathWithVolumeModificationDate(library, shown);
    QFile::remove(staging);
    if (changedSinceSent)
        sendLibraryFileChanges();
}

void QGDocsFileSystemFileNode::moveStagedContentIntoLibrarySoon()
{
    performWorker<QGDocsFileSystemFileNode>(QStringLiteral("intoLibrary"), 0,
                                            [](QGDocsFileSystemFileNode &node) { node.moveStagedContentIntoLibrary(); });
}

void QGDocsFileSystemFileNode::sendLibraryFileChangesSoon()
{
    performWorker<QGDocsFileSystemFileNode>(QStringLiteral("sendChanges"), 0,
                                            [](QGDocsFileSystemFileNode &node) { node.sendLibraryFileChanges(); });
}

void QGDocsFileSystemFileNode::sendLibraryFileChanges()
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    const QGDocProxyPtr proxy = dataLayer ? dataLayer->docProxiesDictionary().value(nodeID()) : QGDocProxyPtr();
    const QString library = localPath();
    if (!proxy || library.isEmpty() || proxy->localPath() != library)
        return;
    // Whatever the policy, a document edited through the volume is one the
    // user keeps: its changes go to the server and the server's come back.
    if (!proxy->shouldSync())
        proxy->setAutoSync(true);
    proxy->updateSyncStatus();
    if (QGEngineSyncManager *manager = dataLayer->syncManager())
        manager->scheduleLibraryScanOfPath(library);
}

// --- unsent uploads -------------------------------------------------------------

bool QGDocsFileSystemFileNode::isUploading() const
{
    std::lock_guard lock(m_mutex);
    return transfersSoFar().uploading;
}

bool QGDocsFileSystemFileNode::withholdUpload()
{
    std::lock_guard lock(m_mutex);
    const Transfers &sofar = transfersSoFar();
    if (sofar.stagingPath.isEmpty() || sofar.uploading || sofar.uploaded || m_openHandles > 0)
        return false;
    transfers().uploadWithheld = true;
    return true;
}

bool QGDocsFileSystemFileNode::withholdUploadForMove()
{
    std::lock_guard lock(m_mutex);
    const Transfers &sofar = transfersSoFar();
    if (sofar.stagingPath.isEmpty() || sofar.uploading || sofar.uploaded || sofar.uploadWithheld)
        return false;
    transfers().uploadWithheld = true;
    return true;
}

void QGDocsFileSystemFileNode::releaseWithheldUpload()
{
    std::lock_guard lock(m_mutex);
    if (m_transfers)
        m_transfers->uploadWithheld = false;
}

void QGDocsFileSystemFileNode::noteContentReplaced()
{
    forgetVolumeModificationDate();
    bool staged;
    bool intoLibrary;
    {
        std::lock_guard lock(m_mutex);
        m_changeFlags |= Written;
        Transfers &state = transfers();
        ++state.contentGeneration;
        staged = !state.stagingPath.isEmpty();
        // A new file not sent yet sends what its file holds when its upload
        // starts; one being sent sends the change once that upload ends.
        intoLibrary = staged && state.uploaded && m_openHandles == 0;
    }
    if (intoLibrary)
        moveStagedContentIntoLibrarySoon();
    else if (!staged)
        sendLibraryFileChangesSoon();
}

bool QGDocsFileSystemFileNode::hasUnsentContent() const
{
    std::lock_guard lock(m_mutex);
    const Transfers &sofar = transfersSoFar();
    return sofar.uploadScheduled || (!sofar.stagingPath.isEmpty() && !sofar.uploaded && !sofar.uploading);
}

bool QGDocsFileSystemFileNode::keepUnsentUpload(const QString &reason)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_transfers)
            m_transfers->uploadScheduled = false;
        m_changeFlags &= ~NewUploadPending;
    }
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QString staged = stagingPath();
    const QString path = staged.isEmpty() ? localPath() : staged;
    const QFileInfo file(path);
    if (!volume || (staged.isEmpty() && nodeClass() != QGDocsFileSystemGDataEntryNewUploadFileClass) || !file.isFile() || file.size() == 0)
        return false;
    const QString folder = volume->unsentUploadsFolder();
    const QString target = QGDocsFileSystemTemporaryFilesManager::keepFileInFolder(path, folder, nodeTitle());
    if (target.isEmpty())
        return false;
    setStagingPath(QString());
    setLocalPath(target);
    QCLOG(2, QStringLiteral("Kept the unsent upload %1 as %2 (%3)").arg(nodeTitle(), target, reason));
    QGFinderDialog::finderDialogWithTitle(QStringLiteral("Upload failed"),
                                          QStringLiteral("\"%1\" could not be uploaded: %2 Its content is kept in \"%3\".")
                                              .arg(nodeTitle(), reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.'), target),
                                          QGFinderDialogIconCaution, {QStringLiteral("OK")}, QStringLiteral("OK"))
        .show();
    return true;
}

void QGDocsFileSystemContext::addDownload(const std::shared_ptr<QGDocsFileSystemAsynchronousFetcher> &fetcher)
{
    std::lock_guard lock(m_mutex);
    m_downloads.removeIf([](const std::weak_ptr<QGDocsFileSystemAsynchronousFetcher> &weak) { return weak.expired(); });
    m_downloads.append(fetcher);
}

void QGDocsFileSystemContext::keepUnsentUploads()
{
    QList<std::weak_ptr<QGDocsFileSystemAsynchronousFetcher>> downloads;
    {
        std::lock_guard lock(m_mutex);
        downloads.swap(m_downloads);
    }
    for (const auto &weak : downloads) {
        if (const auto fetcher = weak.lock())
            fetcher->stopFetch();
    }
    // Their threads end within moments; nothing of the volume may outlive it.
    QElapsedTimer waited;
    waited.start();
    const bool onMainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    const auto running = [](const std::weak_ptr<QGDocsFileSystemAsynchronousFetcher> &weak) {
        const auto fetcher = weak.lock();
        return fetcher && fetcher->isThreadRunning();
    };
    while (std::any_of(downloads.cbegin(), downloads.cend(), running) && waited.elapsed() < 5000) {
        if (onMainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else
            QThread::msleep(20);
    }
    if (!m_temporaryFilesManager)
        return;
    for (const QGDocsFileSystemFileNodePtr &upload : m_temporaryFilesManager->allNewUploads()) {
        upload->cancelPendingRequests();
        if (upload->hasUnsentContent())
            upload->keepUnsentUpload(QStringLiteral("The volume went away before it was uploaded."));
    }
}

// --- renames --------------------------------------------------------------------

bool QGDocsFileSystemFileNode::rename(const QString &oldPath, const QString &newTitle, QCError *error)
{
    if (newTitle.isEmpty() || newTitle.contains(QLatin1Char('/'))) {
        setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
        return false;
    }
    quint64 request;
    {
        std::lock_guard lock(m_mutex);
        Transfers &state = transfers();
        request = ++state.renameRequests;
        state.renameTitle = newTitle;
    }
    setIsRenaming(true);
    setNodeTitle(newTitle);
    uncacheResourceForkDataForFileSystemPath(oldPath);
    performWorker<QGDocsFileSystemFileNode>(QStringLiteral("rename"), 0, [newTitle, oldPath, request](QGDocsFileSystemFileNode &node) {
        node.renameOnMainThreadWithOptions(newTitle, oldPath, request);
    });
    if (QGDocsFileSystemHierarchy *tree = hierarchy())
        tree->uncacheFileSystem();
    return true;
}

bool QGDocsFileSystemFileNode::renameSettled(quint64 request)
{
    std::lock_guard lock(m_mutex);
    if (request != transfersSoFar().renameRequests)
        return false;
    setIsRenaming(false);
    return true;
}

bool QGDocsFileSystemFileNode::hasLibraryChangesNotSent(const QGDocProxyPtr &proxy) const
{
    {
        std::lock_guard lock(m_mutex);
        if (transfersSoFar().uploaded && !transfersSoFar().stagingPath.isEmpty())
            return true;
    }
    const QString library = localPath();
    if (!proxy || library.isEmpty() || proxy->localPath() != library || !QFileInfo(library).isFile())
        return false;
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    QGEngineSyncManager *manager = dataLayer ? dataLayer->syncManager() : nullptr;
    return manager && !manager->libraryFileIsSent(proxy);
}

void QGDocsFileSystemFileNode::renameOnMainThreadWithOptions(QString newTitle, const QString &sourcePath, quint64 request, int waits)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume)
        return;
    bool uploading = false;
    QString staged;
    {
        std::lock_guard lock(m_mutex);
        // The last name asked for is the one the document ends with: the
        // waits of earlier renames (one delayed call at a time) go on with it.
        const Transfers &sofar = transfersSoFar();
        if (request != sofar.renameRequests) {
            request = sofar.renameRequests;
            newTitle = sofar.renameTitle;
        }
        uploading = sofar.uploading;
        staged = sofar.uploaded ? QString() : sofar.stagingPath;
    }
    QGDataLayer *dataLayer = volume->dataLayer();
    const QGDocProxyPtr proxy = dataLayer ? dataLayer->docProxiesDictionary().value(nodeID()) : QGDocProxyPtr();
    if (!uploading && !staged.isEmpty()) {
        // Not on the server yet: the staged file takes the new name, which
        // the upload gives the document.
        const QString renamed = joinPath(QCPathUtils::stringByDeletingLastPathComponent(staged), newTitle);
        if (renamed != staged) {
            if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(renamed).constData()) == 0)
                setStagingPath(renamed);
            else
                QCLOG(2, QStringLiteral("Cannot rename %1 to %2").arg(staged, renamed));
        }
        renameSettled(request);
        return;
    }
    // An upload under way or a rename on the server: this one follows it.
    // So it does an edit the engine has not sent yet, for a while: renamed
    // first, the server's copy would be the newer one, and the edit lost.
    const int pendingRetry = volume->timing().pendingRetry;
    const bool editWaits = hasLibraryChangesNotSent(proxy) && waits * pendingRetry < kRenameWaitForEditMsec;
    if (isPendingNode() || uploading || editWaits) {
        performWorker<QGDocsFileSystemFileNode>(QStringLiteral("rename"), pendingRetry,
                                                [newTitle, sourcePath, request, waits](QGDocsFileSystemFileNode &node) {
                                                    node.renameOnMainThreadWithOptions(newTitle, sourcePath, request, waits + 1);
                                                });
        return;
    }
    if (!proxy) {
        // Not on the server (yet): only the local file follows the new title.
        QGDocsFileSystemNode::rename(sourcePath, newTitle, nullptr);
        renameSettled(request);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        transfers().renameSent = request;
    }
    setIsPendingNode(true);
    proxy->setProperty(sourcePath, QStringLiteral("renameSourcePath"));
    proxy->setExactName(newTitle, completion(&QGDocsFileSystemFileNode::renameFinishedForProxy));
}

void QGDocsFileSystemFileNode::renameFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QString sourcePath = proxy ? proxy->propertyForKey(QStringLiteral("renameSourcePath")).toString() : QString();
    if (!error.isNull())
        QCLOG(2, QStringLiteral("Renaming %1 failed: %2").arg(nodeTitle(), error.localizedDescription()));
    // The server's name, new or (refused) old, is the one shown, unless the
    // volume gave another one since, which follows.
    quint64 sent;
    {
        std::lock_guard lock(m_mutex);
        sent = transfersSoFar().renameSent;
    }
    if (proxy && !proxy->name().isEmpty() && renameSettled(sent))
        setNodeTitle(QGDocsFileSystemTitles::titleForItemTitle(proxy->name()));
    // The engine moved the library file after the name: the content is there now.
    if (proxy && stagingPath().isEmpty() && !proxy->localPath().isEmpty())
        setLocalPath(proxy->localPath());
    if (volume) {
        if (!sourcePath.isEmpty())
            volume->noteFileSystemChangedOnPath(parentPath(sourcePath));
        volume->fileSystemHierarchy().uncacheFileSystem();
        volume->refreshMountedVolume();
    }
    if (proxy)
        proxy->setProperty(QVariant(), QStringLiteral("renameSourcePath"));
    // The new name gave the server a new date: not a new version.
    const GDataEntryDocBasePtr entry = proxy ? proxy->representedObject() : nullptr;
    rebaseVolumeModificationDate(entry ? entry->updatedDate() : QDateTime());
    setIsPendingNode(false);
}
