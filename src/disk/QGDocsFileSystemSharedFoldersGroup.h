#pragma once

#include "disk/QGDocsFileSystemFoldersGroup.h"

// "Folders Shared With Me": the tree of the folders others share with the
// user, by the rules of "My Folders" otherwise, except: removing a folder
// deletes it for good; documents are taken out of and filed in folders
// only (not at the group's top), and moving one in keeps it in the folder
// it came from.
class QGDocsFileSystemSharedFoldersGroup : public QGDocsFileSystemFoldersGroup {
public:
    using QGDocsFileSystemFoldersGroup::QGDocsFileSystemFoldersGroup;

    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error) override;
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error) override;

protected:
    bool acceptsFolder(const QGDocsFileSystemNode &folder) const override { return folder.isShared(); }
    bool newFoldersAreShared() const override { return true; }
};
