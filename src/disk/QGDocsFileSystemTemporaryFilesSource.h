#pragma once

#include <QList>
#include <QString>

#include <memory>

class QGDocsFileSystemNode;

// Where the volume's tree gets the scratch files applications keep in the
// volume (dot-files, lock files, editors' safe-save files), listed beside the
// documents of a folder.
//
// The tree calls both with its own lock held: an implementation may use only
// the tree's NoLock lookups, and takes its own locks after the tree's.
class QGDocsFileSystemTemporaryFilesSource {
public:
    virtual ~QGDocsFileSystemTemporaryFilesSource() = default;

    // The scratch items directly inside a volume folder.
    virtual QList<std::shared_ptr<QGDocsFileSystemNode>> createTemporaryNodesForParentFileSystemPath(const QString &parentPath) = 0;
    // Whether a volume path names a scratch item rather than a document.
    virtual bool isTemporaryPath(const QString &path) const = 0;
};
