/*
 * Turns an lstat result into a dictionary of typed values, and applies such a dictionary to a path
 * again. Reading by path ends in attributesFromStat, so callers that did their own stat get the
 * same keys and types. Writing touches only the keys present, goes on after a failure, and sums up
 * the outcome in one boolean.
 */
#include "sync/QCFileAttributes.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QVariantMap QCFileAttributes::attributesOfItemAtPath(const QString &path)
{
    return attributesOfItemAtEncodedPath(QFile::encodeName(path));
}

QVariantMap QCFileAttributes::attributesOfItemAtEncodedPath(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return QVariantMap();
    return attributesFromStat(info);
}

QVariantMap QCFileAttributes::attributesFromStat(const struct stat &info)
{
    QString type = NSFileTypeUnknown;
    if (S_ISREG(info.st_mode))
        type = NSFileTypeRegular;
    else if (S_ISDIR(info.st_mode))
        type = NSFileTypeDirectory;
    else if (S_ISLNK(info.st_mode))
        type = NSFileTypeSymbolicLink;
    // QDateTime holds milliseconds, so finer digits are dropped: 5 s and 123456789 ns give 5123.
    const qint64 msecs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return {
        {NSFileType, type},
        {NSFileSize, static_cast<qulonglong>(info.st_size)},
        {NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)},
        {NSFilePosixPermissions, static_cast<uint>(info.st_mode & 07777)},
        {NSFileOwnerAccountID, static_cast<uint>(info.st_uid)},
        {NSFileGroupOwnerAccountID, static_cast<uint>(info.st_gid)},
    };
}

bool QCFileAttributes::setAttributes(const QVariantMap &attributes, const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    if (::lstat(encoded.constData(), &info) != 0)
        return false;
    bool ok = true;
    const bool link = S_ISLNK(info.st_mode);
    // Ownership goes first because changing it can clear the set-user-ID and set-group-ID bits,
    // which the chmod below puts back when the mode asks for them.
    if (attributes.contains(NSFileOwnerAccountID) || attributes.contains(NSFileGroupOwnerAccountID)) {
        // A missing key falls back to the current value, so owner or group can be changed alone.
        const uid_t owner = attributes.value(NSFileOwnerAccountID, info.st_uid).toUInt();
        const gid_t group = attributes.value(NSFileGroupOwnerAccountID, info.st_gid).toUInt();
        if ((owner != info.st_uid || group != info.st_gid) && ::lchown(encoded.constData(), owner, group) != 0)
            ok = false;
    }
    // A link has no permissions of its own on this system.
    if (attributes.contains(NSFilePosixPermissions) && !link) {
        const mode_t mode = attributes.value(NSFilePosixPermissions).toUInt() & 07777;
        if (::chmod(encoded.constData(), mode) != 0)
            ok = false;
    }
    if (attributes.contains(NSFileModificationDate)) {
        const qint64 msecs = attributes.value(NSFileModificationDate).toDateTime().toMSecsSinceEpoch();
        // The access time is left as it is. A date of 5123 ms becomes 5 s and 123000000 ns.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(msecs / 1000), static_cast<long>((msecs % 1000) * 1000000)}};
        if (::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            ok = false;
    }
    return ok;
}
