// The stream copy: what it reports and when, short writes, cancellation, and
// file streams that keep nothing half-written.
#include "SyncTestSupport.h"

#include "platform/OperationQueue.h"
#include "sync/QCFMTransferOperation.h"
#include "sync/QCFMTransferOperationDelegateProtocol.h"
#include "sync/QCFileInputStream.h"
#include "sync/QCFileOutputStream.h"
#include "sync/QCSyncFileTransfer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

using namespace synctest;

namespace {

// Yields `total` bytes in reads of at most `chunk`.
class PatternInput : public QCInputStream {
public:
    // The stream is read on the queue's thread while the test looks on from its own, so the
    // counter is atomic. It belongs to the test and may be null when the number of reads does not
    // matter.
    PatternInput(qint64 total, qint64 chunk, std::atomic<int> *reads = nullptr)
        : m_total(total)
        , m_chunk(chunk)
        , m_reads(reads)
    {
    }
    bool open() override { return true; }
    qint64 read(char *buffer, qint64 maxLength) override
    {
        if (m_reads)
            ++*m_reads;
        // The smallest of three limits wins: the caller's buffer, the chunk, and what is left.
        // With a total of 10 and a huge chunk the first read gives 10 and the second 0, which the
        // copy takes as the end of the data.
        const qint64 count = std::min({maxLength, m_chunk, m_total - m_position});
        // Each byte depends on its position in the whole stream, not in this buffer, so the
        // content is the same however the reads are split.
        for (qint64 i = 0; i < count; ++i)
            buffer[i] = static_cast<char>((m_position + i) % 251);
        m_position += count;
        return count;
    }
    void close() override {}
    QCError streamError() const override { return QCError(); }

private:
    qint64 m_total;
    qint64 m_chunk;
    qint64 m_position = 0;
    std::atomic<int> *m_reads;
};

// Takes at most `limit` bytes in all; records how it was closed.
class LimitedOutput : public QCOutputStream {
public:
    LimitedOutput(qint64 limit, std::atomic<int> *closedComplete)
        : m_limit(limit)
        , m_closedComplete(closedComplete)
    {
    }
    bool open() override { return true; }
    qint64 write(const char *, qint64 length) override
    {
        // Once the limit is near, less is taken than offered. With a limit of 2500 and writes of
        // 1000 the results are 1000, 1000 and 500, and the last one is the short write.
        const qint64 taken = std::min(length, m_limit - m_written);
        m_written += taken;
        return taken;
    }
    // Stores 1 for a complete close and 0 for an incomplete one. The tests start the value at -1,
    // so a stream that was not closed at all can be told from both.
    bool close(bool complete) override
    {
        *m_closedComplete = complete ? 1 : 0;
        return complete;
    }
    // Returns the error whether or not a write fell short, so it means something only after the
    // copy has seen a failure.
    QCError streamError() const override
    {
        return QCError(NSPOSIXErrorDomain, 28, QCError::userInfoWithMessage(QStringLiteral("No space left")));
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
    std::atomic<int> *m_closedComplete;
};

// Puts every kind of report into one list, so that a test can check the order across kinds and not
// just how many came. The tests compare the list after the operation has finished.
struct Reports : public QCFMTransferOperationDelegateProtocol {
    QStringList events;
    QList<qint64> progress;
    QCError error;
    void transferWillBeginForOperation(QCFMTransferOperation *) override { events << "begin"; }
    void transferDidFinishForOperation(QCFMTransferOperation *) override { events << "end"; }
    void transferFailedWithErrorOperation(const QCError &e, QCFMTransferOperation *) override
    {
        events << "failed";
        error = e;
    }
    // The byte count is a running total, not the size of the last piece: the last one reported
    // equals the length of the source.
    void transferredBytes(qint64 bytes, qint64, QCFMTransferOperation *) override
    {
        events << "progress";
        progress << bytes;
    }
};

// Gives false if the wait runs out, so callers assert on it before they look at any result. The
// streams and the operation hold plain pointers to the caller's locals, which is why the caller
// has to stay until the end.
bool runToEnd(OperationQueue &queue, const std::shared_ptr<QCFMTransferOperation> &operation)
{
    queue.addOperation(operation);
    return waitFor([&] { return operation->isFinished(); });
}

} // namespace

TEST(TransferOperation, ReportsBeginProgressAndEndInOrder)
{
    struct Case {
        qint64 total;
        // The second case claims 999 bytes for a source of 10 and must still end normally: the end
        // of the copy comes from the source, not from this number.
        qint64 claimed; // what the creator said the size would be
        QStringList expected;
    };
    // The source's chunk of 1 << 30 sets no limit here, so the operation's own buffer decides the
    // number of progress reports. An empty source has none, yet still begins and ends.
    const QList<Case> cases = {
        {0, 0, {"begin", "end"}},
        {10, 999, {"begin", "progress", "end"}},
        {600000, 600000, {"begin", "progress", "progress", "progress", "end"}},
    };
    OperationQueue queue(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        Reports reports;
        std::atomic<int> closed{-1};
        auto operation = std::make_shared<QCFMTransferOperation>(std::make_unique<PatternInput>(c.total, 1 << 30),
                                                                 std::make_unique<LimitedOutput>(1 << 30, &closed),
                                                                 c.claimed, &reports);
        ASSERT_TRUE(runToEnd(queue, operation));
        EXPECT_EQ(reports.events, c.expected);
        EXPECT_EQ(operation->transferredLength(), c.total);
        EXPECT_EQ(closed.load(), 1);
        // The empty source reports no progress, and last() may not be called on an empty list.
        if (!reports.progress.isEmpty()) {
            EXPECT_EQ(reports.progress.last(), c.total);
        }
    }
}

// The source gives 1000 bytes a read and the output takes 2500 in all. Two writes succeed and are
// reported; the third takes 500 of 1000 and fails the copy, with no progress report for that part
// and no "end" after it.
TEST(TransferOperation, AShortWriteFailsOnceAndStopsReading)
{
    OperationQueue queue;
    Reports reports;
    std::atomic<int> reads{0};
    std::atomic<int> closed{-1};
    auto operation = std::make_shared<QCFMTransferOperation>(std::make_unique<PatternInput>(1 << 22, 1000, &reads),
                                                             std::make_unique<LimitedOutput>(2500, &closed), 1 << 22,
                                                             &reports);
    ASSERT_TRUE(runToEnd(queue, operation));
    EXPECT_EQ(reports.events, (QStringList{"begin", "progress", "progress", "failed"}));
    EXPECT_EQ(reports.error.code(), 28);
    // A fourth read would show that the copy went on after the short write.
    EXPECT_EQ(reads.load(), 3);
    EXPECT_EQ(closed.load(), 0); // closed incomplete: nothing kept
}

// Cancels from inside a progress report. At 4096 bytes a read the source would last for 16384
// reads, so a cancellation that came to nothing would show up as many more reports.
TEST(TransferOperation, ACancelledCopyReportsNothingAfterwards)
{
    struct Cancelling : Reports {
        // Filled in after construction, because the operation needs the address of this object
        // first, and before the operation is queued, because the first progress report uses it.
        std::shared_ptr<QCFMTransferOperation> operation;
        void transferredBytes(qint64 bytes, qint64 total, QCFMTransferOperation *op) override
        {
            // Recorded before the cancellation, so this one report is in the expected list.
            Reports::transferredBytes(bytes, total, op);
            operation->cancel();
        }
    };
    OperationQueue queue;
    Cancelling reports;
    std::atomic<int> closed{-1};
    reports.operation = std::make_shared<QCFMTransferOperation>(std::make_unique<PatternInput>(1 << 26, 4096),
                                                                std::make_unique<LimitedOutput>(1 << 30, &closed),
                                                                1 << 26, &reports);
    ASSERT_TRUE(runToEnd(queue, reports.operation));
    ASSERT_TRUE(testwait::waitPast(0));  // past any report posted before its end
    EXPECT_EQ(reports.events, (QStringList{"begin", "progress"}));
    EXPECT_EQ(closed.load(), 0);
    // Cancelling also detaches the delegate, which is what keeps later reports from reaching it.
    EXPECT_EQ(reports.operation->delegate(), nullptr);
}

TEST(TransferOperation, FileStreamsReplaceTheDestinationOnlyWhenComplete)
{
    QTemporaryDir root;
    writeFile(root.path(), "/source", QByteArray(300000, 'n'));
    writeFile(root.path(), "/kept", "old contents");

    // A complete copy replaces the file.
    OperationQueue queue;
    Reports reports;
    auto copy = std::make_shared<QCFMTransferOperation>(std::make_unique<QCFileInputStream>(root.path() + "/source"),
                                                        std::make_unique<QCFileOutputStream>(root.path() + "/kept", false),
                                                        300000, &reports);
    ASSERT_TRUE(runToEnd(queue, copy));
    EXPECT_EQ(reports.events.last(), "end");
    EXPECT_EQ(readFile(root.path(), "/kept"), QByteArray(300000, 'n'));

    // An output closed incomplete leaves the old file and no other behind.
    writeFile(root.path(), "/kept", "old contents");
    {
        QCFileOutputStream partial(root.path() + "/kept", false);
        ASSERT_TRUE(partial.open());
        EXPECT_EQ(partial.write("new", 3), 3);
        EXPECT_FALSE(partial.close(false));
    }
    {
        // Not closed on purpose: leaving the block destroys the stream, and that alone has to
        // discard the data, so "/fresh" must not appear in the listing below.
        QCFileOutputStream dropped(root.path() + "/fresh", false);
        ASSERT_TRUE(dropped.open());
        dropped.write("half", 4);
    }
    EXPECT_EQ(readFile(root.path(), "/kept"), "old contents");
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), (QStringList{"kept", "source"}));

    // A source that cannot be read fails with a clear error.
    Reports missing;
    // The begin report comes even though the source cannot be opened, so a delegate must expect a
    // failure straight after it.
    auto failing = std::make_shared<QCFMTransferOperation>(std::make_unique<QCFileInputStream>(root.path() + "/missing"),
                                                           std::make_unique<QCFileOutputStream>(root.path() + "/out", false),
                                                           0, &missing);
    ASSERT_TRUE(runToEnd(queue, failing));
    EXPECT_EQ(missing.events, (QStringList{"begin", "failed"}));
    EXPECT_TRUE(missing.error.message().contains("/missing")) << missing.error.message().toStdString();
    EXPECT_FALSE(exists(root.path(), "/out"));
}

