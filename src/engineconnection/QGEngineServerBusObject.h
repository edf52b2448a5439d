#pragma once

#include <QDBusVirtualObject>

class QGEngineServerCommands;

// The engine object on the session bus: each method call is checked against
// the command table (name and argument types) and run on the engine, on the
// thread the object lives on (the engine's main thread). A waiting command is
// answered when the engine has run it; a one-way command is answered with
// nothing, and only when the caller asked for a reply at all.
class QGEngineServerBusObject : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit QGEngineServerBusObject(QGEngineServerCommands &engine, QObject *parent = nullptr);

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    QGEngineServerCommands &m_engine;
};
