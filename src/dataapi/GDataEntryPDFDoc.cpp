/*
 * Makes PDF entries with their kind category already added; the category and the kind term both
 * come from the word "pdf" and must agree.
 */
#include "dataapi/GDataEntryPDFDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntryPDFDoc> GDataEntryPDFDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntryPDFDoc>();
    entry->addKindCategory(QStringLiteral("pdf"));
    return entry;
}

QString GDataEntryPDFDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("pdf"));
}

GDataEntryPtr GDataEntryPDFDoc::copy() const
{
    return copyAs<GDataEntryPDFDoc>();
}
