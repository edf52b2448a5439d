/*
 * Sets up what the sign-in tests share: a local document service, a log file, the sync engine and
 * an interface controller that records what it is told. A test calls manager(), which fetches the
 * shared authentication manager and attaches the recorder on first use, then starts a login and
 * spins the event loop until it ends. Results are read back from three places: the recorder's
 * calls, the requests the service saw and the text of the log. The sync engine is stopped before
 * the service goes down.
 */
#pragma once

#include "dataapi/tests/DocsServiceFixture.h"

#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Places.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncManager.h"

#include <QDir>
#include <QFile>

#include <functional>

// What the interface controller was told, in order.
class RecordingController : public QObject, public QGAuthenticationManagerControllerProtocol {
public:
    void authenticationManagerLoggedIn() override { calls.append(QStringLiteral("loggedIn")); }
    void authenticationManagerLoginFailedWithError(const QCError &error) override
    {
        calls.append(QStringLiteral("loginFailed"));
        lastError = error;
    }
    void authenticationManagerLoggedOut() override { calls.append(QStringLiteral("loggedOut")); }
    void authenticationManagerShouldDisplayCaptchaForError(const QCError &error) override
    {
        calls.append(QStringLiteral("captcha"));
        lastError = error;
    }
    void authenticationManagerShouldPersistUsername(const QString &username) override
    {
        // A null name is written as <nil>, so a test can tell forgetting the name from storing an
        // empty one. Passwords are reduced to <nil> or <set> below.
        calls.append(QStringLiteral("persistUsername ") + (username.isNull() ? QStringLiteral("<nil>") : username));
    }
    void authenticationManagerShouldPersistPassword(const QString &password) override
    {
        calls.append(QStringLiteral("persistPassword ") + (password.isNull() ? QStringLiteral("<nil>") : QStringLiteral("<set>")));
    }

    QStringList calls;
    QCError lastError;
};

// The local document service with the account "alice", the private-server
// defaults pointing at it, the sync engine installed under the data layer and
// the log written to a file of the test's home. Nothing is signed in.
class AuthFixture : public DocsServiceFixture {
protected:
    void SetUp() override
    {
        // Goes first, since base, used for the monitor below, belongs to the service fixture.
        DocsServiceFixture::SetUp();
        QDir().mkpath(Places::cordwynSupportDir());
        logPath = Places::cordwynSupportDir() + QStringLiteral("/Cordwyn.log");
        QCLogger::sharedLogger().setLogFilePath(logPath);
        QCLogger::sharedLogger().setLogLevel(1);
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
        QGSyncEngine::install();
    }

    void TearDown() override
    {
        QGDataLayer::sharedDataLayer().stopSyncManager();
        DocsServiceFixture::TearDown();
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // The controller is attached here and not in SetUp because the first fetch fixes the scheme; a
    // test can still choose another before calling this. Once controllerSet is true a controller
    // taken away by a test stays away.
    QGAuthenticationManager &manager()
    {
        QGAuthenticationManager *shared = QGAuthenticationManager::sharedAuthenticationManager();
        EXPECT_NE(shared, nullptr);
        if (!controllerSet) {
            shared->setAuthenticationController(&controller);
            shared->setApplicationName(QStringLiteral("Cordwyn"));
            controllerSet = true;
        }
        return *shared;
    }

    // Waits (the event loop runs the service and the client) for the condition.
    static bool spinUntil(const std::function<bool()> &done, int msec = 20000) { return testwait::waitFor(done, msec); }

    // Starts a login and waits until it has ended one way or the other.
    bool loginAndWait(int msec = 20000)
    {
        manager().login();
        // True means only that the login ended in time, whether it succeeded or not; callers check
        // isLoggedIn() themselves.
        return spinUntil([this] { return !manager().isAuthenticating(); }, msec);
    }

    QString logText() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    int requestsTo(const QString &route) const
    {
        // Counts over the whole test and matches any part of the path, so a test with several
        // logins compares against an earlier count.
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path.contains(route) ? 1 : 0;
        return count;
    }

    static QList<GDataServiceBase *> services() { return dataLayer().usedServices(); }
    // Null when there is no sync manager or it is of another type, so callers test it before use.
    static QGSyncManager *syncManager() { return dynamic_cast<QGSyncManager *>(dataLayer().syncManager()); }

    RecordingController controller;
    bool controllerSet = false;
    QString logPath;
};
