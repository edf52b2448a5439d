/*
 * Drives password sign-in against the local service, from typed credentials to a running sync
 * engine and back out through logout. Each test types a name and password, starts the login
 * through the shared manager and then compares the manager's state, the recorded controller calls
 * and the requests the service received. The failure cases swap the server address or ask for a
 * captcha, and check both what the user is told and what is kept quiet. Because the login advances
 * only while the event loop runs, tests can step in between starting it and its answers.
 */
#include "AuthFixture.h"

#include "auth/QGClientLoginAuthenticationManager.h"
#include "auth/QGOAuthAuthenticationManager.h"
#include "dataapi/GDataDefines.h"
#include "docs-service/FaultInjector.h"
#include "foundation/QCURLConnection.h"
#include "platform/tests/LoopbackPort.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>


class ClientLoginTest : public AuthFixture {
protected:
    void SetUp() override
    {
        AuthFixture::SetUp();
        // A single document is enough to tell a loaded list from an empty one, and gives the
        // offline test an exact size of 1 to expect.
        server.addDocument(email, DocsService::Document, QStringLiteral("Plans"), "plans");
    }

    void typeCredentials(const QString &username, const QString &password)
    {
        // Only sets the two values; nothing is sent until login() is called.
        manager().setUsername(username);
        manager().setPassword(password);
    }

    // A login that succeeded, with the first document list taken in.
    void loginFully()
    {
        typeCredentials(email, QStringLiteral("secret"));
        ASSERT_TRUE(loginAndWait());
        ASSERT_TRUE(manager().isLoggedIn()) << manager().errorString().toStdString();
        // Being logged in comes before the document list is complete, so both conditions are
        // awaited. Without this a test that logs out next could do so before there was a list to
        // save or clear.
        ASSERT_TRUE(spinUntil([] { return !dataLayer().isFirstFileListRefresh() && !dataLayer().docProxiesDictionary().isEmpty(); }));
    }
};

TEST_F(ClientLoginTest, SchemeFollowsTheAuthenticationTypeSetting)
{
    EXPECT_EQ(QGAuthenticationManager::authenticationType(), QStringLiteral("ClientLogin"));
    UserDefaults::standard().setValue(QGAuthenticationType, QStringLiteral("Kerberos"));
    // An unknown scheme yields no manager, and that null answer is not held on to: the next call,
    // after the setting becomes OAuth, does return one. The test therefore avoids manager(), which
    // expects a manager to exist.
    EXPECT_EQ(QGAuthenticationManager::sharedAuthenticationManager(), nullptr);
    QGAuthenticationManager::setAuthenticationType(QStringLiteral("OAuth"));
    auto *oauth = QGAuthenticationManager::sharedAuthenticationManager();
    EXPECT_NE(dynamic_cast<QGOAuthAuthenticationManager *>(oauth), nullptr);
    // Chosen once: a later change waits for the next run.
    QGAuthenticationManager::setAuthenticationType(QStringLiteral("ClientLogin"));
    EXPECT_EQ(QGAuthenticationManager::sharedAuthenticationManager(), oauth);
}

TEST_F(ClientLoginTest, GoodPasswordSignsEachServiceInAndStartsTheEngine)
{
    loginFully();
    EXPECT_FALSE(manager().isAuthenticating());
    EXPECT_TRUE(manager().errorString().isNull());
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loggedIn")});
    // Three sign-in requests for one login, after which the loop below finds a token in each
    // service in use.
    EXPECT_EQ(requestsTo(QStringLiteral("/accounts/ClientLogin")), 3);
    for (GDataServiceBase *service : services())
        EXPECT_FALSE(service->authToken().isEmpty()) << service->serviceID().toStdString();
    // An address needs no look-up of the account.
    for (const auto &request : server.requests())
        EXPECT_FALSE(request.query.contains(QStringLiteral("max-results=0"))) << request.path.toStdString();
    ASSERT_NE(syncManager(), nullptr);
    EXPECT_TRUE(syncManager()->isRunning());
    EXPECT_EQ(dataLayer().syncRootPath(), Places::libraryFolder(email));
    // The contacts are fetched after the login has already been reported, so the request is waited
    // for rather than counted at once.
    EXPECT_TRUE(spinUntil([this] { return requestsTo(QStringLiteral("/m8/feeds/contacts")) > 0; }));
    // A successful login leaves the logged-out mark off, which is what later allows the saved list
    // to stand in when offline.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGLoggedOut));
}

