#include "platform/PropertyList.h"

#include "platform/AtomicFile.h"
#include "platform/PropertyListChecks.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QUtf8StringView>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using PropertyListCheck::DateMillis;
using PropertyListCheck::kMaxDepth;
using PropertyListCheck::kPlistEpochOffset;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QString tooDeep()
{
    return QStringLiteral("property list nested too deeply (more than %1 levels)").arg(kMaxDepth);
}

// `dates`, when there are any, holds the milliseconds of dates that libplist
// reads without them.
QVariant toVariant(plist_t node, int depth, DateMillis *dates, QString *error)
{
    if (depth > kMaxDepth) {
        *error = tooDeep();
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char *v = nullptr;
        plist_get_string_val(node, &v);
        QString s = QString::fromUtf8(v ? v : "");
        std::free(v);
        return QVariant(s);
    }
    case PLIST_DATA: {
        char *v = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &v, &len);
        QByteArray d(v, static_cast<qsizetype>(len));
        std::free(v);
        return QVariant(d);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        std::optional<qint64> ms = dates ? dates->take(PropertyListCheck::dateKey(sec)) : std::nullopt;
        if (!ms) {
            // Whole seconds toward zero and the fraction's size: -2.75 s comes as
            // (-2, 750000). The fraction is a binary real's, rounded to the millisecond.
            const qint64 fraction = std::llround(usec / 1000.0);
            ms = qint64(sec) * 1000 + (sec < 0 ? -fraction : fraction);
        }
        return QVariant(QDateTime::fromMSecsSinceEpoch(kPlistEpochOffset * 1000 + *ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1, dates, error);
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            QVariant v = toVariant(value, depth + 1, dates, error);
            const QString k = QString::fromUtf8(key ? key : "");
            std::free(key);
            if (!v.isValid()) {
                std::free(it);
                return {};
            }
            map.insert(k, v);
        }
        std::free(it);
        return map;
    }
    case PLIST_UID:
    case PLIST_NONE:
        break;
    }
    *error = QStringLiteral("property list holds a value of an unsupported type");
    return {};
}

// The library keeps dates as 32-bit seconds from 2001: about 1933 to 2069.
// Dates outside are written and read through their text here.
bool storableDate(const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max();
}

// Milliseconds from 2001.
qint64 plistMillis(const QDateTime &date)
{
    return date.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
}

// Years 1 to 9999: what the text form spells with its four digits.
bool holdableDate(const QDateTime &date)
{
    if (!date.isValid())
        return false;
    const qint64 ms = plistMillis(date);
    return ms >= PropertyListCheck::kFirstDateMillis && ms <= PropertyListCheck::kLastDateMillis;
}

// The text of a date element, to the millisecond when it has any.
QByteArray dateText(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(utc.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs).toLatin1();
}

// Why a property list cannot hold the value; empty when it can. A container
// is judged by what it holds, each value in turn.
QString scalarRefusal(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble()) ? QString() : QStringLiteral("a property list cannot hold a non-finite number");
    case QMetaType::QString:
        // libplist takes C strings: the text would end at its NUL.
        return value.toString().contains(QChar(u'\0')) ? QStringLiteral("a property list cannot hold a string with a NUL character")
                                                          : QString();
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return QStringLiteral("a property list cannot hold an invalid date");
        if (!holdableDate(date))
            return QStringLiteral("a property list cannot hold the date %1 (only the years 1 to 9999)").arg(date.toString(Qt::ISODate));
        return QString();
    }
    default:
        return QString();
    }
}

// Why `value`, met `depth` levels down, cannot be written, or an empty text.
QString writeRefusal(const QVariant &value, int depth)
{
    return depth > kMaxDepth ? QStringLiteral("value nested too deeply for a property list") : scalarRefusal(value);
}

QString nulKeyRefusal()
{
    return QStringLiteral("a property list cannot hold a key with a NUL character");
}

// Builds the tree depth first, each node before its children, which is the
// order libplist writes them in; `dates` gets, in that order, each date's
// text where libplist would not write it as it is (a fraction of a second,
// which libplist drops, or a date outside its 32-bit range), else an empty text.
plist_t fromVariant(const QVariant &value, int depth, std::vector<QByteArray> *dates, QString *error)
{
    if (const QString refusal = writeRefusal(value, depth); !refusal.isEmpty()) {
        *error = refusal;
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray d = value.toByteArray();
        return plist_new_data(d.constData(), static_cast<uint64_t>(d.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!storableDate(dt)) {
            // A stand-in whose text is replaced by the date's own.
            dates->push_back(dateText(dt));
            return plist_new_date(0, 0);
        }
        const qint64 ms = plistMillis(dt);
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        dates->push_back(rem == 0 ? QByteArray() : dateText(dt));
        return plist_new_date(static_cast<int32_t>(sec), 0);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = fromVariant(item, depth + 1, dates, error);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!PropertyList::canHoldKey(it.key())) {
                *error = nulKeyRefusal();
                plist_free(dict);
                return nullptr;
            }
            const QByteArray key = it.key().toUtf8();
            // Keys that differ only in broken UTF-16 become one key; libplist
            // would replace the first value in place, out of the order the
            // dates were recorded in. The first is kept.
            if (!it.key().isValidUtf16() && plist_dict_get_item(dict, key.constData()))
                continue;
            plist_t child = fromVariant(it.value(), depth + 1, dates, error);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, key.constData(), child);
        }
        return dict;
    }
    default:
        break;
    }
    *error = QStringLiteral("a property list cannot hold a value of type %1")
                 .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid"));
    return nullptr;
}

