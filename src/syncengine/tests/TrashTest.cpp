// Housekeeping on the server, against the local document service: new
// folders, deletes to the trash and for good, the trash emptied, documents
// restored from it, and new uploads dropped.

#include "SyncEngineFixture.h"

#include "dataapi/GDataFeedDocList.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

// Runs the sync engine against a local document service and compares what the service stores, what
// the data layer's proxies say and what lies on disk. A test seeds the server, calls start() to
// bring the engine to a settled state, makes its manager calls and then waits for the answers that
// recorder() appends to told. Items seeded before start() can be looked up as proxies once it
// returns or soon after. Counts of the service's recorded requests show how much was sent, while
// posted.errors holds what the engine reported apart from the callbacks.
class TrashTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        // Two tests depend on the route named upload, one by forcing failures on it and one by
        // counting its requests, so the setting is fixed before the engine starts.
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), false);
        // Under this policy the seeded files have local copies once the engine has settled; two
        // tests assert a file at localPath() straight after start().
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    }

    // Seed the server before calling this. Errors are recorded after the engine has settled, so
    // posted.errors speaks of the steps a test takes itself and not of the first sync.
    void start()
    {
        startEngine();
        ASSERT_TRUE(waitSettled());
        recordErrors();
    }

    // Counts exact matches of the route over the whole recorded list, the first sync included. A
    // test that cares about one step takes the count before it and subtracts.
    int requestsOf(const QString &route)
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == route;
        return count;
    }

    bool onServer(const QString &resourceID) { return server.item(email, resourceID) != nullptr; }
    // False has two meanings here: the item is there but not trashed, or the service no longer has
    // it. A test that needs the first pairs this with onServer().
    bool trashedOnServer(const QString &resourceID)
    {
        const DocsItem *item = server.item(email, resourceID);
        return item && item->trashed;
    }

    // Each call of the callback adds one entry, so told.size() is the number of answers so far.
    // The callback holds a pointer to the test object and must not be called after the test has
    // ended.
    QGEngineSyncManager::DocumentFinished recorder()
    {
        return [this](const QGDocProxyPtr &document, const QCError &error) { told.append({document, error}); };
    }

    // Answers in the order they came. The entries are strong references and keep their documents
    // alive, so a test that checks that a document is destroyed has to clear this list first.
    QList<QPair<QGDocProxyPtr, QCError>> told;
    QObject observer;
};

// The proxy returned at once has no resource ID yet. When the server answers, that same object is
// given its ID and is what the data layer finds under it, so a caller may keep the first pointer.
TEST_F(TrashTest, ANewFolderJoinsTheDataLayerOnceTheServerMadeIt)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
    start();
    QStringList notices;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Registered after start(), so the documents of the first list leave no entries. The order of
    // the two notices counts: the folder has to be in the data layer before its creation is
    // announced.
    center.addObserver(&observer, QGDataLayerDocumentProxyAddedNotification, nullptr, [&](const Notification &) { notices << "added"; });
    center.addObserver(&observer, QGSyncManagerFolderCreatedNotification, nullptr, [&](const Notification &) { notices << "folder"; });

    const QGDocProxyPtr folder = manager()->createFolderWithName(QStringLiteral("Projects"), recorder());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->resourceID().isEmpty());
    ASSERT_TRUE(testwait::waitFor([&] { return !told.isEmpty(); }, 20000));
    EXPECT_EQ(told.first().first, folder);
    EXPECT_TRUE(told.first().second.isNull()) << told.first().second.localizedDescription().toStdString();
    const QString id = folder->resourceID();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(proxy(id), folder);
    EXPECT_TRUE(folder->isRootFolderProxy());
    EXPECT_EQ(notices, (QStringList{QStringLiteral("added"), QStringLiteral("folder")}));
    ASSERT_TRUE(onServer(id));
    EXPECT_EQ(server.item(email, id)->title, QStringLiteral("Projects"));
    EXPECT_TRUE(server.item(email, id)->isFolder());

    // Offline: nothing is sent, and the caller hears at once.
    told.clear();
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    EXPECT_FALSE(manager()->createFolderWithName(QStringLiteral("Offline"), recorder()));
    // There is no wait before this check: offline, the callback has to run inside the call, with a
    // null document and the error.
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told.first().first);
    EXPECT_EQ(told.first().second.code(), QCURLErrorNetworkConnectionLost);
    EXPECT_EQ(told.first().second.localizedDescription(), QStringLiteral("Creating new folder failed."));
}

