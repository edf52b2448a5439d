// Folder operations against the local document service: subfolders, folder
// membership of one and many documents, offline refusals, the recursive
// delete (only what lives inside, bottom-up, in batches one after another)
// and uploads into a folder; and the commands of remote mode.
#include "DataLayerServiceFixture.h"
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDocsRequestService.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using F = QGFolderEntryExtensions;

// Holds the arguments of one callback as they came. A null document or a null error is kept too,
// so a test can tell a callback that carried nothing from one that did not come.
struct FolderOutcome {
    QGDocProxyPtr document;
    QCError error;
};

// Also records the deletes and uploads handed to the sync engine.
class FolderSyncManager : public RecordingSyncManager {
public:
    // The arguments of one uploadFilesAtPaths call, which the upload test compares field by field
    // with what it expects.
    struct Upload {
        QStringList paths;
        bool allowConversion = false;
        QUrl postURL;
    };
    // Each pair is the document and its moveToTrash flag, in the order of the calls.
    QList<QPair<QGDocProxyPtr, bool>> deletes;
    QList<Upload> uploads;

    // Only notes the call. The completion is dropped and the document stays as it was, so its
    // proxy is still undeleted afterwards.
    void deleteFile(const DocumentPtr &document, bool moveToTrash, DocumentFinished) override { deletes.append({document, moveToTrash}); }
    // Reports each upload as accepted without touching the error or calling the completion, so the
    // caller's success path runs although no file is read here.
    bool uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *, UploadFinished) override
    {
        uploads.append({paths, allowConversion, postURL});
        return true;
    }
};

// The data layer's service calls as they are, with each batch noted: what it
// held, where it went, and whether another one was still under way when it left.
class BatchRecordingService : public QGDocsRequestService {
public:
    struct Batch {
        QUrl url;
        QStringList resourceIDs;
        bool answered = false;
    };
    // Batches are appended and not removed, so an index into this list keeps naming the same batch
    // for as long as the service lives.
    QList<Batch> batches;
    // Stays true once two batches have been under way together, whatever happens later.
    bool overlapped = false;

    BatchRecordingService()
        : QGDocsRequestService([] { return QGDataLayer::sharedDataLayer().docsService(); },
                               [] { return QGDataLayer::sharedDataLayer().docListBatchURL(); })
    {
    }

    // Notes the batch, then lets the base class send it, so the server sees the same traffic as
    // without the recording.
    QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation, const QUrl &batchURL,
                                              BatchCallback callback) override
    {
        Batch batch{batchURL, {}, false};
        for (const GDataEntryDocBasePtr &entry : entries)
            batch.resourceIDs << entry->resourceID();
        // The check runs before the new batch is appended. Otherwise the batch, not answered yet,
        // would count as its own overlap.
        for (const Batch &earlier : std::as_const(batches))
            overlapped = overlapped || !earlier.answered;
        batches.append(batch);
        // The answer finds its batch by index. A reference into the list could dangle once a later
        // append moves the elements.
        const qsizetype index = batches.size() - 1;
        return QGDocsRequestService::fetchFeedWithBatchFeed(
            entries, operation, batchURL, [this, index, callback](const QList<GDataEntryDocBasePtr> &results, const QCError &error) {
                // Marked before the caller's callback runs, because that callback may send the
                // next batch itself. In the other order such a batch would be taken for an
                // overlapping one.
                batches[index].answered = true;
                callback(results, error);
            });
    }
};

// Joins the local document service, the data layer and a recording sync manager. A test usually
// sets up the server, takes in the document list, runs one folder operation, spins until the
// callbacks or messages are there, and then compares the server's items with the local proxies.
class FolderOperationsTest : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        QGDataLayer::setAccountNameSource([this] { return email; });
        // Wraps the raw pointer in a unique_ptr, which passes ownership of the manager on. The
        // factory may therefore run only once per test, since a second run would make a second
        // owner. The fixture's own pointer is just for looking at what was recorded.
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        ASSERT_EQ(dataLayer().syncManager(), manager);
    }

    // Takes in the account's whole document list, as a refresh would.
    void takeInDocumentList()
    {
        // Folders are asked for along with the documents, because the tests look up folder proxies
        // as well. The limit of 1000 leaves room for the largest list here, 153 entries.
        const QUrl url(dataLayer().rootDocsFeedURL().toString() + QStringLiteral("?showfolders=true&showhidden=true&max-results=1000"));
        // No callbacks are passed, as the ticket is waited for right here and the feed is then
        // read from it.
        auto ticket = dataLayer().docsService()->fetchFeedWithURL(url, nullptr, nullptr);
        ASSERT_TRUE(ticket->waitForTicket(10000)) << ticket->fetchError().localizedDescription().toStdString();
        const auto feed = std::dynamic_pointer_cast<GDataFeedDocList>(ticket->fetchedFeed());
        ASSERT_TRUE(feed);
        dataLayer().setDocListFeed(feed);
        for (const GDataEntryPtr &listed : feed->entries()) {
            auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(listed);
            ASSERT_TRUE(entry);
            QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(entry->resourceID());
            // A known proxy is kept and only given the new entry. Tests that take in the list
            // repeatedly thus get no second proxy for a document, and proxy pointers they already
            // hold stay the ones in the data layer.
            if (!proxy) {
                proxy = QGDataEntryDocBaseProxy::create();
                proxy->setResourceID(entry->resourceID());
                dataLayer().addDocProxy(proxy);
            }
            // Done for new and known proxies alike, so after this call each listed document shows
            // the state the server has just sent.
            proxy->switchRepresentedObject(entry);
        }
    }

    // Null when the data layer has no proxy for the identifier, which is how the tests see that a
    // document deleted for good is gone locally too.
    static QGDocProxyPtr proxy(const QString &resourceID) { return dataLayer().docProxyWithResourceID(resourceID); }
    // The folder's current entry, the one its operations start from.
    static F::FolderEntryPtr folder(const QString &resourceID)
    {
        // Looked up anew for each operation, since an answer from the server may have replaced the
        // entry. The result is null if the proxy is unknown or its entry is not a folder.
        const QGDocProxyPtr folderProxy = proxy(resourceID);
        return folderProxy ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(folderProxy->representedObject()) : nullptr;
    }
    // Unlike folder(), this dereferences the proxy unchecked, so the identifier must belong to a
    // document that has been taken in.
    static GDataEntryDocBasePtr entry(const QString &resourceID) { return proxy(resourceID)->representedObject(); }

    // Callbacks made by this function append to one list in the order they arrive. The tests count
    // on that order: after one add and one remove, the first outcome of a following batch is at
    // index 2.
    QGDocumentCallback recorder()
    {
        return [this](const QGDocProxyPtr &document, const QCError &error) { outcomes.append({document, error}); };
    }
    // Looks only at proxies in the data layer's dictionary. A new subfolder is not among them
    // until the server has confirmed it, so waiting for its creation has to go by the callback
    // instead.
    bool idle() const
    {
        for (const QGDocProxyPtr &each : dataLayer().docProxiesDictionary()) {
            if (each->hasRequests())
                return false;
        }
        return true;
    }
    QStringList postedMessages() const
    {
        QStringList out;
        for (const auto &posted : manager->posted)
            out << posted.userInfo.value(QCErrorMessageKey).toString();
        return out;
    }
    // Null if the message was posted without an item, because value() then yields a
    // default-constructed pointer.
    static QGDocProxyPtr postedItem(const RecordingSyncManager::Posted &posted)
    {
        return posted.userInfo.value(QCErrorItemKey).value<QGDocProxyPtr>();
    }
    // The requests of a route recorded from `from` on.
    QList<DocsService::RecordedRequest> requestsOfRoute(const QString &route, qsizetype from = 0) const
    {
        QList<DocsService::RecordedRequest> out;
        const QList<DocsService::RecordedRequest> all = server.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            if (all.at(i).route == route)
                out.append(all.at(i));
        }
        return out;
    }

    // Created with the fixture and handed to the data layer by the factory set in SetUp. It must
    // not be deleted here.
    FolderSyncManager *manager = new FolderSyncManager;
    QList<FolderOutcome> outcomes;
};

