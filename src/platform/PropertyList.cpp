#include "platform/PropertyList.h"

#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kPlistEpochOffset = 978307200;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant toVariant(plist_t node, int depth, QString *error)
{
    if (depth > 512) {
        *error = QStringLiteral("property list nested too deeply");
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
        const qint64 ms = (kPlistEpochOffset + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1, error);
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
            QVariant v = toVariant(value, depth + 1, error);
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
bool storableDate(const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max();
}

plist_t fromVariant(const QVariant &value, int depth, QString *error)
{
    if (depth > 512) {
        *error = QStringLiteral("value nested too deeply for a property list");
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
        if (!std::isfinite(value.toDouble())) {
            *error = QStringLiteral("a property list cannot hold a non-finite number");
            return nullptr;
        }
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray d = value.toByteArray();
        return plist_new_data(d.constData(), static_cast<uint64_t>(d.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) {
            *error = QStringLiteral("a property list cannot hold an invalid date");
            return nullptr;
        }
        const qint64 ms = dt.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        if (!storableDate(dt)) {
            *error = QStringLiteral("a property list cannot hold the date %1").arg(dt.toString(Qt::ISODate));
            return nullptr;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = fromVariant(item, depth + 1, error);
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
            plist_t child = fromVariant(it.value(), depth + 1, error);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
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

// True when the library reads `text` of element `kind` as the value it spells.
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
    if (kind == QLatin1String("date")) {
        const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        return date.isValid() && storableDate(date);
    }
    // data: base64, with any white space between the characters.
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('/')
            && c != QLatin1Char('=') && !c.isSpace())
            return false;
    }
    return true;
}

// libplist's XML reader is lenient with damaged input; check that the text is
// one complete, well-formed XML document before handing it over.
bool wellFormed(const QByteArray &data, QString *error)
{
    QXmlStreamReader xml(data);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("plist"))
            sawRoot = true;
        // The library reads a number, date or data it cannot parse (or a date it
        // cannot hold) as some other value without a word; such a file is
        // refused here instead.
        if (xml.isStartElement() && isScalar(xml.name())) {
            const QString kind = xml.name().toString();
            const qint64 line = xml.lineNumber();
            const QString text = xml.readElementText();
            if (xml.hasError())
                break;
            if (!scalarReadsAsWritten(kind, text)) {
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
    return true;
}

} // namespace

QVariant PropertyList::fromData(const QByteArray &data, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    if (data.isEmpty()) {
        *err = QStringLiteral("empty property list");
        return {};
    }
    if (data.size() > std::numeric_limits<int32_t>::max()) {
        *err = QStringLiteral("property list too large");
        return {};
    }
    const bool binary = data.startsWith("bplist00");
    if (!binary && !wellFormed(data, err))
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
    return toVariant(root, 0, err);
}

QByteArray PropertyList::toXml(const QVariant &value, QString *error)
{
    QString localError;
    QString *err = error ? error : &localError;
    PlistPtr root(fromVariant(value, 0, err));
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
    return out;
}

QVariant PropertyList::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray data = file.readAll();
    QString why;
    QVariant v = fromData(data, &why);
    if (!v.isValid() && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return v;
}

bool PropertyList::writeFile(const QString &path, const QVariant &value, QString *error)
{
    QString why;
    const QByteArray xml = toXml(value, &why);
    if (xml.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return AtomicFile::write(path, xml, error);
}
