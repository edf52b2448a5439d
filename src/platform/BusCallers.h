#pragma once

#include <QString>

class QDBusConnection;
class QDBusMessage;

// Who sent a call on the session bus. Calls that carry credentials or act for
// the user are taken only from processes of this program's own user.
namespace BusCallers {

// Whether the message's sender runs as this process's user. A sender that is
// gone before the bus could be asked about it (it sent and quit at once)
// cannot be told apart from another user's: it is refused as well. `why`
// (when given) gets the reason of a refusal, naming the call and its sender.
bool isFromOwnUser(const QDBusConnection &connection, const QDBusMessage &message, QString *why = nullptr);

} // namespace BusCallers