// A successful creation comes first, then a refused one under the same parent, so the counts in
// the second half build on those of the first.
TEST_F(FolderOperationsTest, ASubfolderIsAProxyAtOnceAndARegularOneOnceTheServerMadeIt)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    takeInDocumentList();
    // Both lists grow together: heard[i] is the notification's name and objects[i] the object it
    // was sent for.
    QStringList heard;
    QList<QObject *> objects;
    for (const QString &name : {QGDataLayerDocumentProxyAddedNotification, QGSyncManagerFolderCreatedNotification}) {
        NotificationCenter::defaultCenter().addObserver(nullptr, name, nullptr, [&heard, &objects, name](const Notification &notification) {
            heard << name;
            objects << notification.object;
        });
    }

    const QGDocProxyPtr drafts = F::createSubfolderWithName(folder(projects), QStringLiteral("Drafts"), recorder());
    // The proxy is usable as soon as the call returns: it has its name, but neither a resource ID
    // nor a place in the dictionary until the server answers.
    ASSERT_TRUE(drafts);
    EXPECT_TRUE(drafts->resourceID().isEmpty());
    EXPECT_EQ(drafts->name(), QStringLiteral("Drafts"));
    EXPECT_FALSE(dataLayer().docProxiesDictionary().values().contains(drafts));

    // Waits for the callback rather than for idle(), which would be true at once because the new
    // proxy is not in the dictionary yet.
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes.at(0).document, drafts);
    EXPECT_FALSE(outcomes.at(0).error) << outcomes.at(0).error.localizedDescription().toStdString();
    ASSERT_TRUE(drafts->resourceID().startsWith(QStringLiteral("folder:")));
    // Compares pointers: the proxy returned at the start is itself registered, not replaced by
    // another, so a caller may keep holding it.
    EXPECT_EQ(dataLayer().docProxyWithResourceID(drafts->resourceID()), drafts);
    const DocsItem *made = server.item(email, drafts->resourceID());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, QStringLiteral("Drafts"));
    EXPECT_EQ(made->parents, QStringList{projects});
    EXPECT_TRUE(QGEntryExtensions::isChildOf(*drafts->representedObject(), *entry(projects)));
    // The order counts as well: the proxy joins the data layer before the folder is announced as
    // created, so a listener to the second notification can already find it by its resource ID.
    EXPECT_EQ(heard, (QStringList{QGDataLayerDocumentProxyAddedNotification, QGSyncManagerFolderCreatedNotification}));
    EXPECT_EQ(objects, (QList<QObject *>{drafts.data(), drafts.data()}));
    EXPECT_TRUE(manager->posted.isEmpty());

    // The server refuses the next one: its proxy never joins the data layer, and the user hears why.
    ASSERT_TRUE(spinUntil([&] { return idle(); }));
    // Set only after the first creation has gone idle, so the refusal can hit nothing but the
    // second one.
    server.faults().setForcedStatus(QStringLiteral("folders"), 400, QStringLiteral("Bad request"));
    const QGDocProxyPtr refused = F::createSubfolderWithName(folder(projects), QStringLiteral("Refused"), recorder());
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes.at(1).document, refused);
    EXPECT_TRUE(outcomes.at(1).error);
    EXPECT_TRUE(refused->resourceID().isEmpty());
    EXPECT_FALSE(dataLayer().docProxiesDictionary().values().contains(refused));
    // The failure is reported twice over: once through the callback and once as a message to the
    // user that carries the refused proxy as its item.
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(postedMessages(), QStringList{QStringLiteral("Creating new subfolder failed.")});
    EXPECT_EQ(postedItem(manager->posted.at(0)), refused);
    // Still the two notifications of the first folder; the refused one was not announced at all.
    EXPECT_EQ(heard.size(), 2);
}

