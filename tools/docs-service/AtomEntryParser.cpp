/*
 * Turns the Atom XML sent by clients into plain Entry records, either one entry or a batch feed of
 * them. Both public parsers check the root element, hand each entry to the shared readEntry(), and
 * then read on to the end of the input so that late XML errors are found too. They report failure
 * by returning false with a message that includes the reader's text or names the wrong root.
 * targetId() then works out which item a parsed entry refers to.
 */
#include "docs-service/AtomEntryParser.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace {
// Elements are matched by namespace address and local name, so clients may choose any prefixes.
const QString atomNs = QStringLiteral("http://www.w3.org/2005/Atom");
const QString gdNs = QStringLiteral("http://schemas.google.com/g/2005");
const QString docsNs = QStringLiteral("http://schemas.google.com/docs/2007");
const QString batchNs = QStringLiteral("http://schemas.google.com/gdata/batch");
const QString aclNs = QStringLiteral("http://schemas.google.com/acl/2007");
const QString kindScheme = QStringLiteral("http://schemas.google.com/g/2005#kind");
const QString labelScheme = QStringLiteral("http://schemas.google.com/g/2005/labels");

QString errorText(const QXmlStreamReader &reader)
{
    return QStringLiteral("Malformed XML at line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
}
} // namespace

// Expects the reader to stand on the entry's start tag and leaves it on the matching end tag, so
// that a caller can go on with the next sibling. XML errors just end the loop; the caller must
// check hasError().
void AtomEntryParser::readEntry(QXmlStreamReader &reader, Entry *entry, const QString &defaultOperation)
{
    // Must come before the next read, which replaces the current attributes.
    entry->etag = reader.attributes().value(gdNs, QStringLiteral("etag")).toString();
    entry->batchOperation = defaultOperation;
    // Number of open elements, counting the entry itself. Only its direct children, met at depth
    // 1, are evaluated, so a title nested in some other element is not taken for the entry's own.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Both views refer to the reader's current token, so the branches compare first and read
        // on afterwards.
        const QStringView ns = reader.namespaceUri();
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (depth == 1 && ns == atomNs && name == QLatin1String("id")) {
            entry->id = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (depth == 1 && ns == atomNs && name == QLatin1String("title")) {
            // The title keeps its spaces and the text of nested markup, while IDs are trimmed and
            // skip child elements. hasTitle tells an empty title from a missing one.
            entry->title = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            entry->hasTitle = true;
        } else if (depth == 1 && ns == gdNs && name == QLatin1String("resourceId")) {
            entry->resourceId = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (depth == 1 && ns == atomNs && name == QLatin1String("category")) {
            const QString scheme = attributes.value(QStringLiteral("scheme")).toString();
            const QString term = attributes.value(QStringLiteral("term")).toString();
            // Keeps what follows the last "#": a term ending in "2007#folder" gives "folder", and
            // a term without "#" stays whole.
            const QString tail = term.section(QLatin1Char('#'), -1);
            if (scheme == kindScheme)
                entry->kind = tail;
            else if (scheme == labelScheme)
                entry->labels.insert(tail);
            reader.skipCurrentElement();
        } else if (depth == 1 && ns == docsNs && name == QLatin1String("writersCanInvite")) {
            entry->hasWritersCanInvite = true;
            // Anything other than "false" counts as true, including a missing value attribute.
            entry->writersCanInvite = attributes.value(QStringLiteral("value")) != QLatin1String("false");
            reader.skipCurrentElement();
        } else if (depth == 1 && ns == batchNs && name == QLatin1String("id")) {
            entry->batchId = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (depth == 1 && ns == batchNs && name == QLatin1String("operation")) {
            // Replaces the default given by the feed for this entry alone.
            entry->batchOperation = attributes.value(QStringLiteral("type")).toString();
            reader.skipCurrentElement();
        } else if (depth == 1 && ns == aclNs && name == QLatin1String("role")) {
            entry->aclRole = attributes.value(QStringLiteral("value")).toString();
            reader.skipCurrentElement();
        } else if (depth == 1 && ns == aclNs && name == QLatin1String("scope")) {
            entry->aclScopeType = attributes.value(QStringLiteral("type")).toString();
            entry->aclScopeValue = attributes.value(QStringLiteral("value")).toString();
            reader.skipCurrentElement();
        } else {
            // The branches above consume their element including its end tag, so depth stays as it
            // is. Here the element is left open and its end tag will lower the count again;
            // without this, the loop would end too early.
            ++depth;
        }
    }
}

// Parses a document whose root is one entry. On a late error the result is false although the
// entry may already be partly filled, so callers must not use it then.
bool AtomEntryParser::parseEntry(const QByteArray &xml, Entry *entry, QString *error)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement()) {
        *error = reader.hasError() ? errorText(reader) : QStringLiteral("Malformed XML: no entry element");
        return false;
    }
    if (reader.namespaceUri() != atomNs || reader.name() != QLatin1String("entry")) {
        *error = QStringLiteral("Malformed XML: the root element must be an Atom entry");
        return false;
    }
    // A single entry has no feed to take a default operation from, so it stays empty unless the
    // entry names one.
    readEntry(reader, entry, QString());
    // Whatever follows the entry still has to be well-formed; errors there show up only once it
    // has been read.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        *error = errorText(reader);
        return false;
    }
    return true;
}

// Appends the feed's entries to the list without clearing it. After a late error, entries read
// before it remain in the list although the result is false.
bool AtomEntryParser::parseBatch(const QByteArray &xml, QList<Entry> *entries, QString *error)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement()) {
        *error = reader.hasError() ? errorText(reader) : QStringLiteral("Malformed XML: no feed element");
        return false;
    }
    if (reader.namespaceUri() != atomNs || reader.name() != QLatin1String("feed")) {
        *error = QStringLiteral("Malformed XML: the root element must be an Atom feed");
        return false;
    }
    // Entries with no operation of their own are queries until the feed names another default.
    // That default reaches only the entries after it in the document.
    QString defaultOperation = QStringLiteral("query");
    // Each branch must consume its whole child element; otherwise the next call would step into
    // the child instead of on to its sibling. The loop ends at the feed's end tag or on an error.
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri() == batchNs && reader.name() == QLatin1String("operation")) {
            defaultOperation = reader.attributes().value(QStringLiteral("type")).toString();
            reader.skipCurrentElement();
        } else if (reader.namespaceUri() == atomNs && reader.name() == QLatin1String("entry")) {
            Entry entry;
            readEntry(reader, &entry, defaultOperation);
            entries->append(entry);
        } else {
            reader.skipCurrentElement();
        }
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        *error = errorText(reader);
        return false;
    }
    return true;
}

// Only the ID taken from an address is percent-decoded; a resource ID or batch ID is returned as
// it was read.
QString AtomEntryParser::targetId(const Entry &entry)
{
    if (!entry.resourceId.isEmpty())
        return entry.resourceId;
    if (entry.id.isEmpty())
        return entry.batchId;  // batch entries may be named by their batch id alone
    // An atom:id ending in "/document%3Aabc" gives "document:abc"; one without a slash is decoded
    // whole.
    const QString tail = entry.id.section(QLatin1Char('/'), -1);
    return QUrl::fromPercentEncoding(tail.toUtf8());
}
