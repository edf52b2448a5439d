// The logind power source: where logind is not on the bus, and where a
// stand-in for it (on a private bus of the test's own) announces sleep and wake.
#include "EventLoopWait.h"
#include "PrivateBusDaemon.h"

#include "platform/LogindPowerEventSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using testwait::waitFor;

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// logind's Inhibit and nothing else: each call hands out the write end of a
// pipe, so the test can tell when the caller has let go of its inhibitor
// (the read end then sees the end of the pipe).
class FakeLogind : public QDBusVirtualObject {
public:
    ~FakeLogind() override
    {
        for (int fd : std::as_const(m_readEnds))
            ::close(fd);
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != kInterface || message.member() != QLatin1String("Inhibit"))
            return false;
        const QVariantList args = message.arguments();
        int ends[2];
        if (args.size() != 4 || args[3].toString() != QLatin1String("delay") || ::pipe2(ends, O_CLOEXEC) != 0) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unexpected inhibitor")));
            return true;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_readEnds << ends[0];
            m_whats << args[0].toString();
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    int inhibitors() const
    {
        QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_readEnds.size());
    }
    QStringList whats() const
    {
        QMutexLocker lock(&m_mutex);
        return m_whats;
    }
    // Whether the inhibitor handed out last is still held by someone.
    bool lastInhibitorHeld() const
    {
        QMutexLocker lock(&m_mutex);
        if (m_readEnds.isEmpty())
            return false;
        pollfd p{m_readEnds.last(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

private:
    mutable QMutex m_mutex;
    QList<int> m_readEnds;
    QStringList m_whats;
};

// Counts a signal caught on a connection. One the stand-in sends after
// another reaches the source's connection after it: once the source's
// connection has caught it, the earlier one has been delivered there too.
class LogindMarkerCatcher : public QObject {
    Q_OBJECT
public slots:
    void caught() { ++count; }

public:
    int count = 0;
};

const QString kMarker = QStringLiteral("TestMarker");

void announce(QDBusConnection &bus, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    ASSERT_TRUE(bus.send(signal));
}

} // namespace

TEST(LogindPowerEventSource, ABusWithoutLogindHasNoPowerEvents)
{
    // The session bus (or none at all) never carries logind.
    LogindPowerEventSource source(QDBusConnection::sessionBus());
    EXPECT_EQ(source.start(), PowerEventSource::Start::Absent);
    EXPECT_FALSE(source.holdsInhibitor());
    source.allowPowerChange();
    source.stop();
}

TEST(LogindPowerEventSource, PrepareForSleepBecomesSleepAndWakeAndTheInhibitorDelaysSleep)
{
    // A bus of the test's own: the stand-in logind is seen by no other test.
    PrivateBusDaemon bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no message bus daemon to stand in for the system bus";
    QDBusConnection client = bus.connect(QStringLiteral("power-source"));
    ASSERT_TRUE(client.isConnected());
    LogindPowerEventSource source(client);
    EXPECT_EQ(source.start(), PowerEventSource::Start::Absent); // logind is not there yet

    // The stand-in answers on a thread of its own: the source's calls block.
    QDBusConnection service = bus.connect(QStringLiteral("fake-logind"));
    QThread thread;
    FakeLogind logind;
    logind.moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(service.registerService(kService));
    ASSERT_TRUE(service.registerVirtualObject(kPath, &logind));

    int sleeps = 0;
    int wakes = 0;
    QObject::connect(&source, &PowerEventSource::systemWillSleep, [&] { ++sleeps; });
    QObject::connect(&source, &PowerEventSource::systemHasPoweredOn, [&] { ++wakes; });
    ASSERT_EQ(source.start(), PowerEventSource::Start::Listening);
    EXPECT_TRUE(source.holdsInhibitor());
    EXPECT_EQ(logind.whats(), QStringList{"sleep"});
    EXPECT_TRUE(logind.lastInhibitorHeld());

    // Sleep is announced, and may go ahead once it is answered.
    announce(service, true);
    ASSERT_TRUE(waitFor([&] { return sleeps == 1; }));
    EXPECT_EQ(wakes, 0);
    EXPECT_TRUE(logind.lastInhibitorHeld());
    source.allowPowerChange();
    EXPECT_FALSE(source.holdsInhibitor());
    EXPECT_TRUE(waitFor([&] { return !logind.lastInhibitorHeld(); }));

    // Woken, the source takes a new inhibitor for the next sleep.
    announce(service, false);
    ASSERT_TRUE(waitFor([&] { return wakes == 1; }));
    EXPECT_EQ(logind.inhibitors(), 2);
    EXPECT_TRUE(source.holdsInhibitor());
    EXPECT_TRUE(logind.lastInhibitorHeld());

    // Stopped, it lets go and hears nothing more.
    source.stop();
    EXPECT_TRUE(waitFor([&] { return !logind.lastInhibitorHeld(); }));
    LogindMarkerCatcher marker;
    ASSERT_TRUE(client.connect(QString(), kPath, kInterface, kMarker, &marker, SLOT(caught())));
    announce(service, true);
    ASSERT_TRUE(service.send(QDBusMessage::createSignal(kPath, kInterface, kMarker)));
    ASSERT_TRUE(waitFor([&] { return marker.count == 1; }));
    EXPECT_EQ(sleeps, 1);

    service.unregisterObject(kPath);
    thread.quit();
    thread.wait();
}

#include "LogindPowerEventSourceTest.moc"
