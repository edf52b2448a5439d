// "Folders Shared With Me": folders deleted for good, documents taken out of
// and filed in the shared folders.
#include "disk/QGDocsFileSystemSharedFoldersGroup.h"

#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"

bool QGDocsFileSystemSharedFoldersGroup::removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    bool answer;
    const std::shared_ptr<QGDocsFileSystemFileNode> file = nodeToRemove(node, error, &answer);
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!file || !volume)
        return answer;
    // A folder skips the parent class and goes to the group node's own removal. A document needs
    // the folder it is listed in, which only the path tells.
    if (file->isFolder())
        return QGDocsFileSystemGroupNode::removeNode(node, path, error);
    const QGDocsFileSystemNodePtr folder = volume->fileSystemHierarchy().nodeForPath(parentPathOf(path));
    // At the group's top the parent path leads to no folder node, so the removal is refused.
    if (!isFolderNode(folder))
        return refuse(error);
    return startRemoval(file, folder, path);
}

bool QGDocsFileSystemSharedFoldersGroup::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath,
                                                  QCError *error)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    // fileNodeOf() comes first, so that a null node is refused before it is dereferenced for the
    // provisional test.
    if (!fileNodeOf(node) || !volume || isProvisionalNode(*node))
        return refuse(error);
    // The destination folder comes from toPath without its last component.
    const QGDocsFileSystemNodePtr folder = volume->fileSystemHierarchy().nodeForPath(parentPathOf(toPath));
    if (!isFolderNode(folder))
        return refuse(error);
    startMove(node, folder, fromPath, toPath);
    return true;
}
