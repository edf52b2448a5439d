/*
 * Pairs the library folder (the primary side) with the account's documents (the secondary side)
 * and decides for each pair which side's change is carried over.
 * updateFileChangeFlagsForFilePair() sets the flags the framework acts on; the notification
 * handlers then mirror transfers into their documents and renew the dates the next pass compares
 * with. Uploads and creations are kept in lists of their own, emptied on start and stop. Status
 * passes and list updates are ignored until start() has run. Pairs and transfers are found by
 * relative path, so a changed path means dropping or rekeying what the old one held.
 */
#include "syncengine/QGSyncManager.h"

#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceTicket.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"
#include "platform/UserDefaults.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGDataLayerSyncDelegate.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncFileTransfer.h"
#include "syncengine/QGSyncProvider.h"

namespace {

// Seconds over which the status pass that follows each page of the document list is coalesced.
constexpr double kStatusPassDelay = 1.0;
const QString kStatusPassKey = QStringLiteral("updateSyncStatusOfAllDocuments");

void cancelTicket(const QVariant &ticket)
{
    // A variant that holds no ticket yields a null pointer, so callers may pass whatever the
    // document has without checking it first.
    if (const GDataServiceTicketPtr running = ticket.value<GDataServiceTicketPtr>())
        running->cancelTicket();
}

void stopFetcher(const QVariant &fetcher)
{
    if (const GDataHTTPFetcherPtr running = fetcher.value<GDataHTTPFetcherPtr>())
        running->stopFetching();
}

} // namespace

QGSyncManager::QGSyncManager(const QSharedPointer<QGLocalSyncProvider> &localSyncProvider,
                             const QSharedPointer<QGSyncProvider> &documentsSyncProvider, QObject *parent)
    : QCSyncManager(localSyncProvider, documentsSyncProvider, parent)
    , m_syncDelegate(std::make_unique<QGDataLayerSyncDelegate>(localSyncProvider.get(), documentsSyncProvider.get()))
{
    setSyncFileTransferClass(&QGSyncFileTransfer::fileTransfer);
    // One object serves as delegate and as error delegate. The framework is handed a raw pointer
    // while m_syncDelegate owns it, which is why the destructor has to withdraw both.
    setDelegate(m_syncDelegate.get());
    addErrorDelegate(m_syncDelegate.get());
    documentsSyncProvider->setLocalSyncProvider(localSyncProvider.get());
    // Transfers and pairs are looked up by path. Once a document has moved, whatever is kept under
    // its old path would no longer be found through the document, so it is dropped here.
    connect(documentsSyncProvider.get(), &QGSyncProvider::documentPathChanged, this,
            [this](const QGDocProxyPtr &, const QString &oldPath) { forgetRelativePath(oldPath); });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGSyncProviderDocumentListUpdatedNotification, nullptr,
                       [this](const Notification &notification) { documentListUpdatedNotification(notification); });
    center.addObserver(this, QGDataLayerSyncPolicyOptionsChangedNotificationName, nullptr,
                       [this](const Notification &) { reevaluateAllDocuments(); });
    center.addObserver(this, QGDataLayerLocalCacheFormatChangedNotificationName, nullptr,
                       [this](const Notification &) { reevaluateAllDocuments(); });
    center.addObserver(this, QGDataLayerFetchDocumentsFeedIncrementedNotification, nullptr, [this](const Notification &) {
        // One pass over every document per page would cost the square of a
        // large list: the pages arriving close together share one.
        if (m_isRunning)
            DelayedPerform::performOnce(this, kStatusPassKey, kStatusPassDelay, [this] { updateSyncStatusOfAllDocuments(); });
    });
}

QGSyncManager::~QGSyncManager()
{
    // The observers capture this object and must go before it does. The delegate has to be
    // detached too: members are destroyed before the base class, whose destructor would otherwise
    // still hold a pointer to a delegate that is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
    removeErrorDelegate(m_syncDelegate.get());
    setDelegate(nullptr);
}

QGLocalSyncProvider *QGSyncManager::localSyncProvider() const
{
    // The cast needs no check because the constructor accepts no other class for the primary side;
    // the same holds for the secondary side below.
    return static_cast<QGLocalSyncProvider *>(primarySyncProvider().get());
}

QGSyncProvider *QGSyncManager::documentsSyncProvider() const
{
    return static_cast<QGSyncProvider *>(secondarySyncProvider().get());
}

bool QGSyncManager::shouldUseResumableUploads()
{
    return QGDataLayer::shouldUseResumableUploads();
}

// ---------------------------------------------------------------- lifecycle

