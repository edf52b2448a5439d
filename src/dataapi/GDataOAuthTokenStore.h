#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// Where the OAuth 2 tokens of an account are kept between runs, by name. The
// application points the default store at the keychain; the built-in default
// keeps them in memory only.
class GDataOAuthTokenStore {
public:
    virtual ~GDataOAuthTokenStore() = default;

    // Keys of a token: "access_token", "refresh_token", "expiration" (QDateTime).
    virtual QVariantMap loadTokenForName(const QString &name) = 0;
    virtual bool saveTokenForName(const QString &name, const QVariantMap &token) = 0;
    virtual bool removeTokenForName(const QString &name) = 0;

    static std::shared_ptr<GDataOAuthTokenStore> defaultStore();
    static void setDefaultStore(std::shared_ptr<GDataOAuthTokenStore> store);
};
