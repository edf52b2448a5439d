#include "platform/DelayedPerform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

TEST(DelayedPerform, RunsLaterNeverInsideTheCall)
{
    QObject target;
    QStringList order;
    DelayedPerform::perform(&target, "b", 0.02, [&] { order << "b"; });
    DelayedPerform::perform(&target, "a", 0, [&] { order << "a"; });
    order << "caller";
    EXPECT_EQ(DelayedPerform::pending(&target), 2);
    spin(100);
    EXPECT_EQ(order, (QStringList{"caller", "a", "b"}));
    EXPECT_EQ(DelayedPerform::pending(&target), 0);
}

TEST(DelayedPerform, CancelByKeyOrTarget)
{
    QObject target;
    QStringList ran;
    DelayedPerform::perform(&target, "keep", 0, [&] { ran << "keep"; });
    DelayedPerform::perform(&target, "drop", 0, [&] { ran << "drop"; });
    DelayedPerform::perform(&target, "drop", 0.01, [&] { ran << "drop2"; });
    DelayedPerform::cancel(&target, "drop");
    EXPECT_EQ(DelayedPerform::pending(&target, "drop"), 0);
    spin(50);
    EXPECT_EQ(ran, QStringList{"keep"});

    DelayedPerform::perform(&target, "x", 0, [&] { ran << "x"; });
    DelayedPerform::cancelAll(&target);
    auto *doomed = new QObject;
    DelayedPerform::perform(doomed, "y", 0, [&] { ran << "y"; });
    delete doomed;
    spin(50);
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
    spin(100);
    EXPECT_EQ(runs, 3);
}