// Four steps share one list of outcomes. A single add and a single remove give one each, then a
// batch add and a batch remove of three documents give three each, which makes the running totals
// 1, 2, 5 and 8.
TEST_F(FolderOperationsTest, DocumentsJoinAndLeaveTheFolderOneAtATimeAndInABatch)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    QStringList ids;
    for (const char *title : {"A", "B", "C", "D"})
        ids << server.addDocument(email, DocsService::Document, QString::fromLatin1(title), "<p>x</p>");
    takeInDocumentList();
    // Reads the server's own record, so that it can be checked apart from the local entry, which
    // isChildOf covers.
    auto parentsOf = [&](const QString &id) { return server.item(email, id)->parents; };

    F::addDocument(folder(projects), entry(ids.at(0)), recorder());
    // Both conditions are needed: the callback alone does not show that the proxies have finished
    // their requests, and idle() alone says nothing about the outcome.
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 1 && idle(); }));
    EXPECT_EQ(outcomes.at(0).document, proxy(ids.at(0)));
    EXPECT_FALSE(outcomes.at(0).error) << outcomes.at(0).error.localizedDescription().toStdString();
    EXPECT_EQ(parentsOf(ids.at(0)), QStringList{projects});
    EXPECT_TRUE(server.item(email, ids.at(0))->inRoot) << "filing keeps the other places";
    EXPECT_TRUE(QGEntryExtensions::isChildOf(*entry(ids.at(0)), *entry(projects)));

    F::removeDocument(folder(projects), entry(ids.at(0)), recorder());
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2 && idle(); }));
    EXPECT_FALSE(outcomes.at(1).error) << outcomes.at(1).error.localizedDescription().toStdString();
    EXPECT_TRUE(parentsOf(ids.at(0)).isEmpty());
    EXPECT_FALSE(server.item(email, ids.at(0))->trashed) << "taken out of the folder, not deleted";
    EXPECT_FALSE(QGEntryExtensions::isChildOf(*entry(ids.at(0)), *entry(projects)));

    const QList<QGDocProxyPtr> three{proxy(ids.at(1)), proxy(ids.at(2)), proxy(ids.at(3))};
    F::addProxies(folder(projects), three, recorder());
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 5 && idle(); }));
    // The batch's outcomes start at index 2, so document i is paired with index 1 + i, that is 2,
    // 3 and 4. These indexes are used for errors only, as the answers may come in another order
    // than the documents.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(outcomes.at(1 + i).error) << outcomes.at(1 + i).error.localizedDescription().toStdString();
        EXPECT_EQ(parentsOf(ids.at(i)), QStringList{projects});
        EXPECT_TRUE(QGEntryExtensions::isChildOf(*entry(ids.at(i)), *entry(projects)));
    }
    QList<QGDocProxyPtr> heardOf;
    for (qsizetype i = 2; i < outcomes.size(); ++i)
        heardOf << outcomes.at(i).document;
    // Compared as sets, which leaves the order of the callbacks open but still demands one for
    // each of the three documents.
    EXPECT_EQ(QSet<QGDocProxyPtr>(heardOf.begin(), heardOf.end()), QSet<QGDocProxyPtr>(three.begin(), three.end()));

    F::removeProxies(folder(projects), three, recorder());
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 8 && idle(); }));
    // By now five outcomes are taken, so the removals sit at indexes 5, 6 and 7.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(outcomes.at(4 + i).error) << outcomes.at(4 + i).error.localizedDescription().toStdString();
        EXPECT_TRUE(parentsOf(ids.at(i)).isEmpty());
        EXPECT_FALSE(server.item(email, ids.at(i))->trashed);
        EXPECT_FALSE(QGEntryExtensions::isChildOf(*entry(ids.at(i)), *entry(projects)));
    }
    // Each batch went to the folder's own contents, not to the document list.
    int folderBatches = 0;
    // Takes the part of the identifier after the colon, since the colon itself is escaped in
    // addresses. A path with that key belongs to this folder's contents.
    for (const DocsService::RecordedRequest &request : requestsOfRoute(QStringLiteral("batch")))
        folderBatches += request.path.contains(projects.section(QLatin1Char(':'), 1)) ? 1 : 0;
    // One batch for the three adds and one for the three removals; the single operations before
    // them went by other routes.
    EXPECT_EQ(folderBatches, 2);
    EXPECT_TRUE(manager->posted.isEmpty());
}

// Adding and removing differ here. Online, an add calls back with neither document nor error and
// posts nothing, while a remove posts its message and does not call back. Offline, both call back
// with the connection error and post their message.
TEST_F(FolderOperationsTest, ADocumentWithoutProxyIsNeverSentAndAnAddsCallerIsToldAtOnce)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    const QString plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    takeInDocumentList();
    // A copy of an entry is linked to no proxy.
    const auto stray = std::dynamic_pointer_cast<GDataEntryDocBase>(entry(plan)->copy());
    // Makes sure of the precondition: with a linked proxy the operations would take the ordinary
    // path and send a request.
    ASSERT_FALSE(QGEntryExtensions::proxy(*stray));
    const QString adding = QStringLiteral("Adding document to folder failed.");
    const QString removing = QStringLiteral("Removing document from folder failed.");

    struct Case {
        const char *what;
        bool online;
        bool add;
        bool calledBack;
        int errorCode; // of the error the caller is told, 0 for none
        QStringList posted;
    } cases[] = {
        {"add", true, true, true, 0, {}},
        {"remove", true, false, false, 0, {removing}},
        {"add offline", false, true, true, QCURLErrorNetworkConnectionLost, {adding}},
        {"remove offline", false, false, true, QCURLErrorNetworkConnectionLost, {removing}},
    };
    const qsizetype requestsBefore = server.requests().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is copied into the function, which stays installed after this round of the loop
        // is over.
        QGDataLayer::setNetworkCommunicationAllowedSource([online = c.online] { return online; });
        outcomes.clear();
        manager->posted.clear();
        if (c.add)
            F::addDocument(folder(projects), stray, recorder());
        else
            F::removeDocument(folder(projects), stray, recorder());
        // Answered inside the call: nothing was queued that could answer later.
        EXPECT_TRUE(idle());
        // Checked without spinning the event loop, so an answer that came later would fail here.
        ASSERT_EQ(outcomes.size(), c.calledBack ? 1 : 0);
        if (c.calledBack) {
            EXPECT_FALSE(outcomes.at(0).document);
            EXPECT_EQ(outcomes.at(0).error.code(), c.errorCode);
            // Ties the two together: the error is null exactly when the case expects code 0.
            EXPECT_EQ(outcomes.at(0).error.isNull(), c.errorCode == 0);
        }
        EXPECT_EQ(postedMessages(), c.posted);
    }
    // Gives a request put off to the event loop the chance to leave before the requests are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(server.item(email, plan)->parents.isEmpty());
}

