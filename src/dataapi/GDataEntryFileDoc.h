#pragma once

#include "dataapi/GDataEntryDocBase.h"

// Document-list entry of any other uploaded file (kind "file").
class GDataEntryFileDoc : public GDataEntryDocBase {
public:
    // A new, empty entry of this kind, its kind category set.
    static std::shared_ptr<GDataEntryFileDoc> documentEntry();
    static QString kind();

    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }
};
