/*
 * Shows documents by their hidden flag instead of keeping a list of members: moving one in sets
 * the flag and removing it clears the flag, both through helpers of the base group.
 */
#include "disk/QGDocsFileSystemHiddenGroup.h"

QGDocsFileSystemHiddenGroup::QGDocsFileSystemHiddenGroup(const QString &nodeClass, const QString &nodeTitle,
                                                         std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemGroupNode(nodeClass, nodeTitle, std::move(context))
{
    setAcceptsHiddenNodes(true);
}

bool QGDocsFileSystemHiddenGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    // A hidden document is still refused when the base test fails.
    return baseAcceptsNode(node) && node.isHidden();
}

bool QGDocsFileSystemHiddenGroup::removeNode(const QGDocsFileSystemNodePtr &node, const QString &, QCError *error)
{
    return removeNodeClearingFlag(DocumentFlag::Hidden, node, error);
}

bool QGDocsFileSystemHiddenGroup::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &, QCError *error)
{
    return moveNodeSettingFlag(DocumentFlag::Hidden, node, fromPath, error);
}
