/*
 * Writes accounts' items and feed heads as Atom XML by appending to a byte array. Free text such
 * as titles, names and addresses goes through escape(), which also replaces characters that XML
 * forbids, while fixed strings, dates and numbers are added directly. A feed is made in steps:
 * appendFeedStart() opens it, entries follow, and the caller closes it. A single entry goes
 * through entryDocument(), which uses the same entry code but has it declare the namespaces.
 */
#include "docs-service/AtomWriter.h"

#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsText.h"

#include <cstdio>

namespace {
// Writes an element holding a name and an email. The element name goes in unescaped and must be a
// plain literal; name and email are escaped.
void appendPerson(QByteArray &out, const char *element, const QString &name, const QString &email)
{
    out += '<';
    out += element;
    out += "><name>";
    AtomWriter::escape(out, name);
    out += "</name><email>";
    AtomWriter::escape(out, email);
    out += "</email></";
    out += element;
    out += '>';
}

// Writes a label category, using the same word in the term and as the readable label. The word is
// not escaped, so only fixed literals may be passed.
void appendLabel(QByteArray &out, const char *label)
{
    out += "<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#";
    out += label;
    out += "\" label=\"";
    out += label;
    out += "\"/>";
}
} // namespace

// Begins with a space, so it can be appended straight after an element name. The prefixes declared
// here are the ones used in the entries, so they belong on the root element of each document.
const char *AtomWriter::namespaces()
{
    return " xmlns=\"http://www.w3.org/2005/Atom\""
           " xmlns:app=\"http://www.w3.org/2007/app\""
           " xmlns:gd=\"http://schemas.google.com/g/2005\""
           " xmlns:docs=\"http://schemas.google.com/docs/2007\""
           " xmlns:batch=\"http://schemas.google.com/gdata/batch\""
           " xmlns:gAcl=\"http://schemas.google.com/acl/2007\""
           " xmlns:openSearch=\"http://a9.com/-/spec/opensearch/1.1/\""
           " xmlns:gs=\"http://schemas.google.com/spreadsheets/2006\""
           " xmlns:gContact=\"http://schemas.google.com/contact/2008\"";
}

// Surrogates are dealt with while the text is still UTF-16; the byte version then takes care of
// markup and forbidden characters.
void AtomWriter::escape(QByteArray &out, const QString &text)
{
    escape(out, DocsText::withoutLoneSurrogates(text).toUtf8());
}

namespace {
// The length of the well-formed UTF-8 sequence at `data` (first byte 0x80 or
// above): positive when XML allows its character, negative when it forbids it
// (U+FFFE, U+FFFF), 0 when the bytes are no UTF-8 of a character.
int xmlCharSequence(const unsigned char *data, qsizetype left)
{
    const unsigned char lead = data[0];
    int length = 0;
    char32_t c = 0;
    // C0 and C1 could only start overlong forms, lead bytes above F4 would pass the last code
    // point, and 80 to BF are continuation bytes; all of these fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the
    // input is not read past it.
    if (left < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((data[k] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the
        // euro sign.
        c = (c << 6) | (data[k] & 0x3F);
    }
    // Indexed by sequence length; the first two places are only fillers. E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes must reach, so this overlong form is rejected, as are
    // surrogates and values above 0x10FFFF.
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return DocsText::isXmlChar(c) ? length : -length;
}
} // namespace

void AtomWriter::escape(QByteArray &out, const QByteArray &utf8)
{
    // Runs of plain bytes are appended whole; markup characters are rewritten,
    // and whatever XML 1.0 forbids (control characters, U+FFFE, U+FFFF, bytes
    // that are no UTF-8 of a character) becomes U+FFFD.
    const auto *data = reinterpret_cast<const unsigned char *>(utf8.constData());
    const qsizetype size = utf8.size();
    // Start of the run that has been checked but not yet copied.
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        const char *replacement = nullptr;
        int skipped = 1;  // input bytes the replacement stands for
        switch (c) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\'': replacement = "&apos;"; break;
        default:
            // Newline, carriage return and tab are the control characters below 0x20 that XML 1.0
            // allows.
            if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
                replacement = "\xEF\xBF\xBD";
            } else if (c >= 0x80) {
                const int length = xmlCharSequence(data + i, size - i);
                if (length > 0) {
                    // Moves to the last byte of the character, and the loop's own step goes past
                    // it. The bytes stay in the current run and are copied with it.
                    i += length - 1;
                } else {
                    replacement = "\xEF\xBF\xBD";
                    // A forbidden but well-formed character, say of three bytes, becomes one
                    // U+FFFD. For malformed input only one byte is replaced, and the check starts
                    // afresh at the next.
                    skipped = std::max(1, -length);
                }
            }
        }
        if (!replacement)
            continue;
        // The pending run has to be written before its replacement to keep the order. For "a<b"
        // this appends "a" and then "&lt;", and the next run starts at "b".
        out.append(utf8.constData() + plainStart, i - plainStart);
        out += replacement;
        i += skipped - 1;
        plainStart = i + 1;
    }
    // Copies what follows the last replacement, or the whole input if nothing was replaced.
    out.append(utf8.constData() + plainStart, size - plainStart);
}

