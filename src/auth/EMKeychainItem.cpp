#include "auth/EMKeychainItem.h"

#include "foundation/QCLogger.h"

EMKeychainItem::EMKeychainItem(std::shared_ptr<SecretStore> store, const SecretStore::Attributes &coreKeychainItem,
                               const QString &username, const QString &password, const QString &label)
    : m_store(std::move(store))
    , m_coreKeychainItem(coreKeychainItem)
    , m_password(password)
    , m_username(username)
    , m_label(label)
{
}

void EMKeychainItem::logFailure(const char *operation, const QString &error)
{
    QCLOG(2, QStringLiteral("Error (%1) - %2").arg(QLatin1String(operation), error));
}

bool EMKeychainItem::setPassword(const QString &password)
{
    m_password = password;
    emit passwordChanged();
    QString error;
    if (password.isEmpty()) {
        if (m_store->removeItems(m_coreKeychainItem, &error))
            return true;
        logFailure("setPassword:", error);
        return false;
    }
    auto item = m_store->findItem(m_coreKeychainItem, &error);
    if (!item) {
        logFailure("setPassword:", error.isEmpty() ? QStringLiteral("The item is no longer in the keychain.") : error);
        return false;
    }
    item->secret = password.toUtf8();
    if (m_store->replaceItem(m_coreKeychainItem, *item, &error))
        return true;
    logFailure("setPassword:", error);
    return false;
}

bool EMKeychainItem::setUsername(const QString &username)
{
    if (username.isNull())
        return false;
    m_username = username;
    emit usernameChanged();
    return modifyAttributeWithTag(accountTag(), username);
}

bool EMKeychainItem::setLabel(const QString &label)
{
    if (label.isNull())
        return false;
    m_label = label;
    emit labelChanged();
    return modifyAttributeWithTag(labelTag(), label);
}

bool EMKeychainItem::modifyAttributeWithTag(const QString &tag, const QString &value)
{
    QString error;
    auto item = m_store->findItem(m_coreKeychainItem, &error);
    if (!item) {
        logFailure("_modifyAttributeWithTag:toBeString:", error.isEmpty() ? QStringLiteral("The item is no longer in the keychain.") : error);
        return false;
    }
    if (tag == labelTag())
        item->label = value;
    else
        item->attributes.insert(tag, value);
    if (!m_store->replaceItem(m_coreKeychainItem, *item, &error)) {
        logFailure("_modifyAttributeWithTag:toBeString:", error);
        return false;
    }
    if (tag != labelTag())
        m_coreKeychainItem.insert(tag, value);
    return true;
}
