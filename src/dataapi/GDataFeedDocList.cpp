/*
 * Reads entries as GDataEntryDocBase, which is what makes the static cast before
 * specializedEntry() valid.
 */
#include "dataapi/GDataFeedDocList.h"

GDataEntryPtr GDataFeedDocList::makeEntry() const
{
    return std::make_shared<GDataEntryDocBase>();
}

GDataEntryPtr GDataFeedDocList::finishEntry(GDataEntryPtr entry) const
{
    return std::static_pointer_cast<GDataEntryDocBase>(entry)->specializedEntry();
}
