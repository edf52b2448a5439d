// Crash logs and the crash reporter: which log a start offers and counts, the
// report text and the crash's reason, a real crash of a child program, the log
// lines shown beside it, damaged logs, sending (against the local document
// service), and the machine facts the report names.
#include "dataapi/tests/QtPrinters.h"
#include "docs-service/DocsService.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include "platform/UserDefaults.h"
#include "reporting/JVCrashReporter.h"
#include "reporting/JVFeedbackProvider.h"
#include "reporting/JVSystemInfo.h"
#include "reporting/QCConsoleLogFetcher.h"
#include "reporting/QCCrashLogWriter.h"
#include "reporting/QCScoutSumbitter.h"
#include "reporting/QCSystemInformation.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The version line matches the short version and build that SetUp puts into BundleInfo, so a log
// starting with this text counts as one of the running version. It ends without a blank line; a
// test that wants one before the crash body adds it itself.
const QString kHeader = QStringLiteral("Process:         cordwyn [4242]\n"
                                       "Identifier:      cordwyn\n"
                                       "Version:         2.0.0 (17)\n"
                                       "OS Version:      Debian GNU/Linux 12 (Linux 6.1)\n");

// Holds both an exception type and a line of specific information. The sending test expects the
// latter as the report's description, "cordwyn: QGDocListController: index 7 out of range", so
// changing that line here means changing it there.
const QString kCrashBody = QStringLiteral("Exception Type:  EXC_BAD_ACCESS (SIGSEGV)\n\n"
                                          "Application Specific Information:\n"
                                          "QGDocListController: index 7 out of range\n\n"
                                          "Backtrace:\n/usr/bin/cordwyn(+0x1a2b3)[0x55d0c0a1a2b3]\n");

// Makes the parent folders first, so a test can name a path deep in a fake system tree. The ASSERT
// macros need a function returning void, and a failure leaves only this helper: the calling test
// goes on and fails at its own checks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Returns the first field of that name. A missing field gives a null string, which compares equal
// to an empty one, so callers compare with text that is not empty.
QString formValue(const DocsContext::MakerRequest &request, const QString &name)
{
    for (const auto &[key, value] : request.form) {
        if (key == name)
            return value;
    }
    return QString();
}

int countOf(const QString &text, const QString &what)
{
    return static_cast<int>(text.count(what));
}

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short version and build together give "2.0.0 (17)", the form a crash log has to carry in
        // its version line to be offered. The executable's name is also how the logs written below
        // begin, before the underscore.
        BundleInfo::setValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("cordwyn"));
        BundleInfo::setValue(QStringLiteral("CFBundleName"), QStringLiteral("Cordwyn"));
        BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));
        BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("17"));
        folder = QCCrashLogWriter::crashReportsFolder();
        // A machine of known facts.
        ASSERT_TRUE(root.isValid());
        // Vendor and product name are joined to "Quenlo Labs Testbook 3", and 2400.000 MHz is
        // shown as "2.40 GHz". The report tests compare with these texts, so they don't depend on
        // the machine that runs them.
        writeFile(root.filePath(QStringLiteral("sys/class/dmi/id/sys_vendor")), "Quenlo Labs\n");
        writeFile(root.filePath(QStringLiteral("sys/class/dmi/id/product_name")), "Testbook 3\n");
        writeFile(root.filePath(QStringLiteral("proc/cpuinfo")), "processor\t: 0\nmodel name\t: Test CPU\ncpu MHz\t\t: 2400.000\n");
        QCSystemInformation::setSystemRoot(root.path());
        // Answers an alert at once with result 0, so no test waits for somebody to press a button,
        // and keeps the request so that the sending tests can look at its title and text.
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            alerts.append(request);
            return QCModalResponse {0, std::nullopt};
        });
    }
    // The system root is static state that outlives the test, while the folder it points to is
    // deleted with the fixture.
    void TearDown() override { QCSystemInformation::setSystemRoot(QString()); }

    // A crash log in the crash folder, modified `age` seconds ago (whole seconds).
    QString writeCrashLog(const QString &name, const QByteArray &bytes, int age = 30)
    {
        // The name may contain a subfolder, as in "sub/cordwyn_x.crash"; writeFile creates it.
        const QString path = folder + QLatin1Char('/') + name;
        writeFile(path, bytes);
        QFile file(path);
        // The age is counted in whole seconds and a quarter of a second is added: with the clock
        // at 1000 s and an age of 30 the file is dated 970.250. A crash date cut to whole seconds
        // somewhere on its way through the defaults would then fail the comparisons in
        // milliseconds.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - age).addMSecs(250);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // Has to come after the writing, which itself sets the modification time to now. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        return path;
    }

    // Reads the date back from the file system rather than reusing the one that was set, so the
    // comparisons hold at whatever precision the file system keeps.
    static QDateTime modified(const QString &path) { return QFileInfo(path).lastModified(); }

    static JVCrashReporter *reporter()
    {
        // Takes the first open reporter, so a caller that wants the one just offered must have
        // closed earlier ones before.
        const QList<JVCrashReporter *> open = JVCrashReporter::openReporters();
        return open.isEmpty() ? nullptr : open.first();
    }

    // Checks for a crash; answers the reporter it offered, shown with its log lines.
    static JVCrashReporter *checkAndWait()
    {
        JVCrashReporter::checkForCrash();
        JVCrashReporter *offered = reporter();
        if (offered) {
            // The window and its log lines appear only once the event loop has run, so reading the
            // fields right after the check would be too early. A timeout is recorded as a failure,
            // but the reporter is still returned.
            EXPECT_TRUE(spinUntil([offered] { return offered->isDisplayed() && offered->reportWindow()->isVisible(); }));
        }
        return offered;
    }

    template <class T> static T *part(JVCrashReporter *r, const char *name)
    {
        // Both the object name and the widget class must match, otherwise findChild gives null,
        // and the callers use the result directly. Renaming a widget in the window therefore means
        // renaming it in these tests too.
        return r->reportWindow()->findChild<T *>(QLatin1String(name));
    }

    static void closeAll()
    {
        // Deletes the reporters instead of pressing a button, so neither discarding nor reminding
        // takes place and no report date comes from it. Without this, the next case in a loop
        // would find the old window through reporter().
        for (JVCrashReporter *r : JVCrashReporter::openReporters())
            delete r;
    }

    static qint64 crashCount() { return UserDefaults::standard().integerForKey(JVCrashReporterNumberOfCrashesKey); }

    QString folder;
    QTemporaryDir root;
    // Filled by the responder set in SetUp. It is not emptied between the cases of one test, so a
    // loop that waits for a new alert has to clear it first.
    QList<QCModalRequest> alerts;
};

