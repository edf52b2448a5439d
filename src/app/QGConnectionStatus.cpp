/*
 * Turns the network monitor's status and the sign-in state into the console's status texts and
 * icon name. The network status is looked at first; only when it is Connected does signInRow()
 * reduce the sign-in flags to one row, from which text and icon are chosen. The overloads without
 * arguments gather the live inputs and pass them to the static mapping. The shared instance holds
 * no status of its own: it forwards change signals, and listeners ask the static functions again.
 */
#include "app/QGConnectionStatus.h"

#include "app/QGAuthenticationController.h"
#include "app/QGConsoleImages.h"
#include "auth/QGAuthenticationManager.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/SingletonRegistry.h"

#include <utility>

namespace {

QGConnectionStatus *g_sharedConnectionStatus = nullptr;

using Monitor = QCNetworkConnectionMonitor;

// These three statuses share one text and one icon here; the diagnostics string alone tells them
// apart.
bool isNetworkError(int status)
{
    return status == Monitor::RepeatedTimeouts || status == Monitor::RepeatedServerErrors ||
           status == Monitor::RepeatedDroppedConnections;
}

} // namespace

// ---------------------------------------------------------------- the mapping

QGConnectionStatus::SignInRow QGConnectionStatus::signInRow(const AuthenticationState &state, bool lookAtPanel)
{
    // The first match wins, so the order of these tests is the rule. Without authentication values
    // the answer is NoCredentials, whatever the other flags say.
    if (!state.hasAuthenticationValues)
        return SignInRow::NoCredentials;
    // A running login outranks the open sheet, since the sheet stays up while the login runs: with
    // both flags set, the row is Authenticating.
    if (lookAtPanel && state.panelIsDisplayed && !state.isAuthenticating)
        return SignInRow::PanelShown;
    if (state.isAuthenticating)
        return SignInRow::Authenticating;
    if (state.isLoggedIn)
        return SignInRow::LoggedIn;
    return SignInRow::Failed;
}

// Differs from the long text in one case. With values present, the sheet open and no login running
// or made, this gives "Disconnected" while longStatusString() gives "Authentication Failed".
QString QGConnectionStatus::shortStatusString(int status, const AuthenticationState &state)
{
    // The short text alone reads "Disconnected" while the login sheet waits for the user.
    if (status == Monitor::Connected && signInRow(state, true) == SignInRow::PanelShown)
        return tr("Disconnected");
    return longStatusString(status, state);
}

QString QGConnectionStatus::longStatusString(int status, const AuthenticationState &state)
{
    if (status == Monitor::NotStarted)
        return tr("Initializing");
    if (status == Monitor::Unreachable)
        return tr("Disconnected");
    if (isNetworkError(status))
        return tr("Network errors");
    // A status outside the known set yields a null string, whatever the sign-in state.
    if (status != Monitor::Connected)
        return QString();
    switch (signInRow(state, false)) {
    case SignInRow::NoCredentials:
    // Cannot occur here, as the sheet is not looked at; it is listed so that the switch names each
    // row and needs no default.
    case SignInRow::PanelShown:
        return tr("Disconnected");
    case SignInRow::Authenticating:
        return tr("Authenticating");
    case SignInRow::LoggedIn:
        // Both places are filled in a single arg() call, so a user name that itself contains "%1"
        // is left as it is.
        return tr("%1: %2").arg(tr("Connected"), state.username);
    case SignInRow::Failed:
        break;
    }
    return tr("Authentication Failed");
}

QString QGConnectionStatus::connectionImageName(int status, const AuthenticationState &state)
{
    // Network errors get the same icon as a start or a login in progress, not the disconnected
    // one.
    if (status == Monitor::NotStarted || isNetworkError(status))
        return intermediateImageName();
    if (status == Monitor::Unreachable)
        return disconnectedImageName();
    if (status != Monitor::Connected)
        return QString();
    switch (signInRow(state, false)) {
    case SignInRow::Authenticating:
        return intermediateImageName();
    case SignInRow::LoggedIn:
        return connectedImageName();
    case SignInRow::NoCredentials:
    case SignInRow::PanelShown:
    case SignInRow::Failed:
        break;
    }
    return disconnectedImageName();
}

