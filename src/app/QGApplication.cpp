/*
 * Runs the desktop program from start to quit: one instance per user session, the license
 * question, the launch steps, the event loop and the saves after it. The constructor registers the
 * defaults and picks local or remote data layer mode; later steps branch on that choice, so it
 * must come first. run() then claims the bus name, or hands its files to the instance that holds
 * it, shows the console and completes the launch. Files to upload go out at once or wait in a
 * shared pending list, which changes of the network or the post link empty. In remote mode the
 * launch also installs, starts and connects to a helper program.
 */
#include "app/QGApplication.h"

#include "app/QGApplicationBusObject.h"
#include "app/QGAuthenticationController.h"
#include "app/QGFileUploads.h"
#include "app/QGInformationAlertsController.h"
#include "app/QGMainConsoleController.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGPreferencesPanelController.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataServerSettings.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineServerCommands.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "foundation/QCApplicationExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCUtils.h"
#include "interfacekit/QCLoginItems.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/AlertPresenter.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "reporting/QGAnalyticsProvider.h"
#include "reporting/JVCrashReporter.h"
#include "reporting/QCFeedbackPanelController.h"
#include "reporting/QGPhoneHomeAnalytics.h"
#include "sync/QCPower.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstdio>

#ifndef CORDWYN_SHORT_VERSION
// The three fallbacks apply when the build defines no value of its own.
#define CORDWYN_SHORT_VERSION "2.0.0"
#endif
#ifndef CORDWYN_BUILD_NUMBER
#define CORDWYN_BUILD_NUMBER "1"
#endif
#ifndef CORDWYN_EULA_VERSION
// Compared for equality with the number stored at the last acceptance, so any change of it brings
// the license window up again at the next start.
#define CORDWYN_EULA_VERSION 1
#endif

namespace {

// These strings are the keys under which values are stored. Changing the spelling of one cuts the
// program off from what is already saved: with a different license key, for instance, each user
// would be asked to agree again.
const QString kDocsFileSystemEnabled = QStringLiteral("QGDocsFileSystemEnabled");
const QString kDocsFileSystemVersion = QStringLiteral("QGDocsFileSystemVersion");
const QString kAcceptedEULAVersion = QStringLiteral("QGAccpetedEULAVersion");
const QString kKeepLoggedIn = QStringLiteral("QGKeepLoggedIn");
const QString kLogFileName = QStringLiteral("Cordwyn.log");
const QString kHomePage = QStringLiteral("https://%1/").arg(QCMakerWebHost);

// Gives the free functions here the same translation context as the class, so their texts are
// looked up under QGApplication.
QString appTr(const char *text)
{
    return QCoreApplication::translate("QGApplication", text);
}

// The metrics request's answers about this program.
class ApplicationAnalyticsProvider : public QGAnalyticsProvider {
public:
    QString versionString() const override { return QGApplication::versionString(); }
};

// What the static methods share during a run. It lives behind a pointer so that
// resetApplicationState() can drop it whole and the next state() call starts empty.
struct ApplicationState {
    QStringList pendingUploads;
    // Kept so that the reset can undo them; their context object is qApp, which may outlive this
    // state.
    QList<QMetaObject::Connection> connections;
};

ApplicationState *g_state = nullptr;

// Whether runEventLoop() is in its loop (only that loop is ended by a quit),
// and whether a quit already agreed to is closing the console.
bool g_eventLoopRunning = false;
bool g_terminating = false;

// Creates the state at first use and registers its reset at the same moment, so a state made after
// a reset is registered again.
ApplicationState &state()
{
    if (!g_state) {
        g_state = new ApplicationState;
        SingletonRegistry::registerReset(&QGApplication::resetApplicationState);
    }
    return *g_state;
}

// The program the helper's autostart entry starts; empty without one. The
// entry is found by its name: the program's path need not contain it.
QString installedTarndiskPath()
{
    // The name is turned into a file name by the same class that lists the entries, so both sides
    // of the comparison follow one rule.
    const QString fileName = QCLoginItems::entryFileName(QGApplication::loginItemApplicationName());
    for (const QCLoginItems::Entry &entry : QCLoginItems::entriesInFolder(QCLoginItems::autostartFolder())) {
        // A hidden entry counts as absent: the result is then empty and the launch check installs
        // the item anew.
        if (entry.fileName == fileName && !entry.hidden)
            return entry.path;
    }
    return QString();
}

} // namespace

