/*
 * Parses Atom XML in one forward pass of QXmlStreamReader and copies the parts the tests compare
 * into plain values. Both entry points check the name of the root element, then share one routine
 * for the contents of an entry. Each branch has to consume its child up to the end tag, by reading
 * its text or skipping it, or the loop would go on at the wrong depth. Unknown elements are
 * skipped, and a wrong root yields default values.
 */
#include "AtomTestReader.h"

#include <QXmlStreamReader>

namespace {
// Expects the reader on the entry's start tag and leaves it on the matching end tag, so that a
// caller looping over siblings can simply continue.
void readEntryBody(QXmlStreamReader &reader, AtomTestReader::Entry *entry)
{
    // The attributes belong to the current start tag, so the etag has to be taken before the loop
    // moves on. Looking it up by namespace makes the prefix irrelevant.
    entry->etag = reader.attributes().value(QStringLiteral("http://schemas.google.com/g/2005"), QStringLiteral("etag")).toString();
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        const QString ns = reader.namespaceUri().toString();
        const QXmlStreamAttributes a = reader.attributes();
        // Atom and batch ids share a local name, so the namespace separates them. This test must
        // come before the plain "id" branch, which takes whatever is left.
        if (name == QLatin1String("id") && ns.endsWith(QLatin1String("Atom"))) {
            entry->id = reader.readElementText();
        } else if (name == QLatin1String("id")) {
            entry->batchId = reader.readElementText();
        } else if (name == QLatin1String("resourceId")) {
            entry->resourceId = reader.readElementText();
        } else if (name == QLatin1String("title")) {
            entry->title = reader.readElementText();
        } else if (name == QLatin1String("category")) {
            // Keeps what follows the last hash sign: a term ending in "labels#starred" gives
            // "starred". A term without a hash sign is kept whole.
            const QString term = a.value(QStringLiteral("term")).toString().section(QLatin1Char('#'), -1);
            // A category whose scheme ends in "#kind" names the item's type; the others become
            // labels.
            if (a.value(QStringLiteral("scheme")).endsWith(QLatin1String("#kind")))
                entry->kind = term;
            else
                entry->labels.insert(term);
            reader.skipCurrentElement();
        } else if (name == QLatin1String("link")) {
            // The multimap keeps links that share a rel; value() then returns the one inserted
            // last.
            entry->links.insert(a.value(QStringLiteral("rel")).toString(), a.value(QStringLiteral("href")).toString());
            reader.skipCurrentElement();
        } else if (name == QLatin1String("feedLink")) {
            // Feed links go into the same map, so tests look up nested feeds just like ordinary
            // links.
            entry->links.insert(a.value(QStringLiteral("rel")).toString(), a.value(QStringLiteral("href")).toString());
            reader.skipCurrentElement();
        } else if (name == QLatin1String("content")) {
            entry->contentSrc = a.value(QStringLiteral("src")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("operation")) {
            entry->batchOperation = a.value(QStringLiteral("type")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("status")) {
            // A missing or non-numeric code gives 0, the same as an entry without a status.
            entry->batchStatus = a.value(QStringLiteral("code")).toInt();
            entry->batchReason = a.value(QStringLiteral("reason")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("role")) {
            entry->aclRole = a.value(QStringLiteral("value")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("scope")) {
            entry->aclScope = a.value(QStringLiteral("type")).toString() + QLatin1Char(':') + a.value(QStringLiteral("value")).toString();
            reader.skipCurrentElement();
        } else if (name == QLatin1String("deleted")) {
            entry->deleted = true;
            reader.skipCurrentElement();
        } else if (name == QLatin1String("quotaBytesUsed")) {
            entry->quotaBytesUsed = reader.readElementText();
        } else {
            reader.skipCurrentElement();
        }
    }
}
} // namespace

QStringList AtomTestReader::Feed::resourceIds() const
{
    // Follows feed order. An entry without a resource ID adds an empty string, so the size still
    // equals the number of entries.
    QStringList ids;
    for (const Entry &entry : entries)
        ids.append(entry.resourceId);
    return ids;
}

AtomTestReader::Feed AtomTestReader::read(const QByteArray &xml)
{
    Feed feed;
    // Kept before parsing, so it is there for a document that turns out to be no feed.
    feed.raw = xml;
    QXmlStreamReader reader(xml);
    // Here valid stays false and the total stays -1.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("feed"))
        return feed;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        if (name == QLatin1String("entry")) {
            Entry entry;
            readEntryBody(reader, &entry);
            feed.entries.append(entry);
        } else if (name == QLatin1String("link")) {
            feed.links.insert(reader.attributes().value(QStringLiteral("rel")).toString(),
                              reader.attributes().value(QStringLiteral("href")).toString());
            reader.skipCurrentElement();
        } else if (name == QLatin1String("totalResults")) {
            feed.totalResults = reader.readElementText().toInt();
        } else if (name == QLatin1String("updated")) {
            feed.updated = reader.readElementText();
        } else if (name == QLatin1String("interrupted")) {
            feed.interrupted = true;
            reader.skipCurrentElement();
        } else if (name == QLatin1String("author")) {
            // The email sits one level deeper. This inner loop ends on the author's end tag, where
            // the outer loop can resume.
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("email"))
                    feed.authorEmail = reader.readElementText();
                else
                    reader.skipCurrentElement();
            }
        } else {
            reader.skipCurrentElement();
        }
    }
    // The loop stops both at the feed's end tag and on a parse error, and this check tells the two
    // apart. A truncated feed therefore keeps the entries read so far but is not valid.
    feed.valid = !reader.hasError();
    return feed;
}

AtomTestReader::Entry AtomTestReader::readEntry(const QByteArray &xml)
{
    Entry entry;
    QXmlStreamReader reader(xml);
    // An entry has no validity flag: a wrong root leaves it empty, and broken XML leaves it partly
    // filled.
    if (reader.readNextStartElement() && reader.name() == QLatin1String("entry"))
        readEntryBody(reader, &entry);
    return entry;
}
