// The saved document list: its pages on disk, the load on a worker thread
// with the pages taken in on the main thread, damaged files, a refresh or a
// sign-out meeting a load, and the reset of the document state at sign-out.
#include "FakeRequestService.h"

#include "dataapi/GDataFeedDocList.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/PropertyList.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice@cordwyn.test");

// Minutes are counted from midnight UTC on 1 January 2026, so dated(249) is 04:09 that day. A
// higher number is a later date, which lets a test tell the newest document by its number.
QDateTime dated(int minutes)
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * minutes);
}

// One number gives the resource ID, the title and the date, so a first entry called document:149
// also tells where the page stands in the order by date.
GDataEntryDocBasePtr datedDocument(int i)
{
    auto entry = makeDocument(QStringLiteral("document:%1").arg(i), QStringLiteral("Document %1").arg(i));
    entry->setUpdatedDate(dated(i));
    return entry;
}

// A saved list as the file holds it: pages of the given entries.
QByteArray pageXML(const QList<GDataEntryDocBasePtr> &entries)
{
    // This gives the bare XML of one page. The list file proper is a property list whose elements
    // are such pages, so most tests wrap the result in a QVariantList before writing it.
    GDataFeedDocList page;
    for (const GDataEntryDocBasePtr &entry : entries)
        page.addEntryWithEntry(entry);
    return page.XMLData();
}

