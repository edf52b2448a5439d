/*
 * Declares the revisions feed; entries stay in the order the document lists them, as nothing here
 * sorts them.
 */
#pragma once

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataEntryDocRevision.h"

// A document's server revisions, oldest first.
class GDataFeedDocRevision : public GDataFeedBase {
public:
    static std::shared_ptr<GDataFeedDocRevision> feed() { return std::make_shared<GDataFeedDocRevision>(); }

protected:
    GDataEntryPtr makeEntry() const override;

};
