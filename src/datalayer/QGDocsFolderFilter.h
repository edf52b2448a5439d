#pragma once

#include "datalayer/QGDocsFilter.h"

class GDataEntryFolderDoc;

// Picks the documents lying directly in one folder: never a folder (so no
// subfolder), never a document in the trash.
class QGDocsFolderFilter : public QGDocsFilter {
public:
    using FolderEntryPtr = std::shared_ptr<GDataEntryFolderDoc>;

    QGDocsFolderFilter() = default;
    static std::shared_ptr<QGDocsFolderFilter> filterWithGDataFolder(const FolderEntryPtr &folder);

    FolderEntryPtr gdataFolder() const { return m_gdataFolder; }
    void setGdataFolder(const FolderEntryPtr &folder) { m_gdataFolder = folder; }

    // Without a folder nothing passes.
    bool allowDoc(const GDataEntryDocBase &entry) const override;

private:
    FolderEntryPtr m_gdataFolder;
};
