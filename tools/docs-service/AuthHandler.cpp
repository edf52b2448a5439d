/*
 * Answers sign-in requests from state held in memory. clientLogin checks the service, the password
 * and a possible captcha demand, then hands back a token from the store; the captcha tokens it
 * records are the ones captchaImage looks up. The OAuth path runs in steps: authorize shows a form
 * or lets approve save a code and redirect with it, and token exchanges that code once for an
 * access and a refresh token. Both carry the same grant id, which is what later refreshes check
 * and revoke ends.
 */
#include "docs-service/AuthHandler.h"

#include "docs-service/SampleContent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// Joins two random 64-bit numbers in base 36, at most 13 digits each, so the result has up to 26
// digits and lower-case letters and can go into reply lines and URLs without escaping.
QString randomText()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36)
        + QString::number(QRandomGenerator::global()->generate64(), 36);
}

HttpReply json(const QJsonObject &object, int status = 200)
{
    return HttpReply::text(QJsonDocument(object).toJson(QJsonDocument::Compact), status, "application/json");
}

// ClientLogin replies are Key=value lines, so its errors take that form too, unlike the JSON
// errors of the token endpoint.
HttpReply loginError(const QByteArray &text)
{
    return HttpReply::text("Error=" + text + "\n", 403);
}
} // namespace

QUrlQuery AuthHandler::formOf(const QByteArray &body)
{
    QByteArray encoded = body;
    // QUrlQuery keeps a plus as it is, while form encoding uses it for a space. A real plus
    // arrives as %2B and is not touched: a+b%2Bc becomes a%20b%2Bc and reads "a b+c" once fully
    // decoded.
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(encoded));
}

