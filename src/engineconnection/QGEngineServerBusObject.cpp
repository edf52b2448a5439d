#include "engineconnection/QGEngineServerBusObject.h"

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "foundation/QCLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>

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
    if (!command)
        return false; // QtDBus answers "unknown method"
    if (message.signature() != command->signature) {
        QCLOG(2, QStringLiteral("Refused %1 with arguments of types \"%2\"").arg(message.member(), message.signature()));
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                     QStringLiteral("%1 takes arguments of types \"%2\", not \"%3\"")
                                                         .arg(message.member(), command->signature, message.signature())));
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