// Everything here happens before run(), so the defaults and the data layer's mode are settled by
// the time the first window appears.
QGApplication::QGApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Cordwyn"));
    setOrganizationName(QStringLiteral("Quenlo"));
    setQuitOnLastWindowClosed(true);
    initialize();
    QCPower::registerTargetForSleep(this);
    // Web pages (help, support, the sign-in sheet's links) open in the user's browser.
    AlertPresenter::setURLOpener([](const QUrl &url) { QDesktopServices::openUrl(url); });
}

QGApplication::~QGApplication()
{
    // Balances the registration in the constructor; without it the sleep notifier would keep a
    // pointer to a destroyed object.
    QCPower::unregisterTargetForSleep(this);
}

// --- the program's own information ---

void QGApplication::registerBundleInfo()
{
    // The list is built on each call, but a key that already has a value is left alone. Repeated
    // calls are therefore harmless, and a value set earlier by other code wins over the built-in
    // one.
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("CFBundleName"), QStringLiteral("Cordwyn")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(CORDWYN_SHORT_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(CORDWYN_BUILD_NUMBER)},
        {QStringLiteral("CFBundleGetInfoString"), QStringLiteral("Cordwyn " CORDWYN_SHORT_VERSION)},
        {QStringLiteral("EULAVersion"), CORDWYN_EULA_VERSION},
        {QStringLiteral("CFBundleExecutable"), executableName()},
        // Where crash reports are filed on the maker's tracker.
        {QStringLiteral("QCCrashReporter"), QVariantMap{{QStringLiteral("Project"), QStringLiteral("Cordwyn")},
                                                        {QStringLiteral("Area"), QStringLiteral("Crashes")}}},
    };
    for (const auto &[key, value] : values) {
        if (!BundleInfo::value(key).isValid())
            BundleInfo::setValue(key, value);
    }
}

QString QGApplication::versionString()
{
    registerBundleInfo();
    return QStringLiteral("%1.%2").arg(BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString(),
                                       BundleInfo::value(QStringLiteral("CFBundleVersion")).toString());
}

bool QGApplication::isVersion20OrLater()
{
    registerBundleInfo();
    // The test is on the text "1.", with its dot: "1.9" is refused, while "2.0.0" passes, and so
    // does "10.1", since its second character is not a dot.
    return !BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString().startsWith(QLatin1String("1."));
}

bool QGApplication::canEnableTarndisk()
{
    return isVersion20OrLater();
}

bool QGApplication::isBeta()
{
    registerBundleInfo();
    return QCApplicationExtensions::isBeta();
}

bool QGApplication::docsFileSystemEnabled()
{
    // The stored setting alone is not enough: the version must support the feature too, so a
    // setting left at true has no effect in a version that does not.
    return UserDefaults::standard().boolForKey(kDocsFileSystemEnabled) && canEnableTarndisk();
}

// --- start-up ---

void QGApplication::initialize()
{
    // The bundle values come first because the defaults below depend on them, through isBeta() and
    // isVersion20OrLater().
    registerBundleInfo();
    // The domain is chosen before the reference to the standard defaults is taken, so that the
    // registrations below go to this program's own domain.
    UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    UserDefaults &defaults = UserDefaults::standard();
    // Registered values are fallbacks for keys without a stored value. This must precede the
    // docsFileSystemEnabled() call further down, which reads one of them to choose the data
    // layer's mode.
    defaults.registerDefaults({
        {logLevelDefaultsKey(), isBeta() ? 1 : 2},
        {QStringLiteral("QGAllowGoogleConversion"), false},
        {QStringLiteral("QGSendPhoneHomeAnalytics"), true},
        {QStringLiteral("QGShouldUseResumableUploads"), false},
        {kDocsFileSystemEnabled, isVersion20OrLater()},
        {QStringLiteral("QGShouldFetchAccountInfo"), true},
    });
    // The helper registers the same server settings: it answers as this
    // program does for a key neither file holds.
    defaults.registerDefaults(QGEngineDefaults::serverDefaults());
    QGMainConsoleController::initialize();
    QGAuthenticationController::initialize();

    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);
    // Decided once: with the disk feature on, the whole data layer of this
    // run mirrors the helper's engine.
    QGDataLayer::setIsRemoteDataLayer(docsFileSystemEnabled());
    QGAuthenticationManager::setAuthenticationType(QGAuthenticationManager::defaultAuthenticationType());
}

