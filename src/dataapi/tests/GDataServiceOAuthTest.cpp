#include "DocsServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataOAuthAuthentication.h"
#include "dataapi/GDataOAuthMemoryTokenStore.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

void spinUntil(const std::function<bool()> &done, int msec = 10000)
{
    QDeadlineTimer deadline(msec);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class GDataServiceOAuthTest : public DocsServiceFixture {
protected:
    void SetUp() override
    {
        DocsServiceFixture::SetUp();
        // The "browser": opens the authorize page with the test-only approval and follows its redirect.
        GDataOAuthAuthentication::setBrowserHandler([this](const QUrl &url) {
            QUrl page = url;
            QUrlQuery query(page);
            query.addQueryItem(QStringLiteral("login_hint"), email);
            query.addQueryItem(QStringLiteral("approve"), approve ? QStringLiteral("true") : QStringLiteral("false"));
            page.setQuery(query);
            QNetworkRequest request(page);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply *reply = browser.get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        });
    }
    void TearDown() override { GDataOAuthAuthentication::setBrowserHandler(nullptr); }

    QCError signIn(GDataOAuthAuthentication &auth)
    {
        bool done = false;
        QCError result;
        auth.signInWithDelegate(nullptr, [&](GDataOAuthAuthentication *, const QCError &error) {
            result = error;
            done = true;
        });
        spinUntil([&] { return done; });
        EXPECT_TRUE(done);
        return result;
    }

    QNetworkAccessManager browser;
    bool approve = true;
};

TEST_F(GDataServiceOAuthTest, SignInSignsRequestsAndTokensSurviveInTheStore)
{
    auto auth = std::make_shared<GDataOAuthAuthentication>(QStringLiteral("cordwyn"), QStringLiteral("secret"), QStringLiteral("docs"));
    const QCError error = signIn(*auth);
    ASSERT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    EXPECT_TRUE(auth->canAuthorize());
    EXPECT_FALSE(auth->refreshToken().isEmpty());

    GDataServiceGoogleDocs service;
    service.setAuthorizer(auth);
    QCError fetchError;
    EXPECT_TRUE(fetchFeed(service, feedURL(), &fetchError)) << fetchError.localizedDescription().toStdString();

    auto store = std::make_shared<GDataOAuthMemoryTokenStore>();
    const QString name = QStringLiteral("Cordwyn :GDataServiceGoogleDocs");
    auth->setUserEmail(email);
    ASSERT_TRUE(auth->saveParamsToKeychainForName(name, store));
    auto restored = GDataOAuthAuthentication::authForGoogleFromKeychainForName(name, QStringLiteral("cordwyn"), QStringLiteral("secret"),
        QStringLiteral("docs"), store);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->authorizationHeaderValue(), auth->authorizationHeaderValue());
    EXPECT_EQ(restored->userEmail(), email);

    // A refresh gives a new working access token.
    bool refreshed = false;
    QCError refreshError;
    restored->refreshAccessTokenWithDelegate(nullptr, [&](GDataOAuthAuthentication *, const QCError &e) {
        refreshError = e;
        refreshed = true;
    });
    spinUntil([&] { return refreshed; });
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshError.isNull()) << refreshError.localizedDescription().toStdString();
    EXPECT_NE(restored->accessToken(), auth->accessToken());

    // Revoking ends every token of the grant.
    bool revoked = false;
    GDataOAuthAuthentication::revokeTokenForGoogleAuthentication(auth.get(), [&](GDataOAuthAuthentication *, const QCError &) { revoked = true; });
    spinUntil([&] { return revoked; });
    EXPECT_FALSE(auth->canAuthorize());
    service.setAuthorizer(std::shared_ptr<GDataOAuthAuthentication>(std::move(restored)));
    EXPECT_FALSE(fetchFeed(service, feedURL(), &fetchError));
    EXPECT_EQ(fetchError.code(), 401);

    EXPECT_TRUE(GDataOAuthAuthentication::removeParamsFromKeychainForName(name, store));
    EXPECT_FALSE(GDataOAuthAuthentication::authForGoogleFromKeychainForName(name, QString(), QString(), QString(), store));
}

TEST_F(GDataServiceOAuthTest, RefusedApprovalIsAnError)
{
    approve = false;
    GDataOAuthAuthentication auth(QStringLiteral("cordwyn"), QStringLiteral("secret"), QStringLiteral("docs"));
    const QCError error = signIn(auth);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(auth.canAuthorize());
}
