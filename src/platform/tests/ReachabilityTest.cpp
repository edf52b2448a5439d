/*
 * Works out whether a host can be reached and who is told when that changes, with answers that
 * come from an override function or from a resolver the test holds back and releases. An override
 * answers inside the readFlags call, while a slow look-up is delivered later through the event
 * loop of the thread that asked, so those tests wait in testwait::waitFor. Override and resolver
 * are set through static functions and are shared state, so a test sets the one it needs before it
 * makes its targets.
 */
#include "platform/Reachability.h"

#include "platform/tests/EventLoopWait.h"
#include "platform/tests/HeldNameServer.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QThread>
#include <QTimer>

namespace {
// The flags `target` answers before readFlags returns (the override's are);
// "not answered" when it would look the name up.
std::optional<std::optional<int>> flagsAtOnce(Reachability &target)
{
    // Two layers: the outer optional tells whether the callback ran, the inner one whether it was
    // given flags. A filled outer around an empty inner means "answered, flags unknown".
    std::optional<std::optional<int>> answer;
    target.readFlags([&answer](std::optional<int> flags) { answer = flags; });
    return answer;
}
} // namespace

TEST(ReachabilityTest, ReachableNeedsTheReachableBitWithoutConnectionRequired)
{
    struct Case {
        int flags;
        bool reachable;
    };
    // Bits besides the two named ones must not sway the result: one row adds 1 and 8 to Reachable,
    // and the last sets the whole low byte except ConnectionRequired.
    const Case cases[] = {
        {0, false},
        {Reachability::Reachable, true},
        {Reachability::Reachable | Reachability::ConnectionRequired, false},
        {Reachability::ConnectionRequired, false},
        {Reachability::Reachable | 1 | 8, true},
        {~Reachability::ConnectionRequired & 0xff, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Reachability::isReachable(c.flags), c.reachable) << c.flags;
}

TEST(ReachabilityTest, NoTargetWithoutAHostName)
{
    EXPECT_EQ(Reachability::withHostName(QString()), nullptr);
    Reachability::setOverride([](const QString &) { return 2; }, true, /*targets*/ false);
    EXPECT_EQ(Reachability::withHostName(QStringLiteral("docs.example")), nullptr);
}

TEST(ReachabilityTest, OverrideAnswersPerHostAndTellsScheduledTargetsOfChanges)
{
    QHash<QString, int> state {{QStringLiteral("a.example"), 2}, {QStringLiteral("b.example"), 0}};
    Reachability::setOverride([&state](const QString &host) -> std::optional<int> {
        // QHash::value gives 0 for a missing key, and 0 is a real answer here (b.example has it),
        // so an unknown host must be told apart before the look-up.
        if (!state.contains(host))
            return std::nullopt;
        return state.value(host);
    });
    auto a = Reachability::withHostName(QStringLiteral("a.example"));
    auto b = Reachability::withHostName(QStringLiteral("b.example"));
    auto unknown = Reachability::withHostName(QStringLiteral("c.example"));
    EXPECT_EQ(flagsAtOnce(*a), std::make_optional(std::optional<int>(2)));
    EXPECT_EQ(flagsAtOnce(*b), std::make_optional(std::optional<int>(0)));
    EXPECT_EQ(flagsAtOnce(*unknown), std::make_optional(std::optional<int>()));

    QList<int> heardA, heardB;
    ASSERT_TRUE(a->setCallback([&heardA](int f) { heardA.append(f); }));
    ASSERT_TRUE(b->setCallback([&heardB](int f) { heardB.append(f); }));
    EXPECT_TRUE(a->schedule());
    // b has a callback but is not scheduled: it hears nothing.
    state[QStringLiteral("a.example")] = 6;
    // The flags are read when the change is announced, so a hears 6 and not the 2 it had when it
    // was scheduled. With an override the callback has run by the time this returns.
    Reachability::networkChanged();
    EXPECT_EQ(heardA, QList<int>({6}));
    EXPECT_TRUE(heardB.isEmpty());

    a->unschedule();
    Reachability::networkChanged();
    EXPECT_EQ(heardA.size(), 1);
}

TEST(ReachabilityTest, CallbackMayDropAnotherTargetWhileChangesAreTold)
{
    Reachability::setOverride([](const QString &) { return 2; });
    auto first = Reachability::withHostName(QStringLiteral("a.example"));
    auto second = Reachability::withHostName(QStringLiteral("b.example"));
    int secondCalls = 0;
    // Destroys a scheduled target while networkChanged is still going through the targets.
    // secondCalls can stay 0 only if first is told before second.
    first->setCallback([&second](int) { second.reset(); });
    second->setCallback([&secondCalls](int) { ++secondCalls; });
    first->schedule();
    second->schedule();
    Reachability::networkChanged();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondCalls, 0);
}