// Opening for writing cuts an existing file to nothing first, and the QFile closes at the end of
// the function, so the bytes are complete on disk for the load that follows. A failed ASSERT
// leaves this helper but not the calling test.
void writeListFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The fixture works with real files at the data layer's own paths. It records the notices of added
// proxies, since their order shows how the pages were taken in, which the dictionary of proxies
// cannot tell.
class DocumentListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpDataLayer();
        NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerDocumentProxyAddedNotification, nullptr,
                                                        [this](const Notification &notification) {
                                                            ++added;
                                                            if (auto *proxy = dynamic_cast<QGDataEntryDocBaseProxy *>(notification.object))
                                                                addedOrder << proxy->resourceID();
                                                        });
    }

    // This part is kept apart from SetUp because restart needs it again for the new data layer.
    // The observer is not registered a second time there, or a document could be counted twice.
    void setUpDataLayer()
    {
        QGDataLayer::setAccountNameSource([] { return kAccount; });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        dataLayer().setRequestService(service);
        dataLayer().setDocumentListNoticeInterval(0);
    }

    // The process stops and starts again: a new data layer with nothing in memory.
    void restart()
    {
        // The old singletons go first, so that the calls in setUpDataLayer reach a new data layer.
        // The service is new too: its list of requests starts at 0 again, which the tests rely on
        // when they answer a feed by number.
        SingletonRegistry::resetAll();
        service = std::make_shared<FakeRequestService>();
        setUpDataLayer();
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    static QString listPath() { return dataLayer().persistentDocListPath(); }

    // The pages are taken in on the main thread, so a test has to let the event loop run while it
    // waits; sleeping would block the very work it waits for. False means that the limit ran out.
    static bool spinUntil(const std::function<bool()> &done) { return testwait::waitFor(done, 20000); }
    // True means that the load has ended, not that something was read: a damaged or empty file
    // gives true as well. Callers have to check the documents themselves.
    static bool load()
    {
        dataLayer().loadDocList(listPath());
        return spinUntil([] { return !dataLayer().loadingPersistentDocumentList(); });
    }
    static QStringList resourceIDs()
    {
        QStringList ids = dataLayer().docProxiesDictionary().keys();
        ids.sort();
        return ids;
    }
    // The pages of the file as entry counts, and the first entry's identifier of each.
    static QList<QPair<int, QString>> savedPages()
    {
        // The file is read back through the property list and the feed parser and not through the
        // data layer, so a mistake in the layer's loading cannot hide one in its saving.
        const QVariantList pages = PropertyList::readFile(listPath()).toList();
        QList<QPair<int, QString>> out;
        for (const QVariant &data : pages) {
            GDataFeedDocList page;
            QCError error;
            EXPECT_TRUE(page.readXMLData(data.toByteArray(), &error)) << error.localizedDescription().toStdString();
            const auto entries = page.entriesOfClass<GDataEntryDocBase>();
            // A page without entries is listed with an empty identifier, so it still shows up as a
            // page of its own in a comparison.
            out.append({static_cast<int>(entries.size()), entries.isEmpty() ? QString() : entries.first()->resourceID()});
        }
        return out;
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    // A list of `pages` pages of a hundred entries each, numbered on through the file.
    static QVariantList fullPages(int pages)
    {
        QVariantList out;
        for (int p = 0; p < pages; ++p) {
            QList<GDataEntryDocBasePtr> entries;
            // The numbers run on from page to page: entry 5 of page 2 is document:205.
            for (int i = 0; i < 100; ++i)
                entries << datedDocument(p * 100 + i);
            out << pageXML(entries);
        }
        return out;
    }
    // A list of `pages` pages whose sizes vary (so the parsers finish them out
    // of order), the entries numbered on through the file.
    static QVariantList unevenPages(int pages, QStringList *order)
    {
        QVariantList out;
        int next = 0;
        for (int p = 0; p < pages; ++p) {
            QList<GDataEntryDocBasePtr> entries;
            // The sizes repeat as 100, 1 and 20, so three pages hold 121 entries, and twelve pages
            // hold 484. A page of one entry right behind a page of a hundred is likely to be
            // parsed first, which is the case the order tests need.
            for (int i = 0, size = p % 3 == 0 ? 100 : p % 3 == 1 ? 1 : 20; i < size; ++i) {
                entries << datedDocument(next);
                if (order)
                    *order << QStringLiteral("document:%1").arg(next);
                ++next;
            }
            out << pageXML(entries);
        }
        return out;
    }

    QObject observer;
    int added = 0;
    // The resource identifiers of the added notices, in their order.
    QStringList addedOrder;
};

// The documents are added oldest first and have to come out the other way round. With 250 of them
// the pages run from 249 to 150, from 149 to 50 and from 49 to 0.
TEST_F(DocumentListTest, TheListIsSavedInPagesOfAHundredNewestFirst)
{
    // Nothing known: an empty list.
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    // Saving with nothing known still writes a file, which holds an empty array. A later load
    // finds a valid list with no pages.
    EXPECT_EQ(PropertyList::readFile(listPath()), QVariant(QVariantList()));

    for (int i = 0; i < 250; ++i)
        addDocumentProxy(datedDocument(i));
    // A proxy without an entry (an upload not yet answered) is not saved and does not count.
    QGDocProxyPtr bare = QGDataEntryDocBaseProxy::create();
    // The proxy has a resource ID but no represented object, so there is nothing to write for it.
    // The check below would show it as a wrong count in one of the pages.
    bare->setResourceID(QStringLiteral("document:bare"));
    dataLayer().addDocProxy(bare);
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    EXPECT_EQ(savedPages(), (QList<QPair<int, QString>>{{100, "document:249"}, {100, "document:149"}, {50, "document:49"}}));
}

TEST_F(DocumentListTest, AListUnchangedSinceItsLastSaveIsNotWrittenAgain)
{
    // The file's bytes replaced after each save show whether the next one wrote it.
    const QByteArray mark("not written again");
    // The mark is no valid list, so whatever writes the file for real is bound to change its
    // bytes. This shows a write without relying on file times, which may be too coarse for two
    // saves in a row.
    const auto markFile = [&] {
        QFile file(listPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mark);
    };
    // A file that cannot be opened reads as empty bytes. That differs from the mark too, so the
    // check after a save is followed by a count of the documents really in the file.
    const auto fileBytes = [&] {
        QFile file(listPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (int i = 0; i < 3; ++i)
        addDocumentProxy(datedDocument(i));
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    markFile();
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    EXPECT_EQ(fileBytes(), mark);

    struct Case {
        const char *name;
        std::function<void()> change;
        int documents;
    };
    // The rows build on each other and cannot be reordered freely: three documents become four,
    // stay four when one is replaced, and are three again when document:10 from the first row is
    // removed. In the last row the list itself is unchanged, and the missing file alone has to
    // cause the write.
    const QList<Case> cases = {
        {"a document added", [] { addDocumentProxy(datedDocument(10)); }, 4},
        {"a document's entry replaced",
         [] {
             const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(QStringLiteral("document:1"));
             // The change is made on a copy, so the entry held by the proxy stays as it was until
             // the switch. The data layer then learns of the new title through the switch and not
             // through a silent change.
             auto renamed = std::dynamic_pointer_cast<GDataEntryDocBase>(proxy->representedObject()->copy());
             renamed->setTitleWithString(QStringLiteral("Renamed"));
             proxy->switchRepresentedObject(renamed);
         },
         4},
        {"a document removed", [] { dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:10")); }, 3},
        {"the file gone", [] { QFile::remove(listPath()); }, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_TRUE(dataLayer().saveDocList(listPath()));
        ASSERT_NE(fileBytes(), mark);
        int saved = 0;
        for (const auto &page : savedPages())
            saved += page.first;
        EXPECT_EQ(saved, c.documents);
        // The mark goes back in after the check, so the next row starts from a file that is known
        // to be saved and yet recognisable.
        markFile();
    }
}

TEST_F(DocumentListTest, TheListSurvivesARestartWithItsFlagsAndHierarchy)
{
    auto folder = makeFolder(QStringLiteral("folder:f"), QStringLiteral("Projects"));
    auto inside = inFolder(makeDocument(QStringLiteral("document:in"), QStringLiteral("Plan")), folder);
    inside->setIsStarred(true);
    auto hidden = makeDocument(QStringLiteral("document:hidden"), QStringLiteral("Hidden"));
    hidden->setIsHidden(true);
    auto trashed = makeDocument(QStringLiteral("document:trashed"), QStringLiteral("Old"));
    trashed->setIsDeleted(true);
    for (const auto &entry : {folder, inside, hidden, trashed})
        addDocumentProxy(entry);
    // These two flags are set on the proxies, unlike the star, hidden and trash flags, which were
    // set on the entries. Both kinds have to come back after the restart.
    dataLayer().docProxyWithResourceID(QStringLiteral("folder:f"))->setIsRootFolderProxy(true);
    dataLayer().docProxyWithResourceID(QStringLiteral("document:in"))->setWasViewedByMeLocally(true);
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    dataLayer().clearDocListRemovingCache(false);
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());

    restart();
    ASSERT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
    // The four documents added before the restart were counted too, so the counter starts again
    // for the load.
    added = 0;
    ASSERT_TRUE(load());
    EXPECT_EQ(resourceIDs(), (QStringList{"document:hidden", "document:in", "document:trashed", "folder:f"}));
    const QGDocProxyPtr folderProxy = dataLayer().docProxyWithResourceID(QStringLiteral("folder:f"));
    const QGDocProxyPtr insideProxy = dataLayer().docProxyWithResourceID(QStringLiteral("document:in"));
    ASSERT_TRUE(folderProxy && insideProxy);
    EXPECT_TRUE(folderProxy->isFolderProxy());
    EXPECT_TRUE(folderProxy->isRootFolderProxy());
    // The file holds no list of children. The folder gets its child back from the parent link in
    // the child's entry, so the filing has to happen again during the load.
    EXPECT_EQ(dataLayer().childProxiesForProxy(folderProxy), QList<QGDocProxyPtr>{insideProxy});
    EXPECT_EQ(insideProxy->name(), QStringLiteral("Plan"));
    EXPECT_TRUE(insideProxy->isStarred());
    EXPECT_TRUE(insideProxy->wasViewedByMeLocally());
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("document:hidden"))->isHidden());
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("document:trashed"))->isDeleted());
    // The counters divide the four items: the plain and the hidden document make 2, the trashed
    // one is counted apart, and the folder is in neither number.
    EXPECT_EQ(dataLayer().fetchedPersistentDocumentsCount(), 2u);
    EXPECT_EQ(dataLayer().fetchedPersistentTrashedDocumentsCount(), 1u);
    EXPECT_EQ(added, 4);
    EXPECT_FALSE(dataLayer().isProcessing());
    EXPECT_TRUE(dataLayer().persistentPropertiesSaveTimerRunning());
}

TEST_F(DocumentListTest, AFileOfTheOlderFormIsOnePage)
{
    // The page's XML is written without the property list around it, so the loader has to
    // recognise a bare feed and treat it as a list with one page.
    writeListFile(listPath(), pageXML({datedDocument(1), datedDocument(2)}));
    ASSERT_TRUE(load());
    EXPECT_EQ(resourceIDs(), (QStringList{"document:1", "document:2"}));
}

// The rule is that damage costs as little as possible: an unreadable file gives an empty list, and
// an unreadable page costs that page. In no case may the load hang or leave the layer in its
// processing state.
TEST_F(DocumentListTest, ADamagedFileIsReportedAndIgnoredAndTheNextRefreshRebuildsTheList)
{
    for (int i = 0; i < 150; ++i)
        addDocumentProxy(datedDocument(i));
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    QFile saved(listPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray whole = saved.readAll();
    saved.close();

    const QByteArray goodPage = pageXML({datedDocument(7)});
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList loaded;
    };
    // The bytes of the second row are given with their length because they begin with a zero,
    // where a constructor without a length would stop. The last row puts a cut page and a plain
    // string before a good page, so the loader has to go on past both.
    const QList<Case> cases = {
        {"cut in the middle", whole.left(whole.size() / 2), {}},
        {"not a list at all", QByteArray("\x00\x01garbage\xff", 11), {}},
        {"empty", QByteArray(), {}},
        // Only the broken page is lost.
        {"a broken page among good ones",
         PropertyList::toXml(QVariantList{goodPage.left(goodPage.size() - 40), QStringLiteral("not a page"), goodPage}), {"document:7"}},
    };
    for (const Case &c : cases) {
        // Without a restart, documents loaded by one row would still be in memory for the next and
        // would make its result look better than it is.
        restart();
        writeListFile(listPath(), c.bytes);
        ASSERT_TRUE(load()) << c.name;
        EXPECT_EQ(resourceIDs(), c.loaded) << c.name;
        EXPECT_FALSE(dataLayer().isProcessing()) << c.name;
    }

    // The next refresh brings the documents back, and the next save writes a whole list.
    dataLayer().refreshDocList();
    auto page = GDataFeedDocList::feed();
    page->addEntry(datedDocument(1));
    page->addEntry(datedDocument(2));
    service->answerFeed(0, page);
    // The refresh asks for four feeds, numbered 0 to 3. The documents come with the first, and the
    // others are answered empty so that the refresh can come to its end.
    for (int phase = 1; phase <= 3; ++phase)
        service->answerFeed(phase, GDataFeedDocList::feed());
    // The good page of the last row left document:7 in memory, and no feed of the refresh has
    // listed it. The empty answer to the batch does not remove it, so it is still there beside
    // documents 1 and 2.
    service->answerBatch(service->lastOfKind(QStringLiteral("batch")), {});
    EXPECT_EQ(resourceIDs(), (QStringList{"document:1", "document:2", "document:7"}));
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    EXPECT_EQ(savedPages().size(), 1);
}

TEST_F(DocumentListTest, SigningOutStopsALoadAndNoPageOfTheOldAccountComesLater)
{
    // Forty pages make 4000 documents, which leaves work to be done when the first page arrives
    // and the account signs out.
    const QVariantList pages = fullPages(40);
    writeListFile(listPath(), PropertyList::toXml(pages));
    dataLayer().loadDocList(listPath());
    ASSERT_TRUE(dataLayer().loadingPersistentDocumentList());
    // Waiting for the first documents puts the sign-out in the middle of the load, when some pages
    // are in and others may be parsed or queued.
    ASSERT_TRUE(spinUntil([] { return !dataLayer().docProxiesDictionary().isEmpty(); }));
    dataLayer().clearDocListRemovingCache(false);
    EXPECT_FALSE(dataLayer().loadingPersistentDocumentList());

    // Another account signs in and loads its own list while pages of the first may still be on their way.
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("bob@cordwyn.test"); });
    // The path is asked for again after the change of account, so the file is written where the
    // data layer now looks for its list.
    writeListFile(listPath(), PropertyList::toXml(QVariantList{pageXML({makeDocument(QStringLiteral("document:bob"))})}));
    ASSERT_TRUE(load());
    // The end of the second load does not prove that nothing else is queued. These turns of the
    // event loop give a late page of the first account the chance to arrive, and the check after
    // them would then show its documents.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(resourceIDs(), QStringList{QStringLiteral("document:bob")});
}

