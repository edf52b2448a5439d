// The manager's start and stop as its observers see them: every list it
// empties and every activity that goes with them is announced, and a stop
// while the trash empties says the trash is no longer emptying.
#include "SyncEngineFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <QTemporaryDir>

// Starts and stops the sync manager while work is outstanding and compares its state with what it
// announces. Each test fills the service, starts the engine and calls countNotices only once the
// scene is set. From then on key changes are tallied in notices and the objects of removed
// activities are collected. Both are tied to observer, which TearDown detaches before the fixture
// takes the engine down.
class ManagerStartStopTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        ASSERT_TRUE(sources.isValid());
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), false);
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    }

    // The callbacks write to members of this class, so they are cut off first; otherwise the
    // notices of the fixture's own shutdown would still reach them.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        if (manager())
            QObject::disconnect(manager(), nullptr, &observer, nullptr);
        SyncEngineFixture::TearDown();
    }

    // Counts each change notice of the manager's observed keys from now on.
    void countNotices()
    {
        // A key seen for the first time starts at zero, so the map needs no preparation, and a key
        // that was not announced reads as 0.
        QObject::connect(manager(), &QGSyncManager::valueChanged, &observer, [this](const QString &key) { ++notices[key]; });
        NotificationCenter::defaultCenter().addObserver(&observer, QGSyncManagerActivityRemovedNotification, nullptr,
                                                        [this](const Notification &n) { removedActivities << n.object; });
    }

    QTemporaryDir sources;
    QObject observer;
    QHash<QString, int> notices;
    QList<const QObject *> removedActivities;
};

// Brings two kinds of work to a standstill, an emptying of the trash and two uploads, so that the
// stop has both to clear and to announce.
TEST_F(ManagerStartStopTest, AStopAnnouncesTheEmptiedListsTheirActivitiesAndTheTrashNoLongerEmptying)
{
    const QString trashed = server.addDocument(email, DocsService::Document, QStringLiteral("In the trash"), "t");
    server.setTrashed(email, trashed, true);
    server.addDocument(email, DocsService::Document, QStringLiteral("Kept"), "k");
    startEngine();
    ASSERT_TRUE(waitSettled());
    // emptyTrash needs something to delete, so the trashed document must have reached the data
    // layer first.
    ASSERT_TRUE(testwait::waitFor([] { return dataLayer().allDeletedProxies().size() == 1; }, 20000));
    manager()->setActiveFileUploadsNoticeDelay(0.05);
    manager()->setDelayedFileUploadsBatchSize(0);

    // Two uploads wait for the list's post link, and the trash's batch is held by the service.
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer().docListFeed();
    // Far longer than the 20000 allowed to the waits here, so the batch is still unanswered when
    // the manager stops.
    server.faults().setDelay(QStringLiteral("batch"), 120000);
    manager()->emptyTrash();
    ASSERT_TRUE(manager()->emptyingTrash());
    // Taken away only after the trash request is under way. Without the feed's post link the
    // uploads become active but cannot be sent.
    dataLayer().setDocListFeed(nullptr);
    QStringList paths;
    for (const char *name : {"one.bin", "two.bin"}) {
        paths << sources.filePath(QString::fromLatin1(name));
        writeFile(paths.last(), name);
    }
    ASSERT_TRUE(manager()->uploadFilesAtPaths(paths, false, QUrl(), nullptr, nullptr));
    ASSERT_TRUE(testwait::waitFor([] { return manager()->activeFileUploads().size() == 2; }, 20000));
    // The addresses are noted before the stop empties the list, and serve only to be compared with
    // the objects of the removal notices.
    QList<const QObject *> uploads;
    for (const QGDocProxyPtr &upload : manager()->activeFileUploads())
        uploads << upload.get();
    // Counting starts here, so the notices of adding the uploads are left out.
    countNotices();
    int trashNotices = 0;
    QObject::connect(manager(), &QGSyncManager::emptyingTrashChanged, &observer, [&trashNotices] { ++trashNotices; });

    dataLayer().stopSyncManager();
    EXPECT_FALSE(manager()->emptyingTrash());
    EXPECT_EQ(trashNotices, 1);
    EXPECT_EQ(notices.value(QStringLiteral("emptyingTrash")), 1);
    EXPECT_TRUE(manager()->activeFileUploads().isEmpty());
    // The list may be announced more than once as it empties, so only a minimum is asked for,
    // unlike the trash, whose change must come exactly once.
    EXPECT_GE(notices.value(QStringLiteral("activeFileUploads")), 1);
    EXPECT_GE(notices.value(QStringLiteral("activities")), 1);
    // Each activity is said to be gone, once.
    EXPECT_EQ(removedActivities.size(), 2);
    // Two removals in total and each upload among them means one apiece.
    for (const QObject *upload : std::as_const(uploads))
        EXPECT_TRUE(removedActivities.contains(upload));

    // A start finds nothing to empty and announces nothing of the lists.
    notices.clear();
    // The connections stay in place across the restart; only the tallies are reset, so what
    // follows belongs to the start alone.
    removedActivities.clear();
    dataLayer().setDocListFeed(feed);
    dataLayer().startSyncManager();
    EXPECT_TRUE(notices.value(QStringLiteral("activeFileUploads")) == 0 && notices.value(QStringLiteral("emptyingTrash")) == 0);
    EXPECT_TRUE(removedActivities.isEmpty());
    EXPECT_FALSE(manager()->emptyingTrash());
}

// Asks for moves in an empty queue, with a document that has no transfer and with none at all.
// Nothing can change, yet observers must hear of each request.
TEST_F(ManagerStartStopTest, AMoveInTheQueueIsAnnouncedEvenWhenNothingCanMove)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Synced"), "s");
    startEngine();
    ASSERT_TRUE(waitSettled());
    countNotices();
    int queueNotices = 0;
    QObject::connect(manager(), &QGSyncManager::activeFileTransfersChanged, &observer, [&queueNotices] { ++queueNotices; });
    const QGDocProxyPtr document = dataLayer().docProxiesDictionary().isEmpty() ? QGDocProxyPtr()
                                                                                 : dataLayer().docProxiesDictionary().cbegin().value();
    // The front, a place past the end and a negative index, each tried with both documents: 3 x 2
    // = 6 calls and so 6 notices.
    for (int index : {0, 3, -1}) {
        manager()->moveTransferForFileToQueueIndex(document, index);
        manager()->moveTransferForFileToQueueIndex(QGDocProxyPtr(), index);
    }
    EXPECT_EQ(queueNotices, 6);
    EXPECT_EQ(notices.value(QStringLiteral("activeFileTransfers")), 6);
    EXPECT_TRUE(manager()->activeFileTransfers().isEmpty());
}
