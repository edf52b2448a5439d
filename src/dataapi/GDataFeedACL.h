/*
 * Declares a feed that differs from its base only in the entry class it creates.
 */
#pragma once

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataEntryACL.h"

// A document's sharing list.
class GDataFeedACL : public GDataFeedBase {
public:
    static std::shared_ptr<GDataFeedACL> feed() { return std::make_shared<GDataFeedACL>(); }

protected:
    GDataEntryPtr makeEntry() const override;

};
