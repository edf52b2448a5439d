#include "ApprovingBrowser.h"
#include "DocsServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataOAuthAuthentication.h"
#include "dataapi/GDataOAuthMemoryTokenStore.h"
#include "platform/tests/EventLoopWait.h"

#include <QCoreApplication>

// Adds the approving browser to the document server fixture. It must exist before signIn() is
// called, and its `approve` flag decides whether the sign-in is granted.
class GDataServiceOAuthTest : public DocsServiceFixture {
protected:
    void SetUp() override
    {
        // Runs first because the browser is built with the fixture's account address.
        DocsServiceFixture::SetUp();
        browser = std::make_unique<ApprovingBrowser>(email);
    }
    void TearDown() override { browser.reset(); }

    // Turns the callback-driven sign-in into a blocking call by running the event loop until the
    // callback sets `done`. The check on `done` is non-fatal because a function that returns a
    // value can't use a fatal one; after a timeout the result is a default error, and the test is
    // already marked failed.
    QCError signIn(GDataOAuthAuthentication &auth)
    {
        bool done = false;
        QCError result;
        auth.signInWithDelegate(nullptr, [&](GDataOAuthAuthentication *, const QCError &error) {
            result = error;
            done = true;
        });
        testwait::waitFor([&] { return done; }, 10000);
        EXPECT_TRUE(done);
        return result;
    }

    std::unique_ptr<ApprovingBrowser> browser;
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
    // Set before saving, so that the address is stored with the tokens; the restored authorizer is
    // asked for it below.
    auth->setUserEmail(email);
    ASSERT_TRUE(auth->saveParamsToKeychainForName(name, store));
    // The client's id, secret and scope are passed in again alongside the stored name.
    auto restored = GDataOAuthAuthentication::authForGoogleFromKeychainForName(name, QStringLiteral("cordwyn"), QStringLiteral("secret"),
        QStringLiteral("docs"), store);
    ASSERT_TRUE(restored);
    // Equal headers show that the stored access token was restored as it was, not renewed on the
    // way.
    EXPECT_EQ(restored->authorizationHeaderValue(), auth->authorizationHeaderValue());
    EXPECT_EQ(restored->userEmail(), email);

    // A refresh gives a new working access token.
    bool refreshed = false;
    QCError refreshError;
    // Just the restored authorizer is refreshed. `auth` keeps its earlier access token, which is
    // what the comparison below relies on.
    restored->refreshAccessTokenWithDelegate(nullptr, [&](GDataOAuthAuthentication *, const QCError &e) {
        refreshError = e;
        refreshed = true;
    });
    testwait::waitFor([&] { return refreshed; }, 10000);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshError.isNull()) << refreshError.localizedDescription().toStdString();
    EXPECT_NE(restored->accessToken(), auth->accessToken());

    // Revoking ends every token of the grant.
    bool revoked = false;
    // Revoked through `auth`, then tried through `restored`, which holds a different access token
    // from the same grant. The 401 below thus shows that the server ended the grant, not just one
    // token.
    GDataOAuthAuthentication::revokeTokenForGoogleAuthentication(auth.get(), [&](GDataOAuthAuthentication *, const QCError &) { revoked = true; });
    testwait::waitFor([&] { return revoked; }, 10000);
    EXPECT_FALSE(auth->canAuthorize());
    // Hands ownership to the service; `restored` is empty from here on.
    service.setAuthorizer(std::shared_ptr<GDataOAuthAuthentication>(std::move(restored)));
    EXPECT_FALSE(fetchFeed(service, feedURL(), &fetchError));
    EXPECT_EQ(fetchError.code(), 401);

    EXPECT_TRUE(GDataOAuthAuthentication::removeParamsFromKeychainForName(name, store));
    // The empty client values don't matter: nothing is stored under the name any more, so no
    // authorizer comes back.
    EXPECT_FALSE(GDataOAuthAuthentication::authForGoogleFromKeychainForName(name, QString(), QString(), QString(), store));
}

TEST_F(GDataServiceOAuthTest, RefusedApprovalIsAnError)
{
    // Must be set before signIn(), which waits for the answer to the approval.
    browser->approve = false;
    GDataOAuthAuthentication auth(QStringLiteral("cordwyn"), QStringLiteral("secret"), QStringLiteral("docs"));
    const QCError error = signIn(auth);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(auth.canAuthorize());
}

