/*
 * Obtains, renews, stores and revokes OAuth 2 tokens and turns the access token into a request
 * header. A sign-in runs through the Qt code flow and a renewal through a plain form post, yet
 * both end in finish(), which hands the outcome to the operation's callback and to the requests
 * queued by prepareToAuthorize(). Tokens, expiration and email sit behind m_mutex; the flow, the
 * callback and the waiter list have no lock and belong to the object's own thread. Callers run
 * prepareToAuthorize() before asking for the header, which is built without renewing anything.
 */
#include "dataapi/GDataOAuthAuthentication.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServerSettings.h"
#include "foundation/QCURLConnection.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

namespace {

QMutex gBrowserMutex;
GDataOAuthAuthentication::BrowserHandler gBrowserHandler;

// The code is 401 whatever went wrong, and the reason is kept twice: bare for code that compares
// it, and in a readable text. "invalid_grant" reads "Sign-in failed: invalid_grant".
QCError oauthError(const QString &reason)
{
    return QCError(kGDataServiceErrorDomain, 401, {{kGDataServerErrorStringKey, reason}, {NSLocalizedDescriptionKey, QStringLiteral("Sign-in failed: %1").arg(reason)}});
}

std::shared_ptr<GDataOAuthTokenStore> storeOrDefault(std::shared_ptr<GDataOAuthTokenStore> store)
{
    return store ? store : GDataOAuthTokenStore::defaultStore();
}

} // namespace

GDataOAuthAuthentication::GDataOAuthAuthentication(const QString &clientID, const QString &clientSecret, const QString &scope, QObject *parent)
    : QObject(parent)
    , m_clientID(clientID)
    , m_clientSecret(clientSecret)
    , m_scope(scope)
{
}

GDataOAuthAuthentication::~GDataOAuthAuthentication() = default;

std::unique_ptr<GDataOAuthAuthentication> GDataOAuthAuthentication::authForGoogleFromKeychainForName(const QString &name,
    const QString &clientID, const QString &clientSecret, const QString &scope, std::shared_ptr<GDataOAuthTokenStore> store)
{
    const QVariantMap token = storeOrDefault(store)->loadTokenForName(name);
    // Either token is enough. With a refresh token alone, accessTokenHasExpired() answers true and
    // the first prepareToAuthorize() fetches an access token.
    if (token.value(QStringLiteral("access_token")).toString().isEmpty() && token.value(QStringLiteral("refresh_token")).toString().isEmpty())
        return nullptr;
    auto auth = std::make_unique<GDataOAuthAuthentication>(clientID, clientSecret, scope);
    auth->setTokens(token.value(QStringLiteral("access_token")).toString(), token.value(QStringLiteral("refresh_token")).toString(),
        token.value(QStringLiteral("expiration")).toDateTime());
    auth->setUserEmail(token.value(QStringLiteral("email")).toString());
    return auth;
}

bool GDataOAuthAuthentication::removeParamsFromKeychainForName(const QString &name, std::shared_ptr<GDataOAuthTokenStore> store)
{
    return storeOrDefault(store)->removeTokenForName(name);
}

bool GDataOAuthAuthentication::saveParamsToKeychainForName(const QString &name, std::shared_ptr<GDataOAuthTokenStore> store) const
{
    // Held across the store's call so that the four values belong together. The mutex is not
    // recursive: a store must not call this object's getters while saving.
    QMutexLocker lock(&m_mutex);
    return storeOrDefault(store)->saveTokenForName(name,
        {{QStringLiteral("access_token"), m_accessToken}, {QStringLiteral("refresh_token"), m_refreshToken},
            {QStringLiteral("expiration"), m_expiration}, {QStringLiteral("email"), m_userEmail}});
}

void GDataOAuthAuthentication::setBrowserHandler(BrowserHandler handler)
{
    QMutexLocker lock(&gBrowserMutex);
    gBrowserHandler = std::move(handler);
}

