// The preferences window: its panes and Account item, the log, the helper's
// display settings, the cache formats and the sync policy, locally and
// against an engine in another process.
#include "ConsoleFixture.h"

#include "app/QGApplication.h"
#include "app/QGPreferencesPanelController.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineServerCommands.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "foundation/QCError.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCLoginItems.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"
#include "platform/PropertyList.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/PrivateBusDaemon.h"
#include "platform/UserDefaults.h"
#include "reporting/QCScoutSumbitter.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyStarred.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcessEnvironment>
#include <QFileInfo>
#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

QGPreferencesPanelController &preferences()
{
    return QGPreferencesPanelController::sharedPreferencesPanelController();
}

// A widget that is missing is recorded as a failure, but the null pointer is still returned and
// the test runs on. A test that must stop at that point has to assert on the result itself, as the
// server pane's test does with its three controls.
template <class T> T *control(const QString &name)
{
    T *widget = preferences().preferencesPanel()->findChild<T *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// The helper's settings live in a domain and a file apart from UserDefaults::standard(). The tests
// use this object both to read values and, through filePath(), to look at or spoil the file on
// disk.
UserDefaults &helperDefaults()
{
    return UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain));
}

// An engine that answers from and records into its fields.
class RecordingEngine : public QGEngineServerCommands {
public:
    unsigned syncPolicyIndex() override { return policyIndex; }
    void setSyncPolicyIndex(unsigned index) override { policyIndex = index; }
    unsigned syncPolicyFilesCount() override { return filesCount; }
    void setSyncPolicyFilesCount(unsigned count) override { filesCount = count; }
    void setShouldUseResumableUploads(bool use) override { resumable.append(use); }
    bool docListFeedPostLinkAvailable() override { return false; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}

    // The test with the disk on expects exactly these two values back before it writes anything,
    // so changing one here means changing its expectation there.
    unsigned policyIndex = QGSyncPolicyStarred::Tag;
    unsigned filesCount = 42;
    // Each call is appended rather than overwriting a flag, so a test can check order and number:
    // on then off gives {true, false}, and a call that must not arrive leaves the size at 2.
    QList<bool> resumable;
};

// Counts the signals an object sends on the bus, and what they carry.
class SignalCounter : public QObject {
    Q_OBJECT
public slots:
    void caught(const QDBusMessage &message)
    {
        ++count;
        arguments += int(message.arguments().size());
        signatures += message.signature();
    }

public:
    int count = 0;
    // Both this sum and the joined signatures run over all signals caught, so zero and an empty
    // string together mean that not one of them carried an argument.
    int arguments = 0;
    QString signatures;
};

// What the helper hears of Cordwyn's preferences: the preferences-changed
// signals on a bus, counted by a listener of its own, and a marker signal
// this process sends after a change, which reaches the listener after every
// signal the change sent.
class HelperSignalListener {
public:
    // The connection is registered with Qt under the fixed name "listener", and connectToBus()
    // hands back an existing connection of the same name. Two listeners alive at once would
    // therefore share one connection, so a test makes one at a time.
    explicit HelperSignalListener(const QString &busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("listener")))
    {
    }
    // Giving the name up lets the next test's listener open a new connection instead of getting
    // this one back.
    ~HelperSignalListener() { QDBusConnection::disconnectFromBus(QStringLiteral("listener")); }

    // Call this before the change under test, since a signal sent earlier is not delivered later.
    // The empty service name accepts any sender; both subscriptions share path and interface, and
    // only the signal's name decides which counter it reaches. The result is false if the bus is
    // not connected or either subscription is refused.
    bool listen()
    {
        return m_bus.isConnected()
            && m_bus.connect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                             QGDocsFileSystemPreferencesChangedNotification, &told, SLOT(caught(QDBusMessage)))
            && m_bus.connect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName, QStringLiteral("orderMarker"),
                             &m_marker, SLOT(caught(QDBusMessage)));
    }
    // True once every signal sent before this call has been heard.
    bool settle()
    {
        // Counting from the present value lets one listener settle many times: after two markers,
        // the third call waits for a count of 3.
        const int markers = m_marker.count;
        // The bus keeps the order of messages sent from one connection, so the marker's arrival
        // also proves that a signal on sessionBus() was not sent, which a plain wait could not.
        // The result is false if the marker cannot be sent or does not arrive within 20 seconds.
        return QDBusConnection::sessionBus().send(
                   QDBusMessage::createSignal(QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName, QStringLiteral("orderMarker")))
            && testwait::waitFor([&] { return m_marker.count == markers + 1; }, 20000);
    }

    SignalCounter told;

private:
    QDBusConnection m_bus;
    SignalCounter m_marker;
};

// The session bus of this test process: a private one, made before anything
// talks to a bus, so the engine's and the helper's names are seen by no other
// test running beside it.
PrivateBusDaemon &privateSessionBus()
{
    // Both statics are initialised once, in this order, on the first call: the daemon must be up
    // before its address can be put in the environment. Qt opens its shared session connection on
    // first use and reads the address then, so a later change would not move that connection. If
    // the daemon did not start, the environment stays as it was.
    static PrivateBusDaemon bus;
    static const bool set = bus.isUp() && qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    Q_UNUSED(set);
    return bus;
}

} // namespace

class PreferencesTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        // The fatal check comes before the base class sets anything up, and googletest does not
        // run the test body after it fails. Without a private bus no test here gets as far as
        // talking to the session's real one.
        ASSERT_TRUE(privateSessionBus().isUp()) << "no dbus-daemon";
        ConsoleFixture::SetUp();
    }
};

