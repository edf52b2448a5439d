/*
 * Keeps a link as a pool record plus the owner it belongs to. Where the owner's key occurs in the
 * address, a cut record holds a marker character instead, so addresses that differ only in the key
 * come down to the same text. The record does not say which key was cut: expandedHref() needs the
 * right owner to put it back, and rebased() expands with the old owner before it cuts for the new
 * one. Reading cuts around the key it is given; writing gives out the whole address.
 */
#include "dataapi/GDataLink.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"

#include <QVarLengthArray>
#include <QXmlStreamWriter>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Record kinds: a plain address, and an address with the owner's key cut
// out; each for an atom:link and a gd:feedLink.
int plainKind(bool feedLink)
{
    return feedLink ? GDataStringPool::kFeedLinkRecord : GDataStringPool::kLinkRecord;
}
int cutKind(bool feedLink)
{
    return feedLink ? GDataStringPool::kCutFeedLinkRecord : GDataStringPool::kCutLinkRecord;
}
bool isCut(const GDataStringPool::RecordPointer &record)
{
    return record && (record->kind == GDataStringPool::kCutLinkRecord || record->kind == GDataStringPool::kCutFeedLinkRecord);
}
// Stands for the owner's key in a cut address: a character XML 1.0 text can
// never hold. An address that holds it anyway (set by a caller) is never cut.
constexpr char16_t kKeyMarker = u'\u0001';

// The places where `key` (not empty) starts in `text`, left to right and
// not overlapping, into `places`; false when `text` holds the marker (it is
// then never cut). One pass over the address, eight characters at a time.
bool findKeys(QStringView text, QStringView key, QVarLengthArray<qsizetype, 4> &places)
{
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    const qsizetype keySize = key.size();
    const char16_t first = key.utf16()[0];
    const char16_t last = key.utf16()[keySize - 1];
    // The first place an accepted key leaves free. It keeps matches apart: "11" in "1111" is found
    // at 0 and 2, not at 1.
    qsizetype next = 0;
    // A place that starts as the key does is checked at its last character
    // first: most are not the key (a host's address shares its first digit).
    const auto consider = [&](qsizetype at) {
        // The bounds test must come before the read of the key's last character, which could
        // otherwise lie past the text.
        if (at >= next && at + keySize <= size && chars[at + keySize - 1] == last
            && std::equal(chars + at, chars + at + keySize, key.utf16())) {
            places.append(at);
            next = at + keySize;
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(short(first));
    const __m128i markers = _mm_set1_epi16(short(kKeyMarker));
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        // Places from earlier blocks may already be in the list when this gives up, so a caller
        // must not use them after false.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, markers)))
            return false;
        // Character 3 sets bits 6 and 7: bit is 6, and 6 / 2 gives 3 again. The body clears the
        // lower bit and the loop's step the upper one, so each character is tried once.
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(block, firsts))); bits; bits &= bits - 1) {
            const int bit = std::countr_zero(bits);
            bits &= ~(1u << bit); // each character sets two bits
            consider(i + bit / 2);
        }
    }
#endif
    for (; i < size; ++i) {
        if (chars[i] == kKeyMarker)
            return false;
        if (chars[i] == first)
            consider(i);
    }
    return true;
}

// Per thread, so that cutting an address allocates nothing once warm.
QString &scratch()
{
    // One buffer serves all cuts on a thread, so a view into it holds only until the next cut
    // there.
    thread_local QString buffer;
    return buffer;
}

} // namespace

GDataLink::GDataLink(const QString &rel, const QString &type, const QString &href)
    : d(GDataStringPool::shared().record(plainKind(false), {rel, type, href, QStringView(), QStringView()}))
{
}

QStringView GDataLink::ownerKey(QStringView owner)
{
    // Only the first colon counts: "doc:a:b" gives "a:b", "abc" gives itself, and "doc:" gives an
    // empty key. The result is a view into owner, which must outlive it.
    qsizetype colon = 0;
    while (colon < owner.size() && owner[colon] != QLatin1Char(':'))
        ++colon;
    return colon < owner.size() ? owner.mid(colon + 1) : owner;
}

bool GDataLink::isFeedLink(const Record &record)
{
    return record && (record->kind == GDataStringPool::kFeedLinkRecord || record->kind == GDataStringPool::kCutFeedLinkRecord);
}

GDataLink::Record GDataLink::record(const std::array<QStringView, GDataStringPool::kRecordFields> &fields, QStringView owner,
    bool feedLink)
{
    return recordCutAround(fields, ownerKey(owner), feedLink);
}

GDataLink::Record GDataLink::recordCutAround(const std::array<QStringView, GDataStringPool::kRecordFields> &fields, QStringView key,
    bool feedLink)
{
    const QStringView href = fields[kHref];
    QVarLengthArray<qsizetype, 4> places;
    // With no key, a marker already in the address, or no place where the key occurs, the address
    // is kept whole in a plain record. So each marker in a record cut here stands for a key.
    if (key.isEmpty() || !findKeys(href, key, places) || places.isEmpty())
        return GDataStringPool::shared().record(plainKind(feedLink), fields);
    // Written in place: the cut address is never longer than the address.
    QString &cut = scratch();
    cut.resize(href.size());
    QChar *const begin = cut.data();
    QChar *out = begin;
    qsizetype from = 0;
    for (const qsizetype at : places) {
        // With the key 42, "/u/42/d" is written as "/u/", the marker and "/d": seven characters
        // become six.
        std::copy(href.begin() + from, href.begin() + at, out);
        out += at - from;
        *out++ = QChar(kKeyMarker);
        from = at + key.size();
    }
    std::copy(href.begin() + from, href.end(), out);
    out += href.size() - from;
    auto cutFields = fields;
    cutFields[kHref] = QStringView(begin, out - begin);
    return GDataStringPool::shared().record(cutKind(feedLink), cutFields);
}

