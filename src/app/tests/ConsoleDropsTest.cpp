// Files dropped on the console's drop zone: what is taken, what reaches the
// service, and how a refused upload is reported.
#include "ConsoleFixture.h"

#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsStore.h"
#include "sync/QCErrorDelegateProtocol.h"
#include "syncengine/QGSyncManager.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Keeps the messages in order of arrival, so a test can look for one among several.
class RecordedErrors : public QCErrorDelegateProtocol {
public:
    void encounteredError(const QCError &error) override { messages.append(error.message()); }
    QStringList messages;
};

} // namespace

class ConsoleDropsTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the set-up would carry on with no server; the check after openSignedIn is there for the
        // same reason.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid());
        openSignedIn();
        ASSERT_FALSE(HasFatalFailure());
        // The data layer hands out a more general type, and the cast gives null if another engine
        // is behind it. The delegate is a fixture member, so it lasts through the whole test body.
        auto *manager = dynamic_cast<QGSyncManager *>(dataLayer().syncManager());
        ASSERT_NE(manager, nullptr);
        manager->addErrorDelegate(&errors);
    }

    // The name may contain folders, as in "Old Stuff.app/inside.txt"; the missing ones are made
    // first. The file is closed on return, so the bytes are on disk before the path is used.
    // EXPECT is used because ASSERT can't return from a function with a result.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The event takes only a raw pointer to this data, so the caller must keep the returned object
    // alive for as long as the event is used.
    static std::unique_ptr<QMimeData> filesData(const QStringList &paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    // The zone's answer to the drag, then to the drop.
    std::pair<Qt::DropAction, bool> dropOnZone(const QStringList &paths)
    {
        const std::unique_ptr<QMimeData> data = filesData(paths);
        // Copy, move and link are all offered, so the zone has to choose copy itself. The drop is
        // performed even if the drag was refused, which lets a test see the refusal at the drop as
        // well.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        const Qt::DropAction entered = console().dragViewDraggingEntered(console().uploadDropZone(), &event);
        return {entered, console().dragViewPerformDragOperation(console().uploadDropZone(), &event)};
    }

    bool serverHasTitle(const QString &title) const
    {
        // The cast is needed to reach the store from a const method; it is only read here. An
        // unknown account counts as not having the title.
        const DocsAccount *account = const_cast<DocsService &>(server).store().account(email);
        if (!account)
            return false;
        for (const DocsItem *item : account->items()) {
            if (item->title == title)
                return true;
        }
        return false;
    }

    QTemporaryDir folder;
    RecordedErrors errors;
};

TEST_F(ConsoleDropsTest, AFileWithAnOddNameDroppedOnTheZoneIsUploadedAndTheReminderShown)
{
    // Accents, curly quotes, an apostrophe and a double space must all survive the file URL and
    // the upload, since the title is compared exactly, ".txt" included.
    const QString name = QStringLiteral("Résumé “final” it's  draft.txt");
    const QString path = writeFile(name, "hello");
    const auto [entered, performed] = dropOnZone({path});
    EXPECT_EQ(entered, Qt::CopyAction);
    EXPECT_TRUE(performed);
    // alertTitles returns every alert since the fixture was set up, so this also shows that
    // signing in raised none. The reminder must be there when the drop returns; the upload may
    // arrive later, hence the wait below.
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Important Reminder")});
    EXPECT_TRUE(spinUntil([&] { return serverHasTitle(name); })) << "the service never got the file";
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConsoleDropsTest, RefusedDropsSayWhetherAFileOrAFolderFailedAndUploadNothing)
{
    const QString pipe = folder.filePath(QStringLiteral("pipe.txt"));
    // A named pipe has an acceptable extension but is no regular file. Opening one for reading
    // normally blocks until a writer appears, so an upload that tried it could hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString package = folder.filePath(QStringLiteral("Old Stuff.app"));
    ASSERT_TRUE(QDir().mkpath(package));
    writeFile(QStringLiteral("Old Stuff.app/inside.txt"), "inside");
    // Signing in has already sent requests; only those from this index on are examined at the end.
    const qsizetype requestsBefore = server.requests().size();

    const struct {
        QStringList paths;
        QString message;
    } cases[] = {
        {{pipe}, QStringLiteral("File upload failed.")},
        {{package}, QStringLiteral("Folder upload failed.")},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so a message left by the pipe can't satisfy the check for the
        // folder.
        errors.messages.clear();
        const auto [entered, performed] = dropOnZone(c.paths);
        Q_UNUSED(entered);
        EXPECT_FALSE(performed) << c.message.toStdString();
        EXPECT_TRUE(errors.messages.contains(c.message)) << errors.messages.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(alertTitles().contains(QStringLiteral("Important Reminder")));
    // Other requests may go on in the background, so only the method is checked: a POST would mean
    // an upload was started.
    for (qsizetype i = requestsBefore; i < server.requests().size(); ++i)
        EXPECT_NE(server.requests().at(i).method, QByteArray("POST")) << server.requests().at(i).path.toStdString();
}

TEST_F(ConsoleDropsTest, FilesOfNoSupportedKindAreRefusedBeforeTheDrop)
{
    const QString path = writeFile(QStringLiteral("tool.exe-unknown"), "bin");
    // Which extensions are taken depends on the account, so the test is skipped where this made-up
    // one would be accepted.
    if (QGDataLayer::supportsFileExtension(QStringLiteral("exe-unknown")))
        GTEST_SKIP() << "this account takes files of any kind";
    const std::unique_ptr<QMimeData> data = filesData({path});
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(console().dragViewDraggingEntered(console().uploadDropZone(), &event), Qt::IgnoreAction);
}

TEST_F(ConsoleDropsTest, DragsThatStartInTheDocumentTableAreNeverUploaded)
{
    EXPECT_TRUE(console().isDragFromDocumentTable(console().docListTableView()));
    // The viewport is a widget of its own inside the table, so comparing with the table alone
    // would miss it.
    EXPECT_TRUE(console().isDragFromDocumentTable(console().docListTableView()->viewport()));
    EXPECT_FALSE(console().isDragFromDocumentTable(console().uploadDropZone()));
    // Qt gives a null source for drags from other programs, which must not be mistaken for the
    // table's own.
    EXPECT_FALSE(console().isDragFromDocumentTable(nullptr));
}
