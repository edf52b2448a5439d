// Login items: the autostart entries (quoting of the Exec line, one entry per
// name, the query's order, refused and unwritable cases, broken files),
// the running test and quit through the bus, and the C interface over the entries.
#include "interfacekit/LoginItemsPreferences.h"
#include "interfacekit/QCLoginItems.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "dataapi/tests/QtPrinters.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/PrivateBusDaemon.h"
#include "WidgetTestSupport.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent folders first, so a test can write into the autostart folder before
// any entry was installed. The assertion returns from this helper and not from the calling test,
// which goes on after the failure is recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Holds what the tests share: the temporary folder, the saved environment and short ways to the
// folder and the log. The environment belongs to the whole process, so whatever SetUp changes
// there must be put back in TearDown for later tests.
class LoginItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system folders of "any user" point at a folder of our own.
        m_hadConfigDirs = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
        // Saved before the first assertion, because TearDown also runs after a fatal failure in
        // SetUp and would otherwise restore a value that was never read.
        m_savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_DIRS", m_dir.filePath(QStringLiteral("xdg")).toLocal8Bit());
        // Several tests count log lines exactly, so the log goes to a file in this test's own
        // folder, where no earlier test has written.
        QCLogger::sharedLogger().setLogFilePath(m_dir.filePath(QStringLiteral("test.log")));
        // The tests write and delete entries in this folder, so a folder that is not below HOME
        // stops the test before its body runs.
        ASSERT_TRUE(QCLoginItems::autostartFolder().startsWith(QString::fromLocal8Bit(qgetenv("HOME"))));
    }
    void TearDown() override
    {
        // A variable that was unset must be unset again: setting it to the empty saved value would
        // leave it present but empty.
        if (m_hadConfigDirs)
            qputenv("XDG_CONFIG_DIRS", m_savedConfigDirs);
        else
            qunsetenv("XDG_CONFIG_DIRS");
    }

    static QString autostart() { return QCLoginItems::autostartFolder(); }
    // Hidden and system files are listed too, so a leftover under a dot name would show up in the
    // exact comparisons. Sorting by name makes the list comparable whatever order the files were
    // created in.
    static QStringList entryFiles()
    {
        return QDir(autostart()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QString log() { return QCLogger::sharedLogger().logContents(); }
    static int logCount(const QString &text) { return static_cast<int>(log().count(text)); }
    // Matches the value SetUp gives XDG_CONFIG_DIRS, plus the autostart subfolder, so a file
    // written here is seen as an entry for any user.
    QString systemAutostart() const { return m_dir.filePath(QStringLiteral("xdg/autostart")); }
    // A copy of the sleep program under `fileName`, so its executable path is ours.
    QString copyOfSleep(const QString &fileName) const
    {
        const QString source = QFile::exists(QStringLiteral("/usr/bin/sleep")) ? QStringLiteral("/usr/bin/sleep")
                                                                                : QStringLiteral("/bin/sleep");
        const QString target = m_dir.filePath(fileName);
        // QFile::copy carries the permissions over, so the copy can be started. It does not
        // overwrite, so a second copy under the same name in one test would fail.
        EXPECT_TRUE(QFile::copy(source, target));
        return target;
    }

    // Removes itself with its contents when the fixture is destroyed, after TearDown.
    QTemporaryDir m_dir;
    bool m_hadConfigDirs = false;
    QByteArray m_savedConfigDirs;
};

} // namespace

