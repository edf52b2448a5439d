// The lookup caches: folders by resource identifier, documents by self link, children by parent.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <algorithm>

namespace {

// Up to this many children of a parent are kept in a plain list.
constexpr int kFewChildren = 32;

// An address as the caches hold it: UTF-8, without the spare room the
// conversion leaves (it reserves for three bytes a character).
QByteArray cachedLink(const QString &address)
{
    QByteArray link = address.toUtf8();
    link.squeeze();
    return link;
}

QByteArray selfLinkOf(const GDataEntryDocBasePtr &entry)
{
    return entry ? cachedLink(entry->selfLink().href()) : QByteArray();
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
    const QByteArray selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    m_selfLinksCache.insert(selfLink, proxy);
}

void QGDataLayer::uncacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QByteArray selfLink = selfLinkOf(entry);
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
    QByteArray selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    // The address is held once: as the key of the self-link cache when it is
    // there, and by the children lists through that same string.
    if (const auto cached = m_selfLinksCache.constFind(selfLink); cached != m_selfLinksCache.cend())
        selfLink = cached.key();
    for (const GDataLink &parent : entry->parentLinks()) {
        if (parent.href().isEmpty())
            continue;
        ChildLinks &children = m_parentsChildrenCache[cachedLink(parent.href())];
        if (children.many.isEmpty()) {
            if (children.few.contains(selfLink))
                continue;
            if (children.few.size() < kFewChildren) {
                children.few.append(selfLink);
                continue;
            }
            for (const QByteArray &earlier : std::as_const(children.few))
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
    const QByteArray selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    for (const GDataLink &parent : entry->parentLinks()) {
        auto it = m_parentsChildrenCache.find(parent.href().toUtf8());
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
    const QByteArray selfLink = selfLinkOf(representedObjectOf(folder));
    if (selfLink.isEmpty())
        return out;
    for (const QByteArray &child : childLinksForParent(selfLink)) {
        if (QGDocProxyPtr proxy = m_selfLinksCache.value(child).toStrongRef())
            out.append(proxy);
    }
    return out;
}

QStringList QGDataLayer::childSelfLinksForParent(const QString &parentSelfLink) const
{
    QStringList out;
    for (const QByteArray &child : childLinksForParent(parentSelfLink.toUtf8()))
        out.append(QString::fromUtf8(child));
    return out;
}

QList<QByteArray> QGDataLayer::childLinksForParent(const QByteArray &parentSelfLink) const
{
    const ChildLinks children = m_parentsChildrenCache.value(parentSelfLink);
    if (children.many.isEmpty())
        return children.few;
    QList<QPair<quint64, QByteArray>> ordered;
    ordered.reserve(children.many.size());
    for (auto it = children.many.constBegin(); it != children.many.constEnd(); ++it)
        ordered.append({it.value(), it.key().link});
    std::sort(ordered.begin(), ordered.end());
    QList<QByteArray> out;
    out.reserve(ordered.size());
    for (const auto &child : std::as_const(ordered))
        out.append(child.second);
    return out;
}
