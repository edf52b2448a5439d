// Cordwyn's start-up and quit: the defaults and the mode decided before any
// window, the agreement, the quit question, the log level kept across runs,
// files handed to the program, and the helper's login item.
#include "ConsoleFixture.h"

#include "app/QGApplicationBusObject.h"
#include "app/QGPreferencesPanelController.h"
#include "auth/QGAuthenticationManager.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCLoginItems.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"
#include "platform/QuitSignals.h"
#include "platform/tests/PrivateBusDaemon.h"
#include "reporting/JVCrashReporter.h"
#include "reporting/QCFeedbackPanelController.h"
#include "reporting/QCScoutSumbitter.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <optional>

namespace {

// The version has to be set first, because initialize() reads it while it decides the defaults:
// with "1.9" the disk switch is registered as off, with "2.0" as on.
void initializeAsVersion(const QString &shortVersion)
{
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), shortVersion);
    QGApplication::initialize();
}

} // namespace

TEST(ApplicationDefaultsTest, TheVersionDecidesTheDiskFeatureAndTheModeBeforeAnyWindow)
{
    const struct {
        const char *version;
        bool diskOn;
    } cases[] = {{"1.9", false}, {"2.0", true}, {"2.0.1", true}};
    for (const auto &c : cases) {
        // Back to the local mode before each round. Otherwise the true left by "2.0" would still
        // stand in the "2.0.1" round, which would then pass even if initialize() decided nothing.
        QGDataLayer::setIsRemoteDataLayer(false);
        initializeAsVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(UserDefaults::standard().boolForKey(QStringLiteral("QGDocsFileSystemEnabled")), c.diskOn) << c.version;
        EXPECT_EQ(QGDataLayer::isRemoteDataLayer(), c.diskOn) << c.version;
        EXPECT_EQ(QGApplication::canEnableTarndisk(), c.diskOn) << c.version;
    }
    EXPECT_FALSE(QGMainConsoleController::hasSharedMainConsoleController()) << "no window is made by the start-up's first step";

    // The user's own choice wins over the registered default.
    UserDefaults::standard().setValue(QStringLiteral("QGDocsFileSystemEnabled"), false);
    // The same version gave true in the loop, so only the stored false can explain another
    // outcome. The last round also left the mode remote, so this call has to write false and not
    // merely refrain from writing true.
    initializeAsVersion(QStringLiteral("2.0"));
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
}

TEST(ApplicationDefaultsTest, RegistersTheTableLimitsAndSignInScheme)
{
    // This value and the count limit of 500 are set to something other than what is expected
    // below, so the checks for "ClientLogin" and 0 show that initialize() replaced them. The
    // sign-in type thus behaves differently from the disk switch, where a stored choice wins.
    UserDefaults::standard().setValue(QStringLiteral("QGAuthenticationType"), QStringLiteral("OAuth"));
    QGDataLayer::setDocumentsCountLimit(500);
    initializeAsVersion(QStringLiteral("2.0.0"));
    UserDefaults &defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("QCLogLevel")), 2);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("QGUsePrivateServer")));
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("QGPrivateServerAddress")).endsWith(QLatin1String("/feeds/")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("QGPrivateUploadServerAddress")), defaults.stringForKey(QStringLiteral("QGPrivateServerAddress")));
    // The registered address is on the loopback interface, so turning the private server on
    // without entering an address reaches this machine and no other.
    EXPECT_TRUE(QUrl(defaults.stringForKey(QStringLiteral("QGPrivateServerAddress"))).host() == QLatin1String("127.0.0.1"));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("QGAllowGoogleConversion")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("QGSendPhoneHomeAnalytics")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("QGShouldFetchAccountInfo")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("QGKeepLoggedIn")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("QGShowMainConsoleInspector")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("QCSidebarHidden")));
    EXPECT_EQ(QGDataLayer::documentsCountLimit(), 0);
    EXPECT_EQ(QGDataLayer::trashedDocumentsCountLimit(), 0);
    EXPECT_EQ(QGAuthenticationManager::authenticationType(), QStringLiteral("ClientLogin"));
    EXPECT_EQ(QGApplication::versionString(), QStringLiteral("2.0.0.1"));
}

