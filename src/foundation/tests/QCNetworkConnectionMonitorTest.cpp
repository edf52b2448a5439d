/*
 * Checks how the connection monitor turns network flags and reported request errors into one
 * status. The fixture replaces both the reachability source and the clock, so a test sets the
 * flags, moves the time and reports errors, then reads the status, the failure counters and the
 * change signal. Ten failures of one kind in a run bring a failure status that holds for a
 * back-off time. Tests near the end use worker threads and a name server that withholds its
 * answers, to show that counting stays on the monitor's thread and look-ups don't block the main
 * loop.
 */
#include "foundation/QCNetworkConnectionMonitor.h"

#include "platform/Clock.h"
#include "platform/Reachability.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/HeldNameServer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Monitor = QCNetworkConnectionMonitor;

// The fixture's override ignores the host it is asked about and answers from `flags`, so no name
// is looked up for this address.
const QUrl kServer(QStringLiteral("https://docs.example/feeds/default"));

// A monitor over a reachability state the test sets, on a clock the test moves.
class QCNetworkConnectionMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        now = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
        Clock::setOverride([this] { return now; });
        useReachability(/*callbacks*/ true);
    }
    // With callbacks the monitor waits to be told of changes; without them it has to poll. Calling
    // this again replaces the override made in SetUp.
    void useReachability(bool callbacks)
    {
        Reachability::setOverride(
            [this](const QString &) -> std::optional<int> {
                // Counting the reads lets tests prove that the monitor did or did not ask, even
                // where the status stays the same.
                ++flagReads;
                return flags;
            },
            callbacks);
    }
    // The system reports a change of the network state.
    void setFlags(int newFlags)
    {
        // The new flags must be in place before the notice goes out, because the monitor reads
        // them in answer to it.
        flags = newFlags;
        Reachability::networkChanged();
    }
    // Moves only the time that Clock reports. Qt timers keep running on real time, so the polling
    // tests have to wait for real.
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000.0)); }
    static QCError urlError(qint64 code) { return QCError(NSURLErrorDomain, code); }
    void report(Monitor &monitor, qint64 code, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            monitor.updateConnectionStatusAfterError(urlError(code));
    }

    QDateTime now;
    // An empty optional stands for flags that cannot be read.
    std::optional<int> flags = int(Reachability::Reachable);
    int flagReads = 0;
};

} // namespace

TEST_F(QCNetworkConnectionMonitorTest, NotStartedAnswersNoAndIgnoresErrors)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::NotStarted);
    EXPECT_FALSE(Monitor::networkConnectionStatusOK());
    QSignalSpy spy(&monitor, &Monitor::networkConnectionStatusChanged);
    // Twenty reports are twice the number that makes a run, so the counts below stay at zero
    // because of the state, not for lack of errors.
    report(monitor, QCURLErrorTimedOut, 20);
    report(monitor, QCURLErrorNetworkConnectionLost, 20);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::NotStarted);
    EXPECT_EQ(monitor.timeoutCount(), 0);
    EXPECT_EQ(monitor.droppedConnectionsCount(), 0);
    EXPECT_EQ(spy.count(), 0);
    // An empty URL is not a server: still not started.
    monitor.monitorServer(QUrl());
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::NotStarted);
}

TEST_F(QCNetworkConnectionMonitorTest, WatchingAReachableServerConnectsAndAnnouncesOnlyRealChanges)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    QSignalSpy spy(&monitor, &Monitor::networkConnectionStatusChanged);
    monitor.monitorServer(kServer);
    EXPECT_TRUE(monitor.networkCallbackSet());
    EXPECT_FALSE(monitor.isPolling());
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
    EXPECT_TRUE(Monitor::networkConnectionStatusOK());

    setFlags(Reachability::Reachable); // no change
    // A host that needs a connection to be set up first counts as unreachable, even with the
    // Reachable flag set.
    setFlags(Reachability::Reachable | Reachability::ConnectionRequired);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
    EXPECT_FALSE(Monitor::networkConnectionStatusOK());
    setFlags(0);
    setFlags(Reachability::Reachable);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);

    // Starting to watch and four flag reports give only three signals. The repeated Reachable
    // changes nothing, and zero flags after ConnectionRequired leave the status at Unreachable.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 0);
}

