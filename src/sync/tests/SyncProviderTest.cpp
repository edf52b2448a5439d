// The provider base: its tables, counters and their invariants, folder
// bookkeeping, and what start and stop leave behind.
#include "SyncTestSupport.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace synctest;

namespace {
QCSyncFilePtr record(const QString &path, qint64 size = 0, const QString &parentPath = QString())
{
    QCSyncFilePtr file = QCSyncFile::file();
    file->setPath(path);
    file->setParentPath(parentPath.isNull() ? QCPathUtils::stringByDeletingLastPathComponent(path) : parentPath);
    file->setIdentifier(QCPathUtils::lastPathComponent(path));
    file->setFileSize(size);
    return file;
}
} // namespace

TEST(SyncProvider, FileTablesKeepListLookupAndCountersTogether)
{
    QCSyncProvider provider;
    QSignalSpy countSpy(&provider, &QCSyncProvider::filesCountChanged);
    const QCSyncFilePtr a = record("/d/a", 10);
    const QCSyncFilePtr b = record("/d/b", 5);
    provider.addFiles({a, b});
    EXPECT_EQ(countSpy.count(), 1); // one announcement for the batch
    EXPECT_EQ(provider.filesCount(), 2u);
    EXPECT_EQ(provider.totalFilesSize(), 15u);
    EXPECT_EQ(provider.fileWithRelativePath("/d/a"), a);
    EXPECT_EQ(provider.filesWithParentPath("/d").size(), 2);

    // Records without a path or parent path are never stored.
    provider.addFile(record("/x", 7, QString(QLatin1String(""))));
    QCSyncFilePtr noPath = record("/y", 7);
    noPath->setPath(QString());
    provider.addFile(noPath);
    EXPECT_EQ(provider.filesCount(), 2u);
    EXPECT_EQ(provider.totalFilesSize(), 15u);

    // Removing a record that is not held changes nothing.
    provider.removeFile(record("/d/a", 10));
    EXPECT_EQ(provider.filesCount(), 2u);

    // A size changed after the record came in does not unbalance the total.
    a->setFileSize(1000);
    provider.removeFiles({a, b});
    EXPECT_EQ(provider.filesCount(), 0u);
    EXPECT_EQ(provider.totalFilesSize(), 0u);
    // The emptied inner file table stays.
    EXPECT_TRUE(provider.filesWithParentPath("/d").isEmpty());
    EXPECT_EQ(provider.fileWithRelativePath("/d/a"), nullptr);
}

TEST(SyncProvider, AParentsRecordsAreListedWhetherItHoldsFewOrMany)
{
    // One record held in place, a short list up to sixteen records, a table
    // beyond: the same answers either way, as records come and go across
    // the changes.
    for (const int count : {1, 2, 16, 17, 40}) {
        SCOPED_TRACE(count);
        QCSyncProvider provider;
        QList<QCSyncFilePtr> records;
        for (int i = 0; i < count; ++i)
            records << record(QStringLiteral("/d/file %1").arg(i), 1);
        const QCSyncFilePtr elsewhere = record("/e/other", 1);
        provider.addFiles(records + QList<QCSyncFilePtr>{elsewhere});
        const auto listed = [&provider](const char *parent) {
            QSet<QCSyncFileProtocol *> out;
            for (const QCSyncFilePtr &file : provider.filesWithParentPath(QString::fromLatin1(parent)))
                out.insert(file.get());
            return out;
        };
        QSet<QCSyncFileProtocol *> expected;
        for (const QCSyncFilePtr &file : std::as_const(records))
            expected.insert(file.get());
        EXPECT_EQ(listed("/d"), expected);
        EXPECT_EQ(provider.filesWithParentPath("/d").size(), count) << "each record once";
        for (int i = 0; i < count; i += 2) {
            provider.removeFile(records[i]);
            expected.remove(records[i].get());
        }
        EXPECT_EQ(listed("/d"), expected);
        EXPECT_EQ(listed("/e"), QSet<QCSyncFileProtocol *>{elsewhere.get()});
        for (int i = 1; i < count; i += 2)
            provider.removeFile(records[i]);
        EXPECT_TRUE(provider.filesWithParentPath("/d").isEmpty());
        // A parent emptied takes records again.
        provider.addFile(records[0]);
        EXPECT_EQ(provider.filesWithParentPath("/d"), QList<QCSyncFilePtr>{records[0]});
    }
}

