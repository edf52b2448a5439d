/*
 * Makes spreadsheet entries tagged as such on creation; the literal given to addKindCategory() and
 * the one in kind() have to stay the same.
 */
#include "dataapi/GDataEntrySpreadsheetDoc.h"

#include "dataapi/GDataDocConstants.h"

std::shared_ptr<GDataEntrySpreadsheetDoc> GDataEntrySpreadsheetDoc::documentEntry()
{
    auto entry = std::make_shared<GDataEntrySpreadsheetDoc>();
    entry->addKindCategory(QStringLiteral("spreadsheet"));
    return entry;
}

QString GDataEntrySpreadsheetDoc::kind()
{
    return GDataDocConstants::kindTerm(QStringLiteral("spreadsheet"));
}

GDataEntryPtr GDataEntrySpreadsheetDoc::copy() const
{
    return copyAs<GDataEntrySpreadsheetDoc>();
}