TEST_F(QCNetworkConnectionMonitorTest, WatchingTheSameServerAgainInstallsNothingNew)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    const int reads = flagReads;
    // A separate but equal URL object, so the servers have to be compared by value.
    monitor.monitorServer(QUrl(kServer.toString()));
    EXPECT_EQ(flagReads, reads);
    EXPECT_TRUE(monitor.networkCallbackSet());
    // Still exactly one callback: one change, one read.
    setFlags(0);
    // A second callback left installed would have read the flags twice for this one change.
    EXPECT_EQ(flagReads, reads + 1);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
}

TEST_F(QCNetworkConnectionMonitorTest, UnmonitorStopsListeningAndKeepsTheStatus)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    monitor.unmonitorServer();
    EXPECT_FALSE(monitor.networkCallbackSet());
    EXPECT_TRUE(monitor.serverURL().isEmpty());
    setFlags(0);
    // The flags are now zero, but nobody is listening, so the last known status remains.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, TenthFailureOfARunHoldsTheFailureStatusForItsBackOff)
{
    struct Case {
        const char *name;
        // Where two codes are listed they alternate. Ten reports reach the limit only if both
        // codes feed the same counter.
        QList<qint64> codes; // reported in turn, ten in all
        int status;
        double backOff;
    };
    const Case cases[] = {
        {"time-outs", {-1001}, Monitor::RepeatedTimeouts, 10.0},
        {"dropped connections, both codes", {302, -1005}, Monitor::RepeatedDroppedConnections, 60.0},
        {"server errors", {500, 503}, Monitor::RepeatedServerErrors, 60.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own monitor, so no count or back-off carries over from the case
        // before.
        Monitor monitor;
        monitor.monitorServer(kServer);
        // Nine failures 100 seconds apart stay inside the 120-second gap and so form one run,
        // which is still one short of the limit.
        for (int i = 0; i < 9; ++i) {
            report(monitor, c.codes.at(i % c.codes.size()));
            advance(100.0); // each within the run gap of the previous
        }
        EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
        report(monitor, c.codes.at(9 % c.codes.size()));
        EXPECT_EQ(monitor.networkConnectionStatus(), c.status);

        // Updates during the back-off leave it; the first one after it ends it.
        advance(c.backOff - 0.5);
        // Code 0 belongs to no counted kind, so this report only makes the monitor work out its
        // status again. The flag notice on the next line tries the same by the other route.
        report(monitor, 0);
        setFlags(Reachability::Reachable);
        EXPECT_EQ(monitor.networkConnectionStatus(), c.status);
        // Exactly the full back-off has now passed, 10 or 60 seconds, and that is enough to end
        // it.
        advance(0.5);
        report(monitor, 0);
        EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
    }
}

TEST_F(QCNetworkConnectionMonitorTest, AGapLongerThanTheRunGapStartsANewRun)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    report(monitor, QCURLErrorTimedOut, 5);
    report(monitor, QCURLErrorNetworkConnectionLost, 2);
    advance(120.0); // exactly the gap still continues a run
    report(monitor, QCURLErrorTimedOut);
    // The five time-outs from the start and this one make six, since a gap of exactly 120 seconds
    // does not break the run.
    EXPECT_EQ(monitor.timeoutCount(), 6);
    advance(121.0);
    report(monitor, QCURLErrorTimedOut);
    EXPECT_EQ(monitor.timeoutCount(), 1);
    // Each kind keeps its own run: the dropped connections' run also lapsed.
    report(monitor, QCURLErrorNetworkConnectionLost);
    // The last dropped connection was 120 + 121 = 241 seconds ago, so its count of 2 is given up
    // and this one counts as the first.
    EXPECT_EQ(monitor.droppedConnectionsCount(), 1);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, UnrelatedCodesCountNothingButStillUpdate)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    report(monitor, QCURLErrorTimedOut, 10);
    ASSERT_EQ(monitor.networkConnectionStatus(), Monitor::RepeatedTimeouts);
    advance(10.0);
    // The codes 499 and 600 lie on either side of the 500 and 503 that the back-off test counts as
    // server errors.
    for (qint64 code : {0LL, -1003LL, -1004LL, 404LL, 499LL, 600LL})
        monitor.updateConnectionStatusAfterError(QCError(QStringLiteral("com.google.HTTPStatus"), code));
    EXPECT_EQ(monitor.timeoutCount(), 0);
    EXPECT_EQ(monitor.droppedConnectionsCount(), 0);
    EXPECT_EQ(monitor.otherServerErrorsCount(), 0);
    // The back-off of 10 seconds is over, and even reports that count for nothing were enough to
    // bring the status up to date.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, FailuresWhileUnreachableAreNotCounted)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    setFlags(0);
    // Twelve would be more than a full run if they were counted.
    report(monitor, QCURLErrorTimedOut, 12);
    EXPECT_EQ(monitor.timeoutCount(), 0);
    setFlags(Reachability::Reachable);
    // Going straight back to Connected shows that the failures reported while offline left no
    // back-off behind.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, BackOffOutlastsASpellOfUnreachability)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    report(monitor, QCURLErrorNetworkConnectionLost, 10);
    ASSERT_EQ(monitor.networkConnectionStatus(), Monitor::RepeatedDroppedConnections);
    setFlags(0);
    // Losing the network shows at once, even during a back-off.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
    advance(30.0);
    setFlags(Reachability::Reachable);
    // Only 30 of the 60 seconds have passed. The flags are good again, but the back-off still
    // blocks the change, so the status remains Unreachable and does not return to
    // RepeatedDroppedConnections.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
    advance(30.0);
    // Moving the test's clock wakes nothing in the monitor, so the same flags are reported again
    // to make it look. By now 30 + 30 = 60 seconds have passed.
    setFlags(Reachability::Reachable);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, ConnectionRequiredCountsAsUnreachableFromTheStart)
{
    // Set before watching starts, so the very first read has to apply the rule.
    flags = Reachability::Reachable | Reachability::ConnectionRequired;
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
}