TEST(SyncProvider, APathHoldsOneRecordWhateverIsAdded)
{
    QCSyncProvider provider;
    const QCSyncFilePtr first = record("/a", 4);
    provider.addFile(first);
    provider.addFile(first); // the same record again
    EXPECT_EQ(provider.filesCount(), 1u);
    EXPECT_EQ(provider.files().size(), 1);

    const QCSyncFilePtr second = record("/a", 6); // another record, same path
    provider.addFiles({second, record("/b", 1), second});
    EXPECT_EQ(provider.filesCount(), 2u);
    EXPECT_EQ(provider.totalFilesSize(), 7u);
    EXPECT_EQ(provider.fileWithRelativePath("/a"), second);
    EXPECT_FALSE(provider.files().contains(first));

    // A record whose path changed since it came in still leaves its own entry.
    second->setPath("/renamed");
    provider.removeFile(second);
    EXPECT_EQ(provider.fileWithRelativePath("/a"), nullptr);
    EXPECT_EQ(provider.filesCount(), 1u);
}

TEST(SyncProvider, FolderTablesDropEmptiedParentsAndListDeletedFoldersInOrder)
{
    QCSyncProvider provider;
    const QCSyncFilePtr top = record("/top");
    const QCSyncFilePtr mid = record("/top/mid");
    const QCSyncFilePtr leaf = record("/top/mid/leaf");
    const QCSyncFilePtr side = record("/top/side");
    for (const QCSyncFilePtr &f : {top, mid, leaf, side})
        provider.addFolder(f);

    EXPECT_EQ(provider.recursiveSubFoldersOfFolder(top), (QList<QCSyncFilePtr>{top, mid, leaf, side}));

    provider.removeFolder(leaf);
    EXPECT_EQ(provider.folderWithRelativePath("/top/mid/leaf"), nullptr);
    EXPECT_EQ(provider.recursiveSubFoldersOfFolder(mid), QList<QCSyncFilePtr>{mid});
    provider.addFolder(leaf);

    for (const QCSyncFilePtr &f : {leaf, top, mid})
        f->setFileChange(QCSyncFileProtocol::FileChangeRemoved);
    EXPECT_EQ(provider.removeDeletedFolders(), (QStringList{"/top", "/top/mid", "/top/mid/leaf"}));
    EXPECT_EQ(provider.folders(), QList<QCSyncFilePtr>{side});
    EXPECT_EQ(provider.folderWithRelativePath("/top/side"), side);
}

TEST(SyncProvider, StopEmptiesEverythingUntilTheNextStart)
{
    QCSyncProvider provider;
    provider.addFile(record("/a", 3));
    provider.addFolder(record("/f"));
    provider.stop();
    EXPECT_FALSE(provider.isStarted());
    EXPECT_EQ(provider.fileWithRelativePath("/a"), nullptr);
    EXPECT_EQ(provider.folderWithRelativePath("/f"), nullptr);
    EXPECT_EQ(provider.filesCount(), 0u);
    EXPECT_EQ(provider.totalFilesSize(), 0u);

    // Nothing is taken in while stopped.
    provider.addFile(record("/b", 3));
    EXPECT_EQ(provider.filesCount(), 0u);
    EXPECT_TRUE(provider.files().isEmpty());

    provider.start();
    provider.addFile(record("/b", 3));
    EXPECT_EQ(provider.filesCount(), 1u);
}

TEST(SyncProvider, TheScanTimerCallsItsHookRepeatedly)
{
    class Counting : public QCSyncProvider {
    public:
        int fired = 0;
        void scheduledScansTimer(QTimer *) override { ++fired; }
    };
    Counting provider;
    constexpr int intervalMs = 10;
    provider.setScheduledScansInterval(intervalMs / 1000.0);
    provider.start();
    EXPECT_TRUE(waitFor([&] { return provider.fired >= 3; }, 1000));
    provider.stop();
    const int fired = provider.fired;
    ASSERT_TRUE(testwait::waitPast(3 * intervalMs));  // three periods of the stopped timer
    EXPECT_EQ(provider.fired, fired);
}

TEST(SyncProvider, TheBaseFileOperationsDoNothing)
{
    QCSyncProvider provider;
    EXPECT_FALSE(provider.createFolderAtPath("/a", {}));
    EXPECT_FALSE(provider.createFileAtPath("/a", {}));
    EXPECT_FALSE(provider.removeFileAtPath("/a"));
    EXPECT_FALSE(provider.moveFileAtPath("/a", "/b"));
    EXPECT_TRUE(provider.fileAttributesForFile(record("/a")).isEmpty());
    EXPECT_EQ(provider.optionalFileOperations(), 0u);
}