QString QGConnectionStatus::diagnosticsNetworkConnectionStatusString(int status)
{
    switch (status) {
    case Monitor::Connected:
        return QStringLiteral("OK");
    case Monitor::Unreachable:
        return QStringLiteral("Disconnected");
    case Monitor::RepeatedTimeouts:
        return QStringLiteral("Timeouted");
    case Monitor::RepeatedServerErrors:
        return QStringLiteral("500 errors");
    case Monitor::RepeatedDroppedConnections:
        return QStringLiteral("Dropped connections");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- the current state

QGConnectionStatus::AuthenticationState QGConnectionStatus::currentAuthenticationState()
{
    // Without a manager the flags keep their false defaults, which signInRow() reads as
    // NoCredentials: "Disconnected" on a working network.
    AuthenticationState state;
    QGAuthenticationController &controller = QGAuthenticationController::sharedAuthenticationController();
    state.panelIsDisplayed = controller.panelIsDisplayed();
    if (const QGAuthenticationManager *manager = controller.authenticationManager()) {
        state.hasAuthenticationValues = manager->hasAuthenticationValues();
        state.isAuthenticating = manager->isAuthenticating();
        state.isLoggedIn = manager->isLoggedIn();
        state.username = manager->username();
    }
    return state;
}

int QGConnectionStatus::currentNetworkConnectionStatus()
{
    return Monitor::sharedNetworkConnectionMonitor().networkConnectionStatus();
}

QString QGConnectionStatus::shortStatusString()
{
    return shortStatusString(currentNetworkConnectionStatus(), currentAuthenticationState());
}

QString QGConnectionStatus::longStatusString()
{
    return longStatusString(currentNetworkConnectionStatus(), currentAuthenticationState());
}

QString QGConnectionStatus::connectionImageName()
{
    return connectionImageName(currentNetworkConnectionStatus(), currentAuthenticationState());
}

QImage QGConnectionStatus::connectionImage()
{
    const QString name = connectionImageName();
    // An empty name, from an unknown status, gives a null image without asking for a picture.
    return name.isEmpty() ? QImage() : QGConsoleImages::imageNamed(name);
}

QString QGConnectionStatus::diagnosticsNetworkConnectionStatusString()
{
    return diagnosticsNetworkConnectionStatusString(currentNetworkConnectionStatus());
}

// ---------------------------------------------------------------- the shared instance

QGConnectionStatus &QGConnectionStatus::sharedConnectionStatus()
{
    if (!g_sharedConnectionStatus) {
        g_sharedConnectionStatus = new QGConnectionStatus;
        // The pointer is cleared as the instance is deleted, so the next call makes a new one and
        // registers its reset again.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedConnectionStatus, nullptr); });
    }
    return *g_sharedConnectionStatus;
}

QGConnectionStatus::QGConnectionStatus()
{
    connect(&Monitor::sharedNetworkConnectionMonitor(), &Monitor::networkConnectionStatusChanged, this,
            &QGConnectionStatus::statusChanged);
    QGAuthenticationController &controller = QGAuthenticationController::sharedAuthenticationController();
    // Apart from the constructor, this is the one place where the manager is looked up again, so a
    // replaced manager is followed from the sheet's next display change on.
    connect(&controller, &QGAuthenticationController::panelIsDisplayedChanged, this, [this] {
        bindAuthenticationManager();
        emit statusChanged();
    });
    bindAuthenticationManager();
}

QGConnectionStatus::~QGConnectionStatus() = default;

void QGConnectionStatus::bindAuthenticationManager()
{
    QGAuthenticationManager *manager = QGAuthenticationController::sharedAuthenticationController().authenticationManager();
    // m_boundManager turns null when its manager is destroyed, so a new manager that happens to
    // get the same address is still seen as different and is bound.
    if (manager == m_boundManager)
        return;
    // Without this, a previous manager that is still alive would go on triggering statusChanged().
    // For a destroyed one the handles are already dead and disconnecting them does nothing.
    for (const QMetaObject::Connection &connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    m_boundManager = manager;
    if (!manager)
        return;
    // Looping over a braced list needs one common type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&QGAuthenticationManager::isAuthenticatingChanged, &QGAuthenticationManager::isLoggedInChanged,
                        &QGAuthenticationManager::hasAuthenticationValuesChanged, &QGAuthenticationManager::usernameChanged})
        m_managerConnections.append(connect(manager, signal, this, &QGConnectionStatus::statusChanged));
}
