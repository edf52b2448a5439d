#pragma once

#include <QImage>
#include <QString>

// String helpers of the widget layer.
namespace QCCocoaStringExtensions {

// The string with every line feed, carriage return, line separator (U+2028)
// and paragraph separator (U+2029) replaced by one blank each, so a CR LF pair
// gives two blanks.
QString stringByRemovingNewLines(const QString &string);

// The MIME type of a file extension (without the dot), or
// "application/x-<extension>" with the extension as given when none is known.
// Safe on any thread.
QString mimeTypeForExtension(const QString &extension);

// QCImageExtensions::fileExtensionIconForPath / fileSystemIconForPath of the
// path (main thread only).
QImage fileExtensionIcon(const QString &path);
QImage fileSystemIcon(const QString &path);

} // namespace QCCocoaStringExtensions
