#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

class QGEngineServerConnectionController;

// Starts and stops the helper's services: the engine served on the session
// bus, the helper's own bus name (where Cordwyn signs it in and out), the
// tray item and the stored sign-in.
class QGDAgentController : public QObject {
    Q_OBJECT
public:
    static QGDAgentController &sharedAgentController();

    // False, with nothing started, when another helper of this user already
    // serves the engine: two engines never share a library. Without a session
    // bus the engine is not served, and the rest starts all the same.
    bool start() { return start(QDBusConnection::sessionBus()); }
    bool start(QDBusConnection connection);
    // Unmounts the volume, removes the tray item and stops serving; the
    // server object stays.
    void stop();

    QGEngineServerConnectionController *serverConnectionController() const { return m_serverConnectionController.get(); }

private:
    QGDAgentController();
    ~QGDAgentController() override;
    bool startServerConnection(QDBusConnection &connection);
    void stopServerConnection();
    void postServerStarted(QDBusConnection &connection);

    std::unique_ptr<QGEngineServerConnectionController> m_serverConnectionController;
    std::optional<QDBusConnection> m_connection;
};