QByteArray AtomWriter::date(const QDateTime &time)
{
    // RFC 3339 in UTC with milliseconds, e.g. 2026-12-12T09:21:58.000Z (days to civil date after H. Hinnant).
    const qint64 msecs = time.toMSecsSinceEpoch();
    qint64 days = msecs / 86400000;
    qint64 rest = msecs % 86400000;
    // Division rounds toward zero, so times before 1970 leave a negative remainder and must borrow
    // a day: -1 ms becomes day -1 with 86399999 ms, that is 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March, the leap day is the
    // last day of a year and needs no special case.
    days += 719468;
    // 146097 is the number of days in 400 years; negative days are shifted first so that the
    // division rounds down. For 1970-01-01, 719468 gives era 4 and day 135080 within it, which
    // leads to year 369 and day 306 of that year.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as 0, so January is 10 and February 11. Day 306 gives month 10
    // and day 1, hence January 1st.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the following civil year: 369 + 4 * 400 + 1 = 1970.
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day,
                                      int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60), int(rest % 1000));
    return QByteArray(buffer, length);
}

// Returns "E" and the serial in base 36, with the double quotes as part of the value; serial 36
// gives "E10" in quotes. Callers must escape it before placing it in an attribute.
QByteArray AtomWriter::etag(quint64 serial)
{
    return "\"E" + QByteArray::number(serial, 36) + '"';
}

// Folders are tested first, then binary kinds, which report their stored type or a generic one if
// none is stored. The remaining kinds count as HTML.
QByteArray AtomWriter::mimeTypeOf(const DocsItem &item)
{
    if (item.isFolder())
        return "application/atom+xml";
    if (item.isBinaryKind())
        return item.content.mimeType.isEmpty() ? QByteArray("application/octet-stream") : item.content.mimeType.toUtf8();
    return "text/html";
}

// Escapes type and address, so a query's "&" may be passed in as it is. rel is written raw and
// must be a literal.
void AtomWriter::appendLink(QByteArray &out, const char *rel, const QByteArray &type, const QByteArray &href) const
{
    out += "<link rel=\"";
    out += rel;
    out += "\" type=\"";
    escape(out, type);
    out += "\" href=\"";
    escape(out, href);
    out += "\"/>";
}

// Writes the feed up to its first entry and leaves it open; the caller must add entries and then
// call appendFeedEnd(). The weak etag depends only on head.updated, so two feeds with the same
// time get the same etag. Its quotes are already written as &quot; because this text does not pass
// through escape().
void AtomWriter::appendFeedStart(QByteArray &out, const FeedHead &head) const
{
    out += "<?xml version='1.0' encoding='UTF-8'?>\n<feed";
    out += namespaces();
    out += " gd:etag=\"W/&quot;F";
    out += QByteArray::number(head.updated.toMSecsSinceEpoch(), 36);
    out += "&quot;\"><id>";
    escape(out, head.id);
    out += "</id><updated>";
    out += date(head.updated);
    out += "</updated><title>";
    escape(out, head.title);
    out += "</title>";
    appendLink(out, "http://schemas.google.com/g/2005#feed", "application/atom+xml", head.id);
    // An empty address means that the feed does not offer this link, so callers set only those
    // that apply.
    if (!head.postUrl.isEmpty())
        appendLink(out, "http://schemas.google.com/g/2005#post", "application/atom+xml", head.postUrl);
    if (!head.batchUrl.isEmpty())
        appendLink(out, "http://schemas.google.com/g/2005#batch", "application/atom+xml", head.batchUrl);
    if (!head.resumableUrl.isEmpty())
        appendLink(out, "http://schemas.google.com/g/2005#resumable-create-media", "application/atom+xml", head.resumableUrl);
    if (!head.selfUrl.isEmpty())
        appendLink(out, "self", "application/atom+xml", head.selfUrl);
    if (!head.nextUrl.isEmpty())
        appendLink(out, "next", "application/atom+xml", head.nextUrl);
    if (!head.authorEmail.isEmpty())
        appendPerson(out, "author", head.authorName, head.authorEmail);
    // A negative number stands for "not given"; zero is a real total and is written.
    if (head.totalResults >= 0) {
        out += "<openSearch:totalResults>";
        out += QByteArray::number(head.totalResults);
        out += "</openSearch:totalResults><openSearch:startIndex>1</openSearch:startIndex>";
    }
    if (head.itemsPerPage >= 0) {
        out += "<openSearch:itemsPerPage>";
        out += QByteArray::number(head.itemsPerPage);
        out += "</openSearch:itemsPerPage>";
    }
    // Inserted unescaped, so it must already be well-formed markup.
    out += head.extra;
    out += '\n';
}

