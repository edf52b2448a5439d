// The helper's alerts: each becomes a desktop notification (a stand-in
// server on a private bus records what arrives) and is answered at once with
// its cautious button, whatever the alert's default.
#include "NotificationBusFixture.h"

#include "disk/QGDAlertNotifications.h"
#include "foundation/QCLogger.h"
#include "platform/AlertPresenter.h"

namespace {

// Adds the alert presenter to the private-bus fixture, so that each test's runModal calls go
// through the notification code.
class AlertNotificationsTest : public NotificationBusFixture {
protected:
    void SetUp() override
    {
        NotificationBusFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything is installed.
        if (IsSkipped() || HasFatalFailure())
            return;
        QGDAlertNotifications::install();
    }
};

} // namespace

// The texts the engine's questions carry.
namespace alertnotes {

const QString kTrashText =
    QStringLiteral("You are the owner of this shared file that will be moved to your trash. The file will be trashed for everyone.");
// The ampersand and angle brackets in the name check that the text survives its trip through the
// notification's markup.
const QString kNotTrashed = QStringLiteral("“Budget & <Plan>.pdf” was not moved to the trash; trash it from Cordwyn's window to be asked.");
const QString kNotOpened = QStringLiteral("“data.xyz” was not opened; open it from Cordwyn's window to choose an application.");

} // namespace alertnotes

// Runs each alert in turn against one recording server and checks the returned button index first,
// then the notification that follows.
TEST_F(AlertNotificationsTest, EachAlertIsNotifiedAndAnsweredAtOnceWithItsCautiousButton)
{
    using namespace alertnotes;
    ASSERT_TRUE(bus.serve());
    const struct {
        const char *name;
        Alert alert;
        // Index into the alert's buttons: 1 is "Cancel" in both questions, and 0 is "OK" in both
        // failures.
        int answer;
        QString body; // as shown
    } cases[] = {
        {"a failure whose other buttons open a page or cancel uploads",
         Alert{QStringLiteral("Unable to upload 'Q.pdf' to Google Docs"), QStringLiteral("You have reached your Google Docs storage quota."),
               {QStringLiteral("OK"), QStringLiteral("Show Account Details"), QStringLiteral("Cancel all uploads")}},
         0, QStringLiteral("You have reached your Google Docs storage quota.")},
        {"a failure told by its title alone", Alert{QStringLiteral("Authentication error."), QString(), {QStringLiteral("OK")}}, 0, QString()},
        {"the question to trash a shared file for everyone",
         Alert{QStringLiteral("Trash shared file?"), kTrashText, {QStringLiteral("Trash for everyone"), QStringLiteral("Cancel")}, 1,
               kNotTrashed},
         1, kTrashText + QLatin1Char(' ') + kNotTrashed},
        {"the question to choose an application",
         Alert{QStringLiteral("There is no default application specified to open the file \"data.xyz\""), QString(),
               {QStringLiteral("Choose Application..."), QStringLiteral("Cancel")}, 1, kNotOpened},
         1, kNotOpened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server's list grows across the cases, so the expected size is counted from what is
        // already there: 1 in the first case, 2 in the second.
        const qsizetype count = bus.server.received().size() + 1;
        EXPECT_EQ(AlertPresenter::runModal(c.alert), c.answer);
        // Answered before the server has even heard of it: nothing waits for the desktop.
        EXPECT_EQ(bus.server.received().size(), count - 1);
        // Delivery needs the event loop, so the test spins it until this case's notification has
        // been recorded.
        ASSERT_TRUE(spinUntil([&] { return bus.server.received().size() == count; }));
        const ReceivedNotification &got = bus.server.received().last();
        EXPECT_EQ(got.summary, c.alert.title);
        // The body arrives as markup and is turned back into shown text before comparing. For the
        // trash question that is the text, a space and the note; with an empty text, as for the
        // application question, the note stands alone.
        EXPECT_EQ(shownTextOfMarkup(got.body), c.body) << got.body.toStdString();
        // No buttons are offered, since the answer has already been returned and a click could not
        // change it.
        EXPECT_TRUE(got.actions.isEmpty());
    }
}

TEST_F(AlertNotificationsTest, WithoutANotificationServerTheAnswerIsTheSameAndTheFailureLogged)
{
    using namespace alertnotes;
    const Alert question {QStringLiteral("Trash shared file?"), kTrashText, {QStringLiteral("Trash for everyone"), QStringLiteral("Cancel")},
                          1, kNotTrashed};
    EXPECT_EQ(AlertPresenter::runModal(question), 1);
    // Must match the start of the message logged by QGFinderDialog::displayFailed; rewording it
    // there breaks this test.
    const QString line = QStringLiteral("Error occurred while displaying Finder dialog: ");
    // The line's absence right after the answer shows that runModal did not wait for the failure;
    // it turns up once the event loop runs.
    EXPECT_FALSE(log().contains(line));
    ASSERT_TRUE(spinUntil([&] { return log().contains(line); })) << log().toStdString();
}
