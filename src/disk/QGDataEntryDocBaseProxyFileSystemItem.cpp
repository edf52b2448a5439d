/*
 * Answers the volume's questions about one document by asking its proxy, or the entry that the
 * proxy represents at that moment. Most getters start with entry(), keep the result in a local
 * pointer and fall back to an empty value when it is null. Since no answer is cached, two calls in
 * a row may differ if the proxy has been given another entry in between. Parent links take a
 * longer way: identifierFromParentLinkURL() cuts the identifier out of the address text.
 */
#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"

#include "disk/QGDocsFileSystemNode.h"
#include "disk/QGDocsFileSystemNodeClasses.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"

#include <QStringDecoder>

QGDataEntryDocBaseProxyFileSystemItem::QGDataEntryDocBaseProxyFileSystemItem(const QGDocProxyPtr &proxy)
    : m_proxy(proxy)
{
}

// The result can be shorter than the input: three proxies with a null in the middle give two
// items, so positions in the two lists must not be matched.
QList<QGDocsFileSystemItemPtr> QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies(const QList<QGDocProxyPtr> &proxies)
{
    QList<QGDocsFileSystemItemPtr> items;
    items.reserve(proxies.size());
    for (const QGDocProxyPtr &proxy : proxies) {
        if (proxy)
            items.append(std::make_shared<QGDataEntryDocBaseProxyFileSystemItem>(proxy));
    }
    return items;
}

// The one place where a missing proxy is turned into a missing entry, so the getters built on it
// need a single null test for both cases.
GDataEntryDocBasePtr QGDataEntryDocBaseProxyFileSystemItem::entry() const
{
    return m_proxy ? m_proxy->representedObject() : nullptr;
}

// Works on the escaped path and decodes at the very end: "/feeds/a%2Fb/" loses its trailing slash,
// is cut after "feeds/" and yields "a/b". Decoding first would have split that identifier in two.
QString QGDataEntryDocBaseProxyFileSystemItem::identifierFromParentLinkURL(const QString &href)
{
    if (href.isEmpty())
        return QString();
    QByteArray path;
    if (const qsizetype start = QGDocsFileSystemNode::plainURLPathStart(href); start >= 0) {
        // A plain address, the service's own: its path is read as it stands,
        // up to the query.
        if (start < href.size() && href[start] == u'/') {
            // Without a query the length passed to mid() is -1, which takes the rest of the
            // address. If no "/" stands at the start position, the path stays empty and the method
            // ends with an empty string further down.
            const qsizetype query = href.indexOf(QLatin1Char('?'), start);
            path = QStringView(href).mid(start, query < 0 ? -1 : query - start).toLatin1();
        }
    } else {
        // Strict mode rejects a malformed address, where the tolerant default would try to repair
        // it and could yield an identifier the link does not hold.
        const QUrl url(href, QUrl::StrictMode);
        if (!url.isValid())
            return QString();
        // The fully encoded form is pure ASCII, so the conversion to Latin-1 loses nothing, and an
        // escaped slash is still "%2F" here.
        path = url.path(QUrl::FullyEncoded).toLatin1();
    }
    // The last non-empty segment of the path still escaped, so that an
    // escaped "/" inside the identifier does not split it.
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == '/')
        --end;
    if (end == 0)
        return QString();
    // For "/a/bc/" the loop has left end at 5, the search from index 4 finds the slash at 2, and
    // begin is 3, which gives "bc". A path without a slash gives -1 + 1, so the segment starts at
    // 0.
    const qsizetype begin = path.lastIndexOf('/', end - 1) + 1;
    const QByteArray last = path.mid(begin, end - begin);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and it is the conversion to QString that runs the decoder.
    // hasError() therefore has to be asked after this line.
    const QString identifier = utf8.decode(QByteArray::fromPercentEncoding(last));
    if (utf8.hasError())
        return QString();
    return identifier;
}

QString QGDataEntryDocBaseProxyFileSystemItem::fileSystemLocalPath() const
{
    return m_proxy ? m_proxy->localPath() : QString();
}

QGDocsFileSystemSplitString QGDataEntryDocBaseProxyFileSystemItem::fileSystemLocalPathSplit() const
{
    if (!m_proxy)
        return {};
    const QString local = m_proxy->localPath();
    const QString relative = m_proxy->path();
    // With "/Lib/id1/Notes" (14 characters) and the proxy's "/id1/Notes" (10) the root is the
    // first 4 characters, "/Lib". A size of 0 or less means that no root is left in front, and the
    // general split is used.
    const qsizetype rootSize = local.size() - relative.size();
    // The proxy's part ("/identifier/name") is the tail any local path has
    // (its last two parts) when the path ends with it as it stands.
    if (rootSize > 0 && relative.startsWith(QLatin1Char('/')) && relative.count(QLatin1Char('/')) == 2 && QStringView(local).endsWith(relative))
        return QGDocsFileSystemSplitString::fromParts(local.left(rootSize), relative);
    return splitLocalPath(local);
}

