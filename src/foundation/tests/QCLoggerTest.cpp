/*
 * Exercises the shared logger through the files, streams and settings it touches: filtering by
 * level, the entry format, rotation into a single backup, the timed return from a lowered level,
 * and what happens when the file cannot be written. The fixture supplies a log path under HOME and
 * a clock that stands still until a test moves it, so whole entries can be compared with their
 * timestamps. The logger reads its settings when it is created, so tests store settings before the
 * first sharedLogger call, or reset the logger to imitate a new run.
 */
#include "foundation/QCLogger.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The tests count on starting with a fresh logger, no stored settings and an empty logs folder,
// since several compare the whole log or the folder's contents.
class QCLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = QString::fromLocal8Bit(qgetenv("HOME"));
        logPath = home + "/logs/Cordwyn.log";
        QDir().mkpath(home + "/logs");
        now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        // The lambda reads the member at each call, so assigning to `now` moves the logger's clock
        // at once.
        Clock::setOverride([this] { return now; });
    }
    // A file that cannot be opened gives a null string, so a missing log fails a comparison with
    // expected text instead of stopping the test.
    QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString home, logPath;
    QDateTime now;
};

} // namespace

TEST_F(QCLoggerTest, FiltersByLevelAndWritesNamedEntries)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    // The default threshold is 2. Messages of level 1 are written as DEBUG, 2 as ERROR and 3 as
    // FATAL, and those below the threshold are dropped.
    EXPECT_DOUBLE_EQ(log.logLevel(), 2.0);
    log.logMessage("quiet", 1);
    log.logMessage("f - failed", 2);
    log.logMessage("fatal", 3);
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 f - failed\n\nFATAL - 2026-03-04 05:06:07 fatal\n\n");

    log.setLogLevel(1.0);
    log.logMessage("detail", 1);
    EXPECT_TRUE(read(logPath).endsWith("DEBUG - 2026-03-04 05:06:07 detail\n\n"));
    // The level is kept in the settings dictionary.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().dictionaryForKey(QCLoggerSettingsKey).value(kQCLoggerSettingsLogLevelKey).toDouble(), 1.0);

    // The threshold is a fraction, not rounded to a whole level: 1 is below 1.5, so the message is
    // dropped.
    log.setLogLevel(1.5);
    log.logMessage("below", 1);
    EXPECT_FALSE(read(logPath).contains("below"));
}

TEST_F(QCLoggerTest, RotatesIntoOneBackupAtTheLimit)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    log.setMaximumSize(100);
    const QString backup = home + "/logs/Cordwyn_2.log";
    EXPECT_EQ(QCLogger::backupPath(logPath), backup);
    // With an extension the "_2" goes in front of it; without one it goes at the end.
    EXPECT_EQ(QCLogger::backupPath(home + "/noext"), home + "/noext_2");

    // An earlier backup is put in place to show that rotation replaces it and does not pile up
    // further files.
    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older backup");
    old.close();
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The size is compared before the new entry is written, and reaching the limit is enough: 100
    // bytes at a limit of 100 rotate.
    f.write(QByteArray(100, 'x')); // exactly the limit
    f.close();

    log.logMessage("after", 2);
    EXPECT_EQ(read(backup), QString(100, 'x'));
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 after\n\n");

    // Below the limit nothing moves, even when this entry takes it over.
    log.logMessage(QString(120, 'y'), 2);
    // The log held 35 bytes before this entry, below 100, so the 150-byte entry was appended
    // without a move. The log is now 185 bytes, and the next message rotates it.
    EXPECT_EQ(read(backup), QString(100, 'x'));
    log.logMessage("next", 2);
    EXPECT_TRUE(read(backup).contains("after"));
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 next\n\n");
}