void QGSyncManager::clearUploadLists()
{
    // The lists may hold the last references of the activities announced below.
    QList<QGDocProxyPtr> activities;
    // The documents are collected before the lists are emptied, and each once: one that stands in
    // two of the lists is announced a single time.
    for (const QList<QGDocProxyPtr> *list : {&m_activeFileUploads, &m_activeFolderUploads, &m_activeFileCreations}) {
        for (const QGDocProxyPtr &document : *list) {
            if (!activities.contains(document))
                activities.append(document);
        }
    }
    const std::pair<QList<QGDocProxyPtr> *, QString> lists[] = {
        {&m_activeFileUploads, QStringLiteral("activeFileUploads")},
        {&m_failedFileUploads, QStringLiteral("failedFileUploads")},
        {&m_failedFileUploadsPendingRetry, QStringLiteral("failedFileUploadsPendingRetry")},
        {&m_activeFileDeletes, QStringLiteral("activeFileDeletes")},
        {&m_activeFolderUploads, QStringLiteral("activeFolderUploads")},
        {&m_failedFolderUploads, QStringLiteral("failedFolderUploads")},
        {&m_failedFolderUploadsPendingRetry, QStringLiteral("failedFolderUploadsPendingRetry")},
        {&m_activeFileCreations, QStringLiteral("activeFileCreations")},
        {&m_runningFileUploads, QStringLiteral("runningFileUploads")},
    };
    QStringList emptied;
    // Only lists that held something are reported, and only after all of them are empty. An
    // observer that reads the other lists on the first report thus sees the final state, not a
    // half-cleared one.
    for (const auto &[list, key] : lists) {
        if (!list->isEmpty())
            emptied.append(key);
        list->clear();
    }
    // These have no key to report under. Dropping m_uploadFinished also means that the callers
    // waiting for those uploads are not called back.
    m_confirmingFileUploads.clear();
    m_uploadFinished.clear();
    m_delayedFileUploads.clear();
    dropSharingCheckedDeletes();
    m_checkingDelayedFileUploads = false;
    m_delayedUpdatingActiveFileUploads = false;
    m_delayedCheckingUploadQueues = false;
    m_networkWasDisconnectedWhileUploading = false;
    // Whoever mirrors the lists (the window, the engine's peer, the volume) hears of every one emptied
    // and of every activity that went with them, so none is left showing work that no longer runs.
    for (const QString &key : std::as_const(emptied))
        uploadListChanged(key);
    // Posted last, when the lists no longer contain the document; the copies in activities keep it
    // alive until the observers have been told.
    for (const QGDocProxyPtr &document : std::as_const(activities))
        NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, document.get());
}

void QGSyncManager::start()
{
    if (m_isRunning)
        return;
    // Leftovers of an earlier run go before the framework starts, so that nothing of them is taken
    // for work of this run.
    clearUploadLists();
    // Arms the one-time search for folders without a document, which the first list fetched after
    // this start sets off.
    m_firstDocumentListUpdate = true;
    setEmptyingTrash(false);
    QCSyncManager::start();
    // Set only once the framework has started: list updates and requests for a pass that arrive
    // during its start are ignored.
    m_isRunning = true;
}

void QGSyncManager::stop()
{
    if (!m_isRunning)
        return;
    // The framework's stop withdraws every delayed perform aimed at the manager.
    QCSyncManager::stop();
    // The tickets are reached through the lists, so they are cancelled before clearUploadLists()
    // empties these. An upload still being confirmed has its look-up running under the same ticket
    // and is stopped with the others.
    for (const QGDocProxyPtr &upload : m_activeFileUploads + m_activeFolderUploads + m_confirmingFileUploads)
        cancelTicket(upload->uploadTicket());
    for (const QGDocProxyPtr &creation : std::as_const(m_activeFileCreations)) {
        // A creation may be fetching its source or sending the copy, so both are stopped; the
        // helper for the one not under way does nothing.
        stopFetcher(creation->downloadFetcher());
        cancelTicket(creation->uploadTicket());
    }
    clearUploadLists();
    setEmptyingTrash(false);
    cancelStatusPass();
    m_isRunning = false;
}

void QGSyncManager::verify()
{
    // Failed transfers are put back in the queue first, so the check of the active list that
    // follows covers them as well; then both sides are brought up to date, the library before the
    // documents.
    addFileTransfers(failedFileTransfers(), false, true);
    QCSyncManager::verifyActiveTransfersList();
    updateSyncProvider(primarySyncProvider());
    updateSyncProvider(secondarySyncProvider());
}

// ---------------------------------------------------------------- one document's transfer

