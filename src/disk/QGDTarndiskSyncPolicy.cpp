/*
 * Answers from the document's own local state; a null document is refused.
 */
#include "disk/QGDTarndiskSyncPolicy.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"

bool QGDTarndiskSyncPolicy::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    return document && document->isLocal();
}
