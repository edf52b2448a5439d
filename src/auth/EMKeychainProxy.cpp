/*
 * Looks up and adds password items in a secret store and hands them out as objects that can write
 * their own changes back. A search builds its key with the item classes' attributesFor, the same
 * functions used when adding, so what was added under given values is found under them again.
 * Failures are logged and reported as nullptr or false.
 */
#include "auth/EMKeychainProxy.h"

#include "platform/SingletonRegistry.h"

namespace {
EMKeychainProxy *g_sharedProxy = nullptr;
} // namespace

EMKeychainProxy &EMKeychainProxy::sharedProxy()
{
    if (!g_sharedProxy) {
        g_sharedProxy = new EMKeychainProxy;
        // Registered once per created instance; the exchange clears the pointer, so a later
        // sharedProxy call builds a fresh proxy and registers again.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedProxy, nullptr); });
    }
    return *g_sharedProxy;
}

std::shared_ptr<SecretStore> EMKeychainProxy::store() const
{
    // The default store is asked for on each call and not kept, so setting a null store returns to
    // it.
    return m_store ? m_store : SecretStore::defaultStore();
}

void EMKeychainProxy::searchFailed(const char *operation, const QString &error) const
{
    // Not finding an item is an answer; a store that failed is always told.
    if (!error.isEmpty() || m_logErrors)
        EMKeychainItem::logError(operation, error.isEmpty() ? QStringLiteral("The item could not be found.") : error);
}

std::shared_ptr<EMGenericKeychainItem> EMKeychainProxy::genericKeychainItemForService(const QString &serviceName, const QString &username)
{
    if (username.isEmpty() || serviceName.isEmpty())
        return nullptr;
    // One store serves both the search and the returned item, so the item keeps writing to the
    // store it came from even after setStore.
    const std::shared_ptr<SecretStore> secrets = store();
    QString error;
    const auto item = secrets->findItem(EMGenericKeychainItem::attributesFor(serviceName, username), &error);
    if (!item) {
        searchFailed("genericKeychainItemForService:withUsername:", error);
        return nullptr;
    }
    return EMGenericKeychainItem::genericKeychainItem(secrets, serviceName, username, QString::fromUtf8(item->secret), item->label);
}

std::shared_ptr<EMInternetKeychainItem> EMKeychainProxy::internetKeychainItemForServer(const QString &server, const QString &username,
                                                                                     const QString &path, int port, quint32 protocol)
{
    if (username.isEmpty() || server.isEmpty())
        return nullptr;
    const std::shared_ptr<SecretStore> secrets = store();
    QString error;
    // The error text separates the two ways of getting no item: empty means no match, filled means
    // the store failed. Only a plain miss leads to the second search.
    auto item = secrets->findItem(EMInternetKeychainItem::attributesFor(server, username, path, port, protocol), &error);
    // FTP passwords may have been kept under the protocol of FTP accounts.
    if (!item && error.isEmpty() && protocol == EMKeychainProtocol("ftp ")) {
        // The parameter itself is overwritten so that the returned item is built with 'ftpa'. With
        // 'ftp ' its search key would not match the stored item, and later writes would miss it.
        protocol = EMKeychainProtocol("ftpa");
        item = secrets->findItem(EMInternetKeychainItem::attributesFor(server, username, path, port, protocol), &error);
    }
    if (!item) {
        searchFailed("internetKeychainItemForServer:withUsername:path:port:protocol:", error);
        return nullptr;
    }
    return EMInternetKeychainItem::internetKeychainItem(secrets, server, username, QString::fromUtf8(item->secret), path, port, protocol,
                                                        item->label);
}

std::shared_ptr<EMGenericKeychainItem> EMKeychainProxy::addGenericKeychainItemForService(const QString &serviceName, const QString &username,
                                                                                       const QString &password)
{
    // Only the two names are required here; an empty password is accepted and stored as an empty
    // secret.
    if (username.isEmpty() || serviceName.isEmpty())
        return nullptr;
    const std::shared_ptr<SecretStore> secrets = store();
    QString error;
    // The service name doubles as the label, both in the store and in the object returned below.
    if (!secrets->storeItem({EMGenericKeychainItem::attributesFor(serviceName, username), serviceName, password.toUtf8()}, &error)) {
        EMKeychainItem::logError("addGenericKeychainItemForService:withUsername:password:", error);
        return nullptr;
    }
    return EMGenericKeychainItem::genericKeychainItem(secrets, serviceName, username, password, serviceName);
}

std::shared_ptr<EMInternetKeychainItem> EMKeychainProxy::addInternetKeychainItemForServer(const QString &server, const QString &username,
                                                                                        const QString &password, const QString &path,
                                                                                        int port, quint32 protocol)
{
    // Unlike the generic variant, this one also refuses an empty password, before the store is
    // touched.
    if (username.isEmpty() || server.isEmpty() || password.isEmpty())
        return nullptr;
    const std::shared_ptr<SecretStore> secrets = store();
    QString error;
    // The server name serves as the label. The protocol is stored exactly as given; the 'ftpa'
    // alternative applies to searches only.
    if (!secrets->storeItem({EMInternetKeychainItem::attributesFor(server, username, path, port, protocol), server, password.toUtf8()},
                            &error)) {
        EMKeychainItem::logError("addInternetKeychainItemForServer:withUsername:password:path:port:protocol:", error);
        return nullptr;
    }
    return EMInternetKeychainItem::internetKeychainItem(secrets, server, username, password, path, port, protocol, server);
}

bool EMKeychainProxy::lockKeychain()
{
    QString error;
    // Acts on the store as a whole, not on single items; the result only says whether the store
    // accepted the call.
    if (store()->lock(&error))
        return true;
    EMKeychainItem::logError("lockKeychain", error);
    return false;
}

bool EMKeychainProxy::unlockKeychain()
{
    QString error;
    if (store()->unlock(&error))
        return true;
    EMKeychainItem::logError("unlockKeychain", error);
    return false;
}
