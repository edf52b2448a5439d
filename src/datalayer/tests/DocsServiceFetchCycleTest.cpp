// The document-list refresh against the local document service: a whole
// account in its four parts, documents gone from the server, a rename made
// elsewhere, and refreshes that fail part of the way.
#include "DataLayerServiceFixture.h"
#include "RecordingSyncManager.h"


#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGUploadTable.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "docs-service/DocsStore.h"
#include "platform/UserDefaults.h"

#include <QSet>

#include <functional>
#include <utility>

namespace {

// What a refresh announced, in order: "started", "page d|f|r|t" (documents,
// folders, top-level folders, trash), "finished", "failed".
class FetchCycleTest : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        QGDataLayer::setAccountNameSource([this] { return email; });
        dataLayer().setDocumentListNoticeInterval(0.05);
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.addObserver(&observer, QGDataLayerFetchDocumentsFeedStartedNotification, nullptr,
                           [this](const Notification &) { notices << QStringLiteral("started"); });
        center.addObserver(&observer, QGDataLayerFetchDocumentsFeedIncrementedNotification, nullptr, [this](const Notification &) {
            const QGDataLayer &layer = dataLayer();
            const char *part = layer.fetchingTrashedItems() ? "t" : layer.fetchingRootFolderItems() ? "r" : layer.fetchingFolderItems() ? "f" : "d";
            notices << QStringLiteral("page ") + QLatin1String(part);
            if (onPage)
                onPage();
        });
        center.addObserver(&observer, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr, [this](const Notification &) {
            notices << QStringLiteral("finished");
            refreshingAtFinish = dataLayer().refreshingDocList();
        });
        center.addObserver(&observer, QGDataLayerFetchDocumentsFeedFailedNotification, nullptr,
                           [this](const Notification &) { notices << QStringLiteral("failed"); });
        center.addObserver(&observer, QGDataLayerDocumentProxyRemovedNotification, nullptr, [this](const Notification &n) {
            removed << static_cast<QGDataEntryDocBaseProxy *>(n.object)->resourceID();
        });
    }

    // Runs one refresh to its end (finished or failed).
    void refresh()
    {
        notices.clear();
        removed.clear();
        dataLayer().refreshDocList();
        ASSERT_TRUE(spinUntil([this] { return notices.contains(QStringLiteral("finished")) || notices.contains(QStringLiteral("failed")); }))
            << notices.join(QLatin1Char(',')).toStdString();
    }

    int requestsOfRoute(const QString &route) const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == route;
        return count;
    }

    // What the four parts list: everything but hidden items in the trash.
    // Every item is listed: trashed ones by the trash feed, hidden or not.
    QSet<QString> listedItems()
    {
        QSet<QString> out;
        for (const DocsItem *item : server.store().account(email)->items())
            out.insert(item->resourceId);
        return out;
    }

    QSet<QString> proxyIDs() const
    {
        const QList<QString> keys = dataLayer().docProxiesDictionary().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }

    QObject observer;
    QStringList notices;
    QStringList removed;
    bool refreshingAtFinish = true;
    std::function<void()> onPage;
};

