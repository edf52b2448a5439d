// Calls any process of the user's session could make to the helper's engine:
// devices and pipes as uploads, arguments of tens of megabytes, values no
// command takes, bursts of thousands of calls. Each is refused with a clear
// error or folded, nothing outside the library is touched, the helper keeps
// answering and its memory stays bounded, and SIGTERM still ends it within
// seconds.
#include "MountedHelperFixture.h"

#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "foundation/QCError.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// What an engine call answered: a D-Bus error's name and text, or the text of
// the engine's own packed error ("" for none).
struct Answer {
    QString busError;
    QString text;
    bool answered = false;
};

// The helper's resident memory in kB, read from its own /proc entry (by its PID).
qint64 residentKB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class HelperBadCallsTest : public MountedHelperFixture {
protected:
    void addAccountDocuments() override
    {
        folder = server.addFolder(email, QStringLiteral("Projects"));
        notes = server.addFile(email, QStringLiteral("Notes.pdf"), QStringLiteral("application/pdf"), "the notes");
    }
    QStringList expectedAllItems() const override { return {QStringLiteral("Notes.pdf")}; }

    // A call of tens of megabytes passes through the caller's marshalling and
    // the bus daemon before the helper sees it, each a matter of seconds on
    // a busy machine: what is checked is the refusal, so its wait is long.
    static constexpr int kCallMsec = 120000;

    // The call's answer, the service spinning meanwhile.
    QDBusMessage call(const QString &interface, const QString &member, const QVariantList &arguments, int timeout = kCallMsec)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath, interface, member);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        QDBusPendingCall pending = busConnection().asyncCall(message, timeout);
        spinUntil([&] { return pending.isFinished(); }, timeout + 5000);
        return pending.reply();
    }

    Answer command(const QString &member, const QVariantList &arguments)
    {
        const QDBusMessage reply = call(QGEngineServerInterfaceName, member, arguments);
        Answer answer;
        answer.answered = reply.type() == QDBusMessage::ReplyMessage || reply.type() == QDBusMessage::ErrorMessage;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            answer.busError = reply.errorName();
            answer.text = reply.errorMessage();
        } else if (!reply.arguments().isEmpty() && reply.arguments().constFirst().typeId() == QMetaType::QByteArray) {
            const QByteArray packed = reply.arguments().constFirst().toByteArray();
            if (!packed.isEmpty())
                answer.text = QCError::fromPackedDictionary(QGPackedValueCoding::decodeMap(packed)).localizedDescription();
        }
        return answer;
    }

    bool ping()
    {
        return call(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"), {}, kEffectMsec).type() == QDBusMessage::ReplyMessage;
    }

    // A one-way command, sent without waiting.
    bool send(const QString &member)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath,
                                                              QGEngineServerInterfaceName, member);
        message.setAutoStartService(false);
        return busConnection().send(message);
    }

    qsizetype documentListSaves() const { return helperLog().count(QStringLiteral("Document list saved")); }

    QString folder;
    QString notes;
};

