/*
 * Ties membership of the group to one document flag: acceptsNode() reads it, while removeNode()
 * and moveNode() pass the same flag to base class helpers, so no list is kept here.
 */
#include "disk/QGDocsFileSystemStarredGroup.h"

bool QGDocsFileSystemStarredGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    return baseAcceptsNode(node) && node.isStarred();
}

bool QGDocsFileSystemStarredGroup::removeNode(const QGDocsFileSystemNodePtr &node, const QString &, QCError *error)
{
    return removeNodeClearingFlag(DocumentFlag::Starred, node, error);
}

bool QGDocsFileSystemStarredGroup::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &, QCError *error)
{
    return moveNodeSettingFlag(DocumentFlag::Starred, node, fromPath, error);
}
