#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "All Items": every visible, untrashed document of the five document kinds, and any new file.
class QGDocsFileSystemAllItemsNode : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemAllItemsNode(const QString &nodeClass, const QString &nodeTitle,
                                 std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;
};
