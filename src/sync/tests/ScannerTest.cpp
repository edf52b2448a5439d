// Folder scanners: batching, deep and shallow walks, folders that cannot be
// listed, names that are not text, and scan operations with their delegate.
#include "SyncTestSupport.h"

#include "platform/OperationQueue.h"
#include "sync/QCFMScanOperation.h"
#include "sync/QCFMScanOperationDelegateProtocol.h"
#include "sync/QCFMScanner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace synctest;

namespace {

// Keeps a copy of each batch in order of arrival, so a test can look at them after the scanner,
// often a temporary, is gone. It answers true to every batch.
struct Batches : public QCFSScannerDelegateProtocol {
    QList<QCFSScanBatch> batches;
    int began = 0;
    int finished = 0;
    void scannerWillBeginScan(QCFSScanner *) override { ++began; }
    bool scannedFiles(const QCFSScanBatch &batch, QCFSScanner *) override
    {
        batches << batch;
        return true;
    }
    void scannerDidFinishScan(QCFSScanner *) override { ++finished; }
};

// Fills a folder, given from the root with a leading slash, with files f0, f1 and so on. The
// folder is made first, so it exists even for a count of zero.
void makeFiles(const QString &root, const QString &folder, int count)
{
    QDir().mkpath(root + folder);
    for (int i = 0; i < count; ++i)
        writeFile(root, QStringLiteral("%1/f%2").arg(folder).arg(i), "x");
}

} // namespace

TEST(Scanner, DeepScanDeliversAfterFiveHundredFilesAndOnceMoreAtTheEnd)
{
    QTemporaryDir root;
    for (const char *folder : {"/s1", "/s2", "/s3", "/s4"})
        makeFiles(root.path(), folder, 300);
    Batches delegate;
    QCFMScanner scanner(root.path(), &delegate);
    scanner.deepScanFolders({"/"});

    // The files are counted between folders, so a batch is not cut at 500 exactly: after the root
    // and one folder there are 300, after the next 600, and the batch goes out. The other two
    // folders fill the second, and a closing batch comes although nothing is left.
    ASSERT_EQ(delegate.batches.size(), 3);
    EXPECT_EQ(delegate.batches[0].files.size(), 600);
    EXPECT_EQ(delegate.batches[0].parentFolders.size(), 3);
    EXPECT_EQ(delegate.batches[0].parentFolders.first(), "/");
    // All four subfolders are found while the root is listed, so they are in the first batch,
    // although only two of them have been listed themselves by then.
    EXPECT_EQ(delegate.batches[0].folders.size(), 4);
    EXPECT_EQ(delegate.batches[1].files.size(), 600);
    EXPECT_EQ(delegate.batches[1].parentFolders.size(), 2);
    EXPECT_TRUE(delegate.batches[2].files.isEmpty());
    EXPECT_TRUE(delegate.batches[2].parentFolders.isEmpty());
    EXPECT_EQ(delegate.began, 1);
    EXPECT_EQ(delegate.finished, 1);
    // Takes whichever subfolder was listed first, since the order in which a directory gives its
    // entries is not fixed.
    EXPECT_TRUE(delegate.batches[0].files.contains(delegate.batches[0].parentFolders[1] + "/f0"));
}

TEST(Scanner, FoldersDoNotFillADeepBatchButCountInAShallowOne)
{
    QTemporaryDir root;
    for (int i = 0; i < 520; ++i)
        QDir().mkpath(root.path() + QStringLiteral("/d%1").arg(i));

    Batches deep;
    QCFMScanner(root.path(), &deep).deepScanFolders({"/"});
    ASSERT_EQ(deep.batches.size(), 1);
    EXPECT_EQ(deep.batches[0].folders.size(), 520);
    // The root and its 520 subfolders were each listed. With no files the limit is never reached,
    // so everything arrives in the closing batch.
    EXPECT_EQ(deep.batches[0].parentFolders.size(), 521);

    Batches shallow;
    QCFMScanner(root.path(), &shallow).shallowScanFolders({"/"});
    // Here the 520 folders count as items and pass the limit, so they go out at once and an empty
    // closing batch follows. The subfolders are not listed, which leaves the root as the only
    // parent.
    ASSERT_EQ(shallow.batches.size(), 2);
    EXPECT_EQ(shallow.batches[0].folders.size(), 520);
    EXPECT_EQ(shallow.batches[0].parentFolders, QStringList{"/"});
    EXPECT_TRUE(shallow.batches[1].folders.isEmpty());
}