// Counting and offering are held apart here. The count must stay at 1 however often the same log
// is checked, and the log's date must be stored even when nothing is offered. Whether a window
// appears depends on the version in the log and on the date of the last report sent or discarded.
TEST_F(CrashReporterTest, ACrashLogIsCountedOnceAndOfferedOnlyWhenNewAndOfThisVersion)
{
    enum class Between { Nothing, Remind, Discard };
    struct Case {
        const char *name;
        QString version;
        // The last report sent or discarded, relative to the log's date; none when unset.
        std::optional<int> lastReportOffset;
        // Must equal the length of the offered list, which is indexed by the number of the check.
        int checks;
        Between between;
        QList<bool> offered;  // per check
    };
    // With a log dated T, a last report at T - 60 leaves the log new and it is offered, while one
    // at T + 60 means it has been dealt with. Version and build must both match: "2.0.0 (16)" is
    // refused for its build alone. Reminding leaves the log on offer for three checks in a row,
    // discarding ends it after the first.
    const QList<Case> cases = {
        {"new", QStringLiteral("2.0.0 (17)"), std::nullopt, 1, Between::Nothing, {true}},
        {"an older report was sent", QStringLiteral("2.0.0 (17)"), -60, 1, Between::Nothing, {true}},
        {"older than the last report", QStringLiteral("2.0.0 (17)"), 60, 1, Between::Nothing, {false}},
        {"another version", QStringLiteral("1.9.0 (12)"), std::nullopt, 1, Between::Nothing, {false}},
        {"another build", QStringLiteral("2.0.0 (16)"), std::nullopt, 1, Between::Nothing, {false}},
        {"remind twice", QStringLiteral("2.0.0 (17)"), std::nullopt, 3, Between::Remind, {true, true, true}},
        {"discard", QStringLiteral("2.0.0 (17)"), std::nullopt, 2, Between::Discard, {true, false}},
    };
    UserDefaults &defaults = UserDefaults::standard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and without the three stored values. A crash date
        // left by the case before could make the new log look as if it had been counted already.
        QDir(folder).removeRecursively();
        for (const QString &key : {JVCrashReporterLastCrashDateKey, JVCrashReporterNumberOfCrashesKey,
                                   JVCrashReporterLastCrashReportDateKey})
            defaults.removeObjectForKey(key);
        // An older log of this program and a newer one of another are passed over.
        writeCrashLog(QStringLiteral("cordwyn_old.crash"), kHeader.toUtf8() + "Exception Type:  old\n", 3600);
        // At one second old this is the newest file and it carries the right version, so only its
        // name can rule it out: a hyphen follows "cordwyn" where this program's logs have an
        // underscore.
        writeCrashLog(QStringLiteral("cordwyn-tarndisk_2026.crash"), kHeader.toUtf8(), 1);
        // Lies in a subfolder, so the search has to look below the crash folder itself. At the
        // default age of 30 seconds it is newer than the log of an hour ago, which must lose to
        // it.
        const QString path = writeCrashLog(QStringLiteral("sub/cordwyn_2026-12-13-101112.crash"),
                                           QStringLiteral("Process: cordwyn [1]\nVersion: %1\n\n").arg(c.version).toUtf8()
                                               + kCrashBody.toUtf8());
        // The defaults hold report dates as seconds with a fraction. Dividing by 1000.0 keeps the
        // milliseconds, so the offset of 60 is applied to the exact date of the file.
        const double logSeconds = modified(path).toMSecsSinceEpoch() / 1000.0;
        if (c.lastReportOffset)
            defaults.setValue(JVCrashReporterLastCrashReportDateKey, logSeconds + *c.lastReportOffset);

        for (int i = 0; i < c.checks; ++i) {
            SCOPED_TRACE(i);
            JVCrashReporter *offered = checkAndWait();
            EXPECT_EQ(offered != nullptr, c.offered.at(i));
            // Holds in the later passes as well: finding the same log again must not raise the
            // count, even after "remind" has put it back on offer.
            EXPECT_EQ(crashCount(), 1);
            EXPECT_EQ(defaults.dateForKey(JVCrashReporterLastCrashDateKey).toMSecsSinceEpoch(), modified(path).toMSecsSinceEpoch());
            if (!offered)
                continue;
            // Checking again while it is on screen shows no second window.
            JVCrashReporter::checkForCrash();
            EXPECT_EQ(JVCrashReporter::openReporters().size(), 1);
            EXPECT_FALSE(offered->feedbackMode());
            EXPECT_EQ(offered->crashDate(), modified(path));
            EXPECT_TRUE(part<QPlainTextEdit>(offered, "crashLogField")->toPlainText().contains(kCrashBody));
            // Pressing either button ends with the reporter being deleted, so the plain pointer
            // can't be used to see when that has happened. The guard turns null at that moment,
            // and the next check needs the old window gone.
            QPointer<JVCrashReporter> guard(offered);
            if (c.between == Between::Discard)
                part<QPushButton>(offered, "discardButton")->click();
            else
                part<QPushButton>(offered, "remindButton")->click();
            ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }));
            if (c.between == Between::Discard) {
                // Only a lower bound is checked: the stored date must not lie before the log's, or
                // the second check would offer the log again.
                EXPECT_GE(defaults.doubleForKey(JVCrashReporterLastCrashReportDateKey), logSeconds);
            } else if (!c.lastReportOffset) {
                // Can be checked only where the test did not store a report date itself. There it
                // shows that "remind" leaves no trace, which is why the log comes back.
                EXPECT_FALSE(defaults.hasPersistentValue(JVCrashReporterLastCrashReportDateKey));
            }
        }
        closeAll();
    }
}

