#include "foundation/QCLogger.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class QCLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = QString::fromLocal8Bit(qgetenv("HOME"));
        logPath = home + "/logs/Cordwyn.log";
        QDir().mkpath(home + "/logs");
        now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        Clock::setOverride([this] { return now; });
    }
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
    EXPECT_EQ(QCLogger::backupPath(home + "/noext"), home + "/noext_2");

    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older backup");
    old.close();
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x')); // exactly the limit
    f.close();

    log.logMessage("after", 2);
    EXPECT_EQ(read(backup), QString(100, 'x'));
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 after\n\n");

    // Below the limit nothing moves, even when this entry takes it over.
    log.logMessage(QString(120, 'y'), 2);
    EXPECT_EQ(read(backup), QString(100, 'x'));
    log.logMessage("next", 2);
    EXPECT_TRUE(read(backup).contains("after"));
    EXPECT_EQ(read(logPath), "ERROR - 2026-03-04 05:06:07 next\n\n");
}

TEST_F(QCLoggerTest, LoweredLevelRevertsStrictlyAfterTheRevertTime)
{
    const QDateTime created = now;
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    log.setLogLevel(1.0);

    now = created.addSecs(86400);
    log.logMessage("exactly a day", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
    EXPECT_TRUE(read(logPath).contains("exactly a day"));

    now = created.addSecs(86401);
    log.logMessage("after a day", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 2.0);
    EXPECT_FALSE(read(logPath).contains("after a day"));

    // At most once per run.
    log.setLogLevel(1.0);
    now = created.addSecs(200000);
    log.logMessage("later", 1);
    EXPECT_DOUBLE_EQ(log.logLevel(), 1.0);
}

TEST_F(QCLoggerTest, StoredSettingsMeanNoRevertAndStoredLevel)
{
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
        QCLogger::resetSharedLogger();
        UserDefaults::standard().setValue(QCLogFileMaximumSizeLimitKey, c.defaultsValue);
        BundleInfo::setValue(QCLogFileMaximumSizeLimitKey, c.infoValue);
        EXPECT_EQ(QCLogger::sharedLogger().maximumSize(), c.expected) << c.what;
    }
}

TEST_F(QCLoggerTest, UnwritablePathsDropMessagesWithoutStopping)
{
    QCLogger &log = QCLogger::sharedLogger();
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"missing folder", home + "/nope/none/Cordwyn.log"},
        {"path is a folder", home + "/logs"},
    };
    for (const auto &c : cases) {
        log.setLogFilePath(c.path);
        log.logMessage("lost to the file, kept on stderr", 2);
        log.logMessage("again", 2);
        EXPECT_TRUE(QFileInfo(home + "/logs").isDir()) << c.what;
    }
    log.setLogFilePath(logPath);
    log.logMessage("recovered", 2);
    EXPECT_TRUE(read(logPath).contains("recovered"));
}

TEST_F(QCLoggerTest, ClearLogAndContentsNotices)
{
    QCLogger &log = QCLogger::sharedLogger();
    log.setLogFilePath(logPath);
    QSignalSpy spy(&log, &QCLogger::logContentsChanged);
    log.logMessage("one", 2);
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
    EXPECT_TRUE(QRegularExpression("ERROR - \\S+ \\S+ .*TestBody.* - it broke\n\n$").match(read(logPath)).hasMatch()) << read(logPath).toStdString();
}
