// A document's server operations (refresh, rename, hide, star, root
// membership) as requests of its queue, and the entry switch every newer
// entry goes through.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGRequestsQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One finished callback. Tests check both which document it was for and the order in which the
// callbacks ran.
struct ServerOutcome {
    QString resourceID;
    QCError error;
};

// Writes the rename and hide calls down as text. The brackets in the form for several documents
// keep a list of one apart from a call for a single document, and the flag prints as 1 or 0.
class RemoteServer : public QGEngineServerCommands {
public:
    QStringList sent;
    bool docListFeedPostLinkAvailable() override { return false; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    // Both values go into one arg call, which fills the places in a single pass, so a name that
    // itself contains "%2" would not be filled in again.
    void renameDocumentWithResourceID(const QString &id, const QString &name) override { sent << QStringLiteral("rename %1 %2").arg(id, name); }
    void setHiddenFlagForDocumentWithResourceID(const QString &id, bool on) override { sent << QStringLiteral("hide %1 %2").arg(id).arg(on); }
    void setHiddenFlagForDocumentsWithResourceIDs(const QStringList &ids, bool on) override
    {
        sent << QStringLiteral("hide [%1] %2").arg(ids.join(QLatin1Char(','))).arg(on);
    }
};

class ServerOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        // Ownership goes to the data layer with the unique_ptr, and the fixture keeps the bare
        // pointer just to look at the calls. Since the same object is handed out, the factory may
        // run once per test.
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        dataLayer().setRequestService(service);
    }
    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    static QGDocProxyPtr add(const GDataEntryDocBasePtr &entry) { return addDocumentProxy(entry); }
    QGDocumentCallback recorder()
    {
        return [this](const QGDocProxyPtr &document, const QCError &error) { outcomes.append({document->resourceID(), error}); };
    }
    // The entry the service would answer: the one sent, with a new tag.
    static GDataEntryDocBasePtr answerFor(const GDataEntryDocBasePtr &sent, const QString &tag = QStringLiteral("\"e9\""))
    {
        // A copy, so that the entry recorded in the call stays as it was sent and can still be
        // checked. The quotation marks are part of the tag.
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(sent->copy());
        entry->setETag(tag);
        return entry;
    }
    // Position of the newest call, or -1 before the first.
    int lastCall() const { return static_cast<int>(service->calls.size()) - 1; }
    // The first request answered with the entry sent, updated on `day` of 2026.
    void answerFirstRequestUpdated(QDate day)
    {
        auto answer = answerFor(service->calls.at(0).entry);
        answer->setUpdatedDate(QDateTime(day, QTime(8, 0), Qt::UTC));
        service->answer(0, answer);
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE. ASSERT also needs the helper to return void.
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_FALSE(outcomes.at(0).error);
    }
    // An uploaded file "notes.txt" of the server's version of May 1st.
    static QGDocProxyPtr addNotes(const QString &resourceID)
    {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(QStringLiteral("notes.txt"));
        entry->setUpdatedDate(QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
        // The edit link makes the document one the user may change. Without it changes go to the
        // self link, as for a reader, and the local file is made read-only.
        entry->addLink(GDataLink(kGDataLinkRelEdit, QString(), QStringLiteral("http://127.0.0.1:1/e/") + resourceID));
        return add(entry);
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    RecordingSyncManager *manager = new RecordingSyncManager;
    bool online = true;
    QList<ServerOutcome> outcomes;
};

TEST_F(ServerOperationsTest, ARenameKeepsTheExtensionOfAnUploadedFileUnlessTheExactNameIsAskedFor)
{
    struct Case {
        // The entry to rename, the name typed in and the title expected in the request; `exact`
        // picks setExactName over setName.
        GDataEntryDocBasePtr entry;
        QString name;
        QString sent;
        bool exact = false;
    };
    auto file = GDataEntryFileDoc::documentEntry();
    file->setTitleWithString(QStringLiteral("Report.PDF"));
    auto pdf = GDataEntryPDFDoc::documentEntry();
    pdf->setTitleWithString(QStringLiteral("scan.pdf"));
    // "Summary" for "Report.PDF" becomes "Summary.pdf", with the old extension in lower case,
    // while "Summary.txt" brings its own and is left alone. In a Google document ".v1" is just
    // part of the title, so nothing is added.
    const QList<Case> cases = {
        {file, QStringLiteral("Summary"), QStringLiteral("Summary.pdf")},
        {file, QStringLiteral("Summary.txt"), QStringLiteral("Summary.txt")},
        {pdf, QStringLiteral("Scan 2"), QStringLiteral("Scan 2.pdf")},
        {makeDocument(QStringLiteral("document:t"), QStringLiteral("Plan.v1")), QStringLiteral("Summary"), QStringLiteral("Summary")},
        // A file system's rename: the name as given, extension or none.
        {file, QStringLiteral("Summary"), QStringLiteral("Summary"), true},
        {pdf, QStringLiteral("Scan 2.txt"), QStringLiteral("Scan 2.txt"), true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Four rows share the entry `file`, so identifier and link are set on a copy; otherwise
        // one row would change the entry of the others.
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(c.entry->copy());
        // A new identifier per row gives each rename a proxy and queue of its own, so it is sent
        // at once although the earlier ones are never answered.
        entry->setResourceID(QStringLiteral("file:%1").arg(++n));
        entry->addLink(GDataLink(kGDataLinkRelEdit, QString(), QStringLiteral("http://127.0.0.1:1/e/%1").arg(n)));
        const QGDocProxyPtr proxy = add(entry);
        if (c.exact)
            proxy->setExactName(c.name, recorder());
        else
            proxy->setName(c.name, recorder());
        ASSERT_EQ(service->calls.last().kind, QStringLiteral("update"));
        EXPECT_EQ(service->calls.last().entry->title(), c.sent);
    }
}

TEST_F(ServerOperationsTest, ARenameMovesTheLocalFileAndReKeysItsSyncState)
{
    const QGDocProxyPtr proxy = addNotes(QStringLiteral("file:a"));
    // Starts out of step on purpose: last synced in January, while the server's version is of May
    // 1st. The dates can agree at the end only if the answer sets them.
    proxy->setSyncedUpdatedDate(QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC));
    proxy->setName(QStringLiteral("minutes"), recorder());
    // Hidden meanwhile, not yet confirmed: the answer does not undo it.
    proxy->representedObject()->setIsHidden(true);
    // Emptied so that the calls found below stem from the server's answer and not from the
    // request.
    manager->calls.clear();

    ASSERT_NO_FATAL_FAILURE(answerFirstRequestUpdated(QDate(2026, 6, 1)));
    // The name comes from the entry in the answer, which is the one sent, with the extension
    // already added to "minutes".
    EXPECT_EQ(proxy->name(), QStringLiteral("minutes.txt"));
    EXPECT_TRUE(proxy->isHidden());
    // In step with the renamed entry: the rename is ours, not a change online.
    EXPECT_EQ(proxy->syncedUpdatedDate(), QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(proxy->serverUpdatedDate(), proxy->syncedUpdatedDate());
    EXPECT_EQ(proxy->fileChange(), 1);
    // The path holds the title, so a rename changes it. The file has to move and the sync state
    // has to be filed under the new path; one without the other would leave a state with no file
    // or a file with no state.
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("move /file:a/notes.txt -> /file:a/minutes.txt")));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("rekey /file:a/notes.txt -> /file:a/minutes.txt")));
    EXPECT_FALSE(proxy->hasRequests());
}

