/*
 * Holds one account's items and keeps its listing indexes, folder links and quota totals in step
 * with them. m_items owns the items, and the other containers hold plain pointers or IDs. Changes
 * go into m_pending first; page() and quotaBytesUsed() call applyPending() before they read an
 * index. An item must be taken out of the indexes under the edited time it was put in with, which
 * m_indexed remembers. Code that changes an item's fields directly has to call changed(), or later
 * listings may show it in its old place.
 */
#include "docs-service/DocsAccount.h"

#include <algorithm>

namespace {
const QString rootFolder = QStringLiteral("folder:root");
} // namespace

// Listing order: edited descending, then resource ID ascending (the item's
// address only tells apart two items that claim the same resource ID).
bool DocsAccount::OrderLess::operator()(const OrderKey &a, const OrderKey &b) const
{
    if (a.editedMs != b.editedMs)
        return a.editedMs > b.editedMs;
    const int byId = a.item->resourceId.compare(b.item->resourceId);
    if (byId != 0)
        return byId < 0;
    return std::less<const DocsItem *>()(a.item, b.item);
}

// The mixed overloads let a set of OrderKey be searched by a Cursor without a real item, so a
// listing can resume even after the item it stopped at is gone. A cursor has no address to
// compare, so it ranks equal to every key with the same time and ID, and upper_bound() steps past
// them all.
bool DocsAccount::OrderLess::operator()(const OrderKey &a, const Cursor &b) const
{
    if (a.editedMs != b.editedMs)
        return a.editedMs > b.editedMs;
    return a.item->resourceId.compare(*b.resourceId) < 0;
}

bool DocsAccount::OrderLess::operator()(const Cursor &a, const OrderKey &b) const
{
    if (a.editedMs != b.editedMs)
        return a.editedMs > b.editedMs;
    return a.resourceId->compare(b.item->resourceId) < 0;
}

DocsAccount::DocsAccount(const QString &email, const QString &name, const QString &password)
    : email(email), name(name), password(password)
{
    // Limits are in bytes by kind. The LL suffix makes the products 64-bit; the last one is beyond
    // the range of a 32-bit int.
    maxUploadSizes = {{QStringLiteral("document"), 10LL * 1024 * 1024},
                      {QStringLiteral("spreadsheet"), 20LL * 1024 * 1024},
                      {QStringLiteral("presentation"), 50LL * 1024 * 1024},
                      {QStringLiteral("pdf"), 100LL * 1024 * 1024},
                      {QStringLiteral("file"), 10LL * 1024 * 1024 * 1024}};
}

DocsItem *DocsAccount::item(const QString &resourceId) const
{
    return m_byId.value(resourceId, nullptr);
}

// Takes ownership and returns a pointer that stays valid until remove(), because growing m_items
// moves the unique_ptrs and not the items. The slot is noted before push_back(), when the old size
// is the new item's position.
DocsItem *DocsAccount::insert(std::unique_ptr<DocsItem> item)
{
    DocsItem *raw = item.get();
    m_byId.insert(raw->resourceId, raw);
    m_slots.insert(raw, qsizetype(m_items.size()));
    m_items.push_back(std::move(item));
    for (const QString &parent : raw->parents)
        m_children[parent].insert(raw->resourceId);
    markPending(raw);
    notify(raw->resourceId);
    return raw;
}

// The item is destroyed only at the very end, since the steps before it still read its fields.
// Listeners are told while the ID can still be looked up.
void DocsAccount::remove(const QString &resourceId)
{
    DocsItem *raw = item(resourceId);
    if (!raw)
        return;
    // The order comparison reads the item's resource ID, so its keys must leave the sets while the
    // item is alive. It must leave m_pending as well, or the next applyPending() would follow a
    // dangling pointer.
    unindex(raw);
    m_pending.remove(raw);
    for (const QString &parent : raw->parents)
        removeChild(parent, resourceId);
    const QSet<QString> kids = m_children.take(resourceId);
    for (const QString &kid : kids) {
        if (DocsItem *child = item(kid)) {
            child->parents.removeAll(resourceId);
            if (child->parents.isEmpty())
                child->inRoot = true;  // never left unreachable
            markPending(child);
            notify(kid);
        }
    }
    notify(resourceId);
    m_byId.remove(resourceId);
    // The last item takes the removed one's slot: a removal costs the same in any account.
    const qsizetype slot = m_slots.take(raw);
    // With five items and slot 1 removed, the item in slot 4 moves to slot 1, which destroys the
    // removed one, and the empty last slot is popped. When the removed item is itself the last,
    // pop_back() destroys it.
    if (slot != qsizetype(m_items.size()) - 1) {
        m_items[size_t(slot)] = std::move(m_items.back());
        m_slots.insert(m_items[size_t(slot)].get(), slot);
    }
    m_items.pop_back();
}

