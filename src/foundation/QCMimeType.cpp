/*
 * Finds the MIME type for a file extension by name alone, with a generic fallback.
 */
#include "foundation/QCMimeType.h"

#include <QMimeDatabase>

QString QCMimeType::mimeTypeForExtension(const QString &extension)
{
    const QString fallback = QStringLiteral("application/x-%1").arg(extension);
    if (extension.isEmpty())
        return fallback;
    static const QMimeDatabase database;
    // Only the name pattern is matched, so no such file needs to exist.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // The database answers its default type when no pattern matches.
    if (!type.isValid() || type.isDefault() || type.name().isEmpty())
        return fallback;
    return type.name();
}
