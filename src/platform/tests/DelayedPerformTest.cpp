#include "platform/DelayedPerform.h"

#include "EventLoopWait.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

using testwait::waitFor;
using testwait::waitPast;

TEST(DelayedPerform, RunsLaterNeverInsideTheCall)
{
    QObject target;
    QStringList order;
    QElapsedTimer sinceScheduled;
    qint64 bRanAfter = -1;
    sinceScheduled.start();
    DelayedPerform::perform(&target, "b", 0.4, [&] {
        order << "b";
        bRanAfter = sinceScheduled.elapsed();
    });
    DelayedPerform::perform(&target, "a", 0, [&] { order << "a"; });
    order << "caller";
    EXPECT_EQ(DelayedPerform::pending(&target), 2);
    ASSERT_TRUE(waitFor([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, (QStringList{"caller", "a", "b"}));
    // Not before its delay, not even by the few percent a coarse timer allows.
    EXPECT_GE(bRanAfter, 400);
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
}

TEST(DelayedPerform, CancelByKeyOrTarget)
{
    QObject target;
    QStringList ran;
    DelayedPerform::perform(&target, "keep", 0, [&] { ran << "keep"; });
    DelayedPerform::perform(&target, "drop", 0, [&] { ran << "drop"; });
    constexpr double kLaterDelay = 0.01;
    DelayedPerform::perform(&target, "drop", kLaterDelay, [&] { ran << "drop2"; });
    DelayedPerform::cancel(&target, "drop");
    EXPECT_EQ(DelayedPerform::pending(&target, "drop"), 0);
    ASSERT_TRUE(waitFor([&] { return !ran.isEmpty(); }, 10000));
    // Past the time of the cancelled calls (twice the later one's delay): had
    // they stayed, they would have run by now.
    ASSERT_TRUE(waitPast(2 * qRound(kLaterDelay * 1000)));
    EXPECT_EQ(ran, QStringList{"keep"});

    DelayedPerform::perform(&target, "x", 0, [&] { ran << "x"; });
    DelayedPerform::cancelAll(&target);
    auto *doomed = new QObject;
    DelayedPerform::perform(doomed, "y", 0, [&] { ran << "y"; });
    delete doomed;
    // The cancelled calls were put off by no delay: they would have run by now.
    ASSERT_TRUE(waitPast(0));
    EXPECT_EQ(ran, QStringList{"keep"});
}

TEST(DelayedPerform, ACallMayRescheduleItself)
{
    QObject target;
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 3)
            DelayedPerform::perform(&target, "again", 0, again);
    };
    DelayedPerform::perform(&target, "again", 0, again);
    ASSERT_TRUE(waitFor([&] { return runs >= 3; }, 10000));
    // The third run puts nothing off again.
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
    EXPECT_EQ(runs, 3);
}

TEST(DelayedPerform, PendingCallsAreCountedByKeyAndCancelledByKeyOrAll)
{
    QObject target;
    QObject other;
    QStringList ran;
    for (const char *key : {"a", "a", "b", "c"})
        DelayedPerform::perform(&target, QString::fromLatin1(key), 0, [&ran, key] { ran << QString::fromLatin1(key); });
    DelayedPerform::perform(&other, QStringLiteral("a"), 0, [&ran] { ran << QStringLiteral("other"); });
    const struct {
        const char *cancel; // "" = all of the target's calls
        int a, b, c, any;
    } steps[] = {
        {nullptr, 2, 1, 1, 4},
        {"a", 0, 1, 1, 2},
        {"x", 0, 1, 1, 2},
        {"", 0, 0, 0, 0},
    };
    for (const auto &step : steps) {
        if (step.cancel && *step.cancel)
            DelayedPerform::cancel(&target, QString::fromLatin1(step.cancel));
        else if (step.cancel)
            DelayedPerform::cancelAll(&target);
        EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("a")), step.a) << (step.cancel ? step.cancel : "-");
        EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("b")), step.b) << (step.cancel ? step.cancel : "-");
        EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("c")), step.c) << (step.cancel ? step.cancel : "-");
        EXPECT_EQ(DelayedPerform::pending(&target), step.any) << (step.cancel ? step.cancel : "-");
        // Another target's call with the same key is its own.
        EXPECT_EQ(DelayedPerform::pending(&other), 1) << (step.cancel ? step.cancel : "-");
    }
    EXPECT_EQ(DelayedPerform::pending(nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return !ran.isEmpty(); }, 10000));
    // The cancelled calls had no delay: they would have run by now.
    ASSERT_TRUE(waitPast(0));
    EXPECT_EQ(ran, QStringList{"other"});
}

TEST(DelayedPerform, PerformOnceLeavesAPendingCallAsItIs)
{
    QObject target;
    QStringList ran;
    EXPECT_TRUE(DelayedPerform::performOnce(&target, QStringLiteral("reload"), 0, [&] { ran << "first"; }));
    // Neither replaced nor put later: the first call runs at its own time.
    constexpr double kLongDelay = 30.0;
    EXPECT_FALSE(DelayedPerform::performOnce(&target, QStringLiteral("reload"), kLongDelay, [&] { ran << "second"; }));
    EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("reload")), 1);
    // Another key is another call.
    EXPECT_TRUE(DelayedPerform::performOnce(&target, QStringLiteral("other"), 0, [&] { ran << "other"; }));
    ASSERT_TRUE(waitFor([&] { return ran.size() == 2; }, 10000));
    EXPECT_EQ(ran, (QStringList{"first", "other"}));
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
    // Once it ran, the key is free again.
    EXPECT_TRUE(DelayedPerform::performOnce(&target, QStringLiteral("reload"), 0, [&] { ran << "third"; }));
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }, 10000));
    EXPECT_EQ(ran.last(), QStringLiteral("third"));
}

