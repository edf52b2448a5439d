#include "dataapi/GDataOAuthAuthentication.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServerSettings.h"
#include "foundation/QCURLConnection.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QUrlQuery>

namespace {

QMutex gBrowserMutex;
GDataOAuthAuthentication::BrowserHandler gBrowserHandler;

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

QByteArray GDataOAuthAuthentication::authorizationHeaderValue() const
{
    QMutexLocker lock(&m_mutex);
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
    if (!refresh.isEmpty())
        m_refreshToken = refresh;
    m_expiration = expiration;
}

QOAuth2AuthorizationCodeFlow *GDataOAuthAuthentication::flow()
{
    if (m_flow)
        return m_flow;
    const QString root = GDataServerSettings::OAuthRootURLString();
    m_flow = new QOAuth2AuthorizationCodeFlow(m_clientID, QUrl(root + QStringLiteral("auth")), QUrl(root + QStringLiteral("token")),
        QCURLConnection::networkAccessManager(), this);
    m_flow->setClientIdentifierSharedKey(m_clientSecret);
    m_flow->setScope(m_scope);
    m_flow->setRefreshToken(refreshToken());
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [](const QUrl &url) {
        BrowserHandler handler;
        {
            QMutexLocker lock(&gBrowserMutex);
            handler = gBrowserHandler;
        }
        if (handler)
            handler(url);
    });
    connect(m_flow, &QAbstractOAuth::granted, this, [this] {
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
    Finished finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished && !(m_hasDelegate && !m_delegate))
        finished(this, error);
}

void GDataOAuthAuthentication::signInWithDelegate(QObject *delegate, Finished finishedSelector)
{
    m_delegate = delegate;
    m_hasDelegate = delegate != nullptr;
    m_finished = std::move(finishedSelector);
    QOAuth2AuthorizationCodeFlow *codeFlow = flow();
    if (!m_replyHandler) {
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
    QOAuth2AuthorizationCodeFlow *codeFlow = flow();
    if (refreshToken().isEmpty()) {
        finish(oauthError(QStringLiteral("no refresh token")));
        return;
    }
    if (!m_replyHandler) {
        // The refresh answer is read by the reply handler too; no listener is needed.
        m_replyHandler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
        m_replyHandler->close();
        codeFlow->setReplyHandler(m_replyHandler);
    }
    codeFlow->setRefreshToken(refreshToken());
    codeFlow->refreshAccessToken();
}

void GDataOAuthAuthentication::revokeTokenForGoogleAuthentication(GDataOAuthAuthentication *auth, Finished finishedSelector)
{
    const QString token = auth->refreshToken().isEmpty() ? auth->accessToken() : auth->refreshToken();
    QUrl url(GDataServerSettings::OAuthRootURLString() + QStringLiteral("revoke"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query);
    auth->setTokens(QString(), QString(), QDateTime());
    {
        QMutexLocker lock(&auth->m_mutex);
        auth->m_refreshToken.clear();
    }
    auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(QNetworkRequest(url));
    QPointer<GDataOAuthAuthentication> guard(auth);
    fetcher->beginFetchWithDelegate(auth,
        [guard, finishedSelector](const GDataHTTPFetcherPtr &, const QByteArray &) {
            if (finishedSelector && guard)
                finishedSelector(guard, QCError());
        },
        [guard, finishedSelector](const GDataHTTPFetcherPtr &, const QCError &error) {
            if (finishedSelector && guard)
                finishedSelector(guard, error);
        });
}
