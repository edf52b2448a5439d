// Power hooks: registration, the sleep question, sleep and wake reaching the
// targets (the sync manager among them), and a system without power events.
#include "SyncTestSupport.h"

#include "foundation/QCLogger.h"
#include "platform/PowerEventSource.h"
#include "sync/QCPower.h"
#include "sync/QCSleepListener.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace synctest;

namespace {

// A source the test drives; it records what it was answered.
class FakeSource : public PowerEventSource {
public:
    // The log is borrowed, not owned: it is the fixture's list, which the targets write to as
    // well, so one sequence shows the order of calls across all the objects.
    explicit FakeSource(QStringList *log, Start result = Start::Listening)
        : m_log(log)
        , m_result(result)
    {
    }
    Start start() override
    {
        *m_log << "start";
        // The attempt is logged before the answer is given, so a source that answers Absent or
        // Failed leaves a "start" too.
        return m_result;
    }
    void stop() override { *m_log << "stop"; }
    void allowPowerChange() override { *m_log << "allow"; }
    void cancelPowerChange() override { *m_log << "cancel"; }
    using PowerEventSource::canSystemSleep;
    using PowerEventSource::systemHasPoweredOn;
    using PowerEventSource::systemWillSleep;

private:
    QStringList *m_log;
    Start m_result;
};

// Writes each call to the shared log under its own name: "yes?" when asked about sleep, "yes
// sleeps" and "yes wakes" when told. The question is logged even when the answer is a refusal.
class Target : public QCSleepListener {
public:
    Target(const QString &name, QStringList *log, bool allow = true)
        : m_name(name)
        , m_log(log)
        , m_allow(allow)
    {
    }
    bool allowSleep() override
    {
        *m_log << m_name + "?";
        return m_allow;
    }
    void systemWillSleep() override { *m_log << m_name + " sleeps"; }
    void systemResumedFromSleep() override { *m_log << m_name + " wakes"; }

private:
    QString m_name;
    QStringList *m_log;
    bool m_allow;
};

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed anew for each test because the lambda captures that test's fixture.
        QCPower::setSourceFactory([this] {
            // The result is read from the fixture when a source is made, not when the factory is
            // set, so a test can change it between two registrations.
            auto made = std::make_unique<FakeSource>(&log, started);
            // Ownership leaves with the return, so this pointer only watches. Nothing resets it
            // when the source goes, so tests emit through it only while a target is registered.
            source = made.get();
            ++sourcesMade;
            return made;
        });
    }
    QStringList log;
    PowerEventSource::Start started = PowerEventSource::Start::Listening;
    FakeSource *source = nullptr;
    int sourcesMade = 0;
};

} // namespace

TEST_F(PowerTest, TheFirstTargetOpensTheSourceAndTheLastClosesIt)
{
    Target one("one", &log);
    Target two("two", &log);
    QCPower::registerTargetForSleep(&one);
    // Registering the same target twice must leave one entry: the list below is one, two, in order
    // of registration.
    QCPower::registerTargetForSleep(&one);
    QCPower::registerTargetForSleep(&two);
    EXPECT_EQ(QCPower::targets(), (QList<QCSleepListener *>{&one, &two}));
    EXPECT_EQ(sourcesMade, 1);

    QCPower::unregisterTargetForSleep(&one);
    EXPECT_TRUE(QCPower::isRegisteredForSleepNotifications());
    QCPower::unregisterTargetForSleep(&one); // not there: nothing
    QCPower::unregisterTargetForSleep(&two);
    EXPECT_FALSE(QCPower::isRegisteredForSleepNotifications());
    // One start and one stop for the whole span: neither the second target nor the removal that
    // left one behind touched the source.
    EXPECT_EQ(log, (QStringList{"start", "stop"}));

    // Once the list has been empty, the next target gets a newly made source; the stopped one is
    // not started again.
    QCPower::registerTargetForSleep(&two);
    EXPECT_EQ(sourcesMade, 2);
    // The list is reached through static calls and holds pointers to locals, so it is emptied
    // before they go out of scope. The next test then begins with a first registration again.
    QCPower::unregisterTargetForSleep(&two);
}

TEST_F(PowerTest, OneTargetRefusingSleepVetoesItAndTheRestAreNotAsked)
{
    Target yes("yes", &log);
    Target no("no", &log, false);
    Target later("later", &log);
    for (Target *t : {&yes, &no, &later})
        QCPower::registerTargetForSleep(t);
    // Drops the "start" from registering, so that the comparison sees only the questions and the
    // answer.
    log.clear();
    emit source->canSystemSleep();
    // Targets are asked in order of registration, and the first refusal ends the round: "later?"
    // is missing and the single answer is a cancel.
    EXPECT_EQ(log, (QStringList{"yes?", "no?", "cancel"}));

    QCPower::unregisterTargetForSleep(&no);
    log.clear();
    emit source->canSystemSleep();
    EXPECT_EQ(log, (QStringList{"yes?", "later?", "allow"}));
    QCPower::unregisterTargetForSleep(&yes);
    QCPower::unregisterTargetForSleep(&later);
}

