// The lookup caches: folders by resource identifier, documents by self link, children by parent.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCWordHash.h"

#include <QThread>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// Up to this many children of a parent are kept in a plain list.
constexpr int kFewChildren = 32;

// Addresses as the caches hold them. A list's documents all live under one
// feed, so their addresses share everything up to the last '/'; the caches
// keep that part once and each address as a mark and the rest. The part is
// named by the first address the caches see. Another address is kept whole
// (in UTF-8), marked only where it could be taken for a shortened one.
constexpr char kShortened = '\x01';
constexpr char kWhole = '\x02';

QByteArray sharedPartOf(QStringView address)
{
    const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || !QtPrivate::isAscii(address.first(slash + 1)))
        return {};
    return address.first(slash + 1).toLatin1();
}

// The shared part; `first` names it when nothing has yet.
const QByteArray &sharedPart(QStringView first)
{
    static const QByteArray part = sharedPartOf(first);
    return part;
}

bool startsWithPart(QStringView address, const QByteArray &part)
{
    if (part.isEmpty() || address.size() <= part.size())
        return false;
    const QChar *from = address.constData();
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (from[i].unicode() != uchar(part[i]))
            return false;
    }
    return true;
}

// An address looked up in the caches: in `buffer`, not copied onto the heap,
// valid while `buffer` lives and is not changed.
using LinkBuffer = QVarLengthArray<char, 256>;
QByteArray lookedUpLink(QStringView address, LinkBuffer &buffer)
{
    buffer.clear();
    if (address.isEmpty())
        return {};
    if (!QtPrivate::isAscii(address)) {
        const QByteArray utf8 = address.toUtf8();
        if (utf8.front() == kShortened || utf8.front() == kWhole)
            buffer.append(kWhole);
        buffer.append(utf8.constData(), utf8.size());
    } else {
        const QByteArray &part = sharedPart(address);
        char mark = 0;
        qsizetype from = 0;
        if (startsWithPart(address, part)) {
            mark = kShortened;
            from = part.size();
        } else if (address.front() == QLatin1Char(kShortened) || address.front() == QLatin1Char(kWhole)) {
            mark = kWhole;
        }
        buffer.resize((mark ? 1 : 0) + address.size() - from);
        char *to = buffer.data();
        if (mark)
            *to++ = mark;
        const QChar *chars = address.constData();
        for (qsizetype i = from; i < address.size(); ++i)
            *to++ = char(chars[i].unicode());
    }
    return QByteArray::fromRawData(buffer.constData(), buffer.size());
}

// An address as the caches keep it, at its own size.
QByteArray cachedLink(QStringView address)
{
    LinkBuffer buffer;
    const QByteArray link = lookedUpLink(address, buffer);
    return QByteArray(link.constData(), link.size());
}

// The address a cached link stands for.
QString addressOfCachedLink(const QByteArray &link)
{
    if (link.startsWith(kShortened))
        return QString::fromLatin1(sharedPart({})) + QLatin1String(link.constData() + 1, link.size() - 1);
    if (link.startsWith(kWhole))
        return QString::fromUtf8(QByteArrayView(link).sliced(1));
    return QString::fromUtf8(link);
}

QByteArray selfLinkOf(const GDataEntryDocBase *entry)
{
    return entry ? cachedLink(entry->selfLink().href()) : QByteArray();
}

QByteArray selfLinkOf(const GDataEntryDocBasePtr &entry)
{
    return selfLinkOf(entry.get());
}

} // namespace

size_t QGDataLayer::HashedLink::hashOf(const QByteArray &text)
{
    return QCWordHash::hash(text.constData(), text.size());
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

void QGDataLayer::cacheProxyLinks(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry)
        return;
    // An entry being taken in from a page a worker read comes with its links worked out.
    PreparedEntry *const prepared = m_takingIn && m_takingIn->entry == entry.get() ? std::exchange(m_takingIn, nullptr) : nullptr;
    HashedLink selfLink = prepared ? std::move(prepared->selfLink) : HashedLink(selfLinkOf(entry));
    if (selfLink.link.isEmpty())
        return;
    // The children lists hold the address the self-link cache keeps as its key.
    const auto cached = m_selfLinksCache.insert(std::move(selfLink), proxy);
    cacheChildLink(*entry, cached.key(), prepared ? &prepared->parentLinks : nullptr);
}

void QGDataLayer::uncacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry)
        return;
    LinkBuffer buffer;
    const QByteArray selfLink = lookedUpLink(entry->selfLink().href(), buffer);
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
    const QByteArray selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    // The address is held once: as the key of the self-link cache when it is
    // there, and by the children lists through that same string.
    const HashedLink key(selfLink);
    const auto cached = m_selfLinksCache.constFind(key);
    cacheChildLink(*entry, cached != m_selfLinksCache.cend() ? cached.key() : key);
}