// Two layers of escaping meet in the Exec line. A double quote, backtick, dollar sign or backslash
// first gets a backslash inside the quoted argument, then each backslash is doubled for the file.
// So one quote becomes two backslashes and a quote, and one backslash becomes four. A percent sign
// is doubled instead, while spaces, single quotes, semicolons and UTF-8 letters stay as they are.
TEST_F(LoginItemsTest, ExecLineIsQuotedAndReadsBackAsThePath)
{
    struct Case {
        const char *path;
        const char *execLine;
    };
    const Case cases[] = {
        {"/opt/Cordwyn/Cordwyn Tarndisk", R"(Exec="/opt/Cordwyn/Cordwyn Tarndisk")"},
        {R"(/opt/say "hi"/app)", R"(Exec="/opt/say \\"hi\\"/app")"},
        {"/opt/$HOME/app", R"(Exec="/opt/\\$HOME/app")"},
        {"/opt/100%/app", R"(Exec="/opt/100%%/app")"},
        {R"(/opt/back\slash/app)", R"(Exec="/opt/back\\\\slash/app")"},
        {"/opt/`id`/app", R"(Exec="/opt/\\`id\\`/app")"},
        {R"( /lead 'single' %f\"$`;)", R"(Exec=" /lead 'single' %%f\\\\\\"\\$\\`;")"},
        {"/opt/Caf\xc3\xa9/App", "Exec=\"/opt/Caf\xc3\xa9/App\""},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // A marker value: a successful call must leave the caller's error string alone, not clear
        // it.
        QString error = QStringLiteral("untouched");
        ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Item"), path, &error)) << c.path;
        EXPECT_EQ(error, "untouched");
        const QByteArray text = readFile(autostart() + QStringLiteral("/Item.desktop"));
        EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nType=Application\n"));
        EXPECT_TRUE(text.contains("\nName=Item\n"));
        // The newlines on both sides pin the whole line, so extra text before or after the
        // expected Exec value would fail.
        EXPECT_TRUE(text.contains("\n" + QByteArray(c.execLine) + "\n")) << c.path << "\n" << text.toStdString();
        // The query looks for its text within the stored path, so asking with the full path proves
        // that unescaping gives back exactly what was installed.
        EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(path), path) << c.path;
    }
    // Each case installed under the same name, so each one replaced the file of the one before it.
    EXPECT_EQ(entryFiles(), QStringList {QStringLiteral("Item.desktop")});
}

TEST_F(LoginItemsTest, OneEntryPerNameAndTheQueryTakesTheLastByFileName)
{
    const QString tarndisk = QStringLiteral("/opt/a/Cordwyn Tarndisk");
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Cordwyn Tarndisk"), tarndisk));
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Cordwyn Tarndisk"), tarndisk));
    // The second, identical install is a success that leaves one file, so callers may repeat it.
    EXPECT_EQ(entryFiles(), QStringList {QStringLiteral("Cordwyn Tarndisk.desktop")});
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk")), tarndisk);

    // Installing the name again points its one entry elsewhere.
    const QString moved = QStringLiteral("/opt/moved/Cordwyn Tarndisk");
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Cordwyn Tarndisk"), moved));
    EXPECT_EQ(entryFiles().size(), 1);
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk")), moved);

    // Several matches: the last by file name wins, whatever the order of installing.
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Zeta"), QStringLiteral("/opt/z/Tarndisk")));
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Alpha"), QStringLiteral("/opt/x/Tarndisk")));
    // By file name the order is Alpha, Cordwyn Tarndisk, Zeta, and all three paths contain the
    // text. Zeta comes last and wins, although Alpha was installed after it.
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk")), "/opt/z/Tarndisk");

    const QString none = QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Nothing"));
    // No match is a null string, not merely an empty one, so a caller can tell it apart with
    // isNull.
    EXPECT_TRUE(none.isNull());
    // A null name must match nothing, even though a plain substring test would find empty text in
    // any path.
    EXPECT_TRUE(QCLoginItems::pathOfInstalledLoginItemWithName(QString()).isNull());

    QString error = QStringLiteral("untouched");
    // Removing a name that has no entry counts as success, because the wanted state already holds.
    EXPECT_TRUE(QCLoginItems::removeLoginItemWithName(QStringLiteral("Missing"), &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(QCLoginItems::removeLoginItemWithName(QStringLiteral("Zeta"), &error));
    // With Zeta gone, Cordwyn Tarndisk is the last match by file name, so the query falls back to
    // its moved path.
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk")), moved);
    EXPECT_EQ(logCount(QStringLiteral("Error occurred")), 0) << log().toStdString();
}

// Names are percent-encoded into file names: a slash becomes %2F, a leading dot %2E and the
// percent sign itself %25. Encoding the percent sign is what keeps a/b and a%2Fb apart, as a%2Fb
// and a%252Fb. In ../../evil just the very first dot is encoded; the later ones can stay because,
// with the slashes encoded, the name is a single path component.
TEST_F(LoginItemsTest, NamesMapToDistinctFilesInsideTheFolder)
{
    struct Case {
        const char *name;
        const char *fileName;
    };
    const Case cases[] = {
        {"Cordwyn", "Cordwyn.desktop"},
        {"a/b", "a%2Fb.desktop"},
        {"a%2Fb", "a%252Fb.desktop"},
        {".hidden", "%2Ehidden.desktop"},
        {"../../evil", "%2E.%2F..%2Fevil.desktop"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QCLoginItems::entryFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.fileName));
        ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QString::fromUtf8(c.name), QStringLiteral("/opt/p")));
        EXPECT_TRUE(QFile::exists(autostart() + QLatin1Char('/') + QString::fromUtf8(c.fileName))) << c.name;
    }
    // Five names giving five files shows that no two of them share a file.
    EXPECT_EQ(entryFiles().size(), static_cast<qsizetype>(std::size(cases)));
    EXPECT_FALSE(QFile::exists(autostart() + QStringLiteral("/../../evil.desktop")));
    // Removal has to apply the same mapping as installing, or some of these files would stay
    // behind.
    for (const Case &c : cases)
        EXPECT_TRUE(QCLoginItems::removeLoginItemWithName(QString::fromUtf8(c.name)));
    EXPECT_TRUE(entryFiles().isEmpty());
}

