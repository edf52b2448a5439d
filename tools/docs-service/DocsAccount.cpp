#include "docs-service/DocsAccount.h"

#include <algorithm>

namespace {
bool before(const DocsItem *a, const DocsItem *b)
{
    const qint64 ea = a->edited.toMSecsSinceEpoch();
    const qint64 eb = b->edited.toMSecsSinceEpoch();
    if (ea != eb)
        return ea > eb;
    return a->resourceId < b->resourceId;
}
} // namespace

DocsAccount::DocsAccount(const QString &email, const QString &name, const QString &password)
    : email(email), name(name), password(password)
{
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

DocsItem *DocsAccount::insert(std::unique_ptr<DocsItem> item)
{
    DocsItem *raw = item.get();
    m_byId.insert(raw->resourceId, raw);
    m_items.push_back(std::move(item));
    for (const QString &parent : raw->parents)
        m_children[parent].insert(raw->resourceId);
    m_order.push_back(raw);
    m_orderDirty = true;
    ++m_version;
    return raw;
}

void DocsAccount::remove(const QString &resourceId)
{
    DocsItem *raw = item(resourceId);
    if (!raw)
        return;
    for (const QString &parent : raw->parents)
        m_children[parent].remove(resourceId);
    const QSet<QString> kids = m_children.take(resourceId);
    for (const QString &kid : kids) {
        if (DocsItem *child = item(kid)) {
            child->parents.removeAll(resourceId);
            if (child->parents.isEmpty())
                child->inRoot = true;  // never left unreachable
        }
    }
    m_byId.remove(resourceId);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), raw), m_order.end());
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [raw](const std::unique_ptr<DocsItem> &p) { return p.get() == raw; }),
                  m_items.end());
    ++m_version;
}

void DocsAccount::setParents(DocsItem *item, const QStringList &parents)
{
    for (const QString &parent : item->parents)
        m_children[parent].remove(item->resourceId);
    item->parents = parents;
    for (const QString &parent : parents)
        m_children[parent].insert(item->resourceId);
    ++m_version;
}

QStringList DocsAccount::children(const QString &folderId) const
{
    QStringList list = m_children.value(folderId).values();
    list.sort();
    return list;
}

QStringList DocsAccount::subtree(const QString &folderId) const
{
    QStringList result;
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
    Q_UNUSED(item);
    m_orderDirty = true;
    ++m_version;
}

void DocsAccount::sortIfNeeded()
{
    if (!m_orderDirty)
        return;
    std::sort(m_order.begin(), m_order.end(), before);
    m_orderDirty = false;
}

DocsAccount::Page DocsAccount::page(const DocsListQuery &query, qint64 afterEditedMs,
                                    const QString &afterId, int maxResults)
{
    sortIfNeeded();
    Page page;
    auto it = m_order.begin();
    if (!afterId.isEmpty()) {
        it = std::partition_point(m_order.begin(), m_order.end(), [&](const DocsItem *item) {
            const qint64 edited = item->edited.toMSecsSinceEpoch();
            return edited > afterEditedMs || (edited == afterEditedMs && item->resourceId <= afterId);
        });
    }
    for (; it != m_order.end(); ++it) {
        if (!query.matches(**it))
            continue;
        if (int(page.items.size()) == maxResults) {
            page.more = true;
            break;
        }
        page.items.push_back(*it);
    }
    // The total is counted once per state of the account and query.
    const QString signature = query.signature();
    const auto cached = m_countCache.constFind(signature);
    if (cached != m_countCache.constEnd() && cached->first == m_version) {
        page.total = cached->second;
    } else {
        int total = 0;
        for (const DocsItem *item : m_order)
            if (query.matches(*item))
                ++total;
        m_countCache.insert(signature, {m_version, total});
        page.total = total;
    }
    return page;
}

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
    qint64 total = 0;
    for (const auto &item : m_items)
        if (owns(*item) && item->trashed == inTrash && item->isBinaryKind())
            total += item->content.size;
    return total;
}
