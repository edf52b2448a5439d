/*
 * Makes text document entries, whose kind word is "document" and not "standard"; the new entry's
 * category and the kind term both use it.
 */
#include "dataapi/GDataEntryStandardDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntryStandardDoc> GDataEntryStandardDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntryStandardDoc>();
    entry->addKindCategory(QStringLiteral("document"));
    return entry;
}

QString GDataEntryStandardDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("document"));
}

GDataEntryPtr GDataEntryStandardDoc::copy() const
{
    return copyAs<GDataEntryStandardDoc>();
}