TEST_F(QCNetworkConnectionMonitorTest, UnreadableFlagsCountAsUnreachable)
{
    flags = std::nullopt;
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
}

TEST_F(QCNetworkConnectionMonitorTest, WithoutCallbacksItPollsUntilTheHostIsBack)
{
    useReachability(/*callbacks*/ false);
    flags = 0;
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    constexpr int pollMs = 20;
    // The interval is given in seconds, here 0.02, and is set before monitorServer because that
    // call starts the polling.
    monitor.setPollingInterval(pollMs / 1000.0);
    monitor.monitorServer(kServer);
    EXPECT_FALSE(monitor.networkCallbackSet());
    EXPECT_TRUE(monitor.isPolling());
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);

    // Changed without a notice, unlike in setFlags, so only a poll can find out.
    flags = int(Reachability::Reachable);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.networkConnectionStatus() == Monitor::Connected; }, 5000));

    // A reachable host is not asked again by the timer...
    const int reads = flagReads;
    ASSERT_TRUE(testwait::waitPast(3 * pollMs));  // three polling periods
    // While the host counts as reachable, the polling periods pass without reading the flags.
    EXPECT_EQ(flagReads, reads);
    // ...only a failed request of the URL domain asks again.
    flags = 0;
    monitor.updateConnectionStatusAfterError(QCError(QStringLiteral("com.google.HTTPStatus"), 0));
    // The flags are already zero, but an error from the HTTP domain does not make the monitor read
    // them, so the status is out of date until the next report.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
    report(monitor, 0);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
}

TEST_F(QCNetworkConnectionMonitorTest, AHostlessURLPollsAndStaysUnreachable)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    constexpr int pollMs = 20;
    monitor.setPollingInterval(pollMs / 1000.0);
    monitor.monitorServer(QUrl(QStringLiteral("file:///nowhere")));
    EXPECT_TRUE(monitor.isPolling());
    // The flags in the override say Reachable, so this status comes from the URL having no host.
    // Callbacks are available too, yet the monitor polls.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
    ASSERT_TRUE(testwait::waitPast(3 * pollMs));  // three polling periods
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);
    // A later server with callbacks takes over; the old timer ticks harmlessly.
    monitor.monitorServer(kServer);
    EXPECT_TRUE(monitor.networkCallbackSet());
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
    ASSERT_TRUE(testwait::waitPast(3 * pollMs));  // the old timer ticks three more times
    // Had the old timer still acted for the hostless URL, the status would have dropped back to
    // Unreachable.
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCNetworkConnectionMonitorTest, SystemProbeTellsLoopbackFromAnUnresolvableHost)
{
    // The real probe, with a resolver that knows only the loopback server.
    Reachability::setOverride([](const QString &host) {
        return Reachability::probeFlags(host, [](const QString &name) {
            // An empty list means the name could not be resolved. Answering here keeps the test
            // independent of the machine's own name look-up.
            return name == QLatin1String("127.0.0.1") ? QList<QHostAddress>({QHostAddress(QHostAddress::LocalHost)}) : QList<QHostAddress>();
        });
    });
    Monitor reachable;
    reachable.monitorServer(QUrl(QStringLiteral("http://127.0.0.1:8080/feeds")));
    EXPECT_EQ(reachable.networkConnectionStatus(), Monitor::Connected);
    Monitor unresolvable;
    // The top-level name "invalid" is reserved and never resolves in public DNS.
    unresolvable.monitorServer(QUrl(QStringLiteral("https://docs.nothing.invalid/feeds")));
    EXPECT_EQ(unresolvable.networkConnectionStatus(), Monitor::Unreachable);
}