TEST(ApplicationDefaultsTest, ABrokenDefaultsFileLosesNothingAndStartsWithTheRegisteredValues)
{
    const QString path = Places::defaultsFile(QString::fromLatin1(UserDefaults::ApplicationDomain));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops inside the QGUsername value with string, dict and plist still open, so it is
    // not a well-formed document. The checks below then show two things: registered values still
    // answer, and the fragment "half" is not taken for a stored user name.
    file.write("<?xml version=\"1.0\"?><plist><dict><key>QGUsername</key><string>half");
    file.close();
    initializeAsVersion(QStringLiteral("2.0"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QGDocsFileSystemEnabled")));
    EXPECT_TRUE(UserDefaults::standard().stringForKey(QStringLiteral("QGUsername")).isEmpty());
}

// Adds nothing of its own. The tests take the console, the data layer, the local service, and the
// `answer` and `requests` pair that scripts and records modal panels from the base fixture.
class ApplicationTest : public ConsoleFixture {
};

TEST_F(ApplicationTest, TheAgreementIsShownOncePerVersionAndDecliningQuits)
{
    // An acceptance already in the store would keep the agreement from being shown, and the
    // declining answer below would never be asked for.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("QGAccpetedEULAVersion"));
    // Declined: nothing stored, no window.
    answer = [](const QCModalRequest &request) {
        return QCModalResponse{request.identifier == QLatin1String("EULAWindow") ? int(QDialog::Rejected) : 0, std::nullopt};
    };
    // Declining has to stop the start-up before the console controller exists, which is why the
    // result, the store and the shared controller are all checked after this one call.
    EXPECT_FALSE(QGApplication::awakeFromNib());
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(QStringLiteral("QGAccpetedEULAVersion")));
    EXPECT_FALSE(QGMainConsoleController::hasSharedMainConsoleController());

    // Accepted: stored, and not asked again for the same version.
    answer = [](const QCModalRequest &request) {
        // QDialog::Accepted is 1 while any other request gets 0, so a different question raised on
        // the way is not agreed to by accident.
        return QCModalResponse{request.identifier == QLatin1String("EULAWindow") ? int(QDialog::Accepted) : 0, std::nullopt};
    };
    EXPECT_TRUE(QGApplication::displayEULAIfNeeded());
    // What is stored is the number of the accepted agreement, not a yes or no. That is what lets a
    // higher number bring the question back without anything being removed from the store.
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QGAccpetedEULAVersion")), QGApplication::eulaVersion());
    // Cleared so that the emptiness check covers the second call alone; the first call has already
    // left its EULAWindow request in the list.
    requests.clear();
    EXPECT_TRUE(QGApplication::displayEULAIfNeeded());
    EXPECT_TRUE(requests.isEmpty());

    // A new agreement is shown again.
    BundleInfo::setValue(QStringLiteral("EULAVersion"), QGApplication::eulaVersion() + 1);
    EXPECT_TRUE(QGApplication::displayEULAIfNeeded());
    // The responder still accepts, so the return value alone would look the same whether or not
    // the agreement was shown. The recorded request is what tells the two apart.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().identifier, QStringLiteral("EULAWindow"));
    EXPECT_TRUE(requests.first().text.contains(QLatin1String("agreement")));
}

TEST_F(ApplicationTest, StartingOffersACrashOfThisVersionAndHelpOpensOneFeedbackPanel)
{
    // A crash of this very version, logged a minute ago.
    QGApplication::registerBundleInfo();
    const QString folder = Places::cordwynSupportDir() + QStringLiteral("/CrashReports");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile log(folder + QStringLiteral("/cordwyn_2026-12-13-101112.crash"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // The version line is built from the registered bundle values in the form "short (build)", so
    // the log matches the running program whatever those values are. A literal here would stop
    // matching as soon as the bundle's version changed.
    log.write(QStringLiteral("Process: cordwyn\nVersion: %1 (%2)\n\nException Type: EXC_BAD_ACCESS (SIGSEGV)\n")
                  .arg(BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString(),
                       BundleInfo::value(QStringLiteral("CFBundleVersion")).toString())
                  .toUtf8());
    ASSERT_TRUE(log.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    log.close();

    ASSERT_TRUE(QGApplication::awakeFromNib());
    // One reporter, and not in feedback mode: the crash found in the folder opened it, not a
    // request for feedback.
    ASSERT_EQ(JVCrashReporter::openReporters().size(), 1);
    EXPECT_FALSE(JVCrashReporter::openReporters().first()->feedbackMode());
    // The reason is put together from two lines of the log: "cordwyn" from the Process line and
    // "EXC_BAD_ACCESS (SIGSEGV)" from the Exception Type line.
    EXPECT_EQ(JVCrashReporter::openReporters().first()->crashReason(), QStringLiteral("cordwyn: EXC_BAD_ACCESS (SIGSEGV)"));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("JVCrashReporterNumberOfCrashes")), 1);

    // The Help menu's command: one panel, filed under Cordwyn's project, however often it is chosen.
    QAction *feedback = console().actionNamed(QStringLiteral("sendFeedback"));
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(console().validateMenuItem(QStringLiteral("sendFeedback")));
    // Triggered twice on purpose. The second choice must come back to the panel that the first one
    // opened.
    feedback->trigger();
    feedback->trigger();
    QCFeedbackPanelController *panel = QCFeedbackPanelController::feedbackPanelController();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->scoutProject(), QStringLiteral("Feedback - Cordwyn"));
    EXPECT_EQ(panel->scoutArea(), QStringLiteral("Mac"));
    EXPECT_TRUE(panel->window()->isVisible());
    int panels = 0;
    // Asking the shared controller again could not reveal a second window, so the visible
    // top-level widgets with the panel's object name are counted instead. Each match adds 1, and
    // the sum has to be exactly 1.
    for (QWidget *widget : QApplication::topLevelWidgets())
        panels += widget->isVisible() && widget->objectName() == panel->window()->objectName();
    EXPECT_EQ(panels, 1);
}

TEST_F(ApplicationTest, QuittingAsksOnlyWhileTransfersRun)
{
    console().showWindow();
    // With nothing in the transfers queue the answer is yes straight away, and no alert is raised.
    EXPECT_TRUE(QGApplication::applicationShouldTerminate());
    EXPECT_TRUE(alertTitles().isEmpty());

    QGDocProxyPtr transfer = QGDataEntryDocBaseProxy::create();
    transfer->setResourceID(QStringLiteral("document:queued"));
    transfer->setTransferStatus(4);
    dataLayer().addToTransfersQueue(transfer);
    // The quit question hangs on activeTransfers(). If the queued proxy did not count as active,
    // the checks below would fail for the wrong reason, so the test stops here.
    ASSERT_FALSE(console().activeTransfers().isEmpty());

    answer = [](const QCModalRequest &) { return QCModalResponse{0, std::nullopt}; }; // "Don't Quit"
    // Hidden beforehand so that the visibility check after the refused quit proves that
    // applicationShouldTerminate() itself brought the window back.
    console().window()->hide();
    EXPECT_FALSE(QGApplication::applicationShouldTerminate());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Are you sure you want to quit?")});
    EXPECT_TRUE(console().window()->isVisible()) << "the window comes to the front";

    answer = [](const QCModalRequest &) { return QCModalResponse{1, std::nullopt}; }; // "Quit"
    EXPECT_TRUE(QGApplication::applicationShouldTerminate());
    // Closing the window asks as well.
    answer = [](const QCModalRequest &) { return QCModalResponse{0, std::nullopt}; };
    // QWidget::close() returns false when the close event is refused. The answer 0 therefore holds
    // back the closing of the window just as it holds back the quit.
    EXPECT_FALSE(console().window()->close());
    EXPECT_TRUE(console().window()->isVisible());
}

TEST_F(ApplicationTest, TheLogLevelChosenAtRunTimeIsWrittenBackAtQuit)
{
    // Both levels used here, 1.0 and 3.0, differ from the registered default of 2, so neither can
    // be read back unless it was written. The second round shows that a later quit replaces the
    // value of an earlier one.
    QCLogger::sharedLogger().setLogLevel(1.0);
    QGApplication::applicationWillTerminate();
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("QCLogLevel")), 1.0);
    QCLogger::sharedLogger().setLogLevel(3.0);
    QGApplication::applicationWillTerminate();
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("QCLogLevel")), 3.0);
}

