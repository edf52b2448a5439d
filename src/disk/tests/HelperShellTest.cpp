// The helper's shell: its sign-in (stored credentials, the main application's
// calls on the bus), its start when another helper already runs, what quitting
// saves, the defaults it takes from Cordwyn, and its tray menu.
#include "auth/tests/AuthFixture.h"

#include "auth/EMKeychainProxy.h"
#include "dataapi/GDataServerSettings.h"
#include "datalayer/QGEngineDefaults.h"
#include "disk/QGDAgentController.h"
#include "disk/QGDApplication.h"
#include "disk/QGDAuthenticationController.h"
#include "disk/QGDServerChoice.h"
#include "disk/QGDStatusItemController.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "platform/tests/PrivateBusDaemon.h"

#include <QAction>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <ostream>

#include <unistd.h>

namespace {

// Records the signals an object sends on the bus.
class SignalCatcher : public QObject {
    Q_OBJECT
public slots:
    void caught(const QString &argument) { arguments.append(argument); }

public:
    QStringList arguments;
};

} // namespace

class HelperShellTest : public AuthFixture {
protected:
    void SetUp() override
    {
        // The helper's own defaults domain holds the private-server settings too.
        QGDApplication::initialize();
        AuthFixture::SetUp();
        // Chosen in Cordwyn's preferences too: the helper takes its servers from there.
        chooseServersInCordwyn(base);
        // These cases are about signing in: the volume stays unmounted.
        QGMacFuseRunTimeProxy::setDevicePathForTesting(QDir::home().filePath(QStringLiteral("no-fuse")));
    }

    static QGAuthenticationManager *authentication() { return QGAuthenticationManager::sharedAuthenticationManager(); }
    static QGDAuthenticationController &controller() { return QGDAuthenticationController::sharedAuthenticationController(); }

    // What Cordwyn stores when the user signs in there; a null password stores none.
    void storeCredentials(const QString &username, const QString &password)
    {
        UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain)).setValue(QStringLiteral("QGUsername"), username);
        if (!password.isNull()) {
            ASSERT_TRUE(EMKeychainProxy::sharedProxy().addGenericKeychainItemForService(QGKeychainLoginServiceName, username, password));
        }
    }

    bool waitForLogin() { return spinUntil([] { return authentication()->isLoggedIn(); }); }

    static UserDefaults &cordwynDefaults() { return UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain)); }
    // What Cordwyn's preferences write when the service at `serviceBase` is
    // chosen for the documents and the uploads.
    static void chooseServersInCordwyn(const QString &serviceBase)
    {
        const QString feeds = serviceBase + QStringLiteral("/feeds/");
        cordwynDefaults().setValue(QGUsePrivateServer, true);
        cordwynDefaults().setValue(QGPrivateServerAddress, feeds);
        cordwynDefaults().setValue(QGUsePrivateUploadServer, true);
        cordwynDefaults().setValue(QGPrivateUploadServerAddress, feeds);
    }
};

struct LoginCallCase {
    const char *name;
    bool callUsername;
    const char *callPassword;
    const char *storedPassword; // nullptr: nothing stored
    bool signsIn;
};

void PrintTo(const LoginCallCase &c, std::ostream *out)
{
    *out << c.name;
}

class HelperLoginCallTest : public HelperShellTest, public ::testing::WithParamInterface<LoginCallCase> {};

TEST_P(HelperLoginCallTest, TakesTheCallsCredentialsOrFallsBackToTheStoredOnes)
{
    const LoginCallCase &c = GetParam();
    controller();
    if (c.storedPassword)
        storeCredentials(email, QString::fromUtf8(c.storedPassword));
    controller().fileSystemLogInNotification(c.callUsername ? email : QString(), QString::fromUtf8(c.callPassword));
    if (c.signsIn) {
        EXPECT_TRUE(waitForLogin()) << c.name;
        EXPECT_EQ(authentication()->username(), email);
    } else {
        // A sign-in starts within the call; past every call it queued, none has.
        EXPECT_TRUE(testwait::waitPast(0));
        EXPECT_FALSE(authentication()->isAuthenticating()) << c.name;
        EXPECT_FALSE(authentication()->isLoggedIn()) << c.name;
    }
    // The password never reaches the log.
    EXPECT_FALSE(logText().contains(QStringLiteral("secret")));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HelperLoginCallTest,
    ::testing::Values(LoginCallCase {"both values given, nothing stored", true, "secret", nullptr, true},
                      LoginCallCase {"both values given win over a stale stored password", true, "secret", "stale", true},
                      LoginCallCase {"no password: the stored credentials", true, "", "secret", true},
                      LoginCallCase {"no user name: the stored credentials", false, "secret", "secret", true},
                      LoginCallCase {"one value and nothing stored: no login", true, "", nullptr, false}),
    [](const ::testing::TestParamInfo<LoginCallCase> &info) { return "Case" + std::to_string(info.index); });