QDateTime QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemLastModificationDate() const
{
    // The local pointer keeps the entry alive and makes sure that the null test and the read
    // concern the same entry, even if the proxy's entry changes meanwhile. The getters below
    // follow the same pattern.
    const GDataEntryDocBasePtr current = entry();
    return current ? current->updatedDate() : QDateTime();
}

QDateTime QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemCreationDate() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? current->publishedDate() : QDateTime();
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsShared() const
{
    // Asked of the proxy itself, unlike the starred and hidden flags, which come from the entry.
    return m_proxy && m_proxy->isShared();
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsStarred() const
{
    const GDataEntryDocBasePtr current = entry();
    return current && current->isStarred();
}

// The right to edit is tested first, then the kind. An editable spreadsheet passes the first test,
// matches neither cast and so ends up read-only.
bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsReadOnly() const
{
    const GDataEntryDocBasePtr current = entry();
    // Without an entry there is nothing the user may edit.
    if (!current || !current->canEdit())
        return true;
    // PDFs are no file entries here, so they are tested on their own.
    if (std::dynamic_pointer_cast<GDataEntryFileDoc>(current))
        return false;
    return !std::dynamic_pointer_cast<GDataEntryPDFDoc>(current);
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsHidden() const
{
    const GDataEntryDocBasePtr current = entry();
    return current && current->isHidden();
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsRootFolder() const
{
    return m_proxy && m_proxy->isRootFolderProxy();
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsFolder() const
{
    // Casting a null pointer gives null again, so a missing entry answers false without a test of
    // its own.
    return std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry()) != nullptr;
}

bool QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemIsTrashed() const
{
    const GDataEntryDocBasePtr current = entry();
    return current && current->isDeleted();
}

QStringList QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemParentIDs() const
{
    QStringList identifiers;
    const GDataEntryDocBasePtr current = entry();
    if (!current)
        return identifiers;
    // Identifiers are not compared with those already found: two links that name the same parent
    // put it in the list twice.
    for (const GDataLink &link : current->parentLinks()) {
        const QString identifier = identifierFromParentLinkURL(link.href());
        if (!identifier.isEmpty())
            identifiers.append(identifier);
    }
    return identifiers;
}

qint64 QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemRemoteSize() const
{
    const GDataEntryDocBasePtr current = entry();
    // The -1 keeps "no entry" apart from an entry that reports 0 bytes.
    return current ? current->quotaBytesUsed() : -1;
}

QUrl QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemSourceURL() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? QUrl(current->contentSourceURLString()) : QUrl();
}

QUrl QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemQueryURL() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? current->selfLink().URL() : QUrl();
}

QByteArray QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemSourceURLEncoded() const
{
    const GDataEntryDocBasePtr current = entry();
    // The address goes to the encoder as text, without a QUrl being built here; the query variant
    // below likewise passes the link's href() and not its URL().
    return current ? QGDocsFileSystemNode::encodedURL(current->contentSourceURLString()) : QByteArray();
}

QByteArray QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemQueryURLEncoded() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? QGDocsFileSystemNode::encodedURL(current->selfLink().href()) : QByteArray();
}

QString QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemTitle() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? current->title() : QString();
}

// Each cast names a kind by a constant that other code relies on: the provider's icon table has
// rows for the standard, presentation, spreadsheet and folder classes, and the All Items node
// lists the five document classes it accepts. A kind added here may need an addition there as
// well.
QString QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemClass() const
{
    const GDataEntryDocBasePtr current = entry();
    if (!current)
        return QString();
    // The PDF test comes before the file test; the first that holds wins.
    if (std::dynamic_pointer_cast<GDataEntryPDFDoc>(current))
        return QGDocsFileSystemGDataEntryPDFDocClass;
    if (std::dynamic_pointer_cast<GDataEntryStandardDoc>(current))
        return QGDocsFileSystemGDataEntryStandardDocClass;
    if (std::dynamic_pointer_cast<GDataEntryPresentationDoc>(current))
        return QGDocsFileSystemGDataEntryPresentationDocClass;
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(current))
        return QGDocsFileSystemGDataEntrySpreadsheetDocClass;
    if (std::dynamic_pointer_cast<GDataEntryFileDoc>(current))
        return QGDocsFileSystemGDataEntryFileDocClass;
    if (std::dynamic_pointer_cast<GDataEntryFolderDoc>(current))
        return QGDocsFileSystemGDataEntryFolderDocClass;
    return genericEntryClassName();
}

QString QGDataEntryDocBaseProxyFileSystemItem::fileSystemItemID() const
{
    const GDataEntryDocBasePtr current = entry();
    return current ? current->resourceID() : QString();
}
