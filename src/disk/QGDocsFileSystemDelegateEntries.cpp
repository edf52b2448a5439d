// The calls that change what a folder lists: creations, removals and moves.
// Once one is done, the folders whose entries changed take the time as
// their modification date, so that programs that watch a folder's date
// (build tools, file browsers) see the change at once. The dates live in
// the folders' nodes; reloads of the document list leave them.
#include "disk/QGDocsFileSystemDelegate.h"

#include "platform/Clock.h"
#include "sync/QCPathUtils.h"

bool QGDocsFileSystemDelegate::createFileAtPath(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info,
                                                GMUserData *userData, QCError *error)
{
    const bool created = createFile(path, attributes, info, userData, error);
    if (created)
        noteEntriesChangedInFoldersOf({path});
    return created;
}

bool QGDocsFileSystemDelegate::createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error)
{
    const bool created = createDirectory(path, attributes, error);
    if (created)
        noteEntriesChangedInFoldersOf({path});
    return created;
}

bool QGDocsFileSystemDelegate::removeItemAtPath(const QString &path, QCError *error)
{
    const bool removed = removeItem(path, error);
    if (removed)
        noteEntriesChangedInFoldersOf({path});
    return removed;
}

bool QGDocsFileSystemDelegate::moveItemAtPath(const QString &source, const QString &destination, QCError *error)
{
    const bool moved = moveItem(source, destination, error);
    if (moved)
        noteEntriesChangedInFoldersOf({source, destination});
    return moved;
}

void QGDocsFileSystemDelegate::noteEntriesChangedInFoldersOf(const QStringList &paths)
{
    const QDateTime now = Clock::now();
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    for (const QString &path : paths) {
        const QString folder = QCPathUtils::stringByDeletingLastPathComponent(path);
        // The folder as the caller named it: a folder of "My Folders" is
        // also found at the root. The root itself is no node.
        if (folder.isEmpty() || folder == QLatin1String("/"))
            continue;
        if (const QGDocsFileSystemNodePtr node = tree.nodeForPath(rootRedirectedPath(folder)); node && node->isFolder())
            node->noteEntriesChanged(now);
    }
}