TEST_F(PreferencesTest, ThePanesFollowTheBuildAndEachItemShowsItsPane)
{
    const QStringList release = QGPreferencesPanelController::toolbarDefaultItemIdentifiers();
    EXPECT_EQ(release, (QStringList{"General", "Logs", "Account", "Categories", "Tarndisk"}));
    // The info string is kept so that it can be put back before the version is tried on its own;
    // otherwise the beta's extra pane would show up in the 1.4 list as well.
    const QVariant info = BundleInfo::value(QStringLiteral("CFBundleGetInfoString"));
    // A beta in the info string adds Advanced, placed between Categories and Tarndisk. The list is
    // worked out again on each call, so the change shows at once.
    BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), QStringLiteral("Cordwyn 2.1 beta 3"));
    EXPECT_EQ(QGPreferencesPanelController::toolbarDefaultItemIdentifiers(),
              (QStringList{"General", "Logs", "Account", "Categories", "Advanced", "Tarndisk"}));
    BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), info);
    // With the ordinary info string back, version 1.4 loses only the Tarndisk pane, leaving four.
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4"));
    EXPECT_EQ(QGPreferencesPanelController::toolbarDefaultItemIdentifiers(), (QStringList{"General", "Logs", "Account", "Categories"}));
    // The version has to be one with the disk again before the loop below, which looks up each of
    // the five identifiers in the release list, Tarndisk among them.
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));

    QGPreferencesPanelController &panel = preferences();
    EXPECT_EQ(panel.selectedPaneIdentifier(), QStringLiteral("General"));
    for (const QString &identifier : release) {
        QAction *item = panel.toolbarItem(identifier);
        ASSERT_NE(item, nullptr) << identifier.toStdString();
        // Triggering a disabled QAction does nothing, so the selected pane would stay the previous
        // one and the check below would fail. Account is such an item while nobody is signed in.
        if (!item->isEnabled())
            continue;
        item->trigger();
        EXPECT_EQ(panel.selectedPaneIdentifier(), identifier);
        EXPECT_TRUE(item->isChecked());
    }
    // A pane this build does not offer gives null just as an unknown name does, so callers have to
    // check the result before using it.
    EXPECT_EQ(panel.toolbarItem(QStringLiteral("Advanced")), nullptr);
    EXPECT_EQ(panel.toolbarItem(QStringLiteral("Nonsense")), nullptr);
}

TEST_F(PreferencesTest, ABetaBuildsPrivatePaneTakesOnlyAFeedsAddress)
{
    // An alpha counts like a beta here. The pane is looked up as Advanced although its label reads
    // Private, so the identifier and the visible text must not be mixed up.
    BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), QStringLiteral("Cordwyn 2.1 alpha 1"));
    ASSERT_NE(preferences().toolbarItem(QStringLiteral("Advanced")), nullptr);
    EXPECT_EQ(preferences().toolbarItem(QStringLiteral("Advanced"))->text(), QStringLiteral("Private"));
    const QString stored = UserDefaults::standard().stringForKey(QStringLiteral("QGPrivateServerAddress"));
    QLineEdit *address = control<QLineEdit>(QStringLiteral("usePrivateServerAddress"));
    EXPECT_EQ(address->text(), stored);
    // Each entry lacks something the accepted address below has: the http scheme, the feeds path,
    // the form of an address at all, or a host. A refused entry must leave the stored value alone
    // and also put the old text back in the field.
    for (const char *bad : {"ftp://127.0.0.1/feeds/", "http://127.0.0.1:9/", "not an address", "http:///feeds/"}) {
        address->setText(QString::fromLatin1(bad));
        // QLineEdit::setText() does not send editingFinished, which the user would cause with
        // Return or by leaving the field. The tests send it by hand to commit the text.
        emit address->editingFinished();
        EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("QGPrivateServerAddress")), stored) << bad;
        EXPECT_EQ(address->text(), stored) << bad;
    }
    address->setText(QStringLiteral("http://127.0.0.1:9/feeds/"));
    emit address->editingFinished();
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("QGPrivateServerAddress")), QStringLiteral("http://127.0.0.1:9/feeds/"));
    // The check box needs no such commit: changing its state is enough to store the setting.
    control<QCheckBox>(QStringLiteral("usePrivateUploadServer"))->setChecked(false);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("QGUsePrivateUploadServer")));
}

TEST_F(PreferencesTest, TheServerPaneTellsTheHelperOfEachRealChange)
{
    BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), QStringLiteral("Cordwyn 2.1 alpha 1"));
    ASSERT_NE(preferences().toolbarItem(QStringLiteral("Advanced")), nullptr);
    HelperSignalListener listener(privateSessionBus().address());
    ASSERT_TRUE(listener.listen());
    // This is a reference to the listener's own counter, so it keeps moving as signals arrive; a
    // copy would stay at zero.
    const SignalCounter &counter = listener.told;

    QCheckBox *feeds = control<QCheckBox>(QStringLiteral("usePrivateServer"));
    QLineEdit *address = control<QLineEdit>(QStringLiteral("usePrivateServerAddress"));
    QCheckBox *uploads = control<QCheckBox>(QStringLiteral("usePrivateUploadServer"));
    ASSERT_TRUE(feeds && address && uploads);
    // The first and sixth cases turn a box off and expect one signal. A box that was off already
    // would not change, would send nothing and would make those cases fail for the wrong reason.
    ASSERT_TRUE(feeds->isChecked() && uploads->isChecked()) << "the fixture's private servers";
    const auto type = [address](const char *text) {
        address->setText(QString::fromLatin1(text));
        emit address->editingFinished();
    };
    // The cases run in order and each builds on the state left by the one before. The repeated
    // address sends nothing only because the case above it has just stored the same text, so the
    // rows cannot be reordered freely.
    const struct {
        const char *what;
        std::function<void()> change;
        int told; // the signals the change sends
    } cases[] = {
        {"the private server turned off", [&] { feeds->setChecked(false); }, 1},
        {"and on again", [&] { feeds->setChecked(true); }, 1},
        {"a new address", [&] { type("http://127.0.0.1:9/feeds/"); }, 1},
        {"the same address again", [&] { type("http://127.0.0.1:9/feeds/"); }, 0},
        {"an address refused", [&] { type("ftp://127.0.0.1:9/feeds/"); }, 0},
        {"the upload server turned off", [&] { uploads->setChecked(false); }, 1},
        // Another writer's change only shows in the pane: the writer tells.
        {"turned on again elsewhere", [&] { UserDefaults::standard().setValue(QStringLiteral("QGUsePrivateUploadServer"), true); }, 0},
    };
    for (const auto &c : cases) {
        // The counter is never reset, so each case is judged by the difference: if three signals
        // came before it and a fourth during it, the case told one.
        const int before = counter.count;
        c.change();
        // Settling before counting matters most for the cases that expect 0: a signal still on its
        // way would go unseen here and then be charged to the next case.
        ASSERT_TRUE(listener.settle()) << c.what;
        EXPECT_EQ(counter.count - before, c.told) << c.what;
    }
    // The box was turned off through the pane and on again through the defaults, so its being
    // checked shows that the pane follows the stored setting. The address is still the one
    // accepted before the ftp one was refused.
    EXPECT_TRUE(uploads->isChecked());
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("QGPrivateServerAddress")), QStringLiteral("http://127.0.0.1:9/feeds/"));
}

