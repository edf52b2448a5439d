/*
 * Swaps line breaks for blanks in a copy of the string, and hands MIME type and icon lookups on to
 * QCMimeType and QCImageExtensions.
 */
#include "interfacekit/QCCocoaStringExtensions.h"

#include "foundation/QCMimeType.h"
#include "interfacekit/QCImageExtensions.h"

namespace QCCocoaStringExtensions {

QString stringByRemovingNewLines(const QString &string)
{
    QString result = string;
    // Each replacement is one unit for one unit, so the length and every other position stay as in
    // the argument.
    for (QChar &c : result) {
        const char16_t unit = c.unicode();
        if (unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029)
            c = QLatin1Char(' ');
    }
    return result;
}

QString mimeTypeForExtension(const QString &extension)
{
    return QCMimeType::mimeTypeForExtension(extension);
}

QImage fileExtensionIcon(const QString &path)
{
    return QCImageExtensions::fileExtensionIconForPath(path);
}

QImage fileSystemIcon(const QString &path)
{
    return QCImageExtensions::fileSystemIconForPath(path);
}

} // namespace QCCocoaStringExtensions
