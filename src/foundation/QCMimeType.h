#pragma once

#include <QString>

// MIME types of file extensions, from the system's shared MIME database.
class QCMimeType {
public:
    // The database's type for a file with this extension (given as is, without
    // the dot), or "application/x-<extension>" when the database knows none.
    static QString mimeTypeForExtension(const QString &extension);
};