// The second argument of deleteFile() chooses the kind. With true the item stays on the server
// marked as trashed and its proxy stays known as deleted; with false the item, the proxy and the
// local file all go.
TEST_F(TrashTest, ADocumentGoesToTheTrashOnceOrForGood)
{
    const QString trashed = server.addDocument(email, DocsService::Document, QStringLiteral("Old notes"), "old");
    const QString deleted = server.addFile(email, QStringLiteral("scratch.txt"), QStringLiteral("text/plain"), "scratch");
    start();
    ASSERT_TRUE(proxy(trashed) && proxy(deleted));
    ASSERT_TRUE(QFileInfo::exists(proxy(deleted)->localPath()));
    // Kept now, because the proxy can no longer be looked up once the delete is through.
    const QString deletedLocal = proxy(deleted)->localPath();

    const QGDocProxyPtr toTrash = proxy(trashed);
    manager()->deleteFile(toTrash, true, recorder());
    EXPECT_TRUE(manager()->isActiveFileDelete(toTrash));
    // Asked again before the answer: the request already queued is the only one.
    manager()->deleteFile(toTrash, true, recorder());
    // Two calls passed a callback, yet one answer is expected. The wait also covers the active
    // mark, so the checks below do not depend on whether the answer or the end of the mark comes
    // first.
    ASSERT_TRUE(testwait::waitFor([&] { return told.size() == 1 && !manager()->isActiveFileDelete(toTrash); }, 20000));
    EXPECT_TRUE(told.first().second.isNull()) << told.first().second.localizedDescription().toStdString();
    EXPECT_EQ(requestsOf(QStringLiteral("delete")), 1);
    EXPECT_TRUE(trashedOnServer(trashed));
    EXPECT_TRUE(toTrash->isDeleted());
    EXPECT_EQ(proxy(trashed), toTrash);

    manager()->deleteFile(proxy(deleted), false, recorder());
    ASSERT_TRUE(testwait::waitFor([&] { return told.size() == 2; }, 20000));
    EXPECT_TRUE(told.last().second.isNull()) << told.last().second.localizedDescription().toStdString();
    EXPECT_FALSE(onServer(deleted));
    EXPECT_FALSE(proxy(deleted));
    // The file has a wait of its own, so its removal need not be finished when the callback comes.
    ASSERT_TRUE(testwait::waitFor([&] { return !QFileInfo::exists(deletedLocal); }, 20000));
    EXPECT_TRUE(posted.errors.isEmpty());
}

