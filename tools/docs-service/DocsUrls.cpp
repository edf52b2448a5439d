/*
 * Builds the links that need more than one plain concatenation, all on a base without a trailing
 * slash. An empty folder id selects the account-wide form of a link, any other id the form for
 * that folder.
 */
#include "docs-service/DocsUrls.h"

#include "docs-service/DocsItem.h"

DocsUrls::DocsUrls(const QString &base) : m_base(base.toUtf8())
{
    // The slashes go before m_feed is derived, because every path added later starts with its own
    // slash.
    while (m_base.endsWith('/'))
        m_base.chop(1);
    m_feed = m_base + "/feeds/default/private/full";
}

QByteArray DocsUrls::escapedId(const QString &resourceId)
{
    QByteArray id = resourceId.toUtf8();
    // Only the colon is escaped: "folder:abc" becomes "folder%3Aabc".
    id.replace(':', "%3A");
    return id;
}

QByteArray DocsUrls::batch(const QString &folderId) const
{
    return folderId.isEmpty() ? m_feed + "/batch" : contents(folderId) + "/batch";
}

QByteArray DocsUrls::resumableCreate(const QString &folderId) const
{
    QByteArray url = m_base + "/feeds/upload/create-session/default/private/full";
    if (!folderId.isEmpty())
        url += '/' + escapedId(folderId) + "/contents";
    return url;
}

QByteArray DocsUrls::exportUrl(const DocsItem &item) const
{
    if (item.isFolder())
        return contents(item.resourceId);
    // Kinds without a group of their own are exported through "file".
    QByteArray group = "file";
    if (item.kind == QLatin1String("document"))
        group = "documents";
    else if (item.kind == QLatin1String("spreadsheet"))
        group = "spreadsheets";
    else if (item.kind == QLatin1String("presentation"))
        group = "presentations";
    return m_base + "/feeds/download/" + group + "/Export?id=" + item.key.toLatin1();
}

QByteArray DocsUrls::alternate(const DocsItem &item) const
{
    return m_base + "/doc?id=" + item.key.toLatin1();
}
