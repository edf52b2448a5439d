#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Starred": the starred, visible, untrashed documents.
class QGDocsFileSystemStarredGroup : public QGDocsFileSystemGroupNode {
public:
    using QGDocsFileSystemGroupNode::QGDocsFileSystemGroupNode;

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;

    // Moving a document in stars it (nothing to do when it is already);
    // removing it from here unstars it. A refusal of the server brings
    // the flag back.
    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error) override;
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error) override;
};