// A line break in a name or path would end its line in the entry and start a new key, such as a
// second Exec. The cases also cover other control characters, among them NUL and U+0085, which
// lies outside ASCII, and an empty name or path.
TEST_F(LoginItemsTest, ControlCharactersAreRefusedAndWriteNothing)
{
    // An existing entry gives the refused calls something they could damage; the first case even
    // starts with its name.
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Keep"), QStringLiteral("/opt/keep")));
    const QByteArray kept = readFile(autostart() + QStringLiteral("/Keep.desktop"));
    struct Case {
        QString name;
        QString path;
    };
    const Case cases[] = {
        {QStringLiteral("Keep\nExec=/bin/evil"), QStringLiteral("/opt/keep")},
        {QStringLiteral("Item"), QStringLiteral("/opt/app\"\nExec=/bin/evil")},
        {QStringLiteral("Item"), QStringLiteral("/opt/app\r")},
        {QStringLiteral("Item\t"), QStringLiteral("/opt/app")},
        {QStringLiteral("Item"), QStringLiteral("/opt/\x1b[0m")},
        {QStringLiteral("Item"), QStringLiteral("/opt/app") + QChar(0)},
        {QStringLiteral("Item") + QChar(0x85), QStringLiteral("/opt/app")},
        {QString(), QStringLiteral("/opt/app")},
        {QStringLiteral("Item"), QString()},
    };
    int failures = 0;
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(QCLoginItems::installLoginItemWithName(c.name, c.path, &error)) << c.name.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(log().contains(QStringLiteral("Error occurred while installing login item: ") + error))
            << error.toStdString();
        // The counter rises by one per case, so each refusal must log exactly one line, neither
        // none nor two.
        EXPECT_EQ(logCount(QStringLiteral("Error occurred while installing login item: ")), ++failures);
        EXPECT_EQ(entryFiles(), QStringList {QStringLiteral("Keep.desktop")});
    }
    EXPECT_EQ(readFile(autostart() + QStringLiteral("/Keep.desktop")), kept);
    QString error;
    // The trailing newline must lead to a refusal and not be trimmed away, which would delete the
    // entry called Keep.
    EXPECT_FALSE(QCLoginItems::removeLoginItemWithName(QStringLiteral("Keep\n"), &error));
    EXPECT_TRUE(log().contains(QStringLiteral("Error occurred while removing login item: ") + error));
    EXPECT_EQ(readFile(autostart() + QStringLiteral("/Keep.desktop")), kept);
}

