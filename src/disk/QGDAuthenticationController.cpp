/*
 * Turns sign-ins and sign-outs into mounting and unmounting of the volume. Requests come from the
 * bus object, the stored account or a change of servers, and go to the shared authentication
 * manager; its callbacks then switch the file system on or off. Each sign-in first takes Cordwyn's
 * choice of servers, signing out of the old ones before the new ones come into use. A volume that
 * must be replaced is unmounted and then polled with a delayed call until it is gone.
 */
#include "disk/QGDAuthenticationController.h"

#include "auth/EMGenericKeychainItem.h"
#include "auth/EMKeychainProxy.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataServerSettings.h"
#include "datalayer/QGDataLayer.h"
#include "disk/QGDServerChoice.h"
#include "disk/QGDocsFileSystemController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/BusConnectionLimits.h"
#include "platform/BusCallers.h"
#include "platform/DelayedPerform.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QUrl>

#include <unistd.h>

// The helper's bus object: the main application's login and logout calls,
// each checked to come from a process of the helper's own user.
class QGDLoginBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenlo.CordwynTarndisk")
public:
    explicit QGDLoginBusObject(QGDAuthenticationController *controller)
        : m_controller(controller)
    {
    }

public slots:
    // No reply is sent, so the caller does not learn of a refusal; the log tells it.
    Q_SCRIPTABLE Q_NOREPLY void fileSystemLogInNotification(const QString &username, const QString &password)
    {
        if (callerAccepted())
            m_controller->fileSystemLogInNotification(username, password);
    }
    Q_SCRIPTABLE Q_NOREPLY void fileSystemLogOutNotification()
    {
        if (callerAccepted())
            m_controller->fileSystemLogOutNotification();
    }

private:
    // Each slot asks this before it touches the controller; the reason for a refusal is logged at
    // level 2.
    bool callerAccepted()
    {
        QString why;
        if (BusCallers::isFromOwnUser(connection(), message(), &why))
            return true;
        QCLOG(2, why);
        return false;
    }

    QGDAuthenticationController *m_controller;
};

namespace {
QGDAuthenticationController *g_sharedAuthentication = nullptr;
// One key for the remount check, so that a new sign-in can cancel the check still waiting from the
// one before.
const QString kRemountKey = QStringLiteral("remountFileSystemAfterUnmounted");
} // namespace

QGDAuthenticationController &QGDAuthenticationController::sharedAuthenticationController()
{
    if (!g_sharedAuthentication) {
        g_sharedAuthentication = new QGDAuthenticationController;
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedAuthentication, nullptr); });
    }
    return *g_sharedAuthentication;
}

QGDAuthenticationController::QGDAuthenticationController()
{
    // The manager reports back to this object through the authenticationManager... methods below.
    authenticationManager()->setAuthenticationController(this);
}

QGDAuthenticationController::~QGDAuthenticationController()
{
    // The waiting remount check captures this object and must not run after it is gone.
    DelayedPerform::cancelAll(this);
    unregisterFromBus();
}

QGAuthenticationManager *QGDAuthenticationController::authenticationManager() const
{
    return QGAuthenticationManager::sharedAuthenticationManager();
}

// Null stands for "no account", also when the stored name is empty, so callers need only test
// isNull().
QString QGDAuthenticationController::persistentUsername() const
{
    UserDefaults &application = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    if (!application.hasPersistentValue(QStringLiteral("QGUsername")))
        return QString();
    const QString username = application.stringForKey(QStringLiteral("QGUsername"));
    return username.isEmpty() ? QString() : username;
}

QString QGDAuthenticationController::persistentPassword() const
{
    const QString username = persistentUsername();
    if (username.isNull())
        return QString();
    const std::shared_ptr<EMGenericKeychainItem> item =
        EMKeychainProxy::sharedProxy().genericKeychainItemForService(QGDKeychainLoginServiceName, username);
    // A missing item and an empty password both become null, as with the user name.
    if (!item || item->password().isEmpty())
        return QString();
    return item->password();
}

