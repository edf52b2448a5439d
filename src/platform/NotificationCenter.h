#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Declares a notification (or any named) string constant whose value is its
// own name: CORDWYN_CONSTANT(QGDataLayerFetchStartedNotification);
#define CORDWYN_CONSTANT(name) inline const QString name = QStringLiteral(#name)

struct Notification {
    QString name;
    QObject *object = nullptr;
    QVariantMap userInfo;
};

// The process-wide notification center. Observers register for a name, an
// object, or both (an empty name or a null object matches any). Delivery is
// synchronous on the posting thread, in registration order. An observer may
// be removed, or another added, while a notification is being delivered: a
// removed observer is not called afterwards, and an added one starts with the
// next post.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();
    // Drops every observer; tests call it between cases.
    static void resetDefaultCenter();

    // `owner` ties the registration to an object's lifetime: it is dropped when
    // the owner is destroyed and `removeObserver(owner)` drops all of its registrations.
    Token addObserver(QObject *owner, const QString &name, QObject *object, Handler handler);
    void removeObserver(Token token);
    void removeObserver(QObject *owner);
    void removeObserver(QObject *owner, const QString &name, QObject *object = nullptr);

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});
    void post(const Notification &notification);

private:
    struct Entry {
        Token token;
        QPointer<QObject> owner;
        bool hasOwner;
        QString name;
        QPointer<QObject> object;
        bool hasObject;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    std::recursive_mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_next = 1;
};
