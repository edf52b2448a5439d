/*
 * Turns method calls arriving on the bus into engine commands. A call passes the same checks
 * twice, in the same order: interface, command name, argument signature, then the bounds of the
 * values. refusalAtTheDoor makes them on the connection's thread from the raw call and touches no
 * engine state; handleMessage makes them again on the converted arguments, then invokes the
 * command and replies. Both build their texts with the helpers below.
 */
#include "engineconnection/QGEngineServerBusObject.h"

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "foundation/QCLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace {

// Without an interface, the bus's standard calls (Ping, Introspect, ...) are QtDBus's to answer.
bool isStandardCall(const QString &interface, const QString &member)
{
    static const QStringList standard {QStringLiteral("Ping"), QStringLiteral("GetMachineId"), QStringLiteral("Introspect"),
                                       QStringLiteral("Get"), QStringLiteral("Set"), QStringLiteral("GetAll")};
    // A call that names the engine's own interface gets no such exemption: Ping sent there is
    // refused as an unknown command.
    return interface.isEmpty() && standard.contains(member);
}

QString unknownCommand(const QString &member)
{
    // The name comes from the caller, so it is cut to 256 characters before it goes into a reply.
    return QStringLiteral("The engine has no command %1").arg(member.left(256));
}

QString otherTypes(const QGEngineServerCommandsProtocol::Command &command, const QString &signature)
{
    // The three texts go in with one arg call, so a percent sign inside one of them is not taken
    // for another place marker.
    return QStringLiteral("%1 takes arguments of types \"%2\", not \"%3\"").arg(command.busName, command.signature, signature.left(256));
}

} // namespace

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
        if (isStandardCall(message.interface(), message.member()))
            return false;
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, unknownCommand(message.member())));
        // True even when no reply was wanted: false would hand the message back to QtDBus as
        // unhandled.
        return true;
    }
    // The signatures must be equal as text: an int32 where the table has a uint32 is refused, not
    // converted.
    if (message.signature() != command->signature) {
        QCLOG(2, QStringLiteral("Refused %1").arg(otherTypes(*command, message.signature())));
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, otherTypes(*command, message.signature())));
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
    // Runs to its end before the reply leaves, so a waiting caller is held that long. An invalid
    // answer becomes a reply without values.
    const QVariant answer = command->invoke(m_engine, message.arguments());
    if (message.isReplyRequired())
        connection.send(answer.isValid() ? message.createReply(answer) : message.createReply());
    return true;
}

BusMessageDoor::Verdict QGEngineServerBusObject::refusalAtTheDoor(const BusIncomingCall &call)
{
    const QString interface = call.interface();
    if (!interface.isEmpty() && interface != QGEngineServerInterfaceName)
        return {};
    const QString member = call.member();
    const QGEngineServerCommandsProtocol::Command *command = QGEngineServerCommandsProtocol::commandNamed(member);
    if (!command) {
        // An empty verdict lets the call go on to handleMessage, which leaves it to QtDBus.
        if (isStandardCall(interface, member))
            return {};
        return {QDBusError::errorString(QDBusError::UnknownMethod), unknownCommand(member)};
    }
    const QString signature = call.signature();
    if (signature != command->signature)
        return {QDBusError::errorString(QDBusError::InvalidArgs), otherTypes(*command, signature)};
    // Reads the bounds from the raw call, where handleMessage uses the converted values.
    if (const QString refusal = QGEngineServerCommandsProtocol::boundsRefusalOf(*command, call); !refusal.isEmpty())
        return {QDBusError::errorString(QDBusError::InvalidArgs), refusal};
    return {};
}

QString QGEngineServerBusObject::introspect(const QString &path) const
{
    return path == QGEngineServerObjectPath ? QGEngineServerCommandsProtocol::introspectionXML() : QString();
}
