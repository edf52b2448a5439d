#pragma once

#include "dataapi/GDataEntryDocBase.h"

// Document-list entry of a presentation (kind "presentation").
class GDataEntryPresentationDoc : public GDataEntryDocBase {
public:
    // A new, empty entry of this kind, its kind category set.
    static std::shared_ptr<GDataEntryPresentationDoc> documentEntry();
    static QString kind();

    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }
};
