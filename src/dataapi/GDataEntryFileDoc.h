#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of any other uploaded file.
class GDataEntryFileDoc : public GDataEntryDocKind<GDataEntryFileDoc> {
public:
    static QString kindName() { return QStringLiteral("file"); }
};
