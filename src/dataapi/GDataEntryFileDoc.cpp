/*
 * Creates entries already tagged with the "file" kind category, builds the kind term from the same
 * word, and copies an entry as its own class.
 */
#include "dataapi/GDataEntryFileDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntryFileDoc> GDataEntryFileDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntryFileDoc>();
    entry->addKindCategory(QStringLiteral("file"));
    return entry;
}

QString GDataEntryFileDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("file"));
}

GDataEntryPtr GDataEntryFileDoc::copy() const
{
    return copyAs<GDataEntryFileDoc>();
}
