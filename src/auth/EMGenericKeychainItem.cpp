/*
 * Represents a password stored under a service name and an account name. The attributes built from
 * the two go to the base class as the key that finds the stored item, and the setter passes its
 * change on to the same base class.
 */
#include "auth/EMGenericKeychainItem.h"

EMGenericKeychainItem::EMGenericKeychainItem(std::shared_ptr<SecretStore> store, const QString &serviceName, const QString &username,
                                             const QString &password, const QString &label)
    : EMKeychainItem(std::move(store), attributesFor(serviceName, username), username, password, label)
    , m_serviceName(serviceName)
{
}

std::shared_ptr<EMGenericKeychainItem> EMGenericKeychainItem::genericKeychainItem(std::shared_ptr<SecretStore> store,
                                                                                const QString &serviceName, const QString &username,
                                                                                const QString &password, const QString &label)
{
    // The private constructor is out of reach of std::make_shared, so the object is created with
    // new here.
    return std::shared_ptr<EMGenericKeychainItem>(new EMGenericKeychainItem(std::move(store), serviceName, username, password, label));
}

SecretStore::Attributes EMGenericKeychainItem::attributesFor(const QString &serviceName, const QString &username)
{
    return {{classTag(), QStringLiteral("genp")}, {serviceTag(), serviceName}, {accountTag(), username}};
}

bool EMGenericKeychainItem::setServiceName(const QString &serviceName)
{
    if (serviceName.isNull())
        return false;
    m_serviceName = serviceName;
    emit serviceNameChanged();
    // On false the object already holds the new name while the search key keeps the old one.
    return modifyAttributeWithTag(serviceTag(), serviceName);
}
