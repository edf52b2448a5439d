/*
 * Serves the library folder to the sync engine as a folder provider, with rules on which paths
 * count and what may be removed. The root is taken from the data layer at each start() and cleared
 * at stop(). The removing methods check the path's depth, the kind of item on disk or both before
 * they touch anything.
 */
#include "syncengine/QGLocalSyncProvider.h"

#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncFileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The kind of item at an absolute path, links not followed.
enum class ItemKind { Missing, Directory, Regular, Other };

// A symbolic link is Other even when it points to a folder or file, so the removing methods do not
// act through it. A path that lstat() cannot examine for whatever reason counts as Missing.
ItemKind itemKind(const QString &absolute)
{
    struct stat info;
    if (absolute.isEmpty() || ::lstat(QFile::encodeName(absolute).constData(), &info) != 0)
        return ItemKind::Missing;
    if (S_ISDIR(info.st_mode))
        return ItemKind::Directory;
    if (S_ISREG(info.st_mode))
        return ItemKind::Regular;
    return ItemKind::Other;
}

} // namespace

QGLocalSyncProvider::QGLocalSyncProvider(QObject *parent) : QCFolderSyncProvider(QString(), parent)
{
}

void QGLocalSyncProvider::start()
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    if (!root.isEmpty() && !QDir().mkpath(root))
        QCLOG(2, QStringLiteral("Could not make the library folder %1").arg(root));
    // The base class needs its path before it starts. This happens even when the root is empty or
    // could not be made.
    setLocalPath(root);
    QCFolderSyncProvider::start();
}

void QGLocalSyncProvider::stop()
{
    // The base class stops while it still has its path; only then is the path cleared.
    QCFolderSyncProvider::stop();
    setLocalPath(QString());
}

// Works on the path's text alone, without looking at the disk. "/doc/Revisions/1.txt" is refused
// for its second component, whatever its extension.
bool QGLocalSyncProvider::acceptsPath(const QString &path) const
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        // The engine's own files: a document's properties, and downloads and
        // unpackings under way.
        if (component == QLatin1String(".cordwyn") || component.startsWith(QGSyncFileTransfer::TemporaryNamePrefix))
            return false;
    }
    // A document's local revisions are the engine's snapshots, not documents.
    if (components.size() > 2 && components.at(1) == QLatin1String("Revisions"))
        return false;
    return QGDataLayer::supportsFileExtension(QFileInfo(path).suffix());
}

// Removes a whole document: "/doc" as a folder and "/doc/file" as a regular file both lead to
// "/doc". Anything deeper, a regular file at the top level or a link is left in place with a log
// line; a missing item just answers false.
bool QGLocalSyncProvider::removeFileAtPath(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString absolute = absolutePathForRelativePath(path);
    QString folder;
    switch (itemKind(absolute)) {
    case ItemKind::Directory:
        // Only a document's own folder.
        if (components.size() == 1)
            folder = QLatin1Char('/') + components.first();
        break;
    case ItemKind::Regular:
        // A document's file: the folder it lies in directly.
        if (components.size() == 2)
            folder = QLatin1Char('/') + components.first();
        break;
    default:
        break;
    }
    if (folder.isEmpty()) {
        if (!absolute.isEmpty() && itemKind(absolute) != ItemKind::Missing)
            QCLOG(2, QStringLiteral("Left %1 in place: it is not a document's folder or file").arg(path));
        return false;
    }
    return QCFolderSyncProvider::removeFileAtPath(folder);
}

// Deletes the one regular file and leaves its folder, unlike removeFileAtPath().
bool QGLocalSyncProvider::deleteFileAtPath(const QString &path)
{
    const QString absolute = absolutePathForRelativePath(path);
    if (itemKind(absolute) != ItemKind::Regular)
        return false;
    return QFile::remove(absolute);
}

bool QGLocalSyncProvider::moveFolderAside(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString absolute = absolutePathForRelativePath(path);
    // Only a real folder directly under the root can go to the trash.
    if (components.size() != 1 || itemKind(absolute) != ItemKind::Directory)
        return false;
    QString where;
    if (!QFile::moveToTrash(absolute, &where)) {
        QCLOG(2, QStringLiteral("Could not move %1 to the trash; it stays in the library").arg(absolute));
        return false;
    }
    QCLOG(1, QStringLiteral("Moved %1 to %2").arg(absolute, where));
    return true;
}