QString GDataLink::expandedHref(const Record &record, const QString &owner)
{
    if (!record)
        return QString();
    const QString &href = record->fields[kHref];
    if (!isCut(record))
        return href;
    const QStringView key = ownerKey(owner);
    QString result;
    // Each marker gives way to a whole key: six characters with one marker and a key of two make 6
    // + 1 * (2 - 1) = 7.
    result.reserve(href.size() + href.count(QChar(kKeyMarker)) * (key.size() - 1));
    qsizetype from = 0;
    for (qsizetype at = href.indexOf(QChar(kKeyMarker)); at >= 0; at = href.indexOf(QChar(kKeyMarker), from)) {
        result.append(QStringView(href).mid(from, at - from));
        result.append(key);
        from = at + 1;
    }
    result.append(QStringView(href).mid(from));
    return result;
}

GDataLink::Record GDataLink::rebased(const Record &record, const QString &from, const QString &to)
{
    if (!record)
        return record;
    // With the same key on both sides the cut text would come out the same. A plain record may
    // still hold the new owner's key uncut, so it is kept at once only when there is no key to
    // cut.
    if (isCut(record) && ownerKey(from) == ownerKey(to))
        return record;
    if (!isCut(record) && ownerKey(to).isEmpty())
        return record;
    const QString href = expandedHref(record, from);
    const auto &f = record->fields;
    return GDataLink::record({f[kRel], f[kType], href, f[kTitle], f[kETag]}, to, isFeedLink(record));
}

GDataLink::Record GDataLink::recordFor(const QString &owner, bool feedLink) const
{
    if (!d)
        return GDataStringPool::shared().record(plainKind(feedLink), {});
    const auto &f = d->fields;
    // The kind is part of the record, so the other kind has to be built again from the whole
    // address.
    if (isFeedLink(d) != feedLink)
        return record({f[kRel], f[kType], href(), f[kTitle], f[kETag]}, owner, feedLink);
    return rebased(d, m_owner, owner);
}

QString GDataLink::href() const
{
    return expandedHref(d, m_owner);
}

void GDataLink::setField(Field which, const QString &value)
{
    std::array<QString, GDataStringPool::kRecordFields> fields;
    if (d) {
        fields = d->fields;
        // The whole address is taken while d and m_owner still belong together. The new record is
        // plain and has no owner, so a marker left in it could not be turned back into the key.
        fields[kHref] = href();
    }
    fields[which] = value;
    d = GDataStringPool::shared().record(plainKind(false), {fields[0], fields[1], fields[2], fields[3], fields[4]});
    m_owner.clear();
}

bool GDataLink::operator==(const GDataLink &other) const
{
    // The same cut record means the same address only if the keys agree too. Otherwise the texts
    // are compared, so a plain and a cut record of one address can be equal; whether either is a
    // feedLink does not count.
    if (d == other.d && (!isCut(d) || ownerKey(m_owner) == ownerKey(other.m_owner)))
        return true;
    return rel() == other.rel() && type() == other.type() && title() == other.title() && ETag() == other.ETag()
        && href() == other.href();
}

GDataLink GDataLink::readElement(GDataXMLReader &reader)
{
    return GDataLink(readRecord(reader, QStringView()), QString());
}

GDataLink::Record GDataLink::readRecord(GDataXMLReader &reader, QStringView key, bool feedLink)
{
    std::array<QStringView, GDataStringPool::kRecordFields> fields;
    const GDataXMLReader::Attributes attributes = reader.attributes();
    for (const auto &attribute : attributes) {
        const QStringView name = attribute.name();
        if (GDataXMLReader::isText(name, QLatin1String("rel")))
            fields[kRel] = attribute.value();
        else if (GDataXMLReader::isText(name, QLatin1String("href")))
            fields[kHref] = attribute.value();
        else if (GDataXMLReader::isText(name, QLatin1String("type")))
            fields[kType] = attribute.value();
        else if (GDataXMLReader::isText(name, QLatin1String("title")))
            fields[kTitle] = attribute.value();
        else if (GDataXMLReader::isText(name, QLatin1String("etag")))
            fields[kETag] = attribute.value();
    }
    // Made before the reader moves on, as the fields are views of the attributes it has read. An
    // absent attribute leaves its view empty.
    Record link = recordCutAround(fields, key, feedLink);
    reader.skipCurrentElement();
    return link;
}

void GDataLink::write(QXmlStreamWriter &writer, bool feedLink) const
{
    if (feedLink)
        writer.writeEmptyElement(kGDataNamespaceGData, QStringLiteral("feedLink"));
    else
        writer.writeEmptyElement(kGDataNamespaceAtom, QStringLiteral("link"));
    const QString relation = rel();
    const QString mimeType = type();
    const QString linkTitle = title();
    const QString etag = ETag();
    if (!relation.isEmpty())
        writer.writeAttribute(QStringLiteral("rel"), relation);
    if (!mimeType.isEmpty())
        writer.writeAttribute(QStringLiteral("type"), mimeType);
    // Written even when empty, unlike the others. It is the expanded address, since the marker in
    // a cut one is no character XML 1.0 can hold.
    writer.writeAttribute(QStringLiteral("href"), href());
    if (!linkTitle.isEmpty())
        writer.writeAttribute(QStringLiteral("title"), linkTitle);
    if (!etag.isEmpty())
        writer.writeAttribute(kGDataNamespaceGData, QStringLiteral("etag"), etag);
}
