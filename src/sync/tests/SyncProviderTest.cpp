// The provider base: its tables, counters and their invariants, folder
// bookkeeping, and what start and stop leave behind.
#include "SyncTestSupport.h"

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
