#pragma once

#include <QString>
#include <QStringList>

// Who shows the volume to the system and must hear when what it shows
// changed: the file-system delegate of the mounted volume. Nodes and groups
// tell it from any thread; it answers at once and does its work later.
class QGDocsFileSystemChangeListener {
public:
    virtual ~QGDocsFileSystemChangeListener() = default;

    // The listing of this volume folder changed.
    virtual void noteFileSystemChangedOnPath(const QString &path) = 0;
    virtual void noteFileSystemChangedOnPaths(const QStringList &paths) = 0;
    // Everything shown may be stale: refresh the whole volume (coalesced).
    virtual void refreshMountedVolume() = 0;
};
