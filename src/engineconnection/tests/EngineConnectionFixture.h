#pragma once

#include "dataapi/tests/DocsServiceFixture.h"

#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsStore.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "platform/Places.h"
#include "platform/PropertyList.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/PrivateBusDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

// A message bus of this test process's own, made its session bus before
// anything talks to one, so the engine's well-known name is seen by no other
// test running beside it. QtDBus keeps its session bus for the life of the
// process, so the bus does too.
class PrivateSessionBus {
public:
    static PrivateSessionBus &instance()
    {
        static PrivateSessionBus bus;
        return bus;
    }
    bool isUp() const { return m_daemon.isUp(); }
    QString address() const { return m_daemon.address(); }

private:
    PrivateSessionBus()
    {
        if (m_daemon.isUp())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.address().toUtf8());
    }
    PrivateBusDaemon m_daemon;
};

// The engine of the disk helper in a child process (signed in to the local
// document service that this test process runs, with a home of its own), and
// this process's data layer as its mirror, signed in as the same account.
class EngineConnectionFixture : public DocsServiceFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrivateSessionBus::instance().isUp()) << "dbus-daemon did not start";
        DocsServiceFixture::SetUp();
        QGDataLayer::setIsRemoteDataLayer(true);
        QGAuthenticationManager *authentication = QGAuthenticationManager::sharedAuthenticationManager();
        authentication->setUsername(email);
        authentication->setPassword(QStringLiteral("secret"));
        ASSERT_TRUE(m_engineHome.isValid());
    }

    void TearDown() override
    {
        stopEngine();
        QGEngineClientConnectionController::resetSharedClientConnectionController();
        QGDataLayer::setIsRemoteDataLayer(false);
        DocsServiceFixture::TearDown();
    }

    static QGDataLayer &mirror() { return QGDataLayer::sharedDataLayer(); }
    static QGEngineClientConnectionController &client() { return QGEngineClientConnectionController::sharedClientConnectionController(); }
    static QGEngineServerCommands *engine() { return client().serverProxy(); }
    static bool waitFor(const std::function<bool()> &done, int msec = 20000) { return testwait::waitFor(done, msec); }

    // Starts an engine process (the fixture's own, or `process`); true once it serves.
    bool startEngine(QProcess *process = nullptr)
    {
        QProcess *engineProcess = process ? process : (m_engine = std::make_unique<QProcess>()).get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_engineHome.path();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir(home).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), PrivateSessionBus::instance().address());
        engineProcess->setProcessEnvironment(environment);
        engineProcess->setProcessChannelMode(QProcess::SeparateChannels);
        engineProcess->start(QStringLiteral(CORDWYN_ENGINE_SERVER_HOST),
                             {QStringLiteral("--base"), base, QStringLiteral("--user"), email, QStringLiteral("--password"), QStringLiteral("secret")});
        if (!engineProcess->waitForStarted(5000))
            return false;
        QByteArray output;
        const bool settled = waitFor([engineProcess, &output] {
            output += engineProcess->readAllStandardOutput();
            return engineProcess->state() != QProcess::Running || output.contains("serving");
        });
        return settled && output.contains("serving") && engineProcess->state() == QProcess::Running;
    }

    void stopEngine()
    {
        if (!m_engine)
            return;
        if (m_engine->state() == QProcess::Running) {
            ::kill(pid_t(m_engine->processId()), SIGCONT);
            m_engine->kill();
            m_engine->waitForFinished(5000);
        }
        m_engine.reset();
    }

    // The engine and the mirror up, the first list of the account in the mirror.
    void connectMirror()
    {
        ASSERT_TRUE(startEngine());
        client().connectToServer();
        ASSERT_TRUE(client().isConnectedToServer());
        ASSERT_TRUE(waitFor([this] { return mirrorMatchesService(); })) << "mirror: " << mirror().docProxiesDictionary().size();
    }

    // The resource identifiers of the account on the service, the trash included.
    QSet<QString> serviceResourceIDs()
    {
        QSet<QString> ids;
        for (const DocsItem *item : server.store().account(email)->items())
            ids.insert(item->resourceId);
        return ids;
    }

    QSet<QString> mirrorResourceIDs() const
    {
        const auto keys = mirror().docProxiesDictionary().keys();
        return QSet<QString>(keys.cbegin(), keys.cend());
    }

    bool mirrorMatchesService() { return !mirror().refreshingDocList() && mirrorResourceIDs() == serviceResourceIDs(); }

    // A file of the engine's home: its library folder's, or its defaults domain's.
    QString engineLibraryFile(const QString &name) const
    {
        return m_engineHome.path() + QStringLiteral("/.local/share/Quenlo/Cordwyn/") + email + QLatin1Char('/') + name;
    }
    QVariant engineDefault(const QString &key) const
    {
        const QString own = Places::defaultsFile(QStringLiteral("com.quenlo.cordwyn"));
        const QString relative = QDir(QString::fromLocal8Bit(qgetenv("HOME"))).relativeFilePath(own);
        QString error;
        return PropertyList::readFile(m_engineHome.path() + QLatin1Char('/') + relative, &error).toMap().value(key);
    }

    int requestsTo(const QString &route) const
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.route == route ? 1 : 0;
        return count;
    }

    QTemporaryDir m_engineHome;
    std::unique_ptr<QProcess> m_engine;
};
