#include "AuthFixture.h"

#include "dataapi/tests/ApprovingBrowser.h"

#include "auth/EMKeychainProxy.h"
#include "auth/QGOAuthAuthenticationManager.h"
#include "dataapi/GDataOAuthAuthentication.h"
#include "platform/SingletonRegistry.h"


namespace {

// Signs requests with a fixed header value, as a token kept elsewhere would.
class FixedAuthorizer : public GDataAuthorizer {
public:
    explicit FixedAuthorizer(QByteArray value) : m_value(std::move(value)) {}
    QByteArray authorizationHeaderValue() const override { return m_value; }

private:
    QByteArray m_value;
};

// The last test checks that the manager derives this same name, so a lookup through storedToken()
// finds what the manager saved.
const QString kKeychainName = QStringLiteral("Cordwyn :GDataServiceGoogleDocs");

} // namespace

class OAuthLoginTest : public AuthFixture {
protected:
    void SetUp() override
    {
        AuthFixture::SetUp();
        // Must come before the first manager() call, which fixes the scheme.
        QGAuthenticationManager::setAuthenticationType(QStringLiteral("OAuth"));
        browser = std::make_unique<ApprovingBrowser>(email);
    }
    void TearDown() override
    {
        browser.reset();
        AuthFixture::TearDown();
    }

    // A cast to a reference throws if the manager is of another scheme, so a wrong set-up stops
    // the test here.
    QGOAuthAuthenticationManager &oauth() { return dynamic_cast<QGOAuthAuthenticationManager &>(manager()); }

    // What a new run of the program starts from: nothing in memory, the
    // keychain and the settings as they were left.
    void restartProcess()
    {
        // The engine is stopped while its objects still exist; the reset then clears the shared
        // ones.
        QGDataLayer::sharedDataLayer().stopSyncManager();
        SingletonRegistry::resetAll();
        // The reset undid the wiring done by the fixture's SetUp, so the monitor and the engine
        // are set up again. The log path and level are not.
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
        QGSyncEngine::install();
        // The next manager() call meets a new object, which needs the controller and application
        // name again.
        controllerSet = false;
        controller.calls.clear();
    }

    std::shared_ptr<EMGenericKeychainItem> storedToken() { return EMKeychainProxy::sharedProxy().genericKeychainItemForService(kKeychainName, QStringLiteral("OAuth")); }

    std::unique_ptr<ApprovingBrowser> browser;
};

TEST_F(OAuthLoginTest, FirstLoginGoesThroughTheBrowserAndLearnsTheAccount)
{
    ASSERT_TRUE(loginAndWait());
    EXPECT_TRUE(oauth().isLoggedIn()) << oauth().errorString().toStdString();
    EXPECT_EQ(browser->opened, 1);
    EXPECT_FALSE(oauth().defaultUserInterfaceIsVisible());
    EXPECT_EQ(oauth().username(), email);
    EXPECT_TRUE(oauth().hasAuthenticationValues());
    // The address was not typed but learned during the login, so it is handed over for keeping
    // before loggedIn is reported.
    EXPECT_EQ(controller.calls, (QStringList{QStringLiteral("persistUsername ") + email, QStringLiteral("loggedIn")}));
    ASSERT_NE(dataLayer().accountMetadataEntry(), nullptr);
    // The services share one authorizer object with the manager, not copies, so one token signs
    // for them all.
    for (GDataServiceBase *service : services())
        EXPECT_EQ(service->authorizer(), oauth().authenticationValues()) << service->serviceID().toStdString();
    EXPECT_NE(storedToken(), nullptr);
    // The engine runs on the new sign-in.
    EXPECT_TRUE(spinUntil([] { return !dataLayer().isFirstFileListRefresh(); }));
    ASSERT_NE(syncManager(), nullptr);
    EXPECT_TRUE(syncManager()->isRunning());
}