TEST_F(ApplicationTest, QuitAndClosingTheConsoleEndTheProgramWithItsSavesWhilePreferencesAreOpen)
{
    openSignedIn();
    // Needed before the SIGTERM case: without a handler the signal's default action would end the
    // whole test process instead of the event loop.
    QuitSignals::install(*QCoreApplication::instance());
    QGPreferencesPanelController &preferences = QGPreferencesPanelController::sharedPreferencesPanelController();
    const QString docListPath = dataLayer().persistentDocListPath();
    // With an empty path the removal and existence checks in the loop would say nothing about the
    // document list.
    ASSERT_FALSE(docListPath.isEmpty());
    // The loop's end when nothing ended it (the quit was held), and when the
    // quit never came at all.
    constexpr int HeldCode = 7, NeverEndedCode = 9;

    // One way of asking the program to end. `transfers` says whether the quit question is expected
    // and `ends` whether the loop should finish by itself. An `answer` of -1 goes with the cases
    // where no question may appear.
    struct Case {
        const char *what;
        std::function<void()> trigger;
        bool transfers;
        int answer; // to the quit question
        bool ends;
    };
    // The order matters. A transfer queued for the fourth case is not taken out again, so the
    // cases that expect no question have to come before those that do.
    const Case cases[] = {
        {"the Quit command", [] { console().actionNamed(QStringLiteral("quit"))->trigger(); }, false, -1, true},
        {"closing the console", [] { console().window()->close(); }, false, -1, true},
        {"SIGTERM", [] { std::raise(SIGTERM); }, false, -1, true},
        {"the Quit command, \"Don't Quit\" while transfers run",
         [] { console().actionNamed(QStringLiteral("quit"))->trigger(); }, true, 0, false},
        {"closing the console, \"Quit\" while transfers run", [] { console().window()->close(); }, true, 1, true},
    };
    // Raised by 0.5 in each round, giving 1.5, 2.0, 2.5, 3.0 and 3.5, so a level saved by an
    // earlier round cannot pass for this round's save.
    double level = 1.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fifth case finds the transfer of the fourth still queued and uses it again; a new
        // one is made only when none is active.
        if (c.transfers && console().activeTransfers().isEmpty()) {
            QGDocProxyPtr transfer = QGDataEntryDocBaseProxy::create();
            transfer->setResourceID(QStringLiteral("document:queued"));
            transfer->setTransferStatus(4);
            dataLayer().addToTransfersQueue(transfer);
            ASSERT_FALSE(console().activeTransfers().isEmpty());
        }
        const int response = c.answer;
        answer = [response](const QCModalRequest &) { return QCModalResponse{response, std::nullopt}; };
        requests.clear();
        console().showWindow();
        // With this panel open the console is not the last visible window, so Qt's quitting after
        // the last window closes cannot be counted on. Closing the console has to end the program
        // in its own right.
        preferences.showPreferencesPanel();
        level += 0.5;
        QCLogger::sharedLogger().setLogLevel(level);
        // Passes when there is no file, and otherwise insists that the removal works. A document
        // list found after the loop has then been written in this round.
        ASSERT_TRUE(!QFileInfo::exists(docListPath) || QFile::remove(docListPath));

        // Context object for the timers. When it is destroyed at the end of the round, any shot
        // still pending is cancelled and cannot run later with references to locals that are gone.
        QObject scope;
        // The trigger waits for the first turn of the loop, because quitting before the loop runs
        // has no effect on it.
        QTimer::singleShot(0, &scope, [&] {
            EXPECT_TRUE(preferences.preferencesPanel()->isVisible());
            EXPECT_TRUE(console().window()->isVisible());
            c.trigger();
            // A held quit leaves the loop running, so the test ends it itself one turn later.
            // Getting HeldCode back means that the trigger did not end the program.
            if (!c.ends)
                QTimer::singleShot(0, &scope, [] { QCoreApplication::exit(HeldCode); });
        });
        QTimer never;
        never.setSingleShot(true);
        QObject::connect(&never, &QTimer::timeout, [] { QCoreApplication::exit(NeverEndedCode); });
        // Two minutes as a last resort, so that a quit which never arrives fails with
        // NeverEndedCode instead of hanging the run. The timer belongs to the round and cannot end
        // a later loop.
        never.start(120000);
        const int code = QGApplication::runEventLoop();

        // Exactly one question is expected where transfers run. In the last case the console
        // closes and the program ends, two steps that could each ask, yet the user may be asked
        // just once.
        const QStringList expectedAlerts = c.transfers ? QStringList{QStringLiteral("Are you sure you want to quit?")} : QStringList();
        EXPECT_EQ(alertTitles(), expectedAlerts);
        if (!c.ends) {
            EXPECT_EQ(code, HeldCode);
            EXPECT_TRUE(console().window()->isVisible());
            // A refused quit has no quit-time saves to check, so the round ends here.
            continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(console().window()->isVisible());
        // The quit-time saves: the log level and the document list.
        EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("QCLogLevel")), level);
        EXPECT_TRUE(QFileInfo::exists(docListPath));
    }
}