TEST(TransferOperation, AGuardedCopyNeverReplacesWhatWasSavedWhileItRan)
{
    // The caller supplies the error, and the stream hands it back from streamError() when it
    // refuses to replace the destination.
    const QCError changed(QCSyncFileTransferErrorDomain, QCSyncFileTransfer::DestinationChangedError,
                          QCError::userInfoWithMessage(QStringLiteral("changed meanwhile")));
    struct Case {
        const char *name;
        bool existsAtGuard;
        // What someone else does to the destination while the copy runs.
        std::function<void(const QString &root)> meanwhile;
        bool copyKept;
        QByteArray expected; // what the destination holds afterwards; empty: nothing
    };
    const QList<Case> cases = {
        {"left alone", true, [](const QString &) {}, true, "copied"},
        {"nothing there before or after", false, [](const QString &) {}, true, "copied"},
        // Same size, so only the modification time tells.
        {"saved in place", true, [](const QString &root) { writeFile(root, "/doc", "user's"); }, false, "user's"},
        {"saved by replacing", true,
         [](const QString &root) {
             // The old file is removed first because QFile::rename() does not overwrite an
             // existing one.
             writeFile(root, "/doc.new", "a new version");
             QFile::remove(root + "/doc");
             QFile::rename(root + "/doc.new", root + "/doc");
         },
         false, "a new version"},
        {"removed", true, [](const QString &root) { QFile::remove(root + "/doc"); }, false, ""},
        {"created", false, [](const QString &root) { writeFile(root, "/doc", "made meanwhile"); }, false, "made meanwhile"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        if (c.existsAtGuard) {
            writeFile(root.path(), "/doc", "before");
            // An earlier date than any change made meanwhile, even on a file system that keeps whole seconds.
            ASSERT_TRUE(setModificationTime(root.path() + "/doc", QDateTime::currentDateTime().addSecs(-60)));
        }
        QCFileOutputStream output(root.path() + "/doc", false);
        // The order matters: the guard notes the destination as it is now, so it has to come
        // before the change made by the case, and close() compares against it.
        ASSERT_TRUE(output.guardDestination(changed));
        ASSERT_TRUE(output.open());
        c.meanwhile(root.path());
        // The write succeeds even when the destination has changed, since the bytes go to a
        // temporary file. The change comes to light at close(true), which then returns false.
        ASSERT_EQ(output.write("copied", 6), 6);
        EXPECT_EQ(output.close(true), c.copyKept);
        if (!c.copyKept) {
            EXPECT_EQ(output.streamError().code(), QCSyncFileTransfer::DestinationChangedError);
        }
        // readFile() gives an empty array for a missing file too, so existence is checked on its
        // own.
        EXPECT_EQ(exists(root.path(), "/doc"), !c.expected.isEmpty());
        EXPECT_EQ(readFile(root.path(), "/doc"), c.expected);
        // The copy's temporary file went with it.
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), c.expected.isEmpty() ? 0 : 1);
    }
    // An appending stream writes in place and cannot guard.
    QTemporaryDir root;
    EXPECT_FALSE(QCFileOutputStream(root.path() + "/log", true).guardDestination(changed));
}

