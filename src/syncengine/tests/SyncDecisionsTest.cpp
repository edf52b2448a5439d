// The decisions made per file and per pair, without a server: the data
// layer's answers to the manager, the change decision of a pair, and the
// documents provider's paced intake.

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataLink.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Reachability.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCSyncFile.h"
#include "syncengine/QGDataLayerSyncDelegate.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncProvider.h"

#include "platform/tests/EventLoopWait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using Proxy = QGDataEntryDocBaseProxy;
using Monitor = QCNetworkConnectionMonitor;

// Baseline for the decisions below: makeEntry stamps it on every entry, and the cases move off it
// by seconds. Being fixed and in UTC, it keeps the comparisons independent of the machine's clock
// and time zone.
const QDateTime kServerDate(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

// Builds an entry in memory, with no server behind it. The edit link decides whether a local
// change may be sent: the pair decision table makes one file with `editable` false, and its local
// edit is expected to leave the flag at 0 where an editable file gets 3.
template <class Entry> GDataEntryDocBasePtr makeEntry(const QString &resourceID, const QString &title, bool editable = true)
{
    auto entry = Entry::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    entry->setUpdatedDate(kServerDate);
    if (editable)
        entry->addLink(GDataLink(kGDataLinkRelEdit, QString(), QStringLiteral("http://127.0.0.1:1/e/") + resourceID));
    return entry;
}

// Takes the resource ID from the entry, so that proxy and entry agree on it, and registers the
// proxy with the shared data layer. That registration is what lets a refresh with an empty list
// find the document later.
QGDocProxyPtr makeProxy(const GDataEntryDocBasePtr &entry)
{
    QGDocProxyPtr proxy = Proxy::create();
    proxy->setResourceID(entry->resourceID());
    proxy->switchRepresentedObject(entry);
    QGDataLayer::sharedDataLayer().addDocProxy(proxy);
    return proxy;
}

// The manager and the delegate are built over the same two providers. The delegate gets them as
// raw pointers, so it is declared last: members are destroyed in reverse order, and it goes before
// the providers it points to.
class SyncDecisionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
        // The lambda reads `flags` whenever it is called, so setNetwork only has to change that
        // field and announce the change.
        Reachability::setOverride([this](const QString &) -> std::optional<int> { return flags; }, true);
        library = QSharedPointer<QGLocalSyncProvider>::create();
        documents = QSharedPointer<QGSyncProvider>::create();
        manager = std::make_unique<QGSyncManager>(library, documents);
        delegate = std::make_unique<QGDataLayerSyncDelegate>(library.get(), documents.get());
    }
    // The manager is destroyed here, while the providers and the delegate still exist. A test that
    // has already reset it can pass through, since resetting an empty unique_ptr does nothing.
    void TearDown() override { manager.reset(); }

    // Drives the monitor into the given state by the route that leads there, reachability flags or
    // a run of errors, and ends by asserting that it arrived, so that a decision is not checked
    // under the wrong state.
    void setNetwork(int status)
    {
        Monitor &monitor = QGDataLayer::sharedDataLayer().networkConnectionMonitor();
        monitor.monitorServer(QUrl(QStringLiteral("http://127.0.0.1:1/feeds/")));
        // Repeated timeouts keep the reachable flag: that state comes from failing requests to a
        // host that can still be reached, not from a lost connection.
        flags = status == Monitor::Unreachable ? 0 : int(Reachability::Reachable);
        Reachability::networkChanged();
        if (status == Monitor::RepeatedTimeouts) {
            // The bound is inclusive, so the errors number one more than the limit: a limit of 3
            // would mean four timeouts in a row.
            for (int i = 0; i <= Monitor::FailureRunLimit; ++i)
                monitor.updateConnectionStatusAfterError(QCError(NSURLErrorDomain, QCURLErrorTimedOut));
        }
        ASSERT_EQ(monitor.networkConnectionStatus(), status);
    }

    // A pair of a library record (modified at `localDate`) and the document.
    QCSyncFilePairPtr pairOf(const QGDocProxyPtr &document, const QDateTime &localDate, qint32 localChange = 0)
    {
        // The library side is only a record, with its date and size set by hand; no file is
        // written to disk. It shares the document's path, as the two halves of a pair do. The size
        // of 42 comes back in the first pass case, which expects it as the document's initial
        // size.
        const QCSyncFilePtr file = QCSyncFile::file();
        file->setPath(document->path());
        file->setProvider(library.get());
        file->setMetaData({{NSFileModificationDate, localDate}, {NSFileSize, 42}});
        file->setFileChange(localChange);
        const QCSyncFilePairPtr pair = QCSyncFilePair::filePair();
        pair->setRelativePath(document->path());
        pair->setPrimaryFile(file);
        pair->setSecondaryFile(document);
        return pair;
    }

    // Starts out reachable, so a test that never calls setNetwork runs with a reachable host.
    std::optional<int> flags = int(Reachability::Reachable);
    QSharedPointer<QGLocalSyncProvider> library;
    QSharedPointer<QGSyncProvider> documents;
    std::unique_ptr<QGSyncManager> manager;
    std::unique_ptr<QGDataLayerSyncDelegate> delegate;
};