TEST_F(HelperShellTest, StoredCredentialsNeedBothAnAccountNameAndAPassword)
{
    controller();
    // An empty stored account name counts as none.
    UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain)).setValue(QStringLiteral("QGUsername"), QString());
    controller().login();
    EXPECT_FALSE(authentication()->isAuthenticating());
    EXPECT_TRUE(controller().persistentUsername().isNull());

    storeCredentials(email, QString());
    EXPECT_EQ(controller().persistentUsername(), email);
    EXPECT_TRUE(controller().persistentPassword().isNull());
    controller().login();
    EXPECT_FALSE(authentication()->isAuthenticating());

    ASSERT_TRUE(EMKeychainProxy::sharedProxy().addGenericKeychainItemForService(QGKeychainLoginServiceName, email, QStringLiteral("secret")));
    controller().login();
    EXPECT_TRUE(waitForLogin());
}

TEST_F(HelperShellTest, CordwynSignsTheHelperInAndOutOverTheBus)
{
    PrivateBusDaemon bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection helper = bus.connect(QStringLiteral("helper"));
    ASSERT_TRUE(controller().registerOnBus(helper));
    QDBusConnection cordwyn = bus.connect(QStringLiteral("cordwyn"));
    const auto call = [&](const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGDocsFileSystemHelperObjectPath,
                                                              QGDocsFileSystemHelperInterfaceName, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        // The calls wait for no answer.
        return cordwyn.send(message);
    };

    ASSERT_TRUE(call(QGDocsFileSystemLogInMethodName, {email, QStringLiteral("secret")}));
    EXPECT_TRUE(waitForLogin());
    ASSERT_TRUE(call(QGDocsFileSystemLogOutMethodName, {}));
    EXPECT_TRUE(spinUntil([] { return !authentication()->isLoggedIn(); }));
    EXPECT_TRUE(authentication()->username().isEmpty());

    // Only the helper's own user may sign it in.
    EXPECT_TRUE(QGDAuthenticationController::acceptsCallerUid(::getuid()));
    EXPECT_FALSE(QGDAuthenticationController::acceptsCallerUid(::getuid() + 1));
}

TEST_F(HelperShellTest, ASecondHelperOfTheUserQuitsWithoutSigningIn)
{
    PrivateBusDaemon bus;
    ASSERT_TRUE(bus.isUp());
    QDBusConnection helper = bus.connect(QStringLiteral("helper"));
    storeCredentials(email, QStringLiteral("secret"));
    QDBusConnection first = bus.connect(QStringLiteral("first-helper"));
    ASSERT_TRUE(first.registerService(QGEngineServerServiceName));

    EXPECT_FALSE(QGDAgentController::sharedAgentController().start(helper));
    // A sign-in starts within the call; past every call it queued, none has.
    EXPECT_TRUE(testwait::waitPast(0));
    EXPECT_FALSE(authentication()->isAuthenticating());
    EXPECT_FALSE(authentication()->isLoggedIn());
    EXPECT_FALSE(helper.interface()->isServiceRegistered(QGDocsFileSystemHelperServiceName).value());

    // Once the first one is gone, a helper starts: it serves, signs in and says so.
    first.unregisterService(QGEngineServerServiceName);
    SignalCatcher catcher;
    QDBusConnection listener = bus.connect(QStringLiteral("listener"));
    ASSERT_TRUE(listener.connect(QString(), QGEngineServerObjectPath, QGEngineServerInterfaceName,
                                 QGEngineServerStartedDistributedNotificationName, &catcher, SLOT(caught(QString))));
    EXPECT_TRUE(QGDAgentController::sharedAgentController().start(helper));
    EXPECT_TRUE(waitForLogin());
    EXPECT_TRUE(spinUntil([&] { return !catcher.arguments.isEmpty(); }));
    EXPECT_EQ(catcher.arguments.value(0), QGEngineServerDistributedNotificationName);
    EXPECT_EQ(helper.interface()->serviceOwner(QGDocsFileSystemHelperServiceName).value(), helper.baseService());
    EXPECT_EQ(helper.interface()->serviceOwner(QGEngineServerServiceName).value(), helper.baseService());

    QGDAgentController::sharedAgentController().stop();
    EXPECT_FALSE(helper.interface()->isServiceRegistered(QGDocsFileSystemHelperServiceName).value());
    EXPECT_FALSE(helper.interface()->isServiceRegistered(QGEngineServerServiceName).value());
}

