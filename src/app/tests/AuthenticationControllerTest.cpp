#include "AuthenticationControllerFixture.h"

#include "dataapi/GDataDefines.h"
#include "datalayer/QGEngineDefaults.h"
#include "docs-service/FaultInjector.h"
#include "foundation/QCUtils.h"
#include "interfacekit/QCURLImageView.h"
#include "platform/AlertPresenter.h"
#include "platform/BundleInfo.h"
#include "platform/tests/LoopbackPort.h"
#include "platform/tests/PrivateBusDaemon.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUuid>

class AuthenticationControllerTest : public AuthenticationControllerFixture {};

TEST_F(AuthenticationControllerTest, SheetLoginSignsInStoresTheAccountAndClosesTheSheet)
{
    EXPECT_EQ(authentication().authenticationController(), &authController());
    EXPECT_EQ(authentication().applicationName(), QStringLiteral("Cordwyn"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGKeepLoggedIn));

    sheetAnswers = {{email, QStringLiteral("secret")}};
    authController().attemptAutoLoginWithAttachmentWindow(window.get());
    // Already true before the event loop has turned, so a sheet counts as displayed from the
    // request on and not from when it can be seen.
    EXPECT_TRUE(authController().panelIsDisplayed());
    EXPECT_EQ(authController().attachmentWindow(), window.get());
    ASSERT_TRUE(waitUntilSettled());

    EXPECT_TRUE(authentication().isLoggedIn()) << authentication().errorString().toStdString();
    // A single entry means that the first answer was enough and the sheet was not brought back.
    EXPECT_EQ(requests, QStringList{QStringLiteral("AuthenticationPanel")});
    EXPECT_FALSE(authController().panelIsVisible());
    EXPECT_EQ(authController().attachmentWindow(), nullptr);
    EXPECT_EQ(storedUsername(), email);
    EXPECT_EQ(authController().persistentPassword(), QStringLiteral("secret"));
}

TEST_F(AuthenticationControllerTest, SheetStaysUpWhileItsLoginRunsAndClosesOnSuccess)
{
    // The user's own clicks, no responder.
    QCModalRunner::setResponder({});
    authController().showAuthenticationPanelAttachedToWindow(window.get());
    // Guarded, since the wait below would otherwise touch a dialog that may have been deleted in
    // the meantime.
    QPointer<QDialog> panel = authController().authenticationPanel();
    ASSERT_TRUE(spinUntil([panel] { return panel && panel->isVisible(); }));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), window.get());
    EXPECT_EQ(authController().passwordTextField()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(authController().usernameTextField(), email);
    QTest::keyClicks(authController().passwordTextField(), QStringLiteral("secret"));
    // The fields edit the manager's values.
    EXPECT_EQ(authentication().username(), email);
    EXPECT_EQ(authentication().password(), QStringLiteral("secret"));

    sheet()->loginButton()->click();
    // The click only sends the request. The answer needs the event loop, so this is the moment
    // when the login runs and the sheet has to stay up.
    EXPECT_TRUE(authentication().isAuthenticating());
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(spinUntil([] { return authentication().isLoggedIn(); }));
    // Nothing is waited for between the login and these two checks, so taking the sheet down has
    // to be part of completing the login.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(authController().panelIsDisplayed());
}

TEST_F(AuthenticationControllerTest, CancelAndQuitEndTheSheetWithoutALogin)
{
    for (const int code : {QGAuthenticationPanel::CancelReturnCode, QGAuthenticationPanel::QuitReturnCode}) {
        SCOPED_TRACE(code);
        // The right account is typed in both rounds, so only the button can be what prevents the
        // login.
        sheetAnswers = {{email, QStringLiteral("secret"), code}};
        authController().showAuthenticationPanelAttachedToWindow(window.get());
        ASSERT_TRUE(waitUntilSettled());
        EXPECT_FALSE(authentication().isLoggedIn());
        EXPECT_FALSE(authController().panelIsVisible());
        // No request at all went out, which is stronger than a login that was sent and refused.
        EXPECT_EQ(requestsTo(QStringLiteral("/accounts/ClientLogin")), 0);
    }
}