// A second request for a name the document has already (two renames in a
// row to one name) moves nothing: the pair stays in step, not marked added
// on the server's side alone, which would fetch it over the library's copy.
TEST_F(ServerOperationsTest, ARenameToTheNameItHasMovesNothing)
{
    const QGDocProxyPtr proxy = addNotes(QStringLiteral("file:b"));
    // In step to begin with and no change noted, so whatever differs below was caused by the
    // answer.
    proxy->setSyncedUpdatedDate(proxy->serverUpdatedDate());
    proxy->setFileChange(0);
    proxy->setExactName(QStringLiteral("notes.txt"), recorder());
    manager->calls.clear();

    // The server dates the entry May 2nd although the name is the same, so the answer is newer
    // than the version last synced.
    ASSERT_NO_FATAL_FAILURE(answerFirstRequestUpdated(QDate(2026, 5, 2)));
    EXPECT_EQ(proxy->fileChange(), 0);
    // The synced date follows to May 2nd. Left at May 1st, it would make our own request look like
    // a change online.
    EXPECT_EQ(proxy->syncedUpdatedDate(), proxy->serverUpdatedDate());
    // Old and new path are the same here, and a move or rekey of a path onto itself must not be
    // attempted.
    EXPECT_TRUE(std::none_of(manager->calls.cbegin(), manager->calls.cend(),
                             [](const QString &call) { return call.startsWith(QStringLiteral("move")) || call.startsWith(QStringLiteral("rekey")); }))
        << manager->calls.join(QStringLiteral("; ")).toStdString();
}

