/*
 * Translates between a token map and the JSON text held as a keychain item's password. Only the
 * expiration needs care, since JSON has no date type: saving writes it as text and loading turns
 * it back into a QDateTime. A missing or unreadable item loads as an empty map.
 */
#include "auth/QGKeychainOAuthTokenStore.h"

#include "auth/EMKeychainProxy.h"
#include "foundation/QCLogger.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kExpiration = QStringLiteral("expiration");

} // namespace

QVariantMap QGKeychainOAuthTokenStore::loadTokenForName(const QString &name)
{
    auto item = EMKeychainProxy::sharedProxy().genericKeychainItemForService(name, accountName());
    if (!item)
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(item->password().toUtf8(), &parseError);
    if (!document.isObject()) {
        // A damaged item is left as it is: signing in again replaces it.
        QCLOG(2, QStringLiteral("The stored sign-in of \"%1\" is not readable (%2); a new sign-in is needed.").arg(name, parseError.errorString()));
        return {};
    }
    QVariantMap token = document.object().toVariantMap();
    // Tested first so that a token without an expiration does not gain an invalid one.
    if (token.contains(kExpiration))
        token.insert(kExpiration, QDateTime::fromString(token.value(kExpiration).toString(), Qt::ISODateWithMs));
    return token;
}

bool QGKeychainOAuthTokenStore::saveTokenForName(const QString &name, const QVariantMap &token)
{
    QVariantMap stored = token;
    // Written in UTC with milliseconds, so the text does not depend on the local time zone:
    // 14:00:00.250 at two hours ahead of UTC is stored as 12:00:00.250Z.
    if (token.contains(kExpiration))
        stored.insert(kExpiration, token.value(kExpiration).toDateTime().toUTC().toString(Qt::ISODateWithMs));
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(stored)).toJson(QJsonDocument::Compact));
    EMKeychainProxy &keychain = EMKeychainProxy::sharedProxy();
    // An existing item is overwritten, and one is added only when the lookup finds none.
    if (auto item = keychain.genericKeychainItemForService(name, accountName()))
        return item->setPassword(text);
    return keychain.addGenericKeychainItemForService(name, accountName(), text) != nullptr;
}

bool QGKeychainOAuthTokenStore::removeTokenForName(const QString &name)
{
    // No item counts as success, since there is nothing to forget.
    auto item = EMKeychainProxy::sharedProxy().genericKeychainItemForService(name, accountName());
    // Forgetting the password removes the item.
    return !item || item->setPassword(QString());
}
