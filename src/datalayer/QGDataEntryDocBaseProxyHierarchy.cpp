// The document's flags as the server reports them, and its place among folders.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataPerson.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCLogger.h"

// Answers questions about a document from its represented entry, its stored properties and the
// data layer. Flags and rights are read afresh on each call, so a changed entry shows at once.
// Folder relations rest on relativesIncludeDeleted(), which tests the data layer's proxies one by
// one; the child, parent, file, folder and recursive lists build on it, while childProxies() asks
// the data layer directly.
void QGDataEntryDocBaseProxy::setLastETag(const QString &ETag)
{
    // A null ETag is passed on as an invalid QVariant, but an empty string that is not null still
    // counts as a value.
    setPersistentProperty(ETag.isNull() ? QVariant() : QVariant(ETag), QStringLiteral("lastETag"));
}

bool QGDataEntryDocBaseProxy::wasViewedByMeOnline() const
{
    return m_representedObject && m_representedObject->lastViewed().isValid();
}

// Shared means that no author's e-mail equals the account name, ignoring case. One match among
// several authors is enough for false.
bool QGDataEntryDocBaseProxy::isShared() const
{
    // An entry that names no author is taken as the user's own.
    if (!m_representedObject || m_representedObject->authors().isEmpty())
        return false;
    const QString account = QGDataLayer::accountName().toLower();
    // With no account name, any author with an e-mail would fail to match and the document would
    // read as shared.
    if (account.isEmpty())
        return false;
    for (const GDataPerson &author : m_representedObject->authors()) {
        if (author.email().toLower() == account)
            return false;
    }
    return true;
}

bool QGDataEntryDocBaseProxy::isSharedByMe() const
{
    // Until an aclFeed property is set, acls() is empty and the answer is false; a feed of one
    // entry is also too few, two are enough.
    return isOwnedByMe() && acls().size() >= 2;
}

bool QGDataEntryDocBaseProxy::isRootItem() const
{
    // A proxy without an entry has no known parents and counts as a root item.
    return !m_representedObject || m_representedObject->parentLinks().isEmpty();
}

bool QGDataEntryDocBaseProxy::isFolderProxy() const
{
    return std::dynamic_pointer_cast<GDataEntryFolderDoc>(m_representedObject) != nullptr;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::childProxies() const
{
    // The data layer takes a pointer to a non-const proxy, hence the cast. A proxy that no shared
    // pointer owns gives null here and so an empty list.
    const QGDocProxyPtr self = const_cast<QGDataEntryDocBaseProxy *>(this)->sharedFromThis();
    return self ? QGDataLayer::sharedDataLayer().childProxiesForProxy(self) : QList<QGDocProxyPtr>();
}

bool QGDataEntryDocBaseProxy::canEditContent() const
{
    return m_representedObject && QGEntryExtensions::canEdit(*m_representedObject);
}

bool QGDataEntryDocBaseProxy::canEditName() const
{
    return QGDataLayer::sharedDataLayer().networkCommunicationAllowed() && canEditContent() && !isDeleted();
}

QString QGDataEntryDocBaseProxy::name() const
{
    return m_representedObject ? m_representedObject->title() : QString();
}

bool QGDataEntryDocBaseProxy::isDeleted() const
{
    return m_representedObject && m_representedObject->isDeleted();
}

bool QGDataEntryDocBaseProxy::isHidden() const
{
    return m_representedObject && m_representedObject->isHidden();
}

bool QGDataEntryDocBaseProxy::isStarred() const
{
    return m_representedObject && m_representedObject->isStarred();
}

QList<GDataEntryPtr> QGDataEntryDocBaseProxy::acls() const
{
    // A property that is unset or holds another type converts to a null feed, which becomes an
    // empty list.
    const GDataFeedPtr feed = propertyForKey(QStringLiteral("aclFeed")).value<GDataFeedPtr>();
    return feed ? feed->entries() : QList<GDataEntryPtr>();
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::childrenIncludeDeleted(bool includeDeleted) const
{
    return relativesIncludeDeleted(includeDeleted, true);
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::parentsIncludeDeleted(bool includeDeleted) const
{
    return relativesIncludeDeleted(includeDeleted, false);
}

// Finds direct relatives only, at the cost of one pass over all known proxies. The deleted filter
// looks at the other entry, not at this document's own.
QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::relativesIncludeDeleted(bool includeDeleted, bool children) const
{
    QList<QGDocProxyPtr> out;
    if (!m_representedObject)
        return out;
    const QList<QGDocProxyPtr> all = QGDataLayer::sharedDataLayer().docProxiesDictionary().values();
    for (const QGDocProxyPtr &proxy : all) {
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        // Skipping this proxy keeps an entry that names itself as parent out of its own relatives.
        if (proxy.data() == this || !entry || (!includeDeleted && entry->isDeleted()))
            continue;
        // The same test serves both directions by swapping its arguments: children have this entry
        // as parent, parents have it as child.
        if (children ? QGEntryExtensions::isChildOf(*entry, *m_representedObject) : QGEntryExtensions::isChildOf(*m_representedObject, *entry))
            out.append(proxy);
    }
    return out;
}

// Together with subFoldersIncludeDeleted() this splits the children in two by isFolderProxy().
QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::subFilesIncludeDeleted(bool includeDeleted) const
{
    QList<QGDocProxyPtr> out = childrenIncludeDeleted(includeDeleted);
    out.removeIf([](const QGDocProxyPtr &proxy) { return proxy->isFolderProxy(); });
    return out;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::subFoldersIncludeDeleted(bool includeDeleted) const
{
    QList<QGDocProxyPtr> out = childrenIncludeDeleted(includeDeleted);
    out.removeIf([](const QGDocProxyPtr &proxy) { return !proxy->isFolderProxy(); });
    return out;
}

// Lists files only; folders are walked but not returned. If A holds file f and folders B and C,
// and both hold g, the result is f, g, g, so callers that need distinct documents must drop
// repeats.
QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::recursiveContentIncludeDeleted(bool includeDeleted) const
{
    // A document is listed once per path that leads to it, so a folder filed
    // in two places is walked from each. Only the folders on the way down are
    // remembered: a parent link that loops back to one of them is not followed.
    QList<QGDocProxyPtr> out;
    // Starting with this folder catches a loop that leads back to the starting point.
    QList<const QGDataEntryDocBaseProxy *> ancestors{this};
    std::function<void(const QGDataEntryDocBaseProxy *)> walk = [&](const QGDataEntryDocBaseProxy *folder) {
        const QList<QGDocProxyPtr> children = folder->childrenIncludeDeleted(includeDeleted);
        for (const QGDocProxyPtr &child : children) {
            // Files of a folder come before those of its subfolders, hence two passes over the
            // children.
            if (!child->isFolderProxy())
                out.append(child);
        }
        for (const QGDocProxyPtr &child : children) {
            if (!child->isFolderProxy())
                continue;
            if (ancestors.contains(child.data())) {
                QCLOG(2, QStringLiteral("The folder %1 lies inside itself; the loop is not followed").arg(child->resourceID()));
                continue;
            }
            ancestors.append(child.data());
            walk(child.data());
            // Removing the folder after its walk lets a sibling branch enter it again; otherwise
            // its files would appear for the first path only.
            ancestors.removeLast();
        }
    };
    walk(this);
    return out;
}