bool isScalar(QStringView name)
{
    return name == QLatin1String("integer") || name == QLatin1String("real") || name == QLatin1String("date")
        || name == QLatin1String("data");
}

// An XML date as libplist reads it, in whole seconds from 2001 (for a date
// outside its 32 bits, one of the ends), and the date to the millisecond,
// which libplist does not keep.
struct XmlDate {
    qint64 seconds = 0;
    int millis = 0;
    qint64 exact = 0; // milliseconds from 2001
    bool outside = false;
};

// True when the text is a date of the years 1 to 9999.
bool readDate(const QString &raw, XmlDate *date)
{
    QString text = raw.trimmed();
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = text.indexOf(QLatin1Char(','));
    if (point >= 0) {
        // A fraction of the seconds ("…:53.789Z"): taken out, so that the rest
        // gives the whole seconds libplist reads; kept to the millisecond.
        if (point < 3 || text.at(point - 3) != QLatin1Char(':'))
            return false;
        qsizetype end = point + 1;
        int millis = 0;
        int digits = 0;
        for (; end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'); ++end) {
            if (digits < 3) {
                millis = millis * 10 + (text.at(end).unicode() - '0');
                ++digits;
            }
        }
        if (end == point + 1)
            return false;
        for (; digits < 3; ++digits)
            millis *= 10;
        text.remove(point, end - point);
        date->millis = millis;
    }
    const QDateTime whole = QDateTime::fromString(text, Qt::ISODate);
    if (!whole.isValid() || !holdableDate(whole))
        return false;
    date->exact = plistMillis(whole) + date->millis;
    date->outside = !storableDate(whole);
    date->seconds = date->outside ? std::numeric_limits<int32_t>::min() : plistMillis(whole) / 1000;
    return date->exact <= PropertyListCheck::kLastDateMillis;
}

// True when the library reads `text` of element `kind` (integer, real or data)
// as the value it spells.
bool scalarReadsAsWritten(const QString &kind, const QString &raw)
{
    const QString text = raw.trimmed();
    bool ok = false;
    if (kind == QLatin1String("integer")) {
        if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))
            text.mid(2).toULongLong(&ok, 16);
        else if (text.startsWith(QLatin1Char('-')))
            text.toLongLong(&ok, 10);
        else
            text.toULongLong(&ok, 10);
        return ok;
    }
    if (kind == QLatin1String("real")) {
        const QString lower = text.toLower();
        if (lower == QLatin1String("nan") || lower.endsWith(QLatin1String("inf")) || lower.endsWith(QLatin1String("infinity")))
            return true;
        text.toDouble(&ok);
        return ok;
    }
    // data: base64, with any white space between the characters.
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('/')
            && c != QLatin1Char('=') && !c.isSpace())
            return false;
    }
    return true;
}

// libplist's XML reader is lenient with damaged input and recursive; check that
// the text is one complete, well-formed XML document within the limits before
// handing it over, in one pass without recursion. When a date has a fraction,
// puts every date's milliseconds in `dates`.
bool wellFormed(const QByteArray &data, const PropertyListLimits &limits, DateMillis *dates, QString *error)
{
    QXmlStreamReader xml(data);
    bool sawRoot = false;
    qint64 elements = 0;
    int depth = 0;
    std::vector<XmlDate> seenDates;
    // Dates libplist does not read whole: a fraction, or a year outside its range.
    bool inexact = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement())
            continue;
        if (++elements > limits.maxElements) {
            *error = QStringLiteral("property list holds too many elements (more than %1)").arg(limits.maxElements);
            return false;
        }
        // Depth 1 is the plist element, 2 the root value.
        if (++depth > kMaxDepth + 2) {
            *error = QStringLiteral("%1 at line %2").arg(tooDeep()).arg(xml.lineNumber());
            return false;
        }
        if (xml.name() == QLatin1String("plist"))
            sawRoot = true;
        // The library reads a number, date or data it cannot parse (or a date it
        // cannot hold) as some other value without a word; such a file is
        // refused here instead.
        if (isScalar(xml.name())) {
            const QString kind = xml.name().toString();
            const qint64 line = xml.lineNumber();
            const QString text = xml.readElementText();
            --depth; // the end element is read
            if (xml.hasError())
                break;
            bool readsAsWritten = false;
            if (kind == QLatin1String("date")) {
                XmlDate date;
                readsAsWritten = readDate(text, &date);
                if (readsAsWritten) {
                    seenDates.push_back(date);
                    inexact = inexact || date.millis != 0 || date.outside;
                }
            } else {
                readsAsWritten = scalarReadsAsWritten(kind, text);
            }
            if (!readsAsWritten) {
                *error = QStringLiteral("property list holds a malformed or unsupported %1 \"%2\" at line %3")
                             .arg(kind, text.left(64))
                             .arg(line);
                return false;
            }
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("malformed property list at line %1: %2")
                     .arg(xml.lineNumber())
                     .arg(xml.errorString());
        return false;
    }
    if (!sawRoot) {
        *error = QStringLiteral("not a property list (no plist element)");
        return false;
    }
    if (inexact) {
        for (const XmlDate &date : seenDates)
            dates->add(PropertyListCheck::dateKey(date.seconds), date.exact);
    }
    return true;
}