// Three proxies go in and two outcomes come out: the unsaved document is refused, the null pointer
// is passed over without a callback, and the remaining document is filed.
TEST_F(FolderOperationsTest, ADocumentWithoutIdentifierIsRefusedAloneWithAnErrorAndNoNullDocument)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    const QString plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    takeInDocumentList();

    // A document the server has not confirmed yet is refused alone; the others of the batch go.
    const QGDocProxyPtr unsaved = QGDataEntryDocBaseProxy::create();
    // A freshly made entry has no resource ID, so there is nothing the server could be asked to
    // file.
    unsaved->setRepresentedObject(GDataEntryStandardDoc::documentEntry());
    F::addProxies(folder(projects), {unsaved, nullptr, proxy(plan)}, recorder());
    // The refusal arrives inside the call, before the batch is answered, which is why it is
    // outcome 0 and the filed document outcome 1.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.at(0).document, unsaved);
    EXPECT_TRUE(outcomes.at(0).error);
    ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2 && idle(); }));
    EXPECT_EQ(outcomes.at(1).document, proxy(plan));
    EXPECT_FALSE(outcomes.at(1).error) << outcomes.at(1).error.localizedDescription().toStdString();
    EXPECT_EQ(server.item(email, plan)->parents, QStringList{projects});
    for (const FolderOutcome &outcome : std::as_const(outcomes))
        EXPECT_TRUE(outcome.document);
}

// Six operations are called in a row and checked together afterwards, so the expected messages and
// callbacks below must stay in the order of these calls.
TEST_F(FolderOperationsTest, OfflineEveryOperationRefusesWithItsMessage)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    const QString a = server.addDocument(email, DocsService::Document, QStringLiteral("A"), "a");
    const QString b = server.addDocument(email, DocsService::Document, QStringLiteral("B"), "b");
    takeInDocumentList();
    // Switched off only after the list has been taken in, which itself needs the server.
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    const qsizetype requestsBefore = server.requests().size();

    // Offline not even a provisional proxy is returned, unlike a creation that the server refuses
    // later.
    EXPECT_FALSE(F::createSubfolderWithName(folder(projects), QStringLiteral("Drafts"), recorder()));
    F::addDocument(folder(projects), entry(a), recorder());
    F::removeDocument(folder(projects), entry(a), recorder());
    F::addProxies(folder(projects), {proxy(a), proxy(b)}, recorder());
    F::removeProxies(folder(projects), {proxy(a), proxy(b)}, recorder());
    F::deleteRecursively(folder(projects), true);

    // The item is null where the message does not concern one particular document.
    struct Posted {
        QString message;
        QGDocProxyPtr item;
    };
    const QList<Posted> expected{
        {QStringLiteral("Creating new subfolder failed."), nullptr},
        {QStringLiteral("Adding document to folder failed."), proxy(a)},
        {QStringLiteral("Removing document from folder failed."), proxy(a)},
        {QStringLiteral("Adding document to folder failed."), nullptr},
        {QStringLiteral("Removing document from folder failed."), nullptr},
        {QStringLiteral("Deleting documents failed."), nullptr},
    };
    // One message per call, even for the batches: two documents in a batch still give a single
    // message, without an item.
    ASSERT_EQ(manager->posted.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &posted = manager->posted.at(i);
        EXPECT_EQ(posted.userInfo.value(QCErrorMessageKey).toString(), expected.at(i).message);
        EXPECT_EQ(postedItem(posted), expected.at(i).item);
        EXPECT_EQ(posted.level, 1);
        EXPECT_EQ(posted.error.domain(), NSURLErrorDomain);
        EXPECT_EQ(posted.error.code(), QCURLErrorNetworkConnectionLost);
        EXPECT_EQ(posted.error.localizedDescription(), expected.at(i).message);
    }
    // Create (with no folder made), the single forms, then once per document of the batches.
    const QList<QGDocProxyPtr> heardOf{nullptr, proxy(a), proxy(a), proxy(a), proxy(b), proxy(a), proxy(b)};
    // Seven callbacks: one each for the creation, the single add and the single remove, then two
    // for each of the two batches. The recursive delete takes no callback and shows up only among
    // the messages.
    ASSERT_EQ(outcomes.size(), heardOf.size());
    for (qsizetype i = 0; i < heardOf.size(); ++i) {
        EXPECT_EQ(outcomes.at(i).document, heardOf.at(i)) << i;
        EXPECT_EQ(outcomes.at(i).error.code(), QCURLErrorNetworkConnectionLost) << i;
    }
    EXPECT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