TEST(ReachabilityTest, WithoutCallbacksTheCallerMustPoll)
{
    Reachability::setOverride([](const QString &) { return 2; }, /*callbacks*/ false);
    auto target = Reachability::withHostName(QStringLiteral("a.example"));
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->setCallback([](int) {}));
    EXPECT_FALSE(target->schedule());
}

TEST(ReachabilityTest, ProbeNeedsAResolvedAddressWithARoute)
{
    const auto none = [](const QString &) { return QList<QHostAddress>(); };
    const auto loopback = [](const QString &) { return QList<QHostAddress>({QHostAddress(QHostAddress::LocalHost)}); };
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("nothing.invalid"), none), 0);
    // The name gets its address from the lambda, and loopback has a route on the machine itself,
    // so no network is needed.
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("docs.example"), loopback), int(Reachability::Reachable));
    // A literal address resolves to itself without asking any resolver.
    EXPECT_EQ(Reachability::systemResolve(QStringLiteral("127.0.0.1")), QList<QHostAddress>({QHostAddress(QHostAddress::LocalHost)}));
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("127.0.0.1"), &Reachability::systemResolve), int(Reachability::Reachable));
}

TEST(ReachabilityTest, ReservedInvalidNamesNeverResolve)
{
    // The whole last label counts, ignoring case and a closing dot: "Docs.Nothing.INVALID."
    // matches, "notinvalid" does not because no dot precedes the suffix, and in "invalid.example"
    // the label is not the last.
    const std::pair<const char *, bool> cases[] = {
        {"invalid", true},
        {"nothing.invalid", true},
        {"Docs.Nothing.INVALID.", true},
        {"invalid.example", false},
        {"notinvalid", false},
        {"docs.example", false},
        {"", false},
    };
    for (const auto &[host, reserved] : cases)
        EXPECT_EQ(Reachability::isReservedInvalidName(QString::fromLatin1(host)), reserved) << host;
    // Answered at once, without a name server.
    EXPECT_TRUE(Reachability::systemResolve(QStringLiteral("docs.nothing.invalid")).isEmpty());
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("docs.nothing.invalid"), &Reachability::systemResolve), 0);
}