TEST_F(CrashReporterTest, NoCrashLogIsNoOfferAndNoCount)
{
    // The first check runs before this test has made the folder, the second with two files that
    // each miss one half of the name pattern: one has another program's prefix, the other ends in
    // ".crash.txt".
    JVCrashReporter::checkForCrash();
    QDir().mkpath(folder);
    writeCrashLog(QStringLiteral("other_2026.crash"), kHeader.toUtf8());
    writeCrashLog(QStringLiteral("cordwyn_2026.crash.txt"), kHeader.toUtf8());
    JVCrashReporter::checkForCrash();
    EXPECT_TRUE(JVCrashReporter::openReporters().isEmpty());
    // Asks for the stored value rather than comparing the count with zero, which shows that the
    // key was not even written.
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(JVCrashReporterNumberOfCrashesKey));
}

TEST_F(CrashReporterTest, ReportTextNamesTheMachineCoresAndClock)
{
    struct Case {
        int cores;
        int mhz;
        QString speed;
    };
    // The speed is in MHz and shown in GHz with two decimals, rounded: 3199 becomes 3.199 and then
    // "3.20". The core prefix appears from two cores on, so one core and an unknown count of 0
    // both show the speed alone.
    const QList<Case> cases = {
        {1, 2400, QStringLiteral("CPU Speed: 2.40 GHz")},
        {2, 2400, QStringLiteral("CPU Speed: 2x 2.40 GHz")},
        {8, 3199, QStringLiteral("CPU Speed: 8x 3.20 GHz")},
        {0, 0, QStringLiteral("CPU Speed: 0.00 GHz")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed.toStdString());
        EXPECT_EQ(JVCrashReporter::reportText(QStringLiteral("Quenlo Labs Testbook 3"), c.cores, c.mhz, QStringLiteral("LOG"),
                                              QStringLiteral("{\n}")),
                  QStringLiteral("Model: Quenlo Labs Testbook 3\n") + c.speed + QStringLiteral("\nLOG\n\nPreferences:\n{\n}"));
    }

    // The offered report is that text with this machine's facts and the program's settings.
    UserDefaults::standard().setValue(QStringLiteral("ShowHiddenDocuments"), true);
    writeCrashLog(QStringLiteral("cordwyn_1.crash"), kHeader.toUtf8() + "\n" + kCrashBody.toUtf8());
    JVCrashReporter *offered = checkAndWait();
    ASSERT_NE(offered, nullptr);
    const QString shown = part<QPlainTextEdit>(offered, "crashLogField")->toPlainText();
    // The number of cores is not fixed by the test, so that part is built with the same functions
    // the report uses. The rest follows from the fake files and the header.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Model: Quenlo Labs Testbook 3\nCPU Speed: ") + JVCrashReporter::corePrefix(JVCountCores())
                                 + QStringLiteral("2.40 GHz\n") + kHeader + QStringLiteral("\n")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\n\nPreferences:\n{\n")));
    // The settings are printed as a property list, indented by four blanks, where the boolean true
    // reads 1.
    EXPECT_TRUE(shown.contains(QStringLiteral("    ShowHiddenDocuments = 1;\n")));
}

TEST_F(CrashReporterTest, TheReasonComesFromTheExceptionTheFatalMessageOrTheExceptionType)
{
    struct Case {
        const char *name;
        QString report;
        QString reason;
    };
    // The cases show the order of preference: the reason of an uncaught exception, then the line
    // under the specific information, then the exception type, and "Unknown crash" when none is
    // there. Blanks around the text are trimmed. When the specific information is empty, the
    // heading "Backtrace:" that follows must not be taken for it, and the exception type is used.
    const QList<Case> cases = {
        {"uncaught exception",
         QStringLiteral("Application Specific Information:\n*** Terminating app due to uncaught exception "
                        "'NSRangeException', reason: ' index 3 beyond bounds [0 .. 2] '\n\nBacktrace:\nframe\n\nPreferences:\n{\n}"),
         QStringLiteral("cordwyn: index 3 beyond bounds [0 .. 2]")},
        {"application specific information",
         QStringLiteral("Exception Type:  EXC_CRASH (SIGABRT)\n\nApplication Specific Information:\n  QGDataLayer: no account  \n"
                        "\nBacktrace:\n"),
         QStringLiteral("cordwyn: QGDataLayer: no account")},
        {"exception type", QStringLiteral("Version: 2.0.0 (17)\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\nCodes: x\n"),
         QStringLiteral("cordwyn: EXC_BAD_ACCESS (SIGSEGV)")},
        {"empty specific information",
         QStringLiteral("Exception Type:  EXC_ARITHMETIC (SIGFPE)\n\nApplication Specific Information:\n\nBacktrace:\n"),
         QStringLiteral("cordwyn: EXC_ARITHMETIC (SIGFPE)")},
        {"nothing to tell", QStringLiteral("Backtrace:\nframe\n"), QStringLiteral("cordwyn: Unknown crash")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *r = new JVCrashReporter(c.report, QDateTime::currentDateTime());
        EXPECT_EQ(r->crashReason(), c.reason);
        // A reporter made directly shows the text it was given unchanged; the model, speed and
        // preferences are not added at this point.
        EXPECT_EQ(part<QPlainTextEdit>(r, "crashLogField")->toPlainText(), c.report);
        delete r;
    }
}

// --- a real crash ---

class CrashChildTest : public CrashReporterTest {
protected:
    // Runs the child; answers whether it died of a signal.
    static bool runChild(const QStringList &arguments, QString *errorOutput = nullptr)
    {
        QProcess child;
        // Gives the child the environment this process has now. The tests look for the child's log
        // in their own crash folder, so both processes have to arrive at the same place.
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(QStringLiteral(CORDWYN_CRASH_CHILD), arguments);
        // Also false when the child could not be started, and after two minutes without an end;
        // the error output is then left untouched.
        if (!child.waitForFinished(120000))
            return false;
        if (errorOutput)
            *errorOutput = QString::fromLocal8Bit(child.readAllStandardError());
        // CrashExit means the process was ended by a signal. A child that wrote its log and then
        // exited in the ordinary way would give false, so the crash has to go through after the
        // log is written.
        return child.exitStatus() == QProcess::CrashExit;
    }

    QStringList crashLogs() const
    {
        return QDir(folder).entryList({QStringLiteral("cordwyn_*.crash")}, QDir::Files, QDir::Name);
    }
};

TEST_F(CrashChildTest, AChildThatCrashesLeavesALogTheNextStartOffers)
{
    struct Case {
        QStringList arguments;
        QString exceptionType;
        QString reason;
    };
    // The arguments are the kind of crash, the short version, the build and, for "fatal", the
    // message. The child thus writes the version it is told, which lets the end of this test
    // produce a log of another version.
    const QList<Case> cases = {
        {{QStringLiteral("segv"), QStringLiteral("2.0.0"), QStringLiteral("17")}, QStringLiteral("EXC_BAD_ACCESS (SIGSEGV)"),
         QStringLiteral("cordwyn: Segmentation fault at address 0x0")},
        // The handler runs on its own stack when the stack ran out.
        {{QStringLiteral("overflow"), QStringLiteral("2.0.0"), QStringLiteral("17")}, QStringLiteral("EXC_BAD_ACCESS (SIGSEGV)"),
         QStringLiteral("cordwyn: Segmentation fault at address 0x")},
        // The fatal message becomes the reason, its line break a blank.
        {{QStringLiteral("fatal"), QStringLiteral("2.0.0"), QStringLiteral("17"), QStringLiteral("Index 7 out of range\nin the table")},
         QStringLiteral("EXC_CRASH (SIGABRT)"), QStringLiteral("cordwyn: Index 7 out of range in the table")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exceptionType.toStdString());
        QDir(folder).removeRecursively();
        UserDefaults::standard().removeObjectForKey(JVCrashReporterLastCrashDateKey);
        QString errors;
        ASSERT_TRUE(runChild(c.arguments, &errors)) << errors.toStdString();

        const QStringList logs = crashLogs();
        ASSERT_EQ(logs.size(), 1) << logs.join(QLatin1Char(' ')).toStdString();
        // An example is "cordwyn_2026-12-13-101112.crash". The folder was emptied before, so the
        // name must come without the number that is added when it is already taken.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^cordwyn_\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.crash$")).match(logs.first()).hasMatch())
            << logs.first().toStdString();
        const QString path = QDir(folder).filePath(logs.first());
        struct stat logStat {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &logStat), 0);
        // The mask removes the file type from the mode and leaves the permission bits: reading and
        // writing for the owner and nothing for others. The folder is checked in the same way
        // below, with 0700.
        EXPECT_EQ(logStat.st_mode & 0777, 0600u);
        struct stat folderStat {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &folderStat), 0);
        EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("\nVersion:         2.0.0 (17)\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nException Type:  ") + c.exceptionType + QLatin1Char('\n')));
        EXPECT_TRUE(text.contains(QStringLiteral("\nDate/Time:       ")));
        // The backtrace has frames.
        const qsizetype backtrace = text.indexOf(QStringLiteral("\nBacktrace:\n"));
        ASSERT_GE(backtrace, 0);
        // The text from here on starts with the line break before the heading and has another
        // after it. At least four breaks therefore means two or more lines below the heading.
        EXPECT_GE(text.mid(backtrace).count(QLatin1Char('\n')), 4) << text.toStdString();

        JVCrashReporter *offered = checkAndWait();
        ASSERT_NE(offered, nullptr);
        // The overflow's address is not known in advance.
        if (c.arguments.first() == QLatin1String("overflow")) {
            EXPECT_TRUE(offered->crashReason().startsWith(c.reason)) << offered->crashReason().toStdString();
        } else {
            EXPECT_EQ(offered->crashReason(), c.reason);
        }
        // The whole file, as the child wrote it, must appear in the report in one piece.
        EXPECT_TRUE(part<QPlainTextEdit>(offered, "crashLogField")->toPlainText().contains(text));
        closeAll();
    }

    // A crash of another version is counted, not offered.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(runChild({QStringLiteral("segv"), QStringLiteral("1.9.0"), QStringLiteral("12")}));
    // The cases above have counted crashes already and the count was not reset, so the rise is
    // measured instead of a fixed number.
    const qint64 before = crashCount();
    JVCrashReporter::checkForCrash();
    EXPECT_TRUE(JVCrashReporter::openReporters().isEmpty());
    EXPECT_EQ(crashCount(), before + 1);
}