QCSyncFileTransferPtr QGSyncManager::transferForFile(const QGDocProxyPtr &document) const
{
    // A status pass asks this of every document: most often there is no transfer at all.
    if (!document || !hasFileTransfers())
        return {};
    const QString path = document->path();
    // An empty path matches nothing, and value(0) gives null for an empty list. With several
    // transfers under one path, the first is the answer.
    return path.isEmpty() ? QCSyncFileTransferPtr() : fileTransfersWithRelativePath(path).value(0);
}

void QGSyncManager::moveTransferForFileToQueueIndex(const QGDocProxyPtr &document, int index)
{
    const QString path = document ? document->path() : QString();
    if (!path.isEmpty() && index >= 0) {
        // Every transfer under the path is moved to the same index. An empty path or a negative
        // index moves nothing, but the refresh below still takes place.
        for (const QCSyncFileTransferPtr &transfer : fileTransfersWithRelativePath(path))
            moveActiveTransferToIndex(transfer, index, QDateTime::currentDateTimeUtc());
    }
    // The queue's observers hear of the move even when nothing could move.
    refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
}

void QGSyncManager::removeTransferForFile(const QGDocProxyPtr &document)
{
    if (!document)
        return;
    // The document may stand in more than one of the failed lists, so all four are swept.
    // removeAll() comes first in the condition on purpose: with wasListed in front, the first hit
    // would short-circuit the rest and leave the document in the later lists.
    bool wasListed = false;
    for (QList<QGDocProxyPtr> *list : {&m_failedFileUploads, &m_failedFileUploadsPendingRetry, &m_failedFolderUploads, &m_failedFolderUploadsPendingRetry})
        wasListed = list->removeAll(document) > 0 || wasListed;
    // A withdrawn upload tells its caller nothing more.
    m_uploadFinished.remove(document.get());
    // An upload parked for confirmation is in neither the running nor the failed state, but its
    // ticket is live. It is cancelled and cleared from the document so that nothing takes it for
    // an upload under way.
    if (m_confirmingFileUploads.removeAll(document) > 0) {
        // The look-up of a parked upload is of no use any more.
        cancelTicket(document->uploadTicket());
        document->setUploadTicket(QVariant());
    }
    // The upload leaves both the active and the running list before the queues are checked, so its
    // place counts as free and the next upload can start.
    if (isActiveFileUpload(document)) {
        cancelTicket(document->uploadTicket());
        document->setUploadTicket(QVariant());
        removeFileUpload(document);
        removeRunningFileUpload(document);
        checkUploadQueues();
        return;
    }
    if (m_activeFileCreations.contains(document)) {
        // Stops the copy's download or upload and takes it off the list (removeFileCreation).
        cancelFileCreation(document);
        return;
    }
    // Reached only by documents that were not active. One that stood in a failed list is announced
    // as gone; for one that was in no list there is nothing to announce.
    if (wasListed)
        NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, document.get());
    const QCSyncFileTransferPtr transfer = transferForFile(document);
    const QString path = document->path();
    const QCSyncFileTransferPtr failed = path.isEmpty() ? QCSyncFileTransferPtr() : failedTransferWithRelativePath(path);
    if (!transfer && !failed)
        return;
    // Marked before the transfer is taken away, so that code reacting to the removal already sees
    // a cancelled document. The mark and the return to the policy are made only when a queued or
    // failed transfer exists.
    document->setSyncCanceled(true);
    document->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionFollowPolicy);
    if (transfer)
        removeFileTransferVerifyActiveTransfers(transfer, true);
    if (failed)
        dequeueFailedTransfer(failed);
}

void QGSyncManager::removeFileTransferForFile(const QGDocProxyPtr &document)
{
    // Takes away the queued transfer alone: the document is not marked as cancelled, its sync
    // option stays, and failed transfers and upload lists are not touched, all of which
    // removeTransferForFile() does.
    if (const QCSyncFileTransferPtr transfer = transferForFile(document))
        removeFileTransferVerifyActiveTransfers(transfer, false);
}

// ---------------------------------------------------------------- lists

QList<QGDocProxyPtr> QGSyncManager::activities() const
{
    return m_activeFileUploads + m_activeFileCreations;
}

bool QGSyncManager::uploadQueuesAreEmpty() const
{
    // Files of a drop that are not queued yet are uploads to come all the same.
    return m_delayedFileUploads.isEmpty() && m_activeFileUploads.isEmpty() && m_activeFolderUploads.isEmpty() && m_activeFileCreations.isEmpty()
           && m_runningFileUploads.isEmpty() && m_failedFileUploads.isEmpty() && m_failedFileUploadsPendingRetry.isEmpty()
           && m_failedFolderUploads.isEmpty() && m_failedFolderUploadsPendingRetry.isEmpty();
}