TEST(ReachabilityTest, ASlowNameServerLeavesTheCallersLoopRunning)
{
    auto names = std::make_shared<HeldNameServer>(QHash<QString, QList<QHostAddress>> {{QStringLiteral("docs.example"), HeldNameServer::loopback()}});
    // Held before the first read, so that the look-up cannot finish ahead of the checks that it is
    // still running.
    names->hold();
    Reachability::setResolverOverride(names->resolver());
    auto target = Reachability::withHostName(QStringLiteral("docs.example"));
    ASSERT_NE(target, nullptr);
    QList<std::optional<int>> answers;
    QList<QThread *> answeredOn;
    // Appends to plain lists without a lock, which holds only while the answers arrive on this
    // thread; answeredOn records the thread to prove it.
    const auto hear = [&](std::optional<int> flags) {
        answers.append(flags);
        answeredOn.append(QThread::currentThread());
    };
    target->readFlags(hear);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(target->isReadingFlags());

    // The look-up waits in the name server while this thread's loop runs on.
    ASSERT_TRUE(testwait::waitFor([&] { return names->waiting() == 1; }, 20000));
    bool timerFired = false;
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    ASSERT_TRUE(testwait::waitFor([&] { return timerFired; }, 20000));
    // Asked while that look-up runs: a look-up of its own follows.
    target->readFlags(hear);
    EXPECT_TRUE(answers.isEmpty());

    names->release();
    ASSERT_TRUE(testwait::waitFor([&] { return answers.size() == 2; }, 20000));
    EXPECT_EQ(answers, (QList<std::optional<int>> {int(Reachability::Reachable), int(Reachability::Reachable)}));
    EXPECT_EQ(answeredOn, (QList<QThread *> {QThread::currentThread(), QThread::currentThread()}));
    EXPECT_EQ(names->asked(), 2);
    EXPECT_FALSE(target->isReadingFlags());
}

TEST(ReachabilityTest, ChangesAreToldOnceTheLookUpAnswersAndNotAfterUnscheduling)
{
    auto names = std::make_shared<HeldNameServer>(QHash<QString, QList<QHostAddress>> {{QStringLiteral("docs.example"), HeldNameServer::loopback()}});
    Reachability::setResolverOverride(names->resolver());
    auto target = Reachability::withHostName(QStringLiteral("docs.example"));
    QList<int> heard;
    ASSERT_TRUE(target->setCallback([&heard](int flags) { heard.append(flags); }));
    ASSERT_TRUE(target->schedule());

    // Held before the change is announced, so the address can be taken away while the look-up
    // waits. The answer is then 0: it reflects what the name server knows on release, not when it
    // was asked.
    names->hold();
    Reachability::networkChanged();
    EXPECT_TRUE(heard.isEmpty());
    ASSERT_TRUE(testwait::waitFor([&] { return names->waiting() == 1; }, 20000));
    names->setAddresses(QStringLiteral("docs.example"), {}); // the name is gone meanwhile
    names->release();
    ASSERT_TRUE(testwait::waitFor([&] { return !heard.isEmpty(); }, 20000));
    EXPECT_EQ(heard, QList<int> {0});

    // Unscheduled while its look-up runs: the answer is not told.
    names->hold();
    Reachability::networkChanged();
    ASSERT_TRUE(testwait::waitFor([&] { return names->waiting() == 1; }, 20000));
    target->unschedule();
    names->release();
    // Waits for the look-up to end, since no callback is expected that could be waited for.
    // Checking heard any sooner would pass even if a late answer were still to come.
    ASSERT_TRUE(testwait::waitFor([&] { return !target->isReadingFlags(); }, 20000));
    EXPECT_EQ(heard, QList<int> {0});
}

TEST(ReachabilityTest, LiteralsAndReservedNamesAreAnsweredAtOnce)
{
    // The system itself, for names no name server is asked about.
    Reachability::clearOverride();
    for (const char *host : {"127.0.0.1", "::1", "docs.nothing.invalid"}) {
        auto target = Reachability::withHostName(QString::fromLatin1(host));
        std::optional<std::optional<int>> answer;
        target->readFlags([&answer](std::optional<int> flags) { answer = flags; });
        // No event loop runs between the read and this check, so a value here can only have come
        // from inside the call.
        ASSERT_TRUE(answer.has_value()) << host;
        EXPECT_FALSE(target->isReadingFlags()) << host;
        // The flags are compared for the reserved name alone. For the literals it is enough that
        // an answer came, as a machine without IPv6 may have no route to ::1.
        if (QString::fromLatin1(host).endsWith(QLatin1String(".invalid"))) {
            EXPECT_EQ(*answer, 0) << host;
        }
    }
}