void QGDAuthenticationController::login()
{
    const QString username = persistentUsername();
    const QString password = persistentPassword();
    // Not an error: the helper goes on running, and a login call over the bus can still sign it
    // in.
    if (username.isNull() || password.isNull()) {
        QCLOG(1, QStringLiteral("No stored account or password: waiting for Cordwyn to sign in"));
        return;
    }
    loginWithUsername(username, password);
}

void QGDAuthenticationController::loginWithUsername(const QString &username, const QString &password)
{
    // Before the account is set: taking other servers may call logout(), which clears the
    // manager's name and password. The answer is not needed here, as a sign-in follows anyway.
    takeServerChoiceSigningOut();
    QGAuthenticationManager *manager = authenticationManager();
    manager->setUsername(username);
    manager->setPassword(password);
    manager->login();
}

// Clears the account held in memory only. The name in Cordwyn's defaults and the keychain password
// are not touched, so login() can find them again.
void QGDAuthenticationController::logout()
{
    QGAuthenticationManager *manager = authenticationManager();
    manager->setUsername(QString());
    manager->setPassword(QString());
    manager->logoutRemovingCache(false);
}

// True only when a sign-in, done or under way, was ended here; the caller then has to sign in
// again. Without a choice to read, nothing changes and the answer is false.
bool QGDAuthenticationController::takeServerChoiceSigningOut()
{
    const std::optional<QGDServerChoice> choice = QGDServerChoice::readMainApplicationChoice();
    if (!choice)
        return false;
    bool signedOut = false;
    if (choice->movesServers()) {
        QGAuthenticationManager *manager = authenticationManager();
        // Before the new servers are taken: until then nothing is sent to
        // them, and from then on nothing holds the old ones' token.
        if (manager->isLoggedIn() || manager->isAuthenticating()) {
            QCLOG(1, QStringLiteral("Cordwyn chose other servers: signing out of the ones in use"));
            logout();
            signedOut = true;
            // Read after logout(), so an unmount that the sign-out set going is seen. It tells the
            // next sign-in that the volume still going belongs to the servers left behind.
            m_remountAfterServersMoved = QGDocsFileSystemController::sharedFileSystemController().mountedStatus()
                == QGDocsFileSystemController::Unmounting;
        } else {
            // A failed sign-in leaves the token of the previous one behind.
            manager->logoutFromServices(QGDataLayer::sharedDataLayer().usedServices());
        }
    }
    // The address is read after take(), so the monitor watches the server now in use.
    if (choice->take())
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(GDataServerSettings::serviceRootURLString()));
    return signedOut;
}

void QGDAuthenticationController::fileSystemPreferencesChangedNotification()
{
    // A helper that was signed out before the change stays so; only a sign-in ended by the change
    // is renewed, from the stored account.
    if (takeServerChoiceSigningOut())
        login();
}

void QGDAuthenticationController::fileSystemLogInNotification(const QString &username, const QString &password)
{
    // Both must be given to be used: a name with an empty password is dropped, and the stored
    // account is tried instead.
    if (!username.isEmpty() && !password.isEmpty())
        loginWithUsername(username, password);
    else
        login();
}

void QGDAuthenticationController::fileSystemLogOutNotification()
{
    // A sign-out that was asked for ends the move between servers, so a later sign-in is not taken
    // for its second half.
    m_remountAfterServersMoved = false;
    logout();
}

// Compares with the real user id of the process, not the effective one.
bool QGDAuthenticationController::acceptsCallerUid(uint uid)
{
    return uid == ::getuid();
}