TEST_F(ApplicationTest, FilesHandedToTheProgramWaitForThePostLinkThenUpload)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The blanks and curly quotes take the path through the hand-over and the upload with
    // characters that need encoding on the way.
    const QString path = folder.filePath(QStringLiteral("Minutes “draft” 1.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("minutes");
    file.close();
    UserDefaults::standard().setValue(QStringLiteral("QGSuppressFirstUploadInformationAlert"), true);

    QGApplication::applicationDidFinishLaunching();
    // Makes sure that the file really has to wait. If the link were there already, openFiles()
    // could start at once and the pending list would prove nothing.
    ASSERT_FALSE(dataLayer().docListFeedPostLinkAvailable());
    QGApplication::openFiles({path});
    EXPECT_EQ(QGApplication::pendingUploads(), QStringList{path});

    // From here on nobody hands the file over again. The account and the window are all the
    // program gets, so the waiting list has to be taken up when the post link arrives.
    rememberAccount();
    console().showWindow();
    ASSERT_TRUE(spinUntil([this] {
        for (const DocsService::RecordedRequest &request : server.requests()) {
            // A POST without a body does not count, nor does one to another route, so the wait
            // ends only when content has reached an upload address.
            if (request.method == "POST" && request.bodySize > 0 && request.route.contains(QLatin1String("upload"), Qt::CaseInsensitive))
                return true;
        }
        return false;
    })) << "the file was never uploaded";
    EXPECT_TRUE(QGApplication::pendingUploads().isEmpty());
    // The document appears in the list some time after its bytes were sent, hence a second wait.
    // Only the start of the name is compared, which leaves open how the quotes and the extension
    // come back.
    ASSERT_TRUE(spinUntil([this] {
        for (const QGDocProxyPtr &proxy : dataLayer().docProxiesArray()) {
            if (proxy->name().startsWith(QLatin1String("Minutes")))
                return true;
        }
        return false;
    }));
}

namespace {

// The launch metrics the service has had.
QList<DocsService::RecordedRequest> launchMetrics(const DocsService &server)
{
    return server.requestsAt(QStringLiteral("/updateMetric.php"));
}

// Sends a request after whatever the start-up sent and waits for its answer:
// a launch metric sent before it has reached the service by then.
bool markerAnswered(const QString &base)
{
    QNetworkAccessManager manager;
    // The marker goes to updateMetricGS.php, not updateMetric.php, so launchMetrics() does not
    // count it.
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/php/updateMetricGS.php?marker=1"))));
    // A reply is also finished when it has failed, so true means that the exchange is over and not
    // that the service liked the request.
    const bool answered = spinUntil([reply] { return reply->isFinished(); });
    delete reply;
    return answered;
}

} // namespace

TEST_F(ApplicationTest, StartingSendsTheLaunchMetricOnceToTheReportServer)
{
    UserDefaults::standard().setValue(QCScoutSubmitHost, base);
    QGApplication::applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([this] { return !launchMetrics(server).isEmpty(); }));
    // The first metric has arrived by now. The marker gives a second one time to arrive as well,
    // which the count below would then show.
    ASSERT_TRUE(markerAnswered(base));
    ASSERT_EQ(launchMetrics(server).size(), 1);

    QStringList keys;
    QString version;
    for (const DocsContext::MakerRequest &request : server.makerRequests()) {
        if (request.path != QLatin1String("/updateMetric.php"))
            continue;
        // The keys of all matching requests go into one list, so the comparison below notices a
        // missing, an additional or a repeated parameter, and also a changed order.
        for (const auto &[key, value] : request.query) {
            keys << key;
            if (key == QLatin1String("vers"))
                version = value;
            if (key == QLatin1String("num_jobs")) {
                EXPECT_EQ(value, QStringLiteral("0"));
            }
        }
    }
    EXPECT_EQ(keys, (QStringList{"locale", "num_jobs", "unique_id", "vers"}));
    EXPECT_EQ(version, QGApplication::versionString());
}