TEST_F(PreferencesTest, LoggingOutWhileTheAccountPaneShowsGoesBackToGeneral)
{
    // Signed out: the Account item is disabled from the start.
    EXPECT_FALSE(preferences().toolbarItem(QStringLiteral("Account"))->isEnabled());
    openSignedIn();
    QAction *account = preferences().toolbarItem(QStringLiteral("Account"));
    // Signing in does not enable the item at once; it waits for the account's information, so the
    // test has to let the event loop run.
    ASSERT_TRUE(spinUntil([&] { return account->isEnabled(); })) << "the account's information never came";
    preferences().showAccountPane();
    EXPECT_EQ(preferences().selectedPaneIdentifier(), QStringLiteral("Account"));

    console().logout();
    // The same QAction is watched across the logout: the item is disabled, not removed and made
    // anew.
    ASSERT_TRUE(spinUntil([&] { return !account->isEnabled(); }));
    // The pane on show belongs to an item that has just been disabled, so the window moves to
    // General by itself. The toolbar's checked item has to move with it, although nobody triggered
    // General.
    EXPECT_EQ(preferences().selectedPaneIdentifier(), QStringLiteral("General"));
    EXPECT_TRUE(preferences().toolbarItem(QStringLiteral("General"))->isChecked());
}

TEST_F(PreferencesTest, TheHelpersDisplaySettingsGoToItsDomainAndTheHelperIsTold)
{
    // Registered in this process (as the helper registers its own): still NO
    // until the helper's file holds the key.
    helperDefaults().registerDefaults({{QStringLiteral("QGShouldDisplayNonDownloadedFiles"), true}});
    EXPECT_FALSE(preferences().docsFileSystemShowNonDownloadedFiles());
    EXPECT_FALSE(preferences().docsFileSystemShowFilesAsAliases());

    HelperSignalListener listener(privateSessionBus().address());
    ASSERT_TRUE(listener.listen());
    const SignalCounter &counter = listener.told;

    // The volume's display options follow the switch: a click while there is
    // no volume changes nothing.
    QCheckBox *aliases = control<QCheckBox>(QStringLiteral("showFilesAsAliases"));
    ASSERT_FALSE(preferences().docsFileSystemEnabled());
    EXPECT_FALSE(aliases->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("showNonDownloadedFiles"))->isEnabled());
    // QAbstractButton::click() is ignored on a disabled button, just as the user's click would be,
    // so the setting must still read false.
    aliases->click();
    EXPECT_FALSE(preferences().docsFileSystemShowFilesAsAliases());
    // Writing the setting straight to the defaults enables the two boxes without starting a
    // helper, which setDocsFileSystemEnabled(true) would try to do.
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, true);
    EXPECT_TRUE(aliases->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("showNonDownloadedFiles"))->isEnabled());

    // Through the pane's check box, as the user does.
    aliases->click();
    EXPECT_TRUE(preferences().docsFileSystemShowFilesAsAliases());
    ASSERT_TRUE(listener.settle());
    // One click gives one signal, and it carries nothing: it says only that something changed, and
    // the new value is found in the helper's file.
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.arguments, 0);
    EXPECT_TRUE(counter.signatures.isEmpty()) << counter.signatures.toStdString();

    // The file itself holds it, beside what the helper had there.
    QString error;
    // The file is parsed again from disk instead of being asked for through helperDefaults(), so a
    // value held only in memory would not pass.
    const QVariantMap written = PropertyList::readFile(helperDefaults().filePath(), &error).toMap();
    EXPECT_EQ(written.value(QStringLiteral("QGShouldDisplayFilesAsAliasesOfLocalFiles")), QVariant(true)) << error.toStdString();
    // The key must not land in Cordwyn's own domain as well, or there would be two copies of one
    // setting.
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(QStringLiteral("QGShouldDisplayFilesAsAliasesOfLocalFiles")));

    // The value already reads as false, yet this call is not idle. The key was absent and its
    // registered default is true, so false has to be written out, and the write sends a second
    // signal.
    preferences().setDocsFileSystemShowNonDownloadedFiles(false);
    EXPECT_TRUE(helperDefaults().hasPersistentValue(QStringLiteral("QGShouldDisplayNonDownloadedFiles")));
    EXPECT_FALSE(preferences().docsFileSystemShowNonDownloadedFiles());
    // A signal is expected here, so waiting for the count is enough; settle() is for when the
    // count must also be shown not to grow.
    ASSERT_TRUE(spinUntil([&] { return counter.count == 2; }));
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, false);
    EXPECT_FALSE(aliases->isEnabled());
}

