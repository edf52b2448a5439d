// The lookup caches: folders by resource identifier, documents by self link, children by parent.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <algorithm>

namespace {

// Up to this many children of a parent are kept in a plain list.
constexpr int kFewChildren = 32;

QString selfLinkOf(const GDataEntryDocBasePtr &entry)
{
    return entry ? entry->selfLink().href() : QString();
}

} // namespace

void QGDataLayer::cacheFolderProxy(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry || entry->resourceID().isEmpty())
        return;
    m_folderProxiesCache.insert(entry->resourceID(), proxy);
}

void QGDataLayer::uncacheFolderProxy(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry || entry->resourceID().isEmpty())
        return;
    m_folderProxiesCache.remove(entry->resourceID());
}

void QGDataLayer::cacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    m_selfLinksCache.insert(selfLink, proxy);
}

void QGDataLayer::uncacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    // Another proxy that took the address meanwhile keeps it.
    auto it = m_selfLinksCache.find(selfLink);
    if (it != m_selfLinksCache.end() && (it->toStrongRef() == proxy || it->isNull()))
        m_selfLinksCache.erase(it);
}

void QGDataLayer::cacheChildProxyForParents(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    for (const GDataLink &parent : entry->parentLinks()) {
        if (parent.href().isEmpty())
            continue;
        ChildLinks &children = m_parentsChildrenCache[parent.href()];
        if (children.many.isEmpty()) {
            if (children.few.contains(selfLink))
                continue;
            if (children.few.size() < kFewChildren) {
                children.few.append(selfLink);
                continue;
            }
            for (const QString &earlier : std::as_const(children.few))
                children.many.insert(HashedLink(earlier), ++m_childCacheSerial);
            children.few.clear();
        }
        const HashedLink key(selfLink);
        if (!children.many.contains(key))
            children.many.insert(key, ++m_childCacheSerial);
    }
}

void QGDataLayer::uncacheChildProxyForParents(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    for (const GDataLink &parent : entry->parentLinks()) {
        auto it = m_parentsChildrenCache.find(parent.href());
        if (it == m_parentsChildrenCache.end())
            continue;
        if (it->many.isEmpty())
            it->few.removeAll(selfLink);
        else
            it->many.remove(HashedLink(selfLink));
    }
}

QList<QGDocProxyPtr> QGDataLayer::childProxiesForProxy(const QGDocProxyPtr &folder) const
{
    QList<QGDocProxyPtr> out;
    const QString selfLink = selfLinkOf(representedObjectOf(folder));
    if (selfLink.isEmpty())
        return out;
    for (const QString &child : childSelfLinksForParent(selfLink)) {
        if (QGDocProxyPtr proxy = proxyWithSelfLink(child))
            out.append(proxy);
    }
    return out;
}

QStringList QGDataLayer::childSelfLinksForParent(const QString &parentSelfLink) const
{
    const ChildLinks children = m_parentsChildrenCache.value(parentSelfLink);
    if (children.many.isEmpty())
        return children.few;
    QList<QPair<quint64, QString>> ordered;
    ordered.reserve(children.many.size());
    for (auto it = children.many.constBegin(); it != children.many.constEnd(); ++it)
        ordered.append({it.value(), it.key().link});
    std::sort(ordered.begin(), ordered.end());
    QStringList out;
    out.reserve(ordered.size());
    for (const auto &child : std::as_const(ordered))
        out.append(child.second);
    return out;
}
