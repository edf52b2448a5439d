// The lookup caches: folders by resource identifier, documents by self link, children by parent.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <algorithm>
#include <cstring>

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

size_t QGDataLayer::HashedLink::hashOf(const QByteArray &text)
{
    // Seeded per process, so that a server cannot choose addresses that collide.
    static const quint64 seed = quint64(QHashSeed::globalSeed()) | 1;
    constexpr quint64 kMultiplier = 0x9e3779b97f4a7c15ULL;
    const char *bytes = text.constData();
    qsizetype size = text.size();
    quint64 hash = seed ^ (quint64(size) * kMultiplier);
    for (; size >= 8; size -= 8, bytes += 8) {
        quint64 word;
        memcpy(&word, bytes, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (size > 0) {
        quint64 word = 0;
        memcpy(&word, bytes, size_t(size));
        hash = (hash ^ word) * kMultiplier;
    }
    hash ^= hash >> 32;
    hash *= kMultiplier;
    hash ^= hash >> 29;
    return size_t(hash);
}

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
    m_selfLinksCache.insert(HashedLink(selfLink), proxy);
}

void QGDataLayer::uncacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QByteArray selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    // Another proxy that took the address meanwhile keeps it.
    auto it = m_selfLinksCache.find(HashedLink(selfLink));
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
    HashedLink key(selfLink);
    if (const auto cached = m_selfLinksCache.constFind(key); cached != m_selfLinksCache.cend()) {
        key = cached.key();
        selfLink = key.link;
    }
    for (const GDataLink &parent : entry->parentLinks()) {
        const QString parentLink = parent.href();
        if (parentLink.isEmpty())
            continue;
        ChildLinks &children = m_parentsChildrenCache[HashedLink(cachedLink(parentLink))];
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
        auto it = m_parentsChildrenCache.find(HashedLink(parent.href().toUtf8()));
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
    for (const QByteArray &child : childLinksForParent(HashedLink(selfLink))) {
        if (QGDocProxyPtr proxy = m_selfLinksCache.value(HashedLink(child)).toStrongRef())
            out.append(proxy);
    }
    return out;
}

QStringList QGDataLayer::childSelfLinksForParent(const QString &parentSelfLink) const
{
    QStringList out;
    for (const QByteArray &child : childLinksForParent(HashedLink(parentSelfLink.toUtf8())))
        out.append(QString::fromUtf8(child));
    return out;
}

QList<QByteArray> QGDataLayer::childLinksForParent(const HashedLink &parentSelfLink) const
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