// Runs the same tree through the trash and through a final delete. Six entries go (the tree, two
// subfolders and three documents) and three stay, each for a different reason: one is also in
// another folder, one is also at the top level, and one was not inside at all.
TEST_F(FolderOperationsTest, ARecursiveDeleteTakesOnlyWhatLivesOnlyInsideTheFolder)
{
    // Archive > Tree > {d1, S1 > {d2, top (also at the top level), S2 > {d3, shared (also in Other)}}}, and an orphan
    for (const bool moveToTrash : {true, false}) {
        SCOPED_TRACE(moveToTrash ? "to the trash" : "for good");
        // Each round builds its own tree, since the entries of the round before are already
        // trashed. The names repeat, so everything below goes by resource ID.
        const QString archive = server.addFolder(email, QStringLiteral("Archive"));
        const QString other = server.addFolder(email, QStringLiteral("Other"));
        const QString tree = server.addFolder(email, QStringLiteral("Tree"), {archive});
        const QString s1 = server.addFolder(email, QStringLiteral("S1"), {tree});
        const QString s2 = server.addFolder(email, QStringLiteral("S2"), {s1});
        const QString d1 = server.addDocument(email, DocsService::Document, QStringLiteral("d1"), "1", {tree});
        const QString d2 = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("d2"), "2", {s1});
        const QString d3 = server.addFile(email, QStringLiteral("d3.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4", {s2});
        const QString shared = server.addDocument(email, DocsService::Document, QStringLiteral("shared"), "s", {s2, other});
        const QString top = server.addDocument(email, DocsService::Document, QStringLiteral("top"), "t", {s1});
        // Gives the document a second place besides S1. Without it the document would live only
        // inside the tree and be deleted with it.
        server.item(email, top)->inRoot = true;
        // In no folder and not at the top level either: it is not inside the folder.
        const QString orphan = server.addDocument(email, DocsService::Document, QStringLiteral("orphan"), "o");
        server.item(email, orphan)->inRoot = false;
        takeInDocumentList();
        manager->posted.clear();
        // Marks where this round's traffic begins; the batch of the first round must not be
        // counted in the second.
        const qsizetype requestsBefore = server.requests().size();

        F::deleteRecursively(folder(tree), moveToTrash);
        const QString archiveKey = archive.section(QLatin1Char(':'), 1);
        // True once the parent folder has been fetched after a batch. A fetch before the batch
        // does not count, because it would still show the state from before the delete.
        auto archiveFetchedAgain = [&] {
            bool batchSeen = false;
            const QList<DocsService::RecordedRequest> all = server.requests();
            for (qsizetype i = requestsBefore; i < all.size(); ++i) {
                if (all.at(i).route == QLatin1String("batch"))
                    batchSeen = true;
                else if (batchSeen && all.at(i).route == QLatin1String("entry") && all.at(i).path.contains(archiveKey))
                    return true;
            }
            return false;
        };
        // The fetch of the parent follows the batch, so waiting for it covers the whole sequence.
        // idle() alone could be true too early.
        ASSERT_TRUE(spinUntil([&] { return archiveFetchedAgain() && idle(); }));

        const QList<DocsService::RecordedRequest> batches = requestsOfRoute(QStringLiteral("batch"), requestsBefore);
        // All six entries fit into one batch, folders and documents together.
        ASSERT_EQ(batches.size(), 1);
        EXPECT_EQ(batches.at(0).status, 200);
        // The query carries delete=true for a final delete and must lack it for the trash, where
        // it would destroy the documents.
        EXPECT_EQ(batches.at(0).query.contains(QStringLiteral("delete=true")), !moveToTrash);
        for (const QString &id : {tree, s1, s2, d1, d2, d3}) {
            SCOPED_TRACE(id.toStdString());
            const DocsItem *item = server.item(email, id);
            // In the trash, item and proxy both live on and are marked. After a final delete, both
            // are gone, so there is nothing left to look at.
            if (moveToTrash) {
                ASSERT_TRUE(item);
                EXPECT_TRUE(item->trashed);
                ASSERT_TRUE(proxy(id));
                EXPECT_TRUE(proxy(id)->isDeleted());
            } else {
                EXPECT_FALSE(item);
                EXPECT_FALSE(proxy(id));
            }
        }
        for (const QString &id : {shared, top, orphan}) {
            SCOPED_TRACE(id.toStdString());
            ASSERT_TRUE(server.item(email, id));
            EXPECT_FALSE(server.item(email, id)->trashed);
            ASSERT_TRUE(proxy(id));
            EXPECT_FALSE(proxy(id)->isDeleted());
        }
        // The places outside the tree are what counts here: the shared document is still in the
        // other folder and the next one still at the top level.
        EXPECT_TRUE(server.item(email, shared)->parents.contains(other));
        EXPECT_TRUE(server.item(email, top)->inRoot);
        EXPECT_FALSE(server.item(email, archive)->trashed);
        // No entry had to be passed on to the sync manager's single delete, as the batch succeeded
        // for each of them.
        EXPECT_TRUE(manager->deletes.isEmpty());
        EXPECT_TRUE(manager->posted.isEmpty());
    }
}