TEST_F(ClientLoginTest, BareUserNameBecomesTheAccountAddress)
{
    // Both turns expect the typed name to come back as the full address. Only the second, with the
    // setting on, expects that address to be handed to the controller for keeping.
    for (const bool keepLoggedIn : {false, true}) {
        SCOPED_TRACE(keepLoggedIn);
        UserDefaults::standard().setValue(QGKeepLoggedIn, keepLoggedIn);
        controller.calls.clear();
        typeCredentials(QStringLiteral("Alice"), QStringLiteral("secret"));
        ASSERT_TRUE(loginAndWait());
        EXPECT_TRUE(manager().isLoggedIn()) << manager().errorString().toStdString();
        EXPECT_EQ(manager().username(), email);
        EXPECT_EQ(controller.calls.contains(QStringLiteral("persistUsername ") + email), keepLoggedIn) << controller.calls.join(", ").toStdString();
        // Signs out so that the next turn starts afresh. The <nil> entries this adds to the
        // recorder are wiped by the clear at the top of the loop.
        manager().logoutRemovingCache(true);
    }
}

TEST_F(ClientLoginTest, FailuresEndWithOneLineForTheUser)
{
    // signInRequests is how many sign-in requests the case may cause: 1 when the service has to
    // refuse, 0 when a missing name or password stops the login before anything is sent.
    struct Case {
        const char *name;
        QString username;
        QString password;
        int signInRequests;
    };
    const Case cases[] = {
        {"wrong password", email, QStringLiteral("wrong"), 1},
        {"unknown account", QStringLiteral("bob@cordwyn.test"), QStringLiteral("secret"), 1},
        {"no password", email, QString(), 0},
        {"no user name", QString(), QStringLiteral("secret"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.calls.clear();
        // The service's request list grows across the cases, so only the difference counts. In the
        // second case one request is already there, and 2 - 1 gives the expected 1.
        const int before = requestsTo(QStringLiteral("/accounts/ClientLogin"));
        typeCredentials(c.username, c.password);
        manager().login();
        // Nothing to send fails at once; otherwise the service answers.
        if (c.signInRequests == 0) {
            EXPECT_FALSE(manager().isAuthenticating());
        }
        ASSERT_TRUE(spinUntil([this] { return !manager().isAuthenticating(); }));
        EXPECT_FALSE(manager().isLoggedIn());
        // The same sentence serves all four cases, so the user is not told whether the name or the
        // password was at fault.
        EXPECT_EQ(manager().errorString(), QStringLiteral("Login failed - Check your email and password"));
        EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loginFailed")});
        // The first refusal ends the run: the other services are not tried.
        EXPECT_EQ(requestsTo(QStringLiteral("/accounts/ClientLogin")) - before, c.signInRequests);
        // The sync manager may not exist yet, and a null one counts as not running.
        EXPECT_EQ(syncManager() && syncManager()->isRunning(), false);
    }
}

TEST_F(ClientLoginTest, CaptchaIsAskedAgainUntilAnsweredRight)
{
    server.faults().requireCaptcha(email, QStringLiteral("cordwyn"));
    typeCredentials(email, QStringLiteral("secret"));
    ASSERT_TRUE(loginAndWait());
    EXPECT_FALSE(manager().isLoggedIn());
    // A captcha is reported through its own call, not as loginFailed, which is why the list holds
    // this entry alone.
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("captcha")});
    // The picture's address arrives as a full address on the service, ready for the controller to
    // load.
    EXPECT_TRUE(controller.lastError.userInfo().value(kGDataServiceErrorCaptchaURLKey).toString().startsWith(base));
    const QString firstToken = manager().captchaToken();
    EXPECT_FALSE(firstToken.isEmpty());

    // A wrong answer brings a new picture, and the old answer is not sent again.
    manager().setCaptchaAnswer(QStringLiteral("guess"));
    ASSERT_TRUE(loginAndWait());
    EXPECT_FALSE(manager().isLoggedIn());
    EXPECT_EQ(controller.calls, (QStringList{QStringLiteral("captcha"), QStringLiteral("captcha")}));
    // The new token belongs to the new picture. Keeping the first would pair the next answer with
    // a challenge that has been replaced.
    EXPECT_NE(manager().captchaToken(), firstToken);
    EXPECT_TRUE(manager().captchaAnswer().isEmpty());

    // The token from the second refusal is still held by the manager, so only the answer has to be
    // set before trying again.
    manager().setCaptchaAnswer(QStringLiteral("cordwyn"));
    ASSERT_TRUE(loginAndWait());
    EXPECT_TRUE(manager().isLoggedIn()) << manager().errorString().toStdString();
    // Success clears both values, so a later login does not send an answered challenge again.
    EXPECT_TRUE(manager().captchaToken().isEmpty());
    EXPECT_TRUE(manager().captchaAnswer().isEmpty());

    // The log tells of the captcha, never of its token or the password.
    const QString log = logText();
    // The user's answer is logged in plain words, while the token and the password are not. The
    // password is searched for as =secret, the shape it has as a form field, and not as the bare
    // word.
    EXPECT_TRUE(log.contains(QStringLiteral("Answer: cordwyn")));
    EXPECT_FALSE(log.contains(firstToken));
    EXPECT_FALSE(log.contains(QStringLiteral("=secret"))) << log.toStdString();
}

