/*
 * Brings the helper's services up in order and takes them down again at quit. start() claims the
 * engine's place on the bus first, then the helper's own name, and only then shows the tray item
 * and signs in. m_connection is set once both claims succeeded, and the later steps read it as the
 * sign that the helper is being served. stop() lets the volume go before the bus services.
 */
#include "disk/QGDAgentController.h"

#include "dataapi/GDataServerSettings.h"
#include "disk/QGDAuthenticationController.h"
#include "disk/QGDStatusItemController.h"
#include "disk/QGDocsFileSystemController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/SingletonRegistry.h"

#include <QDBusMessage>
#include <QUrl>

namespace {
QGDAgentController *g_shared = nullptr;
// How long quitting waits for the volume to be let go of.
constexpr int kUnmountWaitMsec = 5000;
} // namespace

QGDAgentController &QGDAgentController::sharedAgentController()
{
    if (!g_shared) {
        g_shared = new QGDAgentController;
        // The pointer is cleared before the destructor runs, so a later call makes a new
        // controller instead of answering a deleted one.
        SingletonRegistry::registerReset([] { delete std::exchange(g_shared, nullptr); });
    }
    return *g_shared;
}

QGDAgentController::QGDAgentController() = default;

QGDAgentController::~QGDAgentController()
{
    // The other singletons may be gone already: only what this object holds is
    // let go (the helper's name goes with the sign-in controller).
    if (m_serverConnectionController)
        m_serverConnectionController->stop();
}

bool QGDAgentController::start(QDBusConnection connection)
{
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(GDataServerSettings::serviceRootURLString()));
    // Claimed before the tray item and the sign-in, so a second helper quits without showing an
    // item or signing in.
    if (!startServerConnection(connection))
        return false;
    QGDStatusItemController::sharedStatusItemController().displayStatusItem();
    QGDAuthenticationController::sharedAuthenticationController().login();
    // Empty without a session bus, where there is nobody to tell.
    if (m_connection)
        postServerStarted(*m_connection);
    return true;
}

bool QGDAgentController::startServerConnection(QDBusConnection &connection)
{
    // True here means "carry on": the lack of a bus is no reason to quit, and m_connection stays
    // empty.
    if (!connection.isConnected()) {
        QCLOG(2, QStringLiteral("No session bus: the engine is not served, and Cordwyn cannot sign this helper in"));
        return true;
    }
    // Already serving: a second start() must not claim the names again.
    if (m_connection)
        return true;
    if (!m_serverConnectionController)
        m_serverConnectionController = std::make_unique<QGEngineServerConnectionController>();
    if (!m_serverConnectionController->start(connection)) {
        QCLOG(2, QStringLiteral("Another Cordwyn Tarndisk already serves the engine on this session bus; this one quits"));
        return false;
    }
    if (!QGDAuthenticationController::sharedAuthenticationController().registerOnBus(connection)) {
        QCLOG(2, QStringLiteral("The helper's name %1 is taken on the session bus; this one quits").arg(QGDocsFileSystemHelperServiceName));
        // The engine was already being served when the helper's name was refused, so that half is
        // undone; m_connection is still empty.
        m_serverConnectionController->stop();
        return false;
    }
    m_connection = connection;
    return true;
}

void QGDAgentController::postServerStarted(QDBusConnection &connection)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QGEngineServerObjectPath, QGEngineServerInterfaceName, QGEngineServerStartedDistributedNotificationName);
    signal << QGEngineServerDistributedNotificationName;
    connection.send(signal);
}

void QGDAgentController::stop()
{
    QGDocsFileSystemController &fileSystem = QGDocsFileSystemController::sharedFileSystemController();
    // The unmount is asked for first, then waited for with a limit of 5000 ms, so quitting does
    // not hang on a busy volume.
    fileSystem.unmount();
    // Quitting: wait for the volume's threads before anything they use goes away.
    fileSystem.shutdown(kUnmountWaitMsec);
    QGDStatusItemController::sharedStatusItemController().destroyStatusItem();
    stopServerConnection();
}

void QGDAgentController::stopServerConnection()
{
    // Only stopped, not destroyed: pointers handed out by serverConnectionController() stay valid.
    if (m_serverConnectionController)
        m_serverConnectionController->stop();
    // A start() that failed or found no bus leaves no name to give back.
    if (!m_connection)
        return;
    QGDAuthenticationController::sharedAuthenticationController().unregisterFromBus();
    m_connection.reset();
}