TEST_F(FetchCycleTest, AnAccountOf1050DocumentsArrivesCompleteInItsParts)
{
    server.fillSample(email, 1050);
    ASSERT_EQ(server.store().account(email)->itemCount(), 1050);
    const QSet<QString> items = listedItems();
    int trashed = 0;
    int hidden = 0;
    int listed = 0;
    int topFolders = 0;
    for (const DocsItem *item : server.store().account(email)->items()) {
        trashed += item->trashed;
        hidden += item->hidden && !item->trashed;
        listed += !item->trashed;
        topFolders += item->isFolder() && item->parents.isEmpty() && !item->trashed;
    }
    ASSERT_GT(trashed, 0);
    ASSERT_GT(hidden, 0);

    refresh();
    EXPECT_EQ(proxyIDs().size(), items.size());
    EXPECT_EQ(QStringList((items - proxyIDs()).values()), QStringList()) << "not taken in";
    // Documents page by page, then folders, the top-level folders, the trash; one batch check.
    QStringList expected{QStringLiteral("started")};
    for (int page = 0; page < (listed + 99) / 100; ++page)
        expected << QStringLiteral("page d");
    expected << QStringLiteral("page f") << QStringLiteral("page r") << QStringLiteral("page t") << QStringLiteral("finished");
    EXPECT_EQ(notices, expected);
    EXPECT_FALSE(refreshingAtFinish);
    EXPECT_EQ(requestsOfRoute(QStringLiteral("batch")), 1);
    EXPECT_FALSE(dataLayer().isFirstFileListRefresh());
    EXPECT_FALSE(dataLayer().isProcessing());

    int proxiesTrashed = 0;
    int proxiesHidden = 0;
    int rootFolders = 0;
    for (const QGDocProxyPtr &proxy : dataLayer().docProxiesDictionary()) {
        const DocsItem *item = server.item(email, proxy->resourceID());
        EXPECT_EQ(proxy->isDeleted(), item->trashed) << proxy->resourceID().toStdString();
        EXPECT_EQ(proxy->isFolderProxy(), item->isFolder());
        EXPECT_EQ(proxy->isShared(), item->ownerEmail != email);
        EXPECT_EQ(proxy->name(), item->title);
        proxiesTrashed += proxy->isDeleted();
        proxiesHidden += proxy->isHidden() && !proxy->isDeleted();
        rootFolders += proxy->isRootFolderProxy();
    }
    EXPECT_EQ(proxiesTrashed, trashed);
    EXPECT_EQ(proxiesHidden, hidden);
    EXPECT_EQ(rootFolders, topFolders);
    // Pages this large are read on workers, which make the proxies of a first
    // refresh ahead: each lives on this thread, and its entry and its self
    // link lead back to it, folders listed in two parts included.
    const QHash<QString, QGDocProxyPtr> firstProxies = dataLayer().docProxiesDictionary();
    for (const QGDocProxyPtr &proxy : firstProxies) {
        EXPECT_EQ(proxy->thread(), QCoreApplication::instance()->thread()) << proxy->resourceID().toStdString();
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        ASSERT_TRUE(entry) << proxy->resourceID().toStdString();
        EXPECT_EQ(QGEntryExtensions::proxy(*entry), proxy.data()) << proxy->resourceID().toStdString();
        EXPECT_EQ(dataLayer().proxyWithSelfLink(entry->selfLink().href()), proxy) << proxy->resourceID().toStdString();
    }
    // A folder knows its children through the caches.
    for (const QGDocProxyPtr &folder : dataLayer().allFolderProxies()) {
        const QStringList children = server.store().account(email)->children(folder->resourceID());
        QSet<QString> cached;
        for (const QGDocProxyPtr &child : folder->childProxies())
            cached.insert(child->resourceID());
        EXPECT_EQ(cached, QSet<QString>(children.begin(), children.end())) << folder->resourceID().toStdString();
    }

    // A second refresh of the unchanged account changes nothing: the same
    // proxies hold the new entries, which lead back to them.
    refresh();
    EXPECT_EQ(proxyIDs(), items);
    EXPECT_TRUE(removed.isEmpty());
    for (const QGDocProxyPtr &proxy : dataLayer().docProxiesDictionary()) {
        EXPECT_EQ(firstProxies.value(proxy->resourceID()), proxy) << proxy->resourceID().toStdString();
        EXPECT_EQ(QGEntryExtensions::proxy(*proxy->representedObject()), proxy.data()) << proxy->resourceID().toStdString();
    }
}