TEST_F(ClientLoginTest, CaptchaWithoutAControllerOrWhenSuppressed)
{
    server.faults().requireCaptcha(email, QStringLiteral("cordwyn"));
    typeCredentials(email, QStringLiteral("secret"));

    // The helper suppresses captchas: the login ends quietly.
    manager().setSuppressCaptcha(true);
    // The login ends without success, yet there is neither an error text nor a controller call; a
    // caller that suppresses captchas has to look at isLoggedIn() to find out.
    ASSERT_TRUE(loginAndWait());
    EXPECT_TRUE(manager().errorString().isNull());
    EXPECT_TRUE(controller.calls.isEmpty());

    // With nobody to show the picture, the login still ends with a message.
    manager().setSuppressCaptcha(false);
    // manager() does not put the recorder back, because the fixture's flag is already set, so the
    // login below really runs without a controller.
    manager().setAuthenticationController(nullptr);
    ASSERT_TRUE(loginAndWait());
    EXPECT_FALSE(manager().isLoggedIn());
    EXPECT_TRUE(manager().errorString().startsWith(QStringLiteral("Login failed - "))) << manager().errorString().toStdString();
}

TEST_F(ClientLoginTest, HostNotFoundIsRetriedThreeTimesThenReported)
{
    const QString reachable = base;
    // Names under .invalid are reserved and do not resolve, so the look-up fails without touching
    // a real host. The port stays the same to make the name the only difference.
    pointPrivateServersAt(QStringLiteral("http://cordwyn-docs.invalid:%1").arg(server.port()));
    typeCredentials(email, QStringLiteral("secret"));
    // Every change of the login's state, as it happens.
    QStringList changes;
    QObject watching; // the connections end with the first login
    QObject::connect(&manager(), &QGAuthenticationManager::isAuthenticatingChanged, &watching,
                     [this, &changes] { changes << QStringLiteral("authenticating %1").arg(manager().isAuthenticating()); });
    QObject::connect(&manager(), &QGAuthenticationManager::errorStringChanged, &watching,
                     [this, &changes] { changes << QStringLiteral("error '%1'").arg(manager().errorString()); });
    // Measures the whole login, pauses between attempts included, for the lower bound checked
    // further down.
    QElapsedTimer timer;
    timer.start();
    manager().login();
    // The first failure is quiet: the login goes on.
    ASSERT_TRUE(spinUntil([this] { return logText().count(QStringLiteral("Login Error:")) == 1; }));
    // After one logged failure the manager still counts as authenticating and holds no error text,
    // so the interface shows nothing yet.
    EXPECT_TRUE(manager().isAuthenticating());
    EXPECT_TRUE(manager().errorString().isNull());

    ASSERT_TRUE(spinUntil([this] { return !manager().isAuthenticating(); }, 15000));
    // No failure before the last was ever told: the login ended once, with one message.
    EXPECT_EQ(changes, (QStringList{QStringLiteral("authenticating 1"), QStringLiteral("authenticating 0"),
                                    QStringLiteral("error 'Login failed - Check your internet connection'")}))
        << changes.join(QStringLiteral(", ")).toStdString();
    // Three pauses lie between the four attempts. At least 5900 ms in total means they average
    // about 1967 ms each, so the retries are spaced out and not fired in a row.
    EXPECT_GE(timer.elapsed(), 5900);
    // One line for the first attempt and one for each of the three retries: 1 + 3 = 4.
    EXPECT_EQ(logText().count(QStringLiteral("Login Error:")), 4);
    EXPECT_EQ(manager().errorString(), QStringLiteral("Login failed - Check your internet connection"));
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loginFailed")});

    // A host found on a retry completes the login.
    controller.calls.clear();
    manager().login();
    // The log still holds the four lines of the first login, so the fifth is the first failure of
    // this one. The address is repaired during the pause that follows, and the next retry gets
    // through.
    ASSERT_TRUE(spinUntil([this] { return logText().count(QStringLiteral("Login Error:")) == 5; }));
    pointPrivateServersAt(reachable);
    ASSERT_TRUE(spinUntil([this] { return !manager().isAuthenticating(); }));
    EXPECT_TRUE(manager().isLoggedIn()) << manager().errorString().toStdString();
    EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loggedIn")});
}

