// Dropped folders and large drops, against the local document service: a
// tree arrives with its structure, the batches of a drop, and the items of a
// drop that cannot go.

#include "SyncEngineFixture.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedDocList.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <QTemporaryDir>

#include <sys/stat.h>

// Drops files and folders into the sync manager and checks what arrives in the local document
// service's store. SetUp brings the engine to a settled state and shortens the manager's delays.
// Each test then writes its sources into a temporary directory, passes the paths to
// uploadFilesAtPaths, and waits until uploadsDone holds and an expected title is in the store.
// Both halves of that wait matter: uploadsDone also holds for a manager that was given nothing,
// and a title can be in the store while other uploads still run. Activity notices are counted in
// placeholders, refusals are read from the recorded errors.
class FolderUploadTest : public SyncEngineFixture {
protected:
    // The policy is chosen before startEngine. Error recording and the placeholder count begin
    // only after waitSettled, so what the start itself reports or adds is not mistaken for an
    // effect of the drop.
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        ASSERT_TRUE(sources.isValid());
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), false);
        server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        ASSERT_TRUE(waitSettled());
        // ADropWaitsForTheDocumentListsPostLink waits out five of these intervals, so a short one
        // keeps that test quick.
        manager()->setPostLinkCheckInterval(0.01);
        manager()->setActiveFileUploadsNoticeDelay(0.05);
        recordErrors();
        NotificationCenter::defaultCenter().addObserver(&observer, QGSyncManagerActivityAddedNotification, nullptr,
                                                        [this](const Notification &) { ++placeholders; });
    }

    // Callers pass nested names such as "Tree/Middle/file-1-00.txt" without making the folders
    // first, so they rely on writeFile to create them.
    QString sourceFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = sources.filePath(relative);
        writeFile(path, bytes);
        return path;
    }

    // An upload passes through several lists on its way, so one empty list proves little; every
    // stage has to be empty at the same moment, and no check of the delayed ones may be under way.
    static bool uploadsDone()
    {
        QGSyncManager *m = manager();
        return m->delayedFileUploadsCount() == 0 && !m->checkingDelayedFileUploads() && m->activeFileUploads().isEmpty()
               && m->activeFolderUploads().isEmpty() && m->runningFileUploads().isEmpty();
    }

    // Looks in the service's store and not at the engine's proxies, so a hit means the item really
    // arrived. The first match wins, which is why the tests use distinct titles. The pointer
    // belongs to the store; null means not there or trashed, and the waits use it as "not yet".
    const DocsItem *itemTitled(const QString &title)
    {
        for (const DocsItem *item : server.store().account(email)->items()) {
            if (item->title == title && !item->trashed)
                return item;
        }
        return nullptr;
    }

    // Titles of the items filed in the folder, sorted.
    QStringList titlesIn(const QString &folderID)
    {
        QStringList out;
        for (const DocsItem *item : server.store().account(email)->items()) {
            // Items at the top of the account have no parents, so they show up in no folder's
            // list.
            if (item->parents.contains(folderID) && !item->trashed)
                out.append(item->title);
        }
        // The sort is case-sensitive and puts capitals first: "Sub" comes before "good.txt". Lists
        // written out by hand in the tests have to follow that order.
        out.sort();
        return out;
    }

    // Deleted with its contents when the test object goes, so sources need no cleaning up.
    QTemporaryDir sources;
    QObject observer;
    int placeholders = 0;
};