TEST_F(ServerOperationsTest, AFailedRenameIsPostedAndTheEntryFetchedAgain)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    proxy->setName(QStringLiteral("Plan 2"), recorder());
    service->answer(0, nullptr, serviceError(403));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.at(0).error.code(), 403);
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 1);
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Renaming document failed."));
    // The error carries the proxy itself, so whoever shows the message can tell which document it
    // concerns.
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorItemKey).value<QGDocProxyPtr>(), proxy);
    // A rename is not shown until the server confirms it, unlike hiding, so there is nothing to
    // take back after a failure.
    EXPECT_EQ(proxy->name(), QStringLiteral("Plan"));
    ASSERT_EQ(service->calls.size(), 2);
    // The entry is fetched from its self link after the failure, since the server's state may
    // differ from the one held here.
    EXPECT_EQ(service->calls.at(1).kind, QStringLiteral("fetch"));
    EXPECT_EQ(service->calls.at(1).url.toString(), proxy->representedObject()->selfLink().href());
}

TEST_F(ServerOperationsTest, OnlyTheLastOfTwoQuickRenamesWaits)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    // The unanswered star request keeps the queue busy, so both renames have to wait behind it.
    proxy->setIsStarred(true, recorder());
    proxy->setName(QStringLiteral("First"));
    proxy->setName(QStringLiteral("Second"));
    // Three requests were made but two remain: the star request, already running, and the later
    // rename, which replaced the waiting one.
    ASSERT_EQ(proxy->queuedRequestsCount(), 2);
    EXPECT_EQ(proxy->requestsQueue().at(1)->userInfo.value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
    // Counted over all queues, which shows that the first rename is gone and not merely out of
    // sight.
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 1);
}

TEST_F(ServerOperationsTest, InRemoteModeTheEngineRenamesAndHides)
{
    RemoteServer server;
    QGDataLayer::setIsRemoteDataLayer(true);
    // In this mode changes go to the object this source returns instead of to the document's
    // queue.
    QGDataLayer::setServerProxySource([&server] { return &server; });
    auto fileEntry = GDataEntryFileDoc::documentEntry();
    fileEntry->setResourceID(QStringLiteral("file:a"));
    fileEntry->setTitleWithString(QStringLiteral("Report.pdf"));
    const QGDocProxyPtr file = add(fileEntry);
    const QGDocProxyPtr other = add(makeDocument(QStringLiteral("document:b")));
    // The name is passed on as typed: the engine is sent "Summary", not "Summary.pdf" as the
    // request service would be.
    file->setName(QStringLiteral("Summary"), recorder());
    file->setIsHidden(true, recorder());
    // The last proxy has no entry and so no identifier, and is left out of the list. `file` is in
    // it although it was asked to hide just before.
    QGDataEntryDocBaseProxy::setIsHiddenProxies(true, {file, other, QGDataEntryDocBaseProxy::create()}, recorder());
    EXPECT_EQ(server.sent, (QStringList{QStringLiteral("rename file:a Summary"), QStringLiteral("hide file:a 1"),
                                        QStringLiteral("hide [file:a,document:b] 1")}));
    // The flags change here at once, without waiting for word from the engine.
    EXPECT_TRUE(file->isHidden() && other->isHidden());
    EXPECT_TRUE(service->calls.isEmpty());
    // The callbacks given above are not called, as no request of this process finishes.
    EXPECT_TRUE(outcomes.isEmpty());
    // The source refers to the local `server`, so it has to be removed before that object goes.
    QGDataLayer::setServerProxySource(nullptr);
}

