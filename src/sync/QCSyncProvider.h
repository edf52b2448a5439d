#pragma once

#include "platform/NotificationCenter.h"
#include "sync/QCHashedPath.h"
#include "sync/QCPathTable.h"
#include "sync/QCIndexedList.h"
#include "sync/QCSyncFileProtocol.h"
#include "sync/QCSyncProviderFileOperationsProtocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <memory>

class Operation;
class QTimer;
class QCSyncProviderChangeDelegateProtocol;
class QCSyncProvider;
using QCSyncProviderPtr = QSharedPointer<QCSyncProvider>;

// Posted with the provider as object when its discovery begins and ends. The
// finished notification carries "folders" (the folder paths covered) and
// "isShallowScan" (bool).
CORDWYN_CONSTANT(QCSyncProviderFileDiscoveryStartedNotification);
CORDWYN_CONSTANT(QCSyncProviderFileDiscoveryFinishedNotification);

// One side of the synchroniser. The base keeps the side's file and folder
// records in tables (in order, and by parent path and path), their count and
// total size, and the scan-scheduling state; subclasses discover changes, report
// each to the change delegate, and perform the file operations on their side.
//
// Providers are shared objects (QCSyncProviderPtr). Between stop() and the
// next start() the provider holds nothing and the table operations do nothing.
class QCSyncProvider : public QObject, public QCSyncProviderFileOperationsProtocol {
    Q_OBJECT
public:
    static constexpr double DefaultScheduledScansInterval = 5.0;

    // Runs start().
    explicit QCSyncProvider(QObject *parent = nullptr);
    // Runs stop().
    ~QCSyncProvider() override;

    // Empty tables, counters at 0, and the repeating scan timer.
    virtual void start();
    // Cancels the running scans, drops the timer and every table.
    virtual void stop();
    bool isStarted() const { return m_started; }

    // --- lookup ---
    QCSyncFilePtr fileWithRelativePath(const QString &path) const;
    QCSyncFilePtr fileWithRelativePath(const QCHashedPath &path) const;
    // The record held under the path, lent rather than shared (no count of
    // references is taken): the pointer holds until this side's tables
    // change. `heldPath` receives the string the record was entered under.
    // Null when there is none.
    const QCSyncFilePtr *lentFileWithRelativePath(const QCHashedPath &path, const QString **heldPath) const;
    // Starts fetching the part of the file table where the path of that hash
    // would be, ahead of its fileWithRelativePath(): for look-ups in batches.
    void prefetchFileWithRelativePath(size_t hash) const { m_filesDictionary.byPath.prefetch(hash); }
    QCSyncFilePtr folderWithRelativePath(const QString &path) const;
    // The path the file record was entered under (it may have changed since);
    // null when this side does not hold the record.
    QString relativePathOfFile(const QCSyncFilePtr &file) const;
    // The file records directly under `parentPath`.
    QList<QCSyncFilePtr> filesWithParentPath(const QString &parentPath) const;
    // The folder records directly under `parentPath`.
    QList<QCSyncFilePtr> foldersWithParentPath(const QString &parentPath) const;
    // How new records of this side are made.
    virtual QCSyncFileClass syncFileClass() const;

    QList<QCSyncFilePtr> files() const { return m_files.toList(); }
    QList<QCSyncFilePtr> folders() const { return m_folders.toList(); }
    quint32 filesCount() const { return m_filesCount; }
    quint64 totalFilesSize() const { return m_totalFilesSize; }
    QCSyncProviderChangeDelegateProtocol *changeDelegate() const { return m_changeDelegate; }
    // Not owned.
    void setChangeDelegate(QCSyncProviderChangeDelegateProtocol *delegate) { m_changeDelegate = delegate; }

