#pragma once

#include "dataapi/GDataEntryDocBase.h"

// Document-list entry of a text document (kind "document").
class GDataEntryStandardDoc : public GDataEntryDocBase {
public:
    // A new, empty entry of this kind, its kind category set.
    static std::shared_ptr<GDataEntryStandardDoc> documentEntry();
    static QString kind();

    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }
};