TEST(Scanner, ItemsCarryTheirOwnAttributesAndLinkDestinations)
{
    QTemporaryDir root;
    writeFile(root.path(), "/a.txt", "12345");
    // The target is relative on purpose: the destination is expected below just as it is written
    // in the link, not resolved against the root.
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(root.path() + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.path() + "/pipe").constData(), 0600), 0);
    Batches delegate;
    QCFMScanner(root.path(), &delegate).shallowScanFolders({"/"});
    // Refers into the delegate's list, which is fine because the scan has ended and no further
    // batch can move the elements.
    const QCFSScanBatch &batch = delegate.batches.first();
    ASSERT_TRUE(batch.files.contains("/a.txt"));
    EXPECT_EQ(batch.files["/a.txt"].attributes.value(NSFileSize).toLongLong(), 5);
    EXPECT_EQ(batch.files["/a.txt"].attributes.value(NSFileType).toString(), NSFileTypeRegular);
    ASSERT_TRUE(batch.files.contains("/link"));
    EXPECT_EQ(batch.files["/link"].attributes.value(NSFileType).toString(), NSFileTypeSymbolicLink);
    EXPECT_EQ(batch.files["/link"].symbolicLinkDestination, "a.txt");
    EXPECT_FALSE(batch.files.contains("/pipe")); // other kinds are never in a batch
}

TEST(Scanner, NamesThatAreNotTextAreLeftOutAndSaidSoNewlinesAreFine)
{
    QTemporaryDir root;
    writeFile(root.path(), "/line\nbreak", "n");
    // Put together as bytes, since 0xff and 0xfe never occur in UTF-8. The second escape ends at
    // the "n" because that is no hex digit; a letter from a to f there would become part of it.
    const QByteArray bad = QFile::encodeName(root.path()) + "/bad\xff\xfename";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    // Stands before the assertion so that it also runs when that one leaves the test, and after
    // root so that it is destroyed while the folder still exists.
    const UnlinkAtEnd removeBad(bad);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Batches delegate;
    QCFMScanner(root.path(), &delegate).deepScanFolders({"/"});
    const QCFSScanBatch &batch = delegate.batches.first();
    EXPECT_TRUE(batch.files.contains("/line\nbreak"));
    EXPECT_EQ(batch.files.size(), 1);
    ASSERT_EQ(batch.problems.size(), 1);
    EXPECT_TRUE(batch.problems[0].contains("not valid UTF-8")) << batch.problems[0].toStdString();
    // A name left out is reported as a problem but does not make its folder a failed one: the root
    // still counts as listed.
    EXPECT_EQ(batch.parentFolders, QStringList{"/"});
}

TEST(Scanner, AFolderThatCannotBeListedIsAFailureNotAnEmptyFolder)
{
    UnprivilegedScope scope;
    // A privileged user can list a folder whatever its mode says, and then there would be no
    // failure to see.
    if (!scope.refusesPermissions())
        GTEST_SKIP() << "permissions cannot be refused here";
    writeFile(scope.path(), "/open/a", "1");
    writeFile(scope.path(), "/locked/b", "2");
    // Leaves the owner write permission only; listing a folder needs read permission.
    ASSERT_TRUE(QFile::setPermissions(scope.path() + "/locked", QFileDevice::WriteOwner));
    Batches delegate;
    QCFMScanner(scope.path(), &delegate).deepScanFolders({"/"});
    const QCFSScanBatch &batch = delegate.batches.first();
    EXPECT_TRUE(batch.failedFolders.contains("/locked"));
    // Among the parents it would pass for a folder that was listed and found empty, although it
    // holds b.
    EXPECT_FALSE(batch.parentFolders.contains("/locked"));
    EXPECT_TRUE(batch.parentFolders.contains("/open"));
    EXPECT_TRUE(batch.folders.contains("/locked")); // its parent still lists it
}

