#pragma once

#include "auth/EMGenericKeychainItem.h"
#include "auth/EMInternetKeychainItem.h"

#include <memory>

// The service under which the account password is kept (account: the user name).
inline const QString QGKeychainLoginServiceName = QStringLiteral("Cordwyn Google Account");

// Finds and adds password items in the user's keychain (the secret store).
// One per process. Main thread.
class EMKeychainProxy {
public:
    static EMKeychainProxy &sharedProxy();

    // Nullptr when the user name is empty (the keychain is not asked) or no item matches.
    std::shared_ptr<EMGenericKeychainItem> genericKeychainItemForService(const QString &serviceName, const QString &username);
    // Nullptr when the user name or server is empty, or no item matches; an
    // 'ftp ' search also finds an 'ftpa' item, which keeps its protocol.
    std::shared_ptr<EMInternetKeychainItem> internetKeychainItemForServer(const QString &server, const QString &username,
                                                                        const QString &path, int port, quint32 protocol);
    // Adds (or replaces) the item; nullptr when a required value is empty or the write failed.
    std::shared_ptr<EMGenericKeychainItem> addGenericKeychainItemForService(const QString &serviceName, const QString &username,
                                                                           const QString &password);
    std::shared_ptr<EMInternetKeychainItem> addInternetKeychainItemForServer(const QString &server, const QString &username,
                                                                            const QString &password, const QString &path, int port,
                                                                            quint32 protocol);
    bool lockKeychain();
    bool unlockKeychain();

    // Whether a search that finds nothing is logged (failures always are).
    bool logsErrors() const { return m_logErrors; }
    void setLogsErrors(bool logs) { m_logErrors = logs; }

    // The store behind the keychain: the process's secret store unless another was set.
    std::shared_ptr<SecretStore> store() const;
    void setStore(std::shared_ptr<SecretStore> store) { m_store = std::move(store); }

private:
    EMKeychainProxy() = default;
    EMKeychainProxy(const EMKeychainProxy &) = delete;
    EMKeychainProxy &operator=(const EMKeychainProxy &) = delete;
    void searchFailed(const char *operation, const QString &error) const;

    bool m_logErrors = false;
    std::shared_ptr<SecretStore> m_store;
};
