#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGErrorExtensions.h"
#include "platform/NotificationCenter.h"
#include "sync/QCSyncManager.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QUrl>

#include <functional>
#include <memory>

class GDataEntryBase;
class GDataEntryFolderDoc;
class GDataFeedBase;
class GDataServiceTicket;
class QGDataLayerSyncDelegate;
class QGLocalSyncProvider;
class QGSyncProvider;

// Posted with the document when its activity leaves the engine's lists.
CORDWYN_CONSTANT(QGSyncManagerActivityRemovedNotification);
// Posted with the placeholder document of a new upload when it joins the engine's lists.
CORDWYN_CONSTANT(QGSyncManagerActivityAddedNotification);
// Posted (no object) before every upload of a new document is dropped.
CORDWYN_CONSTANT(QGSyncManagerAllNewDocumentUploadsWillBeRemovedNotification);

// The system's one sync manager: the library folder (primary) kept in step
// with the account's documents (secondary). The framework pairs the two
// sides by path and runs the transfers; this class decides per pair what
// changed, keeps each document's transfer status while its transfer waits
// and after it ends, re-evaluates what is synced when the policy or the cache
// format changes, tidies the library once the first complete document list
// is in, and holds the upload and activity lists the interface shows.
//
// The data layer makes it on first use (see QGSyncEngine::install) and
// reaches it through QGEngineSyncManager.
class QGSyncManager : public QCSyncManager, public QGEngineSyncManager {
    Q_OBJECT
public:
    enum ErrorCode {
        // An upload refused by the checks made before it, or one that could not be read.
        UploadRefusedError = 0,
        // A downloaded export that could not be unpacked (the same code).
        UnarchivingFailedError = 0,
        // The server's copy changed since the last sync; the local changes were not uploaded.
        ConflictError = 2,
        // A trashed document that has no format to be copied in, or whose copy was not made.
        RestoreUnsupportedError = 3,
        // The account takes no arbitrary files.
        ArbitraryFilesUnsupportedError = 1000,
        // The account allows no copy in an Office format.
        OfficeCopyUnsupportedError = 1001,
    };
    static constexpr qint64 ResumableUploadChunkSize = 10'000'000;

    QGSyncManager(const QSharedPointer<QGLocalSyncProvider> &localSyncProvider,
                  const QSharedPointer<QGSyncProvider> &documentsSyncProvider, QObject *parent = nullptr);
    ~QGSyncManager() override;

    QGLocalSyncProvider *localSyncProvider() const;
    QGSyncProvider *documentsSyncProvider() const;
    // The user default "QGShouldUseResumableUploads" is on and the document list offers an upload link.
    static bool shouldUseResumableUploads();

    // --- lifecycle ---
    // Empty lists, the first-list tidy-up armed, then the framework's start.
    void start() override;
    void stop() override;
    bool isRunning() const { return m_isRunning; }
    // Failed transfers queued again, the queue started, both sides looked at again.
    void verify() override;

    // --- the transfer of one document ---
    QCSyncFileTransferPtr transferForFile(const QGDocProxyPtr &document) const;
    bool hasTransferForFile(const QGDocProxyPtr &document) const override { return transferForFile(document) != nullptr; }
    // Only the front of the queue is a place a transfer is moved to: it becomes
    // the newest of the queue, which is sorted newest first.
    void moveTransferForFileToQueueIndex(const QGDocProxyPtr &document, int index) override;
    // Withdraws whatever the engine does for the document; a document whose
    // transfer is cancelled is not synced again until the policy changes.
    void removeTransferForFile(const QGDocProxyPtr &document) override;