TEST_F(FetchCycleTest, ADocumentDeletedOnTheServerDisappearsAfterTheNextRefresh)
{
    const QString kept = server.addDocument(email, DocsService::Document, QStringLiteral("Kept"), "k");
    const QString deleted = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Deleted"), "d");
    const QString shared = server.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                    QStringLiteral("Theirs"), "s", QStringLiteral("reader"));
    refresh();
    ASSERT_EQ(proxyIDs(), (QSet<QString>{kept, deleted, shared}));
    dataLayer().docProxyWithResourceID(deleted)->setPersistentProperty(2, QStringLiteral("syncOption"));
    dataLayer().docProxyWithResourceID(shared)->setPersistentProperty(2, QStringLiteral("syncOption"));

    server.store().account(email)->remove(deleted);
    server.store().account(email)->remove(shared);
    // The check of the missing documents fails this time: only the document
    // shared by someone else goes, dropped without asking, its state kept.
    server.faults().setForcedStatusCount(QStringLiteral("batch"), 500, QStringLiteral("Internal error"), 1);
    refresh();
    EXPECT_EQ(removed, QStringList{shared});
    EXPECT_EQ(proxyIDs(), (QSet<QString>{kept, deleted}));
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().contains(shared));
    EXPECT_EQ(notices.last(), QStringLiteral("finished"));

    // The next check answers 404 for it: dropped, and its state with it.
    refresh();
    EXPECT_EQ(removed, QStringList{deleted});
    EXPECT_EQ(proxyIDs(), QSet<QString>{kept});
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().contains(deleted));
}

// Each kind of native document taken in from a page is named in its own
// kind's cache format, and a setting changed while a page is taken in holds
// for the documents that follow.
TEST_F(FetchCycleTest, ANativeDocumentTakenInFromAPageIsNamedInItsOwnKindsFormat)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html"));
    defaults.setValue(QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("office"));
    defaults.setValue(QGLocalCacheFormatForGooglePresentations, QStringLiteral("pdf"));
    // The formats as each document joins the list, in the middle of its page.
    QHash<QString, QString> formats;
    std::function<void()> onFirstAdded;
    QObject added;
    NotificationCenter::defaultCenter().addObserver(&added, QGDataLayerDocumentProxyAddedNotification, nullptr,
                                                    [&](const Notification &notification) {
                                                        if (onFirstAdded)
                                                            std::exchange(onFirstAdded, nullptr)();
                                                        const auto *proxy = static_cast<QGDataEntryDocBaseProxy *>(notification.object);
                                                        formats.insert(proxy->resourceID(), proxy->preferredFormat());
                                                    });
    const QString plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "p");
    const QString budget = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "b");
    const QString pitch = server.addDocument(email, DocsService::Presentation, QStringLiteral("Pitch"), "s");
    refresh();
    EXPECT_EQ(formats.value(plan), QStringLiteral("html"));
    EXPECT_EQ(formats.value(budget), QGUploadTable::defaultExtensionForKind(GDataEntrySpreadsheetDoc::kind()));
    EXPECT_EQ(formats.value(pitch), QStringLiteral("pdf"));

    const QString sheets[] = {server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Costs"), "c"),
                              server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sales"), "s")};
    onFirstAdded = [&] { defaults.setValue(QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("pdf")); };
    refresh();
    NotificationCenter::defaultCenter().removeObserver(&added);
    for (const QString &sheet : sheets)
        EXPECT_EQ(formats.value(sheet), QStringLiteral("pdf"));
}

TEST_F(FetchCycleTest, ARenameOnTheServerReachesTheProxyThroughTheEntrySwitch)
{
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QString id = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "notes");
    refresh();
    const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(id);
    ASSERT_TRUE(proxy);
    const QString firstTag = proxy->lastETag();
    EXPECT_EQ(firstTag, proxy->representedObject()->ETag());
    EXPECT_EQ(proxy->path(), QStringLiteral("/%1/notes.txt").arg(id));

    // Someone renames it with another client.
    GDataServiceGoogleDocs other;
    other.setAuthToken(server.issueToken(email, QStringLiteral("writely")));
    auto fetch = other.fetchEntryWithURL(QUrl(proxy->representedObject()->selfLink().href()), nullptr, nullptr);
    ASSERT_TRUE(fetch->waitForTicket(10000));
    auto renamed = std::dynamic_pointer_cast<GDataEntryDocBase>(fetch->fetchedEntry());
    renamed->setTitleWithString(QStringLiteral("minutes.txt"));
    auto update = other.fetchEntryByUpdatingEntry(renamed, nullptr, nullptr);
    ASSERT_TRUE(update->waitForTicket(10000)) << update->fetchError().localizedDescription().toStdString();

    int switches = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, proxy.data(),
                                                    [&switches](const Notification &) { ++switches; });
    manager->calls.clear();
    refresh();
    EXPECT_EQ(dataLayer().docProxyWithResourceID(id), proxy);
    EXPECT_EQ(proxy->name(), QStringLiteral("minutes.txt"));
    EXPECT_EQ(switches, 1);
    EXPECT_NE(proxy->lastETag(), firstTag);
    EXPECT_EQ(proxy->lastETag(), proxy->representedObject()->ETag());
    // The old path's sync state goes; the documents provider is not asked during the fetch.
    const QString oldPath = QStringLiteral("/%1/notes.txt").arg(id);
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("removeTransfers ")), QStringList{QStringLiteral("removeTransfers ") + oldPath});
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("removePair ")), QStringList{QStringLiteral("removePair ") + oldPath});
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("forget ")), QStringList{QStringLiteral("forget ") + oldPath});
    EXPECT_TRUE(manager->callsStartingWith(QStringLiteral("refresh ")).isEmpty());
}

