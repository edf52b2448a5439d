// The document-list refresh page by page, answered by hand: its queries and
// parts, the count limit, the check of missing documents, coalesced change
// notices, and pages that would make it loop or lose documents.
#include "FakeRequestService.h"

#include "dataapi/GDataFeedDocList.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "platform/PropertyList.h"
#include "platform/tests/EventLoopWait.h"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using testwait::waitFor;
using testwait::waitPast;

std::shared_ptr<GDataFeedDocList> page(const QList<GDataEntryDocBasePtr> &entries, const QString &next = QString())
{
    auto feed = FakeRequestService::feedPage(entries, next);
    feed->addLink(GDataLink(kGDataLinkRelBatch, QStringLiteral("application/atom+xml"),
                            QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/batch")));
    return feed;
}

// A page that announces the size of its list as openSearch gives it (a
// negative figure: not announced), with the entries and the next link.
std::shared_ptr<GDataFeedDocList> announcedPage(qint64 totalResults, qint64 itemsPerPage, const QList<GDataEntryDocBasePtr> &entries,
                                                const QString &next)
{
    QString counts;
    if (totalResults >= 0)
        counts += QStringLiteral("<openSearch:totalResults>%1</openSearch:totalResults>").arg(totalResults);
    if (itemsPerPage >= 0)
        counts += QStringLiteral("<openSearch:itemsPerPage>%1</openSearch:itemsPerPage>").arg(itemsPerPage);
    auto feed = GDataFeedDocList::feed();
    QCError error;
    const QString xml = QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:openSearch=\"%1\">%2</feed>")
                            .arg(kGDataNamespaceOpenSearch, counts);
    EXPECT_TRUE(feed->readXMLData(xml.toUtf8(), &error)) << error.localizedDescription().toStdString();
    for (const GDataEntryDocBasePtr &entry : entries)
        feed->addEntry(entry);
    feed->addLink(GDataLink(kGDataLinkRelNext, QStringLiteral("application/atom+xml"), next));
    return feed;
}

GDataEntryDocBasePtr batchAnswer(const QString &resourceID, int code)
{
    auto entry = makeDocument(resourceID, QStringLiteral("Answered"));
    entry->setBatchID(GDataBatchID::batchIDWithString(resourceID));
    entry->setBatchStatus(GDataBatchStatus(code, QString()));
    if (code != 200)
        entry->setResourceID(QString());
    return entry;
}

QList<GDataEntryDocBasePtr> documents(int first, int count)
{
    QList<GDataEntryDocBasePtr> out;
    for (int i = first; i < first + count; ++i)
        out << makeDocument(QStringLiteral("document:%1").arg(i));
    return out;
}

class FetchCycleFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        dataLayer().setRequestService(service);
        NotificationCenter &center = NotificationCenter::defaultCenter();
        for (const QString &name : {QGDataLayerFetchDocumentsFeedStartedNotification, QGDataLayerFetchDocumentsFeedIncrementedNotification,
                                    QGDataLayerFetchDocumentsFeedFinishedNotification, QGDataLayerFetchDocumentsFeedFailedNotification}) {
            center.addObserver(&observer, name, nullptr, [this](const Notification &n) {
                notices << n.name.mid(QStringLiteral("QGDataLayerFetchDocumentsFeed").size()).chopped(QStringLiteral("Notification").size());
            });
        }
        center.addObserver(&observer, QGDataLayerDocumentProxyRemovedNotification, nullptr,
                           [this](const Notification &n) { removed << static_cast<QGDataEntryDocBaseProxy *>(n.object)->resourceID(); });
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // The latest call of the document list; a completed refresh also asks for
    // the contacts (and the account information), which these tests leave alone.
    int last() const
    {
        for (int i = static_cast<int>(service->calls.size()) - 1; i >= 0; --i) {
            const QString kind = service->calls.at(i).kind;
            if (kind != QLatin1String("contacts") && kind != QLatin1String("metadata"))
                return i;
        }
        return -1;
    }
    const FakeRequestService::Call &lastCall() const { return service->calls.at(last()); }
    QString lastPath() const { return lastCall().url.path(); }

    // Runs the event loop until the refresh has announced its end.
    bool waitForFinished() const
    {
        return waitFor([this] { return !notices.isEmpty() && notices.last() == QLatin1String("Finished"); }, 10000);
    }

    // Answers the three parts after the documents with one empty page each.
    void answerFoldersAndTrash()
    {
        service->answerFeed(last(), page({}));
        service->answerFeed(last(), page({}));
        service->answerFeed(last(), page({}));
    }

    // A complete refresh that lists "document:mine" and "document:theirs",
    // which bob shares with the user.
    void refreshWithMineAndTheirs()
    {
        auto theirs = makeDocument(QStringLiteral("document:theirs"));
        theirs->setAuthors({GDataPerson(QStringLiteral("bob"), QStringLiteral("bob@other.test"))});
        dataLayer().refreshDocList();
        service->answerFeed(last(), page({makeDocument(QStringLiteral("document:mine")), theirs}));
        answerFoldersAndTrash();
        service->answerBatch(last(), {});
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    bool online = true;
    QObject observer;
    QStringList notices;
    QStringList removed;
};

TEST_F(FetchCycleFakeTest, ASmallAccountTakesFourRequestsAndOneCheck)
{
    const auto folder = makeFolder(QStringLiteral("folder:f"));
    const auto doc = inFolder(makeDocument(QStringLiteral("document:a")), folder);
    auto trashed = makeDocument(QStringLiteral("document:t"));
    trashed->setIsDeleted(true);

    dataLayer().refreshDocList();
    EXPECT_TRUE(dataLayer().refreshingDocList());
    EXPECT_EQ(dataLayer().processingStatus(), QStringLiteral("Updating documents list"));
    ASSERT_EQ(service->calls.size(), 1);
    const QUrl documentsURL = service->calls.at(0).url;
    EXPECT_EQ(documentsURL.path(), QStringLiteral("/feeds/default/private/full"));
    const QUrlQuery documentsQuery(documentsURL);
    EXPECT_EQ(documentsQuery.queryItemValue(QStringLiteral("showfolders")), QStringLiteral("true"));
    EXPECT_EQ(documentsQuery.queryItemValue(QStringLiteral("showhidden")), QStringLiteral("true"));
    EXPECT_EQ(documentsQuery.queryItemValue(QStringLiteral("max-results")), QStringLiteral("100"));
    service->answerFeed(0, page({folder, doc}));

    EXPECT_TRUE(dataLayer().fetchingFolderItems());
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full/-/folder"));
    // The folder feed without a next link goes on with the top-level folders.
    service->answerFeed(1, page({folder}));
    EXPECT_TRUE(dataLayer().fetchingRootFolderItems());
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full/folder:root/contents/-/folder"));
    service->answerFeed(2, page({folder}));
    EXPECT_TRUE(dataLayer().fetchingTrashedItems());
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full/-/trashed"));
    EXPECT_EQ(QUrlQuery(lastCall().url).queryItemValue(QStringLiteral("showfolders")), QStringLiteral("true"));
    service->answerFeed(3, page({trashed}));

    // Idle before the end is announced; the check of missing documents goes out even when empty.
    EXPECT_FALSE(dataLayer().refreshingDocList());
    EXPECT_FALSE(dataLayer().isProcessing());
    // The completed refresh then asks for the contacts.
    ASSERT_EQ(service->calls.size(), 6);
    EXPECT_EQ(service->calls.at(5).kind, QStringLiteral("contacts"));
    EXPECT_EQ(service->calls.at(4).kind, QStringLiteral("batch"));
    EXPECT_EQ(service->calls.at(4).operation, QStringLiteral("query"));
    EXPECT_TRUE(service->calls.at(4).entries.isEmpty());
    EXPECT_EQ(notices, (QStringList{"Started", "Incremented", "Incremented", "Incremented", "Incremented"}));
    service->answerBatch(4, {});
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 3);
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("folder:f"))->isRootFolderProxy());
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("document:t"))->isDeleted());
    EXPECT_FALSE(dataLayer().isFirstFileListRefresh());
}

