/*
 * Sends a notification as one asynchronous D-Bus call and reports its outcome through the caller's
 * completion. The bus comes from a mutex-guarded slot shared by the whole process, with the
 * session bus standing in while the slot is empty. Whether the bus is closed, the server answers
 * or the call fails, the completion runs from the event loop, never inside notify itself.
 */
#include "platform/DesktopNotifications.h"

#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// Long enough for a server started on demand by the bus.
constexpr int kCallTimeoutMsec = 10000;

// `mutex` guards `bus`; an empty `bus` means the session bus is used.
struct ConnectionSlot {
    std::mutex mutex;
    std::optional<QDBusConnection> bus;
};

ConnectionSlot &slot()
{
    static ConnectionSlot shared;
    return shared;
}

// Returns a copy, so the mutex is not held while the connection is in use.
QDBusConnection connection()
{
    std::lock_guard lock(slot().mutex);
    return slot().bus ? *slot().bus : QDBusConnection::sessionBus();
}

} // namespace

void DesktopNotifications::setConnection(const QDBusConnection &bus)
{
    SingletonRegistry::registerResetOnce(&slot(), [] {
        std::lock_guard lock(slot().mutex);
        slot().bus.reset();
    });
    std::lock_guard lock(slot().mutex);
    slot().bus = bus;
}

// Works character by character, so the ampersands it adds are not escaped again: "a<b" becomes
// "a&lt;b". Text that is already escaped is escaped a second time: "&amp;" becomes "&amp;amp;".
QString DesktopNotifications::escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#39;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString DesktopNotifications::applicationName()
{
    // Qt names an application after its executable unless the program chose a name.
    const QString name = QCoreApplication::applicationName();
    // Arguments can be read only while an application object exists. A program started as
    // /usr/bin/foo that chose no name has the name "foo", equal to its file name, and so gets the
    // fallback.
    const QString executable = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::arguments().value(0)).fileName()
        : QString();
    if (name.isEmpty() || name == executable)
        return QStringLiteral("Cordwyn Tarndisk");
    return name;
}

void DesktopNotifications::notify(const QString &summary, const QString &body, const QString &iconName, Completion done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("Notify"));
    // The explicit uint and int give the arguments the bus types the method expects. Id 0 asks for
    // a new notification instead of replacing one, and -1 leaves the timeout to the server.
    call << applicationName() << uint(0) << iconName << summary << escapeMarkup(body) << QStringList() << QVariantMap()
         << int(-1);
    const QDBusConnection bus = connection();
    if (!bus.isConnected()) {
        // A call on a closed connection never finishes: report it from the event loop, as any other outcome.
        const QString why = bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("No message bus");
        QTimer::singleShot(0, [done, why] {
            if (done)
                done(false, why);
        });
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMsec));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *finished) {
        // The watcher has no parent, so it must dispose of itself here, even when nobody asked for
        // the outcome.
        finished->deleteLater();
        if (!done)
            return;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            done(false, error.message().isEmpty() ? error.name() : error.message());
        } else {
            done(true, QString());
        }
    });
}