TEST_F(PreferencesTest, ABrokenHelperDomainIsReportedAndLeftAsItIs)
{
    const QString path = helperDefaults().filePath();
    // The file is written by hand below, so its folder has to be made first; nothing in this test
    // has caused the defaults to create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The text breaks off inside a closing tag, so it cannot be parsed, yet it still holds a mount
    // path that an overwrite would lose.
    const QByteArray broken = "<?xml version=\"1.0\"?><plist><dict><key>QGMountPath</key><string>/x</stri";
    {
        // The inner scope closes the file, which flushes the bytes to disk before the preferences
        // try to read them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
    preferences().setDocsFileSystemShowFilesAsAliases(true);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Tarndisk's settings could not be changed")});
    // The refused change must not live on in memory either: the setting reads as the file leaves
    // it, not as the caller asked.
    EXPECT_FALSE(preferences().docsFileSystemShowFilesAsAliases());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, and no copy with the suffix .damaged may appear: the broken
    // file is neither repaired nor moved aside.
    EXPECT_EQ(file.readAll(), broken);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
    file.close();

    // Removed, as the alert advises: the next change is written.
    ASSERT_TRUE(QFile::remove(path));
    preferences().setDocsFileSystemShowFilesAsAliases(true);
    EXPECT_TRUE(preferences().docsFileSystemShowFilesAsAliases());
    // The one alert is still that of the first attempt; the successful write added none.
    EXPECT_EQ(alertTitles().size(), 1);
}

TEST_F(PreferencesTest, HTMLCachingReadsAndWritesBothFormats)
{
    struct Case {
        const char *documents;
        const char *spreadsheets;
        bool html;
    };
    // Only the pair zip and html counts as HTML caching. One half is not enough, as zip with pdf
    // and office with html show, and neither is html for both.
    const Case cases[] = {
        {"zip", "html", true}, {"pdf", "pdf", false}, {"zip", "pdf", false}, {"html", "html", false}, {"office", "html", false},
    };
    QGDataLayer &layer = dataLayer();
    for (const Case &c : cases) {
        layer.setLocalCacheFormatForGoogleDocuments(QString::fromLatin1(c.documents));
        layer.setLocalCacheFormatForGoogleSpreadsheets(QString::fromLatin1(c.spreadsheets));
        EXPECT_EQ(preferences().HTMLCachingForGoogleDocumentsAndSpreadsheets(), c.html) << c.documents << "/" << c.spreadsheets;
        // The check box follows a change made elsewhere.
        EXPECT_EQ(control<QCheckBox>(QStringLiteral("HTMLCaching"))->isChecked(), c.html) << c.documents << "/" << c.spreadsheets;
    }
    // Turning the setting on writes the pair zip and html, whatever was there before; here the
    // loop left office and html.
    preferences().setHTMLCachingForGoogleDocumentsAndSpreadsheets(true);
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleDocuments(), QStringLiteral("zip"));
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleSpreadsheets(), QStringLiteral("html"));
    // The box is checked after the call above, so this click turns the setting off, and both
    // formats become pdf. The earlier formats are not remembered.
    control<QCheckBox>(QStringLiteral("HTMLCaching"))->click();
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleDocuments(), QStringLiteral("pdf"));
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleSpreadsheets(), QStringLiteral("pdf"));
    // Presentations are not this setting's.
    EXPECT_EQ(QGDataLayer::localCacheFormatForGooglePresentations(), QStringLiteral("pdf"));
}

TEST_F(PreferencesTest, ThePolicyEnablesItsOwnFieldAndTextThatIsNotANumberKeepsTheOldValue)
{
    QLineEdit *count = control<QLineEdit>(QStringLiteral("syncPolicyFilesCount"));
    QLineEdit *days = control<QLineEdit>(QStringLiteral("syncPolicyTimeInterval"));
    // Nothing stored: "recently changed" means the last ten days.
    EXPECT_EQ(days->text(), QStringLiteral("10"));

    // Each policy with a number of its own enables just the field for that number, and the
    // accessors and the widgets must agree on which one it is.
    preferences().setSyncPolicyIndex(QGSyncPolicyLast::Tag);
    EXPECT_TRUE(preferences().enableSyncPolicyFilesCountField());
    EXPECT_FALSE(preferences().enableSyncPolicyTimeInputField());
    EXPECT_TRUE(count->isEnabled());
    EXPECT_FALSE(days->isEnabled());

    preferences().setSyncPolicyIndex(QGSyncPolicyTimeInterval::Tag);
    EXPECT_EQ(QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy()->tag(), QGSyncPolicyTimeInterval::Tag);
    EXPECT_FALSE(count->isEnabled());
    EXPECT_TRUE(days->isEnabled());

    // A tag no policy has changes nothing.
    preferences().setSyncPolicyIndex(99);
    EXPECT_EQ(preferences().syncPolicyIndex(), int(QGSyncPolicyTimeInterval::Tag));

    // The age limit is edited in days and kept in seconds.
    days->setText(QStringLiteral("3"));
    emit days->editingFinished();
    EXPECT_DOUBLE_EQ(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>()->timeInterval(), 3 * 86400.0);

    // A change made through the controller has to reach both the policy object and the field's
    // text.
    preferences().setSyncPolicyFilesCount(25);
    EXPECT_EQ(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()->filesCount(), 25u);
    EXPECT_EQ(count->text(), QStringLiteral("25"));

    // These are letters, nothing at all, a negative number, a number with a letter after it, and a
    // number far too large. Each must leave the stored 25 files and 3 days alone and put the old
    // text back, so the field never shows a value that is not in force.
    for (const char *text : {"abc", "", "-4", "12x", "1e99"}) {
        count->setText(QString::fromLatin1(text));
        emit count->editingFinished();
        EXPECT_EQ(preferences().syncPolicyFilesCount(), 25) << text;
        EXPECT_EQ(count->text(), QStringLiteral("25")) << text;
        days->setText(QString::fromLatin1(text));
        emit days->editingFinished();
        EXPECT_DOUBLE_EQ(preferences().syncPolicyTimeInterval(), 3 * 86400.0) << text;
        EXPECT_EQ(days->text(), QStringLiteral("3")) << text;
    }
}