// Uploaded, then deleted for good, whatever the policy: nothing of the
// document stays in the engine (its object, its records on either side, its
// pair, the service's copy of its entry), so that an engine that lives for
// months does not grow with every file made and removed. The library copy of
// a document kept in step goes with it; any other copy goes to the desktop's
// trash with its folder.
TEST_F(TrashTest, ADocumentDeletedForGoodLeavesNothingOfItBehind)
{
    // The order matters: the pass with true starts the engine, and the pass with false changes the
    // policy of that running engine.
    for (const bool keptInStep : {true, false}) {
        SCOPED_TRACE(keptInStep ? "the policy keeps it in step" : "the policy keeps nothing");
        if (keptInStep)
            policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        else
            policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyNone>());
        if (keptInStep) {
            // Something on the server, so that the first list is seen as taken in.
            server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
            start();
            // A failed ASSERT inside start() returns from start() alone; this check is what ends
            // the test.
            ASSERT_FALSE(HasFatalFailure());
            manager()->setDelayedFileUploadsBatchSize(0);
        }
        QTemporaryDir sources;
        // A different name for each pass keeps the path lookups and the look into the desktop's
        // trash from being answered by the other pass's file.
        const QString source = sources.filePath(keptInStep ? QStringLiteral("kept.txt") : QStringLiteral("not kept.txt"));
        writeFile(source, "made, uploaded and removed");
        QGDocProxyPtr uploaded;
        QCError failure;
        bool done = false;
        ASSERT_TRUE(manager()->uploadFilesAtPaths({source}, false, QUrl(), nullptr,
                                                  [&](const QString &, const QGDocProxyPtr &document, const QCError &error) {
                                                      uploaded = document;
                                                      failure = error;
                                                      done = true;
                                                  }));
        ASSERT_TRUE(testwait::waitFor([&] { return done; }, 20000));
        ASSERT_TRUE(failure.isNull()) << failure.localizedDescription().toStdString();
        ASSERT_TRUE(waitSettled());
        // The paths and URLs are copied while the document is still held, since the checks after
        // the delete need them and the pointer is given up by then.
        const QString path = uploaded->path();
        const QString localPath = uploaded->localPath();
        const QList<QUrl> entryURLs = uploaded->entryFetchURLs();
        // True if at least one of the entry's URLs is cached. Before the delete one hit is enough;
        // after it, false means that none of them is left.
        const auto cached = [&] {
            return std::any_of(entryURLs.cbegin(), entryURLs.cend(), [](const QUrl &url) { return dataLayer().docsService()->hasCachedEntry(url); });
        };
        // Its entry was fetched again after the upload, and kept.
        EXPECT_TRUE(cached());
        const QWeakPointer<QGDataEntryDocBaseProxy> gone = uploaded;
        told.clear();
        manager()->deleteFile(uploaded, false, recorder());
        // The test's own strong reference has to go, or the weak pointer could not show whether
        // the engine let go of the document.
        uploaded.reset();
        ASSERT_TRUE(testwait::waitFor([&] { return told.size() == 1; }, 20000));
        EXPECT_TRUE(told.first().second.isNull()) << told.first().second.localizedDescription().toStdString();
        // The recorded answer holds the document too, so it is dropped before the check on the
        // weak pointer.
        told.clear();
        ASSERT_TRUE(waitSettled());
        EXPECT_FALSE(manager()->filePairWithRelativePath(path));
        EXPECT_FALSE(manager()->documentsSyncProvider()->fileWithRelativePath(path));
        EXPECT_FALSE(manager()->localSyncProvider()->fileWithRelativePath(path));
        // Asked by parent as well as by path, since a record could be gone from one lookup and
        // still turn up in the other.
        EXPECT_TRUE(manager()->documentsSyncProvider()->filesWithParentPath(QFileInfo(path).path()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(localPath));
        // A copy the library did not keep in step is in the desktop's trash.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/");
        // The name of the directory that holds the file. For a local copy ending in F/not
        // kept.txt, the place looked at is Trash/files/F/not kept.txt.
        const QString folder = QFileInfo(QFileInfo(localPath).path()).fileName();
        EXPECT_EQ(QFileInfo::exists(trash + folder + QLatin1Char('/') + QFileInfo(localPath).fileName()), !keptInStep);
        EXPECT_FALSE(cached()) << "the service keeps the entry of a document that is gone";
        // Let go by all: what was posted meanwhile has been delivered.
        ASSERT_TRUE(testwait::waitThroughPosted());
        // An empty result means the object has been destroyed. Otherwise the message prints its
        // request and transfer state, which hints at who still holds it.
        if (const QGDocProxyPtr held = gone.toStrongRef())
            ADD_FAILURE() << "the deleted document is still held; requests: " << held->hasRequests() << " running: " << qPrintable(held->currentRequestIdentifier())
                          << " transfer: " << held->transferStatus();
    }
}

// A refused delete has to leave the item, the proxy and the file as they were, and also take back
// the active mark.
TEST_F(TrashTest, AFailedDeleteLeavesTheDocumentAndItsLocalCopy)
{
    const QString id = server.addFile(email, QStringLiteral("keep.txt"), QStringLiteral("text/plain"), "keep me");
    start();
    const QString local = proxy(id)->localPath();
    ASSERT_TRUE(QFileInfo::exists(local));
    server.faults().setForcedStatusCount(QStringLiteral("delete"), 500, QStringLiteral("Backend error"), 10);
    manager()->deleteFile(proxy(id), false, recorder());
    ASSERT_TRUE(testwait::waitFor([&] { return !told.isEmpty(); }, 20000));
    EXPECT_FALSE(told.first().second.isNull());
    EXPECT_TRUE(onServer(id));
    EXPECT_TRUE(proxy(id));
    EXPECT_FALSE(manager()->isActiveFileDelete(proxy(id)));
    ASSERT_FALSE(posted.errors.isEmpty());
    // A failed delete for good is reported in the background.
    EXPECT_EQ(posted.errors.last().errorLevel(), 0);
    // The content is read after the engine has settled, so that a late step of the sync that
    // touched the file would show.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(readAll(local), "keep me");
}