TEST_F(ClientLoginTest, OfflineLoginFallsBackToTheSavedListUnlessLoggedOut)
{
    loginFully();
    // The path is read while the account is still signed in, since the logout clears the user name
    // and the sync root.
    const QString savedList = dataLayer().persistentDocListPath();
    // Passing false keeps the list on disk, which the offline logins below depend on.
    manager().logoutRemovingCache(false);
    ASSERT_TRUE(QFile::exists(savedList));

    const QString reachable = base;
    // A closed port gives a refused connection instead of a failed name look-up, yet the user is
    // given the same message about the connection.
    pointPrivateServersAt(QStringLiteral("http://127.0.0.1:%1").arg(testnet::closedLoopbackPort()));
    for (const bool loggedOut : {false, true}) {
        SCOPED_TRACE(loggedOut);
        // The logout above has set this mark to true, so it must be written in both turns;
        // otherwise the first would behave like the second.
        UserDefaults::standard().setValue(QGLoggedOut, loggedOut);
        controller.calls.clear();
        typeCredentials(email, QStringLiteral("secret"));
        ASSERT_TRUE(loginAndWait());
        EXPECT_FALSE(manager().isLoggedIn());
        EXPECT_EQ(manager().errorString(), QStringLiteral("Login failed - Check your internet connection"));
        // The mark decides whether the saved list may be used: off, the documents appear and the
        // controller hears nothing, although errorString() is set; on, the list stays closed and
        // the failure is reported.
        if (!loggedOut) {
            // The saved list stands in, and the sheet is not told of a failure.
            EXPECT_TRUE(spinUntil([] { return dataLayer().docProxiesDictionary().size() == 1; }));
            EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.join(", ").toStdString();
            // Empties the list in memory but leaves the file. The second turn then starts with no
            // documents and still has a saved list that it must refuse, so its empty result comes
            // from the mark.
            dataLayer().clearDocListRemovingCache(false);
        } else {
            EXPECT_EQ(controller.calls, QStringList{QStringLiteral("loginFailed")});
            // Had the saved list been taken up, its load would be under way now.
            ASSERT_TRUE(spinUntil([] { return !dataLayer().loadingPersistentDocumentList(); }));
            EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
        }
    }
    pointPrivateServersAt(reachable);
}