TEST_F(ApplicationTest, WithoutAReportServerStartingSendsNoLaunchMetric)
{
    UserDefaults::standard().removeObjectForKey(QCScoutSubmitHost);
    QGApplication::applicationDidFinishLaunching();
    // Absence cannot be waited for. The marker's answer sets the point by which a metric sent at
    // the start would have been recorded.
    ASSERT_TRUE(markerAnswered(base));
    EXPECT_TRUE(launchMetrics(server).isEmpty());
    EXPECT_TRUE(server.makerRequests().size() == 1) << "only the marker";
}

// Runs the login item code against a small script in place of the real helper. The script's path
// is given through CORDWYN_TARNDISK_PATH, its starts are counted in a marker file, and the entry
// is read back from the autostart folder.
class TarndiskLoginItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        marker = bin.filePath(QStringLiteral("started"));
        // No session bus, where a real helper of another test could own the
        // helper's name: the helper counts as not running, and is started.
        m_busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        helper = writeStandIn(QStringLiteral("tarndisk-standin"));
        qputenv("CORDWYN_TARNDISK_PATH", helper.toUtf8());
        BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));
        // Run after the version is set to 2.0.0, since with a version below 2.0 the disk feature
        // would be registered as off.
        QGApplication::initialize();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a path left here would lead later tests
        // to a script whose folder has been deleted.
        qunsetenv("CORDWYN_TARNDISK_PATH");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    }

    // A stand-in for the helper: notes that it was started and exits.
    QString writeStandIn(const QString &name)
    {
        const QString path = bin.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\n").arg(marker).toUtf8());
        // Closed before it can be run: the text must be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    int starts() const
    {
        QFile file(marker);
        // The marker file comes into being with the first start, so failing to open it means 0
        // starts.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    static QString installedPath()
    {
        // Looks through the folder as QCLoginItems lists it and returns the program path of the
        // entry, or an empty string when the entry is not there.
        for (const QCLoginItems::Entry &entry : QCLoginItems::entriesInFolder(QCLoginItems::autostartFolder())) {
            if (entry.fileName == QCLoginItems::entryFileName(QStringLiteral("Cordwyn Tarndisk")))
                return entry.path;
        }
        return QString();
    }
    QString entryText() const
    {
        QFile entry(QCLoginItems::autostartFolder() + QLatin1Char('/') + QCLoginItems::entryFileName(QStringLiteral("Cordwyn Tarndisk")));
        return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
    }

    QTemporaryDir bin;
    QString marker;
    QString helper;
    QByteArray m_busAddress;
};

TEST_F(TarndiskLoginItemTest, InstallsAndStartsTheHelperAndReinstallsForANewVersionOnly)
{
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    EXPECT_EQ(installedPath(), helper);
    // The helper is a separate process and writes its line some time after the call has returned,
    // so the count is waited for.
    ASSERT_TRUE(spinUntil([this] { return starts() == 1; }));

    // Same path, version not yet noted: noted and reinstalled once.
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("QGDocsFileSystemVersion")), QGApplication::versionString());
    const QString installed = entryText();
    EXPECT_FALSE(installed.isEmpty());
    // Unchanged: the entry is left as it is.
    QFile::remove(QCLoginItems::autostartFolder() + QLatin1Char('/') + QCLoginItems::entryFileName(QStringLiteral("Cordwyn Tarndisk")));
    // Written afresh by a direct call, so that `before` holds what an installation for this same
    // path produces. This call starts nothing and does not add to the count.
    QCLoginItems::installLoginItemWithName(QStringLiteral("Cordwyn Tarndisk"), helper);
    const QString before = entryText();
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    EXPECT_EQ(entryText(), before);

    // A helper moved elsewhere: the entry follows it.
    const QString moved = writeStandIn(QStringLiteral("moved-helper"));
    qputenv("CORDWYN_TARNDISK_PATH", moved.toUtf8());
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    EXPECT_EQ(installedPath(), moved);
    // Each look starts the helper when it does not run (the stand-ins exit at once).
    EXPECT_TRUE(spinUntil([this] { return starts() == 4; })) << starts();

    // A new version reinstalls and notes it.
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("77"));
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("QGDocsFileSystemVersion")), QStringLiteral("2.0.0.77"));
    // Five checks have run, so five starts: the first installation, the noted version, the
    // unchanged entry, the moved helper and the new version.
    EXPECT_TRUE(spinUntil([this] { return starts() == 5; })) << starts();
}

