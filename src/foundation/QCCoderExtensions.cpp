/*
 * Passes values from a map or a stream through one filter that replaces the null placeholder with
 * an invalid QVariant.
 */
#include "foundation/QCCoderExtensions.h"

QVariant QCCoderExtensions::safeObject(const QVariant &decoded)
{
    if (decoded.metaType() == QMetaType::fromType<std::nullptr_t>())
        return {};
    return decoded;
}

QVariant QCCoderExtensions::decodeSafeObjectForKey(const QVariantMap &archive, const QString &key)
{
    return safeObject(archive.value(key));
}

QVariant QCCoderExtensions::decodeSafeObject(QDataStream &stream)
{
    QVariant value;
    stream >> value;
    // The stream keeps its error status until it is reset, so after one failed read later calls
    // give invalid values too.
    if (stream.status() != QDataStream::Ok)
        return {};
    return safeObject(value);
}
