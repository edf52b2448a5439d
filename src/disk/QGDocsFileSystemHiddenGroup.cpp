#include "disk/QGDocsFileSystemHiddenGroup.h"

QGDocsFileSystemHiddenGroup::QGDocsFileSystemHiddenGroup(const QString &nodeClass, const QString &nodeTitle,
                                                         std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setAcceptsHiddenNodes(true);
}

bool QGDocsFileSystemHiddenGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    return baseAcceptsNode(node) && node.isHidden();
}