TEST(Scanner, AFolderReplacedByAFileMidScanIsAFailure)
{
    // Swaps the folder at the last moment: the root's listing has already named /d as a folder,
    // and it becomes a file just before its own listing is read.
    class Swapping : public QCFMScanner {
    public:
        using QCFMScanner::QCFMScanner;
        QCFSFolderListing itemsInFolder(const QString &folder) override
        {
            if (folder == "/d") {
                // The folder has to go first, as a file cannot be created under a name that a
                // folder still holds.
                QDir(basePath() + "/d").removeRecursively();
                writeFile(basePath(), "/d", "now a file");
            }
            return QCFMScanner::itemsInFolder(folder);
        }
    };
    QTemporaryDir root;
    writeFile(root.path(), "/d/inner", "x");
    Batches delegate;
    Swapping(root.path(), &delegate).deepScanFolders({"/"});
    const QCFSScanBatch &batch = delegate.batches.first();
    EXPECT_TRUE(batch.failedFolders.contains("/d"));
    EXPECT_FALSE(batch.files.contains("/d/inner"));

    // A folder that is not there at all is neither listed nor a failure.
    Batches gone;
    // Even this scan delivers its closing batch, which the two checks below rely on when they take
    // the first one.
    QCFMScanner(root.path(), &gone).shallowScanFolders({"/vanished"});
    EXPECT_TRUE(gone.batches.first().failedFolders.isEmpty());
    EXPECT_TRUE(gone.batches.first().parentFolders.isEmpty());
}

TEST(Scanner, ACancelledScanOperationTellsItsDelegateNothingMore)
{
    struct Delegate : public QCFMScanOperationDelegateProtocol {
        // Set after construction, because the operation needs the delegate's address first. The
        // operation gets only a plain pointer back, so the two do not keep each other alive.
        std::shared_ptr<QCFMScanOperation> operation;
        int began = 0;
        int batches = 0;
        int finished = 0;
        void scanWillBeginForOperation(QCFMScanOperation *) override { ++began; }
        void scannedFiles(const QCFSScanBatch &, QCFMScanOperation *) override
        {
            // Cancels from within the first report. Left alone, the 900 files would make two
            // batches, 600 after two folders and then the remaining 300, followed by the finish.
            if (++batches == 1)
                operation->cancel();
        }
        void scanDidFinishForOperation(QCFMScanOperation *) override { ++finished; }
    };
    QTemporaryDir root;
    for (const char *folder : {"/a", "/b", "/c"})
        makeFiles(root.path(), folder, 300);
    Delegate delegate;
    delegate.operation = std::make_shared<QCFMScanOperation>(root.path(), QStringList{"/"}, false, &delegate);
    delegate.operation->setSleepTimeInterval(0);
    OperationQueue queue;
    queue.addOperation(delegate.operation);
    // Waits for the operation itself, since a cancelled scan never sends the finish report that
    // the next test waits for.
    ASSERT_TRUE(waitFor([&] { return delegate.operation->isFinished(); }));
    // The delegate hears each report before the scan goes on, so all were told by its end.
    ASSERT_TRUE(testwait::waitPast(0));
    EXPECT_EQ(delegate.began, 1);
    EXPECT_EQ(delegate.batches, 1);
    EXPECT_EQ(delegate.finished, 0);
}

TEST(Scanner, AScanOperationPausesAfterEveryHundredItems)
{
    struct Delegate : public QCFMScanOperationDelegateProtocol {
        int finished = 0;
        void scanDidFinishForOperation(QCFMScanOperation *) override { ++finished; }
    };
    QTemporaryDir root;
    makeFiles(root.path(), "/a", 250);
    Delegate delegate;
    // The false makes the scan go down into subfolders: the items counted below are /a itself and
    // the 250 files in it.
    auto operation = std::make_shared<QCFMScanOperation>(root.path(), QStringList{"/"}, false, &delegate);
    operation->setSleepTimeInterval(0.05);
    OperationQueue queue;
    QElapsedTimer timer;
    // Started before the operation is queued, so that both pauses fall within the measured time.
    timer.start();
    queue.addOperation(operation);
    ASSERT_TRUE(waitFor([&] { return delegate.finished == 1; }));
    // 251 items: two pauses.
    EXPECT_GE(timer.elapsed(), 100);
}