TEST_F(QCNetworkConnectionMonitorTest, ReportsFromOtherThreadsAreCountedOnTheMonitorsThread)
{
    // Made first by a worker, the shared monitor still lives on the main thread.
    Monitor *made = nullptr;
    // Joining at once makes sure that `made` is set before it is read, and that the creating
    // thread has ended by then.
    std::thread([&made] { made = &Monitor::sharedNetworkConnectionMonitor(); }).join();
    // A QObject belongs to the thread that creates it unless it is moved. Left with the finished
    // worker, the monitor would never receive its queued calls.
    ASSERT_EQ(made->thread(), QCoreApplication::instance()->thread());

    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(kServer);
    QList<QThread *> heardOn;
    // A direct connection runs the lambda on whichever thread emits the signal, so it records the
    // emitter. An automatic one would be queued to the monitor's thread and hide an emission from
    // the worker.
    QObject::connect(&monitor, &Monitor::networkConnectionStatusChanged, &monitor, [&heardOn](int) { heardOn << QThread::currentThread(); },
                     Qt::DirectConnection);
    std::thread worker([&monitor] {
        for (int i = 0; i < 10; ++i)
            monitor.updateConnectionStatusAfterError(QCError(NSURLErrorDomain, QCURLErrorTimedOut));
    });
    worker.join();
    // join does not run the event loop, so all ten reports are still waiting in the queue.
    EXPECT_EQ(monitor.timeoutCount(), 0) << "counted on the monitor's thread, not the worker's";
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.networkConnectionStatus() == Monitor::RepeatedTimeouts; }, 5000));
    // One entry means a single change was announced, and the thread is the one running this test.
    EXPECT_EQ(heardOn, QList<QThread *>({QThread::currentThread()}));
}

namespace {

// Whether the main loop turns: a timer started now fires.
bool mainLoopTurns()
{
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    // The 20000 milliseconds are only an upper limit; the wait ends as soon as the timer has
    // fired.
    return testwait::waitFor([&fired] { return fired; }, 20000);
}

} // namespace

TEST(QCNetworkConnectionMonitorLookUpTest, ASlowLookUpLeavesTheMainLoopRunningAndTheStatusFollowsItsAnswer)
{
    struct Case {
        const char *host;
        bool callbacks;
        Monitor::Status status;
    };
    // Both outcomes are tried in both modes, since neither the callback path nor the polling path
    // may wait for the look-up.
    const Case cases[] = {
        {"localhost", true, Monitor::Connected},
        {"docs.nothing.invalid", true, Monitor::Unreachable},
        {"localhost", false, Monitor::Connected},
        {"docs.nothing.invalid", false, Monitor::Unreachable},
    };
    for (const Case &c : cases) {
        const QString host = QString::fromLatin1(c.host);
        auto names = std::make_shared<HeldNameServer>(QHash<QString, QList<QHostAddress>> {{QStringLiteral("localhost"), HeldNameServer::loopback()}});
        // Held before the monitor starts, so its first look-up is caught and cannot finish early.
        names->hold();
        Reachability::setResolverOverride(names->resolver(), c.callbacks);
        Monitor monitor;
        QSignalSpy spy(&monitor, &Monitor::networkConnectionStatusChanged);
        monitor.monitorServer(QUrl(QStringLiteral("https://%1:8443/feeds/").arg(host)));
        EXPECT_EQ(monitor.networkCallbackSet(), c.callbacks) << c.host;
        EXPECT_EQ(monitor.isPolling(), !c.callbacks) << c.host;
        // Until the answer, the monitor goes by what it knew: reachable at creation.
        EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected) << c.host;

        // Makes sure the look-up is really under way; otherwise the checks that follow could pass
        // before it had begun.
        ASSERT_TRUE(testwait::waitFor([&] { return names->waiting() == 1; }, 20000)) << c.host;
        EXPECT_TRUE(mainLoopTurns()) << c.host;
        EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected) << c.host;

        names->release();
        ASSERT_TRUE(testwait::waitFor([&] { return monitor.networkConnectionStatus() == c.status; }, 20000)) << c.host;
        // Starting to watch announces Connected once. Only an answer that changes this to
        // Unreachable adds a second signal.
        EXPECT_EQ(spy.count(), c.status == Monitor::Connected ? 1 : 2) << c.host;
        Reachability::clearOverride();
    }
}

