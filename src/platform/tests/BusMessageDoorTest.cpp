// The door before an object on the bus, on a private bus: what it measures
// of a call before any conversion, what it refuses never reaches the object,
// what it lets through does, and a door taken away checks nothing more.
#include "EventLoopWait.h"
#include "PrivateBusDaemon.h"

#include "platform/BusMessageDoor.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QMutex>

#include <gtest/gtest.h>

namespace {

const QString kDoorPath = QStringLiteral("/door");
const QString kPathBeside = QStringLiteral("/beside");
const QString kDoorInterface = QStringLiteral("com.quenlo.DoorTest");
const QString kRefusedError = QStringLiteral("com.quenlo.DoorTest.Refused");

// The object behind the door: the members of the calls that reach it.
class Recorder : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        received.append(message.member());
        if (message.isReplyRequired())
            connection.send(message.createReply(QStringLiteral("reached")));
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }
    QStringList received;
};

// What the door measured of a call, on the bus thread.
struct Measure {
    QString member;
    QString signature;
    bool wantsReply = false;
    qsizetype text0 = -2, text1 = -2;
    qsizetype list0 = -2, list1 = -2;
    qsizetype longest0 = -2, longest1 = -2;
};

class BusMessageDoorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "no message bus daemon for a private bus";
        server = bus.connect(QStringLiteral("server"));
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(server.isConnected() && client.isConnected());
        ASSERT_TRUE(server.registerVirtualObject(kDoorPath, &behind));
        ASSERT_TRUE(server.registerVirtualObject(kPathBeside, &beside));
        ASSERT_TRUE(BusMessageDoor::install(server, kDoorPath, [this](const BusIncomingCall &call) {
            Measure m;
            m.member = call.member();
            m.signature = call.signature();
            m.wantsReply = call.wantsReply();
            m.text0 = call.textLength(0);
            m.text1 = call.textLength(1);
            m.list0 = call.listLength(0);
            m.list1 = call.listLength(1);
            m.longest0 = call.longestListEntry(0);
            m.longest1 = call.longestListEntry(1);
            QMutexLocker locker(&mutex);
            measured.append(m);
            if (m.member == QLatin1String("refuse"))
                return BusMessageDoor::Verdict {kRefusedError, QStringLiteral("refused at the door")};
            return BusMessageDoor::Verdict {};
        }));
    }
    void TearDown() override
    {
        if (server.isConnected())
            BusMessageDoor::remove(server, kDoorPath);
    }

    QDBusMessage call(const QString &path, const QString &member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server.baseService(), path, kDoorInterface, member);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message, 20000);
        testwait::waitFor([&] { return pending.isFinished(); }, 25000);
        return pending.reply();
    }
    bool sendOneWay(const QString &member)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server.baseService(), kDoorPath, kDoorInterface, member);
        return client.send(message);
    }
    QList<Measure> measures()
    {
        QMutexLocker locker(&mutex);
        return measured;
    }

    PrivateBusDaemon bus;
    QDBusConnection server {QString()};
    QDBusConnection client {QString()};
    Recorder behind;
    Recorder beside;
    QMutex mutex;
    QList<Measure> measured;
};

} // namespace

TEST_F(BusMessageDoorTest, MeasuresTextsAndListsAsQtWouldCountThem)
{
    const QString accents = QStringLiteral("d\u00e9j\u00e0");                    // two bytes each for é and à
    const QString beyondThePlane = QString::fromUtf8("\xF0\x9F\x98\x80ok"); // one character, two UTF-16 units
    const struct {
        const char *name;
        QVariantList arguments;
        qsizetype text0, text1, list0, list1, longest0, longest1;
    } cases[] = {
        {"plain text and a flag", {QStringLiteral("plain"), true}, 5, -1, -1, -1, -1, -1},
        {"text of several bytes per character", {accents, beyondThePlane}, 4, 4, -1, -1, -1, -1},
        {"an empty text", {QString()}, 0, -1, -1, -1, -1, -1},
        {"a list and a text", {QStringList {QStringLiteral("x"), accents + beyondThePlane, QStringLiteral("yy")}, QStringLiteral("t")},
         -1, 1, 3, -1, 8, -1},
        {"an empty list", {QStringList {}}, -1, -1, 0, -1, 0, -1},
        {"numbers", {42u, 7}, -1, -1, -1, -1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = measures().size();
        const QDBusMessage reply = call(kDoorPath, QStringLiteral("measure"), c.arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        ASSERT_EQ(measures().size(), before + 1);
        const Measure m = measures().constLast();
        EXPECT_EQ(m.member, QStringLiteral("measure"));
        EXPECT_TRUE(m.wantsReply);
        EXPECT_EQ(m.text0, c.text0);
        EXPECT_EQ(m.text1, c.text1);
        EXPECT_EQ(m.list0, c.list0);
        EXPECT_EQ(m.list1, c.list1);
        EXPECT_EQ(m.longest0, c.longest0);
        EXPECT_EQ(m.longest1, c.longest1);
    }
    // Each call the door let through reached the object.
    EXPECT_EQ(behind.received.size(), qsizetype(std::size(cases)));
}

TEST_F(BusMessageDoorTest, ARefusedCallIsAnsweredAtTheDoorAndNeverReachesTheObject)
{
    const QDBusMessage refused = call(kDoorPath, QStringLiteral("refuse"), {QString(4 * 1024 * 1024, QLatin1Char('r'))});
    ASSERT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), kRefusedError);
    EXPECT_EQ(refused.errorMessage(), QStringLiteral("refused at the door"));

    // Refused without a reply asked: nothing answers, nothing reaches the object.
    ASSERT_TRUE(sendOneWay(QStringLiteral("refuse")));
    // Calls from one connection arrive in order: once this one has reached
    // the object, any earlier one let through would have too.
    ASSERT_EQ(call(kDoorPath, QStringLiteral("after"), {}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(behind.received, QStringList {QStringLiteral("after")});
    ASSERT_EQ(measures().size(), 3);
    EXPECT_FALSE(measures().at(1).wantsReply);

    // Another path is not the door's: its calls reach their object unmeasured.
    ASSERT_EQ(call(kPathBeside, QStringLiteral("refuse"), {}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(beside.received, QStringList {QStringLiteral("refuse")});
    EXPECT_EQ(measures().size(), 3);
}

TEST_F(BusMessageDoorTest, ADoorTakenAwayChecksNothingMore)
{
    BusMessageDoor::remove(server, kDoorPath);
    const QDBusMessage reply = call(kDoorPath, QStringLiteral("refuse"), {});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    EXPECT_EQ(behind.received, QStringList {QStringLiteral("refuse")});
    EXPECT_TRUE(measures().isEmpty());
}
