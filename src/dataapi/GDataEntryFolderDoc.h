#pragma once

#include "dataapi/GDataEntryDocBase.h"

// Document-list entry of a folder (kind "folder").
class GDataEntryFolderDoc : public GDataEntryDocBase {
public:
    // A new, empty entry of this kind, its kind category set.
    static std::shared_ptr<GDataEntryFolderDoc> documentEntry();
    static QString kind();

    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }
};
