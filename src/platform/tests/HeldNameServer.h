#pragma once

// A name server for tests: it knows the names it is given (others do not
// resolve), asks no real one, and can be held so that look-ups wait in it
// until the test lets them go. Shared by the look-ups' threads: keep it in a
// shared_ptr, which the resolver holds too.
#include "platform/Reachability.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class HeldNameServer : public std::enable_shared_from_this<HeldNameServer> {
public:
    explicit HeldNameServer(QHash<QString, QList<QHostAddress>> names = {})
        : m_names(std::move(names))
    {
    }

    static QList<QHostAddress> loopback() { return {QHostAddress(QHostAddress::LocalHost)}; }

    // The resolver to hand to Reachability::setResolverOverride.
    Reachability::Resolver resolver()
    {
        std::shared_ptr<HeldNameServer> self = shared_from_this();
        return [self](const QString &host) { return self->resolve(host); };
    }

    void setAddresses(const QString &host, const QList<QHostAddress> &addresses)
    {
        std::lock_guard lock(m_mutex);
        m_names.insert(host, addresses);
    }
    // From now on look-ups wait until release().
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }
    // Look-ups waiting in the held server now.
    int waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // Look-ups asked for so far.
    int asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    QList<QHostAddress> resolve(const QString &host)
    {
        std::unique_lock lock(m_mutex);
        ++m_asked;
        ++m_waiting;
        m_released.wait(lock, [this] { return !m_held; });
        --m_waiting;
        return m_names.value(host);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QHash<QString, QList<QHostAddress>> m_names;
    bool m_held = false;
    int m_waiting = 0;
    int m_asked = 0;
};