TEST_F(LoginItemsTest, AFileWhereTheFolderShouldBeIsAnError)
{
    const QByteArray other = "not a folder";
    // The helper creates the parents of the path and then a plain file at the autostart path
    // itself, so the folder can neither be created nor opened.
    writeFile(autostart(), other);
    QString error;
    EXPECT_FALSE(QCLoginItems::installLoginItemWithName(QStringLiteral("Item"), QStringLiteral("/opt/app"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Error occurred while installing login item: ") + error), 1) << log().toStdString();
    EXPECT_EQ(readFile(autostart()), other);
    // For reading and removing, a path that is not a folder simply holds no entries: the query is
    // null, removal succeeds and the count is zero. Installing is the call that fails here.
    EXPECT_TRUE(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("app")).isNull());
    EXPECT_TRUE(QCLoginItems::removeLoginItemWithName(QStringLiteral("Item")));
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 0);
}

TEST_F(LoginItemsTest, AReadOnlyFolderIsAnErrorAndKeepsItsEntries)
{
    // Root can write into the folder whatever its mode, so the calls would succeed and the test
    // would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Keep"), QStringLiteral("/opt/keep")));
    const QByteArray kept = readFile(autostart() + QStringLiteral("/Keep.desktop"));
    // Mode 0500 still allows listing and reading but no creating or deleting of files, so both
    // calls reach the file system and fail there.
    ASSERT_EQ(::chmod(QFile::encodeName(autostart()).constData(), 0500), 0);
    QString installError;
    QString removeError;
    // Results are kept in variables so the mode can be set back to 0700 before anything is
    // checked, and the folder can be cleaned up later whatever the outcome.
    const bool installed = QCLoginItems::installLoginItemWithName(QStringLiteral("New"), QStringLiteral("/opt/new"), &installError);
    const bool removed = QCLoginItems::removeLoginItemWithName(QStringLiteral("Keep"), &removeError);
    ::chmod(QFile::encodeName(autostart()).constData(), 0700);
    EXPECT_FALSE(installed);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(log().contains(QStringLiteral("Error occurred while installing login item: ") + installError));
    EXPECT_TRUE(log().contains(QStringLiteral("Error occurred while removing login item: ") + removeError));
    EXPECT_EQ(entryFiles(), QStringList {QStringLiteral("Keep.desktop")});
    EXPECT_EQ(readFile(autostart() + QStringLiteral("/Keep.desktop")), kept);
}

// Broken here means: no Exec key, a quote left open, text glued to the closing quote, an Exec line
// before its group, no group at all, or bytes that are not UTF-8. One such file must not hide the
// good entries beside it.
TEST_F(LoginItemsTest, BrokenAndSwitchedOffFilesAreSkipped)
{
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("Good"), QStringLiteral("/opt/good/Tarndisk")));
    // Another program's entry: unquoted, with arguments.
    writeFile(autostart() + QStringLiteral("/Foreign.desktop"),
              "# comment\n[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/Tarndisk-other --flag %U\n"
              "[Desktop Action New]\nExec=/usr/bin/ignored\n");
    // Every one of these sorts after Good and names Tarndisk: read as entries they would win.
    const QByteArray broken[] = {
        "[Desktop Entry]\nName=No Exec /opt/Tarndisk\n",
        "[Desktop Entry]\nExec=\"/opt/unclosed/Tarndisk\n",
        "[Desktop Entry]\nExec=\"/opt/glued/Tarndisk\"x\n",
        "Exec=/opt/nogroup/Tarndisk\n[Desktop Entry]\n",
        "just some text about /opt/Tarndisk\n",
        "[Desktop Entry]\nExec=/opt/bad-utf8/Tarndisk\xff\n",
    };
    int n = 0;
    for (const QByteArray &bytes : broken)
        writeFile(autostart() + QStringLiteral("/zz-broken-%1.desktop").arg(++n), bytes);
    // Hidden=true marks an entry as switched off. It is well formed, so it is passed over without
    // a log line for a broken file.
    writeFile(autostart() + QStringLiteral("/zz-off.desktop"), "[Desktop Entry]\nHidden=true\nExec=/opt/off/Tarndisk\n");
    writeFile(autostart() + QStringLiteral("/zz-not-an-entry.txt"), "[Desktop Entry]\nExec=/opt/txt/Tarndisk\n");

    // Foreign also matches this text, but it sorts before Good, so Good is the last usable match.
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk")), "/opt/good/Tarndisk");
    // After the loop n is 6, so this one query must have logged one line for each broken file and
    // none for the hidden entry or the .txt file.
    EXPECT_EQ(logCount(QStringLiteral("Skipping the broken autostart entry")), n) << log().toStdString();
    // The path stops at the first space of an unquoted Exec line, so the arguments are dropped,
    // and the Exec of the second group is not taken.
    EXPECT_EQ(QCLoginItems::pathOfInstalledLoginItemWithName(QStringLiteral("Tarndisk-other")), "/usr/bin/Tarndisk-other");
    // Good and Foreign remain; the C functions skip the same files as the query does.
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 2);
}