    // --- table maintenance ---
    // A record without a path or a parent path is never stored. Adding a record
    // already held does nothing; adding one at a path that holds another
    // record replaces that record, so a path never has two.
    virtual void addFile(const QCSyncFilePtr &file);
    virtual void removeFile(const QCSyncFilePtr &file);
    virtual void addFiles(const QList<QCSyncFilePtr> &files);
    virtual void removeFiles(const QList<QCSyncFilePtr> &files);
    virtual void addFolder(const QCSyncFilePtr &folder);
    virtual void removeFolder(const QCSyncFilePtr &folder);
    // The folder, then for each folder record directly inside it that folder's
    // own list (depth first).
    QList<QCSyncFilePtr> recursiveSubFoldersOfFolder(const QCSyncFilePtr &folder) const;
    // Removes every folder record marked removed (2) and answers their paths in
    // ascending order (parents before children).
    QStringList removeDeletedFolders();

    // --- discovery hooks (empty here) ---
    virtual void startFilesDiscovery();
    virtual void stopFilesDiscovery();
    virtual void startFilesDiscoveryInFolders(const QStringList &folders, bool shallowScan);
    virtual void scheduleFilesDiscoveryForFolder(const QString &folder, bool shallowScan);
    // Called by the repeating scan timer.
    virtual void scheduledScansTimer(QTimer *timer);

    // How often the scan timer fires (seconds); takes effect at the next start().
    double scheduledScansInterval() const { return m_scheduledScansInterval; }
    void setScheduledScansInterval(double seconds) { m_scheduledScansInterval = seconds; }

    // --- file operations: the base performs none ---
    bool createFolderAtPath(const QString &path, const QVariantMap &attributes) override;
    bool createFileAtPath(const QString &path, const QVariantMap &attributes) override;
    bool removeFileAtPath(const QString &path) override;
    bool moveFileAtPath(const QString &path, const QString &toPath, bool replaceExisting = false) override;
    QVariantMap fileAttributesForFile(const QCSyncFilePtr &file) override;
    bool setFileAttributes(const QVariantMap &attributes, const QCSyncFilePtr &file) override;

signals:
    void filesChanged();
    void filesCountChanged();
    void totalFilesSizeChanged();

protected:
    // Scan bookkeeping for the subclasses that scan.
    QStringList m_scheduledShallowScans;
    QStringList m_scheduledDeepScans;
    QStringList m_runningShallowScans;
    QStringList m_runningDeepScans;
    QList<std::shared_ptr<Operation>> m_runningScanOperations;

private:
    // Where a record was entered, so that it leaves the right entry even
    // when its path changed since; the path table finds the record by it.
    struct Key {
        // What a look-up by path reads first, side by side.
        QString path;
        QCSyncFilePtr record;
        QString parentPath;
        qint64 size = 0;
        size_t hash = 0;
    };
    struct KeyPath {
        static const QString &path(const Key &key) { return key.path; }
        static size_t hash(const Key &key) { return key.hash; }
    };
    // Records by path (the keys are held by the key tables), and by parent
    // path (then by identity).
    struct Table {
        QCPathTable<Key, KeyPath> byPath;
        QHash<QString, QHash<const void *, QCSyncFilePtr>> byParent;
    };

    void clearTables();
    bool insertFile(const QCSyncFilePtr &file);
    bool takeFile(const QCSyncFilePtr &file);
    void announceFileTables(quint32 oldCount, quint64 oldSize);

    QCSyncProviderChangeDelegateProtocol *m_changeDelegate = nullptr;
    bool m_started = false;
    quint32 m_filesCount = 0;
    quint64 m_totalFilesSize = 0;
    QCIndexedList<QCSyncFilePtr> m_files;
    QCIndexedList<QCSyncFilePtr> m_folders;
    Table m_filesDictionary;
    Table m_foldersDictionary;
    QHash<const void *, std::shared_ptr<Key>> m_fileKeys;
    QHash<const void *, std::shared_ptr<Key>> m_folderKeys;
    QTimer *m_scheduledScansTimer = nullptr;
    double m_scheduledScansInterval = DefaultScheduledScansInterval;
};