bool GDataOAuthAuthentication::hasBrowserHandler()
{
    QMutexLocker lock(&gBrowserMutex);
    return static_cast<bool>(gBrowserHandler);
}

QByteArray GDataOAuthAuthentication::authorizationHeaderValue() const
{
    QMutexLocker lock(&m_mutex);
    // An empty value means there is nothing to sign with. An expired token is still returned here.
    if (m_accessToken.isEmpty())
        return QByteArray();
    return "Bearer " + m_accessToken.toUtf8();
}

QString GDataOAuthAuthentication::accessToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_accessToken;
}

QString GDataOAuthAuthentication::refreshToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_refreshToken;
}

QDateTime GDataOAuthAuthentication::expirationDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_expiration;
}

QString GDataOAuthAuthentication::userEmail() const
{
    QMutexLocker lock(&m_mutex);
    return m_userEmail;
}

void GDataOAuthAuthentication::setUserEmail(const QString &email)
{
    QMutexLocker lock(&m_mutex);
    m_userEmail = email;
}

void GDataOAuthAuthentication::setTokens(const QString &access, const QString &refresh, const QDateTime &expiration)
{
    QMutexLocker lock(&m_mutex);
    m_accessToken = access;
    // A renewal answer may leave the refresh token out, and the known one then stays in use. An
    // empty argument therefore cannot erase it; revoking clears the member itself.
    if (!refresh.isEmpty())
        m_refreshToken = refresh;
    m_expiration = expiration;
}

QOAuth2AuthorizationCodeFlow *GDataOAuthAuthentication::flow()
{
    // Built on first use and kept, so the signals below are connected once. Later sign-ins reuse
    // the same flow and its settings.
    if (m_flow)
        return m_flow;
    const QString root = GDataServerSettings::OAuthRootURLString();
    m_flow = new QOAuth2AuthorizationCodeFlow(m_clientID, QUrl(root + QStringLiteral("auth")), QUrl(root + QStringLiteral("token")),
        QCURLConnection::networkAccessManager(), this);
    m_flow->setClientIdentifierSharedKey(m_clientSecret);
    m_flow->setScope(m_scope);
    m_flow->setRefreshToken(refreshToken());
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [](const QUrl &url) {
        // The handler is copied under the lock and called after its release, so it may itself call
        // setBrowserHandler() or hasBrowserHandler() without a deadlock.
        BrowserHandler handler;
        {
            QMutexLocker lock(&gBrowserMutex);
            handler = gBrowserHandler;
        }
        if (handler)
            handler(url);
    });
    connect(m_flow, &QAbstractOAuth::granted, this, [this] {
        // Tokens are stored before finish() runs, because the callback and the waiters read them
        // from this object.
        setTokens(m_flow->token(), m_flow->refreshToken(), m_flow->expirationAt());
        if (m_replyHandler)
            m_replyHandler->close();
        finish(QCError());
    });
    connect(m_flow, &QAbstractOAuth2::error, this, [this](const QString &error, const QString &description, const QUrl &) {
        if (m_replyHandler)
            m_replyHandler->close();
        finish(oauthError(description.isEmpty() ? error : error + QStringLiteral(": ") + description));
    });
    connect(m_flow, &QAbstractOAuth::requestFailed, this, [this](QAbstractOAuth::Error) {
        if (m_replyHandler)
            m_replyHandler->close();
        finish(oauthError(QStringLiteral("the token request failed")));
    });
    return m_flow;
}

void GDataOAuthAuthentication::finish(const QCError &error)
{
    // Callback and waiters are taken out of the members before any of them runs. One that starts
    // another sign-in or calls prepareToAuthorize() then fills fresh members instead of having its
    // entry wiped or served too early. A second call for the same failure finds both empty and
    // does nothing.
    Finished finished = std::move(m_finished);
    m_finished = nullptr;
    const QList<std::function<void(const QCError &)>> waiters = std::exchange(m_refreshWaiters, {});
    // A delegate that was given but has since been destroyed silences the callback; a null
    // delegate does not. The waiters below are told in either case.
    if (finished && !(m_hasDelegate && !m_delegate))
        finished(this, error);
    for (const auto &ready : waiters)
        ready(error);
}

