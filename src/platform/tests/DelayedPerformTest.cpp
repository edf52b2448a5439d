#include "platform/DelayedPerform.h"

#include "EventLoopWait.h"

#include <QElapsedTimer>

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
