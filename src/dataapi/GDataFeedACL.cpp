/*
 * Makes the feed base read each entry as a GDataEntryACL.
 */
#include "dataapi/GDataFeedACL.h"

GDataEntryPtr GDataFeedACL::makeEntry() const
{
    return std::make_shared<GDataEntryACL>();
}