bool GDataOAuthAuthentication::accessTokenHasExpired() const
{
    QMutexLocker lock(&m_mutex);
    // Without a refresh token no renewal is possible, so the answer is no even for an old or
    // absent access token, and the request goes ahead with what there is.
    if (m_refreshToken.isEmpty())
        return false;
    // The minute's margin keeps a token from running out on the way: one that ends at 12:00:00
    // counts as expired from 11:59:00. An invalid date means the lifetime is unknown, and the
    // token is used as it is.
    return m_accessToken.isEmpty() || (m_expiration.isValid() && m_expiration <= QDateTime::currentDateTimeUtc().addSecs(60));
}

void GDataOAuthAuthentication::prepareToAuthorize(std::function<void(const QCError &error)> ready)
{
    if (!accessTokenHasExpired()) {
        ready(QCError());
        return;
    }
    // The token flow lives on this object's thread: the renewal is made there.
    QMetaObject::invokeMethod(this, [this, ready = std::move(ready)]() mutable {
        // Asked again because another renewal may have ended while this call was queued. On the
        // object's own thread the lambda runs at once, so ready can be called before
        // prepareToAuthorize() returns.
        if (!accessTokenHasExpired()) {
            ready(QCError());
            return;
        }
        m_refreshWaiters.append(std::move(ready));
        // A sign-in or renewal already under way serves the waiters when it ends.
        if (m_refreshWaiters.size() == 1 && !m_finished)
            startRefresh();
    });
}

void GDataOAuthAuthentication::signInWithDelegate(QObject *delegate, Finished finishedSelector)
{
    m_delegate = delegate;
    m_hasDelegate = delegate != nullptr;
    // The callback is in place before the listener is tried, so a failure to listen reaches it
    // through finish().
    m_finished = std::move(finishedSelector);
    QOAuth2AuthorizationCodeFlow *codeFlow = flow();
    if (!m_replyHandler) {
        // Port 0 lets the system pick a free port. The handler is made once and closed after each
        // outcome, so a later sign-in has to listen again below.
        m_replyHandler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
        codeFlow->setReplyHandler(m_replyHandler);
    }
    if (!m_replyHandler->isListening() && !m_replyHandler->listen(QHostAddress::LocalHost, 0)) {
        finish(QCError(NSURLErrorDomain, QCURLErrorCannotConnectToHost, {{NSLocalizedDescriptionKey, QStringLiteral("No loopback port for the sign-in answer")}}));
        return;
    }
    codeFlow->grant();
}

void GDataOAuthAuthentication::refreshAccessTokenWithDelegate(QObject *delegate, Finished finishedSelector)
{
    m_delegate = delegate;
    m_hasDelegate = delegate != nullptr;
    m_finished = std::move(finishedSelector);
    startRefresh();
}

