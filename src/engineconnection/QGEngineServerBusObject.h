#pragma once

#include "platform/BusMessageDoor.h"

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

    // What handleMessage would refuse without running the engine (an
    // unknown command, arguments of other types, a text or a list past the
    // bounds), said of a call as the bus library hands it over: it runs on
    // the bus connection's thread, before any argument is converted.
    static BusMessageDoor::Verdict refusalAtTheDoor(const BusIncomingCall &call);

private:
    QGEngineServerCommands &m_engine;
};