TEST_F(FetchCycleFakeTest, AFolderMovedOutOfTheTopLevelLosesItsFlag)
{
    const auto outer = makeFolder(QStringLiteral("folder:o"));
    const auto inner = makeFolder(QStringLiteral("folder:i"));
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved);
        dataLayer().refreshDocList();
        const auto innerNow = moved ? inFolder(makeFolder(QStringLiteral("folder:i")), outer) : inner;
        service->answerFeed(last(), page({outer, innerNow}));
        service->answerFeed(last(), page({outer, innerNow}));
        service->answerFeed(last(), page(moved ? QList<GDataEntryDocBasePtr>{outer} : QList<GDataEntryDocBasePtr>{outer, inner}));
        service->answerFeed(last(), page({}));
        service->answerBatch(last(), {});
        EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("folder:o"))->isRootFolderProxy());
        EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("folder:i"))->isRootFolderProxy(), !moved);
    }
}

TEST_F(FetchCycleFakeTest, TheDocumentsLimitEndsThePartEarlyAndDropsTheRestWithoutACheck)
{
    QGDataLayer::setDocumentsCountLimit(150);
    // Known from before: documents 150..159, which the limit now leaves out.
    for (const GDataEntryDocBasePtr &entry : documents(150, 10)) {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(entry->resourceID());
        proxy->switchRepresentedObject(entry);
        dataLayer().addDocProxy(proxy);
    }
    dataLayer().refreshDocList();
    service->answerFeed(0, page(documents(0, 100), QStringLiteral("http://127.0.0.1:1/p2")));
    EXPECT_EQ(service->calls.at(1).url.toString(), QStringLiteral("http://127.0.0.1:1/p2"));
    QList<GDataEntryDocBasePtr> second = documents(100, 60);
    second.insert(10, makeFolder(QStringLiteral("folder:x"))); // folders do not count
    service->answerFeed(1, page(second, QStringLiteral("http://127.0.0.1:1/p3")));
    EXPECT_EQ(dataLayer().fetchedDocumentsCount(), 150u);
    // The part ends although a next link exists.
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full/-/folder"));
    answerFoldersAndTrash();
    EXPECT_TRUE(removed.isEmpty());
    // The removal runs on a later turn and ends the refresh.
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(removed.size(), 10);
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 151);
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
    for (const FakeRequestService::Call &call : service->calls)
        EXPECT_NE(call.kind, QStringLiteral("batch"));
}

