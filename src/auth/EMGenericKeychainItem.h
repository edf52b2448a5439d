#pragma once

#include "auth/EMKeychainItem.h"

// A generic password: found by its service name and account name.
class EMGenericKeychainItem : public EMKeychainItem {
    Q_OBJECT
public:
    static std::shared_ptr<EMGenericKeychainItem> genericKeychainItem(std::shared_ptr<SecretStore> store, const QString &serviceName,
                                                                      const QString &username, const QString &password,
                                                                      const QString &label = QString());
    // The attributes of the generic item of that service and account.
    static SecretStore::Attributes attributesFor(const QString &serviceName, const QString &username);

    QString serviceName() const { return m_serviceName; }
    // A null value is refused and changes nothing.
    bool setServiceName(const QString &serviceName);

signals:
    void serviceNameChanged();

private:
    EMGenericKeychainItem(std::shared_ptr<SecretStore> store, const QString &serviceName, const QString &username, const QString &password,
                          const QString &label);
    QString m_serviceName;
};
