// Desktop notifications against a stand-in server on a private bus: what the
// server receives, and how a missing or refusing server is reported.
#include "EventLoopWait.h"
#include "FakeNotificationServer.h"

#include "platform/DesktopNotifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

struct Outcome {
    bool shown = false;
    QString why;
};

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "no message bus daemon for a private bus";
    }
    static bool spinUntil(const std::function<bool()> &done, int msec = 20000) { return testwait::waitFor(done, msec); }

    std::optional<Outcome> notifyAndWait(const QString &summary, const QString &body, const QString &icon)
    {
        // Shared with the callback, which may still come after a timed-out wait.
        auto outcome = std::make_shared<std::optional<Outcome>>();
        DesktopNotifications::notify(summary, body, icon, [outcome](bool shown, const QString &why) {
            *outcome = Outcome{shown, why};
        });
        spinUntil([outcome] { return outcome->has_value(); });
        return *outcome;
    }

    NotificationBus bus;
};

} // namespace

TEST_F(DesktopNotificationsTest, TheServerReceivesThePlainSummaryAndTheEscapedBody)
{
    ASSERT_TRUE(bus.serve());
    const QString summary = QStringLiteral("Upload of \"a & b\" <done>");
    const QString body = QStringLiteral("Say \"hi\" & 'bye' <b>bold</b> > end");
    const std::optional<Outcome> outcome = notifyAndWait(summary, body, QStringLiteral("dialog-information"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->shown) << outcome->why.toStdString();
    EXPECT_TRUE(outcome->why.isEmpty());

    ASSERT_EQ(bus.server.received().size(), 1);
    const ReceivedNotification &got = bus.server.received().first();
    EXPECT_EQ(got.summary, summary);
    EXPECT_EQ(got.body, QStringLiteral("Say &quot;hi&quot; &amp; &#39;bye&#39; &lt;b&gt;bold&lt;/b&gt; &gt; end"));
    // A server reading the body as markup shows the text as it was, without bold.
    EXPECT_EQ(shownTextOfMarkup(got.body), body);
    EXPECT_EQ(got.icon, QStringLiteral("dialog-information"));
    EXPECT_EQ(got.appName, QStringLiteral("Cordwyn Tarndisk"));
    EXPECT_EQ(got.replacesId, 0u);
    EXPECT_TRUE(got.actions.isEmpty());
    EXPECT_TRUE(got.hints.isEmpty());
    EXPECT_EQ(got.timeout, -1);
}

TEST_F(DesktopNotificationsTest, WithoutAServerTheCallerHearsWhyAndNothingHangs)
{
    // No server registered: the bus answers at once that nobody owns the name.
    const std::optional<Outcome> outcome = notifyAndWait(QStringLiteral("Title"), QStringLiteral("Body"), QString());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->shown);
    EXPECT_FALSE(outcome->why.isEmpty());
}

TEST_F(DesktopNotificationsTest, AnErrorReplyIsReportedWithTheServersReason)
{
    ASSERT_TRUE(bus.serve());
    bus.server.refuseWith(QStringLiteral("do not disturb"));
    const std::optional<Outcome> outcome = notifyAndWait(QStringLiteral("Title"), QStringLiteral("Body"), QString());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->shown);
    EXPECT_EQ(outcome->why, QStringLiteral("do not disturb"));
    EXPECT_EQ(bus.server.received().size(), 1);
}

TEST(DesktopNotifications, ADisconnectedBusFailsLaterNotAtOnce)
{
    // Called without a bus at all, the outcome still arrives from the event
    // loop, never inside notify() itself.
    DesktopNotifications::setConnection(QDBusConnection(QStringLiteral("no-such-connection")));
    auto outcome = std::make_shared<std::optional<Outcome>>();
    DesktopNotifications::notify(QStringLiteral("Title"), QStringLiteral("Body"), QString(),
                                 [outcome](bool shown, const QString &why) { *outcome = Outcome{shown, why}; });
    EXPECT_FALSE(outcome->has_value());
    ASSERT_TRUE(testwait::waitFor([outcome] { return outcome->has_value(); }, 20000));
    EXPECT_FALSE((*outcome)->shown);
    EXPECT_FALSE((*outcome)->why.isEmpty());
}

TEST(DesktopNotifications, EscapeMarkupLeavesPlainTextAlone)
{
    EXPECT_EQ(DesktopNotifications::escapeMarkup(QStringLiteral("Plain text, 100% é")), QStringLiteral("Plain text, 100% é"));
    EXPECT_EQ(DesktopNotifications::escapeMarkup(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}
