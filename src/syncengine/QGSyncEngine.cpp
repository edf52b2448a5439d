/*
 * Wires the sync engine into the data layer through callbacks: one builds the manager, one answers
 * whether a document is synced, and one hands the sync policies the sorted documents. The manager
 * is built when its callback runs, not in install(). Sleep and wake go to whichever manager exists
 * by then.
 */
#include "syncengine/QGSyncEngine.h"

#include "datalayer/QGDataLayer.h"
#include "sync/QCSleepListener.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncProvider.h"

void QGSyncEngine::install()
{
    QGDataLayer::setSyncManagerFactory([]() -> std::unique_ptr<QGEngineSyncManager> {
        return std::make_unique<QGSyncManager>(QSharedPointer<QGLocalSyncProvider>::create(), QSharedPointer<QGSyncProvider>::create());
    });
    QGDataEntryDocBaseProxy::setShouldSyncSource(
        [](QGDataEntryDocBaseProxy *document) { return QGSyncPoliciesController::sharedSyncPoliciesController().shouldSyncDocument(document); });
    QGSyncPoliciesController::setSortedDocumentsSource([]() -> QList<QGDocProxyPtr> {
        if (QGDataLayer::isRemoteDataLayer())
            return {};
        // Reached only past the remote check, as syncManager() may make the manager; one of
        // another class gives an empty list.
        auto *manager = dynamic_cast<QGSyncManager *>(QGDataLayer::sharedDataLayer().syncManager());
        return manager ? manager->documentsSyncProvider()->sortedProxies() : QList<QGDocProxyPtr>();
    });
    QGSyncPoliciesController::setDefaultSyncPolicy<QGSyncPolicyLast>();
}

namespace {

QCSleepListener *sleepListener()
{
    // Null both when no manager exists yet and when the one there takes no sleep events; the
    // callers then do nothing.
    return dynamic_cast<QCSleepListener *>(QGDataLayer::sharedDataLayer().existingSyncManager());
}

} // namespace

void QGSyncEngine::systemWillSleep()
{
    if (QCSleepListener *manager = sleepListener())
        manager->systemWillSleep();
}

void QGSyncEngine::systemResumedFromSleep()
{
    if (QCSleepListener *manager = sleepListener())
        manager->systemResumedFromSleep();
}
