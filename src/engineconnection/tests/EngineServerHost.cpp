// The engine side of the engine-connection tests: a process that signs in to
// the local document service named on its command line, runs the engine
// (data layer, sync manager, usage counters) and serves it on the session
// bus, as the disk helper does. It prints "serving" once the service is up,
// and exits with 3 when the service (or, started as the helper, the
// helper's name) cannot be registered. Without options it
// reads them from CORDWYN_ENGINE_HOST_BASE, _USER and _PASSWORD.
#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataLayer.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/QuitSignals.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "reporting/QGPhoneHomeAnalytics.h"
#include "syncengine/QGSyncEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("base"), QStringLiteral("The service's address on loopback."), QStringLiteral("url")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("The account."), QStringLiteral("email")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("password")});
    parser.process(app);
    // Started as the disk helper is, without arguments, it takes them from
    // its environment.
    const auto option = [&parser](const char *name, const char *variable) {
        const QString value = parser.value(QString::fromLatin1(name));
        return value.isEmpty() ? qEnvironmentVariable(variable) : value;
    };
    const QString base = option("base", "CORDWYN_ENGINE_HOST_BASE");
    // Started as the disk helper is, without options.
    const bool startedAsHelper = parser.value(QStringLiteral("base")).isEmpty();
    // Started as the helper, it keeps the helper's own settings, beside the
    // main program's in the same home.
    if (startedAsHelper)
        UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::HelperDomain));

    // Loopback only: nothing is looked up.
    Reachability::setOverride([](const QString &) { return std::optional<int>(Reachability::Reachable); });
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), base + QStringLiteral("/feeds/"));
    defaults.setValue(QStringLiteral("QGUsePrivateUploadServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateUploadServerAddress"), base + QStringLiteral("/feeds/"));

    // The engine's log, where a failing test can read it.
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("engine.log")));
    QCLogger::sharedLogger().setLogLevel(1);
    QGSyncEngine::install();
    QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));

    QGEngineServerConnectionController server;
    if (!server.start())
        return 3;
    // Started as the helper, it also owns the helper's name, by which Cordwyn
    // tells that its helper runs and asks it to quit.
    if (startedAsHelper && !QDBusConnection::sessionBus().registerService(QGDocsFileSystemHelperServiceName))
        return 3;

    QGAuthenticationManager *authentication = QGAuthenticationManager::sharedAuthenticationManager();
    authentication->setUsername(option("user", "CORDWYN_ENGINE_HOST_USER"));
    authentication->setPassword(option("password", "CORDWYN_ENGINE_HOST_PASSWORD"));
    authentication->login();

    std::fputs("serving\n", stdout);
    std::fflush(stdout);
    // Asked to quit (save-and-terminate) or stopped by SIGTERM, it saves its list on the way out.
    QuitSignals::install(app);
    const int code = app.exec();
    QGDataLayer::sharedDataLayer().saveForTermination();
    return code;
}