TEST(SyncProvider, RecordsStayFoundAcrossGrowthRemovalsAndPlacesReused)
{
    QCSyncProvider provider;
    QList<QCSyncFilePtr> records;
    for (int i = 0; i < 3000; ++i)
        records << record(QStringLiteral("/d%1/file %2").arg(i % 13).arg(i), 1);
    provider.addFiles(records);
    // A record renamed since it came in, then every third record out.
    records[1]->setPath(QStringLiteral("/renamed"));
    for (int i = 0; i < 3000; i += 3)
        provider.removeFile(records[i]);
    EXPECT_EQ(provider.filesCount(), 2000u);
    EXPECT_EQ(provider.fileWithRelativePath("/d1/file 1"), records[1]);
    EXPECT_EQ(provider.relativePathOfFile(records[1]), "/d1/file 1");
    provider.removeFile(records[1]);
    EXPECT_EQ(provider.fileWithRelativePath("/d1/file 1"), nullptr);

    // New records at the paths let go take the places of the keys that left.
    for (int i = 0; i < 3000; i += 3) {
        records[i] = record(QStringLiteral("/d%1/file %2").arg(i % 13).arg(i), 2);
        provider.addFile(records[i]);
    }
    EXPECT_EQ(provider.filesCount(), 2999u);
    EXPECT_EQ(provider.totalFilesSize(), 1999u + 2 * 1000u);
    for (int i = 0; i < 3000; ++i) {
        const QString path = QStringLiteral("/d%1/file %2").arg(i % 13).arg(i);
        ASSERT_EQ(provider.fileWithRelativePath(path), i == 1 ? QCSyncFilePtr() : records[i]) << i;
        if (i != 1) {
            ASSERT_EQ(provider.relativePathOfFile(records[i]), path) << i;
        }
    }
}

namespace {
// What the provider tells of the record entered after `file`: the hash of
// its path, or -1 when it tells nothing.
qint64 enteredAfter(const QCSyncProvider &provider, const QCSyncFilePtr &file, QCSyncProvider::EntryCursor &cursor)
{
    const QString path = file->path();
    size_t next = 0;
    if (!provider.hashOfFileEnteredAfter(*file, QCHashedPath::hashOf(path), path, cursor, &next))
        return -1;
    return static_cast<qint64>(next & 0x7fffffffffffffff);
}

qint64 hashOfPath(const QCSyncFilePtr &file)
{
    return static_cast<qint64>(QCHashedPath::hashOf(file->path()) & 0x7fffffffffffffff);
}

// Asks about each of `records` in turn and answers how many times the
// provider told of one: each time, the record after it in the list.
int askInOrder(const QCSyncProvider &provider, const QList<QCSyncFilePtr> &records,
               QCSyncProvider::EntryCursor &cursor)
{
    int told = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qint64 next = enteredAfter(provider, records[i], cursor);
        if (next == -1)
            continue;
        ++told;
        EXPECT_LT(i + 1, records.size());
        if (i + 1 < records.size()) {
            EXPECT_EQ(next, hashOfPath(records[i + 1])) << i;
        }
    }
    return told;
}
} // namespace

TEST(SyncProvider, TheFileRecordEnteredNextIsToldOrNothingIs)
{
    constexpr int Count = 2500;
    QCSyncProvider provider;
    QList<QCSyncFilePtr> records;
    for (int i = 0; i < Count; ++i)
        records << record(QStringLiteral("/d%1/file %2").arg(i % 7).arg(i));
    // A folder entered among the files is never told of.
    provider.addFiles(records.mid(0, Count / 2));
    provider.addFolder(record(QStringLiteral("/d0/folder")));
    provider.addFiles(records.mid(Count / 2));

    // In the order of entry, across the ends of the store's blocks (where
    // nothing may be told), and the last record tells nothing.
    QCSyncProvider::EntryCursor cursor;
    EXPECT_GE(askInOrder(provider, records, cursor), Count - 10);
    EXPECT_EQ(enteredAfter(provider, records.last(), cursor), -1);

    // Out of order, whatever is told is right; back in order, the cursor
    // finds its way again.
    for (int i = Count - 1; i >= 0; i -= 2) {
        const qint64 next = enteredAfter(provider, records[i], cursor);
        EXPECT_TRUE(next == -1 || (i + 1 < Count && next == hashOfPath(records[i + 1]))) << i;
    }
    EXPECT_GE(askInOrder(provider, records, cursor), Count - 100);

    // A record that left is told of no more, and tells nothing; nor does a
    // record the side does not hold, nor one asked about under another path.
    provider.removeFile(records[11]);
    const auto fresh = [] { return QCSyncProvider::EntryCursor(); };
    for (QCSyncProvider::EntryCursor c : {fresh(), cursor}) {
        EXPECT_EQ(enteredAfter(provider, records[10], c), -1);
        EXPECT_EQ(enteredAfter(provider, records[11], c), -1);
        EXPECT_EQ(enteredAfter(provider, record(QStringLiteral("/d1/file 1")), c), -1);
    }
    const QCSyncFilePtr renamed = record(QStringLiteral("/d6/file 20"));
    QCSyncProvider::EntryCursor c;
    EXPECT_EQ(enteredAfter(provider, renamed, c), -1);
    records[20]->setPath(QStringLiteral("/renamed"));
    EXPECT_EQ(enteredAfter(provider, records[20], c), -1);
}

