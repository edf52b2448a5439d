#pragma once

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataEntryDocBase.h"

// The documents list (and folder, trash, search and batch answers): each entry
// becomes the class of its kind, an unknown kind a file entry.
class GDataFeedDocList : public GDataFeedBase {
public:
    static std::shared_ptr<GDataFeedDocList> feed() { return std::make_shared<GDataFeedDocList>(); }

protected:
    GDataEntryPtr makeEntry() const override;
    GDataEntryPtr finishEntry(GDataEntryPtr entry) const override;
};