TEST_F(GDataServiceOAuthTest, ExpiredAccessIsRenewedOnceBeforeTheCallsItHolds)
{
    // A real sign-in is needed first, to get a refresh token the server will accept.
    GDataOAuthAuthentication signedIn(QStringLiteral("cordwyn"), QStringLiteral("secret"), QStringLiteral("docs"));
    ASSERT_TRUE(signIn(signedIn).isNull());

    // What a later run finds in the store: a stale access token that has run out, and the refresh token.
    auto store = std::make_shared<GDataOAuthMemoryTokenStore>();
    const QString name = QStringLiteral("Cordwyn :GDataServiceGoogleDocs");
    // Saves under the same name each time, replacing the previous entry, then restores through the
    // ordinary path. The expiry is ten seconds in the past, so the access token has run out before
    // the first call.
    const auto storeStale = [&](const QString &refreshToken) {
        store->saveTokenForName(name,
            {{QStringLiteral("access_token"), QStringLiteral("stale")}, {QStringLiteral("refresh_token"), refreshToken},
                {QStringLiteral("expiration"), QDateTime::currentDateTimeUtc().addSecs(-10)}, {QStringLiteral("email"), email}});
        return std::shared_ptr<GDataOAuthAuthentication>(GDataOAuthAuthentication::authForGoogleFromKeychainForName(name,
            QStringLiteral("cordwyn"), QStringLiteral("secret"), QStringLiteral("docs"), store));
    };
    auto stored = storeStale(signedIn.refreshToken());
    ASSERT_TRUE(stored);
    // Holds although the access token has expired: the refresh token is enough to count as able to
    // authorize.
    ASSERT_TRUE(stored->canAuthorize());

    GDataServiceGoogleDocs service;
    service.setAuthorizer(stored);
    // Counts over the server's whole record, which includes the sign-in's own requests, so the
    // test compares against `before` instead of a fixed number.
    const auto tokenRequests = [&] {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path.endsWith(QLatin1String("/o/oauth2/token")) ? 1 : 0;
        return count;
    };
    const int before = tokenRequests();
    auto first = service.fetchFeedWithURL(feedURL(), nullptr, nullptr);
    // Started before either call is waited for, so both meet the expired token together. Waiting
    // for the first one in between would let the second find a fresh token, and the shared renewal
    // would go untested.
    auto second = service.fetchEntryWithURL(GDataServiceGoogleDocs::metadataEntryURLForUserID(kGDataServiceDefaultUser), nullptr, nullptr);
    wait(first);
    wait(second);
    EXPECT_TRUE(first->fetchedFeed()) << first->fetchError().localizedDescription().toStdString();
    EXPECT_TRUE(second->fetchedEntry()) << second->fetchError().localizedDescription().toStdString();
    // One renewal serves both calls; if each call renewed for itself, this would be `before + 2`.
    EXPECT_EQ(tokenRequests(), before + 1);
    EXPECT_NE(stored->accessToken(), QStringLiteral("stale"));
    // More than ten minutes ahead, so the expiry was replaced along with the token.
    EXPECT_GT(stored->expirationDate(), QDateTime::currentDateTimeUtc().addSecs(600));

    // A refresh token the server no longer knows: the call fails with the sign-in error, no feed request is made.
    auto refused = storeStale(QStringLiteral("unknown-refresh-token"));
    service.setAuthorizer(refused);
    // Counts requests of every kind this time, so that a feed request sent in spite of the refusal
    // would show.
    const qsizetype requestsBefore = server.requests().size();
    auto failed = service.fetchFeedWithURL(feedURL(), nullptr, nullptr);
    wait(failed);
    EXPECT_FALSE(failed->fetchedFeed());
    EXPECT_EQ(failed->fetchError().domain(), kGDataServiceErrorDomain);
    EXPECT_EQ(failed->fetchError().code(), 401);
    EXPECT_EQ(failed->fetchError().userInfo().value(kGDataServerErrorStringKey).toString(), "invalid_grant");
    // The single new request is the refused renewal, as the next line confirms by its path. Fatal,
    // because that line reads the last recorded request.
    ASSERT_EQ(server.requests().size(), requestsBefore + 1);
    EXPECT_TRUE(server.requests().last().path.endsWith(QLatin1String("/o/oauth2/token")));
}
