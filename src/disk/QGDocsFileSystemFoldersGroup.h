#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"

#include <functional>
#include <optional>

// "My Folders": the tree of the user's own folders, hidden documents
// included. New folders may be made at its top and inside its folders, new
// files inside its folders.
//
// Removing a document from a folder takes it out of that folder (at the
// group's top: off the account's top level); removing a folder (rmdir)
// sends it to the account's trash, so it leaves the account rather than
// coming back at the group's top. Moving a document or folder in files it
// in the destination's folder (or at the top level) and takes it out of
// the source's folder, when that is a folder too. Both show at once; a refusal
// of the server puts the document back where it was. Work on a folder still
// being made waits for it, and is undone when it will never be made.
class QGDocsFileSystemFoldersGroup : public QGDocsFileSystemGroupNode {
public:
    QGDocsFileSystemFoldersGroup(const QString &nodeClass, const QString &nodeTitle,
                                 std::weak_ptr<QGDocsFileSystemContext> context);

    bool acceptsNode(const QGDocsFileSystemNode &node) const override;

    // Only inside a folder, never at the group's top.
    bool takesNewFileAtPath(const QString &path) const override;
    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error) override;
    bool trashesRemovedFolders() const override { return true; }
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error) override;

protected:
    // Which folders the group shows: the user's own.
    virtual bool acceptsFolder(const QGDocsFileSystemNode &folder) const { return !folder.isShared(); }

    struct RemoveOptions {
        QGDocsFileSystemNodePtr node;
        // The folder the document leaves, or the group itself (the top level).
        QGDocsFileSystemNodePtr folder;
        QString path;
    };
    struct MoveOptions {
        QGDocsFileSystemNodePtr node;
        // The folder the document joins, or the group itself (the top level).
        QGDocsFileSystemNodePtr folder;
        QString sourcePath;
        QString destinationPath;
    };
    // Takes the document or folder out of the folder of `path` (or off the
    // account's top level), the group itself refusing anything else (ENOTSUP).
    bool unfileNode(const std::shared_ptr<QGDocsFileSystemFileNode> &node, const QString &path, QCError *error);
    // The local halves: the node changes at once and the server work is started.
    bool startRemoval(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder, const QString &path);
    void startMove(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder, const QString &fromPath, const QString &toPath);

    // Main thread.
    // What a request about a document and a folder sends, once both are on
    // the server: the folder's proxy (none for the group itself), the
    // document's proxy and entry. While the folder is still being made the
    // worker runs again later (`retry`); when it never will be, or the
    // document is not in the list, `failed` hears why and nothing is sent.
    struct FolderRequest {
        QGDocProxyPtr folderProxy;
        QGDocProxyPtr proxy;
        GDataEntryDocBasePtr entry;
    };
    std::optional<FolderRequest> folderRequest(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &folder,
                                               const QString &key, const std::function<void(QGDocsFileSystemFoldersGroup &)> &retry,
                                               const std::function<void(const QCError &)> &failed);
    void deleteNodeWithOptions(const RemoveOptions &options);
    void moveNodeWithOptions(const MoveOptions &options);
    void removeNodeFinished(const RemoveOptions &options, const QCError &error);
    void moveNodeFinished(const MoveOptions &options, const QCError &error);
};
