// The feedback panel against the local document service: the checks before
// sending, what is sent, the thanks, the archive a failed send leaves on the
// Desktop (and its numbering), a Desktop that cannot take it, the one-panel
// rule and the configuration sheet.
#include "dataapi/tests/QtPrinters.h"
#include "docs-service/DocsService.h"
#include "foundation/QCLogger.h"
#include "foundation/ZipArchive.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "reporting/QCFeedbackPanelController.h"
#include "reporting/QCScoutSumbitter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Ends just before the path, so a test appends the expected archive path and checks the whole
// opening with startsWith. Its absence also tells the alert for an unsaved report from this one.
const QString kApology = QStringLiteral(
    "We apologize for the inconvenience, but there was a problem contacting the Feedback Server. Your feedback is "
    "very important to us, so we have saved the contents of the report in a file located at ");

// Returns the value of the first field with this name. A missing field and a field sent empty both
// give an empty string; use hasFormField where that difference matters.
QString feedbackFormValue(const DocsContext::MakerRequest &request, const QString &name)
{
    for (const auto &[key, value] : request.form) {
        if (key == name)
            return value;
    }
    return QString();
}

// Looks at the name alone, so a field sent with an empty value still counts as present.
bool hasFormField(const DocsContext::MakerRequest &request, const QString &name)
{
    for (const auto &pair : request.form) {
        if (pair.first == name)
            return true;
    }
    return false;
}

// Each test gets a new fixture, and with it a new service and an empty request list. The defaults,
// the clock override and the modal responder are shared by the whole process, so SetUp sets them
// again for each test.
class FeedbackPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means the service did not start. The fatal assertion in SetUp then
        // keeps the test body from running against no host.
        base = service.start();
        ASSERT_FALSE(base.isEmpty());
        UserDefaults::standard().setValue(QCScoutSubmitHost, base);
        // A fixed day, so the archive names do not depend on when the test runs.
        Clock::setOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12), Qt::LocalTime); });
        // Records each modal request and answers it from here, so no dialog waits for a user and
        // the tests can inspect what would have been shown.
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            requests.append(request);
            return QCModalResponse{0, std::nullopt};
        });
    }

    QList<QCModalRequest> alerts() const
    {
        // Builds a new list on each call. A result is a snapshot: an alert raised later shows up
        // only after calling again.
        QList<QCModalRequest> out;
        for (const QCModalRequest &request : requests) {
            if (request.kind == QCModalRequest::Kind::Alert)
                out.append(request);
        }
        return out;
    }

    // Points the XDG Desktop folder at `path` (written as given into user-dirs.dirs).
    static void setDesktop(const QString &path)
    {
        // Needs XDG_CONFIG_HOME to be set. If it is not, the path is empty, mkpath returns false
        // and the helper stops before writing anything. An assertion here ends only this helper,
        // which is why callers check savedReportFolder() afterwards.
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        ASSERT_TRUE(QDir().mkpath(config));
        // WriteOnly truncates, so an earlier Desktop entry is replaced. The file is closed when
        // the helper returns, which puts the entry on disk before the panel looks the folder up.
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(path).toUtf8());
    }

    // A new panel with the fields typed in.
    QCFeedbackPanelController *openPanel(const QString &subject, const QString &message, const QString &email = {})
    {
        // Gives back the panel that is already open, if there is one. All three fields are
        // therefore overwritten, the address too when it is left out, so that nothing typed by an
        // earlier call remains.
        QCFeedbackPanelController *panel = QCFeedbackPanelController::showPanel();
        QDialog *window = panel->window();
        window->findChild<QLineEdit *>(QStringLiteral("subjectField"))->setText(subject);
        window->findChild<QTextEdit *>(QStringLiteral("messageField"))->setPlainText(message);
        window->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(email);
        return panel;
    }

    // Sends and waits until the panel has answered (and closed, or not).
    void sendAndWait(QCFeedbackPanelController *panel)
    {
        // A panel that closes is deleted, so the wait reads it through a guard that turns null
        // instead of through the raw pointer.
        QPointer<QCFeedbackPanelController> guard(panel);
        // Alerts from earlier sends may still be in the list. With one there already, the wait
        // below ends only at the second.
        const qsizetype before = alerts().size();
        panel->onSend();
        // Waits for the new alert and also for the panel to be idle or gone, so a caller may check
        // isSendingFeedback() right away. An idle panel may not have been deleted yet; callers
        // that need it gone wait on a guard of their own.
        ASSERT_TRUE(spinUntil([&] { return alerts().size() > before && (!guard || !guard->isSendingFeedback()); }));
    }

    // The text of the one entry of the archive, read back with ZipArchive.
    static QString unzippedText(const QString &zipPath, QString *entryName)
    {
        // The folder and the unpacked file are removed on return, so the text is read into the
        // result first. Each failure returns a marker in angle brackets, which shows the reason in
        // the failed comparison.
        QTemporaryDir out;
        ZipArchive zip;
        if (!zip.UnzipOpenFile(zipPath) || !zip.UnzipFileTo(out.path(), true))
            return QStringLiteral("<unreadable archive>");
        zip.UnzipCloseFile();
        // Folders and hidden files are listed too, so anything packed besides the report raises
        // the count: a second entry gives "<2 entries>".
        const QStringList entries = QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        if (entries.size() != 1)
            return QStringLiteral("<%1 entries>").arg(entries.size());
        *entryName = entries.first();
        // Opened without the Text flag, so the \r\n and \n line ends reach the comparison as they
        // were stored.
        QFile file(QDir(out.path()).filePath(entries.first()));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<unreadable entry>");
        return QString::fromUtf8(file.readAll());
    }

    // Lets the system pick a free port by listening, then closes the server so that nothing
    // answers there and a connection is refused. The port is read before closing, because a closed
    // server reports 0. Returns an empty string if listening fails.
    static QString refusedHost()
    {
        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost))
            return QString();
        const quint16 port = closed.serverPort();
        closed.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    DocsService service;
    // Kept after SetUp so that a test which points the submit host elsewhere can put it back.
    QString base;
    // Modal requests in order of arrival, not only alerts. Tests that count alerts per round clear
    // it themselves.
    QList<QCModalRequest> requests;
};