// libplist writes dates in whole seconds ("<date>2026-12-12T17:14:53Z</date>"),
// and a stand-in for a date outside its range: puts each date's own text in
// where there is one, taking the dates in the order they were built, which is
// the order they are written in. libplist escapes '<' in keys and strings, so
// every "<date>" is an element.
bool writeDateTexts(QByteArray *xml, const std::vector<QByteArray> &texts)
{
    static const QByteArray open("<date>");
    static const QByteArray close("</date>");
    QByteArray out;
    out.reserve(xml->size() + 8 * static_cast<qsizetype>(texts.size()));
    qsizetype copied = 0;
    qsizetype searchFrom = 0;
    for (const QByteArray &text : texts) {
        const qsizetype start = xml->indexOf(open, searchFrom);
        const qsizetype end = start < 0 ? -1 : xml->indexOf(close, start + open.size());
        if (end < 0)
            return false;
        searchFrom = end + close.size();
        if (text.isEmpty())
            continue;
        out.append(xml->constData() + copied, start + open.size() - copied);
        out.append(text);
        copied = end;
    }
    if (xml->indexOf(open, searchFrom) >= 0)
        return false;
    out.append(xml->constData() + copied, xml->size() - copied);
    *xml = std::move(out);
    return true;
}

// Writes the XML text of a property list straight from the values, in the
// very layout libplist gives (a tab per level, data in base64 lines of 76
// columns less 8 per level of indent), without building the library's tree
// first: a list of several hundred megabytes is written in a fraction of the
// time and memory. What it does not write itself (a key that is not valid
// UTF-16, a type it does not know) it leaves to the library's writer, which
// decides the same way as ever.
class XmlWriter {
public:
    enum Outcome { Written, Refused, LeftToTheLibrary };

    static constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                    "<plist version=\"1.0\">\n";
    static constexpr char kTail[] = "</plist>\n";

    // With a sink, the text goes there in pieces as it is made, rather than
    // all at once at the end: a large list never takes its whole size in memory.
    explicit XmlWriter(QIODevice *sink = nullptr)
        : m_sink(sink)
    {
    }

    // The text in `out` (none with a sink). Refused: `error` says why (the
    // value, or the sink that failed).
    Outcome write(const QVariant &root, QByteArray *out, QString *error)
    {
        start();
        const Outcome outcome = value(root, 0, error);
        if (outcome != Written)
            return outcome;
        return finish(out, error);
    }

    // A dictionary at the root, its entries as the source gives them.
    Outcome writeDictionary(const PropertyList::DictionarySource &source, QByteArray *out, QString *error)
    {
        start();
        Outcome outcome = Written;
        bool opened = false;
        source([&](const QString &key, const QVariant &value) {
            if (!opened) {
                m_out.append("<dict>\n");
                opened = true;
            }
            outcome = entry(key, value, 0, error);
            return outcome == Written;
        });
        if (outcome != Written)
            return outcome;
        m_out.append(opened ? "</dict>\n" : "<dict/>\n");
        return finish(out, error);
    }

private:
    // How much text is gathered before it goes to the sink.
    static constexpr qsizetype kPiece = qsizetype(4) << 20;

    void start()
    {
        m_out.clear();
        m_out.reserve(m_sink ? kPiece + kPiece / 4 : 4096);
        m_out.append(kHead);
    }

    Outcome finish(QByteArray *out, QString *error)
    {
        m_out.append(kTail);
        if (m_sink)
            return flush(0, error) ? Written : Refused;
        *out = std::move(m_out);
        return Written;
    }

    // A key of the dictionary at `depth` and its value, one level in.
    Outcome entry(const QString &key, const QVariant &value, int depth, QString *error)
    {
        if (!PropertyList::canHoldKey(key)) {
            *error = nulKeyRefusal();
            return Refused;
        }
        // Two such keys may spell the same UTF-8: the library's writer decides which stays.
        if (!key.isValidUtf16())
            return LeftToTheLibrary;
        indent(depth + 1);
        m_out.append("<key>");
        text(key);
        m_out.append("</key>\n");
        if (const Outcome outcome = this->value(value, depth + 1, error); outcome != Written)
            return outcome;
        return flush(kPiece, error) ? Written : Refused;
    }

