/*
 * Carries the helper from its defaults through launch and the event loop to the saving at quit.
 * The constructor settles the defaults, since the log level and the servers are read from them
 * later; run() then launches, loops and terminates. The steps are static and work on shared
 * objects, so their order is what ties them together: logger, alert presenter, policy, engine,
 * agent. Sleep and wake pass straight through to the sync engine.
 */
#include "disk/QGDApplication.h"

#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineSyncManager.h"
#include "disk/QGDAgentController.h"
#include "disk/QGDAlertNotifications.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGDFreedMemoryReleaser.h"
#include "disk/QGDServerChoice.h"
#include "disk/QGDUploadsLeftUnsent.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "foundation/QCLogger.h"
#include "platform/Places.h"
#include "platform/UserDefaults.h"
#include "reporting/QGPhoneHomeAnalytics.h"
#include "sync/QCPower.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kLogLevelKey = QStringLiteral("QCLogLevel");
const QString kResumableUploadsKey = QStringLiteral("QGShouldUseResumableUploads");

} // namespace

QGDApplication::QGDApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Cordwyn Tarndisk"));
    // With no main window, closing some passing one would otherwise end the event loop and the
    // helper with it.
    setQuitOnLastWindowClosed(false);
    initialize();
    QCPower::registerTargetForSleep(this);
    // Comes after initialize(), because the values copied here are written to the standard domain
    // chosen there.
    readMainApplicationDefaults();
}

QGDApplication::~QGDApplication()
{
    // The registration holds this object, so it ends before the object does.
    QCPower::unregisterTargetForSleep(this);
}

void QGDApplication::initialize()
{
    // Must precede the first use of standard() below, or the defaults would be registered for
    // another domain.
    UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::HelperDomain));
    UserDefaults &defaults = UserDefaults::standard();
    defaults.registerDefaults({{QGShouldFetchAccountInfo, true}, {kLogLevelKey, 2}});
    // Cordwyn's own: where its file names no server, both use the same one.
    defaults.registerDefaults(QGEngineDefaults::serverDefaults());
    // How the volume shows documents; Cordwyn's preferences change them.
    QGDocsFileSystemDelegate::initializeFileSystemUserDefaults();
}

void QGDApplication::readMainApplicationDefaults()
{
    UserDefaults &application = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    // Only a value really stored by Cordwyn is copied; otherwise the helper's own value stays as
    // it is.
    if (application.hasPersistentValue(kResumableUploadsKey))
        UserDefaults::standard().setValue(kResumableUploadsKey, application.objectForKey(kResumableUploadsKey));
    QGDServerChoice::takeMainApplicationChoice();
}

bool QGDApplication::applicationDidFinishLaunching()
{
    const QString logPath = Places::logFilePath(LogFileName);
    // The folder may not exist on a first run, and the log file cannot be created without it.
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    QCLogger &logger = QCLogger::sharedLogger();
    logger.setLogFilePath(logPath);
    // Reads the level saved at the last quit, or the registered 2 when none was saved.
    logger.setLogLevel(UserDefaults::standard().doubleForKey(kLogLevelKey));
    QCLOG(1, QStringLiteral("Launched application from Path: %1").arg(QCoreApplication::applicationFilePath()));
    // No dialogs here: the engine's questions and failures become notifications.
    QGDAlertNotifications::install();

    // The policy is in place before the engine is installed, and the engine before the agent
    // begins to serve it and signs in.
    QGSyncPoliciesController::setDefaultSyncPolicy<QGSyncPolicyLast>();
    QGSyncEngine::install();
    QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
    if (!QGDAgentController::sharedAgentController().start())
        return false;
    // This helper is the one of this session: what an earlier one left is its own.
    QGDUploadsLeftUnsent::takeUploadsLeftUnsent();
    // Owned by the application object, which deletes it as its child.
    auto *releaser = new QGDFreedMemoryReleaser(QCoreApplication::instance());
    // Null when there was no session bus: the server object is made only once a connection is
    // found, and then no call can be refused.
    if (QGEngineServerConnectionController *server = QGDAgentController::sharedAgentController().serverConnectionController())
        connect(server, &QGEngineServerConnectionController::callRefused, releaser, &QGDFreedMemoryReleaser::settleThenRelease);
    return true;
}

void QGDApplication::applicationWillTerminate()
{
    // The list and the properties, unless the first refresh is still under way.
    QGDataLayer::sharedDataLayer().saveForTermination();
    // Stores the level in force now, so a change made while running survives to the next launch.
    UserDefaults::standard().setValue(kLogLevelKey, QCLogger::sharedLogger().logLevel());
    QGPhoneHomeAnalytics &analytics = QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
    if (analytics.shouldCollectPhoneHomeAnalytics())
        analytics.savePhoneHomeAnalyticsInfo();
    // Last, after the saving: stopping may wait some seconds for the volume, and what had to be
    // kept is already written by then.
    QGDAgentController::sharedAgentController().stop();
}

void QGDApplication::systemWillSleep()
{
    QGSyncEngine::systemWillSleep();
}

void QGDApplication::systemResumedFromSleep()
{
    QGSyncEngine::systemResumedFromSleep();
}

int QGDApplication::run()
{
    // The event loop is not entered when another helper serves this user. The exit code is 0,
    // since giving way is no failure.
    if (!applicationDidFinishLaunching()) {
        applicationWillTerminate();
        return 0;
    }
    const int code = exec();
    applicationWillTerminate();
    return code;
}
