#pragma once

#include <QDataStream>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Decoding that turns the null placeholder (a QVariant holding nullptr) into
// "nothing" (an invalid QVariant), so callers never see the placeholder.
class QCCoderExtensions {
public:
    static QVariant decodeSafeObjectForKey(const QVariantMap &archive, const QString &key);
    // Reads the next value from the stream; invalid on the placeholder or a read failure.
    static QVariant decodeSafeObject(QDataStream &stream);
    static QVariant safeObject(const QVariant &decoded);
};
