/*
 * Builds a feed page as UTF-8 bytes from three pieces that the caller joins in order: feedStart,
 * then an entryXML for each index, then feedEnd. feedStart leaves the feed element open and only
 * feedEnd closes it, so a page without both is not well-formed XML. The functions share no state,
 * and an entry depends on its index alone, so the same index gives the same bytes on every run.
 */
#pragma once

// Document-list XML as the document service writes it, for the benchmarks:
// entries of every kind with unique resource identifiers, and feed pages.
#include <QByteArray>
#include <QString>

namespace DocumentListXML {

// The feed's opening: namespaces, links (a next link when `next` is given), author.
inline QByteArray feedStart(const QString &next = QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full?start-key=x"),
                            int totalResults = 100)
{
    // The etag's own quotes are written as entities because they sit inside a quoted attribute; a
    // parser reads W/"F".
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:app=\"http://www.w3.org/2007/app\" "
        "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:docs=\"http://schemas.google.com/docs/2007\" "
        "xmlns:openSearch=\"http://a9.com/-/spec/opensearch/1.1/\" gd:etag=\"W/&quot;F&quot;\">"
        "<id>http://127.0.0.1:41234/feeds/default/private/full</id><title>Available Documents</title>"
        "<link rel=\"http://schemas.google.com/g/2005#post\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full\"/>"
        "<link rel=\"http://schemas.google.com/g/2005#batch\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full/batch\"/>";
    // An empty address leaves the link out, which marks a page with no successor. Escaping keeps
    // an address with several query parameters valid, since a bare ampersand would break the XML.
    if (!next.isEmpty())
        xml += "<link rel=\"next\" type=\"application/atom+xml\" href=\"" + next.toHtmlEscaped().toUtf8() + "\"/>";
    // The total is written as passed and is not compared with the entries that follow; the page
    // size stays 100 whatever it is.
    xml += "<author><name>alice</name><email>alice@cordwyn.test</email></author><openSearch:totalResults>" + QByteArray::number(totalResults)
           + "</openSearch:totalResults><openSearch:itemsPerPage>100</openSearch:itemsPerPage>\n";
    return xml;
}

inline QByteArray feedEnd()
{
    return "</feed>\n";
}

// The index must not be negative, because its remainder picks the array element. For i = 8, 8 % 6
// = 2 gives presentation, the key is k8abcdefghij and the resource ID reads
// presentation:k8abcdefghij.
inline QByteArray entryXML(int i)
{
    static const char *kinds[] = {"document", "spreadsheet", "presentation", "folder", "pdf", "file"};
    const QString kind = QString::fromLatin1(kinds[i % 6]);
    const QString key = QStringLiteral("k%1abcdefghij").arg(i);
    // Joined with + because arg() would take the %3 of the encoded colon for a place marker.
    const QString rid = kind + QStringLiteral("%3A") + key;
    const QString f = QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full/");
    QString xml = QStringLiteral(
        "<entry gd:etag=\"&quot;E%1&quot;\"><id>http://127.0.0.1:41234/feeds/id/%3</id>"
        "<published>2026-11-01T10:00:00.000Z</published><updated>2026-12-02T11:30:15.250Z</updated>"
        "<app:edited>2026-12-02T11:30:15.250Z</app:edited><gd:lastViewed>2026-12-03T08:00:00.000Z</gd:lastViewed>"
        "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#%2\" label=\"%2\"/>"
        "<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#starred\" label=\"starred\"/>"
        "<title>Quarterly budget review %1</title>"
        "<content type=\"text/html\" src=\"http://127.0.0.1:41234/feeds/download/documents/Export?id=%4\"/>"
        "<link rel=\"alternate\" type=\"text/html\" href=\"http://127.0.0.1:41234/doc?id=%4\"/>"
        "<link rel=\"self\" type=\"application/atom+xml\" href=\"%5%3\"/>"
        "<link rel=\"edit\" type=\"application/atom+xml\" href=\"%5%3\"/>"
        "<link rel=\"edit-media\" type=\"text/html\" href=\"http://127.0.0.1:41234/feeds/default/media/%3\"/>"
        "<link rel=\"http://schemas.google.com/g/2005#resumable-edit-media\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/%3\"/>"
        "<link rel=\"http://schemas.google.com/docs/2007#parent\" type=\"application/atom+xml\" href=\"%5folder%3Aparent1\" title=\"Projects\"/>"
        "<author><name>alice</name><email>alice@cordwyn.test</email></author>"
        "<gd:resourceId>%2:%4</gd:resourceId>"
        "<gd:lastModifiedBy><name>bob</name><email>bob@cordwyn.test</email></gd:lastModifiedBy>"
        "<gd:quotaBytesUsed>%1</gd:quotaBytesUsed><docs:writersCanInvite value=\"true\"/>"
        "<gd:feedLink rel=\"http://schemas.google.com/acl/2007#accessControlList\" href=\"%5%3/acl\"/>"
        "<gd:feedLink rel=\"http://schemas.google.com/docs/2007/revisions\" href=\"%5%3/revisions\"/></entry>\n");
    // One arg() call with all five values fills the markers in a single pass, so the %3 inside rid
    // stays as text. Chained calls would scan the inserted rid again and put the key there.
    return xml.arg(QString::number(i), kind, rid, key, f).toUtf8();
}

} // namespace DocumentListXML