    // Hands the text to the sink once there is at least `least` of it.
    bool flush(qsizetype least, QString *error)
    {
        if (!m_sink || m_out.size() < std::max<qsizetype>(least, 1))
            return true;
        if (m_sink->write(m_out) != m_out.size()) {
            *error = m_sink->errorString();
            m_sinkFailed = true;
            return false;
        }
        m_out.resize(0);
        return true;
    }

public:
    bool sinkFailed() const { return m_sinkFailed; }

private:
    void indent(int depth) { m_out.append(qsizetype(depth), '\t'); }

    // Text with the three characters libplist escapes; the rest as it is.
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        const char *begin = utf8.constData();
        const char *end = begin + utf8.size();
        const char *run = begin;
        for (const char *c = begin; c != end; ++c) {
            const char *entity = *c == '&' ? "&amp;" : *c == '<' ? "&lt;" : *c == '>' ? "&gt;" : nullptr;
            if (!entity)
                continue;
            m_out.append(run, c - run);
            m_out.append(entity);
            run = c + 1;
        }
        m_out.append(run, end - run);
    }

    void data(const QByteArray &bytes, int depth)
    {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        indent(depth);
        m_out.append("<data>\n");
        const int lineIndent = std::min(depth, 8);
        // Columns of base64 per line, and the bytes they spell.
        const qsizetype perLine = 76 - 8 * lineIndent;
        const qsizetype bytesPerLine = perLine / 4 * 3;
        const qsizetype encodedSize = (bytes.size() + 2) / 3 * 4;
        const qsizetype lines = (encodedSize + perLine - 1) / perLine;
        const qsizetype start = m_out.size();
        const qsizetype needed = start + encodedSize + lines * (lineIndent + 1);
        // Room by doubling: one exact reservation per element would copy the
        // whole text each time.
        if (needed > m_out.capacity())
            m_out.reserve(std::max(needed, 2 * m_out.capacity()));
        // Encoded in place, line by line, straight into the text.
        m_out.resize(needed);
        char *to = m_out.data() + start;
        const auto *from = reinterpret_cast<const unsigned char *>(bytes.constData());
        const auto *end = from + bytes.size();
        while (from < end) {
            std::memset(to, '\t', size_t(lineIndent));
            to += lineIndent;
            const auto *lineEnd = end - from > bytesPerLine ? from + bytesPerLine : end;
            for (; lineEnd - from >= 3; from += 3) {
                const unsigned triple = unsigned(from[0]) << 16 | unsigned(from[1]) << 8 | unsigned(from[2]);
                *to++ = kAlphabet[(triple >> 18) & 63];
                *to++ = kAlphabet[(triple >> 12) & 63];
                *to++ = kAlphabet[(triple >> 6) & 63];
                *to++ = kAlphabet[triple & 63];
            }
            if (lineEnd - from == 2) {
                const unsigned pair = unsigned(from[0]) << 16 | unsigned(from[1]) << 8;
                *to++ = kAlphabet[(pair >> 18) & 63];
                *to++ = kAlphabet[(pair >> 12) & 63];
                *to++ = kAlphabet[(pair >> 6) & 63];
                *to++ = '=';
                from += 2;
            } else if (lineEnd - from == 1) {
                const unsigned single = unsigned(from[0]) << 16;
                *to++ = kAlphabet[(single >> 18) & 63];
                *to++ = kAlphabet[(single >> 12) & 63];
                *to++ = '=';
                *to++ = '=';
                from += 1;
            }
            *to++ = '\n';
        }
        indent(depth);
        m_out.append("</data>\n");
    }

    void scalar(const char *tag, qsizetype tagLength, const QByteArray &body, int depth)
    {
        indent(depth);
        m_out.append('<').append(tag, tagLength).append('>');
        m_out.append(body);
        m_out.append("</", 2).append(tag, tagLength).append(">\n", 2);
    }

    Outcome value(const QVariant &value, int depth, QString *error)
    {
        if (const QString refusal = writeRefusal(value, depth); !refusal.isEmpty()) {
            *error = refusal;
            return Refused;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            indent(depth);
            m_out.append(value.toBool() ? "<true/>\n" : "<false/>\n");
            return Written;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            // The library keeps an unsigned 64-bit value and writes it signed.
            scalar("integer", 7, QByteArray::number(value.toLongLong()), depth);
            return Written;
        case QMetaType::ULongLong:
            scalar("integer", 7, QByteArray::number(static_cast<qint64>(value.toULongLong())), depth);
            return Written;
        case QMetaType::Double:
        case QMetaType::Float: {
            // Seventeen significant digits, whatever the locale; a zero of
            // either sign as the library spells it.
            const double number = value.toDouble();
            char digits[32];
            const auto result = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 17);
            scalar("real", 4, number == 0 ? QByteArray("0.0") : QByteArray(digits, result.ptr - digits), depth);
            return Written;
        }
        case QMetaType::QString:
            indent(depth);
            m_out.append("<string>");
            text(value.toString());
            m_out.append("</string>\n");
            return Written;
        case QMetaType::QByteArray:
            data(value.toByteArray(), depth);
            return Written;
        case QMetaType::QDateTime:
            // The library's text for whole seconds of its range is Qt's ISO
            // text; any other date is written as its own text either way.
            scalar("date", 4, dateText(value.toDateTime()), depth);
            return Written;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            indent(depth);
            if (list.isEmpty()) {
                m_out.append("<array/>\n");
                return Written;
            }
            m_out.append("<array>\n");
            for (const QVariant &item : list) {
                if (const Outcome outcome = this->value(item, depth + 1, error); outcome != Written)
                    return outcome;
                if (!flush(kPiece, error))
                    return Refused;
            }
            indent(depth);
            m_out.append("</array>\n");
            return Written;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap();
            indent(depth);
            if (map.isEmpty()) {
                m_out.append("<dict/>\n");
                return Written;
            }
            m_out.append("<dict>\n");
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (const Outcome outcome = entry(it.key(), it.value(), depth, error); outcome != Written)
                    return outcome;
            }
            indent(depth);
            m_out.append("</dict>\n");
            return Written;
        }
        default:
            return LeftToTheLibrary;
        }
    }

    QByteArray m_out;
    QIODevice *m_sink = nullptr;
    bool m_sinkFailed = false;
};