bool QGSyncManager::isFailedFileUploadPendingRetry(const QGDocProxyPtr &document) const
{
    return m_failedFileUploadsPendingRetry.contains(document);
}

void QGSyncManager::scheduleLibraryScanOfPath(const QString &path)
{
    QGLocalSyncProvider *library = localSyncProvider();
    if (!library || path.isEmpty())
        return;
    // As the folder's watcher would have reported it.
    library->fsEventsCallback({QCPathUtils::stringByDeletingLastPathComponent(path) + QLatin1Char('/')}, {});
}

void QGSyncManager::adoptLibraryFile(const QGDocProxyPtr &document)
{
    if (document && localSyncProvider() && !document->localPath().isEmpty())
        pairWithLibraryFile(document);
}

bool QGSyncManager::libraryFileIsSent(const QGDocProxyPtr &document) const
{
    // Each early answer of true means there is nothing to send: no document or library, no record
    // of the file, or no attributes because the file cannot be read any more.
    QGLocalSyncProvider *library = localSyncProvider();
    if (!document || !library)
        return true;
    // A transfer still queued or running settles the question before any file is looked at.
    if (hasTransferForFile(document))
        return false;
    const QCSyncFilePtr record = library->fileWithRelativePath(document->path());
    if (!record)
        return true;
    // What the engine last saw of the file, against the file now.
    const QVariantMap seen = record->metaData();
    const QVariantMap now = library->fileAttributesForFile(record);
    if (now.isEmpty())
        return true;
    // Equal attributes are not enough: a scan may already have recorded the new size and date
    // while the change still waits to be sent, which the record's change flag tells.
    return seen.value(NSFileSize) == now.value(NSFileSize)
           && seen.value(NSFileModificationDate).toDateTime() == now.value(NSFileModificationDate).toDateTime()
           && record->fileChange() == QCSyncFileProtocol::FileChangeNone;
}

bool QGSyncManager::isFailedFolderUploadPendingRetry(const QGDocProxyPtr &document) const
{
    return m_failedFolderUploadsPendingRetry.contains(document);
}

// ---------------------------------------------------------------- sleep

void QGSyncManager::systemWillSleep()
{
    QCLOG(1, QStringLiteral("System will sleep"));
    // Only the flag changes here; uploads under way are dealt with on waking.
    m_systemIsSleeping = true;
}

void QGSyncManager::systemResumedFromSleep()
{
    // Cleared before the uploads are marked as failed, so the handling of those failures no longer
    // takes the system to be asleep.
    m_systemIsSleeping = false;
    QCLOG(1, QStringLiteral("System resumed from sleep"));
    // Whatever was on its way when the machine slept is counted as lost with
    // the network, and waits for it like any upload the network dropped.
    const QList<QGDocProxyPtr> running = m_runningFileUploads;
    // The loop runs over a copy, since marking an upload as failed can take it out of
    // m_runningFileUploads.
    for (const QGDocProxyPtr &upload : running) {
        upload->setSystemEnteredInSleepWhileTransferring(true);
        markFileUploadAsFailed(upload, QCError(NSURLErrorDomain, QCURLErrorNotConnectedToInternet));
    }
}

// ---------------------------------------------------------------- the framework's hooks