TEST(TransferOperation, TheSharedCopyQueueRunsAtMostTenCopiesAtOnce)
{
    // Sources that hold their copy open until the test lets them go.
    struct Gate {
        std::atomic<bool> open{false};
        std::atomic<int> running{0};
        std::atomic<int> mostRunning{0};
    };
    class GatedInput : public QCInputStream {
    public:
        explicit GatedInput(Gate *gate)
            : m_gate(gate)
        {
        }
        bool open() override
        {
            const int now = ++m_gate->running;
            int most = m_gate->mostRunning.load();
            // Raises the peak without a lock. A failed exchange loads the current value into
            // "most": with now at 4 and most at 3, if another thread has stored 5 the exchange
            // fails, most becomes 5 and the loop ends without lowering the peak.
            while (now > most && !m_gate->mostRunning.compare_exchange_weak(most, now)) {
            }
            // Holds the queue's thread, and with it one of the queue's places, until the test
            // opens the gate.
            while (!m_gate->open)
                QThread::msleep(1);
            return true;
        }
        // No data at all, so once the gate is open the copy goes straight to its end.
        qint64 read(char *, qint64) override { return 0; }
        // The count covers the time from open() to close(), so it falls while the operation is
        // still finishing.
        void close() override { --m_gate->running; }
        QCError streamError() const override { return QCError(); }

    private:
        Gate *m_gate;
    };

    // Declared before the list of operations, whose inputs point to it, so it is destroyed after
    // that list.
    Gate gate;
    std::atomic<int> closedComplete{-1};
    OperationQueue &queue = QCSyncFileTransfer::sharedTransferQueue();
    EXPECT_EQ(&queue, &QCSyncFileTransfer::sharedTransferQueue());
    QList<std::shared_ptr<QCFMTransferOperation>> operations;
    for (int i = 0; i < 12; ++i) {
        operations << std::make_shared<QCFMTransferOperation>(std::make_unique<GatedInput>(&gate),
                                                              std::make_unique<LimitedOutput>(0, &closedComplete), 0, nullptr);
        queue.addOperation(operations.last());
    }
    ASSERT_TRUE(waitFor([&] { return gate.running == 10; }));
    // The other two wait their turn: the queue runs no more than that at once.
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 10);
    EXPECT_EQ(gate.mostRunning, 10);
    gate.open = true;
    // Needed even apart from the check: the copies use the gate and the closed flag on this stack,
    // and the shared queue outlives the test.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(operations.cbegin(), operations.cend(), [](const auto &o) { return o->isFinished(); });
    }));
    // The last two copies have run by now, so a peak still at 10 shows that they started as places
    // came free and not on top of the others.
    EXPECT_EQ(gate.mostRunning, 10);
}