TEST_F(DocumentListTest, PagesAreTakenInFileOrderWhicheverParserFinishesFirst)
{
    QStringList order;
    // Sixty pages of uneven size give the parsers many chances to finish out of turn. The expected
    // order is written down while the pages are made, so it does not depend on the loader.
    writeListFile(listPath(), PropertyList::toXml(unevenPages(60, &order)));
    ASSERT_TRUE(load());
    EXPECT_EQ(addedOrder, order);

    // A documents limit takes the first documents of the file, not the first parsed.
    restart();
    // The limit falls inside a page: the first three pages hold 100, 1 and 20 documents, so 29
    // more come from the fourth. Counting whole pages, or pages in the order of parsing, would
    // give a different result.
    QGDataLayer::setDocumentsCountLimit(150);
    addedOrder.clear();
    ASSERT_TRUE(load());
    // The limit is set on the class and not on one data layer, so it is put back as soon as the
    // load is done.
    QGDataLayer::setDocumentsCountLimit(0);
    EXPECT_EQ(addedOrder, order.mid(0, 150));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 150);
}

TEST_F(DocumentListTest, BrokenPagesAmongGoodOnesAreSkippedAndTheRestKeepTheirOrder)
{
    // The page text as the file holds it: base64 data of the XML, or text that is not base64 at all.
    const QByteArray notBase64 = QByteArrayLiteral("@@ not base64 @@");
    // The first 120 bytes of a page make a text that starts as XML and breaks off, which is a
    // different failure for the parser than words that are no XML at all.
    const QByteArray cut = pageXML({datedDocument(999)}).left(120);
    const QByteArray notXML = QByteArrayLiteral("just some words");
    struct Case {
        const char *name;
        QList<int> broken; // places of broken pages among 12
    };
    const QList<Case> cases = {
        {"the first page", {0}},
        {"the last page", {11}},
        {"pages in the middle, two of them side by side", {4, 5, 8}},
        {"every page but one", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}},
    };
    for (const Case &c : cases) {
        restart();
        addedOrder.clear();
        QVariantList pages = unevenPages(12, nullptr);
        QStringList expected;
        for (int p = 0; p < pages.size(); ++p) {
            // The page is parsed before it may be damaged, so the expected documents are gathered
            // from the good pages alone, in file order.
            GDataFeedDocList page;
            QCError error;
            ASSERT_TRUE(page.readXMLData(pages.at(p).toByteArray(), &error));
            // The kind of damage goes by the place of the page: 0 is cut, 4 is not XML, 5 and 8
            // get the placeholder. With 4, 5 and 8 broken, 1, 20 and 20 documents are lost, and
            // 443 of the 484 remain.
            if (c.broken.contains(p)) {
                // Each kind of damage in turn; the one not base64 is put into the file's text below.
                pages[p] = p % 3 == 0 ? QVariant(cut) : p % 3 == 1 ? QVariant(notXML) : QVariant(QByteArrayLiteral("PLACEHOLDER"));
                continue;
            }
            for (const GDataEntryDocBasePtr &entry : page.entriesOfClass<GDataEntryDocBase>())
                expected << entry->resourceID();
        }
        QByteArray file = PropertyList::toXml(pages);
        // A property list stores byte arrays as base64, so text that is not base64 cannot be put
        // in through a variant. The placeholder is looked up in its encoded form and replaced in
        // the finished file. Where no page got one, the file stays as it is.
        file.replace(QByteArrayLiteral("PLACEHOLDER").toBase64(), notBase64);
        writeListFile(listPath(), file);
        ASSERT_TRUE(load()) << c.name;
        EXPECT_EQ(addedOrder, expected) << c.name;
        EXPECT_EQ(dataLayer().docProxiesDictionary().size(), expected.size()) << c.name;
        EXPECT_FALSE(dataLayer().isProcessing()) << c.name;
    }
}