void QGSyncManager::updateFileChangeFlagsForFilePair(const QCSyncFilePairPtr &pair)
{
    // The document is looked for on both sides, though pairs made here hold it as the secondary
    // file; library is then the opposite side. A pair without a document, or with one side
    // missing, keeps its flags.
    QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(pair->primaryFile());
    QCSyncFilePtr library = pair->secondaryFile();
    if (!document) {
        document = QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
        library = pair->primaryFile();
    }
    if (!document || !library)
        return;

    // A document gone from the account goes from the library too. One the
    // library keeps in step takes its copy along; of any other, the copy's
    // folder goes to the desktop's trash (as a start finds such folders and
    // puts them there), where the copy and its revisions can be found, and
    // stays in place should that fail: only the records go.
    if (document->fileChange() == QCSyncFileProtocol::FileChangeRemoved) {
        // Only the first folder of the path is moved: for "/abc/Page.html", section 1 between the
        // slashes is "abc", giving "/abc". Marking the library's record as removed then puts both
        // sides in agreement. For a document that is kept in step nothing is set here, and its
        // removal is left to the framework.
        if (library->fileChange() != QCSyncFileProtocol::FileChangeRemoved && !document->shouldSync()) {
            localSyncProvider()->moveFolderAside(QLatin1Char('/') + library->path().section(QLatin1Char('/'), 1, 1));
            library->setFileChange(QCSyncFileProtocol::FileChangeRemoved);
        }
        return;
    }

    // The user settled a conflict: that side's version goes over the other.
    if (const unsigned choice = document->conflictAction(); choice != QGDataEntryDocBaseProxy::NoConflictAction) {
        // The failed transfer of the conflict leaves the queue first, so that the version the user
        // chose gets a transfer of its own and no old failure stays beside it.
        if (const QCSyncFileTransferPtr failed = failedTransferWithRelativePath(pair->relativePath()))
            dequeueFailedTransfer(failed);
        document->setTransferError(QCError());
        const bool keepLocal = choice == QGDataEntryDocBaseProxy::AcceptLocal;
        // Exactly one side is left as modified, and that gives the direction: keeping the local
        // version sets the library to modified and the document to none, an upload; the other
        // choice swaps them, a download. The date checks below are skipped, as they could flag the
        // other side again.
        library->setFileChange(keepLocal ? QCSyncFileProtocol::FileChangeModified : QCSyncFileProtocol::FileChangeNone);
        document->setFileChange(keepLocal ? QCSyncFileProtocol::FileChangeNone : QCSyncFileProtocol::FileChangeModified);
        // Keeping the local version lasts until its upload is through.
        if (!keepLocal)
            document->setConflictAction(QGDataEntryDocBaseProxy::NoConflictAction);
        return;
    }

    // A local copy the user deleted comes back.
    if (library->fileChange() == QCSyncFileProtocol::FileChangeRemoved) {
        // The document counts as added and the library as unchanged, so the copy is downloaded
        // rather than the deletion carried to the account. The method goes on to the date checks
        // after this.
        library->setFileChange(QCSyncFileProtocol::FileChangeNone);
        document->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    }

    const QVariantMap attributes = library->metaData();
    const QDateTime localDate = attributes.value(NSFileModificationDate).toDateTime();
    // The first time a pair is seen, the library's date and size become the baseline and nothing
    // is flagged. Later a copy counts as modified only when it is newer: with a baseline of 10:00,
    // a save at 10:05 is flagged if the delegate accepts it, while an unchanged 10:00 is not. The
    // delegate is asked only after the dates have passed.
    if (!document->initialModificationDate().isValid()) {
        document->setInitialModificationDate(localDate);
        document->setInitialSize(attributes.value(NSFileSize).toULongLong());
    } else if (localDate.isValid() && localDate > document->initialModificationDate()
               && delegate()->fileChanged(library, primarySyncProvider().get()) == PolicyAccept) {
        library->setFileChange(QCSyncFileProtocol::FileChangeModified);
    }

    // The same scheme for the account's side: without a synced date the server's present date is
    // taken as synced and nothing is downloaded for it; afterwards only a later server date,
    // accepted by the delegate, flags the document.
    if (!document->syncedUpdatedDate().isValid()) {
        document->setSyncedUpdatedDate(document->serverUpdatedDate());
    } else if (document->syncedUpdatedDate() < document->serverUpdatedDate()
               && delegate()->fileChanged(document, secondarySyncProvider().get()) == PolicyAccept) {
        document->setFileChange(QCSyncFileProtocol::FileChangeModified);
    }

    // A read-only document, or the export of a native one, is never uploaded.
    if (library->fileChange() == QCSyncFileProtocol::FileChangeModified && (!document->canEditContent() || document->isKeptAsExport()))
        library->setFileChange(QCSyncFileProtocol::FileChangeNone);
}

void QGSyncManager::fileTransferQueued(const QCSyncFileTransferPtr &transfer)
{
    // A document as source means a download and is tested first; as destination it means an
    // upload. A transfer with no document on either side leaves everything as it is.
    QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(transfer->sourceFile());
    if (document) {
        document->setTransferProgress(0);
        document->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForDownload);
    } else if ((document = QGDataEntryDocBaseProxy::fromSyncFile(transfer->destinationFile()))) {
        document->setTransferProgress(0);
        document->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForUpload);
    } else {
        return;
    }
    // Set once and kept if the transfer is queued again, so the date holds over retries;
    // fileTransferFinishedNotification() clears it.
    if (!document->syncingUpdatedDate().isValid())
        document->setSyncingUpdatedDate(transfer->queueSortDate());
}

void QGSyncManager::fileTransfersQueued(const QList<QCSyncFileTransferPtr> &transfers)
{
    for (const QCSyncFileTransferPtr &transfer : transfers)
        fileTransferQueued(transfer);
}