void QGDataLayer::cacheChildLink(const GDataEntryDocBase &entry, const HashedLink &key, QVarLengthArray<HashedLink, 2> *preparedParents)
{
    if (preparedParents) {
        for (HashedLink &parentKey : *preparedParents) {
            auto found = m_parentsChildrenCache.find(parentKey);
            if (found == m_parentsChildrenCache.end())
                found = m_parentsChildrenCache.insert(std::move(parentKey), ChildLinks());
            addChildLink(*found, key);
        }
        return;
    }
    LinkBuffer buffer;
    for (const GDataLink &parent : entry.parentLinks()) {
        const QString parentLink = parent.href();
        if (parentLink.isEmpty())
            continue;
        // Most parents are cached already: their address is copied only when new.
        const HashedLink parentKey(lookedUpLink(parentLink, buffer));
        auto found = m_parentsChildrenCache.find(parentKey);
        if (found == m_parentsChildrenCache.end())
            found = m_parentsChildrenCache.insert(HashedLink(cachedLink(parentLink)), ChildLinks());
        addChildLink(*found, key);
    }
}

void QGDataLayer::addChildLink(ChildLinks &children, const HashedLink &key)
{
    const QByteArray &selfLink = key.link;
    if (children.many.isEmpty()) {
        if (children.few.contains(selfLink))
            return;
        if (children.few.size() < kFewChildren) {
            children.few.append(selfLink);
            return;
        }
        for (const QByteArray &earlier : std::as_const(children.few))
            children.many.insert(HashedLink(earlier), ++m_childCacheSerial);
        children.few.clear();
    }
    if (!children.many.contains(key))
        children.many.insert(key, ++m_childCacheSerial);
}

void QGDataLayer::prepareListedPage(PreparedPage &prepared, const std::shared_ptr<GDataFeedDocList> &page, QThread *proxiesThread)
{
    QList<PreparedEntry> entries;
    entries.reserve(page->entries().size());
    for (const GDataEntryPtr &item : page->entries()) {
        auto *entry = dynamic_cast<GDataEntryDocBase *>(item.get());
        if (!entry)
            continue;
        PreparedEntry &prepare = entries.emplace_back();
        prepare.entry = entry;
        if (const QByteArray selfLink = selfLinkOf(entry); !selfLink.isEmpty())
            prepare.selfLink = HashedLink(selfLink);
        for (const GDataLink &parent : entry->parentLinks()) {
            const QString parentLink = parent.href();
            if (!parentLink.isEmpty())
                prepare.parentLinks.append(HashedLink(cachedLink(parentLink)));
        }
        if (proxiesThread && !entry->resourceID().isEmpty()) {
            // Handed to the data layer's thread before anyone there can see it.
            prepare.proxy = QGDataEntryDocBaseProxy::create();
            prepare.proxy->moveToThread(proxiesThread);
            QGEntryExtensions::setProxy(*entry, prepare.proxy.data());
        }
    }
    prepared.entries = std::move(entries);
    prepared.readFrom = page;
}

QGDataLayer::PreparedEntry *QGDataLayer::takePreparedEntry(PreparedPage *prepared, const GDataEntryDocBase &entry)
{
    if (!prepared || prepared->nextEntry >= prepared->entries.size())
        return nullptr;
    PreparedEntry &next = prepared->entries[prepared->nextEntry];
    if (next.entry != &entry)
        return nullptr;
    ++prepared->nextEntry;
    return &next;
}

void QGDataLayer::uncacheChildProxyForParents(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry)
        return;
    LinkBuffer selfBuffer;
    const QByteArray selfLink = lookedUpLink(entry->selfLink().href(), selfBuffer);
    if (selfLink.isEmpty())
        return;
    LinkBuffer buffer;
    for (const GDataLink &parent : entry->parentLinks()) {
        auto it = m_parentsChildrenCache.find(HashedLink(lookedUpLink(parent.href(), buffer)));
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

QGDocProxyPtr QGDataLayer::proxyWithSelfLink(const QString &selfLink) const
{
    LinkBuffer buffer;
    return m_selfLinksCache.value(HashedLink(lookedUpLink(selfLink, buffer))).toStrongRef();
}

QStringList QGDataLayer::childSelfLinksForParent(const QString &parentSelfLink) const
{
    QStringList out;
    LinkBuffer buffer;
    for (const QByteArray &child : childLinksForParent(HashedLink(lookedUpLink(parentSelfLink, buffer))))
        out.append(addressOfCachedLink(child));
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