TEST_F(AuthenticationControllerTest, FailedLoginShowsTheSheetAgainWithTheReasonAndStoresNothing)
{
    struct Case {
        const char *name;
        QString password;
        bool serviceDown;
        QString reason;
    };
    const Case cases[] = {
        {"wrong password", QStringLiteral("wrong"), false, QStringLiteral("Login failed - Check your email and password")},
        {"service down", QStringLiteral("secret"), true, QStringLiteral("Login failed - Check your internet connection")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        sheetErrors.clear();
        if (c.serviceDown) {
            // A port on which nobody listens refuses the connection, which stands for a service
            // that is down. Zero means that no such port was found.
            const quint16 closed = testnet::closedLoopbackPort();
            ASSERT_NE(closed, 0);
            pointPrivateServersAt(QStringLiteral("http://127.0.0.1:%1").arg(closed));
        }
        // The second showing is cancelled.
        sheetAnswers = {{email, c.password}};
        authController().showAuthenticationPanelAttachedToWindow(window.get());
        ASSERT_TRUE(waitUntilSettled());
        // Pointed back before the checks, so that the next round starts from a reachable service.
        pointPrivateServersAt(base);

        EXPECT_FALSE(authentication().isLoggedIn());
        EXPECT_EQ(requests, QStringList(2, QStringLiteral("AuthenticationPanel")));
        // Entry 0 is the text at the first showing, entry 1 the one after the failure. value()
        // gives an empty string if the sheet was shown only once, so that case fails the
        // comparison instead of the process.
        EXPECT_EQ(sheetErrors.value(1), c.reason);
        EXPECT_TRUE(storedUsername().isEmpty());
        EXPECT_FALSE(anyPasswordStored());
    }
}

TEST_F(AuthenticationControllerTest, CaptchaPictureIsShownAndTheAnswerDecides)
{
    struct Case {
        const char *name;
        int code;
        QString answer;
        bool loggedIn;
        int sheets;
    };
    // A wrong answer is not asked about again: the sheet comes back.
    const Case cases[] = {
        {"cancelled", QGCaptchaPanel::CancelReturnCode, QString(), false, 2},
        {"wrong answer", QGCaptchaPanel::OKReturnCode, QStringLiteral("guess"), false, 2},
        {"right answer", QGCaptchaPanel::OKReturnCode, QStringLiteral("cordwyn"), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Demanded anew in each round, so that no round depends on how the service treated the
        // challenge of the one before.
        server.faults().requireCaptcha(email, QStringLiteral("cordwyn"));
        requests.clear();
        QString address;
        bool pictureShown = false;
        captchaAnswer = [&](const QCModalRequest &) {
            QCURLImageView *view = authController().captchaImageView();
            address = view->imageAddress();
            // The responder is called while the panel is up, so the picture can be waited for
            // here. A finished download is not enough: the data must also have turned into an
            // image.
            pictureShown = spinUntil([view] { return view->downloadStatus() == QCURLImageView::DownloadFinished && !view->image().isNull(); });
            return QCModalResponse{c.code, c.answer};
        };
        sheetAnswers = {{email, QStringLiteral("secret")}};
        authController().showAuthenticationPanelAttachedToWindow(window.get());
        ASSERT_TRUE(waitUntilSettled());

        EXPECT_TRUE(pictureShown);
        EXPECT_TRUE(address.startsWith(base + QStringLiteral("/accounts/Captcha?ctoken="))) << address.toStdString();
        EXPECT_EQ(requestsFor(QStringLiteral("CaptchaPanel")), 1);
        // Two sheets are the first showing and its return after a cancelled or wrong captcha,
        // where the empty answer list then cancels it. With the right answer the login goes on and
        // the first sheet is the only one.
        EXPECT_EQ(requestsFor(QStringLiteral("AuthenticationPanel")), c.sheets);
        EXPECT_EQ(authentication().isLoggedIn(), c.loggedIn) << authentication().errorString().toStdString();
        EXPECT_FALSE(authController().captchaPanel()->isVisible());
    }
}

TEST_F(AuthenticationControllerTest, RelativeCaptchaAddressIsTheSignInServices)
{
    QString address;
    captchaAnswer = [&](const QCModalRequest &) {
        address = authController().captchaImageView()->imageAddress();
        return QCModalResponse{QGCaptchaPanel::CancelReturnCode, std::nullopt};
    };
    // The error is made up here, so no service takes part. Its relative address has to be
    // completed with the /accounts/ folder of the sign-in service: "Captcha?ctoken=abc" becomes
    // the base address followed by "/accounts/Captcha?ctoken=abc".
    authController().showCaptchaForError(QCError(kGDataServiceErrorDomain, 403, {{kGDataServiceErrorCaptchaURLKey, QStringLiteral("Captcha?ctoken=abc")}}));
    // Checked right after the call, so the panel must have been shown and answered before
    // showCaptchaForError() returned.
    EXPECT_EQ(address, base + QStringLiteral("/accounts/Captcha?ctoken=abc"));
    // Cancelled: further captchas are suppressed and the sheet is back.
    EXPECT_TRUE(authentication().suppressCaptcha());
    EXPECT_TRUE(authController().panelIsDisplayed());
}

TEST_F(AuthenticationControllerTest, AutomaticLoginNeedsTheWholeStoredAccount)
{
    struct Case {
        const char *name;
        QString username;
        QString password;
        bool keepLoggedIn;
        int sheets;
    };
    // In the second case the null password makes storeAccount() keep the name alone. The last case
    // stores the same account as the third and differs only in the setting, which by itself has to
    // bring up the sheet.
    const Case cases[] = {
        {"nothing stored", QString(), QString(), true, 1},
        {"name without password", email, QString(), true, 1},
        {"name and password", email, QStringLiteral("secret"), true, 0},
        {"not kept logged in", email, QStringLiteral("secret"), false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        UserDefaults::standard().setValue(QGKeepLoggedIn, c.keepLoggedIn);
        if (!c.username.isEmpty())
            storeAccount(c.username, c.password);
        authController().attemptAutoLoginWithAttachmentWindow(window.get());
        ASSERT_TRUE(waitUntilSettled());
        EXPECT_EQ(requestsFor(QStringLiteral("AuthenticationPanel")), c.sheets);
        // No sheet answers are queued, so a sheet that appears is cancelled. Being logged in and
        // having seen no sheet therefore amount to the same thing.
        EXPECT_EQ(authentication().isLoggedIn(), c.sheets == 0);
        // The stored name is offered in the field even when its password is missing. In the first
        // case both sides are empty.
        if (c.sheets == 1 && c.keepLoggedIn) {
            EXPECT_EQ(authController().usernameTextField()->text(), c.username);
        }
        // Ends the login and clears the account, so that the next round finds only what it stores
        // itself.
        authentication().logoutRemovingCache(true);
    }
}

TEST_F(AuthenticationControllerTest, NotKeepingLoggedInForgetsTheStoredAccount)
{
    storeAccount(email, QStringLiteral("secret"));
    authController().setPersistentUsername(email);
    // The box writes the default, and follows it.
    sheet()->keepLoggedInBox()->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGKeepLoggedIn));
    UserDefaults::standard().setValue(QGKeepLoggedIn, true);
    EXPECT_TRUE(sheet()->keepLoggedInBox()->isChecked());
    // The setting is off again after this click. It went off with the first click, on through the
    // default, and off once more, and the login below has to find it off.
    sheet()->keepLoggedInBox()->click();

    sheetAnswers = {{email, QStringLiteral("secret")}};
    authController().attemptAutoLoginWithAttachmentWindow(window.get());
    ASSERT_TRUE(waitUntilSettled());
    // A complete account is in the store, yet the sheet is asked for: with the setting off it is
    // not used, and the successful login then removes it.
    EXPECT_EQ(requestsFor(QStringLiteral("AuthenticationPanel")), 1);
    EXPECT_TRUE(authentication().isLoggedIn());
    EXPECT_TRUE(storedUsername().isEmpty());
    EXPECT_FALSE(anyPasswordStored());
}

TEST_F(AuthenticationControllerTest, StoredPasswordFollowsTheAccountAndGoesAtLogout)
{
    // Stored under the bare name, the password follows the address the login completes it to.
    storeAccount(QStringLiteral("alice"), QStringLiteral("secret"));
    authController().attemptAutoLoginWithAttachmentWindow(window.get());
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(authentication().isLoggedIn()) << authentication().errorString().toStdString();
    EXPECT_EQ(storedUsername(), email);
    EXPECT_EQ(authController().persistentPassword(), QStringLiteral("secret"));
    // The password was moved and not copied: nothing may stay behind under the short name, where
    // no later logout of the full address would look for it.
    EXPECT_TRUE(storedPassword(QStringLiteral("alice")).isNull());

    // An empty password leaves the stored one as it is.
    authController().setPersistentPassword(QString());
    // Null and empty strings differ in Qt, so both are tried; neither may wipe the stored
    // password.
    authController().setPersistentPassword(QStringLiteral(""));
    EXPECT_EQ(authController().persistentPassword(), QStringLiteral("secret"));

    // The logout forgets this account's password and no other account's.
    const QString other = QStringLiteral("bob@cordwyn.test");
    // Kept under the same service name and told apart by the account alone, so a logout that
    // removed by service would take it too.
    EMKeychainProxy::sharedProxy().addGenericKeychainItemForService(QGKeychainLoginServiceName, other, QStringLiteral("bobs"));
    authentication().logoutRemovingCache(false);
    EXPECT_TRUE(storedUsername().isEmpty());
    EXPECT_TRUE(storedPassword(email).isNull());
    EXPECT_EQ(storedPassword(other), QStringLiteral("bobs"));
}

TEST_F(AuthenticationControllerTest, LinksOpenTheLandingPages)
{
    QList<QUrl> opened;
    // Collects the addresses instead of opening a browser.
    AlertPresenter::setURLOpener([&opened](const QUrl &url) { opened.append(url); });
    const struct {
        QLabel *link;
        const char *page;
    } cases[] = {{sheet()->learnMoreLink(), "loginlearnmore"}, {sheet()->forgotPasswordLink(), "forgotpassword"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        opened.clear();
        // The signal carries "#", so the page that opens has to come from the link's own handler
        // and not from the text of the link.
        emit c.link->linkActivated(QStringLiteral("#"));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), QUrl(QCUtils::landingURLForPage(QString::fromLatin1(c.page), QStringLiteral("cordwyn-mac"))));
    }
}

