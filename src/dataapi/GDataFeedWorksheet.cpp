/*
 * Supplies the feed with worksheet entries, a new one per call.
 */
#include "dataapi/GDataFeedWorksheet.h"

GDataEntryPtr GDataFeedWorksheet::makeEntry() const
{
    return std::make_shared<GDataEntryWorksheet>();
}