class HelperQuitTest : public HelperShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HelperQuitTest, SavesTheListOnlyAfterTheFirstRefreshButAlwaysTheLogLevel)
{
    const bool firstRefreshDone = GetParam();
    QGDataLayer::setAccountNameSource([this] { return email; });
    QDir().mkpath(dataLayer().syncRootPath());
    dataLayer().setIsFirstFileListRefresh(!firstRefreshDone);
    QCLogger::sharedLogger().setLogLevel(3);

    QGDApplication::applicationWillTerminate();
    EXPECT_EQ(QFileInfo::exists(dataLayer().persistentDocListPath()), firstRefreshDone);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QCLogLevel")), 3);
}

INSTANTIATE_TEST_SUITE_P(FirstRefresh, HelperQuitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Done" : "UnderWay"; });

TEST_F(HelperShellTest, TakesResumableUploadsFromCordwynOnlyWhenSetThere)
{
    const QString key = QStringLiteral("QGShouldUseResumableUploads");
    UserDefaults::standard().setValue(key, true);
    QGDApplication::readMainApplicationDefaults();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(key));

    UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain)).setValue(key, false);
    QGDApplication::readMainApplicationDefaults();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(key));
}

struct ServerChoiceCase {
    const char *what;
    QVariantMap cordwyn; // the server keys Cordwyn's file holds
    QString feeds;       // the helper's roots then
    QString uploads;
};

TEST_F(HelperShellTest, TakesCordwynsServersAndCordwynsDefaultsForKeysItLeftUnset)
{
    UserDefaults &helper = UserDefaults::standard();
    const QString resumable = QStringLiteral("QGShouldUseResumableUploads");
    const QString stale = QStringLiteral("http://127.0.0.1:9/feeds/");
    const QString chosen = base + QStringLiteral("/feeds/");
    const QString publicRoot = GDataServerSettings::publicDocsRoot();
    const QString demo = QStringLiteral("http://127.0.0.1:8089/feeds/");
    const ServerChoiceCase cases[] = {
        {"every key chosen",
         {{QGUsePrivateServer, true}, {QGPrivateServerAddress, chosen}, {QGUsePrivateUploadServer, true}, {QGPrivateUploadServerAddress, chosen}},
         chosen, chosen},
        {"nothing chosen: the public service, as Cordwyn uses", {}, publicRoot, publicRoot},
        {"a private server whose address was never typed: Cordwyn's default address", {{QGUsePrivateServer, true}}, demo, publicRoot},
        {"uploads only, turned on as text", {{QGUsePrivateUploadServer, QStringLiteral("YES")}, {QGPrivateUploadServerAddress, chosen}},
         publicRoot, chosen},
    };
    for (const ServerChoiceCase &c : cases) {
        // What an earlier run of the helper left in its own domain.
        for (const QString &key : QGDServerChoice::keys()) {
            helper.setValue(key, key.endsWith(QLatin1String("Address")) ? QVariant(stale) : QVariant(true));
            cordwynDefaults().removeObjectForKey(key);
        }
        helper.setValue(resumable, true);
        for (auto it = c.cordwyn.cbegin(); it != c.cordwyn.cend(); ++it)
            cordwynDefaults().setValue(it.key(), it.value());

        QGDApplication::readMainApplicationDefaults();
        for (const QString &key : QGDServerChoice::keys()) {
            EXPECT_EQ(helper.hasPersistentValue(key), c.cordwyn.contains(key)) << c.what << ": " << qPrintable(key);
            if (c.cordwyn.contains(key)) {
                EXPECT_EQ(helper.objectForKey(key), c.cordwyn.value(key)) << c.what << ": " << qPrintable(key);
            }
        }
        EXPECT_EQ(GDataServerSettings::serviceRootURLString(), c.feeds) << c.what;
        EXPECT_EQ(GDataServerSettings::uploadServiceRootURLString(), c.uploads) << c.what;
        // Only the servers follow Cordwyn's file key by key: a resumable-uploads
        // choice Cordwyn never made stays the helper's.
        EXPECT_TRUE(helper.boolForKey(resumable)) << c.what;
    }

    // A Cordwyn file that cannot be read chooses nothing: the helper keeps its servers.
    chooseServersInCordwyn(base);
    QGDApplication::readMainApplicationDefaults();
    {
        QFile file(cordwynDefaults().filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\"?><plist><dict><key>QGUsePrivateServer</key><fal");
    }
    QGDApplication::readMainApplicationDefaults();
    EXPECT_EQ(GDataServerSettings::serviceRootURLString(), chosen);
    EXPECT_EQ(GDataServerSettings::uploadServiceRootURLString(), chosen);
}

