#pragma once

#include "sync/QCFMScanOperationDelegateProtocol.h"
#include "sync/QCSyncProvider.h"

#include <QString>
#include <QStringList>

class FolderEventStream;
class OperationQueue;
struct QCFSScanItem;

// A folder of the local disk as one side of the synchroniser. Background
// scans find its files and subfolders; file-system events lead to scans of
// just the folders that changed (coalesced by the event latency and the 5 s
// scan timer); scan results become records and change reports. It performs
// the file operations of transfers inside the folder, and never outside it: a
// relative path with "." or ".." components is refused.
//
// A folder that cannot be listed is a scan failure, reported to the change
// delegate; nothing known inside it is taken for removed.
class QCFolderSyncProvider : public QCSyncProvider, public QCFMScanOperationDelegateProtocol {
    Q_OBJECT
public:
    static constexpr double DefaultEventLatency = 2.0;
    // The queue all folder providers' scans share.
    static OperationQueue &sharedScanQueue();

    // Watches the folder at once when a path is given.
    explicit QCFolderSyncProvider(const QString &localPath = QString(), QObject *parent = nullptr);
    ~QCFolderSyncProvider() override;

    // Clears firstDeepScanFinished, empties the tables and watches the folder.
    void start() override;
    void stop() override;
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString &path);
    // True once a deep scan has finished since the last start().
    bool firstDeepScanFinished() const { return m_firstDeepScanFinished; }
    // The absolute path of a relative path, or null for one that would leave the folder.
    QString absolutePathForRelativePath(const QString &path) const;
    // A record of the item at the relative path as it is on disk now, made
    // as a scan makes it but not entered in the tables; null when nothing is there.
    QCSyncFilePtr recordForItemAtPath(const QString &path, qint32 fileChange);

    // --- discovery ---
    // A deep scan of "/", at once.
    void startFilesDiscovery() override;
    void stopFilesDiscovery() override;
    // Whether files at the path are tracked; subclasses leave some out.
    virtual bool acceptsPath(const QString &path) const;
    void scheduleFilesDiscoveryForFolder(const QString &folder, bool shallowScan) override;
    void scheduledScansTimer(QTimer *timer) override;
    void startFilesDiscoveryInFolders(const QStringList &folders, bool shallowScan) override;
    void scanWillBeginForOperation(QCFMScanOperation *operation) override;
    void scannedFiles(const QCFSScanBatch &batch, QCFMScanOperation *operation) override;
    void scanDidFinishForOperation(QCFMScanOperation *operation) override;
    // The pause of a scan after every 100 items (0.1 s by default).
    double scanSleepTimeInterval() const { return m_scanSleepTimeInterval; }
    void setScanSleepTimeInterval(double seconds) { m_scanSleepTimeInterval = seconds; }

    // --- file-system events ---
    void startFSMonitoring();
    void stopFSMonitoring();
    // Folders that changed (absolute, usually ending in "/"): shallow scans;
    // folders whose events were lost: deep scans.
    void fsEventsCallback(const QStringList &paths, const QStringList &mustScanSubDirs);
    // Seconds over which events are coalesced (2.0 by default); takes effect
    // when monitoring starts.
    double eventLatency() const { return m_eventLatency; }
    void setEventLatency(double seconds) { m_eventLatency = seconds; }

    // --- file operations ---
    unsigned optionalFileOperations() const override;
    bool createFolderAtPath(const QString &path, const QVariantMap &attributes) override;
    // An existing file keeps its contents; only the attributes are applied.
    bool createFileAtPath(const QString &path, const QVariantMap &attributes) override;
    bool removeFileAtPath(const QString &path) override;
    bool moveFileAtPath(const QString &path, const QString &toPath, bool replaceExisting = false) override;
    QVariantMap fileAttributesForFile(const QCSyncFilePtr &file) override;
    bool setFileAttributes(const QVariantMap &attributes, const QCSyncFilePtr &file) override;
    QByteArray contentsOfFile(const QCSyncFilePtr &file, QCError *error) override;
    void saveDataToFileFileChangeError(const QByteArray &data, const QCSyncFilePtr &file, qint32 fileChange,
                                       QCError *error) override;
    std::unique_ptr<QCInputStream> inputStreamForFile(const QCSyncFilePtr &file) override;
    std::unique_ptr<QCOutputStream> outputStreamForFile(const QCSyncFilePtr &file, bool append) override;
    bool createSymbolicLinkAtPath(const QString &path, const QString &destinationPath) override;
    QString destinationOfSymbolicLinkAtPath(const QString &path) override;
    bool isFileReadWrite(const QCSyncFilePtr &file) override;
    bool isFileReadOnly(const QCSyncFilePtr &file) override;
    bool makeFileReadWrite(const QCSyncFilePtr &file) override;
    bool makeFileReadOnly(const QCSyncFilePtr &file) override;

private:
    QCSyncFilePtr makeRecord(const QCFSScanItem &item, qint32 fileChange);
    void report(qint32 fileChange, const QCSyncFilePtr &record);
    void reportScanProblems(const QCFSScanBatch &batch);
    // Whether an item of that kind is at the relative path now.
    bool isOnDisk(const QString &path, bool folder) const;
    QString relativeEventPath(const QString &path) const;
    QCError fileError(const QString &what, const QString &path) const;
    bool setPermissions(const QCSyncFilePtr &file, uint mode);

    QString m_localPath;
    FolderEventStream *m_fsEventsStream = nullptr;
    bool m_firstDeepScanFinished = false;
    double m_eventLatency = DefaultEventLatency;
    double m_scanSleepTimeInterval;
};