// The helper's bus: a private one, with a stand-in holding the helper's name
// and a monitor printing every signal sent on it.
class AuthenticationHelperBusTest : public AuthenticationControllerFixture {
protected:
    void SetUp() override
    {
        AuthenticationControllerFixture::SetUp();
        // Skipping here still runs TearDown(), which copes with a monitor that was never made.
        if (!bus.isUp())
            GTEST_SKIP() << "No message bus could be started";
        helperConnection = bus.connect(QStringLiteral("helper"));
        ASSERT_TRUE(helperConnection.registerService(QGDocsFileSystemHelperServiceName));
        ASSERT_TRUE(helperConnection.registerObject(QGDocsFileSystemHelperObjectPath, &helper, QDBusConnection::ExportScriptableSlots));
        cordwyn = bus.connect(QStringLiteral("cordwyn"));
        authController().setHelperBusConnection(cordwyn);
        monitor = std::make_unique<BusSignalMonitor>(bus.address());
        ASSERT_TRUE(monitor->isStarted());
        // A started process is not yet a listening one. The marker signal is repeated until it
        // shows up in the output, and from then on later signals are seen as well.
        ASSERT_TRUE(monitor->catchUp(cordwyn, QStringLiteral("monitor-ready")));
        // A password no other message of this run could hold.
        password = QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128);
        bob = server.addAccount(QStringLiteral("bob"), password);
        BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));
    }

    void TearDown() override
    {
        // Ended while the bus it listens to is still running.
        monitor.reset();
        AuthenticationControllerFixture::TearDown();
    }

    // Everything sent before it on Cordwyn's connection has arrived once the marker has.
    void sendMarkerAndWait()
    {
        // The bus keeps the order of messages from one sender to one receiver, so this must go out
        // on the connection the controller was given. Sent on another one, the marker could
        // overtake a login call and prove nothing.
        cordwyn.send(QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGDocsFileSystemHelperObjectPath,
                                                    QGDocsFileSystemHelperInterfaceName, QStringLiteral("marker")));
        ASSERT_TRUE(spinUntil([this] { return !helper.calls.isEmpty() && helper.calls.last().method == QLatin1String("marker"); }));
    }

    QStringList methods() const
    {
        QStringList names;
        for (const auto &call : helper.calls)
            names.append(call.method);
        return names;
    }

    PrivateBusDaemon bus;
    // QDBusConnection has no default constructor; these are unconnected placeholders until SetUp()
    // assigns the real ones.
    QDBusConnection helperConnection {QString()};
    QDBusConnection cordwyn {QString()};
    HelperStandIn helper;
    std::unique_ptr<BusSignalMonitor> monitor;
    QString password;
    QString bob;
};