// Old links are dropped before the new ones are added, so a parent found in both lists ends up
// linked. inRoot is not touched here; the caller sets it if the move changes it.
void DocsAccount::setParents(DocsItem *item, const QStringList &parents)
{
    for (const QString &parent : item->parents)
        removeChild(parent, item->resourceId);
    item->parents = parents;
    for (const QString &parent : parents)
        m_children[parent].insert(item->resourceId);
    markPending(item);
    notify(item->resourceId);
}

QStringList DocsAccount::children(const QString &folderId) const
{
    QStringList list = m_children.value(folderId).values();
    // The set has no fixed order, so sorting gives the same result on every call.
    list.sort();
    return list;
}

QStringList DocsAccount::subtree(const QString &folderId) const
{
    QStringList result;
    // An item can have several parents, and folders may even form a loop. The seen set lists each
    // item once and makes the walk end; starting it with the folder keeps the folder out of its
    // own result.
    QSet<QString> seen{folderId};
    QStringList stack{folderId};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        for (const QString &kid : children(current)) {
            if (seen.contains(kid))
                continue;
            seen.insert(kid);
            result.append(kid);
            stack.append(kid);
        }
    }
    return result;
}

bool DocsAccount::isInSubtree(const QString &folderId, const QString &candidate) const
{
    return candidate == folderId || subtree(folderId).contains(candidate);
}

std::vector<const DocsItem *> DocsAccount::items() const
{
    std::vector<const DocsItem *> list;
    list.reserve(m_items.size());
    for (const auto &item : m_items)
        list.push_back(item.get());
    return list;
}

// Repeats passes over the subtree until one adds nothing, because an item can be listed before one
// of its parents. Say folder F holds B and X, B holds C, and X is also in C. The first pass takes
// B and C but not X, as C was not yet inside; the second takes X, and the third finds nothing
// more.
QStringList DocsAccount::containedIn(const QString &folderId) const
{
    const QStringList below = subtree(folderId);
    QSet<QString> inside{folderId};
    QStringList result;
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString &id : below) {
            const DocsItem *candidate = item(id);
            if (!candidate || inside.contains(id))
                continue;
            // An item that is also in the root has a place outside the folder, so it stays behind.
            bool allInside = !candidate->parents.isEmpty() && !candidate->inRoot;
            for (const QString &parent : candidate->parents)
                allInside = allInside && inside.contains(parent);
            if (allInside) {
                inside.insert(id);
                result.append(id);
                grew = true;
            }
        }
    }
    return result;
}

void DocsAccount::changed(DocsItem *item)
{
    markPending(item);
    notify(item->resourceId);
}

void DocsAccount::notify(const QString &resourceId) const
{
    if (onItemChanged)
        onItemChanged(resourceId);
}

void DocsAccount::removeChild(const QString &folderId, const QString &childId)
{
    const auto kids = m_children.find(folderId);
    if (kids == m_children.end())
        return;
    kids->remove(childId);
    // Empty sets are dropped, so folders that lost all their children leave no entries behind.
    if (kids->isEmpty())
        m_children.erase(kids);
}

void DocsAccount::markPending(DocsItem *item) const
{
    m_pending.insert(item);
}

void DocsAccount::applyPending() const
{
    // A rebuild needs over 4096 pending items that are also more than a quarter of the account.
    // 5000 pending out of 10000 rebuild; 5000 out of 30000 are applied one by one.
    if (m_pending.size() > 4096 && m_pending.size() * 4 > qsizetype(m_items.size())) {
        rebuildIndexes();  // after a load: one sort beats an insert per item
        return;
    }
    for (DocsItem *item : std::as_const(m_pending)) {
        // The old entry goes first: index() only adds, so without this the item would be listed
        // twice after a new edited time and its quota counted twice.
        unindex(item);
        index(item);
    }
    m_pending.clear();
}

// Builds the order and the totals from the items alone. The keys are sorted in a vector first, so
// each insert with a hint at the end of the set takes constant time on average.
void DocsAccount::rebuildIndexes() const
{
    m_pending.clear();
    m_indexed.clear();
    m_order.clear();
    m_queries.clear();  // each comes back with the next listing that asks for it
    m_quotaUsed = m_quotaInTrash = 0;
    std::vector<OrderKey> keys;
    keys.reserve(m_items.size());
    m_indexed.reserve(qsizetype(m_items.size()));
    for (const auto &item : m_items) {
        const Indexed entry = contribution(*item);
        (entry.quotaInTrash ? m_quotaInTrash : m_quotaUsed) += entry.quotaBytes;
        m_indexed.insert(item.get(), entry);
        keys.push_back(OrderKey{entry.editedMs, item.get()});
    }
    std::sort(keys.begin(), keys.end(), OrderLess());
    for (const OrderKey &key : keys)
        m_order.emplace_hint(m_order.end(), key);
}

