/*
 * Turns a QVariant into CBOR bytes and back. decodeMap builds on decode, which takes exactly one
 * complete value, so a cut or overlong message gives an invalid variant and a reason instead of a
 * partial result.
 */
#include "engineconnection/QGPackedValueCoding.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>

QByteArray QGPackedValueCoding::encode(const QVariant &value)
{
    return QCborValue::fromVariant(value).toCbor();
}

bool QGPackedValueCoding::decode(const QByteArray &bytes, QVariant *value, QString *error)
{
    *value = QVariant();
    QCborParserError parseError;
    const QCborValue decoded = QCborValue::fromCbor(bytes, &parseError);
    if (parseError.error != QCborError::NoError) {
        if (error)
            *error = QStringLiteral("Unreadable packed value at byte %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return false;
    }
    // fromCbor reads the first value only; anything after it is a damaged message.
    QCborStreamReader reader(bytes);
    // Steps over one whole value, nested maps and lists included, so currentOffset() then stands
    // at the first byte after it.
    reader.next();
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size()) {
        if (error)
            *error = QStringLiteral("Packed value followed by %1 stray bytes").arg(bytes.size() - reader.currentOffset());
        return false;
    }
    *value = decoded.toVariant();
    return true;
}

QVariantMap QGPackedValueCoding::decodeMap(const QByteArray &bytes, QString *error)
{
    // No bytes mean an empty map and not a failure, so `error` stays untouched.
    if (bytes.isEmpty())
        return {};
    QVariant value;
    if (!decode(bytes, &value, error))
        return {};
    if (value.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("Packed value is not a dictionary");
        return {};
    }
    return value.toMap();
}
