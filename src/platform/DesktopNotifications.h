#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

// Desktop notifications through the session bus's notification server
// (org.freedesktop.Notifications). The call is asynchronous and never blocks;
// its outcome reaches `done` later, on the calling thread (which needs an
// event loop to hear it).
class DesktopNotifications {
public:
    // `shown`: the server took the notification; else `why` says what failed
    // (no bus, no server answering, an error reply).
    using Completion = std::function<void(bool shown, const QString &why)>;

    // `summary` is plain text; `body` is escaped, since servers may read it as
    // markup. No actions, no hints, the server's own timeout.
    static void notify(const QString &summary, const QString &body, const QString &iconName, Completion done = {});

    // The bus to use instead of the session bus, until the singletons are reset.
    static void setConnection(const QDBusConnection &bus);

    // The text with & < > " ' written as markup entities.
    static QString escapeMarkup(const QString &text);
    // The program's name when it set one, else "Cordwyn Tarndisk".
    static QString applicationName();
};
