#pragma once

#include "dataapi/GDataAuthorizer.h"
#include "dataapi/GDataOAuthTokenStore.h"
#include "foundation/QCError.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;

// OAuth 2 (authorization code) sign-in for the services, over QtNetworkAuth:
// the authorize page opens in the user's browser (through the class-wide
// browser handler), the answer comes back to a loopback listener, the code is
// traded for tokens at the token endpoint. Signs requests with
// "Bearer <access token>"; the tokens are kept in a token store under a name.
class GDataOAuthAuthentication : public QObject, public GDataAuthorizer {
    Q_OBJECT
public:
    using Finished = std::function<void(GDataOAuthAuthentication *auth, const QCError &error)>;
    using BrowserHandler = std::function<void(const QUrl &authorizeURL)>;

    GDataOAuthAuthentication(const QString &clientID, const QString &clientSecret, const QString &scope, QObject *parent = nullptr);
    ~GDataOAuthAuthentication() override;

    // The tokens stored under the name, or null when there are none.
    static std::unique_ptr<GDataOAuthAuthentication> authForGoogleFromKeychainForName(const QString &name, const QString &clientID,
        const QString &clientSecret, const QString &scope, std::shared_ptr<GDataOAuthTokenStore> store = nullptr);
    static bool removeParamsFromKeychainForName(const QString &name, std::shared_ptr<GDataOAuthTokenStore> store = nullptr);
    bool saveParamsToKeychainForName(const QString &name, std::shared_ptr<GDataOAuthTokenStore> store = nullptr) const;
    // Opens an authorize page (the interface sets it; tests approve the page themselves).
    static void setBrowserHandler(BrowserHandler handler);
    static bool hasBrowserHandler();

    QByteArray authorizationHeaderValue() const override;
    // Renews the access token first when it has expired (or expires within a
    // minute) and a refresh token is known; calls made meanwhile share one renewal.
    void prepareToAuthorize(std::function<void(const QCError &error)> ready) override;
    QString accessToken() const;
    QString refreshToken() const;
    QDateTime expirationDate() const;
    QString userEmail() const;
    void setUserEmail(const QString &email);

    // Signs in through the browser; the callback gets this object and the error (null on success).
    void signInWithDelegate(QObject *delegate, Finished finishedSelector);
    // Trades the refresh token for a new access token.
    void refreshAccessTokenWithDelegate(QObject *delegate, Finished finishedSelector);
    // Forgets the tokens here and tells the server to forget them (the token
    // goes in the request's body, never in its address).
    static void revokeTokenForGoogleAuthentication(GDataOAuthAuthentication *auth, Finished finishedSelector = nullptr);

private:
    void finish(const QCError &error);
    void startRefresh();
    bool accessTokenHasExpired() const;
    void setTokens(const QString &access, const QString &refresh, const QDateTime &expiration);
    QOAuth2AuthorizationCodeFlow *flow();

    QString m_clientID;
    QString m_clientSecret;
    QString m_scope;
    mutable QMutex m_mutex;
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_expiration;
    QString m_userEmail;
    QOAuth2AuthorizationCodeFlow *m_flow = nullptr;
    QOAuthHttpServerReplyHandler *m_replyHandler = nullptr;
    QPointer<QObject> m_delegate;
    bool m_hasDelegate = false;
    Finished m_finished;
    // Waiting for the renewal of an expired access token (this object's thread only).
    QList<std::function<void(const QCError &)>> m_refreshWaiters;
};
