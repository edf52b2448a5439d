#pragma once

class QDBusConnection;
class QString;

// Limits of a session-bus connection that its defaults get wrong for a
// program serving calls on its main thread.
namespace BusConnectionLimits {

// The bus library stops reading a connection while the messages it has
// received and not yet freed pass about 63 MB, and reads again when enough
// of them are freed. The calls a program serves are freed on its main
// thread, though, and the bus's socket notifier cannot be switched on from
// there: one large call, or many queued behind a busy main thread, would
// leave the connection deaf for good. So the connection never stops reading;
// what it takes in stays bounded by the bus daemon's own limits and by the
// program refusing oversized calls at once. False where the bus library
// cannot be reached (the connection keeps its defaults).
bool keepReading(const QDBusConnection &connection);

// Gives the name back, waiting at most `msec` for the bus's answer (the
// connection's own call would wait 25 s): a program stopping is never held
// for long by a bus that does not answer. True when the bus answered that
// the name is released.
bool unregisterService(QDBusConnection &connection, const QString &name, int msec = 3000);

} // namespace BusConnectionLimits
