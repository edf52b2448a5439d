/*
 * Selects each document it is given; a null pointer is refused.
 */
#include "syncengine/QGSyncPolicyAll.h"

std::shared_ptr<QGSyncPolicyAll> QGSyncPolicyAll::syncPolicy()
{
    return std::make_shared<QGSyncPolicyAll>();
}

bool QGSyncPolicyAll::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    return document != nullptr;
}
