#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QGAuthenticationManager;

// What the console shows of the connection: a short and a long text and the
// status icon's name, worked out from the network monitor's status and the
// sign-in state, and the raw status name of the diagnostics window.
//
// The mapping itself is static and takes its inputs as arguments, so it can
// be asked without a live monitor; the argument-less forms read the shared
// monitor and the shared authentication controller. The process-wide
// instance announces statusChanged() whenever any of those inputs changes.
// Main thread only.
class QGConnectionStatus : public QObject {
    Q_OBJECT
public:
    // The sign-in state the texts depend on.
    struct AuthenticationState {
        bool hasAuthenticationValues = false;
        bool isAuthenticating = false;
        bool isLoggedIn = false;
        // The login sheet is up.
        bool panelIsDisplayed = false;
        QString username;
    };

    // The image names of the three states, drawn in QGConsoleImages.
    static QString connectedImageName() { return QStringLiteral("QGConnectionStatusIconConnected"); }
    static QString disconnectedImageName() { return QStringLiteral("QGConnectionStatusIconDisconnected"); }
    static QString intermediateImageName() { return QStringLiteral("QGConnectionStatusIconIntermediate"); }

    // For a monitor status (-1 to 4) and a sign-in state; a null string for
    // any other status.
    static QString shortStatusString(int status, const AuthenticationState &state);
    static QString longStatusString(int status, const AuthenticationState &state);
    static QString connectionImageName(int status, const AuthenticationState &state);
    // 0 "OK", 1 "Disconnected", 2 "Timeouted", 3 "500 errors", 4 "Dropped
    // connections"; a null string for any other status.
    static QString diagnosticsNetworkConnectionStatusString(int status);

    // The same for the shared monitor and the shared authentication controller.
    static AuthenticationState currentAuthenticationState();
    static int currentNetworkConnectionStatus();
    static QString shortStatusString();
    static QString longStatusString();
    static QString connectionImageName();
    // The image of connectionImageName(); a null image for none.
    static QImage connectionImage();
    static QString diagnosticsNetworkConnectionStatusString();

    // The process's instance, made on first use (reset between tests).
    static QGConnectionStatus &sharedConnectionStatus();

signals:
    // The monitor's status, the sign-in state or the login sheet's display changed.
    void statusChanged();

private:
    QGConnectionStatus();
    ~QGConnectionStatus() override;

    // Rows of the table for status 0, shared by the three answers; the short
    // text alone looks at the login sheet.
    enum class SignInRow { NoCredentials, PanelShown, Authenticating, LoggedIn, Failed };
    static SignInRow signInRow(const AuthenticationState &state, bool lookAtPanel);
    // Follows the authentication manager of the moment, and a later one.
    void bindAuthenticationManager();

    QPointer<QGAuthenticationManager> m_boundManager;
    QList<QMetaObject::Connection> m_managerConnections;
};