namespace {

// Shows the license modally and returns true only for an agreement. The dialog lives on the stack;
// its layout makes the widgets its children, so they are destroyed with it.
bool runEULAWindow()
{
    QDialog window;
    window.setObjectName(QStringLiteral("EULAWindow"));
    window.setWindowTitle(appTr("Cordwyn License Agreement"));
    window.resize(560, 460);
    auto *layout = new QVBoxLayout(&window);
    auto *text = new QTextBrowser;
    text->setObjectName(QStringLiteral("EULAText"));
    QFile file(QStringLiteral(":/app/EULA.html"));
    if (file.open(QIODevice::ReadOnly))
        text->setHtml(QString::fromUtf8(file.readAll()));
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox;
    QPushButton *agree = buttons->addButton(appTr("Agree"), QDialogButtonBox::AcceptRole);
    buttons->addButton(appTr("Disagree"), QDialogButtonBox::RejectRole);
    agree->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    layout->addWidget(buttons);

    // Describes the window's content in plain values for the modal runner, which gets it together
    // with the window. The button texts repeat those of the real buttons in the same order and
    // have to be kept in step with them.
    QCModalRequest request;
    request.identifier = window.objectName();
    request.title = window.windowTitle();
    request.text = text->toPlainText();
    request.buttons = {appTr("Agree"), appTr("Disagree")};
    // Escape or the window's close button rejects a QDialog, so both count as disagreeing.
    return QCModalRunner::runPanel(&window, request) == QDialog::Accepted;
}

} // namespace

int QGApplication::eulaVersion()
{
    registerBundleInfo();
    return BundleInfo::value(QStringLiteral("EULAVersion")).toInt();
}

// Returns true when the program may go on: either this very license version was accepted before,
// or the user agrees now. After a refusal nothing is stored, so the next start asks again.
bool QGApplication::displayEULAIfNeeded()
{
    UserDefaults &defaults = UserDefaults::standard();
    // A stored value must exist before it is compared, so a missing entry is not mistaken for an
    // accepted version. Only equality counts: with 1 stored and 2 current, the window appears.
    if (defaults.hasPersistentValue(kAcceptedEULAVersion) && defaults.integerForKey(kAcceptedEULAVersion) == eulaVersion())
        return true;
    if (!runEULAWindow())
        return false;
    acceptEULA();
    return true;
}

void QGApplication::acceptEULA()
{
    UserDefaults::standard().setValue(kAcceptedEULAVersion, eulaVersion());
}

// Prepares logging, alerts and network monitoring, then shows the console. The license comes
// first, so a refusal returns false before the log is set up or the main window shown, and run()
// ends with 0.
bool QGApplication::awakeFromNib()
{
    if (!displayEULAIfNeeded())
        return false;

    const QString logPath = Places::logFilePath(kLogFileName);
    // Opening a log file does not create the folders above it, so they are made before the logger
    // gets the path.
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    QCLogger &logger = QCLogger::sharedLogger();
    logger.setLogFilePath(logPath);
    // Takes the level saved at the last quit, or the registered default when none is stored; it is
    // set before the first message so that this message is already filtered by it.
    logger.setLogLevel(UserDefaults::standard().doubleForKey(logLevelDefaultsKey()));
    QCLOG(1, QStringLiteral("Launched application from Path: %1").arg(QCoreApplication::applicationFilePath()));

    QCModalRunner::installAlertPresenter();
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(GDataServerSettings::serviceRootURLString()));
    JVCrashReporter::checkForCrash();
    QGMainConsoleController::sharedMainConsoleController().showWindow();
    return true;
}

void QGApplication::applicationDidFinishLaunching()
{
    ApplicationState &s = state();
    // Once a launch, with no jobs of its own to report.
    QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics().sendLaunchMetric(0);
    QGSyncPoliciesController::setDefaultSyncPolicy<QGSyncPolicyLast>();
    // In remote mode the helper's engine does the work, so no sync engine is installed in this
    // process.
    if (!QGDataLayer::isRemoteDataLayer())
        QGSyncEngine::install();

    // Files that waited for the document list's post link or the network go
    // up as soon as either allows.
    s.connections << QObject::connect(&QGDataLayer::sharedDataLayer(), &QGDataLayer::docListFeedPostLinkAvailableChanged, qApp,
                                      [] { processPendingUploads(); });
    s.connections << QObject::connect(&QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor(),
                                      &QCNetworkConnectionMonitor::networkConnectionStatusChanged, qApp, [] { processPendingUploads(); });

    // The provider lives for the run, as the analytics do.
    static ApplicationAnalyticsProvider provider;
    QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics().setAnalyticsProvider(&provider);
    // The operation panel hears of every request from now on.
    QGOperationProgressPanelController::sharedOperationPanel();

    // The helper must be installed and started before the connection is attempted.
    if (docsFileSystemEnabled()) {
        checkAndInstallTarndiskLoginItemIfNecessary();
        QGEngineClientConnectionController::sharedClientConnectionController().connectToServer();
    }
}

