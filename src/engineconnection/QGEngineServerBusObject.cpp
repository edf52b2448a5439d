#include "engineconnection/QGEngineServerBusObject.h"

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "foundation/QCLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

QGEngineServerBusObject::QGEngineServerBusObject(QGEngineServerCommands &engine, QObject *parent)
    : QDBusVirtualObject(parent), m_engine(engine)
{
}

bool QGEngineServerBusObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (!message.interface().isEmpty() && message.interface() != QGEngineServerInterfaceName)
        return false;
    const QGEngineServerCommandsProtocol::Command *command = QGEngineServerCommandsProtocol::commandNamed(message.member());
    if (!command) {
        // Without an interface, the bus's standard calls (Ping, Introspect, ...) are QtDBus's to answer.
        static const QStringList standard {QStringLiteral("Ping"), QStringLiteral("GetMachineId"), QStringLiteral("Introspect"),
                                           QStringLiteral("Get"), QStringLiteral("Set"), QStringLiteral("GetAll")};
        if (message.interface().isEmpty() && standard.contains(message.member()))
            return false;
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("The engine has no command %1").arg(message.member().left(256))));
        return true;
    }
    if (message.signature() != command->signature) {
        QCLOG(2, QStringLiteral("Refused %1 with arguments of types \"%2\"").arg(message.member(), message.signature().left(256)));
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                     QStringLiteral("%1 takes arguments of types \"%2\", not \"%3\"")
                                                         .arg(message.member(), command->signature, message.signature().left(256))));
        return true;
    }
    // Refused at the door: a huge or unknown value never reaches the engine,
    // its settings or its logs.
    if (const QString refusal = QGEngineServerCommandsProtocol::refusalOf(*command, message.arguments()); !refusal.isEmpty()) {
        QCLOG(2, QStringLiteral("Refused %1").arg(refusal));
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, refusal));
        return true;
    }
    const QVariant answer = command->invoke(m_engine, message.arguments());
    if (message.isReplyRequired())
        connection.send(answer.isValid() ? message.createReply(answer) : message.createReply());
    return true;
}

QString QGEngineServerBusObject::introspect(const QString &path) const
{
    return path == QGEngineServerObjectPath ? QGEngineServerCommandsProtocol::introspectionXML() : QString();
}