TEST_F(PreferencesTest, WithTheDiskOnThePolicyAndUploadsGoToTheEngine)
{
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, true);
    // The setting and the remote flag both stand before the preferences are used, so the reads
    // below are answered by the engine.
    QGDataLayer::setIsRemoteDataLayer(true);
    preferences();
    RecordingEngine engine;
    // The source is a function that hands out a pointer to a local object. It has to be cleared
    // again before the engine goes out of scope, as the end of the test does, or later calls would
    // reach a dead object.
    QGDataLayer::setServerProxySource([&engine] { return &engine; });

    EXPECT_EQ(preferences().syncPolicyIndex(), int(QGSyncPolicyStarred::Tag));
    EXPECT_EQ(preferences().syncPolicyFilesCount(), 42);

    preferences().setSyncPolicyIndex(QGSyncPolicyAll::Tag);
    EXPECT_EQ(engine.policyIndex, QGSyncPolicyAll::Tag);
    // The current policy is kept on both sides.
    EXPECT_EQ(QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy()->tag(), QGSyncPolicyAll::Tag);

    // The number of files, unlike the choice of policy, goes to the engine alone. The local figure
    // is noted first and compared afterwards, so the test does not depend on what it happens to
    // be.
    const unsigned localCount = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()->filesCount();
    preferences().setSyncPolicyFilesCount(7);
    EXPECT_EQ(engine.filesCount, 7u);
    EXPECT_EQ(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()->filesCount(), localCount);

    // The result is not used: the call is there for its own check that the box exists in the pane.
    control<QCheckBox>(QStringLiteral("resumableUploads"));
    preferences().setShouldUseResumableUploads(true);
    preferences().setShouldUseResumableUploads(false);
    // Each change is passed on in order, and the last one is also stored in Cordwyn's own
    // defaults.
    EXPECT_EQ(engine.resumable, (QList<bool>{true, false}));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGShouldUseResumableUploads));

    // With the disk off only the setting changes.
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, false);
    preferences().setShouldUseResumableUploads(true);
    EXPECT_EQ(engine.resumable.size(), 2);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGShouldUseResumableUploads));
    // The source goes first, while the engine still exists. The remote flag is static and would
    // otherwise carry over into the next test.
    QGDataLayer::setServerProxySource(nullptr);
    QGDataLayer::setIsRemoteDataLayer(false);
}

