// Pictures of the reporting windows to look at by eye (not run by the tests):
// the crash reporter offering a crash (each of its three tabs), the same after
// a failed send, and the feedback panel with its configuration sheet.
// Usage: reporting_look OUT_PREFIX  (writes OUT_PREFIX-<name>.png)
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"
#include "platform/UserDefaults.h"
#include "reporting/JVCrashReporter.h"
#include "reporting/QCFeedbackPanelController.h"
#include "reporting/QCScoutSumbitter.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <functional>

namespace {

// Waits for a condition without freezing the program: each pass runs pending events for up to
// about 20 ms, so sockets, timers and repaints go on meanwhile. The condition is asked once more
// after the loop, so one that came true in the last pass still counts. It is called at least twice
// and must have no side effects.
bool spin(const std::function<bool()> &done, int msec = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Draws the widget into a picture by itself, so other windows on the screen do not matter. A
// failed write is reported and returned but does not stop the run, so the later pictures are still
// made.
bool save(QWidget *widget, const QString &prefix, const char *name)
{
    // Both places are filled in one pass, so a "%2" inside the prefix stays as typed. "/tmp/look"
    // and "feedback" give "/tmp/look-feedback.png".
    const QString path = QStringLiteral("%1-%2.png").arg(prefix, QString::fromLatin1(name));
    const bool saved = widget->grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// A crash log as the crash handler writes it, dated just after the log lines written before it.
void writeFixtureCrash()
{
    // The folder comes from Places, so main must have pointed HOME at its temporary directory
    // before this runs.
    const QString folder = Places::cordwynSupportDir() + QStringLiteral("/CrashReports");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/cordwyn_2026-12-13-101112.crash"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("Process: cordwyn [4242]\nVersion: 2.0.0 (1)\nDate/Time: 2026-12-13 10:11:12 UTC\n\n"
               "Exception Type: EXC_BAD_ACCESS (SIGSEGV)\n\nApplication Specific Information:\n"
               "QGDocListController: index out of range\n\nBacktrace:\n"
               "/usr/bin/cordwyn(+0x1a2b3)[0x55d0c0a1a2b3]\n/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f0e8c23c050]\n"
               "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6(_ZN7QWidget5eventEP6QEvent+0x2d)[0x7f0e8d5b1f2d]\n");
    file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
}

} // namespace

int main(int argc, char **argv)
{
    // The exit code is 2 for a missing prefix, 1 when a picture or the crash reporter failed, and
    // 0 otherwise.
    if (argc < 2) {
        std::fprintf(stderr, "usage: reporting_look OUT_PREFIX\n");
        return 2;
    }
    // The home is temporary and set before QApplication exists, so that start-up does not look up
    // the user's real folders first. Being declared before the application, it is removed after
    // it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    // The name and version agree with the header of the fixture crash: cordwyn, 2.0.0 (1).
    BundleInfo::setValue(QStringLiteral("CFBundleName"), QStringLiteral("Cordwyn"));
    BundleInfo::setValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("cordwyn"));
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("1"));

    // Recent lines of the program's log, for the console tab.
    const QString logPath = Places::logFilePath(QStringLiteral("Cordwyn.log"));
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    QCLogger::sharedLogger().setLogFilePath(logPath);
    QCLogger::sharedLogger().setLogLevel(1);
    QCLogger::sharedLogger().logMessage(QStringLiteral("QGDataLayer::refreshDocList - Fetching the document list"), 1);
    QCLogger::sharedLogger().logMessage(QStringLiteral("QGDocListController::reloadData - 200 documents"), 1);

    // Sends fail: a port nobody listens on.
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one. It has to be read before
    // close(), after which serverPort() gives 0.
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    UserDefaults::standard().setValue(QCScoutSubmitHost, QStringLiteral("http://127.0.0.1:%1").arg(port));
    QStringList alerts;
    // Answers modal requests in place of a person: the text is kept for the wait below and an
    // empty response goes back, so no alert waits for a click.
    QCModalRunner::setResponder([&alerts](const QCModalRequest &request) {
        alerts << request.title + QStringLiteral(" / ") + request.text;
        return QCModalResponse{};
    });

    bool ok = true;
    writeFixtureCrash();
    JVCrashReporter::checkForCrash();
    // The list is tested for emptiness first because first() needs an element.
    if (!spin([] { return !JVCrashReporter::openReporters().isEmpty() && JVCrashReporter::openReporters().first()->isDisplayed(); })) {
        std::fprintf(stderr, "the crash reporter did not show\n");
        return 1;
    }
    JVCrashReporter *reporter = JVCrashReporter::openReporters().first();
    QDialog *window = reporter->reportWindow();
    // Takes the larger value in each direction: a hint of 700 by 300 becomes 700 by 480.
    window->resize(window->sizeHint().expandedTo(QSize(640, 480)));
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("switchTabView"));
    const char *tabNames[] = {"crash-description", "crash-log", "crash-console"};
    // Stops at the shorter of the tabs and the three names. A missing tab view skips the loop.
    for (int i = 0; tabs && i < tabs->count() && i < 3; ++i) {
        tabs->setCurrentIndex(i);
        // Lets the newly chosen page be laid out before it is drawn.
        QCoreApplication::processEvents();
        // &= evaluates its right side even when ok is already false, so one failed picture does
        // not suppress the next.
        ok &= save(window, prefix, tabNames[i]);
    }
    if (tabs)
        tabs->setCurrentIndex(0);
    reporter->sendCrashReport();
    // If no alert comes in time the run goes on, and value(0) below prints an empty text.
    spin([&alerts] { return !alerts.isEmpty(); });
    QCoreApplication::processEvents();
    auto *send = window->findChild<QPushButton *>(QStringLiteral("sendButton"));
    std::fprintf(stderr, "after a failed send: alert \"%s\", Send %s\n", qPrintable(alerts.value(0)),
                 send && send->isEnabled() ? "enabled" : "DISABLED");
    ok &= save(window, prefix, "crash-after-failure");
    reporter->remindMeLater();

    QCFeedbackPanelController *panel =
        QCFeedbackPanelController::displayFeedbackPanelForProject(QStringLiteral("Feedback - Cordwyn"), QStringLiteral("Mac"),
                                                                  QStringLiteral("me@example.test"));
    QDialog *feedback = panel->window();
    if (auto *subject = feedback->findChild<QLineEdit *>(QStringLiteral("subjectField")))
        subject->setText(QStringLiteral("The inspector forgets its width"));
    if (auto *message = feedback->findChild<QTextEdit *>(QStringLiteral("messageField")))
        message->setPlainText(QStringLiteral("After a restart the inspector is narrow again."));
    QCoreApplication::processEvents();
    ok &= save(feedback, prefix, "feedback");
    panel->onConfigurationReport();
    // The sheet may not exist at first, so the pointer is tested before its visibility.
    spin([panel] { return panel->configurationSheet() && panel->configurationSheet()->isVisible(); }, 3000);
    if (panel->configurationSheet())
        ok &= save(panel->configurationSheet(), prefix, "feedback-configuration");
    return ok ? 0 : 1;
}
