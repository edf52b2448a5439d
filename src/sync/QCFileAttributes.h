#pragma once

#include "foundation/QCFileManagerExtensions.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

struct stat;

// Keys and values of a file's attribute dictionary (a sync file's `metaData`),
// under the names the rest of the system knows them by. Owner, group and
// permission keys come from QCFileManagerExtensions.
CORDWYN_CONSTANT(NSFileType);
CORDWYN_CONSTANT(NSFileSize);
CORDWYN_CONSTANT(NSFileModificationDate);
// Kept in attribute dictionaries; Linux file systems report no creation date.
CORDWYN_CONSTANT(NSFileCreationDate);
CORDWYN_CONSTANT(NSFileTypeRegular);
CORDWYN_CONSTANT(NSFileTypeDirectory);
CORDWYN_CONSTANT(NSFileTypeSymbolicLink);
CORDWYN_CONSTANT(NSFileTypeUnknown);

// Reads and writes those attributes on the disk. A symbolic link is never
// followed: its own attributes are read and written.
class QCFileAttributes {
public:
    // Empty when nothing is at the path.
    static QVariantMap attributesOfItemAtPath(const QString &path);
    static QVariantMap attributesOfItemAtEncodedPath(const QByteArray &path);
    static QVariantMap attributesFromStat(const struct stat &info);
    // Sets the permissions, the modification date, and the owner and group
    // where they differ; false when any of them could not be set.
    static bool setAttributes(const QVariantMap &attributes, const QString &path);
};
