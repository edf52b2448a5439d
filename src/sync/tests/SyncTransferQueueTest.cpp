// The manager's transfer queue: one transfer at a time, newest first, starts
// on a later turn of the event loop, retries (bounded), the failed list, mode,
// stop, and the error delegates.
#include "SyncTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace synctest;

namespace {

// A transfer that only records its start; the test decides how it ends.
class ScriptedTransfer : public QCSyncFileTransfer {
public:
    int starts = 0;
    int cancels = 0;
    double retry = 0.0;
    std::function<void()> onStart;
    void start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    void cancel() override { ++cancels; }
    double retryTimeInterval() const override { return retry; }
    void finishNow() { postFinished(); }
    void failNow() { fail(QCError(NSPOSIXErrorDomain, 5, QCError::userInfoWithMessage(QStringLiteral("I/O error")))); }
};
using ScriptedPtr = QSharedPointer<ScriptedTransfer>;

class CountingManager : public QCSyncManager {
public:
    using QCSyncManager::QCSyncManager;
    int queuedHooks = 0;
    void fileTransferQueued(const QCSyncFileTransferPtr &) override { ++queuedHooks; }
    void fileTransfersQueued(const QList<QCSyncFileTransferPtr> &transfers) override
    {
        queuedHooks += static_cast<int>(transfers.size());
    }
};

class SyncTransferQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<CountingManager>(primary, secondary);
        manager->setDelegate(&policy);
        manager->setPassInterval(0.002);
    }

    ScriptedPtr transfer(const QString &path, int minutesAgo = 0)
    {
        ScriptedPtr t(new ScriptedTransfer);
        const QCSyncFilePairPtr pair = QCSyncFilePair::filePair();
        pair->setRelativePath(path);
        QCSyncFilePtr from = QCSyncFile::file();
        from->setProvider(primary.data());
        from->setPath(path);
        QCSyncFilePtr to = QCSyncFile::file();
        to->setProvider(secondary.data());
        to->setPath(path);
        pair->setPrimaryFile(from);
        pair->setSecondaryFile(to);
        t->setFilePair(pair);
        t->setSource(primary);
        t->setDestination(secondary);
        t->setQueueSortDate(QDateTime::fromSecsSinceEpoch(1700000000 - 60 * minutesAgo));
        return t;
    }

    QSharedPointer<MemorySyncProvider> primary{new MemorySyncProvider};
    QSharedPointer<MemorySyncProvider> secondary{new MemorySyncProvider};
    Policy policy;
    std::unique_ptr<CountingManager> manager;
};

} // namespace

TEST_F(SyncTransferQueueTest, OneTransferAtATimeNewestFirstStartedOnALaterTurn)
{
    const ScriptedPtr old = transfer("/old", 30);
    const ScriptedPtr newest = transfer("/newest", 0);
    const ScriptedPtr middle = transfer("/middle", 10);
    EXPECT_TRUE(manager->addFileTransfers({old, newest, middle}, false, true));
    EXPECT_EQ(manager->activeFileTransfers(), (QList<QCSyncFileTransferPtr>{newest, middle, old}));

    EXPECT_TRUE(manager->verifyActiveTransfersList());
    EXPECT_EQ(manager->runningFileTransfers(), QList<QCSyncFileTransferPtr>{newest});
    EXPECT_EQ(newest->starts, 0); // not inside the call
    ASSERT_TRUE(waitFor([&] { return newest->starts == 1; }));
    EXPECT_EQ(middle->starts + old->starts, 0);
    EXPECT_FALSE(manager->verifyActiveTransfersList()); // one runs already

    newest->finishNow();
    EXPECT_EQ(middle->starts, 0); // the removal and the next start come later
    ASSERT_TRUE(waitFor([&] { return middle->starts == 1; }));
    EXPECT_EQ(old->starts, 0);
    EXPECT_EQ(manager->activeFileTransfers().size(), 2);
}

TEST_F(SyncTransferQueueTest, APathIsQueuedOnceAndAlreadyQueuedTransfersAreNews)
{
    const ScriptedPtr first = transfer("/a");
    manager->addFileTransferVerifyActiveTransfers(first, false);
    EXPECT_EQ(manager->queuedHooks, 1);
    manager->addFileTransferVerifyActiveTransfers(transfer("/a"), false);
    EXPECT_EQ(manager->activeFileTransfers(), QList<QCSyncFileTransferPtr>{first});
    EXPECT_EQ(manager->queuedHooks, 1);

    // Nothing new and no verification: no announcement, no hook.
    QSignalSpy spy(manager.get(), &QCSyncManager::activeFileTransfersChanged);
    EXPECT_FALSE(manager->addFileTransfers({first, transfer("/a")}, false, false));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(manager->queuedHooks, 1);
}

