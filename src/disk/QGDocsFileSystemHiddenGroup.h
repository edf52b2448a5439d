#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Hidden": the hidden, untrashed documents.
class QGDocsFileSystemHiddenGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemHiddenGroup(const QString &nodeClass, const QString &nodeTitle,
                                std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;
};
