#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Hidden": the hidden, untrashed documents.
class QGDocsFileSystemHiddenGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemHiddenGroup(const QString &nodeClass, const QString &nodeTitle,
                                std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;

    // Moving a document in hides it (nothing to do when it is already);
    // removing it from here unhides it. A refusal of the server brings
    // the flag back.
    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error) override;
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error) override;
};