TEST_F(FeedbackPanelTest, AnEmptySubjectOrMessageIsAskedForAndNothingIsSent)
{
    struct Case {
        QString subject;
        QString message;
        QString alertTitle;
    };
    // The subject is checked first: with both fields empty, only the subject alert appears. The
    // last case shows that a message of nothing but spaces and a line break counts as empty.
    const QList<Case> cases = {
        {QString(), QString(), QStringLiteral("The subject field is not filled.")},
        {QString(), QStringLiteral("Body"), QStringLiteral("The subject field is not filled.")},
        {QStringLiteral("Subject"), QString(), QStringLiteral("The message field is not filled.")},
        {QStringLiteral("Subject"), QStringLiteral("  \n "), QStringLiteral("The message field is not filled.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.alertTitle + QStringLiteral(" / ") + c.subject + QStringLiteral(" / ") + c.message).toStdString());
        // A refused panel stays open and is used again in the next round, but its alert must not
        // be counted there.
        requests.clear();
        QCFeedbackPanelController *panel = openPanel(c.subject, c.message);
        panel->onSend();
        // Checked straight after onSend() without spinning: the refusal has to raise its alert
        // within that call.
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_EQ(alerts().first().title, c.alertTitle);
        EXPECT_EQ(alerts().first().text, QStringLiteral("You must fill the subject and message field."));
        EXPECT_EQ(alerts().first().buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(alerts().first().parent, panel->window());
        EXPECT_FALSE(panel->isSendingFeedback());
        // The generator is asked as well, since the panel's own flag does not show whether a
        // report was started beneath it.
        EXPECT_FALSE(panel->reportGenerator()->isSending());
        EXPECT_EQ(QCFeedbackPanelController::feedbackPanelController(), panel);
        EXPECT_TRUE(panel->window()->isVisible());
    }

    // Filled in, the same panel sends: one request reached the service in all.
    QCFeedbackPanelController *panel = openPanel(QStringLiteral("Subject"), QStringLiteral("Body"));
    sendAndWait(panel);
    EXPECT_EQ(service.makerRequests().size(), 1);
}

TEST_F(FeedbackPanelTest, ASentReportCarriesTheFieldsAndTheConfigurationThenThanksAndCloses)
{
    QCFeedbackPanelController *panel = QCFeedbackPanelController::displayFeedbackPanelForProject(
        QStringLiteral("Feedback - Cordwyn"), QStringLiteral("Mac"), QStringLiteral("ann@cordwyn.test"));
    QDialog *window = panel->window();
    window->findChild<QLineEdit *>(QStringLiteral("subjectField"))->setText(QStringLiteral("Sync & stars"));
    window->findChild<QTextEdit *>(QStringLiteral("messageField"))->setPlainText(QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QStringLiteral("ann@cordwyn.test"));

    // Collects each change of the busy state. The later comparison with {true, false} requires
    // exactly one start and one end, with the end signalled before the panel is deleted.
    QList<bool> sendingChanges;
    QObject::connect(panel, &QCFeedbackPanelController::sendingFeedbackChanged,
                     [&sendingChanges](bool sending) { sendingChanges.append(sending); });
    // Both objects are deleted after a successful send. The guards let the test see that without
    // touching freed memory.
    QPointer<QCFeedbackPanelController> guard(panel);
    QPointer<QDialog> windowGuard(window);
    panel->onSend();
    // Busy: nothing can be edited or sent twice.
    EXPECT_TRUE(panel->isSendingFeedback());
    // Reads the state by its property name. An unknown name would give an invalid variant, hence
    // false, so this also covers the property's declaration.
    EXPECT_TRUE(panel->property("sendingFeedback").toBool());
    // These checks have to stand before spinUntil: once it returns, the window and its widgets no
    // longer exist.
    for (const char *name : {"subjectField", "messageField", "emailField", "sendButton"})
        EXPECT_FALSE(window->findChild<QWidget *>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(window->findChild<QProgressBar *>(QStringLiteral("progressIndicator"))->isVisible());

    // Waits for the deletion and not for the alert, because the panel has to go away by itself
    // after the thanks.
    ASSERT_TRUE(spinUntil([&] { return !guard; }));
    EXPECT_EQ(QCFeedbackPanelController::feedbackPanelController(), nullptr);
    EXPECT_FALSE(windowGuard);
    EXPECT_EQ(sendingChanges, (QList<bool>{true, false}));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first().title, QStringLiteral("Feedback sent."));
    EXPECT_EQ(alerts().first().text, QStringLiteral("Thank you for your feedback."));
    EXPECT_EQ(alerts().first().buttons, QStringList{QStringLiteral("OK")});

    ASSERT_EQ(service.makerRequests().size(), 1);
    const DocsContext::MakerRequest sent = service.makerRequests().first();
    EXPECT_EQ(sent.path, QStringLiteral("/scoutSubmit.php"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ScoutUserName")), QStringLiteral("RadeRiv"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ScoutProject")), QStringLiteral("Feedback - Cordwyn"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ScoutArea")), QStringLiteral("Mac"));
    // In a URL-encoded body a raw ampersand would split the value after "Sync ". Getting the full
    // text back shows that it survived the trip.
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("Description")), QStringLiteral("Sync & stars"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ForceNewBug")), QStringLiteral("1"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("Email")), QStringLiteral("ann@cordwyn.test"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("Message")), QStringLiteral("Line one\nLine two"));
    // Extra is the message, a blank line, the heading and the configuration. The break typed by
    // the user stays \n while the separators are \r\n. The configuration is fetched again here, so
    // configurationInfo() has to return the same text on both calls.
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("Extra")),
              QStringLiteral("Line one\nLine two\r\n\r\nSystem configuration:\r\n") + QCScoutSumbitter::configurationInfo());
}

TEST_F(FeedbackPanelTest, ANewPanelFilesUnderTheDefaultProjectWithoutAnAddress)
{
    QCFeedbackPanelController *panel = openPanel(QStringLiteral("S"), QStringLiteral("M"));
    EXPECT_EQ(panel->scoutProject(), QStringLiteral("Feedback - All Products"));
    EXPECT_EQ(panel->scoutArea(), QStringLiteral("Mac"));
    sendAndWait(panel);
    ASSERT_EQ(service.makerRequests().size(), 1);
    const DocsContext::MakerRequest sent = service.makerRequests().first();
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ScoutProject")), QStringLiteral("Feedback - All Products"));
    EXPECT_EQ(feedbackFormValue(sent, QStringLiteral("ScoutUserName")), QStringLiteral("RadeRiv"));
    // The field has to be absent, not merely empty; feedbackFormValue could not tell the two
    // apart.
    EXPECT_FALSE(hasFormField(sent, QStringLiteral("Email")));
}

TEST_F(FeedbackPanelTest, AFailedSendLeavesTheReportZippedOnTheDesktop)
{
    // A folder not called Desktop, so the right path can only come from user-dirs.dirs. It has to
    // exist before the lookup, since a missing Desktop makes the panel use the home folder.
    const QString desktop = QDir::homePath() + QStringLiteral("/Schreibtisch");
    ASSERT_TRUE(QDir().mkpath(desktop));
    // $HOME goes into the file unexpanded, as in a real user-dirs.dirs; the path lookup replaces
    // it with the home folder.
    setDesktop(QStringLiteral("$HOME/Schreibtisch"));
    ASSERT_EQ(QCFeedbackPanelController::savedReportFolder(), desktop);
    service.faults().setScoutError(QStringLiteral("The tracker is down"));

    QPointer<QCFeedbackPanelController> panel =
        openPanel(QStringLiteral("Crash on sync"), QStringLiteral("It crashed.\nTwice."), QStringLiteral("bo@cordwyn.test"));
    // Calls onSend() directly instead of sendAndWait, because the next checks need the panel while
    // it is still busy.
    panel->onSend();
    ASSERT_TRUE(panel->isSendingFeedback());
    // While the report is on its way the panel cannot be closed: that would
    // drop the report, and the copy its failure saves.
    EXPECT_FALSE(panel->window()->findChild<QPushButton *>(QStringLiteral("doNotSendButton"))->isEnabled());
    // Closing the window and pressing Escape reach the dialog as different events, and a disabled
    // button stops neither, so both are tried.
    panel->window()->close();
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    EXPECT_TRUE(panel->window()->isVisible());
    // Two separate waits tell the two failures apart: no alert at all, or an alert after which the
    // panel does not close.
    ASSERT_TRUE(spinUntil([&] { return !alerts().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return panel.isNull(); }));
    EXPECT_EQ(QCFeedbackPanelController::feedbackPanelController(), nullptr);

    // The date comes from the overridden clock. The archive is named after its entry:
    // Quenlo-2026-12-13.txt becomes Quenlo-2026-12-13.txt.zip.
    const QString zipPath = desktop + QStringLiteral("/Quenlo-2026-12-13.txt.zip");
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first().title, QStringLiteral("Feedback not sent."));
    EXPECT_TRUE(alerts().first().text.startsWith(kApology + zipPath)) << alerts().first().text.toStdString();
    EXPECT_TRUE(alerts().first().text.contains(QStringLiteral("support@quenlo.com")));
    EXPECT_EQ(alerts().first().buttons, QStringList{QStringLiteral("OK")});

    // The archive alone: no text file and no unfinished archive beside it.
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(zipPath).fileName()});
    QString entryName;
    const QString configuration = QCScoutSumbitter::configurationInfo();
    // The saved text holds more than the Extra field of a sent report: the subject comes first and
    // the address last, after a blank line. Again the typed \n is kept between \r\n separators.
    EXPECT_EQ(unzippedText(zipPath, &entryName),
              QStringLiteral("Crash on sync\r\nIt crashed.\nTwice.\r\n\r\nSystem configuration:\r\n") + configuration
                  + QStringLiteral("\r\n\r\nbo@cordwyn.test"));
    EXPECT_EQ(entryName, QStringLiteral("Quenlo-2026-12-13.txt"));
}