TEST(DelayedPerform, ATargetDestroyedFirstTakesItsCallsAlong)
{
    QStringList ran;
    QObject survivor;
    {
        auto *doomed = new QObject;
        DelayedPerform::perform(doomed, QStringLiteral("a"), 0, [&] { ran << "a"; });
        DelayedPerform::performOnce(doomed, QStringLiteral("b"), 0.01, [&] { ran << "b"; });
        EXPECT_EQ(DelayedPerform::pending(doomed), 2);
        delete doomed;
    }
    // A new object, maybe at the dead one's address, starts with nothing pending.
    auto *fresh = new QObject;
    EXPECT_EQ(DelayedPerform::pending(fresh), 0);
    EXPECT_TRUE(DelayedPerform::performOnce(fresh, QStringLiteral("b"), 0, [&] { ran << "fresh"; }));
    DelayedPerform::perform(&survivor, QStringLiteral("s"), 0, [&] { ran << "survivor"; });
    ASSERT_TRUE(waitFor([&] { return ran.size() >= 2; }, 10000));
    // Past the later of the dead target's calls (10 ms): it would have run.
    ASSERT_TRUE(waitPast(2 * 10));
    ran.sort();
    EXPECT_EQ(ran, (QStringList{"fresh", "survivor"}));
    delete fresh;
}

TEST(DelayedPerform, ARunningCallMayCancelAndRescheduleItsOwnKey)
{
    QObject target;
    QStringList ran;
    // The running call is no longer pending: cancelling its key cancels only
    // what it scheduled since, and performOnce schedules anew.
    DelayedPerform::perform(&target, QStringLiteral("k"), 0, [&] {
        ran << "run";
        EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("k")), 0);
        DelayedPerform::perform(&target, QStringLiteral("k"), 0, [&] { ran << "cancelled"; });
        DelayedPerform::cancel(&target, QStringLiteral("k"));
        EXPECT_TRUE(DelayedPerform::performOnce(&target, QStringLiteral("k"), 0, [&] {
            ran << "again";
            DelayedPerform::cancelAll(&target);
        }));
        EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("k")), 1);
    });
    ASSERT_TRUE(waitFor([&] { return ran.size() == 2; }, 10000));
    ASSERT_TRUE(waitPast(0));
    EXPECT_EQ(ran, (QStringList{"run", "again"}));
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
}

TEST(DelayedPerform, ManyCancelledCallsLeaveNothingBehind)
{
    QObject target;
    int runs = 0;
    // As a burst of changes, each asking for a reload: cancel and perform again.
    constexpr int kPairs = 100000;
    for (int i = 0; i < kPairs; ++i) {
        DelayedPerform::cancel(&target, QStringLiteral("reload"));
        DelayedPerform::perform(&target, QStringLiteral("reload"), 0, [&runs] { ++runs; });
    }
    EXPECT_EQ(DelayedPerform::pending(&target), 1);
    // The cancelled calls' timers are gone already, not left for the loop.
    EXPECT_EQ(target.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);
    for (int i = 0; i < kPairs; ++i)
        DelayedPerform::performOnce(&target, QStringLiteral("reload"), 0, [&runs] { ++runs; });
    EXPECT_EQ(target.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);
    ASSERT_TRUE(waitFor([&] { return runs > 0; }, 10000));
    ASSERT_TRUE(waitPast(0));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
}

TEST(DelayedPerform, ACallFromAnotherThreadRunsOnTheTargetsThreadAndCanBeCancelledThere)
{
    QObject target;
    QThread *ranOn = nullptr;
    bool cancelledRan = false;
    std::thread worker([&] {
        DelayedPerform::perform(&target, QStringLiteral("cross"), 0, [&] { ranOn = QThread::currentThread(); });
        DelayedPerform::perform(&target, QStringLiteral("gone"), 0, [&] { cancelledRan = true; });
        DelayedPerform::cancel(&target, QStringLiteral("gone"));
    });
    worker.join();
    EXPECT_EQ(DelayedPerform::pending(&target, QStringLiteral("gone")), 0);
    ASSERT_TRUE(waitFor([&] { return ranOn != nullptr; }, 10000));
    EXPECT_EQ(ranOn, target.thread());
    ASSERT_TRUE(waitPast(0));
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
}

namespace {
// A child that asks its parent for a call while the parent is being destroyed.
class LastWishChild : public QObject {
public:
    using QObject::QObject;
    ~LastWishChild() override
    {
        DelayedPerform::perform(parent(), QStringLiteral("wish"), 0, [] {});
    }
};
} // namespace

TEST(DelayedPerform, ACallScheduledWhileItsTargetGoesIsNeverPending)
{
    bool ran = false;
    QObject *dead = nullptr;
    {
        auto *target = new QObject;
        new LastWishChild(target);
        dead = target;
        delete target;
    }
    // The allocator hands the same block to the next object of that size
    // more often than not: then the new object must not inherit the call.
    auto *next = new QObject;
    EXPECT_EQ(DelayedPerform::pending(next), 0) << (next == dead ? "same address" : "new address");
    EXPECT_TRUE(DelayedPerform::performOnce(next, QStringLiteral("wish"), 0, [&] { ran = true; }));
    ASSERT_TRUE(waitFor([&] { return ran; }, 10000));
    delete next;
}
