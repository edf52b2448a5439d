// Revealing a file: the desktop's file manager is asked over the bus to show
// it selected; without one, or when it refuses, the containing folder opens.
#include "EventLoopWait.h"
#include "PrivateBusDaemon.h"
#include "platform/Workspace.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's file manager on the private bus. It records the addresses it is
// asked to show and answers with success or, when `refuse` is set, with an error.
class FakeFileManager : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false leaves any other call to Qt, which answers the caller with an error.
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") || message.member() != QLatin1String("ShowItems"))
            return false;
        const QVariantList args = message.arguments();
        // value(0) yields an invalid variant when the call has no arguments, so such a call
        // records nothing instead of crashing.
        shown.append(args.value(0).toStringList());
        connection.send(refuse ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no"))
                               : message.createReply());
        // Reaches the caller after the answer.
        connection.send(QDBusMessage::createSignal(message.path(), message.interface(), QStringLiteral("Answered")));
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

    QStringList shown;
    bool refuse = false;
};

// Counts the stand-in's "answered" signals that reached the caller: by then
// the caller has handled the answer sent before each.
class RevealAnswerCatcher : public QObject {
    Q_OBJECT
public slots:
    void caught() { ++count; }

public:
    int count = 0;
};

class WorkspaceRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Report #1 (draft).txt"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(bus.isUp());
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    void serve()
    {
        QDBusConnection service = bus.connect(QStringLiteral("fileManager"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
        ASSERT_TRUE(client.connect(QString(), QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
                                   QStringLiteral("Answered"), &answers, SLOT(caught())));
    }

    bool reveal()
    {
        // The callback notes the folder instead of opening it, so a test can tell whether the
        // fallback ran and with which path.
        return Workspace::showItemInFileManager(file, client, [this](const QString &folder) {
            openedFolders.append(folder);
            return true;
        });
    }

    QTemporaryDir dir;
    QString file;
    PrivateBusDaemon bus;
    // QDBusConnection has no default constructor; the empty name gives an unconnected one until
    // SetUp replaces it.
    QDBusConnection client{QString()};
    FakeFileManager manager;
    RevealAnswerCatcher answers;
    QStringList openedFolders;
};

} // namespace

TEST_F(WorkspaceRevealTest, TheFileManagerShowsTheFileByItsAddress)
{
    serve();
    EXPECT_TRUE(reveal());
    ASSERT_TRUE(testwait::waitFor([this] { return !manager.shown.isEmpty(); }));
    // The name's spaces, '#' and parentheses survive as an encoded file address.
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(QUrl(manager.shown.first()).toLocalFile(), file);
    // The signal was sent after the reply, so a count of 1 means the reply has been handled. Only
    // then does an empty folder list prove that no fallback followed.
    ASSERT_TRUE(testwait::waitFor([this] { return answers.count == 1; }));
    EXPECT_TRUE(openedFolders.isEmpty());
}

TEST_F(WorkspaceRevealTest, WithoutAFileManagerTheFolderOpens)
{
    EXPECT_TRUE(reveal());
    ASSERT_TRUE(testwait::waitFor([this] { return !openedFolders.isEmpty(); }));
    EXPECT_EQ(openedFolders, QStringList{QDir(dir.path()).absolutePath()});
}

TEST_F(WorkspaceRevealTest, WithoutABusTheFolderOpensAtOnce)
{
    const QDBusConnection none(QStringLiteral("no-such-connection"));
    EXPECT_TRUE(Workspace::showItemInFileManager(file, none, [this](const QString &folder) {
        openedFolders.append(folder);
        return true;
    }));
    // Checked without waiting: with no connection the callback must have run before the call
    // returned.
    EXPECT_EQ(openedFolders, QStringList{QDir(dir.path()).absolutePath()});
}

TEST_F(WorkspaceRevealTest, ARefusalOpensTheFolderInstead)
{
    serve();
    manager.refuse = true;
    // The call reports true even here, since the refusal arrives only later, through the event
    // loop.
    EXPECT_TRUE(reveal());
    ASSERT_TRUE(testwait::waitFor([this] { return !openedFolders.isEmpty(); }));
    // The file manager was asked exactly once before the folder opened.
    EXPECT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(openedFolders, QStringList{QDir(dir.path()).absolutePath()});
}

#include "WorkspaceRevealTest.moc"