    // --- lists ---
    QList<QGDocProxyPtr> activeFileUploads() const { return m_activeFileUploads; }
    QList<QGDocProxyPtr> failedFileUploads() const { return m_failedFileUploads; }
    QList<QGDocProxyPtr> failedFileUploadsPendingRetry() const { return m_failedFileUploadsPendingRetry; }
    QList<QGDocProxyPtr> activeFileDeletes() const { return m_activeFileDeletes; }
    QList<QGDocProxyPtr> activeFolderUploads() const { return m_activeFolderUploads; }
    QList<QGDocProxyPtr> failedFolderUploads() const { return m_failedFolderUploads; }
    QList<QGDocProxyPtr> failedFolderUploadsPendingRetry() const { return m_failedFolderUploadsPendingRetry; }
    QList<QGDocProxyPtr> activeFileCreations() const { return m_activeFileCreations; }
    QList<QGDocProxyPtr> runningFileUploads() const { return m_runningFileUploads; }
    // Uploads, then copies being made.
    QList<QGDocProxyPtr> activities() const override;
    bool uploadQueuesAreEmpty() const override;
    bool emptyingTrash() const override { return m_emptyingTrash; }
    bool isActiveFileDelete(const QGDocProxyPtr &document) const { return m_activeFileDeletes.contains(document); }
    bool firstDocumentListUpdate() const { return m_firstDocumentListUpdate; }

    // --- the status of every document (QGSyncManagerStatusPass.cpp) ---
    // Whether a pass over every document's sync status is still going on: a
    // large list is passed in slices, the event loop turning between them.
    bool statusPassRunning() const { return m_statusPass != nullptr; }
    // The longest a slice of the pass holds the thread, in milliseconds.
    void setStatusPassSliceMilliseconds(int milliseconds) { m_statusPassSliceMilliseconds = milliseconds; }

    // --- sleep ---
    void systemWillSleep() override;
    void systemResumedFromSleep() override;
    bool systemIsSleeping() const { return m_systemIsSleeping; }

    // --- the framework's hooks ---
    void updateFileChangeFlagsForFilePair(const QCSyncFilePairPtr &pair) override;
    void fileTransferQueued(const QCSyncFileTransferPtr &transfer) override;
    void fileTransfersQueued(const QList<QCSyncFileTransferPtr> &transfers) override;
    void fileTransferStartedNotification(const Notification &notification) override;
    void fileTransferFinishedNotification(const Notification &notification) override;
    void fileTransferFailedNotification(const Notification &notification) override;

    // --- what the data layer asks (QGEngineSyncManager) ---
    using QCSyncManager::postError;
    void postError(const QCError &error, const QVariantMap &additionalUserInfo, int errorLevel) override;
    bool verifyActiveTransfersList() override { return QCSyncManager::verifyActiveTransfersList(); }
    void removeFileTransferForFile(const QGDocProxyPtr &document) override;
    void refreshFilesWithDocuments(const QList<QGDocProxyPtr> &documents) override;
    void preferredFormatChanged(const QGDocProxyPtr &document, const QString &oldPath) override;
    void removeDocumentFromDocumentsProvider(const QGDocProxyPtr &document) override;
    void removeFileTransfersWithRelativePath(const QString &path) override;
    void removeFilePairWithRelativePath(const QString &path) override;
    void forgetDocumentsProviderFileWithRelativePath(const QString &path) override;
    void rekeySyncFilesFromRelativePath(const QString &oldPath, const QString &newPath, const QGDocProxyPtr &document) override;
    bool libraryHasFileWithRelativePath(const QString &path) const override;
    bool isFileReadOnly(const QString &path) const override;
    bool isFileReadWrite(const QString &path) const override;
    void makeFileReadOnly(const QString &path) override;
    void makeFileReadWrite(const QString &path) override;
    void moveFileAtPath(const QString &oldPath, const QString &newPath) override;
    void removeLibraryFileAtPath(const QString &path) override;
    void cancelFileTransferInitializationOperations() override { QCSyncManager::cancelFileTransferInitializationOperations(); }
    bool retryFailedTransferWithRelativePath(const QString &path) override;
    bool isFailedFileUploadPendingRetry(const QGDocProxyPtr &document) const override;
    void scheduleLibraryScanOfPath(const QString &path) override;
    void adoptLibraryFile(const QGDocProxyPtr &document) override;
    bool libraryFileIsSent(const QGDocProxyPtr &document) const override;
    bool isFailedFolderUploadPendingRetry(const QGDocProxyPtr &document) const override;

