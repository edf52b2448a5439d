#pragma once

#include "datalayer/QGDocsFilter.h"

#include <QMutex>

class GDataEntryFolderDoc;

// Picks the documents lying directly in one folder: never a folder (so no
// subfolder), never a document in the trash. The folder may be read and
// replaced from any thread.
class QGDocsFolderFilter : public QGDocsFilter {
public:
    using FolderEntryPtr = std::shared_ptr<GDataEntryFolderDoc>;

    QGDocsFolderFilter() = default;
    static std::shared_ptr<QGDocsFolderFilter> filterWithGDataFolder(const FolderEntryPtr &folder);

    FolderEntryPtr gdataFolder() const;
    void setGdataFolder(const FolderEntryPtr &folder);

    // Without a folder nothing passes.
    bool allowDoc(const GDataEntryDocBase &entry) const override;

private:
    mutable QMutex m_mutex;
    FolderEntryPtr m_gdataFolder;
};