TEST_F(HelperBadCallsTest, EveryBadCallIsRefusedAndTheHelperKeepsAnswering)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString pipe = outside.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    const QString deviceLink = outside.filePath(QStringLiteral("zeros.pdf"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), deviceLink));
    const QString decoy = outside.filePath(QStringLiteral("decoy.txt"));
    {
        QFile file(decoy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left alone");
    }
    const QDateTime decoyStamp = QFileInfo(decoy).lastModified();

    const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString longText(QGEngineServerCommandsProtocol::kMaximumTextLength + 1, QLatin1Char('n'));
    QStringList manyIDs;
    for (qsizetype i = 0; i <= QGEngineServerCommandsProtocol::kMaximumListLength; ++i)
        manyIDs.append(QStringLiteral("document:%1").arg(i));
    const struct {
        const char *name;
        QString member;
        QVariantList arguments;
        QString busError; // the D-Bus error expected; empty: the engine's own answer
        QString text;     // in the answer's text
    } cases[] = {
        {"/dev/zero as one upload", QStringLiteral("uploadFileAtPathallowConversionpostURL"), {QStringLiteral("/dev/zero"), false, QString()},
         QString(), QStringLiteral("not a file or a folder")},
        {"/dev/urandom as one upload", QStringLiteral("uploadFileAtPathallowConversionpostURL"),
         {QStringLiteral("/dev/urandom"), false, QString()}, QString(), QStringLiteral("not a file or a folder")},
        {"a link to /dev/zero named like a document", QStringLiteral("uploadFileAtPathallowConversionpostURL"), {deviceLink, false, QString()},
         QString(), QStringLiteral("not a file or a folder")},
        {"a named pipe as one upload", QStringLiteral("uploadFileAtPathallowConversionpostURL"), {pipe, false, QString()}, QString(),
         QStringLiteral("not a file or a folder")},
        {"a named pipe among uploads", QStringLiteral("uploadFilesAtPathsallowConversionpostURL"), {QStringList {pipe}, false, QString()},
         QString(), QStringLiteral("not a file or a folder")},
        {"a named pipe uploaded into a folder", QStringLiteral("uploadFilesAtPathsdestinationFolderResourceIDallowConversion"),
         {QStringList {pipe}, folder, false}, QString(), QStringLiteral("not a file or a folder")},
        {"a folder name of 70 MB", QStringLiteral("createFolderWithName"), {QString(70 * 1024 * 1024, QLatin1Char('a'))}, invalidArgs,
         QStringLiteral("characters long")},
        {"a folder name just past the bound", QStringLiteral("createFolderWithName"), {longText}, invalidArgs, QStringLiteral("characters long")},
        {"a new name past the bound", QStringLiteral("renameDocumentWithResourceIDnewName"), {notes, longText}, invalidArgs,
         QStringLiteral("characters long")},
        {"a list of identifiers past the bound", QStringLiteral("deleteDocumentsWithResourceIDsmoveToTrash"), {manyIDs, true}, invalidArgs,
         QStringLiteral("entries")},
        {"an unknown local format", QStringLiteral("setLocalCacheFormatForGoogleDocuments"), {QStringLiteral("exe")}, invalidArgs,
         QStringLiteral("not a local cache format")},
        {"a local format of 10 MB", QStringLiteral("setLocalCacheFormatForGoogleSpreadsheets"), {QString(10 * 1024 * 1024, QLatin1Char('f'))},
         invalidArgs, QStringLiteral("characters long")},
        {"a command the engine does not have", QStringLiteral("formatTheDisk"), {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
         QStringLiteral("formatTheDisk")},
        {"arguments of other types", QStringLiteral("createFolderWithName"), {42}, invalidArgs, QStringLiteral("takes arguments of types")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = command(c.member, c.arguments);
        ASSERT_TRUE(answer.answered) << "no answer: the helper stopped answering";
        EXPECT_EQ(answer.busError, c.busError) << qPrintable(answer.text);
        EXPECT_TRUE(answer.text.contains(c.text)) << qPrintable(answer.text);
        ASSERT_TRUE(ping()) << "the helper no longer answers";
        const qint64 resident = residentKB(helperProcess().processId());
        EXPECT_LT(resident, 1024 * 1024) << "the helper holds " << resident << " kB";
    }

    // Nothing of it reached the settings, the account or the file outside.
    const QVariantMap defaults = PropertyList::readFile(helperDefaultsPath()).toMap();
    EXPECT_FALSE(defaults.contains(QStringLiteral("QGLocalCacheFormatForGoogleDocuments")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("QGLocalCacheFormatForGoogleSpreadsheets")));
    EXPECT_TRUE(uploadsStarted().isEmpty());
    EXPECT_EQ(itemsTitled(QStringLiteral("Notes.pdf")).size(), 1);
    QFile file(decoy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("left alone"));
    EXPECT_EQ(QFileInfo(decoy).lastModified(), decoyStamp);

    // A known format is still taken.
    EXPECT_EQ(command(QStringLiteral("setLocalCacheFormatForGoogleDocuments"), {QStringLiteral("html")}).busError, QString());
    EXPECT_TRUE(spinUntil([&] {
        return PropertyList::readFile(helperDefaultsPath()).toMap().value(QStringLiteral("QGLocalCacheFormatForGoogleDocuments")).toString()
               == QLatin1String("html");
    }));
}

TEST_F(HelperBadCallsTest, SigtermEndsTheHelperWithinSecondsAfterAHugeCall)
{
    EXPECT_EQ(command(QStringLiteral("createFolderWithName"), {QString(70 * 1024 * 1024, QLatin1Char('a'))}).busError,
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    ASSERT_TRUE(ping());
    // Its names are given back and its volume let go of, each bounded by a few seconds.
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(helperProcess().processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return !helperRunning(); }, kStopMsec));
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(helperProcess().exitCode(), 0);
    EXPECT_FALSE(mounted());
}

TEST_F(HelperBadCallsTest, ABurstOfSaveCallsCostsOneOrTwoSavesAndSigtermStillEndsTheHelper)
{
    const qsizetype before = documentListSaves();
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(send(QStringLiteral("savePersistentDocumentsList")));
    // Calls of one connection are served in order: this one is answered once
    // every save asked before it has been taken.
    const Answer answer = command(QStringLiteral("docListFeedPostLinkAvailable"), {});
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.busError, QString()) << qPrintable(answer.text);
    ASSERT_TRUE(spinUntil([&] { return documentListSaves() > before; })) << "the list was never saved";
    EXPECT_TRUE(testwait::waitPast(QGEngineServerConnectionController::kFoldedWorkLongestWaitMsec + kHelperRoomMsec));
    EXPECT_LE(documentListSaves() - before, 2);

    // Another burst, and SIGTERM right behind it: the helper ends with its saves.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(send(QStringLiteral("savePersistentDocumentsList")));
    ::kill(pid_t(helperProcess().processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return !helperRunning(); }, kStopMsec));
    EXPECT_EQ(helperProcess().exitCode(), 0);
    EXPECT_FALSE(mounted());
}

TEST_F(HelperBadCallsTest, RefusedHugeListsLeaveNoMemoryBehind)
{
    QStringList million;
    million.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        million.append(QStringLiteral("document:%1").arg(i));
    ASSERT_TRUE(ping());
    const qint64 before = residentKB(helperProcess().processId());
    ASSERT_GT(before, 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Answer answer = command(QStringLiteral("deleteDocumentsWithResourceIDsmoveToTrash"), {million, true});
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.busError, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        EXPECT_TRUE(answer.text.contains(QStringLiteral("1000000 entries long"))) << qPrintable(answer.text);
    }
    ASSERT_TRUE(ping());
    // Each list is about 22 MB on the bus; what held it goes back.
    qint64 resident = 0;
    EXPECT_TRUE(spinUntil([&] {
        resident = residentKB(helperProcess().processId());
        return resident < before + 24 * 1024;
    })) << "the helper went from " << before << " kB to " << resident << " kB";
    EXPECT_EQ(itemsTitled(QStringLiteral("Notes.pdf")).size(), 1);
}
