/*
 * Looks up the user id behind a message's sender at the bus daemon and compares it with this
 * process's real user id.
 */
#include "platform/BusCallers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace BusCallers {

bool isFromOwnUser(const QDBusConnection &connection, const QDBusMessage &message, QString *why)
{
    // The bus daemon fills in this name on delivery, so the sending process cannot pass for
    // another.
    const QString sender = message.service();
    QDBusConnectionInterface *bus = connection.interface();
    // serviceUid() blocks until the daemon answers or the call fails.
    const QDBusReply<uint> uid = bus ? bus->serviceUid(sender) : QDBusReply<uint>();
    if (!uid.isValid()) {
        if (why)
            *why = QStringLiteral("Ignored a %1 call from %2, whose user could not be told: %3")
                       .arg(message.member(), sender, uid.error().message());
        return false;
    }
    if (uid.value() != ::getuid()) {
        if (why)
            *why = QStringLiteral("Ignored a %1 call from %2, a process of another user").arg(message.member(), sender);
        return false;
    }
    return true;
}

} // namespace BusCallers
