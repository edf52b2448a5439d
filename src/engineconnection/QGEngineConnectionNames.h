#pragma once

#include "platform/NotificationCenter.h"

// The names under which the helper's engine and the main application meet on
// the session bus.
//
// The engine's connection name, and its bus form: the service, the one object
// and its interface. Registering the service fails while another process holds it.
inline const QString QGEngineServerConnectionName = QStringLiteral("CordwynEngineConnection");
inline const QString QGEngineServerServiceName = QStringLiteral("com.quenlo.CordwynEngineConnection");
inline const QString QGEngineServerObjectPath = QStringLiteral("/CordwynEngineConnection");
inline const QString QGEngineServerInterfaceName = QStringLiteral("com.quenlo.CordwynEngineConnection");

// The engine's batch of events: a signal of the engine object carrying the
// packed user info {"notifications": [entries]}.
CORDWYN_CONSTANT(QGEngineServerDistributedNotificationName);
// The engine has started serving (its service appeared on the bus).
CORDWYN_CONSTANT(QGEngineServerStartedDistributedNotificationName);

// Seconds between the first queued event and the batch that carries it.
inline constexpr float QGEngineNotificationSendTimeInterval = 0.1f;
// Seconds between two attempts of the client to reach a missing engine.
inline constexpr double QGEngineServerConnectionTimeInterval = 5.0;

// The disk helper's own name on the session bus, where the main application
// tells it of the user's login (with the credentials) and logout. These are
// calls to the helper alone, never broadcast, and the helper takes them only
// from its own user's processes.
inline const QString QGDocsFileSystemHelperServiceName = QStringLiteral("com.quenlo.CordwynTarndisk");
inline const QString QGDocsFileSystemHelperObjectPath = QStringLiteral("/CordwynTarndisk");
inline const QString QGDocsFileSystemHelperInterfaceName = QStringLiteral("com.quenlo.CordwynTarndisk");
// The two calls (no reply): "(username, password)" and "()".
inline const QString QGDocsFileSystemLogInMethodName = QStringLiteral("fileSystemLogInNotification");
inline const QString QGDocsFileSystemLogOutMethodName = QStringLiteral("fileSystemLogOutNotification");

// Cordwyn rewrote the helper's display defaults: a signal without arguments
// of the helper's object and interface, sent to every listener on the bus.
CORDWYN_CONSTANT(QGDocsFileSystemPreferencesChangedNotification);
