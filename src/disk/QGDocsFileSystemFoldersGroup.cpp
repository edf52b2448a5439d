#include "disk/QGDocsFileSystemFoldersGroup.h"

QGDocsFileSystemFoldersGroup::QGDocsFileSystemFoldersGroup(const QString &nodeClass, const QString &nodeTitle,
                                                           std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setPreservesFolderHierarchy(true);
    setAcceptsHiddenNodes(true);
    setUploadFlags(AllowNewFolders);
}

bool QGDocsFileSystemFoldersGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    if (!baseAcceptsNode(node))
        return false;
    if (isNewUpload(node))
        return true;
    if (node.isFolder())
        return acceptsFolder(node);
    // Documents show inside their folders only.
    return !node.parentIDs().isEmpty();
}