// Reads an XML property list in one pass over its bytes, straight into
// values, for the lists this program writes and any other in the plain form:
// a declaration, a document type and the plist element, then elements of the
// known kinds without attributes, blanks between them, text with the five
// named entities and character references, numbers and dates in their plain
// spelling. Whatever it meets beyond that (a comment, CDATA, a carriage
// return, a character XML does not allow, a spelling the library reads its
// own way), it leaves to the checked reading through libplist (an invalid
// answer), which then reads it or says why it cannot; so what is read never
// depends on which of the two read it.
class XmlReader {
public:
    static QVariant read(const QByteArray &data, const PropertyListLimits &limits)
    {
        XmlReader reader(data, limits);
        return reader.document();
    }

private:
    // Far inside the depth the checked reading allows.
    static constexpr size_t kMostNesting = kMaxDepth / 2;

    struct Container {
        bool dictionary = false;
        QVariantList list;
        QVariantMap map;
        QString key;
        bool hasKey = false;
    };

    XmlReader(const QByteArray &data, const PropertyListLimits &limits)
        : m_at(data.constData())
        , m_end(data.constData() + data.size())
        , m_limits(limits)
    {
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    void skipBlanks()
    {
        while (m_at < m_end && isBlank(*m_at))
            ++m_at;
    }
    bool startsWith(const char *text, size_t length) const
    {
        return size_t(m_end - m_at) >= length && std::memcmp(m_at, text, length) == 0;
    }
    // Moves past `text` when it comes next.
    bool take(const char *text, size_t length)
    {
        if (!startsWith(text, length))
            return false;
        m_at += length;
        return true;
    }
    // Moves past the next `c`; false when there is none.
    bool skipPast(char c)
    {
        const void *found = std::memchr(m_at, c, size_t(m_end - m_at));
        if (!found)
            return false;
        m_at = static_cast<const char *>(found) + 1;
        return true;
    }

    QVariant document()
    {
        // The library keeps a carriage return that an XML reader turns into a
        // line feed; and a declaration of another encoding is not for this reader.
        if (std::memchr(m_at, '\r', size_t(m_end - m_at)))
            return {};
        if (take("<?xml", 5)) {
            const char *close = m_at;
            if (!skipPast('>') || m_at - close < 2 || m_at[-2] != '?')
                return {};
            const QByteArray declaration(close, m_at - close);
            if (declaration.contains("encoding") && !declaration.contains("\"UTF-8\"") && !declaration.contains("'UTF-8'"))
                return {};
        }
        skipBlanks();
        if (take("<!DOCTYPE", 9)) {
            const char *type = m_at;
            if (!skipPast('>') || std::memchr(type, '[', size_t(m_at - type)))
                return {};
        }
        skipBlanks();
        if (!take("<plist", 6) || m_at == m_end || !(*m_at == '>' || isBlank(*m_at)) || !skipPast('>') || m_at[-2] == '/')
            return {};
        if (!values())
            return {};
        skipBlanks();
        if (m_at != m_end || !m_root.isValid())
            return {};
        return m_root;
    }

    // The name of the tag that begins here ("<name>", "<name/>" or "</name>"), moved past.
    enum class Tag { Open, Empty, Close };
    bool tag(QByteArray *name, Tag *kind)
    {
        if (m_at == m_end || *m_at != '<')
            return false;
        ++m_at;
        *kind = Tag::Open;
        if (m_at < m_end && *m_at == '/') {
            *kind = Tag::Close;
            ++m_at;
        }
        const char *begin = m_at;
        while (m_at < m_end && *m_at >= 'a' && *m_at <= 'z')
            ++m_at;
        if (m_at == begin || m_at == m_end)
            return false;
        *name = QByteArray::fromRawData(begin, m_at - begin);
        if (*m_at == '/' && *kind == Tag::Open) {
            *kind = Tag::Empty;
            ++m_at;
        }
        return take(">", 1);
    }

    // The values inside the root element, up to its end.
    bool values()
    {
        QByteArray name;
        Tag kind = Tag::Open;
        while (true) {
            skipBlanks();
            if (!tag(&name, &kind))
                return false;
            if (kind == Tag::Close) {
                if (m_stack.empty())
                    return name == "plist";
                Container done = std::move(m_stack.back());
                m_stack.pop_back();
                if (done.dictionary ? (name != "dict" || done.hasKey) : name != "array")
                    return false;
                if (!add(done.dictionary ? QVariant(std::move(done.map)) : QVariant(std::move(done.list))))
                    return false;
                continue;
            }
            if (++m_elements > m_limits.maxElements)
                return false;
            if (name == "dict" || name == "array") {
                const bool dictionary = name == "dict";
                if (kind == Tag::Empty) {
                    if (!add(dictionary ? QVariant(QVariantMap()) : QVariant(QVariantList())))
                        return false;
                    continue;
                }
                if (m_stack.size() >= kMostNesting)
                    return false;
                Container container;
                container.dictionary = dictionary;
                m_stack.push_back(std::move(container));
                continue;
            }
            if (name == "key") {
                if (m_stack.empty() || !m_stack.back().dictionary || m_stack.back().hasKey)
                    return false;
                if (!text(name, kind, &m_stack.back().key))
                    return false;
                m_stack.back().hasKey = true;
                continue;
            }
            QVariant value;
            if (!scalar(name, kind, &value) || !add(std::move(value)))
                return false;
        }
    }

    bool scalar(const QByteArray &name, Tag kind, QVariant *value)
    {
        if (name == "true" || name == "false") {
            const bool truth = name == "true";
            if (kind != Tag::Empty && !take(truth ? "</true>" : "</false>", truth ? 7 : 8))
                return false;
            *value = truth;
            return true;
        }
        if (name == "string") {
            QString body;
            if (!text(name, kind, &body))
                return false;
            *value = std::move(body);
            return true;
        }
        const bool integer = name == "integer";
        const bool real = name == "real";
        const bool date = name == "date";
        const bool data = name == "data";
        if ((!integer && !real && !date && !data) || kind == Tag::Empty)
            return false;
        // Plain characters up to the end tag: no entity, no markup.
        const char *begin = m_at;
        const void *close = std::memchr(m_at, '<', size_t(m_end - m_at));
        if (!close)
            return false;
        m_at = static_cast<const char *>(close);
        const QByteArray body = QByteArray::fromRawData(begin, m_at - begin);
        QByteArray endName;
        Tag endKind = Tag::Open;
        if (body.contains('&') || !tag(&endName, &endKind) || endKind != Tag::Close || endName != name)
            return false;
        if (integer)
            return readInteger(body, value);
        if (real)
            return readReal(body, value);
        if (date)
            return readPlainDate(body, value);
        QByteArray packed(body.size(), Qt::Uninitialized);
        packed.truncate(std::remove_copy_if(body.cbegin(), body.cend(), packed.begin(), isBlank) - packed.begin());
        auto decoded = QByteArray::fromBase64Encoding(std::move(packed), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *value = std::move(*decoded);
        return true;
    }

    // The text of a key or string element, up to its end tag: characters XML
    // allows, in valid UTF-8, with entities and character references.
    bool text(const QByteArray &name, Tag kind, QString *out)
    {
        out->clear();
        if (kind == Tag::Empty)
            return true;
        const char *begin = m_at;
        const void *close = std::memchr(m_at, '<', size_t(m_end - m_at));
        if (!close)
            return false;
        m_at = static_cast<const char *>(close);
        const char *end = m_at;
        QByteArray endName;
        Tag endKind = Tag::Open;
        if (!tag(&endName, &endKind) || endKind != Tag::Close || endName != name)
            return false;
        bool plain = true;
        for (const char *c = begin; c != end; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 && byte != '\t' && byte != '\n')
                return false;
            if (byte == '&' || byte == ']' || byte >= 0x80)
                plain = false;
        }
        if (plain) {
            *out = QString::fromLatin1(begin, end - begin);
            return true;
        }
        const QByteArray raw = QByteArray::fromRawData(begin, end - begin);
        if (raw.contains("]]>") || !QUtf8StringView(raw).isValidUtf8())
            return false;
        if (!raw.contains('&')) {
            *out = QString::fromUtf8(raw);
            return checkCharacters(*out);
        }
        QByteArray decoded;
        decoded.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size();) {
            if (raw.at(i) != '&') {
                decoded.append(raw.at(i++));
                continue;
            }
            const qsizetype semicolon = raw.indexOf(';', i);
            if (semicolon < 0)
                return false;
            const QByteArray entity = raw.mid(i + 1, semicolon - i - 1);
            i = semicolon + 1;
            if (entity == "amp")
                decoded.append('&');
            else if (entity == "lt")
                decoded.append('<');
            else if (entity == "gt")
                decoded.append('>');
            else if (entity == "quot")
                decoded.append('"');
            else if (entity == "apos")
                decoded.append('\'');
            else if (entity.startsWith('#')) {
                bool ok = false;
                const uint code = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16) : entity.mid(1).toUInt(&ok, 10);
                const bool allowed = code == 0x9 || code == 0xA || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD)
                                  || (code >= 0x10000 && code <= 0x10FFFF);
                if (!ok || !allowed || entity.size() < 2 || entity.at(1) == '+' || entity.at(1) == '-')
                    return false;
                const char32_t character = char32_t(code);
                decoded.append(QString::fromUcs4(&character, 1).toUtf8());
            } else {
                return false;
            }
        }
        *out = QString::fromUtf8(decoded);
        return checkCharacters(*out);
    }

    // No character that XML does not allow (U+FFFE, U+FFFF).
    static bool checkCharacters(const QString &text)
    {
        return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() == 0xFFFE || c.unicode() == 0xFFFF; });
    }

    static bool allDigits(const char *begin, const char *end)
    {
        return begin != end && std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
    }

    // Decimal digits with an optional minus; what does not fit is left to the library.
    static bool readInteger(const QByteArray &text, QVariant *value)
    {
        const bool negative = text.startsWith('-');
        if (!allDigits(text.cbegin() + (negative ? 1 : 0), text.cend()))
            return false;
        bool ok = false;
        // The library reads a positive number as unsigned 64 bits and hands it out signed.
        const qint64 number = negative ? text.toLongLong(&ok) : static_cast<qint64>(text.toULongLong(&ok));
        if (!ok)
            return false;
        *value = number;
        return true;
    }

    // Digits, a point and digits, an exponent: a finite number.
    static bool readReal(const QByteArray &text, QVariant *value)
    {
        const char *at = text.cbegin();
        const char *end = text.cend();
        if (at != end && *at == '-')
            ++at;
        const char *exponent = std::find_if(at, end, [](char c) { return c == 'e' || c == 'E'; });
        const char *point = std::find(at, exponent, '.');
        if (!allDigits(at, point) || (point != exponent && !allDigits(point + 1, exponent)))
            return false;
        if (exponent != end) {
            const char *power = exponent + 1;
            if (power != end && (*power == '-' || *power == '+'))
                ++power;
            if (!allDigits(power, end))
                return false;
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        *value = number;
        return true;
    }

    // "YYYY-MM-DDTHH:MM:SSZ", with a fraction of the seconds or without.
    static bool readPlainDate(const QByteArray &text, QVariant *value)
    {
        static constexpr char shape[] = "dddd-dd-ddTdd:dd:dd";
        constexpr qsizetype shapeSize = sizeof shape - 1;
        if (text.size() < 20 || !text.endsWith('Z'))
            return false;
        for (qsizetype i = 0; i < shapeSize; ++i) {
            const char c = text.at(i);
            if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i])
                return false;
        }
        if (text.size() > 20 && (text.at(19) != '.' || !allDigits(text.cbegin() + 20, text.cend() - 1)))
            return false;
        XmlDate date;
        if (!readDate(QString::fromLatin1(text), &date))
            return false;
        *value = QDateTime::fromMSecsSinceEpoch(kPlistEpochOffset * 1000 + date.exact, Qt::UTC);
        return true;
    }

    bool add(QVariant value)
    {
        if (m_stack.empty()) {
            if (m_root.isValid())
                return false;
            m_root = std::move(value);
            return true;
        }
        Container &container = m_stack.back();
        if (!container.dictionary) {
            container.list.append(std::move(value));
            return true;
        }
        if (!container.hasKey)
            return false;
        container.map.insert(container.key, std::move(value));
        container.hasKey = false;
        return true;
    }

    const char *m_at;
    const char *m_end;
    const PropertyListLimits &m_limits;
    std::vector<Container> m_stack;
    QVariant m_root;
    // The plist element counts as one, as the checked reading counts it.
    qint64 m_elements = 1;
};

