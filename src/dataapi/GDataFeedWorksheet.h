#pragma once

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataEntryWorksheet.h"

// The sheets of a spreadsheet; the feed's updated date is its last content change.
class GDataFeedWorksheet : public GDataFeedBase {
public:
    static std::shared_ptr<GDataFeedWorksheet> feed() { return std::make_shared<GDataFeedWorksheet>(); }

protected:
    GDataEntryPtr makeEntry() const override;

};
