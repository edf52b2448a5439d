/*
 * Holds the process-wide default store behind a mutex, making an in-memory one on first use or
 * after a reset.
 */
#include "dataapi/GDataOAuthTokenStore.h"

#include "dataapi/GDataOAuthMemoryTokenStore.h"

#include "platform/SingletonRegistry.h"

namespace {
QMutex gStoreMutex;
std::shared_ptr<GDataOAuthTokenStore> gDefaultStore;
}

std::shared_ptr<GDataOAuthTokenStore> GDataOAuthTokenStore::defaultStore()
{
    QMutexLocker lock(&gStoreMutex);
    if (!gDefaultStore) {
        gDefaultStore = std::make_shared<GDataOAuthMemoryTokenStore>();
        SingletonRegistry::registerReset([] {
            QMutexLocker lock(&gStoreMutex);
            gDefaultStore.reset();
        });
    }
    return gDefaultStore;
}

void GDataOAuthTokenStore::setDefaultStore(std::shared_ptr<GDataOAuthTokenStore> store)
{
    // Called for its side effect: it registers the reset. It must come before the lock, which it
    // takes itself.
    defaultStore();
    QMutexLocker lock(&gStoreMutex);
    gDefaultStore = std::move(store);
}