void GDataOAuthAuthentication::startRefresh()
{
    // Sent by our own fetcher rather than the code flow: a refused renewal must
    // come back as an error to every caller waiting on it.
    const QString refresh = refreshToken();
    if (refresh.isEmpty()) {
        finish(oauthError(QStringLiteral("no refresh token")));
        return;
    }
    const QList<QPair<QString, QString>> fields = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refresh}, {QStringLiteral("client_id"), m_clientID}, {QStringLiteral("client_secret"), m_clientSecret}};
    QNetworkRequest request(QUrl(GDataServerSettings::OAuthRootURLString() + QStringLiteral("token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(request);
    fetcher->setPostData(GDataHTTPFetcher::formURLEncodedBody(fields));
    QPointer<GDataOAuthAuthentication> guard(this);
    // finish() and the waiter list belong to the object's thread, so the outcome is carried there
    // from whichever thread the fetcher calls back on. If the object is gone, the outcome is
    // dropped.
    auto onOwnThread = [guard](std::function<void(GDataOAuthAuthentication *)> work) {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard, work] {
                if (guard)
                    work(guard.data());
            });
    };
    fetcher->beginFetchWithDelegate(nullptr,
        [onOwnThread](const GDataHTTPFetcherPtr &, const QByteArray &data) {
            // A body that is not a JSON object gives an empty one, so it ends as a missing access
            // token.
            const QJsonObject answer = QJsonDocument::fromJson(data).object();
            const QString access = answer.value(QStringLiteral("access_token")).toString();
            const QString newRefresh = answer.value(QStringLiteral("refresh_token")).toString();
            const int expiresIn = answer.value(QStringLiteral("expires_in")).toInt();
            onOwnThread([access, newRefresh, expiresIn](GDataOAuthAuthentication *auth) {
                if (access.isEmpty()) {
                    auth->finish(oauthError(QStringLiteral("the token answer holds no access token")));
                    return;
                }
                // With expires_in 3600 the token lasts an hour and is renewed from 59 minutes on.
                // A missing or non-numeric value reads as 0 and leaves the expiration unknown.
                auth->setTokens(access, newRefresh, expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(expiresIn) : QDateTime());
                auth->finish(QCError());
            });
        },
        [onOwnThread](const GDataHTTPFetcherPtr &, const QCError &error) {
            QCError result = error;
            // Only answers from the server are reworded as sign-in errors; others, such as a lost
            // connection, pass through with their own domain and code.
            if (error.domain() == kGDataServiceErrorDomain) {
                // {"error":"invalid_grant"}: the grant is gone and a new sign-in is needed.
                const QJsonObject answer = QJsonDocument::fromJson(error.userInfo().value(kGDataServerErrorDataKey).toByteArray()).object();
                const QString reason = answer.value(QStringLiteral("error")).toString();
                result = oauthError(reason.isEmpty() ? error.userInfo().value(kGDataServerErrorStringKey).toString() : reason);
            }
            onOwnThread([result](GDataOAuthAuthentication *auth) { auth->finish(result); });
        });
}

void GDataOAuthAuthentication::revokeTokenForGoogleAuthentication(GDataOAuthAuthentication *auth, Finished finishedSelector)
{
    // Read before the tokens are cleared below. The refresh token is preferred, and the access
    // token stands in when there is none.
    const QString token = auth->refreshToken().isEmpty() ? auth->accessToken() : auth->refreshToken();
    auth->setTokens(QString(), QString(), QDateTime());
    {
        QMutexLocker lock(&auth->m_mutex);
        // setTokens() ignores an empty refresh token, so it is cleared here. The local tokens are
        // gone before the request is sent and stay gone if it fails.
        auth->m_refreshToken.clear();
    }
    // Addresses end up in logs and proxies; the token travels in the form body.
    QNetworkRequest request(QUrl(GDataServerSettings::OAuthRootURLString() + QStringLiteral("revoke")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(request);
    fetcher->setPostData(GDataHTTPFetcher::formURLEncodedBody({{QStringLiteral("token"), token}}));
    QPointer<GDataOAuthAuthentication> guard(auth);
    fetcher->beginFetchWithDelegate(auth,
        [guard, finishedSelector](const GDataHTTPFetcherPtr &, const QByteArray &) {
            // The callback gets the object itself, so it is skipped once that has been destroyed.
            if (finishedSelector && guard)
                finishedSelector(guard, QCError());
        },
        [guard, finishedSelector](const GDataHTTPFetcherPtr &, const QCError &error) {
            if (finishedSelector && guard)
                finishedSelector(guard, error);
        });
}
