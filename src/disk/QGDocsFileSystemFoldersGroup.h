#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "My Folders": the tree of the user's own folders, hidden documents
// included. New folders may be made at its top and inside its folders, new
// files inside its folders.
class QGDocsFileSystemFoldersGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemFoldersGroup(const QString &nodeClass, const QString &nodeTitle,
                                 std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;

protected:
    // Which folders the group shows: the user's own.
    virtual bool acceptsFolder(const QGDocsFileSystemNode &folder) const { return !folder.isShared(); }
};
