/*
 * Declares the contacts feed, which takes all its parsing from the base and supplies the entry
 * class.
 */
#pragma once

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataEntryContactBase.h"

// One page of the account's contacts.
class GDataFeedContact : public GDataFeedBase {
public:
    static std::shared_ptr<GDataFeedContact> feed() { return std::make_shared<GDataFeedContact>(); }

protected:
    GDataEntryPtr makeEntry() const override;

};