// One callback is passed for the whole list but is called once per document, so 130 documents give
// 130 answers however the requests are grouped.
TEST_F(TrashTest, ABatchDeleteLargerThanTheServiceTakesGoesInParts)
{
    QStringList ids;
    for (int i = 0; i < 130; ++i)
        ids.append(server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x"));
    start();
    QList<QGDocProxyPtr> documents;
    for (const QString &id : std::as_const(ids))
        documents.append(proxy(id));
    ASSERT_EQ(documents.size(), 130);
    // The first sync may have used this route too. With 3 batches before and 5 after, the
    // difference is 2, which is the least the check below accepts.
    const int batchesBefore = requestsOf(QStringLiteral("batch"));

    manager()->deleteFiles(documents, false, recorder());
    // The documents count as being deleted as soon as the call returns, before a batch has been
    // answered.
    EXPECT_EQ(manager()->activeFileDeletes().size(), 130);
    ASSERT_TRUE(testwait::waitFor([&] { return told.size() == 130; }, 30000));
    for (const auto &[document, error] : std::as_const(told))
        EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    for (const QString &id : std::as_const(ids)) {
        EXPECT_FALSE(onServer(id)) << id.toStdString();
        EXPECT_FALSE(proxy(id));
    }
    EXPECT_TRUE(manager()->activeFileDeletes().isEmpty());
    // Two batches of deletes, whatever refreshes went along.
    EXPECT_GE(requestsOf(QStringLiteral("batch")) - batchesBefore, 2);
    EXPECT_TRUE(posted.errors.isEmpty());
}

TEST_F(TrashTest, EmptyingTheTrashRemovesExactlyTheTrashedItems)
{
    QStringList trashed;
    for (int i = 0; i < 3; ++i) {
        trashed.append(server.addDocument(email, DocsService::Document, QStringLiteral("Trashed %1").arg(i), "t"));
        server.setTrashed(email, trashed.last(), true);
    }
    const QString kept = server.addDocument(email, DocsService::Document, QStringLiteral("Kept"), "k");
    start();
    // The engine has to know the trashed items before it is told to empty the trash, so the test
    // waits until the three are listed as deleted.
    ASSERT_TRUE(testwait::waitFor([&] { return dataLayer().allDeletedProxies().size() == 3; }, 20000));
    const int batchesBefore = requestsOf(QStringLiteral("batch"));
    // The data layer's busy text, as announced.
    QObject context;
    QStringList statuses;
    // The connection belongs to context and ends with it, so the lambda is not called once the
    // local list it writes to is gone.
    QObject::connect(&dataLayer(), &QGDataLayer::processingStatusChanged, &context, [&] { statuses << dataLayer().processingStatus(); });

    manager()->emptyTrash();
    EXPECT_TRUE(manager()->emptyingTrash());
    // Checked without a wait: the flag and the busy text have to be set before emptyTrash()
    // returns.
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.last().contains(QStringLiteral("Emptying Trash"))) << statuses.last().toStdString();
    // One at a time: asked again while it runs, nothing more is sent.
    manager()->emptyTrash();
    ASSERT_TRUE(testwait::waitFor([&] { return !manager()->emptyingTrash(); }, 20000));
    EXPECT_FALSE(statuses.last().contains(QStringLiteral("Emptying Trash"))) << statuses.last().toStdString();
    // Exactly one batch: the three items fit into it, and the second call adds none.
    EXPECT_EQ(requestsOf(QStringLiteral("batch")) - batchesBefore, 1);
    for (const QString &id : std::as_const(trashed)) {
        EXPECT_FALSE(onServer(id));
        EXPECT_FALSE(proxy(id));
    }
    EXPECT_TRUE(onServer(kept));
    EXPECT_FALSE(trashedOnServer(kept));
    EXPECT_TRUE(proxy(kept));
    EXPECT_TRUE(dataLayer().allDeletedProxies().isEmpty());
    EXPECT_TRUE(posted.errors.isEmpty());
}

// Restoring makes a new item in the original's folder and then removes the original from the
// server. The copy has its own resource ID, so it is searched for by title, parent and trash
// state.
TEST_F(TrashTest, ARestoredDocumentIsACopyFiledWhereTheOriginalWas)
{
    const QString folder = server.addFolder(email, QStringLiteral("Papers"));
    const QString original = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "the notes", {folder});
    server.setTrashed(email, original, true);
    start();
    ASSERT_TRUE(testwait::waitFor([&] { return proxy(original) && proxy(original)->isDeleted(); }, 20000));

    manager()->restoreFromTrash(proxy(original));
    ASSERT_TRUE(testwait::waitFor([&] { return !onServer(original); }, 30000));
    const DocsItem *copy = nullptr;
    ASSERT_TRUE(testwait::waitFor(
        [&] {
            for (const DocsItem *item : server.store().account(email)->items()) {
                if (item->title == QLatin1String("notes.txt") && !item->trashed && item->parents.contains(folder))
                    copy = item;
            }
            return copy != nullptr;
        },
        30000));
    EXPECT_EQ(server.store().read(copy->content), "the notes");
    EXPECT_TRUE(posted.errors.isEmpty());
}