TEST_F(SyncTransferQueueTest, QueueingAPathWithAFailedTransferWithdrawsItAndItsRetry)
{
    const ScriptedPtr failed = transfer("/a");
    constexpr int retryMs = 50;
    failed->retry = retryMs / 1000.0;
    manager->addFileTransfer(failed);
    ASSERT_TRUE(waitFor([&] { return failed->starts == 1; }));
    failed->failNow();
    EXPECT_EQ(manager->failedFileTransfers(), QList<QCSyncFileTransferPtr>{failed});
    EXPECT_EQ(manager->failedTransferWithRelativePath("/a"), failed);

    const ScriptedPtr replacement = transfer("/a");
    ASSERT_TRUE(waitFor([&] { return manager->activeFileTransfers().isEmpty(); }));
    manager->addFileTransfer(replacement);
    EXPECT_TRUE(manager->failedFileTransfers().isEmpty());
    EXPECT_TRUE(failed->error().isNull());
    ASSERT_TRUE(waitFor([&] { return replacement->starts == 1; }));
    EXPECT_EQ(manager->activeFileTransfers(), QList<QCSyncFileTransferPtr>{replacement});

    // With the replacement done and gone, a retry left behind would queue the
    // failed transfer again and start it.
    replacement->finishNow();
    ASSERT_TRUE(waitFor([&] { return manager->activeFileTransfers().isEmpty(); }));
    // Past the withdrawn retry, and as long again for the turns it would queue and start the transfer on.
    ASSERT_TRUE(testwait::waitPast(2 * retryMs));
    EXPECT_EQ(failed->starts, 1);
    EXPECT_TRUE(manager->activeFileTransfers().isEmpty());
    EXPECT_TRUE(manager->failedFileTransfers().isEmpty());
}

TEST_F(SyncTransferQueueTest, RetriesFollowTheTransfersIntervalAndAreBounded)
{
    struct Case {
        double retry;
        int failures;        // how often the transfer fails before it would succeed
        int expectedStarts;
        bool endsInFailedList;
    };
    const int limit = QCSyncManager::MaximumAutomaticRetries;
    const QList<Case> cases = {
        {0.0, 1, 1, true},                        // no interval: stays failed
        {0.005, 2, 3, false},                     // fails twice, then succeeds
        {0.005, 1000, limit + 1, true},           // fails forever: bounded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        manager = std::make_unique<CountingManager>(primary, secondary);
        const ScriptedPtr t = transfer("/a");
        t->retry = c.retry;
        int failuresLeft = c.failures;
        QObject guard;
        // Each run ends on a later turn than the one it started on.
        t->onStart = [&] {
            DelayedPerform::perform(&guard, "end", 0, [&] {
                if (failuresLeft-- > 0)
                    t->failNow();
                else
                    t->finishNow();
            });
        };
        manager->addFileTransfer(t);
        ASSERT_TRUE(waitFor([&] { return isSettled(*manager) && DelayedPerform::pending(&guard) == 0; }, 5000));
        EXPECT_EQ(t->starts, c.expectedStarts);
        EXPECT_EQ(manager->failedFileTransfers().contains(t), c.endsInFailedList);
    }
}

TEST_F(SyncTransferQueueTest, RemovingAQueuedTransferBeforeItsTurnKeepsItFromStarting)
{
    const ScriptedPtr t = transfer("/a");
    manager->addFileTransfer(t);
    EXPECT_EQ(manager->runningFileTransfers(), QList<QCSyncFileTransferPtr>{t});
    manager->removeFileTransfer(t);
    ASSERT_TRUE(testwait::waitPast(0)); // past the turn it was to start on
    EXPECT_EQ(t->starts, 0);
    EXPECT_EQ(t->cancels, 1);
    EXPECT_TRUE(manager->runningFileTransfers().isEmpty());
    EXPECT_TRUE(manager->fileTransfersWithRelativePath("/a").isEmpty());
}

TEST_F(SyncTransferQueueTest, ModeFollowsTheQueueThenDiscovery)
{
    EXPECT_EQ(manager->mode(), QCSyncManager::ModeIdle);
    NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryStartedNotification, primary.data());
    EXPECT_EQ(manager->mode(), QCSyncManager::ModeDiscovering);
    EXPECT_TRUE(manager->updatingSyncProvider(primary.data()));
    EXPECT_FALSE(manager->updatingSyncProvider(secondary.data()));
    manager->addFileTransferVerifyActiveTransfers(transfer("/a"), false);
    EXPECT_EQ(manager->mode(), QCSyncManager::ModeTransferring);
    manager->removeFileTransfer(manager->activeFileTransfers().first());
    EXPECT_EQ(manager->mode(), QCSyncManager::ModeDiscovering);
}