TEST_F(FetchCycleTest, ASpreadsheetChangedOnTheServerFetchesItsWorksheets)
{
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b");
    const QString slides = server.addDocument(email, DocsService::Presentation, QStringLiteral("Slides"), "s");
    refresh();
    const QGDocProxyPtr sheetProxy = dataLayer().docProxyWithResourceID(sheet);
    // The first listing only notes the tag.
    EXPECT_FALSE(sheetProxy->worksheetsFeed());
    EXPECT_EQ(requestsOfRoute(QStringLiteral("worksheets")), 0);
    sheetProxy->setSyncedUpdatedDate(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));

    for (const QString &id : {sheet, slides})
        ASSERT_TRUE(server.setLabel(email, id, QStringLiteral("starred"), true));
    manager->calls.clear();
    refresh();
    ASSERT_TRUE(spinUntil([&] { return sheetProxy->worksheetsFeed() != nullptr; }));
    EXPECT_FALSE(sheetProxy->worksheetsFeedFetchTicket());
    EXPECT_FALSE(sheetProxy->worksheetsFeedFetchError());
    EXPECT_EQ(sheetProxy->serverUpdatedDate(), sheetProxy->worksheetsFeed()->updatedDate());
    EXPECT_EQ(requestsOfRoute(QStringLiteral("worksheets")), 1);
    // Newer than the version in step: the documents provider looks at it again.
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("refresh ")), QStringList{QStringLiteral("refresh ") + sheet});

    // In step with the feed's date: nothing to look at.
    sheetProxy->setSyncedUpdatedDate(sheetProxy->serverUpdatedDate().addDays(1));
    ASSERT_TRUE(server.setLabel(email, sheet, QStringLiteral("starred"), false));
    manager->calls.clear();
    refresh();
    ASSERT_TRUE(spinUntil([&] { return requestsOfRoute(QStringLiteral("worksheets")) == 2 && !sheetProxy->worksheetsFeedFetchTicket(); }));
    EXPECT_TRUE(manager->callsStartingWith(QStringLiteral("refresh ")).isEmpty());
}

TEST_F(FetchCycleTest, AWorksheetsFetchThatFailsIsPostedInTheBackgroundAndKeepsTheFeedItHad)
{
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b");
    refresh();
    const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(sheet);
    proxy->fetchWorksheetsFeed();
    ASSERT_TRUE(spinUntil([&] { return proxy->worksheetsFeed() && !proxy->worksheetsFeedFetchTicket(); }));
    const GDataFeedPtr feed = proxy->worksheetsFeed();

    server.faults().setForcedStatusCount(QStringLiteral("worksheets"), 500, QStringLiteral("Internal error"), 1);
    proxy->fetchWorksheetsFeed();
    ASSERT_TRUE(spinUntil([&] { return !proxy->worksheetsFeedFetchTicket(); }));
    EXPECT_TRUE(proxy->worksheetsFeedFetchError());
    EXPECT_EQ(proxy->worksheetsFeed(), feed);
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 0);

    // Offline nothing starts, and the last outcome stays as it was.
    const int fetches = requestsOfRoute(QStringLiteral("worksheets"));
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    proxy->fetchWorksheetsFeed();
    EXPECT_FALSE(proxy->worksheetsFeedFetchTicket());
    EXPECT_TRUE(proxy->worksheetsFeedFetchError());
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(requestsOfRoute(QStringLiteral("worksheets")), fetches);
}

