#pragma once

// A stand-in for the desktop's notification server on a message bus of the
// test's own: it records every Notify call it receives and answers it with an
// id, or with an error when told to. DesktopNotifications is pointed at the
// same bus through a second connection, so nothing reaches a real desktop.
#include "PrivateBusDaemon.h"

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <QXmlStreamReader>

struct ReceivedNotification {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// What a server reading `body` as markup shows: its text; null when the body
// holds elements or is not well formed.
inline QString shownTextOfMarkup(const QString &body)
{
    QXmlStreamReader reader(QStringLiteral("<body>") + body + QStringLiteral("</body>"));
    QString text;
    int elements = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            ++elements;
        else if (reader.isCharacters())
            text += reader.text();
    }
    return reader.hasError() || elements != 1 ? QString() : text;
}

class FakeNotificationServer : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications")
            || message.member() != QLatin1String("Notify"))
            return false;
        if (message.signature() != QLatin1String("susssasa{sv}i")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unexpected arguments")));
            return true;
        }
        const QVariantList args = message.arguments();
        m_received.append({args[0].toString(), args[1].toUInt(), args[2].toString(), args[3].toString(),
                           args[4].toString(), args[5].toStringList(), args[6].toMap(), args[7].toInt()});
        if (!m_failure.isEmpty())
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"), m_failure));
        else
            connection.send(message.createReply(QVariant::fromValue(uint(m_received.size()))));
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    const QList<ReceivedNotification> &received() const { return m_received; }
    // Every later call is answered with an error carrying this message.
    void refuseWith(const QString &message) { m_failure = message; }

private:
    QList<ReceivedNotification> m_received;
    QString m_failure;
};

// A private bus with a client connection that DesktopNotifications uses and,
// once serve() is called, a fake server on a connection of its own.
class NotificationBus {
public:
    NotificationBus()
    {
        if (!m_daemon.isUp())
            return;
        m_client = m_daemon.connect(m_clientName);
        DesktopNotifications::setConnection(m_client);
    }
    // The connections close with the bus; the fake server leaves it first.
    ~NotificationBus()
    {
        if (m_serving)
            QDBusConnection(m_serviceName).unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    NotificationBus(const NotificationBus &) = delete;
    NotificationBus &operator=(const NotificationBus &) = delete;

    bool isUp() const { return m_daemon.isUp() && m_client.isConnected(); }
    // Registers the fake server on the bus; false when it could not.
    bool serve()
    {
        QDBusConnection service = m_daemon.connect(m_serviceName);
        m_serving = true;
        return service.isConnected() && service.registerService(QStringLiteral("org.freedesktop.Notifications"))
            && service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server);
    }

    FakeNotificationServer server;

private:
    PrivateBusDaemon m_daemon;
    const QString m_clientName = QStringLiteral("notifications-client");
    const QString m_serviceName = QStringLiteral("notifications-server");
    QDBusConnection m_client {QString()};
    bool m_serving = false;
};
