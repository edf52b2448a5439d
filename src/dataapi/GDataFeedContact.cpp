/*
 * Makes the feed base read each entry as a GDataEntryContactBase.
 */
#include "dataapi/GDataFeedContact.h"

GDataEntryPtr GDataFeedContact::makeEntry() const
{
    return std::make_shared<GDataEntryContactBase>();
}