namespace {

// An application on a bus: it owns `name` on its connection and answers the
// quit call; `quits` says whether it then lets its name go.
class BusApplicationStandIn : public QDBusVirtualObject {
public:
    BusApplicationStandIn(QDBusConnection connection, const QString &name, bool quits)
        : m_connection(connection), m_name(name), m_quits(quits)
    {
        // The object is registered before the name, so whoever sees the name on the bus finds
        // something that answers. If the first step fails, the name is not claimed.
        ok = m_connection.registerVirtualObject(QStringLiteral("/App"), this) && m_connection.registerService(m_name);
    }
    // Gives the name up before the object goes, so the name never points at a connection without
    // its object. This also runs when a quit has already released the name.
    ~BusApplicationStandIn() override
    {
        m_connection.unregisterService(m_name);
        m_connection.unregisterObject(QStringLiteral("/App"));
    }
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // A call to any other interface or member is left unhandled and does not count as a quit
        // request.
        if (message.interface() != QLatin1String("test.App") || message.member() != QLatin1String("quit"))
            return false;
        ++quitCalls;
        // A virtual object has to send its reply itself; returning true just says the message was
        // dealt with.
        connection.send(message.createReply());
        // The zero timer lets the name go on a later turn of the event loop, after the reply was
        // sent. It fires in the thread of this object, which is also the test's thread, so the
        // caller has to serve events while it waits.
        if (m_quits)
            QTimer::singleShot(0, this, [this] { m_connection.unregisterService(m_name); });
        return true;
    }

    bool ok = false;
    int quitCalls = 0;

private:
    // A copy of the handle refers to the same underlying connection, so the name is released on
    // the connection that registered it.
    QDBusConnection m_connection;
    QString m_name;
    bool m_quits;
};

// The object path, interface and member must agree with what BusApplicationStandIn registers and
// accepts, or its quit call would never be counted.
QCLoginItems::BusApplication busApplication(const QString &name)
{
    return {name, QStringLiteral("/App"), QStringLiteral("test.App"), QStringLiteral("quit")};
}

} // namespace

TEST_F(LoginItemsTest, OnlyTheOwnerOfTheNameOnThisBusRunsAndIsAskedToQuit)
{
    PrivateBusDaemon thisBus;
    PrivateBusDaemon otherBus;
    if (!thisBus.isUp() || !otherBus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    const QString name = QStringLiteral("test.Tarndisk.I") + QCStringExtensions::generateGUID().remove(QLatin1Char('-'));
    QDBusConnection cordwyn = thisBus.connect(QStringLiteral("cordwyn"));

    // A program whose path holds the name, and the application on another
    // bus (another login's): neither is this session's application.
    QProcess decoy; // its destructor kills it
    decoy.start(copyOfSleep(name), {QStringLiteral("60")});
    ASSERT_TRUE(decoy.waitForStarted());
    BusApplicationStandIn elsewhere(otherBus.connect(QStringLiteral("elsewhere")), name, true);
    ASSERT_TRUE(elsewhere.ok);
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(name, cordwyn));
    QString error = QStringLiteral("untouched");
    // With no owner on this bus there is nothing to ask, so stopping succeeds at once and leaves
    // the error alone.
    EXPECT_TRUE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 5.0, cordwyn));
    EXPECT_EQ(error, "untouched");

    // This session's application: running, asked once, gone.
    BusApplicationStandIn ours(thisBus.connect(QStringLiteral("ours")), name, true);
    ASSERT_TRUE(ours.ok);
    EXPECT_TRUE(QCLoginItems::applicationIsRunning(name, cordwyn));
    // Names are compared whole: one that merely begins with the running application's name is not
    // running.
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(name + QStringLiteral("Other"), cordwyn));
    // The 30 seconds are an upper bound; the call returns once the name has lost its owner.
    EXPECT_TRUE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 30.0, cordwyn));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(ours.quitCalls, 1);
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(name, cordwyn));

    // The others heard nothing and still run.
    EXPECT_EQ(elsewhere.quitCalls, 0);
    EXPECT_TRUE(QCLoginItems::applicationIsRunning(name, otherBus.connect(QStringLiteral("look"))));
    EXPECT_EQ(decoy.state(), QProcess::Running);
}

