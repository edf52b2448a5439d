// The helper's message dialog: its fields, and how it reaches the desktop as a
// notification (a stand-in server on a private bus records what arrives).
#include "NotificationBusFixture.h"

#include "disk/QGFinderDialog.h"
#include "foundation/QCLogger.h"

namespace {

class FinderDialogTest : public NotificationBusFixture {};

} // namespace

TEST(FinderDialog, AnErrorsDialogCarriesItsDescriptionWithACautionIconAndOK)
{
    const QCError error(NSPOSIXErrorDomain, 28, {{NSLocalizedDescriptionKey, QStringLiteral("The disk is full.")}});
    const QGFinderDialog dialog = QGFinderDialog::finderDialogForError(error);
    EXPECT_EQ(dialog.title(), QStringLiteral("Error"));
    EXPECT_EQ(dialog.text(), QStringLiteral("The disk is full."));
    EXPECT_EQ(dialog.icon(), QStringLiteral("caution"));
    EXPECT_EQ(dialog.buttons(), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(dialog.defaultButton(), QStringLiteral("OK"));
    // A dialog made from an error has no icon file of its own, and that is a null string, not just
    // an empty one.
    EXPECT_TRUE(dialog.customIconPath().isNull());

    // The default button differs from the first case's OK and the list has two entries, so a fixed
    // "OK" or a changed button order would show up here.
    QGFinderDialog other = QGFinderDialog::finderDialogWithTitle(QStringLiteral("T"), QStringLiteral("x"), QGFinderDialogIconStop,
                                                                 {QStringLiteral("Cancel"), QStringLiteral("OK")},
                                                                 QStringLiteral("Cancel"));
    other.setCustomIconPath(QStringLiteral("/tmp/icon.png"));
    EXPECT_EQ(other.buttons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    EXPECT_EQ(other.defaultButton(), QStringLiteral("Cancel"));
    EXPECT_EQ(other.icon(), QStringLiteral("stop"));
    EXPECT_EQ(other.customIconPath(), QStringLiteral("/tmp/icon.png"));
}

TEST_F(FinderDialogTest, QuotesTagsAndAmpersandsArriveAsTextNotMarkup)
{
    ASSERT_TRUE(bus.serve());
    const QString text = QStringLiteral("Could not save \"Q3 <b>plan</b>\" & 'notes'");
    const QString title = QStringLiteral("Saving \"Q3\" & <more>");
    QGFinderDialog::finderDialogWithTitle(title, text, QGFinderDialogIconCaution, {QStringLiteral("OK")}, QStringLiteral("OK"))
        .show();
    // The notification arrives after show() has returned. The assertion also guards the next line,
    // as first() needs a list that is not empty.
    ASSERT_TRUE(spinUntil([this] { return !bus.server.received().isEmpty(); }));
    const ReceivedNotification &got = bus.server.received().first();
    // The body is markup, so it is turned back into the text a reader sees before comparing. The
    // summary below is compared as it stands, with no decoding.
    EXPECT_EQ(shownTextOfMarkup(got.body), text) << got.body.toStdString();
    EXPECT_FALSE(got.body.contains(QLatin1String("<b>")));
    EXPECT_EQ(got.summary, title);
    // A lone OK button sends no actions.
    EXPECT_TRUE(got.actions.isEmpty());
}

TEST_F(FinderDialogTest, EachIconBecomesTheMatchingDesktopIcon)
{
    ASSERT_TRUE(bus.serve());
    // The last three rows are the fallback: a null name, "Stop", which differs from "stop" in case
    // only, and a file path all become the information icon.
    const QList<std::pair<QString, QString>> cases = {
        {QGFinderDialogIconStop, QStringLiteral("dialog-error")},
        {QGFinderDialogIconNote, QStringLiteral("dialog-information")},
        {QGFinderDialogIconCaution, QStringLiteral("dialog-warning")},
        {QString(), QStringLiteral("dialog-information")},
        {QStringLiteral("Stop"), QStringLiteral("dialog-information")},
        {QStringLiteral("/usr/share/icons/x.png"), QStringLiteral("dialog-information")},
    };
    for (const auto &[icon, expected] : cases) {
        // Taken before show(), so the wait ends on this row's notification. With two received so
        // far the count is 3, and last() cannot be the previous row's icon.
        const qsizetype count = bus.server.received().size() + 1;
        QGFinderDialog(QStringLiteral("Title"), QStringLiteral("Text"), icon, {}, QString()).show();
        ASSERT_TRUE(spinUntil([&] { return bus.server.received().size() == count; })) << icon.toStdString();
        EXPECT_EQ(bus.server.received().last().icon, expected) << icon.toStdString();
    }
}

TEST_F(FinderDialogTest, AMissingServerIsLoggedAndShowReturnsAtOnce)
{
    // No server on the bus: show() returns, the failure reaches the log later.
    QGFinderDialog::finderDialogForError(QCError(NSPOSIXErrorDomain, 5)).show();
    const QString line = QStringLiteral("Error occurred while displaying Finder dialog: ");
    // Checked before the event loop runs again: had show() waited for the failure, the line would
    // be here already.
    EXPECT_FALSE(log().contains(line));
    ASSERT_TRUE(spinUntil([&] { return log().contains(line); })) << log().toStdString();
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral("QGFinderDialog::"))) << logged.toStdString();
    // The reason follows the message.
    const qsizetype at = logged.indexOf(line) + line.size();
    EXPECT_FALSE(logged.mid(at).trimmed().isEmpty());
    // One failed dialog logs one line, not one for each step that failed.
    EXPECT_EQ(logged.count(line), 1);
}
