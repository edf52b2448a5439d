#pragma once

#include "interfacekit/QCLoginItems.h"

#include "sync/QCSleepListener.h"

#include <QApplication>
#include <QStringList>

// Cordwyn's application: it registers the default settings before anything
// else runs, decides once per run whether the document engine works here or
// in the helper (remote mode), shows the agreement, sets up the log and the
// network monitor, shows the console window, installs and starts the helper
// Cordwyn Tarndisk when the disk feature is on, uploads files it is asked to
// open, and saves state on quit.
//
// The start-up steps are static so that they also run under another
// QApplication (the tests'); main() makes a QGApplication and calls run().
class QGApplication : public QApplication, public QCSleepListener {
    Q_OBJECT
public:
    QGApplication(int &argc, char **argv);
    ~QGApplication() override;

    // --- the program's own information ---
    // Fills the program's information keys with the build's values (those
    // already set, as tests do, are kept).
    static void registerBundleInfo();
    // The program's file name, "cordwyn": its crash logs are named after it.
    static QString executableName() { return QStringLiteral("cordwyn"); }
    // The setting that keeps the log level between runs.
    static QString logLevelDefaultsKey() { return QStringLiteral("QCLogLevel"); }
    // "CFBundleShortVersionString" + "." + "CFBundleVersion".
    static QString versionString();
    // True unless the short version begins with "1.".
    static bool isVersion20OrLater();
    // The disk feature exists from version 2 on.
    static bool canEnableTarndisk();
    static bool isBeta();
    // Whether the disk feature is on for this run: "QGDocsFileSystemEnabled" and canEnableTarndisk().
    static bool docsFileSystemEnabled();

    // --- start-up, in order ---
    // Defaults, limits, remote mode and the sign-in scheme (once per run).
    static void initialize();
    // The agreement, the log, the network monitor, the crash check (a crash of
    // this version not yet dealt with is offered for sending), the console
    // window. False when the user declined the agreement: the program quits.
    static bool awakeFromNib();
    // The launch metric, default policy, observers, analytics, and in remote
    // mode the helper and the engine connection.
    static void applicationDidFinishLaunching();

    // --- the agreement ---
    // The version this build carries ("EULAVersion").
    static int eulaVersion();
    // Shows the agreement when its version differs from the accepted one;
    // true when it is accepted (or was already).
    static bool displayEULAIfNeeded();
    static void acceptEULA();

    // --- quitting ---
    // Asks before quitting while transfers run; true when Cordwyn may quit.
    static bool applicationShouldTerminate();
    // Quit: asks while transfers run, then closes the console and ends the
    // event loop of runEventLoop(), whatever other windows are open.
    static void terminate();
    // Closing the console quits in the same way: false when the user chose
    // not to quit (the console then stays open).
    static bool consoleShouldClose();
    // Ends the event loop of runEventLoop() (nothing outside it).
    static void endEventLoop();
    // The program's event loop, then the quit-time saves; answers the exit code.
    static int runEventLoop();
    static void applicationWillTerminate();
    // Raises the console window (a second start of the program, or "reopen").
    static void applicationShouldHandleReopen();

    // --- files handed to the program ---
    static void openFiles(const QStringList &paths);
    static void addPendingUploads(const QStringList &paths);
    static void processPendingUploads();
    static void uploadFiles(const QStringList &paths);
    static QStringList pendingUploads();

    // --- the helper's login item ---
    static QString loginItemApplicationName() { return QStringLiteral("Cordwyn Tarndisk"); }
    // The helper program beside this one ("cordwyn-tarndisk"), or the path
    // in the environment variable CORDWYN_TARNDISK_PATH when set.
    static QString tarndiskPath();
    // The helper of this session on its bus: it runs while it owns its name,
    // and quits, saving its list, when its engine is asked to.
    static QCLoginItems::BusApplication tarndiskBusApplication();
    // Stops the helper and removes its autostart entry; false (logged) when
    // the helper still runs after it was asked to quit.
    static bool uninstallTarndiskLoginItem();
    static void checkAndInstallTarndiskLoginItemIfNecessary();

    // --- menu commands ---
    static void toggleLogin();
    static void showPreferencesPanel();
    static void checkForUpdates();
    static void sendFeedback();
    static void showOnlineSupport();
    static void showHelp();

    void systemWillSleep() override;
    void systemResumedFromSleep() override;

    // Drops the per-run state (tests).
    static void resetApplicationState();

    // The launch, the event loop and the quit steps; answers the exit code.
    int run();

protected:
    bool event(QEvent *event) override;
};