// --- quitting ---

bool QGApplication::applicationShouldTerminate()
{
    // Asks only when transfers are running. The check for an existing console comes first, because
    // asking for the shared one could create it just to find that it has no transfers.
    if (!QGMainConsoleController::hasSharedMainConsoleController()
        || QGMainConsoleController::sharedMainConsoleController().activeTransfers().isEmpty())
        return true;
    const Alert alert{appTr("Are you sure you want to quit?"),
                      appTr("File transfers are currently in progress.  Quitting now will interrupt those transfers."),
                      {appTr("Don't Quit"), appTr("Quit")}};
    QMainWindow *window = QGMainConsoleController::sharedMainConsoleController().window();
    // The answer is the index into the button list above: 0 is "Don't Quit", 1 is "Quit".
    // Reordering the buttons would turn the meaning round.
    if (QCModalRunner::runAlert(alert, window) == 1)
        return true;
    // A user who stays gets the console back in front, where the transfers are.
    applicationShouldHandleReopen();
    return false;
}

void QGApplication::terminate()
{
    if (!applicationShouldTerminate())
        return;
    // The console closes without asking again; any other window stays as it
    // is and goes with the program.
    g_terminating = true;
    // Closing the window can lead to consoleShouldClose(); the flag set above makes that agree at
    // once, so the user is not asked a second time.
    if (QGMainConsoleController::hasSharedMainConsoleController())
        QGMainConsoleController::sharedMainConsoleController().window()->close();
    // Cleared again so that a later close of the console asks as usual.
    g_terminating = false;
    endEventLoop();
}

// The answer to a close of the console window itself. Agreeing also ends the program; during
// terminate() it merely agrees, as terminate() ends the loop itself.
bool QGApplication::consoleShouldClose()
{
    if (g_terminating)
        return true;
    if (!applicationShouldTerminate())
        return false;
    endEventLoop();
    return true;
}

void QGApplication::endEventLoop()
{
    // The loop ends after the event being handled; the quit-time saves follow
    // in runEventLoop(). Qt's own quit would wait for every window to close.
    if (g_eventLoopRunning)
        QCoreApplication::exit(0);
}

// The saves run after the loop has returned and not inside an event handler, so they happen once
// for each run of the loop, whichever way it ended.
int QGApplication::runEventLoop()
{
    g_eventLoopRunning = true;
    const int code = QCoreApplication::exec();
    g_eventLoopRunning = false;
    applicationWillTerminate();
    return code;
}

// Saves what this process owns. In remote mode the helper holds the caches, so it is asked to save
// them; without a connection the proxy is null and that step is left out.
void QGApplication::applicationWillTerminate()
{
    const bool remote = QGDataLayer::isRemoteDataLayer();
    // Local mode: the list and the properties, unless the first refresh is still under way.
    QGDataLayer::sharedDataLayer().saveForTermination();
    // Keeps a level changed during the run, for awakeFromNib() to read at the next start.
    UserDefaults::standard().setValue(logLevelDefaultsKey(), QCLogger::sharedLogger().logLevel());
    if (!remote) {
        QGPhoneHomeAnalytics &analytics = QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
        if (analytics.shouldCollectPhoneHomeAnalytics())
            analytics.savePhoneHomeAnalyticsInfo();
    } else if (QGEngineServerCommands *server = QGEngineClientConnectionController::sharedClientConnectionController().serverProxy()) {
        // With the setting on, the helper saves and keeps running after this program ends;
        // otherwise it saves and quits too.
        if (UserDefaults::standard().boolForKey(kKeepLoggedIn))
            server->savePersistentCaches();
        else
            server->savePersistentCachesAndTerminate();
    }
}