qint64 byteLimit(const PropertyListLimits &limits)
{
    return std::min<qint64>(limits.maxBytes, std::numeric_limits<int32_t>::max());
}

QString tooLarge(qint64 size, qint64 limit)
{
    return QStringLiteral("property list too large (%1 bytes, more than %2)").arg(size).arg(limit);
}

} // namespace

QVariant PropertyList::fromData(const QByteArray &data, QString *error, const PropertyListLimits &limits)
{
    QString localError;
    QString *err = error ? error : &localError;
    if (data.isEmpty()) {
        *err = QStringLiteral("empty property list");
        return {};
    }
    if (data.size() > byteLimit(limits)) {
        *err = tooLarge(data.size(), byteLimit(limits));
        return {};
    }
    if (!data.startsWith("bplist00")) {
        QVariant read = XmlReader::read(data, limits);
        if (read.isValid())
            return read;
    }
    return fromDataThroughLibrary(data, error, limits);
}

QVariant PropertyList::fromDataThroughLibrary(const QByteArray &data, QString *error, const PropertyListLimits &limits)
{
    QString localError;
    QString *err = error ? error : &localError;
    if (data.isEmpty()) {
        *err = QStringLiteral("empty property list");
        return {};
    }
    if (data.size() > byteLimit(limits)) {
        *err = tooLarge(data.size(), byteLimit(limits));
        return {};
    }
    const bool binary = data.startsWith("bplist00");
    DateMillis dates;
    if (binary ? !PropertyListCheck::checkBinary(data, &dates, err) : !wellFormed(data, limits, &dates, err))
        return {};
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root);
    else
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    PlistPtr guard(root);
    if (!root) {
        *err = binary ? QStringLiteral("malformed binary property list")
                      : QStringLiteral("malformed property list");
        return {};
    }
    return toVariant(root, 0, dates.isEmpty() ? nullptr : &dates, err);
}

