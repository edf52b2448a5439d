#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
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
        Handler handler;
        // Cleared when the entry is removed: a delivery under way skips it.
        std::atomic<bool> alive {true};
    };
    using EntryPtr = std::shared_ptr<Entry>;
    // Its owner or object was destroyed.
    static bool isGone(const Entry &entry);
    // Drops every entry removed or gone from the lists (caller holds the lock).
    void dropDeadLocked();
    // Adds to `out` the live entries of `list` that match an object, dropping those gone.
    static void collectLocked(std::vector<EntryPtr> &list, const QObject *object, std::vector<EntryPtr> &out);

    std::recursive_mutex m_mutex;
    // Every entry, in the order of registration.
    std::vector<EntryPtr> m_entries;
    // The entries for one name each, and those for any name, each list in
    // the order of registration: a post reads only those that may match.
    QHash<QString, std::vector<EntryPtr>> m_byName;
    std::vector<EntryPtr> m_anyName;
    // The number of entries at which the lists are next swept of those gone.
    size_t m_sweepAt = 64;
    Token m_next = 1;
};
