#include "platform/BusConnectionLimits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <dlfcn.h>
#include <limits>

namespace {

// The bus library QtDBus itself is linked to; its call is found at run time,
// so that no development files of it are needed to build.
using SetMaxReceivedSize = void (*)(void *connection, long size);

SetMaxReceivedSize setMaxReceivedSize()
{
    static const auto function = reinterpret_cast<SetMaxReceivedSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    return function;
}

} // namespace

bool BusConnectionLimits::keepReading(const QDBusConnection &connection)
{
    void *raw = connection.internalPointer();
    const SetMaxReceivedSize set = setMaxReceivedSize();
    if (!raw || !set)
        return false;
    // Beyond any total the daemon would queue to one connection.
    set(raw, std::numeric_limits<long>::max() / 2);
    return true;
}

bool BusConnectionLimits::unregisterService(QDBusConnection &connection, const QString &name, int msec)
{
    QDBusConnectionInterface *bus = connection.interface();
    if (!bus)
        return false;
    const int usual = bus->timeout();
    bus->setTimeout(msec);
    const bool released = connection.unregisterService(name);
    bus->setTimeout(usual);
    return released;
}
