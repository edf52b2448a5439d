#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of a text document.
class GDataEntryStandardDoc : public GDataEntryDocKind<GDataEntryStandardDoc> {
public:
    static QString kindName() { return QStringLiteral("document"); }
};
