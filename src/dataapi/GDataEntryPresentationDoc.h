#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of a presentation.
class GDataEntryPresentationDoc : public GDataEntryDocKind<GDataEntryPresentationDoc> {
public:
    static QString kindName() { return QStringLiteral("presentation"); }
};