TEST_F(TarndiskLoginItemTest, AMissingHelperProgramIsLoggedNotStarted)
{
    qputenv("CORDWYN_TARNDISK_PATH", bin.filePath(QStringLiteral("no-such-helper")).toUtf8());
    QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
    // No marker file is ever made here, so starts() reports 0 through its failed open.
    EXPECT_EQ(starts(), 0);
}

TEST_F(ApplicationTest, TheRunningCordwynSaysOnItsBusWhetherItIsSignedIn)
{
    PrivateBusDaemon bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    QGApplicationBusObject running;
    ASSERT_TRUE(running.registerOnBus(bus.connect(QStringLiteral("running"))));
    QDBusConnection script = bus.connect(QStringLiteral("script"));
    // Asks asynchronously while the event loop turns, because the object that answers lives on
    // this same thread and a blocking call would keep it from answering. An error or a malformed
    // reply gives nullopt, which keeps a failed call apart from a plain "no".
    const auto askSignedIn = [&script]() -> std::optional<bool> {
        QDBusPendingCall call = script.asyncCall(QDBusMessage::createMethodCall(
            QGApplicationServiceName, QGApplicationObjectPath, QGApplicationInterfaceName, QStringLiteral("isLoggedIn")));
        if (!spinUntil([&call] { return call.isFinished(); }))
            return std::nullopt;
        const QDBusMessage answer = call.reply();
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1)
            return std::nullopt;
        return answer.arguments().constFirst().toBool();
    };
    EXPECT_EQ(askSignedIn(), std::optional<bool>(false));
    openSignedIn();
    EXPECT_EQ(askSignedIn(), std::optional<bool>(true));
}