QByteArray PropertyList::toXml(const QVariant &value, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    {
        QByteArray written;
        switch (XmlWriter().write(value, &written, err)) {
        case XmlWriter::Written:
            return written;
        case XmlWriter::Refused:
            return {};
        case XmlWriter::LeftToTheLibrary:
            err->clear();
            break;
        }
    }
    return toXmlThroughLibrary(value, error);
}

QByteArray PropertyList::toXmlThroughLibrary(const QVariant &value, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    std::vector<QByteArray> dates;
    PlistPtr root(fromVariant(value, 0, &dates, err));
    if (!root)
        return {};
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (!xml) {
        *err = QStringLiteral("cannot serialise property list");
        return {};
    }
    QByteArray out(xml, static_cast<qsizetype>(len));
    std::free(xml);
    if (std::any_of(dates.cbegin(), dates.cend(), [](const QByteArray &text) { return !text.isEmpty(); }) && !writeDateTexts(&out, dates)) {
        *err = QStringLiteral("cannot serialise property list: its dates are not where they were built");
        return {};
    }
    return out;
}

bool PropertyList::canHold(const QVariant &value, QString *why)
{
    const QString refusal = scalarRefusal(value);
    if (!refusal.isEmpty() && why)
        *why = refusal;
    return refusal.isEmpty();
}

