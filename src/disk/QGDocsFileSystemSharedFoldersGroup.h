#pragma once

#include "disk/QGDocsFileSystemFoldersGroup.h"

// "Folders Shared With Me": the tree of the folders others share with the
// user, by the rules of "My Folders" otherwise.
class QGDocsFileSystemSharedFoldersGroup : public QGDocsFileSystemFoldersGroup {
public:
    using QGDocsFileSystemFoldersGroup::QGDocsFileSystemFoldersGroup;

protected:
    bool acceptsFolder(const QGDocsFileSystemNode &folder) const override { return folder.isShared(); }
};
