/*
 * Declares a request handler that keeps captcha demands, codes and refresh tokens in its own
 * tables, so they last only as long as the object, while accounts and access tokens belong to the
 * shared store.
 */
#pragma once

#include "docs-service/DocsContext.h"

#include <QHash>
#include <QSet>

// Sign-in: ClientLogin with captcha, and the OAuth 2 authorization-code endpoints.
class AuthHandler {
public:
    explicit AuthHandler(DocsContext &context) : m_context(context) {}

    HttpReply clientLogin(const DocsRequest &request);
    HttpReply captchaImage(const DocsRequest &request);
    HttpReply oauth(const DocsRequest &request, const QString &endpoint);

    static QUrlQuery formOf(const QByteArray &body);

private:
    struct Grant {
        QString email;
        QString redirectUri;
        bool used = false;
    };

    HttpReply authorize(const DocsRequest &request);
    HttpReply token(const DocsRequest &request);
    HttpReply revoke(const DocsRequest &request);
    HttpReply approve(const QString &email, const QUrlQuery &params);
    HttpReply authorizePage(const QUrlQuery &params, const QString &message);

    // Held by reference, so the context must outlive the handler.
    DocsContext &m_context;
    QHash<QString, QString> m_captchaTokens;  // token -> e-mail
    QHash<QString, Grant> m_codes;             // authorization code -> grant
    QHash<QString, QString> m_refreshTokens;   // refresh token -> e-mail
    QHash<QString, QString> m_refreshGrant;    // refresh token -> grant
    // Grant ids, not tokens; one entry blocks further refreshes for the whole grant.
    QSet<QString> m_revokedGrants;
};
