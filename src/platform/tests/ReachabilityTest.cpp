#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include <QHash>

TEST(ReachabilityTest, ReachableNeedsTheReachableBitWithoutConnectionRequired)
{
    struct Case {
        int flags;
        bool reachable;
    };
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
        if (!state.contains(host))
            return std::nullopt;
        return state.value(host);
    });
    auto a = Reachability::withHostName(QStringLiteral("a.example"));
    auto b = Reachability::withHostName(QStringLiteral("b.example"));
    auto unknown = Reachability::withHostName(QStringLiteral("c.example"));
    EXPECT_EQ(a->flags(), 2);
    EXPECT_EQ(b->flags(), 0);
    EXPECT_EQ(unknown->flags(), std::nullopt);

    QList<int> heardA, heardB;
    ASSERT_TRUE(a->setCallback([&heardA](int f) { heardA.append(f); }));
    ASSERT_TRUE(b->setCallback([&heardB](int f) { heardB.append(f); }));
    EXPECT_TRUE(a->schedule());
    // b has a callback but is not scheduled: it hears nothing.
    state[QStringLiteral("a.example")] = 6;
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
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("docs.example"), loopback), int(Reachability::Reachable));
    // A literal address resolves to itself without asking any resolver.
    EXPECT_EQ(Reachability::systemResolve(QStringLiteral("127.0.0.1")), QList<QHostAddress>({QHostAddress(QHostAddress::LocalHost)}));
    EXPECT_EQ(Reachability::probeFlags(QStringLiteral("127.0.0.1"), &Reachability::systemResolve), int(Reachability::Reachable));
}

TEST(ReachabilityTest, ReservedInvalidNamesNeverResolve)
{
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