TEST_F(QCLoggerTest, LoweredLevelRevertsStrictlyAfterTheRevertTime)
{
    // Keeps the starting time, because `now` is moved below and the waiting time is measured from
    // here.
    const QDateTime created = now;
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    log.setLogLevel(1.0);

    now = created.addSecs(86400);
    log.logMessage("exactly a day", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
    EXPECT_TRUE(read(logPath).contains("exactly a day"));

    now = created.addSecs(86401);
    // The return to level 2 happens before the filter is applied, so the message that triggers it
    // is itself dropped.
    log.logMessage("after a day", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 2.0);
    EXPECT_FALSE(read(logPath).contains("after a day"));

    // At most once per run.
    log.setLogLevel(1.0);
    // This is 113599 seconds after the first return, well over another day, yet the lowered level
    // stays.
    now = created.addSecs(200000);
    log.logMessage("later", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
}

TEST_F(QCLoggerTest, StoredSettingsMeanNoRevertAndStoredLevel)
{
    // Stored before the logger exists, since it takes its settings at creation. Although the
    // revert time is 10 seconds and 1000 pass below, nothing reverts: without a valid set date
    // there is nothing to measure from.
    UserDefaults::standard().setValue(QCLoggerSettingsKey, QVariantMap{{kQCLoggerSettingsLogLevelKey, 1.0}, {kQCLoggerSettingsLogLevelRevertTimeKey, 10}});
    QCLogger &log = QCLogger::sharedLogger();
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
    EXPECT_EQ(log.logLevelRevertTime(), 10);
    EXPECT_FALSE(log.lastLogLevelSetDate().isValid());
    log.setLogFilePath(logPath);
    now = now.addSecs(1000);
    log.logMessage("still debug", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
}

TEST_F(QCLoggerTest, SizeLimitSources)
{
    const struct {
        const char *what;
        // The user defaults are asked first, then the bundle's information, and only a number
        // counts: a string is passed over even if it looks like one. If neither has a number, the
        // limit is 10 * 1024 * 1024 = 10485760 bytes.
        QVariant defaultsValue;
        QVariant infoValue;
        qint64 expected;
    } cases[] = {
        {"nothing set", {}, {}, 10485760},
        {"defaults number", 2048, 4096, 2048},
        {"defaults string ignored", "2048", 4096, 4096},
        {"info string ignored", "2048", "4096", 10485760},
    };
    for (const auto &c : cases) {
        // The limit is picked up when the logger is created, so each case needs a new one.
        QCLogger::resetSharedLogger();
        UserDefaults::standard().setValue(QCLogFileMaximumSizeLimitKey, c.defaultsValue);
        BundleInfo::setValue(QCLogFileMaximumSizeLimitKey, c.infoValue);
        EXPECT_EQ(QCLogger::sharedLogger().maximumSize(), c.expected) << c.what;
    }
}

TEST_F(QCLoggerTest, UnwritablePathsDropMessagesWithoutStopping)
{
    QCLogger &log = QCLogger::sharedLogger();
    const QString notAFolder = home + "/plain-file";
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    const QString locked = home + "/locked";
    QDir().mkpath(locked);
    // Without write permission on the folder, no file can be created inside it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool permissionsHold = ::geteuid() != 0; // the superuser writes anyway

    const struct {
        const char *what;
        QString path;
        const char *why;
    } cases[] = {
        {"missing folder", home + "/nope/none/Cordwyn.log", "cannot create log file"},
        {"path is a folder", home + "/logs", "is not a file"},
        {"folder is a file", notAFolder + "/Cordwyn.log", "cannot create log file"},
        {"read-only folder", locked + "/Cordwyn.log", "cannot create log file"},
    };
    for (const auto &c : cases) {
        if (std::string(c.what) == "read-only folder" && !permissionsHold)
            continue;
        log.setLogFilePath(c.path);
        ::testing::internal::CaptureStderr();
        log.logMessage("lost to the file, kept on stderr", 2);
        log.logMessage("again", 2);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The reason is said once; every message still reaches standard error.
        EXPECT_NE(err.find(c.why), std::string::npos) << c.what << ": " << err;
        // The first and last places where the reason occurs are the same, so it was printed
        // exactly once for two messages.
        EXPECT_EQ(err.find(c.why), err.rfind(c.why)) << c.what << ": " << err;
        EXPECT_NE(err.find("lost to the file, kept on stderr"), std::string::npos) << c.what;
        EXPECT_NE(err.find("again"), std::string::npos) << c.what;
        EXPECT_TRUE(QFileInfo(home + "/logs").isDir()) << c.what;
        // None of the failed paths may lead to a file being written in the logs folder, not even
        // when that folder itself is given as the log path.
        EXPECT_TRUE(QDir(home + "/logs").isEmpty()) << c.what;
        EXPECT_EQ(read(notAFolder), "untouched") << c.what;
        EXPECT_TRUE(log.logContents().isNull()) << c.what;
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A failed path does not silence the logger for good: setting a usable one makes the same
    // instance write again.
    log.setLogFilePath(logPath);
    log.logMessage("recovered", 2);
    EXPECT_TRUE(read(logPath).contains("recovered"));
}

TEST_F(QCLoggerTest, RotatesAtTheDefaultTenMebibytes)
{
    QCLogger &log = QCLogger::sharedLogger();
    ASSERT_EQ(log.maximumSize(), 10485760);
    log.setLogFilePath(logPath);
    const QString backup = home + "/logs/Cordwyn_2.log";
    {
        QFile f(logPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // At 10485759 bytes the file is one byte short of the limit, so the first message is
        // appended and only the second rotates.
        ASSERT_TRUE(f.resize(10485760 - 1)); // sparse: no 10 MB written
    }
    log.logMessage("just below", 2);
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_GE(QFileInfo(logPath).size(), 10485760);

    log.logMessage("rotated", 2);
    // The first entry is 40 bytes long, so the backup holds 10485759 + 40 = 10485799 bytes.
    EXPECT_EQ(QFileInfo(backup).size(), 10485760 - 1 + QByteArray("ERROR - 2026-03-04 05:06:07 just below\n\n").size());
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 rotated\n\n");
    EXPECT_EQ(QDir(home + "/logs").entryList(QDir::Files).size(), 2) << "one log and one backup";
}

TEST_F(QCLoggerTest, ABlockedBackupKeepsTheLogWhole)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    log.setMaximumSize(10);
    // The folder inside keeps the blocking folder from being empty, so it can't simply be removed
    // or replaced by a rename.
    QDir().mkpath(home + "/logs/Cordwyn_2.log/inside"); // the backup name is taken by a folder
    {
        QFile f(logPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These 15 bytes already exceed the limit of 10, so both messages below attempt a
        // rotation.
        f.write("earlier entries");
    }
    ::testing::internal::CaptureStderr();
    log.logMessage("one", 2);
    log.logMessage("two", 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot move log file"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot move log file"), err.rfind("cannot move log file")) << "said once: " << err;
    EXPECT_EQ(read(logPath), "earlier entriesERROR - 2026-03-04 05:06:07 one\n\nERROR - 2026-03-04 05:06:07 two\n\n");
    EXPECT_TRUE(QFileInfo(home + "/logs/Cordwyn_2.log/inside").isDir());
}

TEST_F(QCLoggerTest, FirstRunRevertIsStoredAndTheSettingsKeepTheOldDate)
{
    const QDateTime created = now;
    QCLogger &log = QCLogger::sharedLogger();
    // With no stored settings, the set date starts as the time the logger was created.
    EXPECT_EQ(log.lastLogLevelSetDate(), created);
    log.setLogFilePath(logPath);
    log.setLogLevel(1.0);
    now = created.addSecs(86401);
    log.logMessage("dropped", 1);
    const QVariantMap settings = UserDefaults::standard().dictionaryForKey(QCLoggerSettingsKey);
    EXPECT_DOUBLE_EQ(settings.value(kQCLoggerSettingsLogLevelKey).toDouble(), 2.0);
    EXPECT_EQ(settings.value(kQCLoggerSettingsLastLogLevelSetDateKey).toDateTime(), created);
    // The date is cleared in the running logger but kept in the stored settings, as the check
    // above shows.
    EXPECT_FALSE(log.lastLogLevelSetDate().isValid());

    // The next run finds the stored settings: no revert is pending there.
    QCLogger::resetSharedLogger();
    UserDefaults::resetAll();
    QCLogger &next = QCLogger::sharedLogger();
    EXPECT_DOUBLE_EQ(next.logLevel(), 2.0);
    // This is the check that proves the stored settings were found: a logger created without them
    // would carry its creation time. The level alone would not show it, as 2.0 is also the
    // default.
    EXPECT_FALSE(next.lastLogLevelSetDate().isValid());
}

TEST_F(QCLoggerTest, ClearLogAndContentsNotices)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    QSignalSpy spy(&log, &QCLogger::logContentsChanged);
    log.logMessage("one", 2);
    // Each entry written sends one notice, and clearing the log sends one too.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log.logContents().contains("one"));
    log.clearLog();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(log.logContents().isNull());
    log.logMessage("two", 2);
    EXPECT_EQ(log.logContents(), "ERROR - 2026-03-04 05:06:07 two\n\n");
}

TEST_F(QCLoggerTest, MacroNamesTheCaller)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    QCLOG(2, QStringLiteral("it broke"));
    // The two \S+ match the date and the time. TestBody is the method googletest puts the body of
    // a TEST_F into, so its name must appear in the caller's part.
    EXPECT_TRUE(QRegularExpression("ERROR - \\S+ \\S+ .*TestBody.* - it broke\n\n$").match(read(logPath)).hasMatch()) << read(logPath).toStdString();
}

TEST_F(QCLoggerTest, WithoutAPathLinesGoToStandardOutput)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(QString());
    // With a file in use, a limit of 1 would rotate on nearly every message; here it must have no
    // effect.
    log.setMaximumSize(1);
    ::testing::internal::CaptureStdout();
    log.logMessage("dropped", 1);
    log.logMessage("first", 2);
    log.logMessage("second", 3);
    // On standard output an entry ends with one newline, while in the file it ends with two. The
    // level filter applies to both.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR - 2026-03-04 05:06:07 first\nFATAL - 2026-03-04 05:06:07 second\n");
    EXPECT_TRUE(log.logContents().isNull());
    EXPECT_TRUE(QDir(home + "/logs").isEmpty()) << "nothing written, nothing rotated";
}