TEST_F(PowerTest, SleepAndWakeReachEveryTargetAndTheSyncManager)
{
    // Replaces both hooks without calling the base, so the log shows that a sync manager is
    // reached like a plain target while its own reaction to sleep stays out of the test.
    class SleepyManager : public QCSyncManager {
    public:
        SleepyManager(QStringList *log)
            : QCSyncManager(QCSyncProviderPtr(new QCSyncProvider), QCSyncProviderPtr(new QCSyncProvider))
            , m_log(log)
        {
        }
        void systemWillSleep() override { *m_log << "manager sleeps"; }
        void systemResumedFromSleep() override { *m_log << "manager wakes"; }

    private:
        QStringList *m_log;
    };
    Target first("first", &log);
    SleepyManager manager(&log);
    QCPower::registerTargetForSleep(&first);
    QCPower::registerTargetForSleep(&manager);
    log.clear();

    // Sleep without a question first: everyone hears before it is allowed.
    emit source->systemWillSleep();
    EXPECT_EQ(log, (QStringList{"first sleeps", "manager sleeps", "allow"}));
    log.clear();
    emit source->systemHasPoweredOn();
    // Waking needs no answer to the source, so neither "allow" nor "cancel" follows.
    EXPECT_EQ(log, (QStringList{"first wakes", "manager wakes"}));
    QCPower::unregisterTargetForSleep(&first);
    QCPower::unregisterTargetForSleep(&manager);
}

TEST_F(PowerTest, WithoutPowerEventsTargetsAreKeptAndOnlyAFailureIsAnError)
{
    // A system without a power manager is usual and says so only when
    // everything is logged; a power manager that cannot be listened to is an
    // error.
    struct Case {
        PowerEventSource::Start started;
        double logLevel;
        QString expected; // the line's level and text; empty: nothing logged
    };
    const QString absent = QStringLiteral(
        "registerForSleepNotifications - No login manager (systemd-logind) answers on the system bus: sleep and wake are not watched.");
    const QString failed =
        QStringLiteral("registerForSleepNotifications - Listening to the login manager (systemd-logind) for sleep and wake failed.");
    // The same absence is tried at two log levels: 2.0 hides its debug line and 1.0 shows it. A
    // failure shows at 2.0 already.
    const Case cases[] = {
        {PowerEventSource::Start::Absent, 2.0, QString()},
        {PowerEventSource::Start::Absent, 1.0, QStringLiteral("DEBUG - ") + absent},
        {PowerEventSource::Start::Failed, 2.0, QStringLiteral("ERROR - ") + failed},
    };
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QCLogger &logger = QCLogger::sharedLogger();
        logger.setLogFilePath(logs.filePath(QStringLiteral("power.log")));
        // All cases write to one file. Without this the two lines of the debug case would still be
        // there for the error case, which would then count four.
        logger.clearLog();
        logger.setLogLevel(c.logLevel);
        // Must be set before the first registration below, since that is when the factory reads
        // it.
        started = c.started;
        sourcesMade = 0;
        Target one("one", &log);
        Target two("two", &log);
        QCPower::registerTargetForSleep(&one);
        QCPower::registerTargetForSleep(&two);
        // This tells whether a source is listening, not whether there are targets: both are kept
        // in the list all the same.
        EXPECT_FALSE(QCPower::isRegisteredForSleepNotifications());
        EXPECT_EQ(QCPower::targets().size(), 2);
        EXPECT_EQ(sourcesMade, 1); // tried again only once the list is empty
        QCPower::unregisterTargetForSleep(&one);
        QCPower::unregisterTargetForSleep(&two);
        // The list was emptied just above, so this is a second attempt, and it accounts for the
        // second log line expected below.
        QCPower::registerTargetForSleep(&one);
        EXPECT_EQ(sourcesMade, 2);
        QCPower::unregisterTargetForSleep(&one);

        // Each failed attempt is logged once: "<LEVEL> - <time> <function> - <text>".
        QStringList lines;
        // Keeps only lines that carry the function name between its separators, so other messages
        // in the log do not disturb the count.
        for (const QString &line : logger.logContents().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" registerForSleepNotifications - ")))
                lines << line;
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 2) << logger.logContents().toStdString();
        // The expected text is split at its first " - " because the real line has the time in
        // between: "DEBUG - " must open the line, and the part from
        // "registerForSleepNotifications" on must close it. The time itself is not compared.
        for (const QString &line : lines) {
            EXPECT_TRUE(line.startsWith(c.expected.section(QStringLiteral(" - "), 0, 0) + QStringLiteral(" - ")))
                << line.toStdString();
            EXPECT_TRUE(line.endsWith(c.expected.section(QStringLiteral(" - "), 1))) << line.toStdString();
        }
    }
}