// Three deletes of the same folder follow one another: one whose batch fails, one that is
// interrupted and one that completes. Each starts from what the one before left, so their order
// and the running batch numbers matter.
TEST_F(FolderOperationsTest, ALargeFolderGoesInBatchesOneAfterAnotherItselfLastAndAFailedBatchStopsTheRest)
{
    const QString big = server.addFolder(email, QStringLiteral("Big"));
    const QString sub = server.addFolder(email, QStringLiteral("Sub"), {big});
    // 150 documents in the folder and one in the subfolder make 151; with the two folders, 153
    // entries are to be deleted, too many for one batch of 100.
    QStringList documents;
    for (int i = 0; i < 150; ++i)
        documents << server.addDocument(email, DocsService::Document, QStringLiteral("doc %1").arg(i), "x", {big});
    documents << server.addDocument(email, DocsService::Document, QStringLiteral("deep"), "x", {sub});
    takeInDocumentList();
    const auto recording = std::make_shared<BatchRecordingService>();
    // Installed after the list has been taken in and before the first delete, so batch 0 is the
    // first one of the deletes below.
    dataLayer().setRequestService(recording);

    // The whole first batch fails: one error for the folder, nothing else goes.
    server.faults().setForcedStatusCount(QStringLiteral("batch"), 500, QStringLiteral("Backend error"), 1);
    F::deleteRecursively(folder(big), false);
    ASSERT_TRUE(spinUntil([&] { return manager->posted.size() == 1; }));
    // The 153 entries need two batches. Just one was sent, so the failure of the first held back
    // the second.
    EXPECT_EQ(recording->batches.size(), 1);
    EXPECT_EQ(postedMessages(), QStringList{QStringLiteral("Deleting documents failed.")});
    EXPECT_EQ(postedItem(manager->posted.at(0)), proxy(big));
    // The 151 documents and two folders are all still known locally, because no entry of the
    // failed batch was confirmed.
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), documents.size() + 2);
    EXPECT_FALSE(server.item(email, documents.first())->trashed);

    // The service stops after 40 entries: those are gone, the rest stays, no further batch goes.
    server.faults().setBatchInterruptAfter(40);
    F::deleteRecursively(folder(big), false);
    ASSERT_TRUE(spinUntil([&] { return manager->posted.size() == 2; }));
    ASSERT_EQ(recording->batches.size(), 2);
    // Index 1 is the interrupted batch, as the failed one before it stays in the record.
    const QStringList interrupted = recording->batches.at(1).resourceIDs;
    ASSERT_EQ(interrupted.size(), 100);
    // The service works through a batch in order, so the position tells the fate: entries 0 to 39
    // are gone on the server and locally, entries 40 to 99 remain in both places.
    for (qsizetype i = 0; i < interrupted.size(); ++i) {
        EXPECT_EQ(server.item(email, interrupted.at(i)) == nullptr, i < 40) << i;
        EXPECT_EQ(proxy(interrupted.at(i)) == nullptr, i < 40) << i;
    }
    EXPECT_TRUE(server.item(email, big));

    // Then the whole of it, in batches of at most 100, one after the other, bottom-up.
    F::deleteRecursively(folder(big), false);
    ASSERT_TRUE(spinUntil([&] { return !proxy(big) && idle(); }));
    // One failed, one interrupted and two from this run. After the 40 deletions 113 entries are
    // left, sent as 100 and then 13.
    ASSERT_EQ(recording->batches.size(), 4);
    // Covers all four batches, not just the last two.
    EXPECT_FALSE(recording->overlapped);
    const QStringList sent = recording->batches.at(2).resourceIDs + recording->batches.at(3).resourceIDs;
    EXPECT_EQ(recording->batches.at(2).resourceIDs.size(), 100);
    // 151 documents less the 40 already gone, plus the two folders: 113. Entries that are gone are
    // not sent again.
    EXPECT_EQ(sent.size(), documents.size() - 40 + 2);
    EXPECT_EQ(sent.last(), big);
    // With 113 entries the subfolder is at index 111 and the folder itself at 112. A folder goes
    // after its contents, so an interruption leaves the remaining documents in a folder that still
    // exists.
    EXPECT_EQ(sent.indexOf(sub), sent.size() - 2) << "the subfolder after every document";
    EXPECT_TRUE(recording->batches.at(3).url.query().contains(QStringLiteral("delete=true")));
    EXPECT_FALSE(server.item(email, big));
    EXPECT_FALSE(server.item(email, sub));
    for (const QString &id : std::as_const(documents))
        EXPECT_FALSE(server.item(email, id)) << id.toStdString();
    // No batch was turned down for its size.
    for (const DocsService::RecordedRequest &request : requestsOfRoute(QStringLiteral("batch")))
        EXPECT_NE(request.status, 413);
    // Still the two messages of the failed and the interrupted run; the complete one reports
    // nothing.
    EXPECT_EQ(manager->posted.size(), 2);
}

// When nothing has been deleted, the parent still shows the right contents and is not fetched.
// After an interruption one of the entries is gone, so the parent is fetched again although the
// delete failed.
TEST_F(FolderOperationsTest, ARecursiveDeleteThatFailsAsAWholeLeavesTheParentsAloneAndAnInterruptedOneFetchesThemAgain)
{
    struct Case {
        const char *what;
        // Kept as a function so that it can be armed at the right moment within the round, not
        // when the table is built.
        std::function<void()> fault;
        bool parentsFetched;
    } cases[] = {
        {"the top-level listing fails",
         [this] { server.faults().setForcedStatusCount(QStringLiteral("list"), 500, QStringLiteral("Backend error"), 1); }, false},
        {"the batch fails", [this] { server.faults().setForcedStatusCount(QStringLiteral("batch"), 500, QStringLiteral("Backend error"), 1); },
         false},
        {"the batch is interrupted", [this] { server.faults().setBatchInterruptAfter(1); }, true},
    };
    // Goes into the folder names, so the rounds can be told apart on the server, where the earlier
    // trees stay.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = server.addFolder(email, QStringLiteral("Archive %1").arg(n));
        const QString tree = server.addFolder(email, QStringLiteral("Tree %1").arg(n++), {archive});
        server.addDocument(email, DocsService::Document, QStringLiteral("d1"), "1", {tree});
        server.addDocument(email, DocsService::Document, QStringLiteral("d2"), "2", {tree});
        takeInDocumentList();
        ASSERT_TRUE(spinUntil([&] { return idle(); }));
        // Without a known parent the check for a fetch would prove nothing, so the link is made
        // sure of first.
        ASSERT_EQ(proxy(tree)->parentsIncludeDeleted(false), QList<QGDocProxyPtr>{proxy(archive)});
        manager->posted.clear();
        const qsizetype requestsBefore = server.requests().size();

        // Armed only now: taking in the document list also makes a listing request, which would
        // use up the one forced failure of the first case.
        c.fault();
        F::deleteRecursively(folder(tree), true);
        ASSERT_TRUE(spinUntil([&] { return !manager->posted.isEmpty(); }));
        EXPECT_EQ(postedMessages(), QStringList{QStringLiteral("Deleting documents failed.")});
        EXPECT_EQ(postedItem(manager->posted.at(0)), proxy(tree));
        // A fetch of the parent is queued, if at all, with the report: it has been sent once nothing waits.
        ASSERT_TRUE(spinUntil([&] { return idle(); }));
        const QString archiveKey = archive.section(QLatin1Char(':'), 1);
        bool archiveFetched = false;
        for (const DocsService::RecordedRequest &request : requestsOfRoute(QStringLiteral("entry"), requestsBefore))
            archiveFetched = archiveFetched || request.path.contains(archiveKey);
        EXPECT_EQ(archiveFetched, c.parentsFetched);
        // Holds for the interrupted case too. The folder is the last entry of its batch, so
        // stopping after the first one does not reach it.
        EXPECT_FALSE(server.item(email, tree)->trashed);
        EXPECT_FALSE(proxy(tree)->isDeleted());
    }
}

