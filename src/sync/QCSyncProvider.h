#pragma once

#include "platform/MadeOnFirstNeed.h"
#include "platform/NotificationCenter.h"
#include "sync/QCHashedPath.h"
#include "sync/QCPathTable.h"
#include "sync/QCSyncFileProtocol.h"
#include "sync/QCSyncProviderFileOperationsProtocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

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
    // A reader's place in the order this side entered its records: see
    // hashOfFileEnteredAfter(). Empty at first; it holds nothing alive, and a
    // place kept over a stop() or from another side is known as such.
    class EntryCursor {
    private:
        friend class QCSyncProvider;
        static constexpr quint32 LookUpEvery = 64;
        const void *m_key = nullptr;
        quint64 m_store = 0;
        // Reports off the order of entry since the last one on it.
        quint32 m_misses = 0;
    };
    // The hash of the path of the record this side entered right after the
    // file record `file` (held under `path`, whose hash is `hash`), in
    // `next`: a side reports its new records in the order it entered them,
    // so that one is likely reported next, and its look-ups can be fetched
    // ahead. `cursor` keeps the place for the next call: when that call asks
    // about the very record entered next, no table is read to find it;
    // otherwise the record is looked up by `path` (less and less often while
    // the records asked about keep off the order of entry). False when the
    // record was not found, or no file record was entered after it (or the
    // place after it was emptied).
    bool hashOfFileEnteredAfter(const QCSyncFileProtocol &file, size_t hash, QStringView path, EntryCursor &cursor,
                                size_t *next) const
    {
        const Key *key = cursor.m_store == m_fileKeyStore.id() ? static_cast<const Key *>(cursor.m_key) : nullptr;
        if (key && key->record.data() == &file) {
            cursor.m_misses = 0;
        } else {
            // Off the order of entry: the record's key is looked up (a read
            // from memory nothing has asked for ahead), less and less often
            // while the reports keep off it.
            const quint32 misses = ++cursor.m_misses;
            if ((misses & (misses - 1)) != 0 && misses % EntryCursor::LookUpEvery != 0)
                return false;
            key = m_filesDictionary.byPath.value(hash, path);
            if (!key || key->record.data() != &file)
                return false;
        }
        const Key *after = KeyStore::after(key);
        // The key after that one is read by the next such call.
        __builtin_prefetch(after + 1);
        if (!after->record)
            return false;
        cursor.m_key = after;
        cursor.m_store = m_fileKeyStore.id();
        *next = after->hash;
        return true;
    }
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

    QList<QCSyncFilePtr> files() const { return m_fileOrder.records(); }
    QList<QCSyncFilePtr> folders() const { return m_folderOrder.records(); }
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
        // The record's place in the order of entry (see Order).
        qsizetype order = -1;
    };
    // The keys in the order their records were entered, with holes where
    // records left (closed when they are more than half); each key knows its
    // place, so that a record leaves without a search and without a table
    // of places beside the list.
    class Order {
    public:
        void append(Key *key);
        void remove(Key *key);
        void clear();
        QList<QCSyncFilePtr> records() const;
        template <typename Fn>
        void forEach(Fn fn) const
        {
            for (const Key *key : m_keys) {
                if (key)
                    fn(key->record);
            }
        }

    private:
        std::vector<Key *> m_keys;
        qsizetype m_count = 0;
    };
    struct KeyPath {
        static const QString &path(const Key &key) { return key.path; }
        static size_t hash(const Key &key) { return key.hash; }
    };
    // Where the keys live: in blocks, side by side in the order they were
    // made, so that records looked up in the order they were entered (a
    // scan's order, which the reports to the sync manager follow) have their
    // keys read one after the other rather than from all over the heap. A
    // key's place stays put while it lives; a dropped key's place is reused.
    class KeyStore {
    public:
        KeyStore() = default;
        KeyStore(const KeyStore &) = delete;
        KeyStore &operator=(const KeyStore &) = delete;

        Key *make(Key &&key)
        {
            Key *place;
            if (!m_dropped.empty()) {
                place = m_dropped.back();
                m_dropped.pop_back();
            } else {
                if (m_next == m_end) {
                    const size_t size = std::min<size_t>(LargestBlock, std::max<size_t>(FirstBlock, m_made));
                    m_blocks.push_back(std::make_unique<Key[]>(size + 1));
                    m_next = m_blocks.back().get();
                    m_end = m_next + size;
                    m_made += size;
                }
                place = m_next++;
            }
            *place = std::move(key);
            return place;
        }
        // Empties the key (its strings and record go) and keeps its place.
        void drop(Key *key)
        {
            *key = Key();
            m_dropped.push_back(key);
        }
        // The place after a key made here, in the same block: an empty key
        // when none was made there yet (each block ends with one never handed
        // out) or it was dropped.
        static const Key *after(const Key *key) { return key + 1; }
        // Tells this store's keys from those of any other store, or of this
        // one before a clear(): no two stores, nor a store before and after
        // a clear(), ever share it.
        quint64 id() const { return m_id; }
        // Every key goes, dropped or not.
        void clear()
        {
            m_id = newId();
            m_blocks.clear();
            m_dropped.clear();
            m_next = m_end = nullptr;
            m_made = 0;
        }

    private:
        static quint64 newId()
        {
            static std::atomic<quint64> made{0};
            return made.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        static constexpr size_t FirstBlock = 64;
        static constexpr size_t LargestBlock = 1024;
        std::vector<std::unique_ptr<Key[]>> m_blocks;
        std::vector<Key *> m_dropped;
        Key *m_next = nullptr;
        Key *m_end = nullptr;
        size_t m_made = 0;
        quint64 m_id = newId();
    };
    // The records of one parent folder: one record held in place (each
    // document has a folder of its own, holding its one file), a short list
    // while there are few, a table by identity beyond, so that a large folder
    // takes and drops records in constant time. A table even of one record
    // takes a kilobyte.
    class Children {
    public:
        void insert(const QCSyncFilePtr &record);
        void remove(const void *record);
        bool isEmpty() const { return !m_one && (!m_more || (m_more->few.isEmpty() && m_more->many.isEmpty())); }
        QList<QCSyncFilePtr> values() const;

    private:
        static constexpr qsizetype kMostFew = 16;
        // Made for the second record, as few folders ever hold one.
        struct More {
            QList<QCSyncFilePtr> few;
            QHash<const void *, QCSyncFilePtr> many;
        };
        // The folder's only record while it has one and never had more.
        QCSyncFilePtr m_one;
        MadeOnFirstNeed<More> m_more;
    };
    // Records by path (the keys are held by the key store), and by parent
    // path (then by identity).
    struct Table {
        QCPathTable<Key, KeyPath> byPath;
        QHash<QString, Children> byParent;
    };

    void clearTables();
    bool insertFile(const QCSyncFilePtr &file);
    bool takeFile(const QCSyncFilePtr &file);
    void announceFileTables(quint32 oldCount, quint64 oldSize);

    QCSyncProviderChangeDelegateProtocol *m_changeDelegate = nullptr;
    bool m_started = false;
    quint32 m_filesCount = 0;
    quint64 m_totalFilesSize = 0;
    Order m_fileOrder;
    Order m_folderOrder;
    Table m_filesDictionary;
    Table m_foldersDictionary;
    // Each record's key, by record; the keys themselves are in the stores,
    // the files' apart from the folders' (a file's key is followed by the
    // key of the file entered next).
    QHash<const void *, Key *> m_fileKeys;
    QHash<const void *, Key *> m_folderKeys;
    KeyStore m_fileKeyStore;
    KeyStore m_folderKeyStore;
    QTimer *m_scheduledScansTimer = nullptr;
    double m_scheduledScansInterval = DefaultScheduledScansInterval;
};
