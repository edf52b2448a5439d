// Folder events from inotify: changed folders reported once per latency, new
// folders watched as they appear, in-place writes seen, lost events told as
// "scan everything below".
#include "EventLoopWait.h"

#include "platform/FolderEventStream.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using testwait::waitFor;

namespace {
// ASSERT_TRUE leaves only this helper, so a test goes on after a failed open although it is marked
// failed. The default mode empties an existing file; ReadWrite keeps its contents and overwrites
// from the start.
void write(const QString &path, const QByteArray &data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode));
    file.write(data);
}

// Collects the stream's reports across batches without clearing, so a test can tell that something
// was not said twice. The slot holds this object's address, so it must not be copied or moved.
struct Reports {
    QStringList paths;
    QStringList deep;
    int batches = 0;
    explicit Reports(FolderEventStream &stream)
    {
        QObject::connect(&stream, &FolderEventStream::eventsReported, [this](const QStringList &p, const QStringList &d) {
            ++batches;
            paths << p;
            deep << d;
        });
    }
};
} // namespace

TEST(FolderEventStream, ReportsChangedFoldersOncePerLatency)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("sub");
    write(root.path() + "/sub/existing", "abc");
    FolderEventStream stream(root.path(), 0.05);
    Reports reports(stream);
    ASSERT_TRUE(stream.start());
    EXPECT_EQ(stream.watchCount(), 2);

    write(root.path() + "/top", "1");
    // ReadWrite does not truncate: "abc" becomes "xbc", still 3 bytes, so neither the size nor the
    // folder's entries change.
    write(root.path() + "/sub/existing", "x", QIODevice::ReadWrite); // in place, same size
    ASSERT_TRUE(waitFor([&] { return reports.batches == 1; }));
    QStringList paths = reports.paths;
    // Both writes fall within one latency and arrive as one batch, in which a folder may stand
    // more than once.
    paths.removeDuplicates();
    EXPECT_EQ(paths, (QStringList{root.path() + "/", root.path() + "/sub/"}));
    EXPECT_TRUE(reports.deep.isEmpty());
}

TEST(FolderEventStream, NewFoldersAreWatchedAsTheyAppearAndGoneOnesDropped)
{
    QTemporaryDir root;
    FolderEventStream stream(root.path(), 0.03);
    Reports reports(stream);
    ASSERT_TRUE(stream.start());
    QDir(root.path()).mkpath("a/b");
    // The root, a and a/b. The file is written only once the watch on a/b counts, so its report
    // has to come from that watch.
    ASSERT_TRUE(waitFor([&] { return stream.watchCount() == 3; }));
    write(root.path() + "/a/b/file", "x");
    ASSERT_TRUE(waitFor([&] { return reports.paths.contains(root.path() + "/a/b/"); }));

    ASSERT_TRUE(QDir(root.path() + "/a").removeRecursively());
    ASSERT_TRUE(waitFor([&] { return stream.watchCount() == 1; }));
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
}

TEST(FolderEventStream, LostEventsAskForEverythingBelowToBeScanned)
{
    // More events than the kernel keeps while nobody reads them (three per file).
    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    const int queued = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 16384;
    if (queued <= 0 || queued > 200000)
        GTEST_SKIP() << "the kernel keeps too many events to overflow here";
    QTemporaryDir root;
    FolderEventStream stream(root.path(), 0.03);
    Reports reports(stream);
    ASSERT_TRUE(stream.start());
    const QByteArray base = QFile::encodeName(root.path());
    // With a limit of 16384 this makes 8192 files, and their 24576 events overflow the queue,
    // since the test does not run the event loop meanwhile.
    for (int i = 0; i < queued / 2; ++i) {
        const QByteArray name = base + "/f" + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
        ::unlink(name.constData());
    }
    ASSERT_TRUE(waitFor([&] { return !reports.deep.isEmpty(); }));
    EXPECT_EQ(reports.deep.first(), root.path() + "/");
}

TEST(FolderEventStream, FoldersBeyondTheWatchLimitAskForADeepScanOnce)
{
    QTemporaryDir root;
    for (const char *folder : {"a", "b", "c/d"})
        QDir(root.path()).mkpath(folder);
    FolderEventStream stream(root.path(), 0.03);
    stream.setMaximumWatchCount(2);
    Reports reports(stream);
    ASSERT_TRUE(stream.start());
    // Five folders exist (the root, a, b, c and c/d), but two may be watched.
    EXPECT_EQ(stream.watchCount(), 2);
    // Nothing has been changed since the start: this batch comes from start() alone.
    ASSERT_TRUE(waitFor([&] { return reports.batches == 1; }));
    EXPECT_EQ(reports.deep, QStringList{root.path() + "/"});

    // Still at the limit: a change in a watched folder is told as usual, and
    // the unwatched ones are not said again.
    write(root.path() + "/new", "x");
    QDir(root.path()).mkpath("e");
    ASSERT_TRUE(waitFor([&] { return reports.batches == 2; }));
    // The list adds up over batches, so one entry means that the second batch, new folder e
    // included, asked for no further deep scan.
    EXPECT_EQ(reports.deep, QStringList{root.path() + "/"});
    EXPECT_TRUE(reports.paths.contains(root.path() + "/"));
    EXPECT_EQ(stream.watchCount(), 2);
}