void DocsAccount::unindex(DocsItem *item) const
{
    const auto found = m_indexed.constFind(item);
    if (found == m_indexed.constEnd())
        return;
    // The key is built from the remembered time, not from item->edited, which may have changed
    // since; a key with the new time would not be found in the sets. An item not indexed yet has
    // nothing to take out.
    const OrderKey key{found->editedMs, item};
    m_order.erase(key);
    for (const auto &cached : m_queries)
        cached->members.erase(key);
    (found->quotaInTrash ? m_quotaInTrash : m_quotaUsed) -= found->quotaBytes;
    m_indexed.erase(found);
}

DocsAccount::Indexed DocsAccount::contribution(const DocsItem &item) const
{
    Indexed entry;
    entry.editedMs = item.edited.toMSecsSinceEpoch();
    // Only items the account owns, and of a binary kind, count against its quota; others add 0 but
    // are still indexed for listing.
    entry.quotaBytes = owns(item) && item.isBinaryKind() ? item.content.size : 0;
    entry.quotaInTrash = item.trashed;
    return entry;
}

void DocsAccount::index(DocsItem *item) const
{
    const Indexed entry = contribution(*item);
    const OrderKey key{entry.editedMs, item};
    m_order.insert(key);
    for (const auto &cached : m_queries)
        if (cached->query.matches(*item))
            cached->members.insert(key);
    (entry.quotaInTrash ? m_quotaInTrash : m_quotaUsed) += entry.quotaBytes;
    m_indexed.insert(item, entry);
}

// Call it after applyPending(), as a new set is filled from m_indexed and m_order. The reference
// holds until a later call evicts the query or a rebuild clears them all.
DocsAccount::CachedQuery &DocsAccount::cachedQuery(const DocsListQuery &query)
{
    const QString signature = query.signature();
    for (const auto &cached : m_queries) {
        if (cached->signature == signature) {
            cached->lastUsed = ++m_useClock;
            return *cached;
        }
    }
    auto cached = std::make_unique<CachedQuery>();
    cached->signature = signature;
    cached->query = query;
    cached->lastUsed = ++m_useClock;
    if (!query.folder.isEmpty() && query.folder != rootFolder) {
        // A folder's listing only looks at its children.
        const auto kids = m_children.constFind(query.folder);
        if (kids != m_children.constEnd()) {
            for (const QString &id : *kids) {
                DocsItem *child = item(id);
                // Uses the indexed time so that unindex() later builds the same key and can remove
                // it from this set.
                if (child && query.matches(*child))
                    cached->members.insert(OrderKey{m_indexed.value(child).editedMs, child});
            }
        }
    } else {
        // The root and queries without a folder are filtered from the whole account. m_order is
        // already sorted, so each match goes at the end of the set.
        for (const OrderKey &key : m_order)
            if (query.matches(*key.item))
                cached->members.emplace_hint(cached->members.end(), key);
    }
    // Evicting before adding keeps at most eight sets: a ninth distinct query replaces the one
    // unused for longest.
    if (int(m_queries.size()) >= cachedQueryLimit) {
        const auto oldest = std::min_element(m_queries.begin(), m_queries.end(), [](const auto &a, const auto &b) {
            return a->lastUsed < b->lastUsed;
        });
        m_queries.erase(oldest);
    }
    m_queries.push_back(std::move(cached));
    return *m_queries.back();
}

// An empty afterId starts at the top. With five matches, maxResults 2 and a cursor on the second,
// the page holds the third and fourth, more is true and total is 5, since total counts all matches
// and not just those left. A maxResults of 0 or less gives no items but still sets total and more.
DocsAccount::Page DocsAccount::page(const DocsListQuery &query, qint64 afterEditedMs,
                                    const QString &afterId, int maxResults)
{
    applyPending();
    const OrderIndex &members = cachedQuery(query).members;
    Page page;
    page.total = int(members.size());
    auto it = afterId.isEmpty() ? members.begin() : members.upper_bound(Cursor{afterEditedMs, &afterId});
    const size_t limit = size_t(std::max(0, maxResults));
    for (; it != members.end(); ++it) {
        if (page.items.size() == limit) {
            page.more = true;
            break;
        }
        page.items.push_back(it->item);
    }
    return page;
}

// The first rule naming this user wins wherever it stands in the list, even over a broader
// default: default writer plus user reader gives reader. With no rule that fits, the role is
// reader.
QString DocsAccount::roleOf(const DocsItem &item) const
{
    if (owns(item))
        return QStringLiteral("owner");
    QString fallback = QStringLiteral("reader");
    for (const DocsAclRule &rule : item.acl) {
        if (rule.scopeType == QLatin1String("user") && rule.scopeValue.compare(email, Qt::CaseInsensitive) == 0)
            return rule.role;
        if (rule.scopeType == QLatin1String("default") && rule.role == QLatin1String("writer"))
            fallback = rule.role;
    }
    return fallback;
}

bool DocsAccount::canWrite(const DocsItem &item) const
{
    const QString role = roleOf(item);
    return role == QLatin1String("owner") || role == QLatin1String("writer");
}

qint64 DocsAccount::quotaBytesUsed(bool inTrash) const
{
    applyPending();
    return inTrash ? m_quotaInTrash : m_quotaUsed;
}