TEST_F(ServerOperationsTest, HidingShowsAtOnceAndTheServersFlagWinsOnFailure)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a")));
    proxy->setIsHidden(true, recorder());
    // The flag is set on the proxy's entry as soon as the request is made, so the user sees the
    // effect before the server has answered.
    EXPECT_TRUE(proxy->isHidden());
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_EQ(service->calls.at(0).url.toString(), proxy->representedObject()->editLink().href());
    // The entry sent carries the new flag, which is how the server learns of it.
    EXPECT_TRUE(service->calls.at(0).entry->isHidden());

    service->answer(0, nullptr, serviceError(500));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.at(0).error.code(), 500);
    EXPECT_EQ(manager->posted.last().userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Hiding document failed."));
    // Still shown hidden until the server's entry arrives.
    EXPECT_TRUE(proxy->isHidden());
    ASSERT_EQ(service->calls.size(), 2);
    // Answers the fetch that followed the failure. The server's entry is not hidden, and here its
    // flags replace the ones set locally.
    service->answer(1, makeDocument(QStringLiteral("document:a")));
    EXPECT_FALSE(proxy->isHidden());
}

TEST_F(ServerOperationsTest, HidingAHiddenDocumentOrHidingOfflineQueuesNothing)
{
    auto hiddenEntry = makeDocument(QStringLiteral("document:h"));
    hiddenEntry->setIsHidden(true);
    const QGDocProxyPtr hidden = add(hiddenEntry);
    hidden->setIsHidden(true, recorder());
    // The document is already as wanted, so the callback reports success at once and no request is
    // made.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes.at(0).error);

    online = false;
    const QGDocProxyPtr shown = add(makeDocument(QStringLiteral("document:s")));
    shown->setIsHidden(true, recorder());
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(1).error.domain(), NSURLErrorDomain);
    EXPECT_EQ(outcomes.at(1).error.code(), -1005);
    // Offline the flag is not even set for show, because no reply would come to confirm it or put
    // it right.
    EXPECT_FALSE(shown->isHidden());
    EXPECT_EQ(manager->posted.last().userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Hiding document failed."));
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_FALSE(hidden->hasRequests() || shown->hasRequests());
}

TEST_F(ServerOperationsTest, AReaderHidesWithAnEntryOfTagAndLabelsOnlyAtTheSelfLink)
{
    // Someone else's document: without an edit link the user may read it but still has labels of
    // their own, such as hidden and starred.
    auto theirs = makeDocument(QStringLiteral("document:r"), QStringLiteral("Theirs"));
    theirs->removeLinksWithRel(kGDataLinkRelEdit);
    // Starred beforehand, to show that the labels already set are sent along with the new one.
    theirs->setIsStarred(true);
    const QGDocProxyPtr proxy = add(theirs);
    proxy->setIsHidden(true);
    ASSERT_EQ(service->calls.size(), 1);
    const FakeRequestService::Call call = service->calls.at(0);
    EXPECT_EQ(call.url.toString(), theirs->selfLink().href());
    EXPECT_EQ(call.entry->ETag(), theirs->ETag());
    EXPECT_TRUE(call.entry->isHidden());
    EXPECT_TRUE(call.entry->isStarred());
    // Title and links stay out, so the request asks for no change to anything but the user's
    // labels.
    EXPECT_TRUE(call.entry->title().isEmpty());
    EXPECT_TRUE(call.entry->links().isEmpty());
    EXPECT_EQ(call.entry->kindTerm(), theirs->kindTerm());
}

TEST_F(ServerOperationsTest, ARefreshKeepsFlagsSetMeanwhileOnlyWhenAsked)
{
    // Both rounds do the same and differ in the flag alone, so it must be what decides whose value
    // wins.
    for (const bool refreshUserSetValues : {false, true}) {
        SCOPED_TRACE(refreshUserSetValues);
        const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a")));
        proxy->refreshEntryStartNow(false, refreshUserSetValues);
        proxy->representedObject()->setIsHidden(true); // set by the user while the fetch runs
        // Calls add up over the two rounds, so the fetch is found as the newest call and not by a
        // fixed position.
        service->answer(lastCall(), makeDocument(QStringLiteral("document:a"), QStringLiteral("Fetched")));
        EXPECT_EQ(proxy->name(), QStringLiteral("Fetched"));
        // With false the user's flag survives the fetch and the document stays hidden; with true
        // the fetched entry, which is not hidden, wins.
        EXPECT_EQ(proxy->isHidden(), !refreshUserSetValues);
    }
}