// Writes one item as seen by the given account, which decides about the edit links and supplies
// the titles of parent folders. batchPart is inserted raw ahead of the ID and must be finished
// markup.
void AtomWriter::appendEntry(QByteArray &out, const DocsAccount &account, const DocsItem &item,
                             bool rootElement, const QByteArray &batchPart) const
{
    const QByteArray self = m_urls.entry(item.resourceId);
    const bool writable = account.canWrite(item);
    out += "<entry";
    if (rootElement)
        out += namespaces();
    out += " gd:etag=\"";
    escape(out, etag(item.etagSerial));
    out += "\">";
    out += batchPart;
    out += "<id>";
    escape(out, m_urls.atomId(item.resourceId));
    out += "</id><published>";
    out += date(item.published);
    out += "</published><updated>";
    out += date(item.updated);
    out += "</updated><app:edited>";
    out += date(item.edited);
    out += "</app:edited>";
    // The time needs both the flag and a valid date, while the "viewed" label below depends on the
    // flag alone.
    if (item.viewed && item.lastViewed.isValid()) {
        out += "<gd:lastViewed>";
        out += date(item.lastViewed);
        out += "</gd:lastViewed>";
    }
    out += "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#";
    out += item.kind.toLatin1();
    out += "\" label=\"";
    out += item.kind.toLatin1();
    out += "\"/>";
    if (item.starred)
        appendLabel(out, "starred");
    if (item.hidden)
        appendLabel(out, "hidden");
    if (item.trashed)
        appendLabel(out, "trashed");
    if (item.viewed)
        appendLabel(out, "viewed");
    out += "<title>";
    escape(out, item.title);
    out += "</title><content type=\"";
    escape(out, mimeTypeOf(item));
    out += "\" src=\"";
    escape(out, m_urls.exportUrl(item));
    out += "\"/>";
    appendLink(out, "alternate", "text/html", m_urls.alternate(item));
    appendLink(out, "self", "application/atom+xml", self);
    // Clients without write access get no edit links at all. Folders have no content to replace,
    // so even writers get only the plain edit link for them.
    if (writable) {
        appendLink(out, "edit", "application/atom+xml", self);
        if (!item.isFolder()) {
            appendLink(out, "edit-media", mimeTypeOf(item), m_urls.media(item.resourceId));
            appendLink(out, "http://schemas.google.com/g/2005#resumable-edit-media", "application/atom+xml",
                       m_urls.resumableEdit(item.resourceId));
        }
    }
    for (const QString &parent : item.parents) {
        out += "<link rel=\"http://schemas.google.com/docs/2007#parent\" type=\"application/atom+xml\" href=\"";
        escape(out, m_urls.entry(parent));
        out += "\" title=\"";
        // A parent that the account does not have still gets its link, with an empty title.
        if (const DocsItem *folder = account.item(parent))
            escape(out, folder->title);
        out += "\"/>";
    }
    if (item.kind == QLatin1String("spreadsheet"))
        appendLink(out, "http://schemas.google.com/spreadsheets/2006#worksheetsfeed", "application/atom+xml",
                   m_urls.worksheets(item.key));
    appendPerson(out, "author", item.ownerName, item.ownerEmail);
    out += "<gd:resourceId>";
    escape(out, item.resourceId);
    out += "</gd:resourceId>";
    appendPerson(out, "gd:lastModifiedBy", item.modifiedByName, item.modifiedByEmail);
    out += "<gd:quotaBytesUsed>";
    // Only binary kinds report their size; the other kinds are shown as using 0 bytes.
    out += QByteArray::number(item.isBinaryKind() ? item.content.size : 0);
    out += "</gd:quotaBytesUsed><docs:writersCanInvite value=\"";
    out += item.writersCanInvite ? "true" : "false";
    out += "\"/>";
    if (item.isBinaryKind()) {
        out += "<docs:filename>";
        escape(out, item.filename);
        out += "</docs:filename><docs:suggestedFilename>";
        escape(out, item.filename);
        out += "</docs:suggestedFilename><docs:md5Checksum>";
        out += item.md5Hex;
        out += "</docs:md5Checksum>";
    }
    // Trashed items are marked twice, by this element and by the label above, so both must follow
    // the same flag.
    if (item.trashed)
        out += "<gd:deleted/>";
    // These two links lead to the feeds that AccountHandler::acl() and AccountHandler::revisions()
    // answer.
    out += "<gd:feedLink rel=\"http://schemas.google.com/acl/2007#accessControlList\" href=\"";
    escape(out, m_urls.acl(item.resourceId));
    out += "\"/><gd:feedLink rel=\"http://schemas.google.com/docs/2007/revisions\" href=\"";
    escape(out, m_urls.revisions(item.resourceId));
    out += "\"/></entry>\n";
}

// Makes a complete document from one entry, which is then the root and so has to declare the
// namespaces itself.
QByteArray AtomWriter::entryDocument(const DocsAccount &account, const DocsItem &item) const
{
    QByteArray out = "<?xml version='1.0' encoding='UTF-8'?>\n";
    appendEntry(out, account, item, true);
    return out;
}