TEST(QCNetworkConnectionMonitorLookUpTest, AFailureLooksAgainWithoutBlockingAndIsCountedAfterTheAnswer)
{
    const QString host = QStringLiteral("docs.example");
    auto names = std::make_shared<HeldNameServer>(QHash<QString, QList<QHostAddress>> {{host, HeldNameServer::loopback()}});
    // Without callbacks, a failed request looks at the host again.
    Reachability::setResolverOverride(names->resolver(), /*callbacks*/ false);
    Monitor monitor;
    monitor.setPollingInterval(3600.0); // no poll in between: only failures look again
    monitor.monitorServer(QUrl(QStringLiteral("https://docs.example/feeds/")));
    // The first look-up has been asked and answered. The turn of the main loop that follows gives
    // the monitor a chance to take in the answer.
    ASSERT_TRUE(testwait::waitFor([&] { return names->asked() == 1 && names->waiting() == 0; }, 20000));
    ASSERT_TRUE(mainLoopTurns());
    ASSERT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);

    // The host is gone; two time-outs wait for the look they call for.
    names->hold();
    names->setAddresses(host, {});
    monitor.updateConnectionStatusAfterError(QCError(NSURLErrorDomain, QCURLErrorTimedOut));
    monitor.updateConnectionStatusAfterError(QCError(NSURLErrorDomain, QCURLErrorTimedOut));
    // Two failures were reported but only one look-up is waiting: the second is asked after the
    // first has been answered.
    ASSERT_TRUE(testwait::waitFor([&] { return names->waiting() == 1; }, 20000));
    EXPECT_TRUE(mainLoopTurns());
    // A failure is counted only once its look-up has been answered, because the answer decides
    // whether it counts at all.
    EXPECT_EQ(monitor.timeoutCount(), 0);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Connected);
    names->release();
    ASSERT_TRUE(testwait::waitFor([&] { return monitor.networkConnectionStatus() == Monitor::Unreachable; }, 20000));
    // One look-up from the start and one for each of the two time-outs make three.
    ASSERT_TRUE(testwait::waitFor([&] { return names->asked() == 3 && names->waiting() == 0; }, 20000)) << names->asked();
    // The last answer may still be on its way to the monitor, and checking the count before it
    // arrives would prove nothing.
    ASSERT_TRUE(testwait::waitThroughPosted());
    EXPECT_EQ(monitor.timeoutCount(), 0) << "failures while unreachable are not counted";

    // Back again: ten time-outs, each looked at in turn, make a run.
    names->setAddresses(host, HeldNameServer::loopback());
    // The bound is inclusive, so this reports one time-out more than the limit of a run.
    for (int i = 0; i <= Monitor::FailureRunLimit; ++i)
        monitor.updateConnectionStatusAfterError(QCError(NSURLErrorDomain, QCURLErrorTimedOut));
    ASSERT_TRUE(testwait::waitFor([&] { return monitor.networkConnectionStatus() == Monitor::RepeatedTimeouts; }, 20000));
    // Three earlier look-ups and one for each time-out of the loop: 3 + 10 + 1 = 14. None is
    // merged with another or skipped.
    EXPECT_EQ(names->asked(), 3 + Monitor::FailureRunLimit + 1);
}