TEST_F(FeedbackPanelTest, FailuresOnOneDayAreNumberedAndAMissingDesktopMeansHome)
{
    // No Desktop folder at all: the archives go to the home folder.
    ASSERT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    const QString home = QDir::homePath();
    ASSERT_EQ(QCFeedbackPanelController::savedReportFolder(), home);

    struct Case {
        QString subject;
        bool refused;  // The connection is refused rather than answered with an error.
        QString archive;
    };
    // Both kinds of failure share one numbering. The first archive has no number, the next two get
    // (1) and (2), placed before ".txt".
    const QList<Case> cases = {
        {QStringLiteral("first"), false, QStringLiteral("Quenlo-2026-12-13.txt.zip")},
        {QStringLiteral("second"), true, QStringLiteral("Quenlo-2026-12-13(1).txt.zip")},
        {QStringLiteral("third"), false, QStringLiteral("Quenlo-2026-12-13(2).txt.zip")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        // Both settings outlast a round, so each round sets both. In the second round the service
        // itself would accept the report, so only the refused port can make that send fail; the
        // third has to return to the real host.
        service.faults().setScoutError(c.refused ? QString() : QStringLiteral("Nope"));
        UserDefaults::standard().setValue(QCScoutSubmitHost, c.refused ? refusedHost() : base);
        requests.clear();
        QPointer<QCFeedbackPanelController> panel = openPanel(c.subject, QStringLiteral("body"));
        sendAndWait(panel);
        // The panel has to be gone before the next round, which is meant to open a new one.
        ASSERT_TRUE(spinUntil([&] { return panel.isNull(); }));
        const QString zipPath = QDir(home).filePath(c.archive);
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_TRUE(alerts().first().text.startsWith(kApology + zipPath)) << alerts().first().text.toStdString();
        QString entryName;
        EXPECT_TRUE(unzippedText(zipPath, &entryName).startsWith(c.subject + QStringLiteral("\r\nbody\r\n")));
        // The number belongs to the entry as well: "Quenlo-2026-12-13(1).txt" inside
        // "Quenlo-2026-12-13(1).txt.zip".
        EXPECT_EQ(entryName + QStringLiteral(".zip"), c.archive);
    }
    // The leading wildcard and the Hidden flag also catch a plain text file or a temporary file
    // with a prefix, so three means the archives and nothing beside them.
    EXPECT_EQ(QDir(home).entryList({QStringLiteral("*Quenlo-*")}, QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(FeedbackPanelTest, ADesktopThatCannotTakeTheReportKeepsThePanelOpenWithItsText)
{
    // /proc exists but takes no new files, not even from root; the home
    // folder must not be used instead.
    setDesktop(QStringLiteral("/proc"));
    ASSERT_EQ(QCFeedbackPanelController::savedReportFolder(), QStringLiteral("/proc"));
    // Gives this test a log file of its own, set before the send, for the message looked up
    // further down.
    QTemporaryDir logs;
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("Cordwyn.log")));
    service.faults().setScoutError(QStringLiteral("The tracker is down"));

    QCFeedbackPanelController *panel =
        openPanel(QStringLiteral("Keep me"), QStringLiteral("Precious words"), QStringLiteral("cy@cordwyn.test"));
    sendAndWait(panel);

    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts().first().title, QStringLiteral("Feedback not sent."));
    EXPECT_TRUE(alerts().first().text.contains(QStringLiteral("could not be saved")));
    // The path ends in .txt and not in .zip: the alert names the text file as the one that could
    // not be written.
    EXPECT_TRUE(alerts().first().text.contains(QStringLiteral("/proc/Quenlo-2026-12-13.txt")));
    EXPECT_EQ(alerts().first().parent, panel->window());
    // The usual apology says that the report was saved, which would be false here.
    EXPECT_FALSE(alerts().first().text.startsWith(kApology));

    // Open, idle, editable, the text as typed.
    EXPECT_EQ(QCFeedbackPanelController::feedbackPanelController(), panel);
    QDialog *window = panel->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(panel->isSendingFeedback());
    for (const char *name : {"subjectField", "messageField", "emailField", "sendButton"})
        EXPECT_TRUE(window->findChild<QWidget *>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("subjectField"))->text(), QStringLiteral("Keep me"));
    EXPECT_EQ(window->findChild<QTextEdit *>(QStringLiteral("messageField"))->toPlainText(), QStringLiteral("Precious words"));
    EXPECT_EQ(window->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QStringLiteral("cy@cordwyn.test"));

    // Nothing may have slipped into the home folder as a substitute for the unwritable Desktop.
    EXPECT_TRUE(QDir::home().entryList({QStringLiteral("*Quenlo-*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(
        QStringLiteral("The feedback was neither sent nor saved: The file /proc/Quenlo-2026-12-13.txt could not be written")));

    // Once the service is back, the same text goes out.
    service.faults().setScoutError(QString());
    // This send succeeds and deletes the panel, so from here on its end is followed through a
    // guard.
    QPointer<QCFeedbackPanelController> guard(panel);
    sendAndWait(panel);
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(alerts().last().title, QStringLiteral("Feedback sent."));
    // The service records the request it answered with an error too: one failed and one successful
    // send make two.
    ASSERT_EQ(service.makerRequests().size(), 2);
    EXPECT_EQ(feedbackFormValue(service.makerRequests().last(), QStringLiteral("Description")), QStringLiteral("Keep me"));
}

TEST_F(FeedbackPanelTest, OpeningAgainShowsTheOneWindowAndAnEmptyAddressKeepsTheOldOne)
{
    QCFeedbackPanelController *first = QCFeedbackPanelController::displayFeedbackPanelForProject(
        QStringLiteral("Feedback - Cordwyn"), QStringLiteral("Mac"), QStringLiteral("dee@cordwyn.test"));
    first->window()->findChild<QLineEdit *>(QStringLiteral("subjectField"))->setText(QStringLiteral("Half typed"));
    // The second call brings a new project and area but no address. The first two replace the old
    // values, while the address and the half-typed subject have to stay.
    QCFeedbackPanelController *second = QCFeedbackPanelController::displayFeedbackPanelForProject(
        QStringLiteral("Feedback - Other"), QStringLiteral("Linux"), QString());
    EXPECT_EQ(second, first);
    EXPECT_EQ(QCFeedbackPanelController::showPanel(), first);
    EXPECT_EQ(first->senderEmail(), QStringLiteral("dee@cordwyn.test"));
    EXPECT_EQ(first->window()->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(),
              QStringLiteral("dee@cordwyn.test"));
    EXPECT_EQ(first->scoutProject(), QStringLiteral("Feedback - Other"));
    EXPECT_EQ(first->scoutArea(), QStringLiteral("Linux"));
    EXPECT_EQ(first->window()->findChild<QLineEdit *>(QStringLiteral("subjectField"))->text(), QStringLiteral("Half typed"));

    // Equal pointers do not rule out a second window, so the visible top-level windows with the
    // panel's name are counted as well.
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("FeedbackPanel") && widget->isVisible())
            ++shown;
    }
    EXPECT_EQ(shown, 1);

    // Don't Send closes it; the next one starts afresh.
    QPointer<QCFeedbackPanelController> guard(first);
    first->window()->findChild<QPushButton *>(QStringLiteral("doNotSendButton"))->click();
    // The shared pointer has to be cleared within the click itself, though the object may live
    // until the event loop runs; hence the separate wait below.
    EXPECT_EQ(QCFeedbackPanelController::feedbackPanelController(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
    QCFeedbackPanelController *fresh = QCFeedbackPanelController::showPanel();
    // Neither the address nor the project of the closed panel may carry over to a new one.
    EXPECT_TRUE(fresh->senderEmail().isEmpty());
    EXPECT_EQ(fresh->scoutProject(), QStringLiteral("Feedback - All Products"));
    EXPECT_TRUE(fresh->window()->findChild<QLineEdit *>(QStringLiteral("subjectField"))->text().isEmpty());
    EXPECT_TRUE(service.makerRequests().isEmpty());
}

TEST_F(FeedbackPanelTest, TheConfigurationSheetShowsWhatIsSentAlong)
{
    QCFeedbackPanelController *panel = QCFeedbackPanelController::showPanel();
    // The sheet can be fetched before it is ever shown, so its widgets can be checked without
    // opening it.
    QDialog *sheet = panel->configurationSheet();
    ASSERT_NE(sheet, nullptr);
    const QString configuration = QCScoutSumbitter::configurationInfo();
    ASSERT_FALSE(configuration.isEmpty());

    // Through the runner: a sheet on the panel's window, answered by the responder.
    panel->window()->findChild<QPushButton *>(QStringLiteral("configurationButton"))->click();
    // Looks at all requests rather than at alerts(), so the check does not depend on the kind the
    // sheet is sent as.
    ASSERT_TRUE(spinUntil([&] { return !requests.isEmpty(); }));
    const QCModalRequest request = requests.first();
    EXPECT_EQ(request.identifier, QStringLiteral("ConfigurationSheet"));
    EXPECT_TRUE(request.sheet);
    EXPECT_EQ(request.parent, panel->window());
    EXPECT_EQ(request.text, configuration);
    EXPECT_EQ(request.buttons, QStringList{QStringLiteral("OK")});
    auto *text = sheet->findChild<QPlainTextEdit *>(QStringLiteral("configurationText"));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), configuration);

    // For real: shown on the window until its OK is pressed; then again.
    QCModalRunner::setResponder({});
    // With the responder removed, the sheet really appears. The second round uses the same
    // pointer, so pressing OK must hide the sheet and not delete it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Has to return while the sheet is still open. If it blocked until the sheet closed, the
        // click on OK below would never be reached.
        panel->onConfigurationReport();
        ASSERT_TRUE(spinUntil([&] { return sheet->isVisible(); }));
        EXPECT_EQ(sheet->parentWidget(), panel->window());
        sheet->findChild<QPushButton *>(QStringLiteral("configurationOkButton"))->click();
        ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    }
    // Closing the sheet must leave the window it was attached to open.
    EXPECT_TRUE(panel->window()->isVisible());
}

} // namespace