void QGApplication::applicationShouldHandleReopen()
{
    // Only a minimized window is restored, because showNormal() would also take a maximized window
    // out of that state.
    QMainWindow *window = QGMainConsoleController::sharedMainConsoleController().window();
    if (window->isMinimized())
        window->showNormal();
    QCWidgetExtensions::bringToFront(window);
}

// --- files handed to the program ---

QStringList QGApplication::pendingUploads()
{
    return state().pendingUploads;
}

// Uploads at once or queues. Status 1 is enough by itself; any other status needs both the post
// link and a connection reported as OK. Queued files stay until processPendingUploads() finds the
// conditions met.
void QGApplication::openFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const int status = QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().networkConnectionStatus();
    if (status == 1
        || (QGDataLayer::sharedDataLayer().docListFeedPostLinkAvailable() && QCNetworkConnectionMonitor::networkConnectionStatusOK())) {
        uploadFiles(paths);
        return;
    }
    QCLOG(1, QStringLiteral("Delaying upload of: %1").arg(paths.join(QStringLiteral(", "))));
    addPendingUploads(paths);
}

void QGApplication::addPendingUploads(const QStringList &paths)
{
    ApplicationState &s = state();
    // Appends in the order given and does not look for duplicates, so a path handed over twice
    // while waiting is uploaded twice. The list is held in memory only and ends with the process.
    s.pendingUploads += paths;
}

// Called on each change of the post link or the network status, often with nothing to do. Status
// -1 keeps the files waiting, 1 sends them without a post link, and any other value sends them
// once the link is there.
void QGApplication::processPendingUploads()
{
    const int status = QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().networkConnectionStatus();
    if (status == -1)
        return;
    if (status != 1 && !QGDataLayer::sharedDataLayer().docListFeedPostLinkAvailable())
        return;
    ApplicationState &s = state();
    // The list is emptied before the upload begins, so a status change arriving during it finds no
    // files and cannot send the same ones again.
    const QStringList paths = std::exchange(s.pendingUploads, QStringList());
    if (!paths.isEmpty())
        uploadFiles(paths);
}

void QGApplication::uploadFiles(const QStringList &paths)
{
    QGFileUploads::uploadToRoot(paths, QGFileUploads::allowGoogleConversion());
    QGInformationAlertsController::showFirstUploadInformationAlert();
}

// --- the helper's login item ---

QString QGApplication::tarndiskPath()
{
    // The environment variable replaces the default, the program beside this one; set but empty,
    // it counts as unset.
    const QString overridden = qEnvironmentVariable("CORDWYN_TARNDISK_PATH");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cordwyn-tarndisk"));
}

QCLoginItems::BusApplication QGApplication::tarndiskBusApplication()
{
    // Its engine's save-and-terminate command: the list is saved on the way out.
    return {QGDocsFileSystemHelperServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
            QStringLiteral("savePersistentCachesAndTerminate")};
}

// Stops the helper, then removes its autostart entry, even if the helper did not quit. The result
// tells only whether it stopped, not whether the entry is gone.
bool QGApplication::uninstallTarndiskLoginItem()
{
    QString error;
    const bool stopped = QCLoginItems::stopApplicationWithName(tarndiskBusApplication(), &error);
    if (!stopped)
        QCLOG(2, QStringLiteral("Cordwyn Tarndisk did not quit: %1").arg(error));
    QCLoginItems::removeLoginItemWithName(loginItemApplicationName());
    return stopped;
}

// Brings the autostart entry in line with this program, then makes sure the helper runs. No entry:
// install one. An entry with another path: replace it. The same path but another recorded version:
// stop the old helper and reinstall, so that the new program gets started below.
void QGApplication::checkAndInstallTarndiskLoginItemIfNecessary()
{
    const QString name = loginItemApplicationName();
    const QString path = tarndiskPath();
    QString error;
    const QString installed = installedTarndiskPath();
    if (installed.isEmpty()) {
        if (!QCLoginItems::installLoginItemWithName(name, path, &error))
            QCLOG(2, error);
    } else if (installed != path) {
        uninstallTarndiskLoginItem();
        if (!QCLoginItems::installLoginItemWithName(name, path, &error))
            QCLOG(2, error);
    } else {
        UserDefaults &defaults = UserDefaults::standard();
        if (defaults.stringForKey(kDocsFileSystemVersion) != versionString()) {
            defaults.setValue(kDocsFileSystemVersion, versionString());
            uninstallTarndiskLoginItem();
            if (!QCLoginItems::installLoginItemWithName(name, path, &error))
                QCLOG(2, error);
        }
    }
    // Only the helper of this session counts: one of another login, or of
    // another bus, serves its own session and not this one.
    if (QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName))
        return;
    // Checked beforehand so that the log names the missing program instead of reporting just a
    // failed start.
    if (!QFileInfo(path).isExecutable()) {
        QCLOG(2, QStringLiteral("Cannot start Cordwyn Tarndisk: no program at %1").arg(path));
        return;
    }
    // Started detached, so the helper is no child that ends with this program; it can go on
    // serving after a quit.
    if (!QProcess::startDetached(path, {}))
        QCLOG(2, QStringLiteral("Cannot start Cordwyn Tarndisk at %1").arg(path));
}