TEST_F(PreferencesTest, TheLogIsSentToTheReportServerAndAFailureLetsTheUserTryAgain)
{
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("cordwyn-test.log")));
    openSignedIn();
    // This line is looked for in the report's Extra field further down, which shows that the log's
    // text itself is sent.
    QCLOG(2, QStringLiteral("a line to send"));
    UserDefaults::standard().setValue(QCScoutSubmitHost, server.baseUrl());
    QPushButton *send = control<QPushButton>(QStringLiteral("submitLog"));
    QLabel *status = control<QLabel>(QStringLiteral("submitLogStatus"));

    send->click();
    // These checks run before the event loop turns again, so the click itself has to set the flag,
    // disable the button and change the status. The disabled button keeps a second report from
    // starting while the first is on its way.
    EXPECT_TRUE(preferences().submittingLog());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Sending log"));
    ASSERT_TRUE(spinUntil([] { return !preferences().submittingLog(); }));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Log sent at: "))) << status->text().toStdString();
    EXPECT_TRUE(send->isEnabled());
    ASSERT_EQ(server.makerRequests().size(), 1);
    // The form arrives as a list of name and value pairs; the map makes the lookups short. If a
    // name came twice, the later value would be kept.
    QMap<QString, QString> form;
    for (const auto &[key, value] : server.makerRequests().first().form)
        form.insert(key, value);
    EXPECT_EQ(form.value(QStringLiteral("ScoutUserName")), QStringLiteral("RadeRiv"));
    EXPECT_EQ(form.value(QStringLiteral("ScoutProject")), QStringLiteral("Crash Report"));
    EXPECT_EQ(form.value(QStringLiteral("ScoutArea")), QStringLiteral("Cordwyn Mac"));
    EXPECT_EQ(form.value(QStringLiteral("Description")), QStringLiteral("Client Log"));
    EXPECT_EQ(form.value(QStringLiteral("Email")), email);
    EXPECT_TRUE(form.value(QStringLiteral("Extra")).startsWith(QStringLiteral("Client: Cordwyn ")));
    EXPECT_TRUE(form.value(QStringLiteral("Extra")).contains(QStringLiteral("a line to send")));

    // The server refuses it, then cannot be reached: the status says so and the button works again.
    server.faults().setScoutError(QStringLiteral("Project closed"));
    send->click();
    ASSERT_TRUE(spinUntil([] { return !preferences().submittingLog(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Failed to send log"));
    EXPECT_TRUE(send->isEnabled());

    // Listening on a port chosen by the system and closing again yields a port number on which
    // nobody answers, so the connection is refused quickly instead of running into a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    UserDefaults::standard().setValue(QCScoutSubmitHost, QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The status already reads "Failed to send log" from the refusal. Emptying it means the check
    // below can pass only if this second failure sets the text again.
    preferences().setSubmitLogStatusString(QString());
    send->click();
    ASSERT_TRUE(spinUntil([] { return !preferences().submittingLog(); }));
    EXPECT_EQ(status->text(), QStringLiteral("Failed to send log"));
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(PreferencesTest, OpenLogShowsCordwynsLogElseTheHelpersElseSaysHowToLogMore)
{
    const QString path = QDir::home().filePath(QStringLiteral("cordwyn-test.log"));
    QCLogger::sharedLogger().setLogFilePath(path);
    QCLogger::sharedLogger().setLogLevel(2);
    QCLOG(2, QStringLiteral("something happened"));
    ASSERT_TRUE(QFileInfo::exists(path));

    preferences().openLog();
    EXPECT_EQ(workspacePaths, QStringList{path});
    // Clearing deletes the file rather than emptying it, which is what makes the next openLog()
    // find no log.
    preferences().clearLog();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(alertTitles().isEmpty());

    // No log anywhere: said so, and how to log more.
    preferences().openLog();
    preferences().clearLog();
    EXPECT_EQ(alertTitles(), (QStringList{"Nothing has been logged yet", "There is no log to clear"}));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().text.contains(QStringLiteral("Log everything Cordwyn does"))) << requests.first().text.toStdString();
    // The count is still one from the first openLog(), so nothing was handed to the desktop when
    // there was no log.
    EXPECT_EQ(workspacePaths.size(), 1);

    // The helper's log beside Cordwyn's is the one there is.
    const QString helperLog = Places::logFilePath(QStringLiteral("Cordwyn Tarndisk.log"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(helperLog).absolutePath()));
    {
        QFile file(helperLog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ERROR - the helper's line\n");
    }
    // The alert titles come from these recorded requests, so the two earlier alerts have to go
    // before the check that no new one appeared.
    requests.clear();
    preferences().openLog();
    // QList::value() gives an empty string for an index that is not there, so a missing entry
    // fails the comparison instead of stopping the program.
    EXPECT_EQ(workspacePaths.value(1), helperLog);
    EXPECT_TRUE(alertTitles().isEmpty());

    // Logging everything, from the pane: kept for later runs, and Cordwyn's
    // log is the one opened once it has a line.
    QCheckBox *everything = control<QCheckBox>(QStringLiteral("logsEverything"));
    EXPECT_FALSE(everything->isChecked());
    everything->click();
    // A lower level logs more: 1 takes everything and 2 is the ordinary level. The box sets the
    // running logger and the stored default together.
    EXPECT_DOUBLE_EQ(QCLogger::sharedLogger().logLevel(), 1.0);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("QCLogLevel")), 1.0);
    // A line of level 1 is written only now that the level is 1. It creates Cordwyn's log anew,
    // and that log is then preferred although the helper's file is still there.
    QCLOG(1, QStringLiteral("a detail"));
    preferences().openLog();
    EXPECT_EQ(workspacePaths.value(2), path);
    everything->click();
    EXPECT_DOUBLE_EQ(QCLogger::sharedLogger().logLevel(), 2.0);
    EXPECT_FALSE(preferences().logsEverything());
}

// ---------------------------------------------------------------- the disk switch

// Cordwyn with its helper: a copy of the engine-serving test program (which
// takes the helper's name on the bus, where it is asked to quit), started by the
// preferences as the helper is, signed in to the same account in the same home.
class PreferencesDiskTest : public PreferencesTest {
protected:
    void SetUp() override
    {
        // A session bus of the test's own, taken before anything reaches the
        // bus, and handed to the helpers it starts: helpers of tests running
        // beside it own the same names on theirs.
        ASSERT_TRUE(sessionBus.isUp());
        busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.address().toUtf8());
        PreferencesTest::SetUp();
        ASSERT_TRUE(bin.isValid());
        // The process id in the name keeps this helper apart from those of other test processes
        // running at the same time.
        helperName = QStringLiteral("tarndisk-engine-%1").arg(QCoreApplication::applicationPid());
        helper = bin.filePath(helperName);
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORDWYN_ENGINE_SERVER_HOST), helper));
        // The permissions are set outright so that the copy can be run whatever those of the
        // program it was copied from.
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The preferences find the helper's program through this variable. The others are
        // inherited by the process they start and give it the server and account this test uses.
        qputenv("CORDWYN_TARNDISK_PATH", helper.toUtf8());
        qputenv("CORDWYN_ENGINE_HOST_BASE", base.toUtf8());
        qputenv("CORDWYN_ENGINE_HOST_USER", email.toUtf8());
        qputenv("CORDWYN_ENGINE_HOST_PASSWORD", "secret");
        // The documents have to be on the server before a test signs in; the tests then check that
        // at least these six are shown, so comparing the lists is never a match of two empty sets.
        for (int i = 0; i < 6; ++i)
            server.addDocument(email, DocsService::Document, QStringLiteral("Note %1").arg(i), QByteArray("note ") + QByteArray::number(i));
        // FUSE as the helper would find it, whatever this machine has.
        const QString fusermount = bin.filePath(QStringLiteral("fusermount3"));
        QFile tool(fusermount);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        QFile::setPermissions(fusermount, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QGMacFuseRunTimeProxy::setDevicePathForTesting(QStringLiteral("/dev/null"));
        // The search path holds only this test's folder, so a fusermount3 installed on the machine
        // plays no part.
        QGMacFuseRunTimeProxy::setSearchPathForTesting({bin.path()});
    }

    void TearDown() override
    {
        // The helper goes first, while its bus, its program and the test's server are still there.
        // What follows takes away things it may be using.
        QCLoginItems::stopApplicationWithName(QGApplication::tarndiskBusApplication());
        for (const char *name : {"CORDWYN_TARNDISK_PATH", "CORDWYN_ENGINE_HOST_BASE", "CORDWYN_ENGINE_HOST_USER", "CORDWYN_ENGINE_HOST_PASSWORD"})
            qunsetenv(name);
        // The client connection is shared by the whole process, so it is dropped here to keep the
        // next test from starting with a link to this test's helper.
        QGEngineClientConnectionController::resetSharedClientConnectionController();
        QGDataLayer::setIsRemoteDataLayer(false);
        PreferencesTest::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    }

    // Gives the program path held in the helper's autostart entry, or an empty string if the
    // folder has no such entry. The entry is matched by its file name, so the path it holds can be
    // compared with the expected helper.
    static QString installedHelper()
    {
        for (const QCLoginItems::Entry &entry : QCLoginItems::entriesInFolder(QCLoginItems::autostartFolder())) {
            if (entry.fileName == QCLoginItems::entryFileName(QStringLiteral("Cordwyn Tarndisk")))
                return entry.path;
        }
        return QString();
    }

    PrivateBusDaemon sessionBus;
    QByteArray busAddress;
    // The folder is removed when the fixture is destroyed, which is after TearDown() has asked the
    // helper running from it to stop.
    QTemporaryDir bin;
    QString helperName;
    QString helper;
};

