/*
 * Turns away deleted entries and folders first, then lets QGEntryExtensions::isChildOf() compare
 * the entry with the folder held, which the shared pointer keeps alive for the filter's lifetime.
 */
#include "datalayer/QGDocsFolderFilter.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGEntryExtensions.h"

std::shared_ptr<QGDocsFolderFilter> QGDocsFolderFilter::filterWithGDataFolder(const FolderEntryPtr &folder)
{
    auto filter = std::make_shared<QGDocsFolderFilter>();
    filter->setGdataFolder(folder);
    return filter;
}

bool QGDocsFolderFilter::allowDoc(const GDataEntryDocBase &entry) const
{
    if (entry.isDeleted() || dynamic_cast<const GDataEntryFolderDoc *>(&entry))
        return false;
    return m_gdataFolder && QGEntryExtensions::isChildOf(entry, *m_gdataFolder);
}