TEST_F(OAuthLoginTest, StoredTokenIsReusedAndLogoutRevokesIt)
{
    ASSERT_TRUE(loginAndWait());
    ASSERT_TRUE(oauth().isLoggedIn());

    restartProcess();
    // The login sheet gives the user name it kept.
    oauth().setUsername(email);
    // Called without waiting: with a stored token and a user name the login is complete when the
    // call returns.
    oauth().login();
    EXPECT_TRUE(oauth().isLoggedIn());
    EXPECT_EQ(browser->opened, 1);
    ASSERT_TRUE(oauth().authenticationValues());
    // Copied out now, because the logout below clears the authentication values and the old token
    // is needed to show that it was revoked.
    const QByteArray header = oauth().authenticationValues()->authorizationHeaderValue();
    QCError error;
    EXPECT_TRUE(fetchFeed(*dataLayer().docsService(), feedURL(), &error)) << error.localizedDescription().toStdString();

    oauth().logoutRemovingCache(false);
    EXPECT_EQ(storedToken(), nullptr);
    EXPECT_EQ(oauth().authenticationValues(), nullptr);
    EXPECT_FALSE(oauth().hasAuthenticationValues());
    // The logout returns before the service has seen the revocation, so the request is waited for.
    ASSERT_TRUE(spinUntil([this] { return requestsTo(QStringLiteral("/o/oauth2/revoke")) == 1; }));
    // The token went in the body, not the address.
    for (const auto &request : server.requests()) {
        if (request.path.contains(QStringLiteral("revoke"))) {
            EXPECT_TRUE(request.query.isEmpty()) << request.query.toStdString();
        }
    }
    // The service no longer takes the old token.
    GDataServiceGoogleDocs stale;
    stale.setAuthorizer(std::make_shared<FixedAuthorizer>(header));
    EXPECT_FALSE(fetchFeed(stale, feedURL(), &error));
    // 401 comes from the service itself, so the token is dead there and not just forgotten here.
    EXPECT_EQ(error.code(), 401);

    // With nothing stored, the next login asks the browser again.
    restartProcess();
    oauth().setUsername(email);
    ASSERT_TRUE(loginAndWait());
    EXPECT_TRUE(oauth().isLoggedIn());
    EXPECT_EQ(browser->opened, 2);
}

TEST_F(OAuthLoginTest, StoredTokenWithoutAUserNameAsksTheBrowser)
{
    ASSERT_TRUE(loginAndWait());
    restartProcess();
    // The token is still stored, but without a user name it is not used: the browser window is up
    // as soon as login() returns, and the count goes from 1 to 2.
    oauth().login();
    EXPECT_TRUE(oauth().defaultUserInterfaceIsVisible());
    ASSERT_TRUE(spinUntil([this] { return !oauth().isAuthenticating(); }));
    EXPECT_TRUE(oauth().isLoggedIn());
    EXPECT_EQ(browser->opened, 2);
}

TEST_F(OAuthLoginTest, RefusedAuthorizationFailsTheLogin)
{
    browser->approve = false;
    ASSERT_TRUE(loginAndWait());
    EXPECT_FALSE(oauth().isLoggedIn());
    EXPECT_FALSE(oauth().defaultUserInterfaceIsVisible());
    EXPECT_TRUE(oauth().errorString().startsWith(QStringLiteral("Login failed - "))) << oauth().errorString().toStdString();
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loginFailed")});
    // A refusal leaves nothing in the keychain that a later login could pick up.
    EXPECT_EQ(storedToken(), nullptr);
}

TEST_F(OAuthLoginTest, LogoutWithoutServicesKeepsTheStoredToken)
{
    ASSERT_TRUE(loginAndWait());
    ASSERT_TRUE(oauth().isLoggedIn());
    // An empty list of services yields an empty keychain name, as the next test shows, and here
    // the stored token stays and no revocation is sent.
    oauth().logoutFromServices({});
    EXPECT_NE(storedToken(), nullptr);
    EXPECT_EQ(requestsTo(QStringLiteral("/o/oauth2/revoke")), 0);
}

TEST_F(OAuthLoginTest, KeychainNameAndScopeFollowTheServices)
{
    EXPECT_EQ(oauth().appServiceNameForApplicationName(QStringLiteral("Cordwyn"), services()), kKeychainName);
    EXPECT_TRUE(oauth().appServiceNameForApplicationName(QString(), services()).isEmpty());
    EXPECT_TRUE(oauth().appServiceNameForApplicationName(QStringLiteral("Cordwyn"), {}).isEmpty());
    // The scopes are joined by single spaces, so splitting there gives the three parts.
    EXPECT_EQ(QGOAuthAuthenticationManager::authorizationScopeForServices(services()).split(QLatin1Char(' ')).size(), 3);
    EXPECT_TRUE(QGOAuthAuthenticationManager::authorizationScopeForServices({}).isEmpty());
}
