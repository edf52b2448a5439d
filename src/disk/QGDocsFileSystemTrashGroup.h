#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

// "Trash": every trashed document, hidden or not.
class QGDocsFileSystemTrashGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemTrashGroup(const QString &nodeClass, const QString &nodeTitle,
                               std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;

    // Removing a document that lies in the trash changes nothing (true).
    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error) override;
    // Moving a document or folder in moves it to the account's trash
    // (nothing to do when it is there already), under its own name; a
    // refusal of the server brings it back.
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error) override;

protected:
    struct TrashOptions {
        QGDocsFileSystemNodePtr node;
        QString sourcePath;
        QString destinationPath;
    };
    void moveNodeToTrashWithOptions(const TrashOptions &options);
    void fileDeletionFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error) override;
    // Clears the node's mark; a failure takes it out of the trash again.
    void moveToTrashFinished(const TrashOptions &options, const QCError &error);
};
