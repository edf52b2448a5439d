/*
 * Registers observers and delivers notifications to them on the posting thread. Each entry is
 * shared between m_entries and one lookup list, m_byName or m_anyName, which post() reads to build
 * its targets under the lock before calling handlers outside it. Removal clears an entry's alive
 * flag as well as its places in the lists, so deliveries already holding the entry can skip it.
 * Entries whose owner or object was destroyed are weeded out during posts and in occasional
 * sweeps.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <iterator>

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
    // A delivery under way holds its own pointers to the entries, so clearing the lists alone
    // would not stop it.
    for (const EntryPtr &e : g_center->m_entries)
        e->alive = false;
    g_center->m_entries.clear();
    g_center->m_byName.clear();
    g_center->m_anyName.clear();
    // m_next runs on, so a token from before the reset cannot remove a later observer.
    g_center->m_sweepAt = 64;
}

bool NotificationCenter::isGone(const Entry &entry)
{
    // The flags tell a destroyed owner or object from one that was null at registration, which is
    // valid and stays.
    return (entry.hasOwner && entry.owner.isNull()) || (entry.hasObject && entry.object.isNull());
}

void NotificationCenter::dropDeadLocked()
{
    const auto dead = [](const EntryPtr &e) {
        if (e->alive && isGone(*e))
            e->alive = false;
        return !e->alive;
    };
    std::erase_if(m_entries, dead);
    std::erase_if(m_anyName, dead);
    for (auto it = m_byName.begin(); it != m_byName.end();) {
        std::erase_if(*it, dead);
        it = it->empty() ? m_byName.erase(it) : std::next(it);
    }
    // Sweeping again only at twice the survivors keeps the cost per registration low: 100 left
    // means the next sweep at 200, 10 left means 64.
    m_sweepAt = std::max<size_t>(64, 2 * m_entries.size());
}

NotificationCenter::Token NotificationCenter::addObserver(QObject *owner, const QString &name, QObject *object, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Entries whose owner or object went are dropped as posts meet them; a
    // sweep now and then drops those of names never posted.
    if (m_entries.size() >= m_sweepAt)
        dropDeadLocked();
    // Tokens rise with registration, and post() relies on that to order its targets.
    const Token token = m_next++;
    auto entry = std::make_shared<Entry>();
    entry->token = token;
    entry->owner = owner;
    entry->hasOwner = owner != nullptr;
    entry->name = name;
    entry->object = object;
    entry->hasObject = object != nullptr;
    entry->handler = std::move(handler);
    m_entries.push_back(entry);
    if (name.isEmpty())
        m_anyName.push_back(std::move(entry));
    else
        m_byName[name].push_back(std::move(entry));
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const EntryPtr &e) { return e->token == token; });
    if (it == m_entries.end())
        return;
    // Holds the entry beyond the erase below; its name and pointer are still needed to find it in
    // the second list.
    const EntryPtr entry = *it;
    entry->alive = false;
    m_entries.erase(it);
    std::vector<EntryPtr> *list = &m_anyName;
    const auto named = entry->name.isEmpty() ? m_byName.end() : m_byName.find(entry->name);
    if (named != m_byName.end())
        list = &*named;
    std::erase(*list, entry);
    if (named != m_byName.end() && named->empty())
        m_byName.erase(named);
}

void NotificationCenter::removeObserver(QObject *owner)
{
    // An empty name and a null object match anything, so every registration of the owner goes.
    removeObserver(owner, QString(), nullptr);
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name, QObject *object)
{
    // Observers registered without an owner cannot be removed this way; they need their token.
    if (!owner)
        return;
    std::lock_guard lock(m_mutex);
    bool removed = false;
    for (const EntryPtr &e : m_entries) {
        if (e->hasOwner && e->owner == owner && (name.isEmpty() || e->name == name) && (!object || e->object == object)) {
            e->alive = false;
            removed = true;
        }
    }
    if (removed)
        dropDeadLocked();
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

// The caller holds the lock. Entries are weeded from `list` itself, which may end up empty; an
// entry registered without an object matches whatever object was posted.
void NotificationCenter::collectLocked(std::vector<EntryPtr> &list, const QObject *object, std::vector<EntryPtr> &out)
{
    std::erase_if(list, [](const EntryPtr &e) {
        if (e->alive && isGone(*e))
            e->alive = false;
        return !e->alive;
    });
    for (const EntryPtr &e : list) {
        if (e->hasObject && e->object != object)
            continue;
        out.push_back(e);
    }
}

void NotificationCenter::post(const Notification &notification)
{
    // Take a snapshot so that handlers may add or remove observers freely.
    std::vector<EntryPtr> targets;
    {
        std::lock_guard lock(m_mutex);
        std::vector<EntryPtr> named;
        if (const auto it = m_byName.find(notification.name); it != m_byName.end()) {
            collectLocked(*it, notification.object, named);
            if (it->empty())
                m_byName.erase(it);
        }
        std::vector<EntryPtr> any;
        collectLocked(m_anyName, notification.object, any);
        // Both in the order of registration, as one.
        targets.reserve(named.size() + any.size());
        // Both lists are already sorted by token, as merging requires: named tokens 1 and 4 with
        // an any-name token 2 are called as 1, 2, 4.
        std::merge(named.begin(), named.end(), any.begin(), any.end(), std::back_inserter(targets),
                   [](const EntryPtr &a, const EntryPtr &b) { return a->token < b->token; });
    }
    // The lock is released by now, so a slow handler does not hold up other threads that post or
    // register.
    for (const EntryPtr &e : targets) {
        // Checked right before each call, since an earlier handler may have removed this observer.
        if (e->alive)
            e->handler(notification);
    }
}