// Clearing has two effects at different times: the layer says at once that it is no longer
// loading, while the loader's threads may need a moment to end. The test checks both, and then
// that nothing arrives afterwards.
TEST_F(DocumentListTest, ClearingDuringALoadEndsItsThreadsAndTakesNothingMore)
{
    const QVariantList pages = fullPages(60);
    writeListFile(listPath(), PropertyList::toXml(pages));
    dataLayer().loadDocList(listPath());
    ASSERT_TRUE(spinUntil([] { return !dataLayer().docProxiesDictionary().isEmpty(); }));
    dataLayer().clearDocListRemovingCache(false);
    // How many pages were in before the clearing depends on the machine, so the count is noted
    // here and compared later, instead of being expected as a fixed number.
    const int addedAtClear = added;
    EXPECT_FALSE(dataLayer().loadingPersistentDocumentList());
    // This wait is separate from the check before it, because a stopped load may still have a
    // thread that is finishing its page.
    EXPECT_TRUE(spinUntil([] { return !dataLayer().documentListLoaderRunning(); }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(added, addedAtClear);
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
    EXPECT_FALSE(dataLayer().loadingPersistentDocumentList());
    EXPECT_FALSE(dataLayer().isProcessing());

    // The next load starts afresh and takes in the whole list.
    ASSERT_TRUE(load());
    // Sixty pages of a hundred are 6000. A stop mark left over from the cleared load would cut
    // this one short.
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 6000);
}

// The refresh starts first and its answer brings document:x before the saved list is read. The
// older saved entry comes later but may not replace the newer one from the server.
TEST_F(DocumentListTest, ADocumentFetchedMeanwhileKeepsItsFetchedEntry)
{
    auto saved = makeDocument(QStringLiteral("document:x"), QStringLiteral("Saved title"));
    writeListFile(listPath(), PropertyList::toXml(QVariantList{pageXML({saved, datedDocument(1)})}));
    dataLayer().refreshDocList();
    auto page = GDataFeedDocList::feed();
    page->addEntry(makeDocument(QStringLiteral("document:x"), QStringLiteral("Fetched title")));
    service->answerFeed(0, page);
    ASSERT_TRUE(load());
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:x"))->name(), QStringLiteral("Fetched title"));
    // The refresh still running checks the saved document it has not listed, and owns the processing description.
    EXPECT_TRUE(dataLayer().missingProxiesDictionary().contains(QStringLiteral("document:1")));
    // The document is in both sources, so it counts as listed, while document:1 is known from the
    // file alone and has to be checked.
    EXPECT_FALSE(dataLayer().missingProxiesDictionary().contains(QStringLiteral("document:x")));
    EXPECT_TRUE(dataLayer().isProcessing());
    // The end of the load left the processing state on because the refresh was still running.
    // Answering the remaining three feeds ends it.
    for (int phase = 1; phase <= 3; ++phase)
        service->answerFeed(phase, GDataFeedDocList::feed());
    EXPECT_FALSE(dataLayer().isProcessing());
}

// The properties store is read beside the saved list, off the main thread:
// every document, of the list or fetched meanwhile, ends with its saved
// properties and with what it set while the store was being read.
class DocumentListStoreReadTest : public DocumentListTest {
protected:
    const QString syncOption = QStringLiteral("syncOption");
    const QString viewed = QStringLiteral("wasViewedByMeLocally");

    // document:x in the saved list, document:y only in the store.
    void saveListAndStore()
    {
        // The values 2 and 1 differ from each other and from 0, which toInt gives for a missing
        // value. A lost or swapped property can therefore not pass for a kept one.
        addDocumentProxy(makeDocument(QStringLiteral("document:x"), QStringLiteral("X")))->setPersistentProperty(2, syncOption);
        addDocumentProxy(makeDocument(QStringLiteral("document:y"), QStringLiteral("Y")))->setPersistentProperty(1, syncOption);
        // The document leaves the data layer but its properties stay in the store. The next start
        // then knows its properties before it knows the document.
        dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:y"));
        ASSERT_TRUE(dataLayer().saveDocList(listPath()));
        ASSERT_TRUE(dataLayer().savePersistentProperties(dataLayer().persistentPropertiesPath()));
        restart();
    }
    static QVariantMap savedProperties(const char *resourceID)
    {
        // This reads the file on disk and not the data layer's memory. An unknown document gives
        // an empty map and no error.
        return PropertyList::readFile(dataLayer().persistentPropertiesPath()).toMap().value(QString::fromLatin1(resourceID)).toMap();
    }
};

TEST_F(DocumentListStoreReadTest, ADocumentFetchedWhileTheStoreIsReadGetsItsPropertiesAndKeepsWhatItSetMeanwhile)
{
    saveListAndStore();
    // The refresh is started before the load so that its feed request is already waiting and can
    // be answered while the store is being read.
    dataLayer().refreshDocList();
    dataLayer().loadDocList(listPath());
    auto page = GDataFeedDocList::feed();
    page->addEntry(makeDocument(QStringLiteral("document:y"), QStringLiteral("Y")));
    // No event loop runs between the start of the load and this answer, so the store that was read
    // cannot have been taken in on the main thread yet. That makes the waiting state below certain
    // and not a matter of speed.
    service->answerFeed(0, page);
    const QGDocProxyPtr fetched = dataLayer().docProxyWithResourceID(QStringLiteral("document:y"));
    ASSERT_TRUE(fetched);
    // The store is still being read: the document waits for its dictionary.
    EXPECT_FALSE(fetched->persistentProperties());
    // There is no dictionary to write to yet, so the proxy has to remember the value itself and
    // bring it along when the store's dictionary arrives.
    fetched->setPersistentProperty(true, viewed);

    ASSERT_TRUE(spinUntil([] { return !dataLayer().loadingPersistentDocumentList(); }));
    // The list and the handing out of the properties are waited for separately, because the end of
    // the one is not taken as the end of the other.
    ASSERT_TRUE(spinUntil([] { return dataLayer().proxiesAwaitingPersistentProperties() == 0; }));
    ASSERT_TRUE(fetched->persistentProperties());
    // The proxy has to end with the store's own dictionary for the document. With a separate one,
    // later changes would not reach the saved file.
    EXPECT_EQ(fetched->persistentProperties(), dataLayer().persistentPropertiesForDocument(fetched.data()));
    // Both sides have to be in the result: the 1 comes from the saved store and the viewed flag
    // was set while it was being read. Replacing one dictionary with the other would lose one of
    // them.
    EXPECT_EQ(fetched->persistentPropertyForKey(syncOption).toInt(), 1);
    EXPECT_TRUE(fetched->wasViewedByMeLocally());
    const QGDocProxyPtr listed = dataLayer().docProxyWithResourceID(QStringLiteral("document:x"));
    ASSERT_TRUE(listed && listed->persistentProperties());
    EXPECT_EQ(listed->persistentPropertyForKey(syncOption).toInt(), 2);
}

// The danger in this case is a store file overwritten with the little that is in memory. At the
// quit the layer knows the new value of document:z, while the values of x and y may still be in
// the file alone.
TEST_F(DocumentListStoreReadTest, AQuitWhileTheStoreIsReadSavesTheStoreWithWhatWasSetMeanwhile)
{
    saveListAndStore();
    dataLayer().loadDocList(listPath());
    const QGDocProxyPtr made = addDocumentProxy(makeDocument(QStringLiteral("document:z"), QStringLiteral("Z")));
    made->setPersistentProperty(3, syncOption);
    dataLayer().setIsFirstFileListRefresh(false);
    // The save may not wait for the event loop, which is not running at this point, so it has to
    // bring in the saved store itself before it writes.
    dataLayer().saveForTermination();
    EXPECT_EQ(savedProperties("document:x").value(syncOption).toInt(), 2);
    EXPECT_EQ(savedProperties("document:y").value(syncOption).toInt(), 1);
    EXPECT_EQ(savedProperties("document:z").value(syncOption).toInt(), 3);
    // The read that ends later changes nothing.
    ASSERT_TRUE(spinUntil([] { return !dataLayer().loadingPersistentDocumentList(); }));
    // The read from the start of the load ends after the quit has saved. If its result were taken
    // in then, the proxy would be left with a dictionary that is no longer the store's, or lose
    // its 3.
    EXPECT_EQ(made->persistentProperties(), dataLayer().persistentPropertiesForDocument(made.data()));
    EXPECT_EQ(made->persistentPropertyForKey(syncOption).toInt(), 3);
}

TEST_F(DocumentListStoreReadTest, ADamagedStoreFileIsMovedAsideAndTheListStillLoads)
{
    saveListAndStore();
    // The file is broken after the restart and before the load, so the new data layer meets the
    // damage at its first read.
    writeListFile(dataLayer().persistentPropertiesPath(), "<plist><dict><key>broken");
    ASSERT_TRUE(load());
    EXPECT_TRUE(QFileInfo::exists(dataLayer().persistentPropertiesPath() + QStringLiteral(".damaged")));
    const QGDocProxyPtr listed = dataLayer().docProxyWithResourceID(QStringLiteral("document:x"));
    ASSERT_TRUE(listed);
    ASSERT_TRUE(spinUntil([] { return dataLayer().proxiesAwaitingPersistentProperties() == 0; }));
    ASSERT_TRUE(listed->persistentProperties());
    // The saved 2 is lost with the file. Validity is checked instead of the number, because a
    // missing value would also read as 0. The document still gets a dictionary, so new properties
    // can be set.
    EXPECT_FALSE(listed->persistentPropertyForKey(syncOption).isValid());
}

// The seven trashed entries stand first in the file, so the limit of five is reached early. A
// loader that stopped there would miss the two documents and the folder behind them.
TEST_F(DocumentListTest, TheCountLimitsSkipEntriesAndTheWalkGoesOn)
{
    QGDataLayer::setTrashedDocumentsCountLimit(5);
    QList<GDataEntryDocBasePtr> entries;
    for (int i = 0; i < 7; ++i) {
        auto entry = makeDocument(QStringLiteral("document:trashed%1").arg(i));
        entry->setIsDeleted(true);
        entries << entry;
    }
    entries << makeDocument(QStringLiteral("document:a")) << makeFolder(QStringLiteral("folder:f")) << makeDocument(QStringLiteral("document:b"));
    writeListFile(listPath(), PropertyList::toXml(QVariantList{pageXML(entries)}));
    ASSERT_TRUE(load());
    EXPECT_EQ(resourceIDs(), (QStringList{"document:a", "document:b", "document:trashed0", "document:trashed1", "document:trashed2",
                                          "document:trashed3", "document:trashed4", "folder:f"}));
    // Eight items are loaded: five trashed, two documents and the folder, which is in neither
    // count. The two skipped entries are not counted either.
    EXPECT_EQ(dataLayer().fetchedPersistentTrashedDocumentsCount(), 5u);
    EXPECT_EQ(dataLayer().fetchedPersistentDocumentsCount(), 2u);
}

// During a load the memory holds a part of the list. Saving then would replace the 2000 documents
// of the file with that part, so the save has to refuse and report false.
TEST_F(DocumentListTest, NothingIsSavedWhileTheSavedListIsStillLoading)
{
    const QVariantList pages = fullPages(20);
    const QByteArray whole = PropertyList::toXml(pages);
    writeListFile(listPath(), whole);
    dataLayer().loadDocList(listPath());
    ASSERT_TRUE(spinUntil([] { return !dataLayer().docProxiesDictionary().isEmpty(); }));
    // On a fast machine the load may be over by the time the first documents are seen. The checks
    // inside apply to a load still running, so they are skipped in that case.
    if (dataLayer().loadingPersistentDocumentList()) {
        EXPECT_FALSE(dataLayer().saveDocList(listPath()));
        QFile file(listPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), whole);
    }
    ASSERT_TRUE(spinUntil([] { return !dataLayer().loadingPersistentDocumentList(); }));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 2000);
}