TEST_F(LoginItemsTest, AnApplicationThatRefusesOrDoesNotQuitIsReportedAndLeftRunning)
{
    PrivateBusDaemon bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    const QString name = QStringLiteral("test.Tarndisk.I") + QCStringExtensions::generateGUID().remove(QLatin1Char('-'));
    QDBusConnection cordwyn = bus.connect(QStringLiteral("cordwyn"));

    // Answers and keeps its name: the wait ends at its bound, serving events.
    {
        BusApplicationStandIn stubborn(bus.connect(QStringLiteral("stubborn")), name, false);
        ASSERT_TRUE(stubborn.ok);
        // The ticks prove that timers keep firing during the wait; a wait that blocked the thread
        // would leave the count at zero.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start(20);
        QString error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 0.5, cordwyn));
        // The bound is given in seconds and measured in milliseconds, so 0.5 must last at least
        // 500.
        EXPECT_GE(clock.elapsed(), 500);
        EXPECT_GT(ticks, 0) << "the event loop was not served while waiting";
        EXPECT_EQ(stubborn.quitCalls, 1);
        EXPECT_EQ(error, name + QStringLiteral(" still runs 0.5 s after it was asked to quit"));
        EXPECT_EQ(logCount(QStringLiteral("Error occurred while quitting application: ") + error), 1);
        EXPECT_TRUE(QCLoginItems::applicationIsRunning(name, cordwyn));
    }

    // Owns the name but has no such call: refused at once, not waited for.
    {
        QDBusConnection other = bus.connect(QStringLiteral("other"));
        // The name has an owner but no object is registered on this connection, so the quit call
        // comes back as an error.
        ASSERT_TRUE(other.registerService(name));
        QString error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 60.0, cordwyn));
        // Half of the 60-second bound leaves room for a slow machine and still shows that the wait
        // was not sat out.
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_TRUE(error.startsWith(name + QStringLiteral(" did not take the request to quit: "))) << error.toStdString();
        EXPECT_TRUE(QCLoginItems::applicationIsRunning(name, cordwyn));
        other.unregisterService(name);
    }

    // No bus, and no name: said so.
    const QDBusConnection none(QStringLiteral("no-such-connection"));
    QString error;
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(name, none));
    EXPECT_FALSE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 1.0, none));
    EXPECT_TRUE(error.contains(QStringLiteral("no session bus"))) << error.toStdString();
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(QString(), cordwyn));
    // The error string still holds the message of the call before, so the exact comparison below
    // also shows that a failure replaces old text.
    EXPECT_FALSE(QCLoginItems::stopApplicationWithName(busApplication(QString()), &error, 1.0, cordwyn));
    EXPECT_EQ(error, QStringLiteral("the application's bus name is empty"));
}

TEST_F(LoginItemsTest, ABusThatDoesNotAnswerIsSaidSoWithinItsBound)
{
    PrivateBusDaemon bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection cordwyn = bus.connect(QStringLiteral("cordwyn"));
    // Connecting needs an answer from the daemon, so it has to be complete before the daemon is
    // halted.
    ASSERT_TRUE(cordwyn.isConnected());
    // The daemon stops answering, as a hung bus would.
    ASSERT_EQ(::kill(pid_t(bus.processId()), SIGSTOP), 0);
    // Declared after the bus, so it runs before the bus is destroyed, also when an assertion ends
    // the test early. A halted process would not act on an ordinary request to terminate.
    const auto resume = qScopeGuard([&bus] { ::kill(pid_t(bus.processId()), SIGCONT); });
    const QString name = QStringLiteral("test.Tarndisk.Hung");
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(QCLoginItems::applicationIsRunning(name, cordwyn));
    QString error;
    EXPECT_FALSE(QCLoginItems::stopApplicationWithName(busApplication(name), &error, 60.0, cordwyn));
    // Each question waits its own bound, not the quit's.
    EXPECT_LT(clock.elapsed(), 4 * QCLoginItems::BusAnswerTimeout);
    EXPECT_TRUE(error.startsWith(QStringLiteral("the session bus did not say who owns ") + name)) << error.toStdString();
    // The line comes from the running test alone; the stop call reports the silent bus in its own
    // words, so the count stays at one.
    EXPECT_EQ(logCount(QStringLiteral("Cannot tell whether ") + name + QStringLiteral(" runs: the session bus did not answer")), 1);
}