TEST_F(CrashChildTest, ACrashNeverReplacesALogOfTheSameName)
{
    // Logs named for every second of the next five minutes are there already
    // (however slowly the child starts on a busy machine).
    QDir().mkpath(folder);
    // The names are stamped in UTC because they have to meet the ones the child makes. With local
    // time the two would miss each other by the zone's offset and nothing would collide.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const int taken = 300;
    for (int s = 0; s < taken; ++s) {
        const QString name = QStringLiteral("cordwyn_%1.crash").arg(start.addSecs(s).toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
        writeFile(QDir(folder).filePath(name), "earlier\n");
    }
    ASSERT_TRUE(runChild({QStringLiteral("segv"), QStringLiteral("2.0.0"), QStringLiteral("17")}));
    const QStringList logs = crashLogs();
    // One more than before: the 300 prepared names, for the seconds 0 to 299 after the start, and
    // the child's own log. A log written over an existing file would leave the number at 300.
    ASSERT_EQ(logs.size(), taken + 1);
    int earlier = 0;
    for (const QString &name : logs) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Told apart by content, not by name. Exactly one file has other bytes, and its name must
        // have "_1" added before the extension, which still fits the pattern crashLogs() lists.
        if (bytes == "earlier\n")
            ++earlier;
        else
            EXPECT_TRUE(name.endsWith(QLatin1String("_1.crash"))) << name.toStdString();
    }
    EXPECT_EQ(earlier, taken);
}

// --- the log lines beside the crash ---