TEST_F(FetchCycleTest, ARefreshThatFailsPartOfTheWayPostsTheFailureAndKeepsThePreviousProxies)
{
    dataLayer().setDocumentsFeedPageSize(10);
    for (int i = 0; i < 45; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    refresh();
    const QSet<QString> before = proxyIDs();
    ASSERT_EQ(before.size(), 45);
    const int batchesBefore = requestsOfRoute(QStringLiteral("batch"));

    // One document is gone and another is new; the third page fails.
    const QString gone = *before.begin();
    server.store().account(email)->remove(gone);
    const QString added = server.addDocument(email, DocsService::Document, QStringLiteral("New"), "n");
    int pages = 0;
    onPage = [&] {
        if (++pages == 2)
            server.faults().setForcedStatusCount(QStringLiteral("list"), 500, QStringLiteral("Internal error"), 1);
    };
    refresh();
    onPage = nullptr;
    EXPECT_EQ(notices, (QStringList{QStringLiteral("started"), QStringLiteral("page d"), QStringLiteral("page d"), QStringLiteral("failed")}));
    EXPECT_FALSE(dataLayer().refreshingDocList());
    EXPECT_EQ(dataLayer().docListFetchError().code(), 500);
    EXPECT_FALSE(dataLayer().fetchingFirstFeedPage() || dataLayer().fetchingFolderItems() || dataLayer().fetchingTrashedItems());
    EXPECT_FALSE(dataLayer().isProcessing());
    // Nothing dropped, nothing checked; the new document (listed first) is there.
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(proxyIDs().contains(before));
    EXPECT_TRUE(proxyIDs().contains(added));
    EXPECT_EQ(requestsOfRoute(QStringLiteral("batch")), batchesBefore);

    // The next refresh completes and drops what is really gone.
    refresh();
    EXPECT_EQ(notices.last(), QStringLiteral("finished"));
    EXPECT_EQ(removed, QStringList{gone});
    EXPECT_EQ(proxyIDs().size(), 45);
}

TEST_F(FetchCycleTest, AMalformedPageFailsTheRefreshCleanly)
{
    dataLayer().setDocumentsFeedPageSize(5);
    for (int i = 0; i < 12; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    refresh();
    const QSet<QString> before = proxyIDs();
    int pages = 0;
    onPage = [&] {
        if (++pages == 1)
            server.faults().setForcedStatusCount(QStringLiteral("list"), 200, QStringLiteral("<feed><entry><title>cut"), 1);
    };
    refresh();
    onPage = nullptr;
    EXPECT_EQ(notices.last(), QStringLiteral("failed"));
    EXPECT_TRUE(dataLayer().docListFetchError());
    EXPECT_EQ(proxyIDs(), before);
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(FetchCycleTest, ASecondRefreshWhileOneRunsChangesNothing)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Doc"), "x");
    dataLayer().refreshDocList();
    const int listRequests = requestsOfRoute(QStringLiteral("list"));
    notices.clear();
    dataLayer().refreshDocList();
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(spinUntil([this] { return notices.contains(QStringLiteral("finished")); }));
    EXPECT_EQ(notices.count(QStringLiteral("started")), 0);
    EXPECT_GE(requestsOfRoute(QStringLiteral("list")), listRequests);
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 1);
}

// While a page is still arriving, the page after it is already asked for; it
// is taken in only in its turn, and never asked for twice.
TEST_F(FetchCycleTest, ThePageAfterIsAskedForAheadAndEachPageOnce)
{
    dataLayer().setDocumentsFeedPageSize(10);
    for (int i = 0; i < 95; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    const int listBefore = requestsOfRoute(QStringLiteral("list"));
    bool askedAhead = false;
    int pages = 0;
    onPage = [&] {
        // The refresh has not asked for the next page itself yet: only the read-ahead can have.
        if (++pages == 1)
            askedAhead = spinUntil([&] { return requestsOfRoute(QStringLiteral("list")) - listBefore >= 2; }, 3000);
    };
    refresh();
    onPage = nullptr;
    EXPECT_TRUE(askedAhead);
    QStringList expected{QStringLiteral("started")};
    for (int page = 0; page < 10; ++page)
        expected << QStringLiteral("page d");
    expected << QStringLiteral("page f") << QStringLiteral("page r") << QStringLiteral("page t") << QStringLiteral("finished");
    EXPECT_EQ(notices, expected);
    // Every page asked for was taken in, the next parts' first pages included, none twice.
    QStringList asked;
    for (const DocsService::RecordedRequest &request : server.requests()) {
        if (request.route == QStringLiteral("list"))
            asked << request.path + QLatin1Char('?') + request.query;
    }
    asked = asked.mid(listBefore);
    EXPECT_EQ(asked.size(), pages);
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()).size(), asked.size()) << asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(proxyIDs(), listedItems());
}

