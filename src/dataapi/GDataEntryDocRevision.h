#pragma once

#include "dataapi/GDataEntryBase.h"

// One server revision of a document: author, updated and edited dates, and
// the export address of that revision's content.
class GDataEntryDocRevision : public GDataEntryBase {
public:
    static QString kind();
    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }
};
