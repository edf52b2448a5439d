/*
 * Makes the feed base read each entry as a GDataEntryDocRevision.
 */
#include "dataapi/GDataFeedDocRevision.h"

GDataEntryPtr GDataFeedDocRevision::makeEntry() const
{
    return std::make_shared<GDataEntryDocRevision>();
}