HttpReply AuthHandler::clientLogin(const DocsRequest &request)
{
    if (request.method != "POST")
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    const QUrlQuery form = formOf(request.body);
    const auto field = [&form](const char *name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString service = field("service");
    static const QStringList services = {QStringLiteral("writely"), QStringLiteral("wise"), QStringLiteral("cp")};
    if (field("Email").isEmpty() || field("Passwd").isEmpty())
        return loginError("BadAuthentication");
    if (!services.contains(service))
        return loginError("ServiceUnavailable");
    DocsAccount *account = m_context.store.account(field("Email"));
    // Worked out here but reported only after the captcha check, so an account under a captcha
    // demand gets CaptchaRequired whether or not the password is right.
    const bool passwordGood = account && account->password == field("Passwd");

    if (account) {
        if (const auto answer = m_context.faults.captchaAnswerFor(account->email)) {
            const QString token = field("logintoken");
            // A right answer with a wrong password counts as unsolved and brings a new captcha,
            // not BadAuthentication. A first attempt carries no token, so it fails here and
            // receives its first challenge.
            const bool solved = !token.isEmpty() && m_captchaTokens.value(token) == account->email
                && field("logincaptcha") == *answer && passwordGood;
            if (!solved) {
                // Only the latest demand's token can be answered.
                m_captchaTokens.removeIf([account](const auto &entry) { return entry.value() == account->email; });
                const QString ctoken = randomText();
                m_captchaTokens.insert(ctoken, account->email);
                return HttpReply::text("Error=CaptchaRequired\nUrl=" + m_context.urls.base() + "/accounts/help\nCaptchaToken="
                                           + ctoken.toUtf8() + "\nCaptchaUrl=Captcha?ctoken=" + ctoken.toUtf8() + "\n",
                                       403);
            }
            // Reached only when token, answer and password all matched. The token is dropped as
            // well, so it cannot be used for a second login.
            m_context.faults.captchaSolved(account->email);
            m_captchaTokens.remove(token);
        }
    }
    // An unknown account and a wrong password get the same answer. Past this point account is not
    // null.
    if (!passwordGood)
        return loginError("BadAuthentication");
    const QString token = m_context.store.issueToken(account->email, service);
    // SID and LSID are fresh random text that is not kept; only Auth is a token the store has
    // issued.
    return HttpReply::text("SID=" + randomText().toUtf8() + "\nLSID=" + randomText().toUtf8() + "\nAuth=" + token.toUtf8() + "\n");
}

HttpReply AuthHandler::captchaImage(const DocsRequest &request)
{
    // A token is known from its demand until it is solved or a newer demand for the same account
    // replaces it; after that its image is gone too.
    if (!m_captchaTokens.contains(request.param(QStringLiteral("ctoken"))))
        return HttpReply::error(404, QStringLiteral("Not found: captcha"));
    return HttpReply::text(SampleContent::png(120, 40, 0x3366cc), 200, "image/png");
}

HttpReply AuthHandler::oauth(const DocsRequest &request, const QString &endpoint)
{
    if (endpoint == QLatin1String("auth"))
        return authorize(request);
    if (endpoint == QLatin1String("token"))
        return token(request);
    if (endpoint == QLatin1String("revoke"))
        return revoke(request);
    return HttpReply::error(404, QStringLiteral("Not found"));
}

// Builds the sign-in form, with the request's parameters as hidden fields. The browser posts only
// what the form holds, so without them redirect_uri and state would be lost before the POST
// reaches authorize.
HttpReply AuthHandler::authorizePage(const QUrlQuery &params, const QString &message)
{
    QByteArray page = "<!DOCTYPE html><html><head><title>Sign in</title></head><body><h1>Sign in to Cordwyn documents</h1>";
    if (!message.isEmpty()) {
        page += "<p class=\"error\">";
        AtomWriter::escape(page, message);
        page += "</p>";
    }
    page += "<form method=\"POST\" action=\"auth\">";
    for (const auto &item : params.queryItems(QUrl::FullyDecoded)) {
        // The form has its own inputs for these two. After a failed try, hidden copies would stand
        // before them, and queryItemValue returns the first match, so the old values would win
        // over the newly typed ones.
        if (item.first == QLatin1String("Email") || item.first == QLatin1String("Passwd"))
            continue;
        page += "<input type=\"hidden\" name=\"";
        AtomWriter::escape(page, item.first);
        page += "\" value=\"";
        AtomWriter::escape(page, item.second);
        page += "\"/>";
    }
    page += "<label>E-mail <input name=\"Email\"/></label><label>Password <input type=\"password\" name=\"Passwd\"/></label>"
            "<button type=\"submit\">Allow access</button></form></body></html>";
    return HttpReply::text(page, 200, "text/html; charset=UTF-8");
}

// Expects a redirect_uri that authorize has already checked. The code is saved with the account
// and this address, so that token can compare the address at the exchange.
HttpReply AuthHandler::approve(const QString &email, const QUrlQuery &params)
{
    const QString code = randomText();
    const QString redirect = params.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    m_codes.insert(code, Grant{email, redirect, false});
    QUrl target(redirect);
    // Starts from the query the address already has, so a redirect with a=1 ends up with
    // a=1&code=... and keeps its own parameter.
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("code"), code);
    if (params.hasQueryItem(QStringLiteral("state")))
        query.addQueryItem(QStringLiteral("state"), params.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    target.setQuery(query);
    HttpReply reply = HttpReply::text(QByteArray(), 302);
    reply.header("Location", target.toEncoded());
    return reply;
}

HttpReply AuthHandler::authorize(const DocsRequest &request)
{
    // The form comes back as a POST body, the first visit as a GET query; both hold the same
    // parameter names.
    const QUrlQuery params = request.method == "POST" ? formOf(request.body) : request.query;
    const auto param = [&params](const char *name) { return params.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString redirect = param("redirect_uri");
    // Checked before anything else, because the approved and denied outcomes are both sent to this
    // address. Without a usable one the error has to be shown directly.
    if (redirect.isEmpty() || !QUrl(redirect).isValid())
        return HttpReply::error(400, QStringLiteral("Missing or invalid redirect_uri"));
    if (request.method == "POST") {
        DocsAccount *account = m_context.store.account(param("Email"));
        if (!account || account->password != param("Passwd"))
            return authorizePage(params, QStringLiteral("Wrong e-mail or password"));
        return approve(account->email, params);
    }
    // For requests other than POST, approve settles the outcome without the form: false redirects
    // with access_denied, true grants for the account in login_hint, and any other value or none
    // shows the page.
    const QString approveValue = param("approve");
    if (approveValue == QLatin1String("false")) {
        QUrl target(redirect);
        QUrlQuery query(target);
        query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        query.addQueryItem(QStringLiteral("state"), param("state"));
        target.setQuery(query);
        HttpReply reply = HttpReply::text(QByteArray(), 302);
        reply.header("Location", target.toEncoded());
        return reply;
    }
    if (approveValue == QLatin1String("true")) {
        DocsAccount *account = m_context.store.account(param("login_hint"));
        if (!account)
            return authorizePage(params, QStringLiteral("Unknown account"));
        return approve(account->email, params);
    }
    return authorizePage(params, QString());
}

HttpReply AuthHandler::token(const DocsRequest &request)
{
    if (request.method != "POST")
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    const QUrlQuery form = formOf(request.body);
    const auto field = [&form](const char *name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString grantType = field("grant_type");
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = field("code");
        auto it = m_codes.find(code);
        if (it == m_codes.end() || it->used || (!field("redirect_uri").isEmpty() && field("redirect_uri") != it->redirectUri))
            return json({{QStringLiteral("error"), QStringLiteral("invalid_grant")}}, 400);
        // The entry stays in m_codes with this mark, so a second exchange of the same code ends in
        // invalid_grant.
        it->used = true;
        // One grant id is stored for the refresh token and passed along with the access token, so
        // revoking through either of them reaches both.
        const QString grant = randomText();
        const QString refresh = QStringLiteral("r") + randomText();
        m_refreshTokens.insert(refresh, it->email);
        const QString access = m_context.store.issueToken(it->email, QStringLiteral("oauth"), grant);
        m_refreshGrant.insert(refresh, grant);
        return json({{QStringLiteral("access_token"), access}, {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("expires_in"), 3600}, {QStringLiteral("refresh_token"), refresh}});
    }
    if (grantType == QLatin1String("refresh_token")) {
        const QString refresh = field("refresh_token");
        // Revoking leaves the refresh token in its tables, so finding it is not enough; its grant
        // must also be absent from the revoked set.
        if (!m_refreshTokens.contains(refresh) || m_revokedGrants.contains(m_refreshGrant.value(refresh)))
            return json({{QStringLiteral("error"), QStringLiteral("invalid_grant")}}, 400);
        // The new access token joins the old grant, so a later revoke covers it too. The refresh
        // token is not replaced and stays usable, which is why the reply does not contain one.
        const QString access = m_context.store.issueToken(m_refreshTokens.value(refresh), QStringLiteral("oauth"),
                                                          m_refreshGrant.value(refresh));
        return json({{QStringLiteral("access_token"), access}, {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("expires_in"), 3600}});
    }
    return json({{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}}, 400);
}

// Accepts a refresh or an access token, from the query or else from a POST form, and ends the
// whole grant behind it. Revoking the same refresh token again gets the same empty reply, as its
// entry is kept.
HttpReply AuthHandler::revoke(const DocsRequest &request)
{
    QString token = request.param(QStringLiteral("token"));
    if (token.isEmpty() && request.method == "POST")
        token = formOf(request.body).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (m_refreshGrant.contains(token)) {
        const QString grant = m_refreshGrant.value(token);
        m_revokedGrants.insert(grant);
        m_context.store.revokeGrant(grant);
        return HttpReply::text(QByteArray());
    }
    const DocsStore::Token *found = m_context.store.token(token);
    // Tokens issued outside a grant cannot be revoked here; they are answered like unknown ones.
    if (!found || found->grant.isEmpty())
        return json({{QStringLiteral("error"), QStringLiteral("invalid_token")}}, 400);
    m_revokedGrants.insert(found->grant);
    m_context.store.revokeGrant(found->grant);
    return HttpReply::text(QByteArray());
}
