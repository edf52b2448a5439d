/*
 * Makes presentation entries ready to use: documentEntry() adds the "presentation" category,
 * kind() builds the term from the same word, and copy() keeps the concrete class.
 */
#include "dataapi/GDataEntryPresentationDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntryPresentationDoc> GDataEntryPresentationDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntryPresentationDoc>();
    entry->addKindCategory(QStringLiteral("presentation"));
    return entry;
}

QString GDataEntryPresentationDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("presentation"));
}

GDataEntryPtr GDataEntryPresentationDoc::copy() const
{
    return copyAs<GDataEntryPresentationDoc>();
}