// An entry that fails on its own does not stop the batch: the other documents and the folder are
// trashed, the failed one goes to the sync manager, and the user gets no message.
TEST_F(FolderOperationsTest, AnEntryTheServerCannotDeleteIsHandedAloneToTheSyncManagersDelete)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    const QString a = server.addDocument(email, DocsService::Document, QStringLiteral("A"), "a", {projects});
    const QString gone = server.addDocument(email, DocsService::Document, QStringLiteral("Gone"), "g", {projects});
    const QString c = server.addDocument(email, DocsService::Document, QStringLiteral("C"), "c", {projects});
    takeInDocumentList();
    // Deleted for good elsewhere: the data layer does not know yet, the service answers 404 for it.
    auto ticket = docs.deleteResourceURL(QUrl(entryURL(gone).toString() + QStringLiteral("?delete=true")), QString(), nullptr, nullptr);
    ASSERT_TRUE(ticket->waitForTicket(10000)) << ticket->fetchError().localizedDescription().toStdString();
    // The setup depends on this difference: the server no longer has the document while its local
    // proxy is still there.
    ASSERT_FALSE(server.item(email, gone));

    F::deleteRecursively(folder(projects), true);
    // The folder is the last to be deleted, so its mark shows that the entries before it have been
    // dealt with.
    ASSERT_TRUE(spinUntil([&] { return proxy(projects)->isDeleted(); }));
    ASSERT_EQ(manager->deletes.size(), 1);
    EXPECT_EQ(manager->deletes.at(0).first, proxy(gone));
    // The choice of trash over a final delete is passed on unchanged.
    EXPECT_TRUE(manager->deletes.at(0).second);
    // The recording manager deletes nothing, so the proxy keeps its state; the batch itself must
    // not mark an entry that it could not delete.
    EXPECT_FALSE(proxy(gone)->isDeleted());
    for (const QString &id : {a, c, projects}) {
        EXPECT_TRUE(proxy(id)->isDeleted()) << id.toStdString();
        EXPECT_TRUE(server.item(email, id)->trashed) << id.toStdString();
    }
    EXPECT_TRUE(manager->posted.isEmpty());
}