void QGSyncManager::fileTransferStartedNotification(const Notification &notification)
{
    QCSyncManager::fileTransferStartedNotification(notification);
    // Null when the notification came from another kind of object. Transfers into the quarantine
    // provider do not bring the document itself up to date, so its status is left alone here, as
    // in the two handlers below.
    auto *running = qobject_cast<QCSyncFileTransfer *>(notification.object);
    if (!running || running->destination() == quarantineProvider())
        return;
    if (const QGDocProxyPtr source = QGDataEntryDocBaseProxy::fromSyncFile(running->sourceFile()))
        source->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    else if (const QGDocProxyPtr destination = QGDataEntryDocBaseProxy::fromSyncFile(running->destinationFile()))
        destination->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
}

void QGSyncManager::fileTransferFinishedNotification(const Notification &notification)
{
    QCSyncManager::fileTransferFinishedNotification(notification);
    auto *finished = qobject_cast<QCSyncFileTransfer *>(notification.object);
    if (!finished || !finished->filePair() || finished->destination() == quarantineProvider())
        return;
    // The pair is read instead of the transfer's source and destination, because in the pair the
    // library is primary and the document secondary whichever way the content went.
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(finished->filePair()->secondaryFile());
    const QCSyncFilePtr library = finished->filePair()->primaryFile();
    if (!document || !library)
        return;
    // The file's permissions follow the rule of updateFileChangeFlagsForFilePair(): a copy whose
    // changes would not be uploaded is made read-only, so the user is not led to edit it.
    if (document->canEditContent() && !document->isKeptAsExport())
        localSyncProvider()->makeFileReadWrite(library);
    else
        localSyncProvider()->makeFileReadOnly(library);
    // The framework has just read the library file's attributes again.
    const QVariantMap attributes = library->metaData();
    // The baseline moves to the file as it is now. A download gives the copy a new date, and
    // measured against the old baseline the next pass would take it for a local edit and upload it
    // again.
    document->setInitialModificationDate(attributes.value(NSFileModificationDate).toDateTime());
    document->setInitialSize(attributes.value(NSFileSize).toULongLong());
    // Cleared so that the next transfer queued for this document records its own sort date.
    document->setSyncingUpdatedDate(QDateTime());
    document->setTransferError(QCError());
    document->setTransferProgress(1.0);
    // The transfer has put the document's status and synced date in step.
    if (QGDataEntryDocBaseProxy::fromSyncFile(finished->destinationFile()))
        QGDataLayer::sharedDataLayer().delayedRefreshDocumentList();
}

void QGSyncManager::fileTransferFailedNotification(const Notification &notification)
{
    QCSyncManager::fileTransferFailedNotification(notification);
    auto *failed = qobject_cast<QCSyncFileTransfer *>(notification.object);
    if (!failed || failed->destination() == quarantineProvider())
        return;
    // The direction picks which side's document gets the error and which of the two error states
    // it shows.
    const bool download = QGDataEntryDocBaseProxy::fromSyncFile(failed->sourceFile()) != nullptr;
    const QGDocProxyPtr document = download ? QGDataEntryDocBaseProxy::fromSyncFile(failed->sourceFile()) : QGDataEntryDocBaseProxy::fromSyncFile(failed->destinationFile());
    if (!document)
        return;
    document->setTransferStatus(download ? QGDataEntryDocBaseProxy::DownloadError : QGDataEntryDocBaseProxy::UploadError);
    // An upload that found a conflict has said so already.
    if (document->transferError().isNull())
        document->setTransferError(failed->error());
}

// ---------------------------------------------------------------- re-evaluation and the first list

void QGSyncManager::reevaluateAllDocuments()
{
    if (!m_isRunning)
        return;
    // Raised before the pass is asked for, so that it is already there if the pass ends at once.
    m_reevaluateAfterStatusPass = true;
    updateSyncStatusOfAllDocuments();
}