// The two ways of signing out are run one after the other on the same library: first with the
// files kept, then with them removed.
TEST_F(DocumentListTest, SigningOutWithTheCacheRemovedDeletesTheLibrary)
{
    // The root is noted before the first clearing, so the last check looks at the folder the files
    // were really written to.
    const QString root = dataLayer().syncRootPath();
    addDocumentProxy(datedDocument(1))->setPreferredFormat(QStringLiteral("pdf"));
    writeListFile(QDir(root).filePath(QStringLiteral("document:1/Document 1.pdf")), "%PDF");
    ASSERT_TRUE(dataLayer().saveDocList(listPath()));
    ASSERT_TRUE(dataLayer().savePersistentProperties(dataLayer().persistentPropertiesPath()));

    // Kept: the saved list and the properties stay, everything in memory goes.
    dataLayer().clearDocListRemovingCache(false);
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
    EXPECT_TRUE(dataLayer().isFirstFileListRefresh());
    EXPECT_TRUE(QFileInfo::exists(listPath()));
    EXPECT_TRUE(QFileInfo::exists(dataLayer().persistentPropertiesPath()));
    // The file of the properties stays while the store in memory is unloaded, so values of the old
    // account are not used for the next one.
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().isLoaded());

    // The memory is empty after the first clearing. A new document gives the second one something
    // to drop, or its last check would hold without any work.
    addDocumentProxy(datedDocument(2));
    dataLayer().clearDocListRemovingCache(true);
    // The whole folder has to go, including the document's own subfolder with the pdf, and not
    // just the files that the data layer has written itself.
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
}

} // namespace
