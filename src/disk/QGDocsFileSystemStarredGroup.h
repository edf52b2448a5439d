#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Starred": the starred, visible, untrashed documents.
class QGDocsFileSystemStarredGroup : public QGDocsFileSystemGroupNode {
public:
    using QGDocsFileSystemGroupNode::QGDocsFileSystemGroupNode;

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;
};