void QGSyncManager::documentListUpdatedNotification(const Notification &notification)
{
    if (!m_firstDocumentListUpdate || !m_isRunning)
        return;
    // Only a list the server has just given in full tells which folders have
    // no document any more; a list loaded from disk or one refreshed for
    // another reason may be stale.
    if (!notification.userInfo.value(QStringLiteral("afterFetch")).toBool())
        return;
    // Spent from here on, even if the list turns out empty below: the search is made at most once
    // for each start().
    m_firstDocumentListUpdate = false;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // With no documents at all, every folder of the library would look abandoned and be moved
    // aside, so an empty list is not acted on.
    if (dataLayer.docProxiesDictionary().isEmpty()) {
        QCLOG(1, QStringLiteral("The account lists no documents; the library is left as it is"));
        return;
    }
    QGLocalSyncProvider *library = localSyncProvider();
    QGSyncProvider *documents = documentsSyncProvider();
    for (const QCSyncFilePtr &folder : library->folders()) {
        // Only first-level folders qualify: "/abc" splits into one part, "/abc/images" into two.
        // One that the documents provider has files for is in use and is passed over.
        const QString path = folder->path();
        if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 1 || !documents->filesWithParentPath(path).isEmpty())
            continue;
        // The document may still be known (a folder, a document not taken in yet).
        if (dataLayer.docProxyWithResourceID(QCPathUtils::lastPathComponent(path)))
            continue;
        QCLOG(1, QStringLiteral("Moving aside folder with relative path : %1").arg(path));
        // The files are listed while the library still has its records, those of nested folders
        // included. The test against the folder itself keeps its own files from being listed
        // twice.
        QList<QCSyncFilePtr> inside = library->filesWithParentPath(path);
        for (const QCSyncFilePtr &sub : library->recursiveSubFoldersOfFolder(folder)) {
            if (sub != folder)
                inside += library->filesWithParentPath(sub->path());
        }
        // When the folder cannot be moved it stays where it is and so do its records and pairs;
        // the next folder is tried.
        if (!library->moveFolderAside(path))
            continue;
        for (const QCSyncFilePtr &file : std::as_const(inside)) {
            // Pairs go before the library's records, so none is left pointing at a file the
            // library no longer knows.
            if (const QCSyncFilePairPtr pair = filePairWithRelativePath(file->path()))
                removeFilePair(pair);
        }
        library->removeFiles(inside);
        for (const QCSyncFilePtr &sub : library->recursiveSubFoldersOfFolder(folder))
            library->removeFolder(sub);
    }
}

// ---------------------------------------------------------------- what the data layer asks

void QGSyncManager::postError(const QCError &error, const QVariantMap &additionalUserInfo, int errorLevel)
{
    postErrorAdditionalUserInfoErrorLevel(error, additionalUserInfo, errorLevel);
}

void QGSyncManager::refreshFilesWithDocuments(const QList<QGDocProxyPtr> &documents)
{
    documentsSyncProvider()->refreshFilesWithDocuments(documents);
}

void QGSyncManager::preferredFormatChanged(const QGDocProxyPtr &document, const QString &oldPath)
{
    documentsSyncProvider()->preferredFormatChanged(document, oldPath);
}

void QGSyncManager::removeDocumentFromDocumentsProvider(const QGDocProxyPtr &document)
{
    if (document)
        documentsSyncProvider()->removeFile(document);
}

void QGSyncManager::forgetRelativePath(const QString &path)
{
    if (path.isEmpty())
        return;
    // Transfers are withdrawn before the pair they belong to, so none goes on working for a pair
    // that has been dropped.
    removeFileTransfersWithRelativePath(path);
    removeFilePairWithRelativePath(path);
}

void QGSyncManager::removeFileTransfersWithRelativePath(const QString &path)
{
    removeFileTransfers(fileTransfersWithRelativePath(path), true);
    // The look-up gives one failed transfer at a time, so it is repeated until the path has none;
    // each round must dequeue what it found for the loop to end.
    while (const QCSyncFileTransferPtr failed = failedTransferWithRelativePath(path))
        dequeueFailedTransfer(failed);
}

void QGSyncManager::removeFilePairWithRelativePath(const QString &path)
{
    if (const QCSyncFilePairPtr pair = filePairWithRelativePath(path))
        removeFilePair(pair);
}

void QGSyncManager::forgetDocumentsProviderFileWithRelativePath(const QString &path)
{
    QGSyncProvider *documents = documentsSyncProvider();
    if (const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(documents->fileWithRelativePath(path))) {
        // Without a synced date the next pass takes the server's date as its baseline, so the
        // document starts afresh should it be taken in again. It is cleared while the document is
        // still at hand, before the provider drops it.
        document->setSyncedUpdatedDate(QDateTime());
        documents->removeFile(document);
    }
}