// Three nested levels of 40 files each. With the subfolders and the empty file, Tree should hold
// 41 entries, Middle 42 and Deep 40.
TEST_F(FolderUploadTest, ADroppedTreeArrivesWithItsStructure)
{
    manager()->setDelayedFileUploadsCheckTimeInterval(0.05);
    QStringList expected[3];
    const QString levels[3] = {QStringLiteral("Tree"), QStringLiteral("Tree/Middle"), QStringLiteral("Tree/Middle/Deep")};
    for (int level = 0; level < 3; ++level) {
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("file-%1-%2.txt").arg(level).arg(i, 2, 10, QLatin1Char('0'));
            // The bytes encode the place in the tree: level 2, index 7 gives "file-2-07.txt"
            // holding "207". A file whose content was swapped with another's would therefore be
            // noticed.
            sourceFile(levels[level] + QLatin1Char('/') + name, QByteArray::number(level * 100 + i));
            expected[level].append(name);
        }
    }
    // Hidden entries stay behind; an empty file is a file all the same.
    sourceFile(QStringLiteral("Tree/.hidden.txt"), "secret");
    sourceFile(QStringLiteral("Tree/Middle/empty.txt"), QByteArray());
    expected[1].append(QStringLiteral("empty.txt"));
    expected[0].append(QStringLiteral("Middle"));
    expected[1].append(QStringLiteral("Deep"));

    QCError error;
    // No destination is given, so the tree should land at the top of the account, as the inRoot
    // check below confirms.
    ASSERT_TRUE(manager()->uploadFilesAtPaths({sources.filePath(QStringLiteral("Tree"))}, false, QUrl(), &error, nullptr))
        << error.localizedDescription().toStdString();
    // The order of the conditions matters: the last one dereferences the item for "Deep", which is
    // null until that folder exists on the service.
    ASSERT_TRUE(testwait::waitFor([&] { return itemTitled(QStringLiteral("Deep")) && uploadsDone() && titlesIn(itemTitled(QStringLiteral("Deep"))->resourceId).size() == 40; }, 60000));

    const DocsItem *tree = itemTitled(QStringLiteral("Tree"));
    const DocsItem *middle = itemTitled(QStringLiteral("Middle"));
    const DocsItem *deep = itemTitled(QStringLiteral("Deep"));
    ASSERT_TRUE(tree && middle && deep);
    EXPECT_TRUE(tree->inRoot);
    EXPECT_TRUE(tree->parents.isEmpty());
    EXPECT_FALSE(middle->inRoot);
    const QString ids[3] = {tree->resourceId, middle->resourceId, deep->resourceId};
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        // The folder names were appended last and have to move to the front, as titlesIn returns
        // its titles sorted.
        expected[level].sort();
        EXPECT_EQ(titlesIn(ids[level]), expected[level]);
    }
    EXPECT_EQ(itemTitled(QStringLiteral(".hidden.txt")), nullptr);
    EXPECT_EQ(server.store().read(itemTitled(QStringLiteral("file-2-07.txt"))->content), "207");
    EXPECT_EQ(itemTitled(QStringLiteral("empty.txt"))->content.size, 0);

    // The folder made at the top is a root folder of the data layer; its subfolder is not.
    const QGDocProxyPtr treeProxy = proxy(tree->resourceId);
    ASSERT_TRUE(treeProxy);
    EXPECT_TRUE(treeProxy->isRootFolderProxy());
    EXPECT_EQ(treeProxy->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    const QGDocProxyPtr middleProxy = proxy(middle->resourceId);
    ASSERT_TRUE(middleProxy);
    EXPECT_FALSE(middleProxy->isRootFolderProxy());
    EXPECT_TRUE(posted.errors.isEmpty());
    EXPECT_TRUE(manager()->failedFileUploads().isEmpty());
    EXPECT_TRUE(manager()->failedFolderUploads().isEmpty());
}

