#pragma once

#include "dataapi/GDataOAuthTokenStore.h"

// Keeps OAuth tokens in the keychain: a generic item named after the
// application and its services (account "OAuth"), the token as JSON.
class QGKeychainOAuthTokenStore : public GDataOAuthTokenStore {
public:
    QVariantMap loadTokenForName(const QString &name) override;
    bool saveTokenForName(const QString &name, const QVariantMap &token) override;
    bool removeTokenForName(const QString &name) override;

    static QString accountName() { return QStringLiteral("OAuth"); }
};
