/*
 * Checks the ways a client gets into the service: the ClientLogin form with its tokens per service
 * and its captcha demand, the OAuth code flow with refresh and revocation, and the feed as a
 * source of the account's address. A sign-in form is built, posted by a client that was given no
 * token, and its line-based answer searched for a value; a token won that way is then tried on a
 * URL, where the status tells whether it opens it. Separate clients are used for this, so the
 * fixture's own token does not colour the results.
 */
#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {
// The fixed fields are encoded by QUrlQuery, but `extra` is appended as it is, so the caller
// passes ready form text such as "logintoken=...&logincaptcha=six".
QByteArray loginForm(const QString &user, const QString &password, const QString &service, const QString &extra = QString())
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("accountType"), QStringLiteral("HOSTED_OR_GOOGLE"));
    form.addQueryItem(QStringLiteral("Email"), user);
    form.addQueryItem(QStringLiteral("Passwd"), password);
    form.addQueryItem(QStringLiteral("service"), service);
    form.addQueryItem(QStringLiteral("source"), QStringLiteral("cordwyn-test"));
    QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    if (!extra.isEmpty())
        body += '&' + extra.toUtf8();
    return body;
}

// The '=' is part of the comparison: "Auth" finds "Auth=abc" and gives "abc", but does not match a
// longer name that merely begins the same way. A missing field and an empty value both come back
// empty.
QByteArray field(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &line : body.split('\n'))
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1);
    return QByteArray();
}
} // namespace

