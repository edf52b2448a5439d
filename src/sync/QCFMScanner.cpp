/*
 * Lists one folder of the local disk with the POSIX directory calls and turns each entry into a
 * scan item with its attributes and, for a link, its target. Names are handled as raw bytes for
 * the system calls and as text in the result. The listing counts as complete only when the
 * directory was read to its end.
 */
#include "sync/QCFMScanner.h"

#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

QCFSFolderListing QCFMScanner::itemsInFolder(const QString &folder)
{
    QCFSFolderListing listing;
    // With a base of "/srv/a", the folder "/" gives "/srv/a" and "/x" gives "/srv/a/x".
    const QByteArray base = QFile::encodeName(folder == QLatin1String("/") ? basePath() : basePath() + folder);
    DIR *dir = ::opendir(base.constData());
    if (!dir) {
        // A folder gone since its parent was listed has nothing to tell; the
        // served folder itself gone (unmounted, moved away) is a failure, not
        // an empty side.
        listing.missing = errno == ENOENT && folder != QLatin1String("/");
        listing.error = reason(errno);
        return listing;
    }
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                listing.error = reason(errno);
                // A half-read folder must not pass for a full one, or the unread entries would
                // look deleted.
                listing.items.clear();
                ::closedir(dir);
                return listing;
            }
            break;
        }
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        // A name that doesn't encode back to the same bytes couldn't be used to find the file
        // again.
        if (QFile::encodeName(name) != raw) {
            listing.problems.append(QStringLiteral("Left out an item in %1 whose name is not valid UTF-8 (%2).")
                                        .arg(folder, QString::fromLatin1(raw.toPercentEncoding())));
            continue;
        }
        const QByteArray full = base + '/' + raw;
        struct stat info;
        // An entry gone since the listing is simply not there.
        if (::lstat(full.constData(), &info) != 0)
            continue;
        QCFSScanItem item;
        item.path = QCPathUtils::stringByAppendingPathComponent(folder, name);
        item.attributes = QCFileAttributes::attributesFromStat(info);
        if (S_ISLNK(info.st_mode)) {
            // readlink() adds no terminating zero, so the buffer is cut to the returned length.
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(full.constData(), target.data(), target.size());
            if (length >= 0)
                item.symbolicLinkDestination = QFile::decodeName(target.left(length));
        }
        listing.items.append(item);
    }
    ::closedir(dir);
    listing.listed = true;
    return listing;
}
