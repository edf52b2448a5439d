/*
 * Keeps a password item in memory and writes each change through to the secret store. The setters
 * update the member and emit the signal first, then go through rewriteStoredItem, which reads the
 * stored item, changes one part and replaces it. m_coreKeychainItem is the key for every one of
 * these accesses, so it has to follow the attributes that were really stored.
 */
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

void EMKeychainItem::logError(const char *operation, const QString &error)
{
    QCLOG(2, QStringLiteral("Error (%1) - %2").arg(QLatin1String(operation), error));
}

bool EMKeychainItem::rewriteStoredItem(const char *operation, const std::function<void(SecretStore::Item &)> &change)
{
    QString error;
    auto item = m_store->findItem(m_coreKeychainItem, &error);
    if (!item) {
        // An empty error text means that the search itself worked but matched nothing, so a reason
        // is supplied for the log.
        logError(operation, error.isEmpty() ? QStringLiteral("The item is no longer in the keychain.") : error);
        return false;
    }
    change(*item);
    // The first argument still names the item by its old attributes, while the second may already
    // carry a changed one.
    if (m_store->replaceItem(m_coreKeychainItem, *item, &error))
        return true;
    logError(operation, error);
    return false;
}

bool EMKeychainItem::setPassword(const QString &password)
{
    m_password = password;
    emit passwordChanged();
    if (!password.isEmpty())
        return rewriteStoredItem("setPassword:", [&password](SecretStore::Item &item) { item.secret = password.toUtf8(); });
    QString error;
    if (m_store->removeItems(m_coreKeychainItem, &error))
        return true;
    logError("setPassword:", error);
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
    const bool isLabel = tag == labelTag();
    const bool written = rewriteStoredItem("_modifyAttributeWithTag:toBeString:", [&](SecretStore::Item &item) {
        if (isLabel)
            item.label = value;
        else
            item.attributes.insert(tag, value);
    });
    // Without this the next search would use the old value and miss the item. After a failed write
    // the old key stays, since the store still holds the old attributes; the label is not part of
    // the key.
    if (written && !isLabel)
        m_coreKeychainItem.insert(tag, value);
    return written;
}
