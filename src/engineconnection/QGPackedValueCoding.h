#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The one encoding in which property-list values cross the session bus:
// CBOR in a byte array. Dates stay dates, data stays data, and nil (an
// invalid QVariant) stays nil, in maps and lists alike. Integers come back as
// 64-bit numbers; readers convert with toUInt(), toInt() and the like.
class QGPackedValueCoding {
public:
    static QByteArray encode(const QVariant &value);
    // False, with the reason, when the bytes are not one complete value;
    // `value` is then left invalid.
    static bool decode(const QByteArray &bytes, QVariant *value, QString *error = nullptr);
    // The map the bytes encode; empty when they are empty or encode anything else.
    static QVariantMap decodeMap(const QByteArray &bytes, QString *error = nullptr);
};
