#include "disk/QGDocsFileSystemStarredGroup.h"

bool QGDocsFileSystemStarredGroup::acceptsNode(const QGDocsFileSystemNode &node) const
{
    return baseAcceptsNode(node) && node.isStarred();
}