TEST_F(FetchCycleFakeTest, ARefreshStartedBeforeTheLastOnesRemovalRanKeepsEveryListedDocument)
{
    QGDataLayer::setDocumentsCountLimit(10);
    dataLayer().refreshDocList();
    service->answerFeed(last(), page(documents(0, 5)));
    answerFoldersAndTrash();
    const QHash<QString, QGDocProxyPtr> before = dataLayer().docProxiesDictionary();
    ASSERT_EQ(before.size(), 5);
    // The removal of the unlisted documents waits for the next turn; a new
    // refresh starts first and finishes the last one at once.
    notices.clear();
    dataLayer().refreshDocList();
    EXPECT_EQ(notices, (QStringList{"Finished", "Started"}));
    ASSERT_TRUE(waitPast(0)); // past the turn the removal was put off to
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(dataLayer().docProxiesDictionary(), before);
    service->answerFeed(last(), page(documents(0, 5)));
    answerFoldersAndTrash();
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(dataLayer().docProxiesDictionary(), before);
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
}

TEST_F(FetchCycleFakeTest, ADocumentDroppedDuringTheRefreshIsNotLookedUpOrDroppedAgain)
{
    refreshWithMineAndTheirs();
    ASSERT_EQ(dataLayer().docProxiesDictionary().size(), 2);

    // Both leave the list; both are dropped elsewhere while the refresh runs.
    dataLayer().refreshDocList();
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:mine"));
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:theirs"));
    ASSERT_EQ(removed.size(), 2);
    service->answerFeed(last(), page({}));
    answerFoldersAndTrash();
    ASSERT_EQ(lastCall().kind, QStringLiteral("batch"));
    EXPECT_TRUE(lastCall().entries.isEmpty());
    service->answerBatch(last(), {});
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
}

TEST_F(FetchCycleFakeTest, TheTopLevelFoldersFollowTheirNextLink)
{
    dataLayer().refreshDocList();
    service->answerFeed(last(), page({}));
    service->answerFeed(last(), page({makeFolder(QStringLiteral("folder:a"))}));
    service->answerFeed(last(), page({makeFolder(QStringLiteral("folder:a"))}, QStringLiteral("http://127.0.0.1:1/root2")));
    EXPECT_EQ(lastCall().url.toString(), QStringLiteral("http://127.0.0.1:1/root2"));
    EXPECT_TRUE(dataLayer().fetchingRootFolderItems());
}

TEST_F(FetchCycleFakeTest, TheFirstRefreshOfAnOlderLibraryImportsItsPerDocumentFiles)
{
    const QString root = dataLayer().syncRootPath();
    ASSERT_TRUE(PropertyList::writeFile(root + QStringLiteral("/document:0/.cordwyn"),
                                        QVariantMap{{QStringLiteral("syncOption"), 2},
                                                    {QStringLiteral("persistentRevisions"), QVariantList{QStringLiteral("r")}}}));
    ASSERT_TRUE(dataLayer().shouldConvertOldPersistentProperties());
    dataLayer().refreshDocList();
    service->answerFeed(last(), page(documents(0, 2)));
    answerFoldersAndTrash();
    // Written at the end of the refresh; the import is over.
    EXPECT_TRUE(dataLayer().persistentPropertiesExist());
    EXPECT_FALSE(dataLayer().shouldConvertOldPersistentProperties());
    const QVariantMap saved = PropertyList::readFile(dataLayer().persistentPropertiesPath()).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("document:0")).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
    EXPECT_FALSE(saved.value(QStringLiteral("document:0")).toMap().contains(QStringLiteral("persistentRevisions")));
    EXPECT_TRUE(dataLayer().persistentPropertiesSaveTimerRunning());
    // The other document writes into the store from now on.
    const QGDocProxyPtr other = dataLayer().docProxyWithResourceID(QStringLiteral("document:1"));
    other->setPersistentProperty(1, QStringLiteral("syncOption"));
    EXPECT_EQ(dataLayer().persistentPropertiesStore().toVariantMap().value(QStringLiteral("document:1")).toMap().value(QStringLiteral("syncOption")).toInt(), 1);
}