TEST_F(HelperShellTest, ACordwynChangeOfServersSignsTheHelperOverWithoutCarryingItsToken)
{
    DocsService other;
    const QString otherBase = other.start();
    ASSERT_FALSE(otherBase.isEmpty());
    ASSERT_EQ(other.addAccount(QStringLiteral("alice"), QStringLiteral("secret")), email);
    PrivateBusDaemon bus;
    ASSERT_TRUE(bus.isUp());
    ASSERT_TRUE(controller().registerOnBus(bus.connect(QStringLiteral("helper"))));
    QDBusConnection cordwyn = bus.connect(QStringLiteral("cordwyn"));
    const auto broadcast = [&] {
        return cordwyn.send(
            QDBusMessage::createSignal(QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName, QGDocsFileSystemPreferencesChangedNotification));
    };
    const auto signIns = [](const DocsService &service) {
        const QList<DocsService::RecordedRequest> all = service.requests();
        return std::count_if(all.cbegin(), all.cend(), [](const DocsService::RecordedRequest &r) { return r.route == QLatin1String("clientlogin"); });
    };
    storeCredentials(email, QStringLiteral("secret"));
    controller().login();
    ASSERT_TRUE(waitForLogin());
    const QString tokenOfA = dataLayer().docsService()->authToken();
    ASSERT_FALSE(tokenOfA.isEmpty());

    // Something else changed: the helper stays signed in where it is.
    controller().fileSystemPreferencesChangedNotification();
    EXPECT_TRUE(authentication()->isLoggedIn());
    EXPECT_FALSE(authentication()->isAuthenticating());
    EXPECT_EQ(dataLayer().docsService()->authToken(), tokenOfA);

    // B chosen, told by the signal: out of A, the token dropped, then into B.
    // B answers its sign-ins late: a call made meanwhile goes there without A's token.
    other.faults().setDelay(QStringLiteral("clientlogin"), 300);
    const qsizetype signInsToA = signIns(server);
    chooseServersInCordwyn(otherBase);
    ASSERT_TRUE(broadcast());
    const QString feedsOfB = otherBase + QStringLiteral("/feeds/");
    ASSERT_TRUE(spinUntil([&] { return GDataServerSettings::serviceRootURLString() == feedsOfB; }));
    GDataServiceTicketPtr call = dataLayer().docsService()->fetchFeedWithURL(QUrl(feedsOfB + QStringLiteral("default/private/full?max-results=0")), nullptr, nullptr);
    ASSERT_TRUE(spinUntil([&] { return signIns(other) > 0 && authentication()->isLoggedIn(); }));
    wait(call);
    EXPECT_TRUE(call->fetchError().isNull()) << call->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(signIns(server), signInsToA);
    for (const DocsService::RecordedRequest &request : other.requests()) {
        const QString token = QString::fromLatin1(request.authorization.mid(request.authorization.indexOf('=') + 1));
        EXPECT_TRUE(request.authorization.isEmpty() || other.store().token(token)) << "B was sent a token it did not issue: " << qPrintable(request.path);
    }
    for (GDataServiceBase *service : services())
        EXPECT_NE(other.store().token(service->authToken()), nullptr) << "a token B did not issue";
    EXPECT_EQ(authentication()->username(), email);

    // Signed out, a change is only taken: no sign-in, and no token of B stays for A.
    controller().fileSystemLogOutNotification();
    ASSERT_FALSE(authentication()->isLoggedIn());
    chooseServersInCordwyn(base);
    controller().fileSystemPreferencesChangedNotification();
    EXPECT_FALSE(authentication()->isAuthenticating());
    EXPECT_EQ(GDataServerSettings::serviceRootURLString(), base + QStringLiteral("/feeds/"));
    for (GDataServiceBase *service : services())
        EXPECT_TRUE(service->authToken().isEmpty());
    EXPECT_EQ(signIns(server), signInsToA);
}