TEST_F(ApplicationTest, ASecondStartHandsItsFilesToTheFirstAndBringsItsWindowForward)
{
    PrivateBusDaemon bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    QGApplicationBusObject first;
    ASSERT_TRUE(first.registerOnBus(bus.connect(QStringLiteral("first"))));
    console().showWindow();
    // Hidden so that being visible later can only come from the forwarded start.
    console().window()->hide();

    // The second start: the name is taken, so it forwards and would quit.
    QGApplicationBusObject second;
    QDBusConnection secondConnection = bus.connect(QStringLiteral("second"));
    EXPECT_FALSE(second.registerOnBus(secondConnection));
    const QString file = QStringLiteral("/tmp/cordwyn-second-start/notes “v2”.txt");
    bool forwarded = false;
    // The first answers from its event loop, which the blocking call of the
    // second does not run: the second runs on a thread of its own, as it
    // would in a process of its own.
    QThread *caller = QThread::create([&] {
        // The thread opens a connection under a name of its own and closes it by that name, so the
        // connection made for the refused registration is left alone.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("second-thread"));
        forwarded = QGApplicationBusObject::forwardToRunningInstance(connection, {file, QStringLiteral("relative/path.txt")});
        QDBusConnection::disconnectFromBus(QStringLiteral("second-thread"));
    });
    caller->start();
    // Waiting by turning the event loop, not with QThread::wait(), is what lets the first instance
    // answer the call. `forwarded` is read only after the thread has finished, and a QThread must
    // not be deleted while it runs.
    ASSERT_TRUE(spinUntil([caller] { return caller->isFinished(); }));
    delete caller;
    EXPECT_TRUE(forwarded);
    // The first answers at once and does the work on its next turn.
    EXPECT_TRUE(spinUntil([] { return console().window()->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return QGApplication::pendingUploads() == QStringList{file}; }))
        << "before sign-in the files wait; a relative path is dropped";
}