// A documents limit ends the part although its page has a next link: the page
// read ahead past the limit is never taken in.
TEST_F(FetchCycleTest, APartEndedByTheLimitTakesNothingFromThePageReadAhead)
{
    dataLayer().setDocumentsFeedPageSize(10);
    QGDataLayer::setDocumentsCountLimit(15);
    for (int i = 0; i < 45; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    refresh();
    QGDataLayer::setDocumentsCountLimit(0);
    EXPECT_EQ(notices, (QStringList{QStringLiteral("started"), QStringLiteral("page d"), QStringLiteral("page d"), QStringLiteral("page f"),
                                    QStringLiteral("page r"), QStringLiteral("page t"), QStringLiteral("finished")}));
    EXPECT_EQ(proxyIDs().size(), 15);
    EXPECT_FALSE(dataLayer().refreshingDocList());
}

// A page read ahead that fails ends the refresh only when its turn comes: the
// pages asked for before it are taken in first, none after it.
TEST_F(FetchCycleTest, APageReadAheadThatFailsEndsTheRefreshInItsTurn)
{
    dataLayer().setDocumentsFeedPageSize(10);
    for (int i = 0; i < 45; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    const qsizetype before = server.requests().size();
    int pages = 0;
    // The next page asked for fails, whichever it is by then.
    onPage = [&] {
        if (++pages == 1)
            server.faults().setForcedStatusCount(QStringLiteral("list"), 500, QStringLiteral("Internal error"), 1);
    };
    refresh();
    onPage = nullptr;
    int failedAt = 0;
    int listRequests = 0;
    for (const DocsService::RecordedRequest &request : server.requests().mid(before)) {
        if (request.route != QStringLiteral("list"))
            continue;
        ++listRequests;
        if (request.status == 500 && failedAt == 0)
            failedAt = listRequests;
    }
    ASSERT_GE(failedAt, 2);
    ASSERT_LE(failedAt, 5);
    QStringList expected{QStringLiteral("started")};
    for (int page = 1; page < failedAt; ++page)
        expected << QStringLiteral("page d");
    expected << QStringLiteral("failed");
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(proxyIDs().size(), 10 * (failedAt - 1));
    EXPECT_EQ(dataLayer().docListFetchError().code(), 500);
    EXPECT_TRUE(removed.isEmpty());
}

// Signing out while pages are on their way: none of them is taken in afterwards.
TEST_F(FetchCycleTest, SigningOutWhilePagesAreReadAheadTakesNoneOfThemIn)
{
    dataLayer().setDocumentsFeedPageSize(10);
    for (int i = 0; i < 95; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    int pages = 0;
    onPage = [&] {
        if (++pages == 1)
            QMetaObject::invokeMethod(&observer, [] { dataLayer().clearDocListRemovingCache(false); }, Qt::QueuedConnection);
    };
    dataLayer().refreshDocList();
    ASSERT_TRUE(spinUntil([&] { return pages >= 1 && !dataLayer().refreshingDocList(); }));
    const int listed = requestsOfRoute(QStringLiteral("list"));
    spinUntil([] { return false; }, 300);
    onPage = nullptr;
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
    EXPECT_FALSE(notices.contains(QStringLiteral("finished")));
    EXPECT_EQ(requestsOfRoute(QStringLiteral("list")), listed);
}

} // namespace
