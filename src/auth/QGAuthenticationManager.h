#pragma once

#include "auth/QGAuthenticationManagerControllerProtocol.h"
#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class GDataServiceBase;
class QTimer;

// Posted by the sign-in schemes (object: the manager). The failure carries the
// error under QGAuthenticationManagerAuthenticationErrorKeyName.
CORDWYN_CONSTANT(QGAuthenticationManagerAuthenticationSucceededNotificationName);
CORDWYN_CONSTANT(QGAuthenticationManagerAuthenticationFailedNotificationName);
CORDWYN_CONSTANT(QGAuthenticationManagerAuthenticationErrorKeyName);

// User-defaults keys.
CORDWYN_CONSTANT(QGAuthenticationType);
CORDWYN_CONSTANT(QGLoggedOut);
CORDWYN_CONSTANT(QGKeepLoggedIn);

// The login state of the one account Cordwyn serves. It signs the data layer's
// services in and out, retries a login whose host could not be found, turns a
// failure into one line for the user, falls back to the saved document list
// when the network is down, and tells one interface controller what happened.
//
// The sign-in itself is a scheme's (ClientLogin or OAuth, chosen once per
// process by QGAuthenticationType); the scheme reports through the two
// notifications above and this class does the rest. Main thread only.
class QGAuthenticationManager : public QObject {
    Q_OBJECT
public:
    ~QGAuthenticationManager() override;

    // "ClientLogin" unless QGAuthenticationType holds another value.
    static QString authenticationType();
    static void setAuthenticationType(const QString &type);
    static QString defaultAuthenticationType() { return QStringLiteral("ClientLogin"); }
    static bool isClientLoginAuthentication();
    static bool isOAuthAuthentication();
    // The process's manager of the configured scheme, made on first use;
    // nullptr (and nothing made) for an unknown type.
    static QGAuthenticationManager *sharedAuthenticationManager();
    // The process's manager holds what a sign-in needs (false when none can be made).
    static bool sharedManagerHasAuthenticationValues();
    // The keys hasAuthenticationValues() depends on (none here).
    static QStringList keyPathsForValuesAffectingHasAuthenticationValues() { return {}; }

    // Starts a login with the data layer's services.
    void login();
    // Signs out; removeCache also deletes the library folder's copies.
    void logoutRemovingCache(bool removeCache);
    // Signs out after the service refused the credentials, keeping what the
    // user typed so the login sheet can offer it again.
    void logoutAfterAuthenticationError();

    // The scheme's work: sign the services in or out.
    virtual void loginToServices(const QList<GDataServiceBase *> &services);
    virtual void logoutFromServices(const QList<GDataServiceBase *> &services);
    virtual bool hasAuthenticationValues() const { return false; }
    // Whether the scheme brings its own sign-in interface, and whether it is up.
    virtual bool hasDefaultUserInterface() const { return false; }
    virtual bool defaultUserInterfaceIsVisible() const { return false; }

    QString applicationName() const { return m_applicationName; }
    void setApplicationName(const QString &name);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool isLoggedIn() const { return m_isLoggedIn; }
    void setIsLoggedIn(bool loggedIn);
    bool isAuthenticating() const { return m_isAuthenticating; }
    void setIsAuthenticating(bool authenticating);
    QString errorString() const { return m_errorString; }
    void setErrorString(const QString &text);
    QString captchaToken() const { return m_captchaToken; }
    void setCaptchaToken(const QString &token);
    QString captchaAnswer() const { return m_captchaAnswer; }
    void setCaptchaAnswer(const QString &answer);
    bool suppressCaptcha() const { return m_suppressCaptcha; }
    void setSuppressCaptcha(bool suppress) { m_suppressCaptcha = suppress; }
    // Not owned. A controller that is a QObject reads as none once destroyed.
    QGAuthenticationManagerControllerProtocol *authenticationController() const;
    void setAuthenticationController(QGAuthenticationManagerControllerProtocol *controller);

    // Drops the process's manager (tests; the singleton registry calls it).
    static void resetSharedAuthenticationManager();

signals:
    void applicationNameChanged();
    void usernameChanged();
    void passwordChanged();
    void isLoggedInChanged();
    void isAuthenticatingChanged();
    void errorStringChanged();
    void captchaTokenChanged();
    void captchaAnswerChanged();
    void hasAuthenticationValuesChanged();
    void defaultUserInterfaceIsVisibleChanged();

protected:
    QGAuthenticationManager();

    // For the schemes: report the outcome of a sign-in.
    void postAuthenticationSucceeded();
    void postAuthenticationFailed(const QCError &error);
    // The error of a login that cannot start because the user name or the
    // password is empty (the service's "BadAuthentication").
    static QCError missingCredentialsError();
    // The services of a list that still exist, in order.
    static QList<GDataServiceBase *> liveServices(const QList<QPointer<GDataServiceBase>> &services);
    // For a reply that may arrive on any thread: a callable that hands its
    // work to the main thread, where it runs only while this manager exists
    // and no later login or logout has begun since the callable was made.
    using LoginContinuation = std::function<void(std::function<void()> work)>;
    LoginContinuation loginContinuation() const;

private:
    static constexpr int maxAuthenticationRetryCount() { return 3; }
    bool shouldRetryAuthenticationAfterError(const QCError &error) const;
    void authenticationSucceeded();
    void authenticationFailedWithError(const QCError &error);
    void loadPersistedDocumentList();
    void stopSyncManagerWhenLocal();
    // The one line shown for a failed login.
    static QString messageForError(const QCError &error);
    static QString badCredentialsMessage();

    QString m_applicationName;
    QString m_username;
    QString m_password;
    bool m_isLoggedIn = false;
    bool m_isAuthenticating = false;
    QString m_errorString;
    int m_authenticationRetryCount = 0;
    QString m_captchaToken;
    QString m_captchaAnswer;
    bool m_suppressCaptcha = false;
    QGAuthenticationManagerControllerProtocol *m_controller = nullptr;
    QPointer<QObject> m_controllerObject;
    bool m_controllerIsObject = false;
    QTimer *m_retryTimer = nullptr;
    quint64 m_loginGeneration = 0;
};