TEST_F(FetchCycleFakeTest, ADocumentWithQueuedRequestsFetchesItsOwnEntry)
{
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(QStringLiteral("document:a"));
    proxy->switchRepresentedObject(makeDocument(QStringLiteral("document:a"), QStringLiteral("Mine")));
    dataLayer().addDocProxy(proxy);
    proxy->setIsStarred(true);
    dataLayer().refreshDocList();
    service->answerFeed(last(), page({makeDocument(QStringLiteral("document:a"), QStringLiteral("Listed"))}));
    EXPECT_EQ(proxy->name(), QStringLiteral("Mine"));
    ASSERT_EQ(proxy->queuedRequestsCount(), 2);
    EXPECT_EQ(proxy->requestsQueue().at(1)->identifier, QStringLiteral("refreshEntryRequest"));
}

TEST_F(FetchCycleFakeTest, ALoopingNextLinkEndsThePart)
{
    dataLayer().refreshDocList();
    const QString first = service->calls.at(0).url.toString();
    service->answerFeed(0, page(documents(0, 2), QStringLiteral("http://127.0.0.1:1/p2")));
    // Page 2 leads back to page 1.
    service->answerFeed(1, page(documents(2, 2), first));
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full/-/folder"));
    // A page of documents already listed ends the part too, whatever its next link.
    service->answerFeed(last(), page({makeFolder(QStringLiteral("folder:a"))}, QStringLiteral("http://127.0.0.1:1/f2")));
    service->answerFeed(last(), page({makeFolder(QStringLiteral("folder:a"))}, QStringLiteral("http://127.0.0.1:1/f3")));
    EXPECT_TRUE(dataLayer().fetchingRootFolderItems());
    service->answerFeed(last(), page({}));
    service->answerFeed(last(), page({}, QStringLiteral("http://127.0.0.1:1/t2")));
    ASSERT_EQ(lastCall().kind, QStringLiteral("batch"));
    service->answerBatch(last(), {});
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 5);
}

// Heads are followed only so far: never back to a page asked for, never more
// than a few pages ahead, and what was read ahead is dropped when the page
// read whole points elsewhere than its head did.
TEST_F(FetchCycleFakeTest, HeadsAreFollowedOnlySoFar)
{
    service->tellsHeads = true;
    dataLayer().refreshDocList();
    ASSERT_EQ(service->calls.size(), 1);
    const QString first = service->calls.at(0).url.toString();
    // The first page's head leads to page 2, whose head leads back to the first page.
    service->answerHead(0, page({}, QStringLiteral("http://127.0.0.1:1/p2")));
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls.at(1).url.toString(), QStringLiteral("http://127.0.0.1:1/p2"));
    service->answerHead(1, page({}, first));
    EXPECT_EQ(service->calls.size(), 2) << "a head leading back was followed";

    // Heads that never end: some pages ahead, then no more until the refresh catches up.
    dataLayer().clearDocListRemovingCache(false);
    service->calls.clear();
    dataLayer().refreshDocList();
    for (int page = 2; page < 40; ++page)
        service->answerHead(int(service->calls.size()) - 1, ::page({}, QStringLiteral("http://127.0.0.1:1/n%1").arg(page)));
    const qsizetype asked = service->calls.size();
    EXPECT_LE(asked, 14);
    EXPECT_GE(asked, 3);

    // The first page read whole points elsewhere: the pages read ahead are cancelled, the page it names asked for.
    service->answerFeed(0, page(documents(0, 2), QStringLiteral("http://127.0.0.1:1/elsewhere")));
    for (qsizetype i = 1; i < asked; ++i)
        EXPECT_TRUE(service->calls.at(i).ticket->cancelled) << i;
    EXPECT_EQ(lastCall().url.toString(), QStringLiteral("http://127.0.0.1:1/elsewhere"));
    EXPECT_FALSE(lastCall().ticket->cancelled);
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 2);
}

