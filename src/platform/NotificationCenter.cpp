#include "platform/NotificationCenter.h"

#include <algorithm>

namespace {
NotificationCenter *g_center = nullptr;
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    if (!g_center)
        g_center = new NotificationCenter;
    return *g_center;
}

void NotificationCenter::resetDefaultCenter()
{
    if (!g_center)
        return;
    std::lock_guard lock(g_center->m_mutex);
    for (Entry &e : g_center->m_entries)
        *e.alive = false;
    g_center->m_entries.clear();
}

NotificationCenter::Token NotificationCenter::addObserver(QObject *owner, const QString &name, QObject *object, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_next++;
    m_entries.push_back(Entry{token, owner, owner != nullptr, name, object, object != nullptr,
                              std::make_shared<Handler>(std::move(handler)), std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.token == token; });
    if (it != m_entries.end()) {
        *it->alive = false;
        m_entries.erase(it);
    }
}

void NotificationCenter::removeObserver(QObject *owner)
{
    removeObserver(owner, QString(), nullptr);
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name, QObject *object)
{
    if (!owner)
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry &e) {
        const bool match = e.hasOwner && e.owner == owner && (name.isEmpty() || e.name == name)
                           && (!object || e.object == object);
        if (match)
            *e.alive = false;
        return match;
    });
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &notification)
{
    // Take a snapshot so that handlers may add or remove observers freely.
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<std::atomic<bool>>>> targets;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const Entry &e) {
            const bool gone = (e.hasOwner && e.owner.isNull()) || (e.hasObject && e.object.isNull());
            if (gone)
                *e.alive = false;
            return gone;
        });
        for (const Entry &e : m_entries) {
            if (!e.name.isEmpty() && e.name != notification.name)
                continue;
            if (e.hasObject && e.object != notification.object)
                continue;
            targets.emplace_back(e.handler, e.alive);
        }
    }
    for (auto &[handler, alive] : targets) {
        if (*alive)
            (*handler)(notification);
    }
}