// The entry's file name comes from the last named component of the path, so /a/b/ gives b.desktop.
// The reads by index follow the files and not the order of adding: Foo.app sorts before Foo
// because a comes before d after the dot, and capitals sort before b.
TEST_F(LoginItemsTest, CFunctionsReadAndWriteTheCurrentUsersEntries)
{
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 0);
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/Foo.app", 1));
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/b/", 2));
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "Foo", 0));
    ASSERT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 3);

    // Index order is file-name order: Foo.app.desktop, Foo.desktop, b.desktop.
    struct Case {
        const char *path;
        const char *executable;
        const char *hide;
    };
    // The hide values passed in were 1 for Foo.app, 0 for Foo and 2 for b. Just the value 1 reads
    // back as true; the 2 becomes false.
    const Case cases[] = {{"/a/Foo.app", "Foo.app", "true"}, {"Foo", "Foo", "false"}, {"/a/b/", "b", "false"}};
    for (int index = 0; index < 3; ++index) {
        const Case &c = cases[index];
        // The pointer leads into a buffer that the next successful call overwrites, so its text is
        // compared before the other properties are asked for.
        const char *path = ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemFullPath, index);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemExecutableName, index), c.executable);
        EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemHide, index), c.hide);
    }

    // Failing calls leave the shared buffer as the last good call left it.
    const char *buffer = ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemFullPath, 0);
    ASSERT_STREQ(buffer, "/a/Foo.app");
    const auto otherUser = reinterpret_cast<LoginItemsUserRef>("current user");
    struct Bad {
        LoginItemsUserRef user;
        int property;
        int index;
    };
    // With three entries the valid indexes are 0 to 2, so -1 and 3 lie just outside. Properties 0
    // and 4 and the two foreign user values must be refused as well.
    const Bad bad[] = {{otherUser, 1, 0}, {nullptr, 1, 0}, {kLoginItemsCurrentUser, 0, 0}, {kLoginItemsCurrentUser, 4, 0},
                       {kLoginItemsCurrentUser, 1, -1}, {kLoginItemsCurrentUser, 1, 3}};
    for (const Bad &b : bad) {
        EXPECT_EQ(ReturnLoginItemPropertyAtIndex(b.user, b.property, b.index), nullptr) << b.property << " " << b.index;
        EXPECT_STREQ(buffer, "/a/Foo.app");
    }
    EXPECT_EQ(GetCountOfLoginItems(otherUser), 0);
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(otherUser, "/a/Other", 0));
    EXPECT_FALSE(RemoveLoginItemAtIndex(otherUser, 0));
    EXPECT_FALSE(PrintOutAllLoginItems(otherUser));

    // Not ASCII, too long, no named component, or a control character.
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/Caf\xc3\xa9", 0));
    // One slash and 1024 letters make 1025 characters, too long for these functions.
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, ("/" + std::string(1024, 'a')).c_str(), 0));
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/x\ny", 0));
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, nullptr, 0));
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 3);

    // A second entry for the same program gets a file of its own.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/Foo.app", 0));
    // Unlike installLoginItemWithName, which replaces the entry of that name, adding through the C
    // function keeps the old file and puts a number on the new one.
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 4);
    EXPECT_TRUE(entryFiles().contains(QStringLiteral("Foo.app-2.desktop")));

    // Four entries end at index 3, so 4 is one past the end. The new Foo.app-2 sorts to the front,
    // since a hyphen comes before a dot, which moves b from index 2 to 3.
    EXPECT_FALSE(RemoveLoginItemAtIndex(kLoginItemsCurrentUser, 4));
    EXPECT_FALSE(RemoveLoginItemAtIndex(kLoginItemsCurrentUser, -1));
    ASSERT_TRUE(RemoveLoginItemAtIndex(kLoginItemsCurrentUser, 3)); // b.desktop
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 3);
    EXPECT_FALSE(entryFiles().contains(QStringLiteral("b.desktop")));
}