TEST_F(PreferencesDiskTest, TurningTheDiskOnMirrorsTheHelpersEngineAndOffBringsTheSavedListBack)
{
    openSignedIn();
    // This set is the yardstick for the whole test: the mirror of the helper's engine and the list
    // brought back afterwards must both equal it.
    const QSet<QString> shown = shownIDs();
    ASSERT_GE(shown.size(), 6);

    control<QCheckBox>(QStringLiteral("docsFileSystemEnabled"))->click();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGDocsFileSystemEnabled));
    EXPECT_TRUE(QGDataLayer::isRemoteDataLayer());
    // While the disk is on the local data layer has no sync manager; one has to exist again once
    // the disk is off.
    EXPECT_EQ(dataLayer().existingSyncManager(), nullptr);
    EXPECT_EQ(installedHelper(), helper);
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    ASSERT_TRUE(testwait::waitFor([&] { return client.isConnectedToServer(); }, 30000)) << "the helper's engine never answered";
    // The list fills over time, so the wait asks both that no refresh is running and that the
    // documents are the same ones, not merely as many.
    ASSERT_TRUE(testwait::waitFor([&] { return !dataLayer().refreshingDocList() && shownIDs() == shown; }, 30000))
        << "mirror: " << shownIDs().size() << " of " << shown.size();
    EXPECT_TRUE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));

    // The policy controls read and write the helper's engine.
    preferences().setSyncPolicyIndex(QGSyncPolicyAll::Tag);
    // This asks the helper's process itself through the proxy, so it shows that the change crossed
    // over and was not just kept on this side.
    EXPECT_EQ(client.serverProxy()->syncPolicyIndex(), QGSyncPolicyAll::Tag);
    EXPECT_EQ(QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy()->tag(), QGSyncPolicyAll::Tag);
    preferences().setSyncPolicyFilesCount(3);
    EXPECT_EQ(client.serverProxy()->syncPolicyFilesCount(), 3u);
    EXPECT_EQ(preferences().syncPolicyFilesCount(), 3);
    // The 3 went to the helper's engine only; the local policy still has its default count.
    EXPECT_EQ(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()->filesCount(), unsigned(QGSyncPolicyLast::DefaultFilesCount));

    // Off: the saved list alone brings the documents back (the service's list is refused now).
    server.faults().setForcedStatus(QStringLiteral("list"), 503, QStringLiteral("Service Unavailable"));
    int loads = 0;
    // The signal comes when loading starts and again when it ends. Only the starts are counted, so
    // loads is the number of times the saved list was taken up, and it must be taken up just once.
    QObject::connect(&dataLayer(), &QGDataLayer::loadingPersistentDocumentListChanged, &dataLayer(), [&loads] {
        loads += dataLayer().loadingPersistentDocumentList() ? 1 : 0;
    });
    // The click returns only when the helper is gone. That order matters: the helper writes its
    // list as it quits, so loading any earlier could take up an older one.
    control<QCheckBox>(QStringLiteral("docsFileSystemEnabled"))->click();
    // The helper saved its list as it quit, and that list is taken up here.
    EXPECT_TRUE(QFileInfo::exists(dataLayer().persistentDocListPath()));
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGDocsFileSystemEnabled));
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));
    EXPECT_TRUE(installedHelper().isEmpty());
    // The client must be disconnected and also have no reconnect timer running, or it would go on
    // looking for a helper that was stopped on purpose.
    EXPECT_FALSE(client.isConnectedToServer());
    EXPECT_FALSE(client.reconnectTimerRunning());
    ASSERT_NE(dataLayer().existingSyncManager(), nullptr);
    ASSERT_TRUE(testwait::waitFor([&] { return !dataLayer().loadingPersistentDocumentList() && shownIDs() == shown; }, 20000))
        << "local: " << shownIDs().size() << " of " << shown.size();
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join(QStringLiteral(", ")).toStdString();
}

