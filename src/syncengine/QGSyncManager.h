#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/NotificationCenter.h"
#include "sync/QCSyncManager.h"

#include <QList>
#include <QSharedPointer>

#include <memory>

class QGDataLayerSyncDelegate;
class QGLocalSyncProvider;
class QGSyncProvider;

// The domain of the sync engine's own errors (codes in QGSyncManager).
CORDWYN_CONSTANT(QGSyncManagerErrorDomain);
// Posted with the document when its activity leaves the engine's lists.
CORDWYN_CONSTANT(QGSyncManagerActivityRemovedNotification);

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
        // An upload refused by the checks made before it.
        UploadRefusedError = 0,
        // The server's copy changed since the last sync; the local changes were not uploaded.
        ConflictError = 2,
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
    bool firstDocumentListUpdate() const { return m_firstDocumentListUpdate; }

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
    bool isFailedFolderUploadPendingRetry(const QGDocProxyPtr &document) const override;

private:
    void documentListUpdatedNotification(const Notification &notification);
    // Every document starts or stops syncing as its decision now says.
    void updateSyncStatusOfAllDocuments();
    void reevaluateAllDocuments();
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
    bool m_emptyingTrash = false;
    bool m_isRunning = false;
    bool m_systemIsSleeping = false;
};
