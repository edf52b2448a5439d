#pragma once

#include "dataapi/GDataEntryDocKind.h"

// Document-list entry of a folder.
class GDataEntryFolderDoc : public GDataEntryDocKind<GDataEntryFolderDoc> {
public:
    static QString kindName() { return QStringLiteral("folder"); }
};