TEST_F(CrashReporterTest, OnlyLogEntriesOfTheTwoMinutesBeforeTheCrashAreShown)
{
    const QString path = writeCrashLog(QStringLiteral("cordwyn_1.crash"), kHeader.toUtf8() + "\n" + kCrashBody.toUtf8());
    const QDateTime crash = modified(path);
    // The offset is in seconds from the crash, negative for earlier. Stamps have whole seconds
    // while the crash is dated a quarter second later, so the entry at -120 really lies 120.25
    // seconds before it and is still expected. The start of the span must therefore not be
    // compared to the millisecond.
    const auto entry = [&crash](int offset, const QString &message) {
        return QStringLiteral("DEBUG - %1 %2\n\n").arg(crash.addSecs(offset).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), message);
    };
    const QString logPath = Places::logFilePath(QStringLiteral("Cordwyn.log"));
    // The backup holds the older part of the log.
    writeFile(QCLogger::backupPath(logPath), (entry(-400, QStringLiteral("long before")) + entry(-110, QStringLiteral("from the backup"))).toUtf8());
    // Both ends are tried: -121 is out and -120 in, -1 is in and +1 out. The entry with an empty
    // line inside shows that a gap does not end an entry; it goes on until a line that starts like
    // a new one.
    writeFile(logPath, (entry(-121, QStringLiteral("just too early")) + entry(-120, QStringLiteral("two minutes before"))
                        + entry(-60, QStringLiteral("one line\nand its second line\n\nand a third after a gap"))
                        + QStringLiteral("ERROR - %1 failed\n\n").arg(crash.addSecs(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        + entry(1, QStringLiteral("after the crash")))
                           .toUtf8());
    JVCrashReporter *offered = checkAndWait();
    ASSERT_NE(offered, nullptr);
    const QString stamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The backup comes first and the current log after it, without sorting: the entry at -110 from
    // the backup stands before the one at -120. Of the empty line that closes an entry in the
    // file, none is left here.
    EXPECT_EQ(part<QPlainTextEdit>(offered, "consoleLogField")->toPlainText(),
              QStringLiteral("Console log:\n\n")
                  + QStringLiteral("DEBUG - %1 from the backup\n").arg(crash.addSecs(-110).toString(stamp))
                  + QStringLiteral("DEBUG - %1 two minutes before\n").arg(crash.addSecs(-120).toString(stamp))
                  + QStringLiteral("DEBUG - %1 one line\nand its second line\n\nand a third after a gap\n").arg(crash.addSecs(-60).toString(stamp))
                  + QStringLiteral("ERROR - %1 failed\n").arg(crash.addSecs(-1).toString(stamp)));
    // The same crash is offered a second time below, which works only when no window is open.
    // Closing it this way records no report date, so the log still counts as new.
    closeAll();

    // Nothing in those two minutes.
    writeFile(QCLogger::backupPath(logPath), QByteArray());
    writeFile(logPath, entry(-500, QStringLiteral("old")).toUtf8());
    offered = checkAndWait();
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(part<QPlainTextEdit>(offered, "consoleLogField")->toPlainText(), QStringLiteral("Console log:\n\n(No console log entries found.)"));
}

TEST_F(CrashReporterTest, AHugeLogIsReadOnlyAtItsEnd)
{
    const QString logPath = QDir(root.path()).filePath(QStringLiteral("huge.log"));
    QByteArray bytes;
    const QByteArray filler(200, 'x');
    int n = 0;
    // An entry takes a little over 237 bytes, and the loop goes on until the file is three times
    // as long as the part that may be read, so most of it must be left out.
    while (bytes.size() < 3 * QCConsoleLogFetcher::MaximumBytesRead)
        bytes += "DEBUG - 2026-12-13 10:11:12 entry " + QByteArray::number(n++) + ' ' + filler + "\n\n";
    writeFile(logPath, bytes);
    // Null dates set no limits in time, so only the size decides what is kept.
    const QString log = QCConsoleLogFetcher::readConsoleLog(logPath, QDateTime(), QDateTime());
    EXPECT_LE(log.toUtf8().size(), QCConsoleLogFetcher::MaximumBytesRead);
    // Only half the limit is demanded, because the entry cut at the start is dropped and the empty
    // lines between entries are taken out. The result must still come from a large part of the
    // file's end.
    EXPECT_GT(log.toUtf8().size(), QCConsoleLogFetcher::MaximumBytesRead / 2);
    // Reading from a fixed distance to the end lands somewhere inside an entry. The text has to
    // start with a complete one, not with the remains of the filler.
    EXPECT_TRUE(log.startsWith(QLatin1String("DEBUG - 2026-12-13 10:11:12 entry ")));
    // The counter was raised after its last use, so the last entry in the file carries n - 1.
    EXPECT_TRUE(log.endsWith(QStringLiteral("entry %1 ").arg(n - 1) + QString::fromLatin1(filler) + QLatin1Char('\n')));
}

// --- damaged logs ---

TEST_F(CrashReporterTest, ADamagedCrashLogIsShownAsFarAsItCanBeRead)
{
    const QByteArray header = kHeader.toUtf8() + "\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\n";
    // A line is 6 bytes long, so dividing the limit by 6 gives about the lines that fit, and 1000
    // more put the log some 6000 bytes above it.
    const QByteArray hugeTail = QByteArray("frame\n").repeated(static_cast<int>(JVCrashReporter::MaximumReportBytes / 6 + 1000));
    const QString marker = JVCrashReporter::UnreadableReportText;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool offered;
        QString logPart;  // the crash log shown, when offered
        QString logLine;  // a level-2 log line expected once, when not offered
    };
    // Text is kept up to the last whole line before the damage, then the mark follows. In the
    // first case "frame one" stays and the line with the NUL bytes goes entirely, including its
    // readable "fra". The length of 30 is given there because a plain C string would end at the
    // first NUL. A log cut in the middle of a character loses its last line in the same way.
    const QList<Case> cases = {
        {"NUL bytes after the header", header + QByteArray("Backtrace:\nframe one\nfra\0\0\1me\n", 30), true,
         kHeader + QStringLiteral("\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\nBacktrace:\nframe one\n") + marker, QString()},
        {"invalid UTF-8", header + "Backtrace:\n/opt/caf\xe9/cordwyn\n", true,
         kHeader + QStringLiteral("\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\nBacktrace:\n") + marker, QString()},
        {"cut in a character", header + "Application Specific Information:\nna\xc3\xaf\xc3", true,
         kHeader + QStringLiteral("\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\nApplication Specific Information:\n") + marker,
         QString()},
        {"huge", header + hugeTail, true, QString(), QString()},
        {"binary", QByteArray("\x7f" "ELF\2\1\1\0\0\0", 10) + QByteArray(4096, '\0'), false, QString(),
         QStringLiteral("has no \"Version:\" line")},
        {"no version line", QByteArray("Process: cordwyn [1]\nOS Version: Linux\n\n") + kCrashBody.toUtf8(), false, QString(),
         QStringLiteral("has no \"Version:\" line")},
        {"unreadable", header, false, QString(), QStringLiteral("Error during check for crash: cannot read")},
    };
    const QString logPath = QDir(root.path()).filePath(QStringLiteral("test.log"));
    // The shared logger now writes into the temporary folder, so the lines a check logs can be
    // read back and counted. The file is removed before each case.
    QCLogger::sharedLogger().setLogFilePath(logPath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QFile::remove(logPath);
        UserDefaults::standard().removeObjectForKey(JVCrashReporterNumberOfCrashesKey);
        UserDefaults::standard().removeObjectForKey(JVCrashReporterLastCrashDateKey);
        const QString path = writeCrashLog(QStringLiteral("cordwyn_x.crash"), c.bytes);
        if (QLatin1String(c.name) == QLatin1String("unreadable")) {
            if (geteuid() == 0)
                continue; // permissions do not stop root
            // Taken away only after the file has been written and dated, since both need access to
            // it.
            QFile::setPermissions(path, QFileDevice::Permissions());
        }
        JVCrashReporter *offered = checkAndWait();
        // A damaged log is still a crash and counts as one, even when it can't be read or has no
        // version and so is not offered.
        EXPECT_EQ(crashCount(), 1);
        EXPECT_EQ(offered != nullptr, c.offered);
        QFile log(logPath);
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(countOf(logged, c.logLine), 1) << logged.toStdString();
            // Together with the check above, this means the expected line is the only error
            // logged: one problem must not be reported twice.
            EXPECT_EQ(countOf(logged, QStringLiteral("ERROR - ")), 1) << logged.toStdString();
        }
        if (!offered)
            continue;
        const QString shown = part<QPlainTextEdit>(offered, "crashLogField")->toPlainText();
        // Cuts the crash log out of the report. It starts on the line after "CPU Speed:" and ends
        // before the last "Preferences:" heading; the last one is searched because the log itself
        // comes before it and could contain the same words.
        const qsizetype start = shown.indexOf(QLatin1Char('\n'), shown.indexOf(QLatin1String("CPU Speed:"))) + 1;
        const qsizetype end = shown.lastIndexOf(QStringLiteral("\n\nPreferences:\n"));
        const QString logPart = shown.mid(start, end - start);
        if (!c.logPart.isEmpty()) {
            EXPECT_EQ(logPart, c.logPart);
        } else {
            // Read up to the limit, whole lines, then the mark.
            EXPECT_TRUE(logPart.startsWith(QString::fromUtf8(header)));
            EXPECT_TRUE(logPart.endsWith(QStringLiteral("frame\n") + marker));
            // The limit is in bytes and the size here in characters. The two agree because this
            // log is plain ASCII; the mark is added on top of the limit.
            EXPECT_LE(logPart.size(), JVCrashReporter::MaximumReportBytes + marker.size());
        }
        // The exception type stands in the undamaged header, so the reason is found whatever
        // happened to the lines after it.
        EXPECT_EQ(offered->crashReason(), QStringLiteral("cordwyn: EXC_BAD_ACCESS (SIGSEGV)"));
        closeAll();
    }
}