    // --- uploads of new documents (QGSyncManagerFileUpload.cpp) ---
    // A local file becomes a placeholder document that the transfers list
    // shows at once, waits in the upload queue (one upload runs at a time, the
    // newest file first, folders before files), and is sent as one insert of
    // the Data API, in chunks when resumable uploads are on. A finished upload
    // is a synced document of the library; a network loss parks every queued
    // upload until the network monitor reports the service reachable again.
    using UploadFinished = QGEngineSyncManager::UploadFinished;
    // Without resumable uploads a file is sent in one request, held in memory whole.
    static constexpr qint64 MaximumSingleRequestUploadSize = 100'000'000;
    static constexpr double DefaultPostLinkCheckInterval = 0.1;
    static constexpr double DefaultActiveFileUploadsNoticeDelay = 2.0;
    static constexpr double DefaultUploadRetryInterval = 10.0;

    // The entry points: the checks made before anything is queued. A refusal
    // answers false, with the error in `error` when given (an account that
    // takes no arbitrary files is told through the error delegates instead).
    bool uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL, QCError *error, UploadFinished finished) override;
    bool uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *error,
                            UploadFinished finished) override;
    // Makes the placeholder document of a path that passed the checks and queues
    // it; `finished` hears (path, document, error or null) when the upload ends.
    void uploadFileAtPath(const QString &path, const QUrl &postURL, bool allowConversion, UploadFinished finished);
    // Title (the file name, without its extension unless a plain file is made), MIME type and slug.
    bool setupDocument(const GDataEntryDocBasePtr &entry, const QString &path, const QString &mimeType, QCError *error);
    // The file's content: a handle to stream from with resumable uploads, else all of it in memory.
    // `streamed`: the file is read a chunk at a time as an upload session sends it; else read whole now.
    bool setupUploadData(const GDataEntryDocBasePtr &entry, const QString &path, QCError *error, bool streamed);
    void queueUpload(const QGDocProxyPtr &document, const QUrl &postURL);
    bool isActiveFileUpload(const QGDocProxyPtr &document) const;
    bool isRunningFileUpload(const QGDocProxyPtr &document) const;
    // Starts the next upload when none runs.
    void checkUploadQueues();
    // Ends a running upload as failed with the error (after sleep, with the network lost).
    void markFileUploadAsFailed(const QGDocProxyPtr &document, const QCError &error);
    // The errors that say the network or the connection to the service went away.
    static bool isNetworkLoss(const QCError &error);
    bool delayedUpdatingActiveFileUploads() const { return m_delayedUpdatingActiveFileUploads; }
    bool delayedCheckingUploadQueues() const { return m_delayedCheckingUploadQueues; }
    bool networkWasDisconnectedWhileUploading() const { return m_networkWasDisconnectedWhileUploading; }
    // Seconds between looks for the document list's post link while an upload waits for it (0.1 s).
    double postLinkCheckInterval() const { return m_postLinkCheckInterval; }
    void setPostLinkCheckInterval(double seconds) { m_postLinkCheckInterval = seconds; }
    // Seconds over which additions to the upload list make one change notice (2.0 s).
    double activeFileUploadsNoticeDelay() const { return m_activeFileUploadsNoticeDelay; }
    void setActiveFileUploadsNoticeDelay(double seconds) { m_activeFileUploadsNoticeDelay = seconds; }
    // Seconds between tries of the uploads parked by a network loss (10.0 s).
    double uploadRetryInterval() const { return m_uploadRetryInterval; }
    void setUploadRetryInterval(double seconds) { m_uploadRetryInterval = seconds; }

    // --- batches of dropped files (QGSyncManagerDelayedFileUploads.cpp) ---
    // Each accepted path is recorded; the records become queued uploads
    // `delayedFileUploadsBatchSize()` at a time, one batch every
    // `delayedFileUploadsCheckTimeInterval()` seconds, the first 0.1 s after a
    // record finds none scheduled; and only while the document list has a post
    // link and no uploads wait for the network. A batch size of 0 queues at once.
    static constexpr unsigned DefaultDelayedFileUploadsBatchSize = 50;
    static constexpr double DefaultDelayedFileUploadsCheckTimeInterval = 5.0;
    // Seconds from a record that finds no batch scheduled to the first batch.
    static constexpr double FirstDelayedFileUploadsBatchDelay = 0.1;
    unsigned delayedFileUploadsBatchSize() const { return m_delayedFileUploadsBatchSize; }
    void setDelayedFileUploadsBatchSize(unsigned size) { m_delayedFileUploadsBatchSize = size; }
    double delayedFileUploadsCheckTimeInterval() const { return m_delayedFileUploadsCheckTimeInterval; }
    void setDelayedFileUploadsCheckTimeInterval(double seconds) { m_delayedFileUploadsCheckTimeInterval = seconds; }
    void delayedUploadFileWithPath(const QString &path, const QUrl &postURL, bool allowConversion, UploadFinished finished);
    // Turns up to one batch of records into queued uploads.
    void checkDelayedFileUploads();
    qsizetype delayedFileUploadsCount() const { return m_delayedFileUploads.size(); }
    bool checkingDelayedFileUploads() const { return m_checkingDelayedFileUploads; }

    // --- folder uploads (QGSyncManagerFolderUpload.cpp) ---
    // A dropped folder becomes a folder of the account; once the server has
    // made it, its visible entries follow into it as uploads of their own,
    // subfolders one level at a time. Symbolic links are not followed.
    // Title: the folder's name; slug: the last path component.
    bool setupFolder(const GDataEntryDocBasePtr &entry, const QString &path, QCError *error);

    // --- folders, deletes, trash and restore (QGSyncManagerTrash.cpp) ---
    using DocumentFinished = QGEngineSyncManager::DocumentFinished;
    // A new folder at the top of the account. The proxy answered at once joins
    // the data layer when the server has made the folder; null when offline.
    QGDocProxyPtr createFolderWithName(const QString &name, DocumentFinished finished) override;
    QGDocProxyPtr createFolderWithName(const QString &name) { return createFolderWithName(name, nullptr); }
    // To the trash, or for good. A document already being deleted is not queued again.
    void deleteFile(const QGDocProxyPtr &document, bool moveToTrash, DocumentFinished finished) override;
    void deleteFile(const QGDocProxyPtr &document, bool moveToTrash) { deleteFile(document, moveToTrash, nullptr); }
    // One batch request (more when the service takes fewer entries at once);
    // `finished` hears each document, at once when offline.
    void deleteFiles(const QList<QGDocProxyPtr> &documents, bool moveToTrash, DocumentFinished finished) override;
    // The delete request's entry (a copy of the document's, with an edit link) and URL (a delete for good).
    GDataEntryDocBasePtr entryForDeleteRequest(const QString &identifier, const QVariantMap &userInfo) const;
    QUrl URLForDeleteRequest(const QString &identifier, const QVariantMap &userInfo) const;
    // Deletes every trashed document in batches sent one after another; nothing while one runs.
    void emptyTrash() override;
    // A copy of the trashed document in its kind, filed where the original
    // was, takes its local revisions; the original is deleted for good only
    // after the copy exists.
    void restoreFromTrash(const QGDocProxyPtr &document) override;
    // Every upload of a new document is dropped (queued, parked, failed and running).
    void removeNewDocumentUploads() override;

    // --- deletes after the sharing lists (QGSyncManagerSharingCheckedDeletes.cpp) ---
    // Each document's sharing list is fetched; once the last has answered,
    // the documents still in the request are trashed in one request. A
    // document whose list cannot be fetched (the failure is posted) or that
    // the user declines to trash for everyone leaves the request; the others
    // go on. Stopping the manager drops every waiting request.
    void downloadACLsAndDeleteFiles(const QList<QGDocProxyPtr> &documents) override;
    // While a request waits, the data layer's scheduledFileDeletesExist says so.
    // The documents of the waiting requests whose sharing list has not answered yet.
    QList<QGDocProxyPtr> filesScheduledForACLDownload() const;

    // --- copies of documents (QGSyncManagerFileDuplicate.cpp) ---
    // A new document made from an existing one's export, uploaded again as a
    // native document or as a file, under a derived title, in a folder.
    enum ConversionOption { NeverConvert = 0, AlwaysConvert = 1, ConvertGoogleDocuments = 2 };
    enum ExtensionOption { NoExtension = 0, DefaultExtension = 1, TitleExtension = 2 };
    // (source, placeholder of the copy) when the copy starts.
    using CopyStarted = std::function<void(const QGDocProxyPtr &source, const QGDocProxyPtr &copy)>;
    // (source, placeholder of the copy, error or null) when it ends.
    using CopyFinished = std::function<void(const QGDocProxyPtr &source, const QGDocProxyPtr &copy, const QCError &error)>;
    // Offline: `error` (when given) is set and nothing starts. A document with
    // no export format is not copied, silently.
    void duplicateDocument(const QGDocProxyPtr &document, int conversionOptions, int extensionOptions,
                           const QGDocProxyPtr &destinationFolder, const QString &appendTitle, QCError *error, CopyStarted started,
                           CopyFinished finished);
    // False when refused before anything started.
    bool createAsNewGoogleDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder, const QString &appendTitle,
                                   QCError *error) override;
    bool createAsNewOfficeDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder, const QString &appendTitle,
                                   QCError *error) override;
    void addFileCreation(const QGDocProxyPtr &document);
    void removeFileCreation(const QGDocProxyPtr &document);
    bool isActiveFileCreation(const QGDocProxyPtr &document) const { return m_activeFileCreations.contains(document); }
    // The copy's title: "Plan.doc" with the text "copy" gives "Plan copy.doc"
    // under TitleExtension and "Plan copy" under NoExtension.
    static QString fileNameForExtensionOptions(int extensionOptions, const QString &appendTitle, const GDataEntryDocBase &document);
    static bool shouldConvertForConversionOptions(int conversionOptions, const QGDocProxyPtr &file);
    static bool shouldCreateFileForDocument(const QGDocProxyPtr &document);