// 120 files go in runs of at most 50, a size the test leaves as the manager has it: 50, 50 and
// then 20.
TEST_F(FolderUploadTest, ALargeDropIsQueuedInBatches)
{
    // Slow enough that each batch can be seen on its own.
    manager()->setDelayedFileUploadsCheckTimeInterval(0.5);
    QStringList paths;
    for (int i = 0; i < 120; ++i)
        paths.append(sourceFile(QStringLiteral("drop/f%1.txt").arg(i), QByteArray::number(i)));

    ASSERT_TRUE(manager()->uploadFilesAtPaths(paths, false, QUrl(), nullptr, nullptr));
    // Recorded only: the first batch follows a moment later.
    EXPECT_EQ(placeholders, 0);
    EXPECT_EQ(manager()->delayedFileUploadsCount(), 120);
    EXPECT_TRUE(manager()->checkingDelayedFileUploads());

    // Each row is the state after one run: 120 - 50 = 70 waiting with 50 made, then 20 with 100,
    // then 0 with 120.
    const struct {
        qsizetype waiting;
        int made;
    } batches[] = {{70, 50}, {20, 100}, {0, 120}};
    for (const auto &batch : batches) {
        SCOPED_TRACE(batch.made);
        // The wait is for an exact count, so it must look while that count stands. A much shorter
        // check interval could let 70 pass unseen and the wait would time out.
        ASSERT_TRUE(testwait::waitFor([&] { return manager()->delayedFileUploadsCount() == batch.waiting; }, 20000));
        EXPECT_EQ(placeholders, batch.made);
    }
    // The run that made the last 20 found the list empty and stopped.
    EXPECT_FALSE(manager()->checkingDelayedFileUploads());
    ASSERT_TRUE(testwait::waitFor([&] { return uploadsDone(); }, 60000));
    // The numbers on either side of the first batch's edge, 49 and 50, and the two ends of the
    // drop.
    for (int i : {0, 49, 50, 119}) {
        const DocsItem *item = itemTitled(QStringLiteral("f%1.txt").arg(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(server.store().read(item->content), QByteArray::number(i));
    }
}

TEST_F(FolderUploadTest, ADropWaitsForTheDocumentListsPostLink)
{
    // Kept so that the same feed can be put back later. Without a feed there is no post link, and
    // the drop has nowhere to go.
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer().docListFeed();
    dataLayer().setDocListFeed(nullptr);
    const QString path = sourceFile(QStringLiteral("early.txt"), "early");
    ASSERT_TRUE(manager()->uploadFilesAtPaths({path}, false, QUrl(), nullptr, nullptr));
    // Past the first look at the drop and several more for the post link.
    ASSERT_TRUE(testwait::waitPast(intervalMs(QGSyncManager::FirstDelayedFileUploadsBatchDelay + 5 * manager()->postLinkCheckInterval())));
    // The drop is still only recorded: no activity was added and the file counts as delayed, so
    // waiting did not turn into a failure or a loss.
    EXPECT_EQ(placeholders, 0);
    EXPECT_EQ(manager()->delayedFileUploadsCount(), 1);
    dataLayer().setDocListFeed(feed);
    ASSERT_TRUE(testwait::waitFor([&] { return itemTitled(QStringLiteral("early.txt")) && uploadsDone(); }, 20000));
    // One placeholder in all: the repeated looks for the post link did not each add one.
    EXPECT_EQ(placeholders, 1);
}

// One folder mixes files that can go with three entries that cannot. Each refusal must leave its
// neighbours alone, including the file beside the refused link in Sub.
TEST_F(FolderUploadTest, ItemsThatCannotGoAreRefusedOneByOneAndTheRestArrives)
{
    manager()->setDelayedFileUploadsCheckTimeInterval(0.05);
    const QString root = sources.filePath(QStringLiteral("Mixed"));
    sourceFile(QStringLiteral("Mixed/good.txt"), "good");
    sourceFile(QStringLiteral("Mixed/zero.txt"), QByteArray());
    // Lies next to Mixed and not in it, so the only way to it from the drop is through the link
    // escape.txt.
    sourceFile(QStringLiteral("outside.txt"), "outside the drop");
    QDir().mkpath(root + QStringLiteral("/Sub"));
    sourceFile(QStringLiteral("Mixed/Sub/inner.txt"), "inner");
    // A link back up the tree (a loop if followed), one out of the drop, and a pipe.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/Sub/loop")));
    ASSERT_TRUE(QFile::link(sources.filePath(QStringLiteral("outside.txt")), root + QStringLiteral("/escape.txt")));
    // Opening a pipe for reading normally blocks until someone writes to it, so an upload that
    // tried to read this one could hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.txt")).constData(), 0600), 0);

    ASSERT_TRUE(manager()->uploadFilesAtPaths({root}, false, QUrl(), nullptr, nullptr));
    ASSERT_TRUE(testwait::waitFor([&] { return itemTitled(QStringLiteral("inner.txt")) && uploadsDone(); }, 30000));
    ASSERT_TRUE(waitSettled());

    const DocsItem *mixed = itemTitled(QStringLiteral("Mixed"));
    const DocsItem *sub = itemTitled(QStringLiteral("Sub"));
    ASSERT_TRUE(mixed && sub);
    EXPECT_EQ(titlesIn(mixed->resourceId), (QStringList{QStringLiteral("Sub"), QStringLiteral("good.txt"), QStringLiteral("zero.txt")}));
    EXPECT_EQ(titlesIn(sub->resourceId), QStringList{QStringLiteral("inner.txt")});
    // Following the link could have filed the content under the target's name or the link's own,
    // so both titles are looked for.
    EXPECT_EQ(itemTitled(QStringLiteral("outside.txt")), nullptr);
    EXPECT_EQ(itemTitled(QStringLiteral("escape.txt")), nullptr);
    EXPECT_EQ(itemTitled(QStringLiteral("pipe.txt")), nullptr);

    // Each refusal is its own error, naming its item.
    QStringList refused;
    // Takes the third space-separated word of the message as the item's path and keeps its last
    // part, so ".../Mixed/pipe.txt" becomes "pipe.txt". This holds only while the path has no
    // spaces.
    for (const QCError &error : std::as_const(posted.errors))
        refused.append(QFileInfo(error.userInfo().value(NSLocalizedDescriptionKey).toString().section(QLatin1Char(' '), 2, 2)).fileName());
    // Sorting leaves the order of the refusals out of the test; a second error for the same item
    // would still show as an extra entry.
    refused.sort();
    EXPECT_EQ(refused, (QStringList{QStringLiteral("escape.txt"), QStringLiteral("loop"), QStringLiteral("pipe.txt")}));
    // Nothing of the drop was touched.
    EXPECT_EQ(readAll(sources.filePath(QStringLiteral("outside.txt"))), "outside the drop");
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Sub/loop")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/pipe.txt")));
}