// A long list: the documents' first page announces ten pages, so once their
// second page is in, the folders, the top-level folders and the trash are
// asked for at once, beside the documents' third page. Answers: the
// documents' first two pages, then the three other parts' pages (the
// folders' with `foldersError`), before the documents' third and last page.
void startLongListWithOtherPartsAnsweredEarly(FakeRequestService &service, const QCError &foldersError)
{
    QGDataLayer::sharedDataLayer().refreshDocList();
    ASSERT_EQ(service.calls.size(), 1);
    auto first = announcedPage(20, 2, documents(0, 2), QStringLiteral("http://127.0.0.1:1/p2"));
    first->addLink(GDataLink(kGDataLinkRelBatch, QStringLiteral("application/atom+xml"),
                             QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/batch")));
    service.answerFeed(0, first);
    ASSERT_EQ(service.calls.size(), 2) << "the other parts were asked for before the documents went on";
    service.answerFeed(1, page(documents(2, 2), QStringLiteral("http://127.0.0.1:1/p3")));
    ASSERT_EQ(service.calls.size(), 6);
    EXPECT_EQ(service.calls.at(2).url.path(), QStringLiteral("/feeds/default/private/full/-/folder"));
    EXPECT_EQ(service.calls.at(3).url.path(), QStringLiteral("/feeds/default/private/full/folder:root/contents/-/folder"));
    EXPECT_EQ(service.calls.at(4).url.path(), QStringLiteral("/feeds/default/private/full/-/trashed"));
    EXPECT_EQ(service.calls.at(5).url.toString(), QStringLiteral("http://127.0.0.1:1/p3"));
    service.answerFeed(4, page({makeDocument(QStringLiteral("document:trashed"))}));
    service.answerFeed(3, page({makeFolder(QStringLiteral("folder:top"))}));
    service.answerFeed(2, page({makeFolder(QStringLiteral("folder:top"))}), foldersError);
    // Nothing of the other parts is taken in before the documents are all in.
    EXPECT_FALSE(QGDataLayer::sharedDataLayer().docProxyWithResourceID(QStringLiteral("document:trashed")));
    EXPECT_FALSE(QGDataLayer::sharedDataLayer().docProxyWithResourceID(QStringLiteral("folder:top")));
    service.answerFeed(5, page(documents(4, 2)));
}

TEST_F(FetchCycleFakeTest, ALongListFetchesItsOtherPartsBesideTheDocumentsAndTakesThemInAfterThem)
{
    startLongListWithOtherPartsAnsweredEarly(*service, QCError());
    ASSERT_TRUE(waitFor([this] { return lastCall().kind == QLatin1String("batch"); }, 10000));
    service->answerBatch(last(), {});
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Started"), QStringLiteral("Incremented"), QStringLiteral("Incremented"),
                                    QStringLiteral("Incremented"), QStringLiteral("Incremented"), QStringLiteral("Incremented"),
                                    QStringLiteral("Incremented"), QStringLiteral("Finished")}));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 8);
    ASSERT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("folder:top")));
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("folder:top"))->isRootFolderProxy());
    // Each part was asked for once.
    int feedCalls = 0;
    for (const FakeRequestService::Call &call : service->calls)
        feedCalls += call.kind == QLatin1String("feed") ? 1 : 0;
    EXPECT_EQ(feedCalls, 6);
}

TEST_F(FetchCycleFakeTest, APartFetchedBesideTheDocumentsThatFailsEndsTheRefreshOnceInItsTurn)
{
    startLongListWithOtherPartsAnsweredEarly(*service, QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {}));
    ASSERT_TRUE(waitFor([this] { return notices.contains(QStringLiteral("Failed")); }, 10000));
    // The documents were all taken in first; the top-level folders and the trash never are.
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Started"), QStringLiteral("Incremented"), QStringLiteral("Incremented"),
                                    QStringLiteral("Incremented"), QStringLiteral("Failed")}));
    EXPECT_FALSE(dataLayer().refreshingDocList());
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 6);
    EXPECT_FALSE(dataLayer().docProxyWithResourceID(QStringLiteral("document:trashed")));
    // A new refresh starts afresh, with the documents.
    const qsizetype before = service->calls.size();
    dataLayer().refreshDocList();
    ASSERT_EQ(service->calls.size(), before + 1);
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full"));
}

