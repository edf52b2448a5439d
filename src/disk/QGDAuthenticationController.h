#pragma once

#include "auth/QGAuthenticationManagerControllerProtocol.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QGAuthenticationManager;
class QGDLoginBusObject;

// Signs the helper's engine in and out. At start it signs in with what the
// main application stored (the account name in its defaults, the password in
// the keychain); later the main application tells it of each login (with the
// credentials) and logout by calls on the helper's bus object. A successful
// login mounts the volume, a logout unmounts it.
//
// Every sign-in goes to the servers chosen in Cordwyn's preferences
// (QGDServerChoice), taken right before it; and when Cordwyn says its
// preferences changed (the broadcast signal, heard on the helper's bus
// connection) and they move the servers, a signed-in helper signs out, takes
// them, and signs in again. The old servers' token is dropped before the new
// servers are taken, so nothing carries it there.
//
// Installed as the shared authentication manager's controller when first made.
class QGDAuthenticationController : public QObject, public QGAuthenticationManagerControllerProtocol {
    Q_OBJECT
public:
    // The keychain service the password is stored under.
    static inline const QString QGDKeychainLoginServiceName = QStringLiteral("Cordwyn Google Account");
    // Seconds between two looks at whether the previous volume is gone.
    static constexpr double RemountCheckInterval = 0.5;

    static QGDAuthenticationController &sharedAuthenticationController();

    // Signs in with the stored account name and password; nothing when either is missing.
    void login();
    void logout();
    // "QGUsername" of the main application's defaults; null when missing or empty.
    QString persistentUsername() const;
    // The keychain's password for persistentUsername(); null when none or empty.
    QString persistentPassword() const;
    QGAuthenticationManager *authenticationManager() const;
    // Enables the volume once the previous one is unmounted, looking again every half second.
    void remountFileSystemAfterUnmounted();

    // The main application's calls. A login that lacks either value signs in
    // with the stored ones instead.
    void fileSystemLogInNotification(const QString &username, const QString &password);
    void fileSystemLogOutNotification();
    // Cordwyn's preferences changed: when they put the feeds or the uploads on
    // another server, a helper signed in (or signing in) signs out, takes
    // them and signs in again with the stored credentials; one not signed in
    // only takes them. Any other change does nothing here.
    void fileSystemPreferencesChangedNotification();
    // Whether a call from a process of that user is taken: only the helper's own user's.
    static bool acceptsCallerUid(uint uid);

    // Serves the two calls on the connection under the helper's bus name, and
    // hears Cordwyn's preferences-changed signal there. False when the name or
    // the object path is taken.
    bool registerOnBus(QDBusConnection connection);
    void unregisterFromBus();

    // The authentication manager's calls.
    void authenticationManagerLoggedIn() override;
    void authenticationManagerLoginFailedWithError(const QCError &error) override;
    void authenticationManagerLoggedOut() override;
    void authenticationManagerShouldDisplayCaptchaForError(const QCError &error) override;
    void authenticationManagerShouldPersistUsername(const QString &username) override;
    void authenticationManagerShouldPersistPassword(const QString &password) override;

private slots:
    void preferencesChangedSignalReceived() { fileSystemPreferencesChangedNotification(); }

private:
    QGDAuthenticationController();
    ~QGDAuthenticationController() override;
    void loginWithUsername(const QString &username, const QString &password);
    // Takes Cordwyn's choice of servers. When it moves them, what the services
    // hold for the servers left goes first: a helper signed in or signing in
    // signs out (answering true), any other drops the services' credentials
    // and tokens.
    bool takeServerChoiceSigningOut();

    QGDLoginBusObject *m_busObject = nullptr;
    std::optional<QDBusConnection> m_busConnection;
    // Signed out for other servers while mounted: the next sign-in mounts the
    // volume again once the one being let go of is gone.
    bool m_remountAfterServersMoved = false;
};
