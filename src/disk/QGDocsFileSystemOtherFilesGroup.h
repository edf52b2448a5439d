#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Other Files": PDFs and uploaded files that are not Office documents, and any new file.
class QGDocsFileSystemOtherFilesGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemOtherFilesGroup(const QString &nodeClass, const QString &nodeTitle,
                                    std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;
};