TEST_F(FetchCycleFakeTest, APartWhoseNextLinksNeverEndFailsTheRefreshAtItsPageLimit)
{
    // One part of the list at a time goes on for ever: each page brings one
    // new document and links to a page never seen before.
    struct Case {
        const char *part;
        QString firstPath;
        qint64 totalResults; // announced on each page; negative: not announced
        qint64 itemsPerPage; // negative: not announced, the first page's entries count
        int entriesPerPage;
    };
    const QList<Case> cases = {
        {"documents", QStringLiteral("/feeds/default/private/full"), 3, 1, 1},
        {"folders", QStringLiteral("/feeds/default/private/full/-/folder"), 3, 1, 1},
        {"top-level folders", QStringLiteral("/feeds/default/private/full/folder:root/contents/-/folder"), 3, 1, 1},
        {"trash without a page size", QStringLiteral("/feeds/default/private/full/-/trashed"), 6, -1, 2},
        {"documents without a total", QStringLiteral("/feeds/default/private/full"), -1, 100, 1},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        const qint64 limit = GDataFeedBase::pageLimit(c.totalResults, c.itemsPerPage >= 0 ? c.itemsPerPage : c.entriesPerPage);
        const int firstCall = static_cast<int>(service->calls.size());
        notices.clear();
        dataLayer().refreshDocList();
        ASSERT_TRUE(dataLayer().refreshingDocList());
        QString feed;  // the first page's address of the part that never ends
        int pages = 0; // pages of that part answered
        // Far more answers than any limit: the refresh must stop by itself.
        for (int answers = 0; dataLayer().refreshingDocList() && answers < GDataFeedBase::kPageCeiling + 100; ++answers) {
            const FakeRequestService::Call call = lastCall();
            ASSERT_EQ(call.kind, QStringLiteral("feed"));
            if (pages == 0 && call.url.path() != c.firstPath) {
                service->answerFeed(last(), page({}));
                continue;
            }
            if (pages == 0)
                feed = call.url.toString();
            ++pages;
            QList<GDataEntryDocBasePtr> entries;
            for (int i = 0; i < c.entriesPerPage; ++i)
                entries << makeDocument(QStringLiteral("document:endless-%1").arg(++serial));
            service->answerFeed(last(), announcedPage(c.totalResults, c.itemsPerPage, entries,
                                                      QStringLiteral("http://127.0.0.1:1/endless/%1").arg(serial)));
        }
        ASSERT_FALSE(dataLayer().refreshingDocList());
        // Every page the part may take was read, and not one more was asked for.
        EXPECT_EQ(pages, limit);
        int requested = 0;
        for (const FakeRequestService::Call &call : service->calls.mid(firstCall))
            requested += call.url.toString() == feed || call.url.path().startsWith(QLatin1String("/endless/"));
        EXPECT_EQ(requested, limit);
        const QCError error = dataLayer().docListFetchError();
        EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
        EXPECT_EQ(error.code(), kGDataTooManyPagesError);
        EXPECT_TRUE(error.localizedDescription().contains(feed)) << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QString::number(limit))) << error.localizedDescription().toStdString();
        EXPECT_EQ(notices.last(), QStringLiteral("Failed"));
        EXPECT_FALSE(dataLayer().isProcessing());
    }

    // A server that behaves again is refreshed as ever.
    notices.clear();
    dataLayer().refreshDocList();
    ASSERT_TRUE(dataLayer().refreshingDocList());
    EXPECT_TRUE(dataLayer().docListFetchError().isNull());
    EXPECT_EQ(lastPath(), QStringLiteral("/feeds/default/private/full"));
    const int checksFrom = static_cast<int>(service->calls.size());
    service->answerFeed(last(), page(documents(0, 2)));
    answerFoldersAndTrash();
    ASSERT_EQ(lastCall().kind, QStringLiteral("batch"));
    // The endless documents are looked up as missing ones, in several batches.
    for (int i = checksFrom; i < service->calls.size(); ++i) {
        if (service->calls.at(i).kind == QLatin1String("batch"))
            service->answerBatch(i, {});
    }
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
    EXPECT_TRUE(dataLayer().docListFetchError().isNull());
}

TEST_F(FetchCycleFakeTest, DuplicateResourceIdentifiersMakeOneProxyEach)
{
    dataLayer().refreshDocList();
    service->answerFeed(0, page(documents(0, 2), QStringLiteral("http://127.0.0.1:1/p2")));
    const auto again = makeDocument(QStringLiteral("document:1"), QStringLiteral("Second listing"));
    service->answerFeed(1, page({again, makeDocument(QStringLiteral("document:2")), makeDocument(QStringLiteral("document:2"), QStringLiteral("Twice"))}));
    answerFoldersAndTrash();
    service->answerBatch(last(), {});
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 3);
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:1"))->name(), QStringLiteral("Second listing"));
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:2"))->name(), QStringLiteral("Twice"));

    // The list keeps each document once, where it was first listed, as the
    // entry its proxy stands for at the end.
    ASSERT_TRUE(waitForFinished());
    QStringList listed;
    for (const GDataEntryPtr &item : dataLayer().docListFeed()->entries()) {
        const auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(item);
        ASSERT_TRUE(entry);
        listed << entry->resourceID();
        EXPECT_EQ(entry, dataLayer().docProxyWithResourceID(entry->resourceID())->representedObject()) << qPrintable(entry->resourceID());
    }
    EXPECT_EQ(listed, QStringList({QStringLiteral("document:0"), QStringLiteral("document:1"), QStringLiteral("document:2")}));
}

TEST_F(FetchCycleFakeTest, ADocumentListedTwiceCountsOnceAgainstTheLimit)
{
    QGDataLayer::setDocumentsCountLimit(3);
    dataLayer().refreshDocList();
    service->answerFeed(last(), page(documents(0, 3)));
    answerFoldersAndTrash();
    ASSERT_TRUE(waitForFinished());
    ASSERT_EQ(dataLayer().docProxiesDictionary().size(), 3);

    // Document 1 comes again on the second page; document 2 still fits.
    dataLayer().refreshDocList();
    service->answerFeed(last(), page(documents(0, 2), QStringLiteral("http://127.0.0.1:1/p2")));
    service->answerFeed(last(), page(documents(1, 2)));
    EXPECT_EQ(dataLayer().fetchedDocumentsCount(), 3u);
    answerFoldersAndTrash();
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 3);
}

