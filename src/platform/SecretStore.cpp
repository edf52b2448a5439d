/*
 * Chooses and holds the process's one secret store, and gives the backends their shared checks and
 * way of failing. The store sits in a slot guarded by a mutex; it is made at first use or set by
 * the caller, and the singleton reset empties it again.
 */
#include "platform/SecretStore.h"

#include "platform/FileSecretStore.h"
#include "platform/Places.h"
#include "platform/SecretServiceStore.h"
#include "platform/SingletonRegistry.h"

#include <QDBusConnection>

#include <mutex>

namespace {

std::mutex &storeMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<SecretStore> &storeSlot()
{
    static std::shared_ptr<SecretStore> store;
    return store;
}

// Puts `store` in the slot; the slot empties again at the next reset of the
// singletons. The caller holds storeMutex().
void fillSlot(std::shared_ptr<SecretStore> store)
{
    // The slot's address is the key, so filling it repeatedly registers one reset. The reset takes
    // storeMutex() itself, which works because resetAll() runs it without holding the registry's
    // mutex.
    SingletonRegistry::registerResetOnce(&storeSlot(), [] {
        std::lock_guard lock(storeMutex());
        storeSlot().reset();
    });
    storeSlot() = std::move(store);
}

} // namespace

std::shared_ptr<SecretStore> SecretStore::defaultStore()
{
    // Held from the test to the filling, so two threads can't each make a store.
    std::lock_guard lock(storeMutex());
    if (!storeSlot()) {
        if (secretServiceAvailable())
            fillSlot(std::make_shared<SecretServiceStore>());
        else
            fillSlot(std::make_shared<FileSecretStore>(defaultFilePath()));
    }
    return storeSlot();
}

void SecretStore::setDefaultStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(storeMutex());
    // A null store empties the slot, and the next defaultStore() chooses again.
    fillSlot(std::move(store));
}

bool SecretStore::secretServiceAvailable()
{
    return SecretServiceStore::isAvailableOn(QDBusConnection::sessionBus());
}

QString SecretStore::defaultFilePath()
{
    return Places::applicationSupportDir() + QStringLiteral("/Quenlo/Keychain/secrets.plist");
}

bool SecretStore::fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool SecretStore::checkMatch(const Attributes &match, QString *error)
{
    if (match.isEmpty())
        return fail(error, QStringLiteral("no attributes to match: an empty match finds no secret"));
    return true;
}

bool SecretStore::checkItem(const Item &item, QString *error)
{
    if (item.attributes.isEmpty())
        return fail(error, QStringLiteral("a secret needs at least one attribute to be found by"));
    return true;
}
