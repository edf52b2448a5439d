#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of a spreadsheet.
class GDataEntrySpreadsheetDoc : public GDataEntryDocKind<GDataEntrySpreadsheetDoc> {
public:
    static QString kindName() { return QStringLiteral("spreadsheet"); }
};
