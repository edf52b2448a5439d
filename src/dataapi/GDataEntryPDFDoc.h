#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of a PDF file.
class GDataEntryPDFDoc : public GDataEntryDocKind<GDataEntryPDFDoc> {
public:
    static QString kindName() { return QStringLiteral("pdf"); }
};