void QGSyncManager::rekeySyncFilesFromRelativePath(const QString &oldPath, const QString &newPath, const QGDocProxyPtr &document)
{
    // The document's path is not set in this method, so it must already answer with newPath when
    // this is called. Equal or empty paths leave everything in place.
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath || !document)
        return;
    // What hangs on the old path goes first: a transfer left running would write to or read from a
    // name that no longer exists.
    removeFileTransfersWithRelativePath(oldPath);
    const QCSyncFilePairPtr pair = filePairWithRelativePath(oldPath);
    if (pair)
        removeFilePair(pair);

    // The library's record follows its file to the new name.
    QGLocalSyncProvider *library = localSyncProvider();
    QCSyncFilePtr libraryRecord = library->fileWithRelativePath(oldPath);
    if (libraryRecord) {
        // The record is taken out under its old path, changed, then added again, since the
        // provider finds records by path. For "/abc/New.html" the parent becomes "/abc" and the
        // identifier "New.html"; all three have to agree.
        library->removeFile(libraryRecord);
        libraryRecord->setPath(newPath);
        libraryRecord->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(newPath));
        libraryRecord->setIdentifier(QCPathUtils::lastPathComponent(newPath));
        library->addFile(libraryRecord);
    }
    QGSyncProvider *documents = documentsSyncProvider();
    documents->removeFile(document);
    // The document is filed again with the same provider, which brings the provider's records in
    // line with the new path.
    document->setProvider(documents);
    documents->addFile(document);

    if (!libraryRecord) {
        // No local copy: the document is simply new under its new path.
        document->setFileChange(QCSyncFileProtocol::FileChangeAdded);
        // Reported to the framework the way a provider reports an addition, so pairing and any
        // download take their usual course.
        syncProvider(documents, QCSyncFileProtocol::FileChangeAdded, document);
        return;
    }
    // Both sides hold the same version under the new path: a pair in step.
    libraryRecord->setFileChange(QCSyncFileProtocol::FileChangeNone);
    document->setFileChange(QCSyncFileProtocol::FileChangeNone);
    // A pair may already stand under the new path; it is removed so that the path has just one.
    // The new pair keeps the library as primary and the document as secondary, the order
    // fileTransferFinishedNotification() relies on, and with both flags at none it starts no
    // transfer.
    removeFilePairWithRelativePath(newPath);
    const QCSyncFilePairPtr moved = syncFilePairClass()();
    moved->setRelativePath(newPath);
    moved->setPrimaryFile(libraryRecord);
    moved->setSecondaryFile(document);
    addFilePair(moved);
}

QCSyncFilePtr QGSyncManager::libraryFile(const QString &path) const
{
    // Null for an empty path as well as for one the library has no record of; the methods below
    // then answer false or do nothing.
    return path.isEmpty() ? QCSyncFilePtr() : localSyncProvider()->fileWithRelativePath(path);
}

bool QGSyncManager::libraryHasFileWithRelativePath(const QString &path) const
{
    return libraryFile(path) != nullptr;
}

bool QGSyncManager::isFileReadOnly(const QString &path) const
{
    const QCSyncFilePtr file = libraryFile(path);
    // A file without a record gives false here and in isFileReadWrite() alike, so a false from one
    // does not mean that the other is true.
    return file && localSyncProvider()->isFileReadOnly(file);
}

bool QGSyncManager::isFileReadWrite(const QString &path) const
{
    const QCSyncFilePtr file = libraryFile(path);
    return file && localSyncProvider()->isFileReadWrite(file);
}

void QGSyncManager::makeFileReadOnly(const QString &path)
{
    if (const QCSyncFilePtr file = libraryFile(path))
        localSyncProvider()->makeFileReadOnly(file);
}

void QGSyncManager::makeFileReadWrite(const QString &path)
{
    if (const QCSyncFilePtr file = libraryFile(path))
        localSyncProvider()->makeFileReadWrite(file);
}

void QGSyncManager::moveFileAtPath(const QString &oldPath, const QString &newPath)
{
    localSyncProvider()->moveFileAtPath(oldPath, newPath);
}

void QGSyncManager::removeLibraryFileAtPath(const QString &path)
{
    QGLocalSyncProvider *library = localSyncProvider();
    // The record goes before the file. A scan that ran after the deletion with the record still
    // there could report a copy deleted by the user, which updateFileChangeFlagsForFilePair()
    // answers by downloading it again.
    if (const QCSyncFilePtr file = library->fileWithRelativePath(path))
        library->removeFile(file);
    // Runs even without a record, so a file the library has not taken in yet is removed too. For a
    // document's file, its whole folder goes.
    library->removeFileAtPath(path);
}

bool QGSyncManager::retryFailedTransferWithRelativePath(const QString &path)
{
    const QCSyncFileTransferPtr failed = failedTransferWithRelativePath(path);
    if (!failed)
        return false;
    // The same transfer object is queued again. A true answer says that it was queued, not that it
    // has succeeded; false means no failed transfer was found under the path.
    addFileTransfer(failed);
    return true;
}