TEST_F(SyncTransferQueueTest, AfterStopNoPassRetryOrRemovalFires)
{
    manager->start();
    ASSERT_TRUE(waitFor([&] { return isSettled(*manager); }));
    const ScriptedPtr failing = transfer("/f");
    constexpr int retryMs = 20;  // the longest of the pass, the removal and the retry
    failing->retry = retryMs / 1000.0;
    manager->addFileTransfer(failing);
    ASSERT_TRUE(waitFor([&] { return failing->starts == 1; }));
    failing->failNow(); // a retry and a removal are now pending
    primary->put("/a", "1");
    primary->scan(); // and a pass
    const ScriptedPtr queued = transfer("/q");
    manager->addFileTransferVerifyActiveTransfers(queued, false);

    manager->stop();
    EXPECT_EQ(DelayedPerform::pending(manager.get()), 0);
    EXPECT_EQ(queued->cancels, 1);
    // Past the pass, the removal and the retry that were pending, and the turns they would queue.
    ASSERT_TRUE(testwait::waitPast(2 * retryMs));
    EXPECT_EQ(failing->starts, 1);
    EXPECT_TRUE(secondary->disk.isEmpty());
    EXPECT_TRUE(manager->filePairs().isEmpty());
    EXPECT_EQ(manager->mode(), QCSyncManager::ModeIdle);
    EXPECT_FALSE(primary->isStarted());
}

TEST_F(SyncTransferQueueTest, ErrorsReachEveryDelegateInOrderWithTheGivenLevel)
{
    ErrorSink first;
    ErrorSink second;
    manager->addErrorDelegate(&first);
    manager->addErrorDelegate(&second);
    manager->addErrorDelegate(&first);
    EXPECT_EQ(manager->errorDelegates(), (QList<QCErrorDelegateProtocol *>{&first, &second}));

    const QCError error("TestDomain", 7, QCError::userInfoWithMessage("original"));
    manager->postErrorAdditionalUserInfoErrorLevel(error, {{QStringLiteral("extra"), 1}}, 1);
    ASSERT_EQ(first.errors.size(), 1);
    ASSERT_EQ(second.errors.size(), 1);
    EXPECT_EQ(first.errors[0].errorLevel(), 1);
    EXPECT_EQ(first.errors[0].code(), 7);
    EXPECT_EQ(first.errors[0].message(), "original");
    EXPECT_EQ(first.errors[0].userInfo().value("extra").toInt(), 1);
    EXPECT_TRUE(first.errors[0].date().isValid());

    manager->removeErrorDelegate(&first);
    manager->postError(error);
    EXPECT_EQ(first.errors.size(), 1);
    EXPECT_EQ(second.errors.size(), 2);

    // A failed transfer is kept, not reported.
    const ScriptedPtr t = transfer("/a");
    manager->addFileTransfer(t);
    ASSERT_TRUE(waitFor([&] { return t->starts == 1; }));
    t->failNow();
    ASSERT_TRUE(waitFor([&] { return manager->activeFileTransfers().isEmpty(); })); // its removal is done
    EXPECT_EQ(manager->failedFileTransfers(), QList<QCSyncFileTransferPtr>{t});
    EXPECT_EQ(second.errors.size(), 2);
}

TEST_F(SyncTransferQueueTest, QuarantineCopiesWaitApartAndGoFirst)
{
    class QuarantineManager : public QCSyncManager {
    public:
        using QCSyncManager::QCSyncManager;
        QCSyncProviderPtr newQuarantineProvider(const QString &) override { return QCSyncProviderPtr(new MemorySyncProvider); }
    };
    QuarantineManager qm(primary, secondary);
    qm.setQuarantinePath("/q");
    ASSERT_TRUE(qm.quarantineProvider());
    const ScriptedPtr winner = transfer("/a", 0);
    const ScriptedPtr loserCopy = transfer("/a", 5);
    loserCopy->setDestination(qm.quarantineProvider());
    EXPECT_TRUE(qm.addFileTransfers({loserCopy, winner}, false, true));
    EXPECT_EQ(qm.activeFileTransfers(), QList<QCSyncFileTransferPtr>{winner});
    EXPECT_EQ(qm.quarantineFileTransfers(), QList<QCSyncFileTransferPtr>{loserCopy});
    EXPECT_EQ(qm.fileTransfersWithRelativePath("/a"), (QList<QCSyncFileTransferPtr>{winner, loserCopy}));

    qm.verifyActiveTransfersList();
    ASSERT_TRUE(waitFor([&] { return loserCopy->starts == 1; }));
    EXPECT_EQ(winner->starts, 0);
    // A failed quarantine copy is neither kept nor retried, and the winner's
    // copy, which would overwrite the only version left of the loser, is
    // withdrawn with it.
    loserCopy->failNow();
    ASSERT_TRUE(waitFor([&] { return qm.quarantineFileTransfers().isEmpty() && qm.activeFileTransfers().isEmpty(); }));
    // The copy has no retry; past the turn a transfer still queued would start on.
    ASSERT_TRUE(testwait::waitPast(0));
    EXPECT_EQ(winner->starts, 0);
    EXPECT_TRUE(qm.failedFileTransfers().isEmpty());
}
