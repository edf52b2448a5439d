#include "datalayer/QGDocsFolderFilter.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGEntryExtensions.h"

std::shared_ptr<QGDocsFolderFilter> QGDocsFolderFilter::filterWithGDataFolder(const FolderEntryPtr &folder)
{
    auto filter = std::make_shared<QGDocsFolderFilter>();
    filter->setGdataFolder(folder);
    return filter;
}

QGDocsFolderFilter::FolderEntryPtr QGDocsFolderFilter::gdataFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_gdataFolder;
}

void QGDocsFolderFilter::setGdataFolder(const FolderEntryPtr &folder)
{
    QMutexLocker lock(&m_mutex);
    m_gdataFolder = folder;
}

bool QGDocsFolderFilter::allowDoc(const GDataEntryDocBase &entry) const
{
    if (entry.isDeleted() || dynamic_cast<const GDataEntryFolderDoc *>(&entry))
        return false;
    const FolderEntryPtr folder = gdataFolder();
    return folder && QGEntryExtensions::isChildOf(entry, *folder);
}