// The files are named 1 to 5, so index 0 is the entry called 1 and so on. Such entries still
// count, and a property that cannot be returned gives null.
TEST_F(LoginItemsTest, CFunctionsOnPathsTheyCannotCarry)
{
    // Entries written another way: no hide key, a path that is not ASCII or is
    // longer than the buffer, and a path with no named component.
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("1"), QStringLiteral("/opt/plain")));
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("2"), QStringLiteral("/opt/Caf\u00e9")));
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("3"), QLatin1Char('/') + QString(1024, QLatin1Char('a'))));
    ASSERT_TRUE(QCLoginItems::installLoginItemWithName(QStringLiteral("4"), QStringLiteral("/")));
    writeFile(autostart() + QStringLiteral("/5.desktop"), "[Desktop Entry]\nExec=/opt/odd\nX-Cordwyn-Hide=maybe\n");
    ASSERT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 5);

    const char *buffer = ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemFullPath, 0);
    ASSERT_STREQ(buffer, "/opt/plain");
    EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemHide, 0), "false");
    // Reading the hide value has just overwritten the buffer with false, so the path is read again
    // to give the failing calls below a known text to leave alone.
    EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemFullPath, 0), "/opt/plain");
    // Index 1 has a letter outside ASCII and index 2 is 1025 characters long. Their executable
    // names are refused like their full paths, not shortened or converted.
    for (const int index : {1, 2}) {
        for (const int property : {kLoginItemFullPath, kLoginItemExecutableName}) {
            EXPECT_EQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, property, index), nullptr) << index;
            EXPECT_STREQ(buffer, "/opt/plain");
        }
    }
    EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemFullPath, 3), "/");
    // The root path can be returned as it is, but it has no last component to serve as an
    // executable name.
    EXPECT_EQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemExecutableName, 3), nullptr);
    // A missing hide key reads as false, as for index 0, but a value that is neither true nor
    // false gives null.
    EXPECT_EQ(ReturnLoginItemPropertyAtIndex(kLoginItemsCurrentUser, kLoginItemHide, 4), nullptr);
}

TEST_F(LoginItemsTest, AnyUserIsReadOnly)
{
    writeFile(systemAutostart() + QStringLiteral("/system.desktop"), "[Desktop Entry]\nExec=/usr/bin/system-app\n");
    const QByteArray before = readFile(systemAutostart() + QStringLiteral("/system.desktop"));
    ASSERT_EQ(GetCountOfLoginItems(kLoginItemsAnyUser), 1);
    EXPECT_STREQ(ReturnLoginItemPropertyAtIndex(kLoginItemsAnyUser, kLoginItemExecutableName, 0), "system-app");
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kLoginItemsAnyUser, "/opt/new", 0));
    EXPECT_FALSE(RemoveLoginItemAtIndex(kLoginItemsAnyUser, 0));
    EXPECT_EQ(QDir(systemAutostart()).entryList(QDir::Files), QStringList {QStringLiteral("system.desktop")});
    EXPECT_EQ(readFile(systemAutostart() + QStringLiteral("/system.desktop")), before);
    // A refused change to the shared entries must not land in the current user's folder instead.
    // That folder does not even exist afterwards, so counting it does not create it either.
    EXPECT_EQ(GetCountOfLoginItems(kLoginItemsCurrentUser), 0);
    EXPECT_FALSE(QFileInfo::exists(autostart()));
}

TEST_F(LoginItemsTest, PrintingWritesTheEntries)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PrintOutAllLoginItems(kLoginItemsCurrentUser));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LoginItems are Empty (i.e. there are no LoginItems)\n");

    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kLoginItemsCurrentUser, "/a/Foo.app", 1));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PrintNumberOfLoginItems(kLoginItemsCurrentUser));
    EXPECT_TRUE(PrintOutAllLoginItems(kLoginItemsCurrentUser));
    // The count is printed without a line break, so the first entry's heading follows directly on
    // the same line. Scripts reading this output may depend on that, so the text is compared in
    // full.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The number of LoginItems is: 1"
              "LoginItem Index 0:\n"
              "\tFull path to App: /a/Foo.app\n"
              "\tHide Info:        true\n"
              "\tExecutable Name:  Foo.app\n");
    // With a single entry, index 1 is out of range, and the call reports failure.
    EXPECT_FALSE(PrintOutLoginItemAtIndex(kLoginItemsCurrentUser, 1));
}