TEST(SyncProvider, AnEntryCursorKeptOverAStopOrFromAnotherSideReadsNothingOfOld)
{
    QList<QCSyncFilePtr> records;
    for (int i = 0; i < 200; ++i)
        records << record(QStringLiteral("/d/file %1").arg(i));
    QCSyncProvider provider;
    QCSyncProvider other;
    provider.addFiles(records);
    other.addFiles(records.mid(100));
    QCSyncProvider::EntryCursor cursor;
    ASSERT_EQ(enteredAfter(provider, records[5], cursor), hashOfPath(records[6]));

    // A place on the first side means nothing to the other.
    EXPECT_GE(askInOrder(other, records.mid(100), cursor), 99 - 64);
    EXPECT_EQ(enteredAfter(other, records[5], cursor), -1);

    // Every key of before the stop is gone; the records come back in
    // another order and are told of in it.
    QCSyncProvider::EntryCursor beforeStop;
    ASSERT_EQ(enteredAfter(provider, records[7], beforeStop), hashOfPath(records[8]));
    provider.stop();
    EXPECT_EQ(enteredAfter(provider, records[8], beforeStop), -1);
    EXPECT_EQ(enteredAfter(provider, records[6], cursor), -1);
    provider.start();
    const QList<QCSyncFilePtr> reversed(records.rbegin(), records.rend());
    provider.addFiles(reversed);
    EXPECT_GE(askInOrder(provider, reversed, cursor), 199 - 64);
}

TEST(SyncProvider, FilesAndFoldersKeepTheirOrderOfEntryThroughRemovals)
{
    QCSyncProvider provider;
    QList<QCSyncFilePtr> files;
    QList<QCSyncFilePtr> folders;
    for (int i = 0; i < 200; ++i) {
        files << record(QStringLiteral("/f%1/file").arg(i));
        folders << record(QStringLiteral("/f%1").arg(i), 0, QStringLiteral("/"));
    }
    provider.addFiles(files);
    for (const QCSyncFilePtr &folder : std::as_const(folders))
        provider.addFolder(folder);

    // Most records leave, from the front, from the back and between: the
    // holes they leave are closed on the way; then one comes back, and a
    // record held already is not entered twice.
    QList<QCSyncFilePtr> keptFiles;
    QList<QCSyncFilePtr> keptFolders;
    for (int i = 0; i < 200; ++i) {
        if (i % 5 == 2) {
            keptFiles << files[i];
            keptFolders << folders[i];
            continue;
        }
        provider.removeFile(files[i]);
        provider.removeFolder(folders[i]);
    }
    provider.addFile(files[0]);
    provider.addFolder(folders[0]);
    provider.addFile(files[2]);
    provider.addFolder(folders[2]);
    keptFiles << files[0];
    keptFolders << folders[0];

    EXPECT_EQ(provider.files(), keptFiles);
    EXPECT_EQ(provider.folders(), keptFolders);
    EXPECT_EQ(provider.filesCount(), 41u);
    for (const QCSyncFilePtr &file : std::as_const(keptFiles))
        EXPECT_EQ(provider.fileWithRelativePath(file->path()), file);

    // Every kept record still leaves, wherever the closing of holes put it.
    provider.removeFiles(keptFiles);
    for (const QCSyncFilePtr &folder : std::as_const(keptFolders))
        provider.removeFolder(folder);
    EXPECT_TRUE(provider.files().isEmpty());
    EXPECT_TRUE(provider.folders().isEmpty());
    EXPECT_EQ(provider.filesCount(), 0u);
    EXPECT_TRUE(provider.foldersWithParentPath(QStringLiteral("/")).isEmpty());
}