TEST_F(TrashTest, ARestoreThatCannotMakeItsCopyKeepsTheOriginal)
{
    const QString original = server.addFile(email, QStringLiteral("draft.txt"), QStringLiteral("text/plain"), "draft");
    const QString folderID = server.addFolder(email, QStringLiteral("Old folder"));
    const QString plain = server.addFile(email, QStringLiteral("README"), QStringLiteral("application/octet-stream"), "read me");
    for (const QString &id : {original, folderID, plain})
        server.setTrashed(email, id, true);
    start();
    ASSERT_TRUE(testwait::waitFor([&] { return dataLayer().allDeletedProxies().size() == 3; }, 20000));

    // The copy's upload is refused: the original stays in the trash.
    server.faults().setForcedStatusCount(QStringLiteral("upload"), 500, QStringLiteral("Backend error"), 10);
    manager()->restoreFromTrash(proxy(original));
    // An error alone is not enough: the restore must also have ended, or the checks on the
    // original would look at a state still in motion.
    ASSERT_TRUE(testwait::waitFor([&] { return !posted.errors.isEmpty() && !proxy(original)->restoringFromTrash(); }, 30000));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(trashedOnServer(original));
    EXPECT_TRUE(proxy(original));

    // Kinds with nothing to copy them from are reported, not skipped in silence.
    for (const QString &id : {folderID, plain}) {
        SCOPED_TRACE(id.toStdString());
        // Cleared for each kind, so that the single error expected below belongs to this call. It
        // is checked without a wait, as the refusal comes inside the call.
        posted.errors.clear();
        manager()->restoreFromTrash(proxy(id));
        ASSERT_EQ(posted.errors.size(), 1);
        // The code tells this refusal apart from the upload failure that was forced above.
        EXPECT_EQ(posted.errors.first().code(), QGSyncManager::RestoreUnsupportedError);
        EXPECT_TRUE(trashedOnServer(id));
    }
}

TEST_F(TrashTest, DroppingNewUploadsEmptiesEveryUploadList)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
    start();
    QTemporaryDir sources;
    manager()->setDelayedFileUploadsBatchSize(0);
    manager()->setPostLinkCheckInterval(0.01);
    manager()->setActiveFileUploadsNoticeDelay(0.05);
    // Holding the feed keeps it alive while the data layer has none, so that the same one can be
    // put back.
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer().docListFeed();
    // Without a post link the uploads wait in the queue.
    dataLayer().setDocListFeed(nullptr);
    QStringList paths;
    for (const char *name : {"a.txt", "b.txt"}) {
        paths.append(sources.filePath(QString::fromLatin1(name)));
        writeFile(paths.last(), name);
    }
    ASSERT_TRUE(manager()->uploadFilesAtPaths(paths, false, QUrl(), nullptr, nullptr));
    // These references outlive the manager's lists, so the transfer state can still be read after
    // the uploads are dropped.
    const QList<QGDocProxyPtr> queued = manager()->activeFileUploads();
    ASSERT_EQ(queued.size(), 2);
    int warned = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QGSyncManagerAllNewDocumentUploadsWillBeRemovedNotification, nullptr,
                                                    [&](const Notification &) { ++warned; });

    manager()->removeNewDocumentUploads();
    // One warning for the whole removal, not one for each of the two uploads.
    EXPECT_EQ(warned, 1);
    EXPECT_TRUE(manager()->uploadQueuesAreEmpty());
    EXPECT_TRUE(manager()->activeFileUploads().isEmpty());
    for (const QGDocProxyPtr &upload : queued)
        EXPECT_EQ(upload->transferStatus(), QGDataEntryDocBaseProxy::NotSynced);
    // With the feed back, an upload left in a queue could find its post link and be sent. That
    // gives the count of zero below its meaning.
    dataLayer().setDocListFeed(feed);
    // The pending look for the post link has had its turn and found nothing to send.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(requestsOf(QStringLiteral("upload")), 0);
}