bool PropertyList::canHoldKey(const QString &key)
{
    return !key.contains(QChar(u'\0'));
}

QVariant PropertyList::readFile(const QString &path, QString *error, const PropertyListLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    if (file.size() > byteLimit(limits)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, tooLarge(file.size(), byteLimit(limits)));
        return {};
    }
    const QByteArray data = file.readAll();
    QString why;
    QVariant v = fromData(data, &why, limits);
    if (!v.isValid() && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return v;
}

namespace {

// Writes through the direct writer into a file that replaces the target once
// whole; `write` runs the writer. Answers whether it is written; when the
// writer left the value to the library, nothing is and `leftToTheLibrary` says so.
template<typename Write>
bool writeDirectly(const QString &path, Write write, bool *leftToTheLibrary, QString *error)
{
    const auto stream = [&](QIODevice &file, QString *failure) {
        XmlWriter writer(&file);
        QString why;
        switch (write(writer, &why)) {
        case XmlWriter::Written:
            return true;
        case XmlWriter::Refused:
            *failure = writer.sinkFailed() ? QStringLiteral("cannot write %1: %2").arg(path, why) : QStringLiteral("%1: %2").arg(path, why);
            return false;
        case XmlWriter::LeftToTheLibrary:
            *leftToTheLibrary = true;
            return false;
        }
        return false;
    };
    return AtomicFile::writeWith(path, stream, error);
}

// What the direct writer leaves to the library: the text the library writes,
// into a file that replaces the target once whole.
bool writeThroughLibrary(const QString &path, const QVariant &value, QString *error)
{
    QString why;
    const QByteArray xml = PropertyList::toXmlThroughLibrary(value, &why);
    if (xml.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return AtomicFile::write(path, xml, error);
}

} // namespace

bool PropertyList::writeFile(const QString &path, const QVariant &value, QString *error)
{
    // Written as it is made, into a file that replaces the target once whole.
    bool leftToTheLibrary = false;
    const auto write = [&value](XmlWriter &writer, QString *why) { return writer.write(value, nullptr, why); };
    if (writeDirectly(path, write, &leftToTheLibrary, error))
        return true;
    return leftToTheLibrary && writeThroughLibrary(path, value, error);
}

bool PropertyList::writeDictionaryFile(const QString &path, const DictionarySource &source, QString *error)
{
    bool leftToTheLibrary = false;
    const auto write = [&source](XmlWriter &writer, QString *why) { return writer.writeDictionary(source, nullptr, why); };
    if (writeDirectly(path, write, &leftToTheLibrary, error))
        return true;
    if (!leftToTheLibrary)
        return false;
    // A key the direct writer leaves to the library: the whole dictionary,
    // written by the library as writeFile has it written.
    QVariantMap whole;
    source([&whole](const QString &key, const QVariant &value) {
        whole.insert(key, value);
        return true;
    });
    return writeThroughLibrary(path, whole, error);
}
