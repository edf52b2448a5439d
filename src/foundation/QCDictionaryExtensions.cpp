/*
 * Reads values and texts out of nested maps that represent XML. A path is followed one key at a
 * time, and the value it ends at is then searched for its inner text.
 */
#include "foundation/QCDictionaryExtensions.h"

#include "foundation/QCObjectExtensions.h"

#include <QStringList>

QString QCDictionaryExtensions::innerText(const QVariant &dictionary)
{
    // The type must match exactly; a plain text at the end of a path is not a map and gives a null
    // string.
    if (dictionary.metaType() != QMetaType::fromType<QVariantMap>())
        return QString();
    const QVariant text = dictionary.toMap().value(QStringLiteral("innerText"));
    if (text.metaType() == QMetaType::fromType<QString>())
        return text.toString();
    if (text.metaType() == QMetaType::fromType<QVariantList>()) {
        // A list may mix texts with other values; the first text wins and the others are ignored.
        for (const QVariant &element : text.toList()) {
            if (element.metaType() == QMetaType::fromType<QString>())
                return element.toString();
        }
    }
    return QString();
}

QVariant QCDictionaryExtensions::valueForXMLPath(const QVariant &dictionary, const QString &path)
{
    QVariant value = dictionary;
    // Empty parts are skipped, so "/a//b/" walks a, then b, and an empty path returns the starting
    // value itself.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        value = QCObjectExtensions::valueForKey(value, part);
    return value;
}

QString QCDictionaryExtensions::innerTextForXMLPath(const QVariant &dictionary, const QString &path)
{
    return innerText(valueForXMLPath(dictionary, path));
}