// An answer of 1 lets a change through and 2 holds it back. Repeated timeouts give the same row as
// a working connection; only Unreachable turns the remaining 1s into 2s. A new library file and a
// change to a trashed document get 2 in every state.
TEST_F(SyncDecisionsTest, OnlyAnUnreachableServerHoldsChangesBack)
{
    const QGDocProxyPtr live = makeProxy(makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:a"), QStringLiteral("A")));
    auto trashedEntry = makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:t"), QStringLiteral("T"));
    trashedEntry->setIsDeleted(true);
    const QGDocProxyPtr trashed = makeProxy(trashedEntry);
    const QCSyncFilePtr localFile = QCSyncFile::file();
    QCSyncProvider *local = library.get();
    QCSyncProvider *remote = documents.get();
    const struct {
        int status;
        qint32 newLocal, newRemote, deleted, changedLocal, changedRemote, changedTrashed;
    } cases[] = {
        {Monitor::Connected, 2, 1, 1, 1, 1, 2},
        {Monitor::RepeatedTimeouts, 2, 1, 1, 1, 1, 2},
        {Monitor::Unreachable, 2, 2, 2, 2, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        setNetwork(c.status);
        EXPECT_EQ(delegate->newFile(localFile, local), c.newLocal);
        EXPECT_EQ(delegate->newFile(live, remote), c.newRemote);
        EXPECT_EQ(delegate->deletedFile(live, remote), c.deleted);
        EXPECT_EQ(delegate->fileChanged(localFile, local), c.changedLocal);
        EXPECT_EQ(delegate->fileChanged(live, remote), c.changedRemote);
        EXPECT_EQ(delegate->fileChanged(trashed, remote), c.changedTrashed);
        // Without a provider the answer is 2 even when connected, so this check stands outside the
        // table.
        EXPECT_EQ(delegate->fileChanged(live, nullptr), 2);
    }
}

// One second earlier than the server's date is enough for the server to win, while a tie goes to
// the library. An invalid date also goes to the library, although Qt sorts it before valid ones: a
// bare less-than would hand that case to the server and give up the local copy.
TEST_F(SyncDecisionsTest, ConflictGoesToTheServerOnlyWhenTheLocalCopyIsOlder)
{
    const QGDocProxyPtr document = makeProxy(makeEntry<GDataEntryFileDoc>(QStringLiteral("file:a"), QStringLiteral("a.txt")));
    EXPECT_EQ(delegate->filePairConflict(pairOf(document, kServerDate.addSecs(-1))), QCSyncManager::ConflictSecondaryWins);
    EXPECT_EQ(delegate->filePairConflict(pairOf(document, kServerDate)), QCSyncManager::ConflictPrimaryWins);
    EXPECT_EQ(delegate->filePairConflict(pairOf(document, kServerDate.addSecs(1))), QCSyncManager::ConflictPrimaryWins);
    EXPECT_EQ(delegate->filePairConflict(pairOf(document, QDateTime())), QCSyncManager::ConflictPrimaryWins);
}

// The pair decision also moves the document's status. A refusal answers 2 and puts even a
// downloading or local document back to NotSynced. An approval answers 1 and raises NotSynced to
// ToBeSynced, but leaves a queued document where it is, so its place in the transfer is not reset.
TEST_F(SyncDecisionsTest, APairIsSyncedOnlyWhenItsDocumentShouldBe)
{
    // Captured by reference, so each row can switch the answer without installing a new source.
    bool decision = false;
    Proxy::setShouldSyncSource([&](Proxy *) { return decision; });
    const QGDocProxyPtr document = makeProxy(makeEntry<GDataEntryFileDoc>(QStringLiteral("file:a"), QStringLiteral("a.txt")));
    const struct {
        bool should;
        int before;
        qint32 answer;
        int after;
    } cases[] = {
        {false, Proxy::Downloading, 2, Proxy::NotSynced},
        {false, Proxy::Local, 2, Proxy::NotSynced},
        {true, Proxy::NotSynced, 1, Proxy::ToBeSynced},
        {true, Proxy::QueuedForDownload, 1, Proxy::QueuedForDownload},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        decision = c.should;
        document->setTransferStatus(c.before);
        EXPECT_EQ(delegate->filePairSync(pairOf(document, kServerDate)), c.answer);
        EXPECT_EQ(document->transferStatus(), c.after);
    }
}

// Each side's date is compared with the one recorded at the last sync, not with the other side's.
// With 12:00 recorded, a library date of 12:01 marks the library file 3, and a server date of
// 12:01 marks the document 3; both at once mark both. A deleted local copy is not passed on: the
// library's report of 2 is cleared to 0 and the document gets 1.
TEST_F(SyncDecisionsTest, ThePairDecisionMarksWhatChangedAndNeverUploadsAnExport)
{
    const QDateTime later = kServerDate.addSecs(60);
    const struct {
        const char *name;
        GDataEntryDocBasePtr entry;
        bool firstPass;        // no dates recorded yet
        QDateTime localDate;   // the library file's date
        QDateTime serverDate;  // the server's date now
        qint32 localChange;    // the library's own report
        qint32 expectedLocal, expectedDocument;
    } cases[] = {
        {"first pass records only", makeEntry<GDataEntryFileDoc>("file:a", "a.txt"), true, later, later, 0, 0, 0},
        {"local copy deleted", makeEntry<GDataEntryFileDoc>("file:b", "b.txt"), false, kServerDate, kServerDate, 2, 0, 1},
        {"local edit of a file", makeEntry<GDataEntryFileDoc>("file:c", "c.txt"), false, later, kServerDate, 0, 3, 0},
        {"local edit of a read-only file", makeEntry<GDataEntryFileDoc>("file:d", "d.txt", false), false, later, kServerDate, 0, 0, 0},
        {"local edit of a native export", makeEntry<GDataEntryStandardDoc>("document:e", "E"), false, later, kServerDate, 0, 0, 0},
        {"local edit of a PDF entry", makeEntry<GDataEntryPDFDoc>("pdf:f", "f.pdf"), false, later, kServerDate, 0, 3, 0},
        {"server edit", makeEntry<GDataEntryStandardDoc>("document:g", "G"), false, kServerDate, later, 0, 0, 3},
        {"same date on both", makeEntry<GDataEntryStandardDoc>("document:h", "H"), false, kServerDate, kServerDate, 0, 0, 0},
        {"both edited", makeEntry<GDataEntryFileDoc>("file:i", "i.txt"), false, later, later, 0, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocProxyPtr document = makeProxy(c.entry);
        // Skipped on the first pass, where having no recorded dates is the condition under test.
        if (!c.firstPass) {
            document->setInitialModificationDate(kServerDate);
            document->setSyncedUpdatedDate(kServerDate);
        }
        // Set after the recorded dates, so a row with a later server date looks like an edit made
        // online since the last sync.
        document->representedObject()->setUpdatedDate(c.serverDate);
        const QCSyncFilePairPtr pair = pairOf(document, c.localDate, c.localChange);
        // Called directly on a manager that was never started, so no scan or transfer can touch
        // the flags in between.
        manager->updateFileChangeFlagsForFilePair(pair);
        EXPECT_EQ(pair->primaryFile()->fileChange(), c.expectedLocal);
        EXPECT_EQ(document->fileChange(), c.expectedDocument);
        // With nothing to compare against, the first pass marks neither side and stores the
        // current dates and size, the baseline for later comparisons.
        if (c.firstPass) {
            EXPECT_EQ(document->initialModificationDate(), c.localDate);
            EXPECT_EQ(document->initialSize(), 42u);
            EXPECT_EQ(document->syncedUpdatedDate(), c.serverDate);
        }
    }
}

TEST_F(SyncDecisionsTest, DocumentsAreTakenInFiveHundredAtATime)
{
    QList<QGDocProxyPtr> all;
    for (int i = 0; i < 1234; ++i)
        all << makeProxy(makeEntry<GDataEntryStandardDoc>(QStringLiteral("document:d%1").arg(i), QStringLiteral("D%1").arg(i)));
    manager->start();
    // The refresh is asked for only once the library's first deep scan is over.
    ASSERT_TRUE(testwait::waitFor([&] { return library->firstDeepScanFinished(); }));
    // Dropped from the data layer after the refresh was asked for: skipped.
    documents->refreshFilesWithDocuments({});
    QGDataLayer::sharedDataLayer().removeDocProxyWithResourceID(all.last()->resourceID());

    // Holds one entry for each change of the file count, with the time it was seen. The first poll
    // adds the starting count, so three batches make four entries.
    QList<QPair<quint32, qint64>> steps;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testwait::waitFor([&] {
        if (steps.isEmpty() || steps.last().first != documents->filesCount())
            steps.append({documents->filesCount(), clock.elapsed()});
        return !documents->refreshingFiles();
    }));
    // Three batches of 500, 500 and 234 documents, one of them skipped.
    ASSERT_EQ(steps.size(), 4);
    // The removed document may be left out of any batch, so either of the first two may add 499
    // instead of 500. The last is checked through the total: 1234 less one is 1233.
    for (int batch = 1; batch <= 2; ++batch) {
        const quint32 taken = steps.at(batch).first - steps.at(batch - 1).first;
        EXPECT_TRUE(taken == 500 || taken == 499) << taken;
    }
    EXPECT_EQ(steps.at(3).first, 1233u);
    // The wait comes before each batch, the first included, whose 150 ms are counted from the
    // start of the clock.
    EXPECT_GE(steps.at(1).second, 150);
    EXPECT_GE(steps.at(2).second - steps.at(1).second, 150);
    EXPECT_GE(steps.at(3).second - steps.at(2).second, 150);
    EXPECT_EQ(all.first()->fileChange(), QCSyncFileProtocol::FileChangeAdded);

    // Single documents asked for meanwhile wait for the end, then their folders are looked at.
    QList<Notification> finished;
    // Declared after the list the observer writes to, and so destroyed before it.
    QObject context;
    NotificationCenter::defaultCenter().addObserver(&context, QCSyncProviderFileDiscoveryFinishedNotification, documents.get(),
                                                    [&](const Notification &n) { finished << n; });
    documents->refreshFilesWithDocuments({});
    // Asked for while the full refresh above is still running. It is neither dropped nor merged:
    // it finishes second, with a notification of its own that is marked shallow and names just the
    // folder of document 7.
    documents->refreshFilesWithDocuments({all.at(7)});
    ASSERT_TRUE(testwait::waitFor([&] { return !documents->refreshingFiles(); }));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished.at(0).userInfo.value(QStringLiteral("isShallowScan")).toBool(), false);
    EXPECT_EQ(finished.at(1).userInfo.value(QStringLiteral("isShallowScan")).toBool(), true);
    EXPECT_EQ(finished.at(1).userInfo.value(QStringLiteral("folders")).toStringList(), QStringList{QStringLiteral("/document:d7")});
    manager->stop();
}

TEST_F(SyncDecisionsTest, ANewPreferredFormatBringsTheDocumentBackUnderItsNewName)
{
    // This test works with the manager the data layer owns, made by the factory below, so the
    // fixture's own is dropped first.
    manager.reset();
    QGDataLayer::setSyncManagerFactory([] {
        return std::make_unique<QGSyncManager>(QSharedPointer<QGLocalSyncProvider>::create(), QSharedPointer<QGSyncProvider>::create());
    });
    auto *engine = dynamic_cast<QGSyncManager *>(QGDataLayer::sharedDataLayer().syncManager());
    ASSERT_NE(engine, nullptr);
    QGSyncProvider *provider = engine->documentsSyncProvider();
    const QGDocProxyPtr document = makeProxy(makeEntry<GDataEntryFileDoc>(QStringLiteral("file:r"), QStringLiteral("report")));
    document->setPreferredFormat(QStringLiteral("txt"));
    engine->start();
    ASSERT_TRUE(testwait::waitFor([&] { return engine->localSyncProvider()->firstDeepScanFinished(); }));
    provider->refreshFilesWithDocuments({document});
    ASSERT_TRUE(testwait::waitFor([&] { return !provider->refreshingFiles(); }));
    // The path is the resource ID as folder, then the title with the preferred format as
    // extension: "report" and "txt" give /file:r/report.txt.
    ASSERT_EQ(provider->fileWithRelativePath(QStringLiteral("/file:r/report.txt")), QCSyncFilePtr(document));
    // Makes the document look synced. The first refresh marks a document as added, so without this
    // reset the check for FileChangeAdded at the end could pass on the old flag, and the check for
    // a cleared date needs a valid one to start from.
    document->setFileChange(QCSyncFileProtocol::FileChangeNone);
    document->setSyncedUpdatedDate(kServerDate);

    // The old path and the synced date are gone as soon as this call returns; the new path is
    // there only after the refresh it sets off has ended.
    document->setPreferredFormat(QStringLiteral("md"));
    EXPECT_FALSE(provider->fileWithRelativePath(QStringLiteral("/file:r/report.txt")));
    EXPECT_FALSE(document->syncedUpdatedDate().isValid());
    ASSERT_TRUE(testwait::waitFor([&] { return !provider->refreshingFiles(); }));
    EXPECT_EQ(provider->fileWithRelativePath(QStringLiteral("/file:r/report.md")), QCSyncFilePtr(document));
    EXPECT_EQ(document->fileChange(), QCSyncFileProtocol::FileChangeAdded);
    EXPECT_FALSE(engine->filePairWithRelativePath(QStringLiteral("/file:r/report.txt")));
    // TearDown resets only the fixture's manager, so the data layer's engine has to be stopped
    // here.
    engine->stop();
}

} // namespace