class SignInTest : public ServiceFixture {
protected:
    HttpTestClient::Response login(const QByteArray &form)
    {
        HttpTestClient anonymous(base);
        return anonymous.send("POST", QStringLiteral("/accounts/ClientLogin"), form,
                              {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    // The header value goes in as given, so the caller supplies the scheme as well, "GoogleLogin
    // auth=..." or "Bearer ...".
    int statusWith(const QByteArray &authorization, const QString &url)
    {
        HttpTestClient other(base);
        other.setAuthorization(authorization);
        return other.get(url).status;
    }
};

TEST_F(SignInTest, ClientLoginAnswers)
{
    struct Case {
        const char *user;
        const char *password;
        const char *service;
        int status;
        // Compared only when the expected status is not 200.
        const char *error;
    };
    // The good rows cover the full address, the bare name and another letter case. A wrong
    // password, an unknown user and an empty password must share one error, so the answer does not
    // tell which part was wrong; a service that is not offered gets its own error although the
    // password is right.
    const Case cases[] = {
        {"alice@cordwyn.test", "secret", "writely", 200, ""},
        {"alice", "secret", "wise", 200, ""},  // completed with the default domain
        {"ALICE@cordwyn.test", "secret", "cp", 200, ""},
        {"alice", "wrong", "writely", 403, "BadAuthentication"},
        {"nobody", "secret", "writely", 403, "BadAuthentication"},
        {"alice", "", "writely", 403, "BadAuthentication"},
        {"alice", "secret", "mail", 403, "ServiceUnavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.service);
        const auto response = login(loginForm(QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                                              QString::fromLatin1(c.service)));
        EXPECT_EQ(response.status, c.status);
        if (c.status == 200) {
            EXPECT_FALSE(field(response.body, "SID").isEmpty());
            EXPECT_FALSE(field(response.body, "Auth").isEmpty());
        } else {
            EXPECT_EQ(field(response.body, "Error"), QByteArray(c.error));
        }
    }
}

TEST_F(SignInTest, TokensArePerService)
{
    // Both tokens come from the same account and password and differ only in the service asked
    // for, so the 401 for the first one on the documents feed is down to that service.
    const QByteArray wise = field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("wise"))).body, "Auth");
    const QByteArray writely = field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"))).body, "Auth");
    EXPECT_EQ(statusWith("GoogleLogin auth=" + writely, feed()), 200);
    EXPECT_EQ(statusWith("GoogleLogin auth=" + wise, feed()), 401);
    EXPECT_EQ(statusWith("GoogleLogin auth=bogus", feed()), 401);
    EXPECT_EQ(statusWith(QByteArray(), feed()), 401);
    // The same token got 200 above, so the 401 that follows shows the revocation and not a bad
    // token.
    service.revokeAllTokens(email);
    EXPECT_EQ(statusWith("GoogleLogin auth=" + writely, feed()), 401);
}

TEST_F(SignInTest, CaptchaIsDemandedUntilAnswered)
{
    service.faults().requireCaptcha(email, QStringLiteral("seven"));
    const auto first = login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely")));
    EXPECT_EQ(first.status, 403);
    EXPECT_EQ(field(first.body, "Error"), "CaptchaRequired");
    // This token ties the image and the answer to one demand. It is kept because it serves as the
    // outdated one further down.
    const QByteArray captchaToken = field(first.body, "CaptchaToken");
    ASSERT_FALSE(captchaToken.isEmpty());
    EXPECT_EQ(field(first.body, "CaptchaUrl"), "Captcha?ctoken=" + captchaToken);

    HttpTestClient anonymous(base);
    const auto image = anonymous.get(QStringLiteral("/accounts/Captcha?ctoken=") + QString::fromLatin1(captchaToken));
    EXPECT_EQ(image.status, 200);
    // The P is no hex digit, so the escape ends after 89 and the literal is the first four bytes
    // of the PNG signature.
    EXPECT_TRUE(image.body.startsWith("\x89PNG"));

    // The right token with the wrong word: the demand stays.
    const QString wrong = QStringLiteral("logintoken=%1&logincaptcha=six").arg(QString::fromLatin1(captchaToken));
    EXPECT_EQ(field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"), wrong)).body, "Error"),
              "CaptchaRequired");
    // A fresh token is handed out with each demand; the answer goes with it.
    const QByteArray again = field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"))).body, "CaptchaToken");
    // The right word with the token of the first demand: later demands have replaced that token,
    // so the word alone does not help.
    const QString stale = QStringLiteral("logintoken=%1&logincaptcha=seven").arg(QString::fromLatin1(captchaToken));
    EXPECT_EQ(field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"), stale)).body, "Error"),
              "CaptchaRequired");
    // The outdated attempt was itself answered with a new demand, so one more plain sign-in is
    // needed to fetch the token now in force.
    const QByteArray latest = field(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"))).body, "CaptchaToken");
    EXPECT_NE(latest, again);
    const QString right = QStringLiteral("logintoken=%1&logincaptcha=seven").arg(QString::fromLatin1(latest));
    const auto solved = login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"), right));
    EXPECT_EQ(solved.status, 200);
    // Once solved, the demand is gone: a form without captcha fields gets through again.
    EXPECT_EQ(login(loginForm(email, QStringLiteral("secret"), QStringLiteral("writely"))).status, 200);
}

TEST_F(SignInTest, OAuthCodeFlowAndRevocation)
{
    HttpTestClient anonymous(base);
    const auto page = anonymous.get(QStringLiteral("/o/oauth2/auth?client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb&scope=docs&response_type=code&state=s1"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<form"));

    // The same address with login_hint and approve=true answers with a redirect in place of the
    // form. The redirect is not followed; the code is read out of its Location, and `state` must
    // come back unchanged.
    const auto approved = anonymous.get(QStringLiteral(
        "/o/oauth2/auth?client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb&scope=docs&response_type=code&state=s1"
        "&login_hint=alice&approve=true"));
    ASSERT_EQ(approved.status, 302);
    const QUrlQuery redirect(QUrl(QString::fromUtf8(approved.header("Location"))));
    EXPECT_EQ(redirect.queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    const QString code = redirect.queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());

    // Repeats the redirect_uri of the authorisation request, as OAuth 2.0 ties a code to it.
    const QByteArray exchange = "grant_type=authorization_code&code=" + code.toUtf8()
        + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb&client_id=c&client_secret=x";
    const auto tokens = anonymous.send("POST", QStringLiteral("/o/oauth2/token"), exchange,
                                       {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(tokens.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(tokens.body).object();
    const QByteArray access = json.value(QStringLiteral("access_token")).toString().toUtf8();
    const QByteArray refresh = json.value(QStringLiteral("refresh_token")).toString().toUtf8();
    ASSERT_FALSE(access.isEmpty());
    EXPECT_EQ(statusWith("Bearer " + access, feed()), 200);
    EXPECT_EQ(statusWith("Bearer " + access, base + QStringLiteral("/m8/feeds/contacts/default/full")), 200);

    // A code works once.
    EXPECT_EQ(anonymous.send("POST", QStringLiteral("/o/oauth2/token"), exchange).status, 400);
    const auto refreshed = anonymous.send("POST", QStringLiteral("/o/oauth2/token"), "grant_type=refresh_token&refresh_token=" + refresh);
    ASSERT_EQ(refreshed.status, 200);
    // The first access token stays in use beside this one; both are needed to see how far the
    // revocation reaches.
    const QByteArray second = QJsonDocument::fromJson(refreshed.body).object().value(QStringLiteral("access_token")).toString().toUtf8();

    // Only the refresh token is named, yet both access tokens obtained through it must stop
    // working (401 each), and the refresh token itself can no longer be exchanged (400).
    EXPECT_EQ(anonymous.get(QStringLiteral("/o/oauth2/revoke?token=") + QString::fromUtf8(refresh)).status, 200);
    EXPECT_EQ(statusWith("Bearer " + access, feed()), 401);
    EXPECT_EQ(statusWith("Bearer " + second, feed()), 401);
    EXPECT_EQ(anonymous.send("POST", QStringLiteral("/o/oauth2/token"), "grant_type=refresh_token&refresh_token=" + refresh).status, 400);
    EXPECT_EQ(anonymous.get(QStringLiteral("/o/oauth2/revoke?token=unknown")).status, 400);
}

TEST_F(SignInTest, AccountAddressComesFromAnEmptyFeed)
{
    // Zero entries are asked for, but the feed still names its author, so a client that signed in
    // with a bare name can learn the full address cheaply.
    const auto response = client->get(feed() + QStringLiteral("?max-results=0"));
    ASSERT_EQ(response.status, 200);
    const auto parsed = AtomTestReader::read(response.body);
    EXPECT_EQ(parsed.authorEmail, QStringLiteral("alice@cordwyn.test"));
    EXPECT_TRUE(parsed.entries.isEmpty());
}