TEST_F(FetchCycleFakeTest, DocumentsAPageLeftOutAreLookedUpAndKept)
{
    dataLayer().refreshDocList();
    service->answerFeed(0, page(documents(0, 2), QStringLiteral("http://127.0.0.1:1/p2")));
    service->answerFeed(1, page(documents(2, 1)));
    answerFoldersAndTrash();
    service->answerBatch(last(), {});
    ASSERT_EQ(dataLayer().docProxiesDictionary().size(), 3);

    // The first page comes without its next link now.
    dataLayer().refreshDocList();
    service->answerFeed(last(), page(documents(0, 2)));
    answerFoldersAndTrash();
    const FakeRequestService::Call check = lastCall();
    ASSERT_EQ(check.kind, QStringLiteral("batch"));
    ASSERT_EQ(check.entries.size(), 1);
    EXPECT_EQ(check.entries.at(0)->batchID().stringValue(), QStringLiteral("document:2"));
    service->answerBatch(last(), {batchAnswer(QStringLiteral("document:2"), 200)});
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:2"))->name(), QStringLiteral("Answered"));
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("document:2"))->representedObject()->batchID().isNull());
}

TEST_F(FetchCycleFakeTest, OnlyANotFoundAnswerDropsAMissingDocument)
{
    dataLayer().refreshDocList();
    service->answerFeed(0, page(documents(0, 4)));
    answerFoldersAndTrash();
    service->answerBatch(last(), {});
    dataLayer().docProxyWithResourceID(QStringLiteral("document:0"))->setPersistentProperty(2, QStringLiteral("syncOption"));
    dataLayer().docProxyWithResourceID(QStringLiteral("document:2"))->setPersistentProperty(2, QStringLiteral("syncOption"));

    // All four are missing; the answer reports 404, a failure, and then stops short.
    dataLayer().refreshDocList();
    service->answerFeed(last(), page({}));
    answerFoldersAndTrash();
    ASSERT_EQ(lastCall().entries.size(), 4);
    auto interrupted = batchAnswer(QStringLiteral("document:3"), 200);
    interrupted->setBatchInterrupted(true);
    service->answerBatch(last(), {batchAnswer(QStringLiteral("document:0"), 404), batchAnswer(QStringLiteral("document:1"), 500), interrupted});
    EXPECT_EQ(removed, QStringList{QStringLiteral("document:0")});
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:0")));
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:2")));
    for (const char *kept : {"document:1", "document:2", "document:3"})
        EXPECT_TRUE(dataLayer().docProxyWithResourceID(QString::fromLatin1(kept))) << kept;
    // A failed answer does not replace the document's entry.
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:1"))->name(), QStringLiteral("Doc"));
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
}

TEST_F(FetchCycleFakeTest, AMissingDocumentSharedByAnotherIsDroppedWithoutALookUp)
{
    refreshWithMineAndTheirs();
    dataLayer().docProxyWithResourceID(QStringLiteral("document:theirs"))->setPersistentProperty(2, QStringLiteral("syncOption"));

    dataLayer().refreshDocList();
    service->answerFeed(last(), page({}));
    answerFoldersAndTrash();
    // Gone before the look-up is answered, and not part of it; its state stays.
    EXPECT_EQ(removed, QStringList{QStringLiteral("document:theirs")});
    const FakeRequestService::Call check = lastCall();
    ASSERT_EQ(check.kind, QStringLiteral("batch"));
    ASSERT_EQ(check.entries.size(), 1);
    EXPECT_EQ(check.entries.at(0)->batchID().stringValue(), QStringLiteral("document:mine"));
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:theirs")));
    service->answerBatch(last(), {batchAnswer(QStringLiteral("document:mine"), 200)});
    EXPECT_EQ(removed, QStringList{QStringLiteral("document:theirs")});
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("document:mine")));
}