TEST_F(CrashReporterTest, TheLastPieceOfALogOfSeveralCrashesIsOffered)
{
    // This piece names version 1.0.0, which would not be offered. A window therefore appears only
    // when the version, too, is read from the last piece.
    const QByteArray older = QByteArray("Version: 1.0.0 (1)\nException Type:  old one\n");
    const QByteArray newer = kHeader.toUtf8() + "Exception Type:  new one\n";
    writeCrashLog(QStringLiteral("cordwyn_1.crash"), older + JVCrashReporter::ReportSeparator.toUtf8() + newer);
    JVCrashReporter *offered = checkAndWait();
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->crashReason(), QStringLiteral("cordwyn: new one"));
    EXPECT_FALSE(part<QPlainTextEdit>(offered, "crashLogField")->toPlainText().contains(QLatin1String("old one")));
}

// --- sending ---

class CrashReporterSendTest : public CrashReporterTest {
protected:
    void SetUp() override
    {
        // Must run first: it sets the crash folder that writeCrashLog uses below, and the version
        // the log has to match.
        CrashReporterTest::SetUp();
        ASSERT_FALSE(service.start().isEmpty());
        UserDefaults::standard().setValue(QCScoutSubmitHost, service.baseUrl());
        // Fixes the time that is stored as the report date, so the test can compare with an exact
        // number. The log file is not affected, as writeCrashLog takes its date from QDateTime
        // directly.
        Clock::setOverride([] { return QDateTime::fromSecsSinceEpoch(1'800'000'000); });
        writeCrashLog(QStringLiteral("cordwyn_1.crash"), kHeader.toUtf8() + "\n" + kCrashBody.toUtf8());
    }

    // Offers the crash, types a description and presses Send; the buttons are
    // off while the report is on its way.
    JVCrashReporter *offerAndSend()
    {
        JVCrashReporter *offered = checkAndWait();
        if (!offered)
            return nullptr;
        part<QPlainTextEdit>(offered, "informationField")->setPlainText(QStringLiteral("I dragged a folder onto itself."));
        part<QPushButton>(offered, "sendButton")->click();
        // Looked at right after the click, before the event loop has run, so the buttons must be
        // switched off in the click itself and not when the request gets going.
        for (const char *name : {"sendButton", "remindButton", "discardButton"})
            EXPECT_FALSE(part<QPushButton>(offered, name)->isEnabled()) << name;
        EXPECT_TRUE(part<QProgressBar>(offered, "progressIndicator")->isVisible());
        // A second press while it is on its way sends nothing more.
        offered->sendCrashReport();
        return offered;
    }

    static QString refusedHost()
    {
        // Listening without a port number lets the system choose a free one. It has to be read
        // before closing, since a closed server reports port 0; after that a connection to it is
        // refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    DocsService service;
};

TEST_F(CrashReporterSendTest, ASentReportStoresItsDateAndCloses)
{
    // The reporter deletes itself after a successful send, so it is held by a pointer that turns
    // null then.
    QPointer<JVCrashReporter> offered = offerAndSend();
    ASSERT_TRUE(offered);
    ASSERT_TRUE(spinUntil([&] { return offered.isNull(); }));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(JVCrashReporterLastCrashReportDateKey), 1'800'000'000.0);
    const auto requests = service.makerRequests();
    // offerAndSend() asked for a second send while the first was under way, so a single request
    // shows that this one was ignored.
    ASSERT_EQ(requests.size(), 1);
    const auto &request = requests.first();
    EXPECT_EQ(request.path, QStringLiteral("/scoutSubmit.php"));
    EXPECT_EQ(formValue(request, QStringLiteral("Description")), QStringLiteral("cordwyn: QGDocListController: index 7 out of range"));
    EXPECT_EQ(formValue(request, QStringLiteral("ScoutUserName")), QStringLiteral("RadeRiv"));
    EXPECT_EQ(formValue(request, QStringLiteral("ForceNewBug")), QStringLiteral("1"));
    const QString extra = formValue(request, QStringLiteral("Extra"));
    // The order is the user's own words, then the crash log as shown in the window, starting with
    // the model, and the console log last. A line of equal signs stands before each of the two
    // logs.
    EXPECT_TRUE(extra.startsWith(QStringLiteral("I dragged a folder onto itself.\n\n==============================\nCrash log:\nModel: Quenlo Labs Testbook 3\n")))
        << extra.toStdString();
    EXPECT_TRUE(extra.contains(kCrashBody));
    EXPECT_TRUE(extra.endsWith(QStringLiteral("\n\n==============================\nConsole log:\n\n(No console log entries found.)")))
        << extra.toStdString();

    // Dealt with: the next start does not offer it again.
    JVCrashReporter::checkForCrash();
    EXPECT_TRUE(JVCrashReporter::openReporters().isEmpty());
}

TEST_F(CrashReporterSendTest, AFailedSendKeepsTheWindowOpenWithItsButtons)
{
    struct Case {
        const char *name;
        bool refused;
    };
    for (const Case &c : {Case {"the service refuses", false}, Case {"nobody listens", true}}) {
        SCOPED_TRACE(c.name);
        // The wait below ends as soon as there is an alert, so one left from the case before would
        // end it too early.
        alerts.clear();
        service.faults().setScoutError(c.refused ? QString() : QStringLiteral("Project unknown"));
        UserDefaults::standard().setValue(QCScoutSubmitHost, c.refused ? refusedHost() : service.baseUrl());
        QPointer<JVCrashReporter> offered = offerAndSend();
        ASSERT_TRUE(offered);
        // While the report is on its way the window cannot be closed.
        offered->reportWindow()->close();
        // Closing the window now would take the reporter away before its answer arrives, so the
        // attempt must have no effect.
        EXPECT_TRUE(offered->reportWindow()->isVisible());
        ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().title, QStringLiteral("Couldn't send the crash report."));
        if (!c.refused) {
            EXPECT_EQ(alerts.first().text, QStringLiteral("Project unknown"));
        } else {
            // For a refused connection the text comes from the network layer and can differ, so
            // only its presence is checked. The service's own message must be passed on word for
            // word.
            EXPECT_FALSE(alerts.first().text.isEmpty());
        }
        ASSERT_TRUE(offered);
        EXPECT_TRUE(offered->reportWindow()->isVisible());
        for (const char *name : {"sendButton", "remindButton", "discardButton"})
            EXPECT_TRUE(part<QPushButton>(offered, name)->isEnabled()) << name;
        EXPECT_FALSE(part<QProgressBar>(offered, "progressIndicator")->isVisible());
        EXPECT_EQ(part<QPlainTextEdit>(offered, "informationField")->toPlainText(), QStringLiteral("I dragged a folder onto itself."));
        // A failed send must not mark the crash as reported. The second case depends on this too:
        // it offers the same log again.
        EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(JVCrashReporterLastCrashReportDateKey));
        closeAll();
    }
}

TEST_F(CrashReporterSendTest, FeedbackModeShowsTheSystemAndRecordsNoDate)
{
    // Has both a pretty name and a plain name with a version. The system version expected below is
    // the pretty one, so it takes precedence.
    writeFile(root.filePath(QStringLiteral("etc/os-release")), "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    JVFeedbackProvider provider;
    QPointer<JVCrashReporter> feedback = provider.orderFrontFeedbackWindow();
    ASSERT_TRUE(spinUntil([&] { return feedback && feedback->isDisplayed(); }));
    EXPECT_TRUE(feedback->feedbackMode());
    EXPECT_FALSE(part<QPushButton>(feedback, "remindButton")->isVisible());
    auto *tabs = part<QTabWidget>(feedback, "switchTabView");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(part<QWidget>(feedback, "crashLogTab"))), QStringLiteral("System Information"));
    EXPECT_TRUE(part<QLabel>(feedback, "explanationField")->text().contains(QLatin1String("Cordwyn")));
    // In place of a crash log the text starts with the program's name and build, "Cordwyn 17", and
    // adds the system version after the speed. The crash log written in SetUp plays no part, as no
    // check for a crash is made here.
    EXPECT_TRUE(part<QPlainTextEdit>(feedback, "crashLogField")
                    ->toPlainText()
                    .startsWith(QStringLiteral("Application: Cordwyn 17\nModel: Quenlo Labs Testbook 3\nCPU Speed: ")
                                + JVCrashReporter::corePrefix(JVCountCores())
                                + QStringLiteral("2.40 GHz\nSystem Version: Debian GNU/Linux 12 (bookworm)\n\nPreferences:\n{\n")));

    // A failure names feedback; success closes and records no crash report date.
    service.faults().setScoutError(QStringLiteral("Down for maintenance"));
    part<QPushButton>(feedback, "sendButton")->click();
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.first().title, QStringLiteral("Couldn't send your feedback."));
    ASSERT_TRUE(feedback);
    service.faults().setScoutError(QString());
    // Sends again from the same window, which the failure left open with its button enabled.
    part<QPushButton>(feedback, "sendButton")->click();
    ASSERT_TRUE(spinUntil([&] { return feedback.isNull(); }));
    // The refused request reached the service as well, so it counts next to the successful one.
    EXPECT_EQ(service.makerRequests().size(), 2);
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(JVCrashReporterLastCrashReportDateKey));
}