TEST_F(HelperShellTest, DisplayDefaultsAreSeededOnlyWhenAbsent)
{
    UserDefaults::standard().setValue(QStringLiteral("QGShouldDisplayNonDownloadedFiles"), true);
    QGDApplication::initialize();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QGShouldDisplayNonDownloadedFiles")));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QGShouldDisplayFilesAsAliasesOfLocalFiles")));
    EXPECT_TRUE(UserDefaults::standard().hasPersistentValue(QStringLiteral("QGShouldDisplayFilesAsAliasesOfLocalFiles")));
}

struct MenuCase {
    QGDStatusItemController::MenuAction action;
    int status;
    bool emptying;
    bool trashHoldsDocuments;
    const char *title; // nullptr: left as it is
    bool enabled;
};

TEST(StatusItemMenuTest, TitlesAndEnabledStatesFollowTheMountAndTheTrash)
{
    using A = QGDStatusItemController::MenuAction;
    const MenuCase cases[] = {
        {A::Mount, 0, false, false, "Mount Drive", true},
        // While a mount or an unmount is under way the item offers to mount (and does nothing).
        {A::Mount, 1, false, false, "Mount Drive", true},
        {A::Mount, 2, false, false, "Mount Drive", true},
        {A::Mount, 3, false, false, "Unmount Drive", true},
        {A::EmptyTrash, 3, false, true, nullptr, true},
        {A::EmptyTrash, 3, false, false, nullptr, false}, // folders only, or nothing
        {A::EmptyTrash, 3, true, true, nullptr, false},   // already emptying
        {A::EmptyTrash, 0, false, true, nullptr, false},  // not mounted
        {A::Open, 0, false, false, nullptr, true},
        {A::Open, 1, false, false, nullptr, true},
        {A::Quit, 2, false, false, nullptr, true},
        {A::Other, 3, false, true, nullptr, false},
    };
    for (const MenuCase &c : cases) {
        QString title = QStringLiteral("unchanged");
        EXPECT_EQ(QGDStatusItemController::validateMenuItem(c.action, c.status, c.emptying, c.trashHoldsDocuments, &title), c.enabled)
            << int(c.action) << " status " << c.status;
        EXPECT_EQ(title, c.title ? QString::fromUtf8(c.title) : QStringLiteral("unchanged")) << int(c.action) << " status " << c.status;
    }
}

TEST(StatusItemMenuTest, OpeningTheMenuValidatesEveryItem)
{
    QGDStatusItemController &statusItem = QGDStatusItemController::sharedStatusItemController();
    QAction *mount = statusItem.actionFor(QGDStatusItemController::MenuAction::Mount);
    QAction *emptyTrash = statusItem.actionFor(QGDStatusItemController::MenuAction::EmptyTrash);
    ASSERT_TRUE(mount && emptyTrash);
    mount->setText(QStringLiteral("stale"));
    emptyTrash->setEnabled(true);
    emit statusItem.statusItemMenu()->aboutToShow();
    EXPECT_EQ(mount->text(), QStringLiteral("Mount Drive"));
    EXPECT_TRUE(mount->isEnabled());
    EXPECT_FALSE(emptyTrash->isEnabled());
    // No tray on this screen: the menu exists, the item does not.
    statusItem.displayStatusItem();
    EXPECT_EQ(statusItem.statusItem() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
}

#include "HelperShellTest.moc"
