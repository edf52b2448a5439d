/*
 * Ties feed entries to their proxies and derives what the client shows from them. The holder of a
 * document entry is a weak reference, so setProxy stores a link that proxy may later find empty.
 * Pictures come from a lookup held in one file-wide function object, so setContactImageLookup has
 * to run before userImage can answer anything. The other methods read only the entries they are
 * given.
 */
#include "datalayer/QGEntryExtensions.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/SingletonRegistry.h"

namespace {

std::function<QByteArray(const QString &)> g_contactImageLookup;

} // namespace

// The strong reference lasts only for this expression, so the returned pointer stays valid only
// while another owner holds the proxy.
QGDataEntryDocBaseProxy *QGEntryExtensions::proxy(const GDataEntryDocBase &entry)
{
    return qobject_cast<QGDataEntryDocBaseProxy *>(entry.holder().toStrongRef().data());
}

void QGEntryExtensions::setProxy(GDataEntryDocBase &entry, QGDataEntryDocBaseProxy *proxy)
{
    // The link shares the count of the proxy's owners: it reads null as soon
    // as the last of them lets go.
    QWeakPointer<QObject> link;
    // A null proxy leaves the link empty, which unlinks the entry.
    if (proxy)
        link = proxy->sharedFromThis();
    entry.setHolder(link);
}

bool QGEntryExtensions::canEdit(const GDataEntryBase &entry)
{
    return !entry.editLink().href().isEmpty();
}

bool QGEntryExtensions::isChildOf(const GDataEntryDocBase &entry, const GDataEntryDocBase &folder)
{
    const QString folderAddress = folder.selfLink().href();
    // Without this test a folder lacking a self link would match a parent link whose address is
    // empty.
    if (folderAddress.isEmpty())
        return false;
    for (const GDataLink &parent : entry.parentLinks()) {
        if (parent.href() == folderAddress)
            return true;
    }
    return false;
}

QByteArray QGEntryExtensions::userImage(const GDataEntryBase &revision)
{
    const QList<GDataPerson> authors = revision.authors();
    // Only the first author is looked up; with no author or no lookup installed the picture is
    // empty.
    if (authors.isEmpty() || !g_contactImageLookup)
        return {};
    const QString email = authors.first().email();
    if (email.isEmpty())
        return {};
    return g_contactImageLookup(email);
}

void QGEntryExtensions::setContactImageLookup(std::function<QByteArray(const QString &)> lookup)
{
    SingletonRegistry::setResettable(g_contactImageLookup, std::move(lookup));
}

QDateTime QGEntryExtensions::editedDisplayDate(const GDataEntryBase &revision)
{
    return revision.editedDate();
}

QStringList QGEntryExtensions::contributorNames(const GDataEntryBase &entry)
{
    QStringList names;
    for (const GDataXMLNode &node : entry.unknownChildren()) {
        if (node.name != QLatin1String("contributor") || node.namespaceURI != kGDataNamespaceAtom)
            continue;
        QString name;
        for (const GDataXMLNode &child : node.children) {
            if (child.name == QLatin1String("name") && child.namespaceURI == kGDataNamespaceAtom) {
                name = child.stringValue();
                break;
            }
        }
        names << name;
    }
    return names;
}