TEST_F(FetchCycleFakeTest, ManyMissingDocumentsAreLookedUpInBatchesTheServiceAccepts)
{
    dataLayer().refreshDocList();
    service->answerFeed(0, page(documents(0, 250)));
    answerFoldersAndTrash();
    service->answerBatch(last(), {});
    dataLayer().refreshDocList();
    service->answerFeed(last(), page({}));
    answerFoldersAndTrash();
    QList<int> batches;
    for (const FakeRequestService::Call &call : service->calls.mid(last() - 2, 3))
        batches << (call.kind == QLatin1String("batch") ? static_cast<int>(call.entries.size()) : -1);
    EXPECT_EQ(batches, (QList<int>{100, 100, 50}));
    // An answer is matched within its own batch only.
    const QString firstOfLast = lastCall().entries.at(0)->batchID().stringValue();
    service->answerBatch(last() - 2, {batchAnswer(service->calls.at(last() - 2).entries.at(0)->batchID().stringValue(), 404),
                                      batchAnswer(firstOfLast, 404)});
    service->answerBatch(last() - 1, {});
    EXPECT_NE(notices.last(), QStringLiteral("Finished"));
    service->answerBatch(last(), {batchAnswer(firstOfLast, 404)});
    EXPECT_EQ(notices.last(), QStringLiteral("Finished"));
    EXPECT_EQ(removed.size(), 2);
}

TEST_F(FetchCycleFakeTest, NoRefreshWithoutNetworkOrSignInOrWhileOneRuns)
{
    online = false;
    dataLayer().refreshDocList();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(service->calls.isEmpty());
    online = true;
    // Credentials typed but the sign-in not done yet: the documents would be
    // made without their saved state.
    bool signedIn = false;
    QGDataLayer::setLoggedInSource([&signedIn] { return signedIn; });
    dataLayer().refreshDocList();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(service->calls.isEmpty());
    signedIn = true;
    dataLayer().refreshDocList();
    dataLayer().refreshDocList();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Started")});
    EXPECT_EQ(service->calls.size(), 1);
    QGDataLayer::setLoggedInSource(nullptr);
}

class RefreshCommand : public QGEngineServerCommands {
public:
    int refreshes = 0;
    bool docListFeedPostLinkAvailable() override { return false; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    void refreshDocumentsList() override { ++refreshes; }
};

TEST_F(FetchCycleFakeTest, InRemoteModeTheEngineRefreshes)
{
    RefreshCommand engine;
    QGDataLayer::setIsRemoteDataLayer(true);
    QGDataLayer::setServerProxySource([&engine] { return &engine; });
    dataLayer().refreshDocList();
    EXPECT_EQ(engine.refreshes, 1);
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    QGDataLayer::setServerProxySource(nullptr);
}

TEST_F(FetchCycleFakeTest, ChangeNoticesOfTheListAreCoalesced)
{
    int notes = 0;
    QElapsedTimer sinceCalls;
    qint64 secondNoteAfter = -1;
    QObject::connect(&dataLayer(), &QGDataLayer::docProxiesDictionaryChanged, &observer, [&] {
        if (++notes == 2)
            secondNoteAfter = sinceCalls.elapsed();
    });
    // The very first goes out on a later turn of the loop without waiting for
    // the interval, here a minute: far longer than the wait for that notice.
    dataLayer().setDocumentListNoticeInterval(60);
    for (int i = 0; i < 50; ++i)
        dataLayer().delayedRefreshDocumentList();
    EXPECT_EQ(notes, 0);
    ASSERT_TRUE(waitFor([&] { return notes >= 1; }, 10000));
    EXPECT_EQ(notes, 1);
    // Later ones: one per interval, however many calls.
    constexpr int intervalMs = 100;
    dataLayer().setDocumentListNoticeInterval(intervalMs / 1000.0);
    sinceCalls.start();
    for (int i = 0; i < 50; ++i)
        dataLayer().delayedRefreshDocumentList();
    EXPECT_TRUE(dataLayer().delayedRefreshingDocumentList());
    EXPECT_EQ(notes, 1);
    ASSERT_TRUE(waitFor([&] { return notes >= 2; }, 10000));
    // Not before the interval: a coarse timer may fire up to 5 % early, and its
    // deadline drops the fraction of a millisecond, as the measure here does.
    EXPECT_GE(secondNoteAfter, intervalMs - intervalMs / 20 - 2);
    EXPECT_FALSE(dataLayer().delayedRefreshingDocumentList());
    // Another interval on, that one notice was still all.
    ASSERT_TRUE(waitPast(intervalMs));
    EXPECT_EQ(notes, 2);
}

TEST_F(FetchCycleFakeTest, TheRefreshIntervalGrowsAMinutePerThousandDocuments)
{
    EXPECT_EQ(dataLayer().periodicallyDocumentListRefreshTimeInterval(), 300);
    for (int i = 0; i < 999; ++i) {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(QStringLiteral("document:%1").arg(i));
        dataLayer().addDocProxy(proxy);
    }
    EXPECT_EQ(dataLayer().periodicallyDocumentListRefreshTimeInterval(), 300);
    QGDocProxyPtr thousandth = QGDataEntryDocBaseProxy::create();
    thousandth->setResourceID(QStringLiteral("document:x"));
    dataLayer().addDocProxy(thousandth);
    EXPECT_EQ(dataLayer().periodicallyDocumentListRefreshTimeInterval(), 360);
}

} // namespace