TEST_F(ServerOperationsTest, TheRootMembershipChangesWithoutAnotherEntryOnRemoval)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a")));
    proxy->moveToRootWithDelegate(recorder());
    ASSERT_EQ(service->calls.at(0).kind, QStringLiteral("insert"));
    // A document joins the root by being inserted into the contents feed of folder:root.
    EXPECT_EQ(service->calls.at(0).url.toString(), dataLayer().rootDocsFeedURL().toString() + QStringLiteral("/folder:root/contents"));
    service->answer(0, answerFor(service->calls.at(0).entry));
    EXPECT_TRUE(proxy->isRootFolderProxy());
    // The tag is taken over from the answer. The removal below must send this one and not the tag
    // the document started with.
    EXPECT_EQ(proxy->lastETag(), QStringLiteral("\"e9\""));

    const GDataEntryDocBasePtr before = proxy->representedObject();
    proxy->removeFromRootWithDelegate(recorder());
    // The answer to a removal brings no entry, so a refresh is queued behind it to fetch the new
    // state.
    ASSERT_EQ(proxy->queuedRequestsCount(), 2);
    EXPECT_EQ(proxy->requestsQueue().at(1)->identifier, QStringLiteral("refreshEntryRequest"));
    // A copy and not a reference: answering it makes another call, and the growing list may move
    // its elements.
    const FakeRequestService::Call removal = service->calls.at(1);
    EXPECT_EQ(removal.kind, QStringLiteral("deleteURL"));
    EXPECT_EQ(removal.url.toString(), dataLayer().rootDocsFeedURL().toString() + QStringLiteral("/folder:root/contents/document:a"));
    EXPECT_EQ(removal.ETag, QStringLiteral("\"e9\""));
    // No entry and no error counts as success for a deletion.
    service->answer(1, nullptr);
    EXPECT_FALSE(proxy->isRootFolderProxy());
    // The membership changes on the entry already held. The same object stays in place until the
    // refresh brings a newer one.
    EXPECT_EQ(proxy->representedObject(), before);
    EXPECT_EQ(service->calls.at(2).kind, QStringLiteral("fetch"));
    // One callback for the move and one for the removal; the refresh queued by the removal adds
    // none.
    EXPECT_EQ(outcomes.size(), 2);
}

TEST_F(ServerOperationsTest, HidingManyDocumentsSendsOneBatchOfTheChangedOnes)
{
    auto hiddenEntry = makeDocument(QStringLiteral("document:h"));
    hiddenEntry->setIsHidden(true);
    const QGDocProxyPtr hidden = add(hiddenEntry);
    // All hidden already: one callback each, an empty batch, nothing sent.
    QGDataEntryDocBaseProxy::setIsHiddenProxies(true, {hidden}, recorder());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("hideRequest")), 0);

    outcomes.clear();
    const QGDocProxyPtr a = add(makeDocument(QStringLiteral("document:a")));
    const QGDocProxyPtr b = add(makeDocument(QStringLiteral("document:b")));
    QGDataEntryDocBaseProxy::setIsHiddenProxies(true, {a, hidden, b}, recorder());
    // Three documents were asked for. The one already hidden gets its callback straight away, and
    // the other two go into the batch and wait for the answer.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(a->isHidden() && b->isHidden());
    ASSERT_EQ(service->calls.size(), 1);
    ASSERT_EQ(service->calls.at(0).entries.size(), 2);
    auto okA = answerFor(service->calls.at(0).entries.at(0));
    // Success or failure is given per entry in its batch status, so one document can fail while
    // the request as a whole goes through.
    okA->setBatchStatus(GDataBatchStatus(200, QStringLiteral("Success")));
    auto failedB = answerFor(service->calls.at(0).entries.at(1));
    failedB->setBatchStatus(GDataBatchStatus(403, QStringLiteral("Forbidden")));
    // Answered in the reverse of the order sent. The callbacks still come for document:a first, so
    // the results are matched to their documents and not taken by position.
    service->answerBatch(0, {failedB, okA});
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_FALSE(outcomes.at(1).error);
    EXPECT_EQ(outcomes.at(2).resourceID, QStringLiteral("document:b"));
    EXPECT_EQ(outcomes.at(2).error.code(), 403);
    // The failed one fetches the server's flags again.
    EXPECT_EQ(service->calls.last().kind, QStringLiteral("fetch"));
}

