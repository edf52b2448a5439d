/*
 * Selects nothing, whatever document is passed, so the pointer is left unread.
 */
#include "syncengine/QGSyncPolicyNone.h"

std::shared_ptr<QGSyncPolicyNone> QGSyncPolicyNone::syncPolicy()
{
    return std::make_shared<QGSyncPolicyNone>();
}

bool QGSyncPolicyNone::shouldSyncDocument(QGDataEntryDocBaseProxy *) const
{
    return false;
}