// --- the machine's facts ---

class CrashSystemInfoTest : public ::testing::Test {
protected:
    void TearDown() override { QCSystemInformation::setSystemRoot(QString()); }
    QTemporaryDir root;
};

TEST_F(CrashSystemInfoTest, FactsComeFromTheSystemFilesOrSayUnknown)
{
    utsname names {};
    ASSERT_EQ(uname(&names), 0);
    // The kernel's name for the machine is asked for here because it is what the machine name
    // falls back to when neither vendor nor product is known.
    const QString kernelMachine = QString::fromUtf8(names.machine);
    struct Case {
        const char *name;
        QList<QPair<QString, QByteArray>> files;
        QString machine;
        QString cpu;
        int mhz;
        qint64 ramMB;
        QString system;
    };
    // Memory is turned from kB to MB and rounded down: 16323844 / 1024 is 15941.25, giving 15941,
    // and 1992.001 MHz becomes 1992. With only a vendor the name is "Unknown (Raspberry)", and
    // without a model name the "Hardware" line is used for the processor. os-release is also found
    // below usr/lib, where name and version give "Debian 12". Values that are blank or no numbers
    // are treated like missing ones.
    const QList<Case> cases = {
        {"everything there",
         {{QStringLiteral("sys/class/dmi/id/sys_vendor"), "LENOVO\n"},
          {QStringLiteral("sys/class/dmi/id/product_name"), "20KH006MGE\n"},
          {QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\ncpu MHz\t\t: 1992.001\n"},
          {QStringLiteral("proc/meminfo"), "MemTotal:       16323844 kB\nMemFree:         123 kB\n"},
          {QStringLiteral("etc/os-release"), "PRETTY_NAME=\"Fedora Linux 40 (Workstation Edition)\"\nNAME=\"Fedora Linux\"\n"}},
         QStringLiteral("LENOVO 20KH006MGE"), QStringLiteral("Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"), 1992, 15941,
         QStringLiteral("Fedora Linux 40 (Workstation Edition)")},
        {"vendor only, an ARM board",
         {{QStringLiteral("sys/class/dmi/id/sys_vendor"), "Raspberry\n"},
          {QStringLiteral("proc/cpuinfo"), "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\n"},
          {QStringLiteral("usr/lib/os-release"), "NAME=Debian\nVERSION_ID=12\n"}},
         QStringLiteral("Unknown (Raspberry)"), QStringLiteral("Unknown (BCM2835)"), 0, 0, QStringLiteral("Debian 12")},
        {"nothing there", {}, QStringLiteral("Unknown (%1)").arg(kernelMachine),
         QStringLiteral("Unknown (%1)").arg(QSysInfo::currentCpuArchitecture()), 0, 0, QStringLiteral("Unknown")},
        {"nonsense values",
         {{QStringLiteral("sys/class/dmi/id/product_name"), "  \n"},
          {QStringLiteral("proc/cpuinfo"), "cpu MHz\t: fast\n"},
          {QStringLiteral("proc/meminfo"), "MemTotal: lots kB\n"}},
         QStringLiteral("Unknown (%1)").arg(kernelMachine), QStringLiteral("Unknown (%1)").arg(QSysInfo::currentCpuArchitecture()), 0, 0,
         QStringLiteral("Unknown")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a file that one case has and the next lacks can't be
        // found again.
        QTemporaryDir tree;
        for (const auto &[relative, bytes] : c.files)
            writeFile(tree.filePath(relative), bytes);
        QCSystemInformation::setSystemRoot(tree.path());
        // The machine name is kept after it has been worked out once, so without this the later
        // cases would see the name of the first.
        JVResetMachineName();
        EXPECT_EQ(JVMachineName(), c.machine);
        EXPECT_EQ(JVCPUName(), c.cpu);
        EXPECT_EQ(JVClockSpeed(), c.mhz);
        EXPECT_EQ(JVPhysicalRAMSize(), c.ramMB);
        EXPECT_EQ(JVSystemVersionString(), c.system);
    }
    EXPECT_GE(JVCountCores(), 1);
}

TEST_F(CrashSystemInfoTest, TheMachineNameIsWorkedOutOnce)
{
    writeFile(root.filePath(QStringLiteral("sys/class/dmi/id/sys_vendor")), "Dell Inc.\n");
    writeFile(root.filePath(QStringLiteral("sys/class/dmi/id/product_name")), "XPS 13 9310\n");
    QCSystemInformation::setSystemRoot(root.path());
    EXPECT_EQ(JVMachineName(), QStringLiteral("Dell Inc. XPS 13 9310"));
    // With the product file gone, a name worked out anew would be "Unknown (Dell Inc.)". Getting
    // the old one again shows that it was kept, and the reset then brings the new one.
    QFile::remove(root.filePath(QStringLiteral("sys/class/dmi/id/product_name")));
    EXPECT_EQ(JVMachineName(), QStringLiteral("Dell Inc. XPS 13 9310"));
    JVResetMachineName();
    EXPECT_EQ(JVMachineName(), QStringLiteral("Unknown (Dell Inc.)"));
}

} // namespace