TEST_F(ServerOperationsTest, TheEntrySwitchKeepsTheSyncStateInStepWithTheEntry)
{
    const QGDocProxyPtr proxy = add(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    // Adding the proxy may itself reach the sync manager; from here on the list holds the effect
    // of the switch alone.
    manager->calls.clear();
    // A switch outside a refresh asks the documents provider to look again.
    proxy->switchRepresentedObject(makeDocument(QStringLiteral("document:a"), QStringLiteral("Plan")));
    EXPECT_EQ(manager->calls, QStringList{QStringLiteral("refresh document:a")});

    // During a refresh it does not; a document converted on the server starts afresh.
    manager->calls.clear();
    dataLayer().setRefreshingDocList(true);
    // The same identifier and title but another kind of entry, which is how a conversion on the
    // server appears here.
    auto converted = GDataEntryPresentationDoc::documentEntry();
    converted->setResourceID(QStringLiteral("document:a"));
    converted->setTitleWithString(QStringLiteral("Plan"));
    proxy->switchRepresentedObject(converted);
    // The whole list is compared, so the order counts and no "refresh document:a" may be among the
    // calls. Transfers, the pair and the remaining state under the old path all go, since they
    // belong to a document of another kind.
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("removeTransfers /document:a/Plan.pdf"), QStringLiteral("removePair /document:a/Plan.pdf"),
                                           QStringLiteral("forget /document:a/Plan.pdf")}));
    // The flag sits on the shared data layer and would keep later switches from asking the
    // documents provider.
    dataLayer().setRefreshingDocList(false);
}

TEST_F(ServerOperationsTest, TheEntrySwitchSetsTheLocalFilesWritePermission)
{
    auto upload = GDataEntryFileDoc::documentEntry();
    upload->setResourceID(QStringLiteral("file:a"));
    upload->setTitleWithString(QStringLiteral("notes.txt"));
    const QGDocProxyPtr proxy = add(upload);
    const QString path = QStringLiteral("/file:a/notes.txt");
    // The file has to exist on disk as well as in the fake's list, so its directory is made and an
    // empty file created.
    QDir().mkpath(QFileInfo(proxy->localPath()).absolutePath());
    QFile local(proxy->localPath());
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    manager->libraryFiles.insert(path);
    // Starts as read-only, so that making it writable is a real change.
    manager->readOnlyFiles.insert(path);

    // `upload` has no edit link. Its copy gets one, so the right to edit is the only difference
    // between the two entries.
    auto editable = std::dynamic_pointer_cast<GDataEntryDocBase>(upload->copy());
    editable->addLink(GDataLink(kGDataLinkRelEdit, QString(), QStringLiteral("http://127.0.0.1:1/e/a")));
    proxy->switchRepresentedObject(editable);
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("readWrite ") + path));
    // Back to an entry without an edit link: the permission is taken away again, so the rule works
    // in both directions.
    proxy->switchRepresentedObject(std::dynamic_pointer_cast<GDataEntryDocBase>(upload->copy()));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("readOnly ") + path));

    // A Google document's local copy is an export: left as it is.
    manager->calls.clear();
    const QGDocProxyPtr native = add(makeDocument(QStringLiteral("document:n"), QStringLiteral("Native")));
    const QString nativePath = native->path();
    QDir().mkpath(QFileInfo(native->localPath()).absolutePath());
    QFile nativeFile(native->localPath());
    ASSERT_TRUE(nativeFile.open(QIODevice::WriteOnly));
    nativeFile.close();
    // The same setting as for the upload, a read-only file in the library and an entry with an
    // edit link, so the kind of document alone explains why nothing is changed.
    manager->libraryFiles.insert(nativePath);
    manager->readOnlyFiles.insert(nativePath);
    native->switchRepresentedObject(makeDocument(QStringLiteral("document:n"), QStringLiteral("Native")));
    EXPECT_FALSE(manager->calls.contains(QStringLiteral("readWrite ") + nativePath));
}

} // namespace