// --- menu commands ---

void QGApplication::toggleLogin()
{
    QGMainConsoleController &console = QGMainConsoleController::sharedMainConsoleController();
    QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
    // A missing manager counts as signed out, so the command then offers the sign-in.
    if (manager && manager->isLoggedIn())
        console.logout();
    else
        console.login();
}

void QGApplication::showPreferencesPanel()
{
    QGPreferencesPanelController::sharedPreferencesPanelController().showPreferencesPanel();
}

void QGApplication::checkForUpdates()
{
    // The system's packages update Cordwyn.
}

void QGApplication::sendFeedback()
{
    QCFeedbackPanelController::displayFeedbackPanelForProject(QStringLiteral("Feedback - Cordwyn"), QStringLiteral("Mac"), QString());
}

void QGApplication::showOnlineSupport()
{
    AlertPresenter::openURL(QUrl(QCUtils::landingURLForPage(QStringLiteral("support"), QStringLiteral("cordwyn-mac"))));
}

void QGApplication::showHelp()
{
    AlertPresenter::openURL(QUrl(kHomePage));
}

// --- sleep ---

void QGApplication::systemWillSleep()
{
    // Passed on in both modes, so also when the launch installed no engine in this process.
    QGSyncEngine::systemWillSleep();
}

void QGApplication::systemResumedFromSleep()
{
    QGSyncEngine::systemResumedFromSleep();
}

// Drops the shared state, pending uploads included; does nothing when there is none.
void QGApplication::resetApplicationState()
{
    if (!g_state)
        return;
    // Disconnected before the state goes: a signal arriving later would otherwise call
    // processPendingUploads(), which could create a fresh state through state().
    for (const QMetaObject::Connection &connection : std::as_const(g_state->connections))
        QObject::disconnect(connection);
    delete std::exchange(g_state, nullptr);
}

bool QGApplication::event(QEvent *event)
{
    // The platform's way of handing over a file to open, one per event. It is treated like a
    // command line file, so it may be queued, and is reported as handled; other events go on to
    // Qt.
    if (event->type() == QEvent::FileOpen) {
        openFiles({static_cast<QFileOpenEvent *>(event)->file()});
        return true;
    }
    return QApplication::event(event);
}

int QGApplication::run()
{
    QStringList files;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        // Arguments starting with a dash are not taken as files. The rest become absolute, because
        // the instance that receives them may have another working directory: "a.txt" given in
        // /home/u is passed on as "/home/u/a.txt".
        if (!argument.startsWith(QLatin1Char('-')))
            files.append(QFileInfo(argument).absoluteFilePath());
    }
    // A second start hands its files to the running Cordwyn and brings its window forward.
    auto *instance = new QGApplicationBusObject(this);
    // Claimed before the license window and the console, so a second start shows neither. If the
    // name is taken, the files are forwarded and this process ends with 0, or with 1 when the
    // other instance does not answer.
    if (!instance->registerOnBus(QDBusConnection::sessionBus())) {
        if (QGApplicationBusObject::forwardToRunningInstance(QDBusConnection::sessionBus(), files))
            return 0;
        std::fputs("Cordwyn already runs for this user, but does not answer.\n", stderr);
        return 1;
    }
    if (!awakeFromNib())
        return 0;
    applicationDidFinishLaunching();
    // Comes after the launch steps, because those connect the signals that later empty the queue
    // if these files have to wait.
    openFiles(files);
    const int code = runEventLoop();
    // The name is given up only after the quit-time saves, so no new start can take over while
    // they are still being written.
    instance->unregisterFromBus();
    return code;
}