// Counterpart of the dropped tree, whose top folder is a root folder: here the destination is
// another folder, and the new one must not count as a root folder on either side.
TEST_F(FolderUploadTest, AFolderPostedIntoAnotherFolderIsNoRootFolder)
{
    manager()->setDelayedFileUploadsBatchSize(0);
    const QString parentID = server.addFolder(email, QStringLiteral("Parent"));
    dataLayer().refreshDocList();
    // Parent was added on the service while the engine ran, so it has no proxy until a refresh has
    // brought it in.
    ASSERT_TRUE(testwait::waitFor([&] { return proxy(parentID) && !dataLayer().refreshingDocList(); }, 20000));
    QDir().mkpath(sources.filePath(QStringLiteral("Child")));
    // The parent's content address serves as the destination of the drop.
    const QUrl contents(proxy(parentID)->representedObject()->contentSourceURLString());
    ASSERT_TRUE(manager()->uploadFilesAtPaths({sources.filePath(QStringLiteral("Child"))}, false, contents, nullptr, nullptr));
    ASSERT_TRUE(testwait::waitFor([&] { return itemTitled(QStringLiteral("Child")) && uploadsDone(); }, 20000));
    const DocsItem *child = itemTitled(QStringLiteral("Child"));
    EXPECT_EQ(child->parents, QStringList{parentID});
    EXPECT_FALSE(child->inRoot);
    ASSERT_TRUE(proxy(child->resourceId));
    EXPECT_FALSE(proxy(child->resourceId)->isRootFolderProxy());
}
