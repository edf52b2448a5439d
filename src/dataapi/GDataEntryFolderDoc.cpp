/*
 * Makes folder entries that carry the "folder" category from the start, so a new one has its kind
 * before anything is read into it.
 */
#include "dataapi/GDataEntryFolderDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntryFolderDoc> GDataEntryFolderDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntryFolderDoc>();
    entry->addKindCategory(QStringLiteral("folder"));
    return entry;
}

QString GDataEntryFolderDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("folder"));
}

GDataEntryPtr GDataEntryFolderDoc::copy() const
{
    return copyAs<GDataEntryFolderDoc>();
}
