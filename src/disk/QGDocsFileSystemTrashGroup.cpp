#include "disk/QGDocsFileSystemTrashGroup.h"

QGDocsFileSystemTrashGroup::QGDocsFileSystemTrashGroup(const QString &nodeClass, const QString &nodeTitle,
                                                       std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setAcceptsHiddenNodes(true);
    setAcceptsTrashedNodes(true);
}

bool QGDocsFileSystemTrashGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    return baseAcceptsNode(node) && node.isTrashed();
}
