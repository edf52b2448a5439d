/*
 * Compares the account name with each author's e-mail address until one matches; a missing
 * document or entry gives no before that.
 */
#include "syncengine/QGSyncPolicyOwned.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"

std::shared_ptr<QGSyncPolicyOwned> QGSyncPolicyOwned::syncPolicy()
{
    return std::make_shared<QGSyncPolicyOwned>();
}

bool QGSyncPolicyOwned::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    if (!document)
        return false;
    const GDataEntryDocBasePtr entry = document->representedObject();
    if (!entry)
        return false;
    const QString userName = QGDataLayer::accountName();
    // Without this check, an author with an empty address would match while no one is signed in.
    if (userName.isEmpty())
        return false;
    const QList<GDataPerson> authors = entry->authors();
    for (const GDataPerson &author : authors) {
        if (author.email() == userName)
            return true;
    }
    return false;
}