TEST_F(PreferencesDiskTest, AHelperThatCannotStartOrAnswerIsReportedAndTheLocalListComesBack)
{
    openSignedIn();
    const QSet<QString> shown = shownIDs();

    // No program where the helper should be: refused, nothing changes.
    qputenv("CORDWYN_TARNDISK_PATH", bin.filePath(QStringLiteral("no-such-helper")).toUtf8());
    // The refusal comes before the call returns, so no waiting is needed: the setting, the data
    // layer and the check box must all still say off.
    preferences().setDocsFileSystemEnabled(true);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Cordwyn Tarndisk could not be started")});
    EXPECT_FALSE(preferences().docsFileSystemEnabled());
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("docsFileSystemEnabled"))->isChecked());

    // No FUSE: refused the same way.
    requests.clear();
    // The working helper's path is put back so that the absent FUSE device is the only thing wrong
    // in this case.
    qputenv("CORDWYN_TARNDISK_PATH", helper.toUtf8());
    QGMacFuseRunTimeProxy::setDevicePathForTesting(bin.filePath(QStringLiteral("no-fuse-device")));
    // The click itself checks the box, so here the refusal has to uncheck it again, not just leave
    // it alone.
    control<QCheckBox>(QStringLiteral("docsFileSystemEnabled"))->click();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Tarndisk needs FUSE")});
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("docsFileSystemEnabled"))->isChecked());
    QGMacFuseRunTimeProxy::setDevicePathForTesting(QStringLiteral("/dev/null"));

    // A helper that starts and never serves: told after the wait, and
    // turning the disk off again brings the local list back.
    requests.clear();
    const QString silent = bin.filePath(QStringLiteral("silent-%1").arg(helperName));
    {
        // The scope closes the script before it is started, because Linux refuses to run a file
        // that is still open for writing.
        QFile script(silent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
    }
    QFile::setPermissions(silent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("CORDWYN_TARNDISK_PATH", silent.toUtf8());
    // The wait for an answer is cut to 300 milliseconds so that the alert comes soon. The value is
    // static and outlives this test, so the last line sets it to 20 seconds again.
    QGPreferencesPanelController::setHelperAnswerTimeout(300);
    preferences().setDocsFileSystemEnabled(true);
    // The switch goes through at once, since the program did start; that nobody answers is only
    // known after the wait. Until the disk is turned off the list is empty, because the mirror has
    // no engine to copy from.
    EXPECT_TRUE(QGDataLayer::isRemoteDataLayer());
    ASSERT_TRUE(spinUntil([this] { return !alertTitles().isEmpty(); }));
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Cordwyn Tarndisk does not answer")});
    EXPECT_TRUE(shownIDs().isEmpty());

    preferences().setDocsFileSystemEnabled(false);
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    ASSERT_TRUE(testwait::waitFor([&] { return !dataLayer().loadingPersistentDocumentList() && shownIDs() == shown; }, 20000))
        << "local: " << shownIDs().size() << " of " << shown.size();
    QGPreferencesPanelController::setHelperAnswerTimeout(20000);
}

TEST_F(PreferencesDiskTest, AnotherSessionsHelperAndANamesakeAreLeftAloneAndCordwynReachesItsOwn)
{
    openSignedIn();
    const QSet<QString> shown = shownIDs();
    ASSERT_GE(shown.size(), 6);

    // A program named as the helper is, running from a folder of its own.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString sleepProgram = QFile::exists(QStringLiteral("/usr/bin/sleep")) ? QStringLiteral("/usr/bin/sleep") : QStringLiteral("/bin/sleep");
    // The copy has the same file name as the helper but sits in another folder, so code that
    // looked for the helper by name alone would find and stop the wrong process.
    const QString namesake = elsewhere.filePath(QFileInfo(helper).fileName());
    ASSERT_TRUE(QFile::copy(sleepProgram, namesake));
    QProcess decoy; // its destructor kills it
    decoy.start(namesake, {QStringLiteral("120")});
    ASSERT_TRUE(decoy.waitForStarted());

    // The helper of another session: the same program, on a bus and in a home of its own.
    PrivateBusDaemon otherBus;
    if (!otherBus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    // Declared after the bus and the temporary folder it uses, this process object is destroyed
    // before them, so a failed assertion on the way does not take them from under a running
    // helper.
    QProcess otherHelper;
    // The environment is this process's own, account variables included, with only the bus and the
    // home replaced. The two XDG folders are set as well, because where they are set they count
    // before HOME.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), otherBus.address());
    const QString otherHome = elsewhere.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(otherHome));
    environment.insert(QStringLiteral("HOME"), otherHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), otherHome + QStringLiteral("/.local/share"));
    otherHelper.setProcessEnvironment(environment);
    otherHelper.start(helper, {});
    ASSERT_TRUE(otherHelper.waitForStarted());
    // The wait also ends if the process stops, so a helper that fails at the start is reported at
    // once with its error output instead of after 30 seconds.
    ASSERT_TRUE(testwait::waitFor([&] { return otherHelper.readAllStandardOutput().contains("serving") || otherHelper.state() != QProcess::Running; }, 30000));
    ASSERT_EQ(otherHelper.state(), QProcess::Running) << otherHelper.readAllStandardError().constData();
    // A helper that holds the name on another bus does not count as running here; otherwise
    // Cordwyn would take it for its own and start none.
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));

    // Cordwyn starts its own helper on its bus and mirrors it.
    preferences().setDocsFileSystemEnabled(true);
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    ASSERT_TRUE(testwait::waitFor([&] { return client.isConnectedToServer(); }, 30000)) << "its own helper's engine never answered";
    ASSERT_TRUE(testwait::waitFor([&] { return !dataLayer().refreshingDocList() && shownIDs() == shown; }, 30000))
        << "mirror: " << shownIDs().size() << " of " << shown.size();
    EXPECT_TRUE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));

    // Turned off, its own helper quits; the others run on, untouched.
    preferences().setDocsFileSystemEnabled(false);
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(decoy.state(), QProcess::Running);
    EXPECT_EQ(otherHelper.state(), QProcess::Running);
    // The same question is put to the other bus, which shows that the other helper still holds its
    // name and not merely that its process is alive.
    EXPECT_TRUE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName, otherBus.connect(QStringLiteral("look"))));
    // The helper is asked to end and given time to do so; if it were still running, the QProcess
    // destructor would kill it.
    otherHelper.terminate();
    EXPECT_TRUE(otherHelper.waitForFinished(30000));
}

TEST_F(PreferencesDiskTest, AHelperThatDoesNotQuitKeepsTheDiskOnAndIsSaidSo)
{
    openSignedIn();
    preferences().setDocsFileSystemEnabled(true);
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    ASSERT_TRUE(testwait::waitFor([&] { return client.isConnectedToServer(); }, 30000));

    // Another program of this session holds the helper's name and takes no
    // quit: Cordwyn asks, says so, and leaves it.
    QCLoginItems::stopApplicationWithName(QGApplication::tarndiskBusApplication());
    ASSERT_FALSE(QCLoginItems::applicationIsRunning(QGDocsFileSystemHelperServiceName));
    // A connection of its own stands for another program: the owner of the name then differs from
    // the connection Cordwyn asks with, and it offers nothing that answers a request to quit.
    QDBusConnection squatter = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("squatter"));
    ASSERT_TRUE(squatter.registerService(QGDocsFileSystemHelperServiceName));
    // Alerts recorded up to here are dropped, so that the one checked below can only come from
    // turning the disk off.
    requests.clear();
    preferences().setDocsFileSystemEnabled(false);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Cordwyn Tarndisk did not stop")});
    // When the helper does not stop, the whole switch is undone: the setting and the data layer
    // both stay with the disk on.
    EXPECT_TRUE(preferences().docsFileSystemEnabled());
    EXPECT_TRUE(QGDataLayer::isRemoteDataLayer());
    // The name is released before TearDown(), which asks the helper to stop once more and would
    // otherwise meet the same unwilling owner.
    squatter.unregisterService(QGDocsFileSystemHelperServiceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
}

#include "PreferencesTest.moc"