signals:
    void activeFileUploadsChanged();
    void activeFolderUploadsChanged();
    void runningFileUploadsChanged();
    void failedFileUploadsChanged();
    void failedFileUploadsPendingRetryChanged();
    void failedFolderUploadsPendingRetryChanged();
    void activitiesChanged();
    void failedFolderUploadsChanged();
    void activeFileDeletesChanged();
    void activeFileCreationsChanged();
    void emptyingTrashChanged();

private:
    // Deletes (QGSyncManagerTrash.cpp).
    void addFileDelete(const QGDocProxyPtr &document);
    void removeFileDelete(const QGDocProxyPtr &document);
    void deleteRequestDidFinish(const QGDocProxyPtr &document, bool moveToTrash, const QCError &error, const DocumentFinished &finished);
    void setEmptyingTrash(bool emptying);
    void createFolderFinished(const QGDocProxyPtr &folder, const std::shared_ptr<GDataEntryBase> &answer, const QCError &error,
                              const DocumentFinished &finished);
    // One part of the empty-trash batch; the rest is sent when it is answered.
    void sendEmptyTrashBatch(const QUrl &url, const QList<std::shared_ptr<GDataEntryBase>> &entries);
    void emptyTrashBatchFinished(const QUrl &url, const QList<std::shared_ptr<GDataEntryBase>> &rest, const std::shared_ptr<GDataFeedBase> &answer,
                                 const QCError &error);
    void documentRestoredFromTrash(const QGDocProxyPtr &trashed, const QGDocProxyPtr &copy, const QCError &error);
    // The local revisions of a restored document go to its copy.
    void moveRevisions(const QGDocProxyPtr &from, const QGDocProxyPtr &to);

    // Folder uploads (QGSyncManagerFolderUpload.cpp).
    void uploadFolder(const QGDocProxyPtr &document, const QUrl &postURL);
    void folderUploadFinished(const QGDocProxyPtr &document, const QString &path, bool rootFolder,
                              const std::shared_ptr<GDataEntryBase> &entry, const QCError &error);
    // The folder's visible entries, each refused alone or handed on as an upload into the new folder.
    void uploadFolderContents(const std::shared_ptr<GDataEntryFolderDoc> &folder, const QString &path, bool allowConversion);

    // Copies (QGSyncManagerFileDuplicate.cpp).
    // The placeholder of the copy that started; null when nothing started.
    QGDocProxyPtr startDuplicate(const QGDocProxyPtr &document, int conversionOptions, int extensionOptions,
                                 const QGDocProxyPtr &destinationFolder, const QString &appendTitle, QCError *error,
                                 const CopyStarted &started, CopyFinished finished);
    void duplicateDownloadFinished(const QGDocProxyPtr &copy);
    void duplicateDownloadFailed(const QGDocProxyPtr &copy, const QCError &error);
    void duplicateUploadFinished(const QGDocProxyPtr &copy, const std::shared_ptr<GDataEntryBase> &entry, const QCError &error);
    // The new document joins the library (a file copy with its local file written from `contentPath`) and the data layer.
    void duplicateUploadSucceeded(const QGDocProxyPtr &copy, const GDataEntryDocBasePtr &entry, const QString &contentPath,
                                  const QGDocProxyPtr &destinationFolder);
    // Stops the copy's download or upload; its caller hears of the cancellation.
    void cancelFileCreation(const QGDocProxyPtr &copy);
    // The finish of the Google-format (true) and Office-format copies.
    void newDocumentCreated(bool googleDocument, const QGDocProxyPtr &source, const QGDocProxyPtr &copy, const QCError &error);

    // Upload steps (QGSyncManagerFileUpload.cpp).
    void addFileUpload(const QGDocProxyPtr &document);
    void removeFileUpload(const QGDocProxyPtr &document);
    void removeRunningFileUpload(const QGDocProxyPtr &document);
    void checkFeedPostLinkAndUploadQueues();
    void uploadDoc(const QGDocProxyPtr &document, const QUrl &postURL);
    // The request is under way: the ticket names the upload, which runs now.
    void uploadSent(const QGDocProxyPtr &document, const QString &path, const std::shared_ptr<GDataServiceTicket> &ticket);
    // Why the path cannot be uploaded; empty when it can.
    QString uploadRefusalMessageForPath(const QString &path) const;
    void ticketHasDeliveredByteCount(const std::shared_ptr<GDataServiceTicket> &ticket, quint64 numberOfBytesRead, quint64 dataLength);
    void uploadFileTicketFinished(const std::shared_ptr<GDataServiceTicket> &ticket, const std::shared_ptr<GDataEntryBase> &entry,
                                  const QCError &error);
    void fileUploadFinished(const QGDocProxyPtr &document, const QString &path, const std::shared_ptr<GDataEntryBase> &entry,
                            const QCError &error);
    // The file now at the document's local path is its copy in step with the
    // server: recorded by the library provider and paired with the document.
    // Null when the file cannot be recorded.
    QCSyncFilePtr pairWithLibraryFile(const QGDocProxyPtr &document);
    void fileUploadSucceeded(const QGDocProxyPtr &document, const QString &path, const GDataEntryDocBasePtr &entry);
    // False while the server is asked whether the upload arrived after all.
    bool fileUploadFailed(const QGDocProxyPtr &document, const QString &path, const QCError &error);
    // The last of every outcome: the list notice, the caller told, the next upload.
    void fileUploadEnded(const QGDocProxyPtr &document, const QString &path, const QCError &error, const UploadFinished &finished);
    void confirmUploadedFile(const QGDocProxyPtr &document, const QString &path, const QCError &error);
    void uploadConfirmationFinished(const QGDocProxyPtr &document, const QString &path, const QCError &uploadError,
                                    const GDataEntryDocBasePtr &found, const QCError &error);
    void delayedCheckUploadQueues();
    // A network loss: every queued upload waits for the retry with the failed one.
    void parkActiveUploadsForRetry(const QCError &error);
    void scheduleUploadRetry();
    void delayedUpdateActiveFileUploads();
    void refuseUploadWithoutNetwork(bool folder, QCError *error) const;
    // The account takes no arbitrary files and this one would be one: the refusal is posted.
    bool refuseArbitraryFile(const QString &path, bool allowConversion);
    // The address an upload goes to: the one given, else the document list's
    // post or upload link; told "convert=false" when conversion is not allowed.
    QUrl postURLForPath(const QString &path, bool allowConversion, const QUrl &givenURL = QUrl()) const;
    // The change notice of one of the manager's lists, by its key.
    void uploadListChanged(const QString &key);

    // Deletes after the sharing lists (QGSyncManagerSharingCheckedDeletes.cpp).
    struct SharingCheckedDelete;
    void sharingListArrived(const std::shared_ptr<SharingCheckedDelete> &request, const QGDocProxyPtr &document, const QCError &error);
    // Forgets the requests still waiting (a stop), and their tickets with them.
    void dropSharingCheckedDeletes();

    void documentListUpdatedNotification(const Notification &notification);
    // Every document starts or stops syncing as its decision now says: the
    // documents there when the pass starts, each still there when its turn
    // comes. A pass asked for while one runs follows it; only one runs at a time.
    void updateSyncStatusOfAllDocuments();
    // The pass, then the transfers checked and the documents' files refreshed.
    void reevaluateAllDocuments();
    struct StatusPass;
    void startStatusPass();
    void runStatusPassSlice(const std::shared_ptr<StatusPass> &pass);
    void statusPassEnded();
    void cancelStatusPass();
    // Drops what the manager keeps under a path the document no longer has.
    void forgetRelativePath(const QString &path);
    // The library record at the path, as the framework's folder provider holds it.
    QCSyncFilePtr libraryFile(const QString &path) const;
    void clearUploadLists();

    std::unique_ptr<QGDataLayerSyncDelegate> m_syncDelegate;
    QList<QGDocProxyPtr> m_activeFileUploads;
    QList<QGDocProxyPtr> m_failedFileUploads;
    QList<QGDocProxyPtr> m_failedFileUploadsPendingRetry;
    QList<QGDocProxyPtr> m_activeFileDeletes;
    QList<QGDocProxyPtr> m_activeFolderUploads;
    QList<QGDocProxyPtr> m_failedFolderUploads;
    QList<QGDocProxyPtr> m_failedFolderUploadsPendingRetry;
    QList<QGDocProxyPtr> m_activeFileCreations;
    QList<QGDocProxyPtr> m_runningFileUploads;
    bool m_firstDocumentListUpdate = true;
    std::shared_ptr<StatusPass> m_statusPass;
    int m_statusPassSliceMilliseconds = 20;
    // The checks that follow the status pass are owed once it ends.
    bool m_reevaluateAfterStatusPass = false;
    bool m_emptyingTrash = false;
    bool m_isRunning = false;
    bool m_systemIsSleeping = false;
    // Upload state (QGSyncManagerFileUpload.cpp): each caller's completion by
    // placeholder, and the uploads whose arrival is being looked up on the server.
    QHash<const QGDataEntryDocBaseProxy *, UploadFinished> m_uploadFinished;
    QList<QGDocProxyPtr> m_confirmingFileUploads;
    bool m_delayedUpdatingActiveFileUploads = false;
    bool m_delayedCheckingUploadQueues = false;
    bool m_networkWasDisconnectedWhileUploading = false;
    double m_postLinkCheckInterval = DefaultPostLinkCheckInterval;
    double m_activeFileUploadsNoticeDelay = DefaultActiveFileUploadsNoticeDelay;
    double m_uploadRetryInterval = DefaultUploadRetryInterval;
    // Dropped files not yet queued (QGSyncManagerDelayedFileUploads.cpp).
    struct DelayedFileUpload {
        QString path;
        QUrl postURL;
        bool allowConversion = false;
        UploadFinished finished;
    };
    QList<DelayedFileUpload> m_delayedFileUploads;
    // Delete requests waiting for sharing lists, oldest first.
    QList<std::shared_ptr<SharingCheckedDelete>> m_sharingCheckedDeletes;
    bool m_checkingDelayedFileUploads = false;
    unsigned m_delayedFileUploadsBatchSize = DefaultDelayedFileUploadsBatchSize;
    double m_delayedFileUploadsCheckTimeInterval = DefaultDelayedFileUploadsCheckTimeInterval;
};