TEST_F(AuthenticationHelperBusTest, HelperHearsOfSheetLoginsAndLogoutsOnItsOwnName)
{
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, true);

    // The automatic login: the helper logs in with the stored account by itself.
    storeAccount(bob, password);
    authController().attemptAutoLoginWithAttachmentWindow(window.get());
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(authentication().isLoggedIn()) << authentication().errorString().toStdString();
    authentication().logoutRemovingCache(false);
    sendMarkerAndWait();
    // The logout call is there but no login call before it, so the automatic login sent nothing.
    EXPECT_EQ(methods(), (QStringList{QGDocsFileSystemLogOutMethodName, QStringLiteral("marker")}));

    // A login in the sheet is handed over with the credentials, wanting no reply.
    helper.calls.clear();
    sheetAnswers = {{bob, password}};
    authController().showAuthenticationPanelAttachedToWindow(window.get());
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(authentication().isLoggedIn()) << authentication().errorString().toStdString();
    sendMarkerAndWait();
    ASSERT_EQ(methods(), (QStringList{QGDocsFileSystemLogInMethodName, QStringLiteral("marker")}));
    EXPECT_EQ(helper.calls.first().arguments, (QStringList{bob, password}));
    // A call that wants no reply cannot hold up the login when the helper is slow or gone.
    EXPECT_FALSE(helper.calls.first().replyRequired);

    // No signal carried the password, and the log never named it.
    ASSERT_TRUE(monitor->catchUp(cordwyn, QStringLiteral("monitor-done")));
    // The monitor prints signals only, so the login call itself, which does carry the password, is
    // not in this output.
    EXPECT_FALSE(monitor->output().contains(password));
    EXPECT_FALSE(logText().contains(password));
}

TEST_F(AuthenticationHelperBusTest, DiskFeatureOffTellsTheHelperNothing)
{
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, false);
    sheetAnswers = {{bob, password}};
    authController().showAuthenticationPanelAttachedToWindow(window.get());
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(authentication().isLoggedIn()) << authentication().errorString().toStdString();
    authentication().logoutRemovingCache(false);
    // Nothing is expected to arrive, so the marker marks the end of the wait. Being the only call
    // recorded, it shows that neither the login nor the logout was passed on.
    sendMarkerAndWait();
    EXPECT_EQ(methods(), QStringList{QStringLiteral("marker")});
}