bool QGDAuthenticationController::registerOnBus(QDBusConnection connection)
{
    // A second registration replaces the first, so at most one bus object exists.
    unregisterFromBus();
    if (!connection.isConnected())
        return false;
    auto *object = new QGDLoginBusObject(this);
    // The name is refused while another process holds it.
    if (!connection.registerObject(QGDocsFileSystemHelperObjectPath, object, QDBusConnection::ExportScriptableSlots)
        || !connection.registerService(QGDocsFileSystemHelperServiceName)) {
        connection.unregisterObject(QGDocsFileSystemHelperObjectPath);
        delete object;
        return false;
    }
    m_busObject = object;
    m_busConnection = connection;
    // The empty service name matches the signal from any sender. Failing to connect is only
    // logged, and registration still counts as done, because loginWithUsername() reads the choice
    // of servers itself.
    if (!connection.connect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                            QGDocsFileSystemPreferencesChangedNotification, this, SLOT(preferencesChangedSignalReceived())))
        QCLOG(2, QStringLiteral("Cordwyn's choice of servers is followed only at each sign-in: its signal cannot be heard"));
    return true;
}

// May be called at any time and more than once: without a connection only the deletion is left,
// and deleting null does nothing.
void QGDAuthenticationController::unregisterFromBus()
{
    if (m_busConnection) {
        m_busConnection->disconnect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                                    QGDocsFileSystemPreferencesChangedNotification, this, SLOT(preferencesChangedSignalReceived()));
        // The name goes before the object, so no call arrives at a name with nothing behind it.
        BusConnectionLimits::unregisterService(*m_busConnection, QGDocsFileSystemHelperServiceName);
        m_busConnection->unregisterObject(QGDocsFileSystemHelperObjectPath);
        m_busConnection.reset();
    }
    delete std::exchange(m_busObject, nullptr);
}

void QGDAuthenticationController::authenticationManagerLoggedIn()
{
    QGDocsFileSystemController &fileSystem = QGDocsFileSystemController::sharedFileSystemController();
    // Taken and cleared in one step: the flag counts for one sign-in only.
    const bool serversMoved = std::exchange(m_remountAfterServersMoved, false);
    const int status = fileSystem.mountedStatus();
    // Signed in again (perhaps as someone else) while mounted, or on other
    // servers while the volume of the ones left is still going: the volume
    // is mounted anew once that one is gone.
    if (status == QGDocsFileSystemController::Mounted || (serversMoved && status == QGDocsFileSystemController::Unmounting)) {
        fileSystem.unmount();
        // Drops an earlier check, so two quick sign-ins do not leave two of them running.
        DelayedPerform::cancel(this, kRemountKey);
        DelayedPerform::perform(this, kRemountKey, RemountCheckInterval, [this] { remountFileSystemAfterUnmounted(); });
    } else {
        // Also reached while a volume is unmounting if the servers did not move: status Unmounting
        // with the flag false does not wait for the remount check.
        fileSystem.setDocsFileSystemEnabled(true);
    }
}

void QGDAuthenticationController::remountFileSystemAfterUnmounted()
{
    QGDocsFileSystemController &fileSystem = QGDocsFileSystemController::sharedFileSystemController();
    // Asks again after each RemountCheckInterval for as long as the old volume is there. If it
    // takes two and a half intervals to go, the third check enables the new one.
    if (fileSystem.mountedStatus() != QGDocsFileSystemController::Unmounted) {
        DelayedPerform::perform(this, kRemountKey, RemountCheckInterval, [this] { remountFileSystemAfterUnmounted(); });
        return;
    }
    fileSystem.setDocsFileSystemEnabled(true);
}

void QGDAuthenticationController::authenticationManagerLoggedOut()
{
    // Applies to every sign-out the manager reports, whether it was asked for over the bus or came
    // with a change of servers.
    QGDocsFileSystemController::sharedFileSystemController().setDocsFileSystemEnabled(false);
}

void QGDAuthenticationController::authenticationManagerLoginFailedWithError(const QCError &)
{
    // The sign-in that was to follow the move did not come about, so a later one starts without
    // the flag.
    m_remountAfterServersMoved = false;
}
// Nothing to do for these three: the helper has no window for a captcha, and this class only reads
// the stored name and password.
void QGDAuthenticationController::authenticationManagerShouldDisplayCaptchaForError(const QCError &) {}
void QGDAuthenticationController::authenticationManagerShouldPersistUsername(const QString &) {}
void QGDAuthenticationController::authenticationManagerShouldPersistPassword(const QString &) {}

#include "QGDAuthenticationController.moc"
