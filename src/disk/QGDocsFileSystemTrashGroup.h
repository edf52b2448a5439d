#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Trash": every trashed document, hidden or not.
class QGDocsFileSystemTrashGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemTrashGroup(const QString &nodeClass, const QString &nodeTitle,
                               std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;
};