// Checks how a list of local paths is split into uploads, and the address each one goes to. The
// sync manager merely records them, so nothing is sent.
TEST_F(FolderOperationsTest, ResumableUploadsGoUnderTheUploadLinkAndFoldersFirstToThePlainFolderAddress)
{
    const QString projects = server.addFolder(email, QStringLiteral("Projects"));
    takeInDocumentList();
    // Kept aside because the loop below swaps the data layer's feed. This one comes from the
    // server and has the links from which the upload address is formed.
    const std::shared_ptr<GDataFeedDocList> listed = dataLayer().docListFeed();
    QTemporaryDir local;
    ASSERT_TRUE(QDir(local.path()).mkdir(QStringLiteral("Photos")));
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile file(local.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString a = local.filePath(QStringLiteral("a.txt"));
    const QString b = local.filePath(QStringLiteral("b.txt"));
    const QString photos = local.filePath(QStringLiteral("Photos"));
    // Too large to be sent whole (a sparse file: nothing is read here).
    const QString large = local.filePath(QStringLiteral("large.bin"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must go through an upload session.
        ASSERT_TRUE(file.resize(QGDataLayer::LargeUploadSize + 1));
    }
    // Written out by hand rather than taken from the code under test. With two arguments only %1
    // and %2 are filled in, so the "%3A" of the escaped colon is left as it stands.
    const QUrl folderURL(
        QStringLiteral("%1/feeds/default/private/full/folder%3A%2/contents").arg(base, projects.section(QLatin1Char(':'), 1)));
    const QUrl uploadURL(QStringLiteral("%1/feeds/upload/create-session/default/private/full/folder%3A%2/contents")
                             .arg(base, projects.section(QLatin1Char(':'), 1)));
    ASSERT_EQ(F::folderContentURL(folder(projects)), folderURL);

    // A document list whose post link is not part of the folder's address.
    auto elsewhere = GDataFeedDocList::feed();
    elsewhere->addLink(
        GDataLink(kGDataLinkRelPost, QStringLiteral("application/atom+xml"), QStringLiteral("http://127.0.0.1:1/other/feed")));
    // The link for resumable uploads is there all the same. The case thus differs from the first
    // one only in its post link, and shows that without a match the plain folder address is used.
    elsewhere->addLink(
        GDataLink(kGDataLinkRelResumableCreate, QStringLiteral("application/atom+xml"), QStringLiteral("http://127.0.0.1:1/upload")));

    struct Case {
        const char *name;
        bool resumable;
        std::shared_ptr<GDataFeedDocList> feed;
        QStringList paths;
        QList<FolderSyncManager::Upload> expected;
    };
    // Uploads are expected in this order: first what goes to the plain address, then what goes
    // through the session. Within each, the order of the given paths is kept, so a, Photos, b
    // becomes Photos and then a, b. With the setting off and no large file, nothing is split.
    const QList<Case> cases{
        {"post link found", true, listed, {a, photos, b}, {{{photos}, true, folderURL}, {{a, b}, true, uploadURL}}},
        {"post link not found", true, elsewhere, {a, photos, b}, {{{photos}, true, folderURL}, {{a, b}, true, folderURL}}},
        {"not resumable", false, listed, {a, photos, b}, {{{a, photos, b}, true, folderURL}}},
        // Whatever the setting, a file too large for one request goes through the session.
        {"not resumable, a large file", false, listed, {a, large, photos}, {{{a, photos}, true, folderURL}, {{large}, true, uploadURL}}},
        {"resumable, a large file", true, listed, {large, a}, {{{large, a}, true, uploadURL}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case before the upload, since the setting and the feed together decide the
        // address.
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), c.resumable);
        dataLayer().setDocListFeed(c.feed);
        manager->uploads.clear();
        QCError error;
        EXPECT_TRUE(F::uploadFilesFromLocalPaths(folder(projects), c.paths, true, &error));
        EXPECT_FALSE(error);
        ASSERT_EQ(manager->uploads.size(), c.expected.size());
        // Compared by position, so a session upload that came before the folders would fail as
        // well.
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(manager->uploads.at(i).paths, c.expected.at(i).paths) << i;
            EXPECT_EQ(manager->uploads.at(i).postURL, c.expected.at(i).postURL) << i;
            EXPECT_TRUE(manager->uploads.at(i).allowConversion) << i;
        }
    }
}

// The mirror of the helper's engine: every operation is one command, nothing happens here.
class RemoteEngine : public QGEngineServerCommands {
public:
    // One line of text per command, in the order of the calls. A single comparison at the end thus
    // checks the commands, their arguments and their order.
    QStringList sent;
    // What each upload returns. It is a null error at first, which means success; a test sets it
    // to let the next upload fail.
    QCError uploadAnswer;
    bool docListFeedPostLinkAvailable() override { return true; }
    // Neither of these two removals is recorded, so calls to them would not show in the
    // comparison.
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    void createSubfolderWithName(const QString &name, const QString &parent) override
    {
        sent << QStringLiteral("create %1 in %2").arg(name, parent);
    }
    void addDocumentWithResourcID(const QString &id, const QString &folder) override
    {
        sent << QStringLiteral("add %1 to %2").arg(id, folder);
    }
    void removeDocumentWithResourcID(const QString &id, const QString &folder) override
    {
        sent << QStringLiteral("remove %1 from %2").arg(id, folder);
    }
    void addDocumentsWithResourceIDs(const QStringList &ids, const QString &folder) override
    {
        sent << QStringLiteral("add [%1] to %2").arg(ids.join(QLatin1Char(',')), folder);
    }
    void removeDocumentsWithResourceIDs(const QStringList &ids, const QString &folder) override
    {
        sent << QStringLiteral("remove [%1] from %2").arg(ids.join(QLatin1Char(',')), folder);
    }
    QCError uploadFilesAtPathsDestinationFolderResourceID(const QStringList &paths, const QString &folder, bool allowConversion) override
    {
        // The flag is formatted as a number, so it ends the line as 1 or 0.
        sent << QStringLiteral("upload [%1] to %2 %3").arg(paths.join(QLatin1Char(',')), folder).arg(allowConversion);
        return uploadAnswer;
    }
};

// Eight calls lead to seven commands, because adding the unsaved document alone sends none.
// Documents are named by resource ID, and no callback is made here, not even for a refusal.
TEST(FolderOperationsRemoteTest, EveryOperationIsOneCommandToTheEngine)
{
    RemoteEngine engine;
    QGDataLayer::setIsRemoteDataLayer(true);
    // Hands out the address of a local object, so the engine has to outlive every operation of the
    // test.
    QGDataLayer::setServerProxySource([&engine] { return &engine; });
    const auto projects =
        std::dynamic_pointer_cast<GDataEntryFolderDoc>(makeFolder(QStringLiteral("folder:p"), QStringLiteral("Projects")));
    const QGDocProxyPtr folderProxy = addDocumentProxy(projects);
    const QGDocProxyPtr a = addDocumentProxy(makeDocument(QStringLiteral("document:a")));
    const QGDocProxyPtr b = addDocumentProxy(makeDocument(QStringLiteral("document:b")));
    // Has no resource ID by which the engine could be told about it.
    const QGDocProxyPtr unsaved = QGDataEntryDocBaseProxy::create();
    unsaved->setRepresentedObject(GDataEntryStandardDoc::documentEntry());
    QList<FolderOutcome> outcomes;
    auto recorder = [&outcomes](const QGDocProxyPtr &document, const QCError &error) { outcomes.append({document, error}); };

    // Returns no proxy, unlike the local mode when online, as the folder is made elsewhere.
    EXPECT_FALSE(F::createSubfolderWithName(projects, QStringLiteral("Drafts"), recorder));
    F::addDocument(projects, a->representedObject(), recorder);
    F::removeDocument(projects, a->representedObject(), recorder);
    F::addDocument(projects, unsaved->representedObject(), recorder);
    // The unsaved document is left out and the other two still go in one command, in their order.
    F::addProxies(projects, {a, unsaved, b}, recorder);
    F::removeProxies(projects, {a, b}, recorder);
    QCError error;
    // Both paths go to the engine in one command. They are not split into folders and files here,
    // and need not exist.
    EXPECT_TRUE(F::uploadFilesFromLocalPaths(projects, {QStringLiteral("/in/Photos"), QStringLiteral("/in/a.txt")}, true, &error));
    EXPECT_FALSE(error);
    engine.uploadAnswer = QCError(NSURLErrorDomain, QCURLErrorCannotConnectToHost);
    // The engine's error comes back to the caller as it is, and the result turns false.
    EXPECT_FALSE(F::uploadFilesFromLocalPaths(projects, {QStringLiteral("/in/b.txt")}, false, &error));
    EXPECT_EQ(error, engine.uploadAnswer);

    EXPECT_EQ(engine.sent, (QStringList{
                               QStringLiteral("create Drafts in folder:p"),
                               QStringLiteral("add document:a to folder:p"),
                               QStringLiteral("remove document:a from folder:p"),
                               QStringLiteral("add [document:a,document:b] to folder:p"),
                               QStringLiteral("remove [document:a,document:b] from folder:p"),
                               QStringLiteral("upload [/in/Photos,/in/a.txt] to folder:p 1"),
                               QStringLiteral("upload [/in/b.txt] to folder:p 0"),
                           }));
    // Empty although the unsaved document was passed twice; in local mode a batch reports such a
    // document with an error.
    EXPECT_TRUE(outcomes.isEmpty());
    // The proxies must not be left waiting for an answer, as no request was started for them on
    // this side.
    for (const QGDocProxyPtr &each : {folderProxy, a, b})
        EXPECT_FALSE(each->hasRequests());
}

} // namespace