TEST_F(ClientLoginTest, LogoutSignsOutAndStopsTheEngine)
{
    for (const bool removeCache : {false, true}) {
        SCOPED_TRACE(removeCache);
        controller.calls.clear();
        // The second turn signs in again after a full logout, which also shows that the logout
        // left nothing behind that blocks a login.
        loginFully();
        const QString savedList = dataLayer().persistentDocListPath();
        // Drops the loggedIn entry so that the list compared below holds the logout's calls alone.
        controller.calls.clear();
        manager().logoutRemovingCache(removeCache);

        // The order matters: the controller is told to forget the name and the password before it
        // hears that the logout is done.
        EXPECT_EQ(controller.calls, (QStringList{QStringLiteral("persistUsername <nil>"), QStringLiteral("persistPassword <nil>"),
                                                 QStringLiteral("loggedOut")}));
        EXPECT_FALSE(manager().isLoggedIn());
        EXPECT_TRUE(manager().username().isNull());
        EXPECT_TRUE(manager().password().isNull());
        EXPECT_TRUE(UserDefaults::standard().boolForKey(QGLoggedOut));
        // Signing out reaches the services too. A token or name left in one of them would outlive
        // the manager's own cleared state.
        for (GDataServiceBase *service : services()) {
            EXPECT_TRUE(service->authToken().isEmpty());
            EXPECT_TRUE(service->username().isEmpty());
        }
        EXPECT_FALSE(syncManager() && syncManager()->isRunning());
        EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
        EXPECT_TRUE(dataLayer().syncRootPath().isEmpty());
        // Kept for the next login unless the cache goes too.
        EXPECT_EQ(QFile::exists(savedList), !removeCache);
    }
}

TEST_F(ClientLoginTest, LogoutDuringALoginDropsItsReplies)
{
    typeCredentials(email, QStringLiteral("secret"));
    manager().login();
    // No event loop runs between the two calls, so the logout comes before any answer can be
    // handled.
    manager().logoutRemovingCache(false);
    EXPECT_FALSE(manager().isAuthenticating());
    // The first service's answer arrives (its token is kept by the service
    // itself) and what it would set going is handled.
    ASSERT_FALSE(services().isEmpty());
    // The late answer still fills in the service's own token, which makes it a usable sign that
    // the answer has arrived. What must not follow is the manager carrying on with the next
    // service.
    ASSERT_TRUE(spinUntil([] { return !services().first()->authToken().isEmpty(); }));
    ASSERT_TRUE(testwait::waitThroughPosted());
    // Anything that sent has had its answer.
    ASSERT_TRUE(spinUntil([] {
        // Replies are children of the network manager that made them, so this finds the ones still
        // alive. An empty list passes as well, since finished replies may already have been
        // deleted.
        const auto replies = QCURLConnection::networkAccessManager()->findChildren<QNetworkReply *>();
        return std::all_of(replies.begin(), replies.end(), [](const QNetworkReply *reply) { return reply->isFinished(); });
    }));
    EXPECT_EQ(requestsTo(QStringLiteral("/accounts/ClientLogin")), 1) << "no other service is signed in";
    EXPECT_FALSE(manager().isLoggedIn());
    EXPECT_FALSE(controller.calls.contains(QStringLiteral("loggedIn")));
    EXPECT_FALSE(syncManager() && syncManager()->isRunning());
}

TEST_F(ClientLoginTest, LogoutAfterAnAuthenticationErrorKeepsWhatWasTyped)
{
    loginFully();
    // Unlike a plain logout, this keeps the name and password so that the user can correct them,
    // and leaves an error text explaining why the session ended.
    manager().logoutAfterAuthenticationError();
    EXPECT_FALSE(manager().isLoggedIn());
    EXPECT_EQ(manager().username(), email);
    EXPECT_EQ(manager().password(), QStringLiteral("secret"));
    EXPECT_EQ(manager().errorString(), QStringLiteral("Login failed - Check your email and password"));
    EXPECT_TRUE(controller.calls.contains(QStringLiteral("loggedOut")));
}
