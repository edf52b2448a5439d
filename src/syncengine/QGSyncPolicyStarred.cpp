/*
 * Selects a document while it is starred, unless it is hidden or deleted; null is refused before
 * any call.
 */
#include "syncengine/QGSyncPolicyStarred.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"

std::shared_ptr<QGSyncPolicyStarred> QGSyncPolicyStarred::syncPolicy()
{
    return std::make_shared<QGSyncPolicyStarred>();
}

bool QGSyncPolicyStarred::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    return document && document->isStarred() && !document->isHidden() && !document->isDeleted();
}
