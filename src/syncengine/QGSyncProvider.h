#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/NotificationCenter.h"
#include "sync/QCSyncProvider.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class GDataEntryBase;
class GDataServiceBase;
class QCFolderSyncProvider;

// Posted (no object) at the end of every refresh of all the documents.
CORDWYN_CONSTANT(QGSyncProviderDocumentListUpdatedNotification);

// The account's documents as the secondary side of the sync manager. Its
// files are the data layer's document proxies themselves, under their
// paths. It scans nothing: after every document-list fetch it takes the
// documents in, in paced batches, and reports which are new, changed on the
// server or gone; it keeps the documents sorted newest first for the sync
// policies, schedules the periodic refresh of the list, downloads a
// document's export when a transfer loads it and uploads a library file
// when a transfer saves it.
class QGSyncProvider : public QCSyncProvider {
    Q_OBJECT
public:
    static constexpr int RefreshFilesBatchCount = 500;
    static constexpr double DefaultRefreshBatchInterval = 0.2;

    explicit QGSyncProvider(QObject *parent = nullptr);
    ~QGSyncProvider() override;

    void start() override;
    void stop() override;
    QCSyncFileClass syncFileClass() const override;

    // The library side: refreshes wait for its first complete scan.
    void setLocalSyncProvider(QCFolderSyncProvider *provider);

    // --- taking the documents in ---
    // Takes those documents in again (an empty list: every document), in
    // batches of refreshFilesBatchCount() every refreshBatchInterval()
    // seconds. Asked during a refresh, single documents wait for its end;
    // all of them start the refresh afresh.
    void refreshFilesWithDocuments(const QList<QGDocProxyPtr> &documents);
    int refreshFilesBatchCount() const { return RefreshFilesBatchCount; }
    double refreshBatchInterval() const { return m_refreshBatchInterval; }
    void setRefreshBatchInterval(double seconds) { m_refreshBatchInterval = seconds; }
    bool refreshingFiles() const { return m_refreshingFiles; }
    bool periodicallyRefresh() const { return m_periodicallyRefresh; }

    // --- discovery: the data layer's document list ---
    void startFilesDiscovery() override;
    void stopFilesDiscovery() override;
    // Refreshes the list while an account is signed in.
    void periodicallyRefreshFilesList();
    // Milliseconds until the scheduled periodic refresh; -1 when none is scheduled.
    int periodicRefreshRemainingTime() const;

    // --- documents newest first (not folders, not trashed) ---
    // Rebuilt from the data layer's documents when empty.
    QList<QGDocProxyPtr> sortedProxies();
    void sortProxiesWithProxies(const QList<QGDocProxyPtr> &proxies);
    // The document leads the list (a new upload is the newest), then the count limits apply.
    void moveProxyToFront(const QGDocProxyPtr &document);
    // The data layer's count limits (0: none).
    void removeLastProxiesIfNecessary();
    void removeLastTrashedProxiesIfNecessary();

    // The document's file took another name: what was kept under the old path
    // goes, and the document comes back as a new file under the new one.
    void preferredFormatChanged(const QGDocProxyPtr &document, const QString &oldPath);

    // --- what transfers ask of this side ---
    unsigned optionalFileOperations() const override;
    // Downloads the document's export ("zip" for an archived document, else its preferred format).
    void loadContentsOfFile(const QCSyncFilePtr &file, const QCSyncFileTransferPtr &delegate) override;
    void downloadDocument(const QGDocProxyPtr &document, const QString &exportFormat, GDataServiceBase *service,
                          const QCSyncFileTransferPtr &delegate);
    // Uploads the library file's data: a new document, or new content of a
    // changed one after the entry was fetched again.
    void saveDataToFileFileChangeDelegate(const QByteArray &data, const QCSyncFilePtr &file, qint32 fileChange,
                                          const QCSyncFileTransferPtr &delegate) override;
    // A folder for a folder entry, a regular file otherwise.
    QVariantMap fileAttributesForFile(const QCSyncFilePtr &file) override;
    // Nothing is done on this side; each answers true.
    bool createFolderAtPath(const QString &path, const QVariantMap &attributes) override;
    bool createFileAtPath(const QString &path, const QVariantMap &attributes) override;
    bool removeFileAtPath(const QString &path) override;
    bool moveFileAtPath(const QString &path, const QString &toPath, bool replaceExisting = false) override;
    bool setFileAttributes(const QVariantMap &attributes, const QCSyncFilePtr &file) override;

signals:
    // The document was held under another path before (its file name changed):
    // what the manager kept under that path is to go.
    void documentPathChanged(const QGDocProxyPtr &document, const QString &oldPath);

private:
    struct RefreshOptions;
    // A refresh of those documents (none: all); `afterFetch` for the one that
    // follows a completed fetch of the whole list.
    void requestRefresh(const QList<QGDocProxyPtr> &documents, bool afterFetch);
    void scheduleBatch(const std::shared_ptr<RefreshOptions> &options);
    void delayedRefreshFilesWithOptions(const std::shared_ptr<RefreshOptions> &options);
    void finishRefresh(const std::shared_ptr<RefreshOptions> &options);
    // Changes found in a batch, handed to the change delegate in runs of the same change.
    class ChangeReports {
    public:
        explicit ChangeReports(QGSyncProvider *provider) : m_provider(provider) {}
        void report(qint32 change, const QCSyncFilePtr &file);
        void flush();

    private:
        QGSyncProvider *m_provider;
        qint32 m_change = 0;
        QList<QCSyncFilePtr> m_files;
    };
    void takeDocument(const QGDocProxyPtr &document, ChangeReports &reports);
    void fetchDocumentsFeedStarted();
    void fetchDocumentsFeedFinished();
    void fetchDocumentsFeedFailed();
    void schedulePeriodicRefresh();
    void libraryDiscoveryFinished(const Notification &notification);
    void uploadData(const QByteArray &data, const QGDocProxyPtr &document, qint32 fileChange,
                    const QCSyncFileTransferPtr &delegate);
    void uploadFinished(const QGDocProxyPtr &document, const std::shared_ptr<GDataEntryBase> &entry,
                        const QCError &error, const QCSyncFileTransferPtr &delegate);
    // Drops the documents from the data layer (count limits).
    void dropDocuments(const QList<QGDocProxyPtr> &documents);
    // The server's copy changed since the last sync: the upload does not
    // overwrite it; the transfer fails with a conflict and the local file stays.
    void failConflictingUpload(const QGDocProxyPtr &document, const QCSyncFileTransferPtr &delegate);

    QList<QGDocProxyPtr> m_sortedProxies;
    bool m_periodicallyRefresh = true;
    bool m_refreshingFiles = false;
    // A refresh asked for before the library's first scan ended runs when it
    // ends (and whether it follows a completed fetch).
    bool m_refreshWaitsForLibrary = false;
    bool m_waitingRefreshFollowsFetch = false;
    QList<QGDocProxyPtr> m_scheduledFileListRefreshes;
    std::shared_ptr<RefreshOptions> m_pendingBatch;
    double m_refreshBatchInterval = DefaultRefreshBatchInterval;
    QPointer<QCFolderSyncProvider> m_localSyncProvider;
    QTimer *m_batchTimer = nullptr;
    QTimer *m_periodicTimer = nullptr;
};
