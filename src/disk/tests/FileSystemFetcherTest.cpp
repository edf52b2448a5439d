// Blocking Data API operations and the content fetcher, against the local document service.

#include "datalayer/tests/DataLayerServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "disk/QGDocsFileSystemAsynchronousFetcher.h"
#include "disk/QGDocsFileSystemGDataOperation.h"
#include "docs-service/DocsItem.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Fetcher = QGDocsFileSystemAsynchronousFetcher;
using FetchOperation = QGDocsFileSystemGDataOperation;

// Makes repeatable letters for file contents. The i / 13 term moves the sequence on by one letter
// every 13 bytes, so it first repeats after 169 bytes. A range of 13 bytes or more read from a
// wrong offset therefore compares unequal, unless the offset is off by a multiple of 169.
QByteArray patterned(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Index 0 gives 'a' and index 1 gives 'h'. Index 13 gives 91 + 1 = 92, and 92 % 26 = 14, which
    // is 'o'. Each byte is written here, which is why the array can start uninitialized.
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 13) % 26);
    return bytes;
}

// A file that cannot be opened and an empty file both come back as an empty array, so a check for
// emptiness does not tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one reader got back, collected on its own thread and handed over as a whole through the
// future, so the test thread needs no lock to look at it.
struct Read {
    // Starts at -2 because a failed read reports -1 and an answered one 0 or more, so a count that
    // was never set stands out.
    qint64 count = -2;
    QCError error;
    QByteArray bytes;
    qint64 elapsed = 0;
};

// A reader on a thread of its own (as the volume's calls come).
std::future<Read> readOnThread(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher, qint64 offset, qint64 size, int timeout,
                               std::function<bool()> interrupted = {})
{
    // Captures by value, so the task holds its own reference to the fetcher and keeps it alive
    // while the read waits. What `interrupted` refers to must outlive the read. A future from
    // std::async also blocks in its destructor until the task ends, so a reader that is never
    // collected still holds up the test.
    return std::async(std::launch::async, [=] {
        Read read;
        read.bytes.resize(size);
        QElapsedTimer timer;
        timer.start();
        // The size comes before the offset here, the reverse of this helper's own parameters. Both
        // are qint64, so the compiler would not notice a swap.
        read.count = fetcher->readFetchedData(read.bytes.data(), size, offset, timeout, interrupted, &read.error);
        read.elapsed = timer.elapsed();
        // A failed read's -1 becomes 0, leaving no bytes. A short read keeps only what was
        // delivered, so the buffer's filler is never compared.
        read.bytes.truncate(qMax<qint64>(0, read.count));
        return read;
    });
}

// The service answers on the test's main thread while fetchers and readers work on others, so a
// test must not simply block here. It waits through spinUntil, waitFor or onWorker, which let
// events through. Each fetcher goes through track(), so that TearDown can wait for it.
class FileSystemFetcherTest : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        // Made here, before any thread of a fetcher logs.
        QCLogger::sharedLogger();
        DataLayerServiceFixture::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its scratch folder.
        ASSERT_TRUE(scratch.isValid());
    }

    // The test body's local pointers are gone by now, so what can still hold a fetcher is its own
    // thread or a task. The wait is an EXPECT and not an ASSERT, because an ASSERT would return
    // early and leave the base class's TearDown undone.
    void TearDown() override
    {
        // The fetchers' threads end before the case's singletons go.
        EXPECT_TRUE(spinUntil([this] {
            // True at once for an empty list, so tests that make no fetcher pass straight through.
            return std::all_of(made.cbegin(), made.cend(), [](const std::weak_ptr<Fetcher> &fetcher) { return fetcher.expired(); });
        }));
        DataLayerServiceFixture::TearDown();
    }

    // Keeps only a weak pointer: a shared one would hold the fetcher alive and TearDown's wait
    // could not succeed. Returns its argument so that it can wrap the call that makes the fetcher.
    QGDocsFileSystemAsynchronousFetcherPtr track(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher)
    {
        made.push_back(fetcher);
        return fetcher;
    }

    // Takes what follows the first colon: "document:x" gives "x". An ID without a colon gives an
    // empty string.
    QString key(const QString &resourceID) const { return resourceID.section(QLatin1Char(':'), 1); }
    QUrl fileExportURL(const QString &resourceID) const { return QUrl(base + QStringLiteral("/feeds/download/file/Export?id=") + key(resourceID)); }

    // What the service answers at the address, as a plain download.
    QByteArray serviceBytes(const QUrl &url)
    {
        auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        fetcher->beginFetchWithDelegate(nullptr, nullptr, nullptr);
        // Waiting here, rather than on a worker, works because the fetcher waits on the thread the
        // service answers on. A failed wait is recorded but does not stop the method, so the
        // caller may still get an empty or partial body.
        EXPECT_TRUE(fetcher->waitForCompletion(20000)) << fetcher->fetchError().localizedDescription().toStdString();
        return fetcher->downloadedData();
    }

    // Returns a download that has not been started, so a test can first set callbacks or put
    // readers in line. Fetchers alive together in one test need different names, since the name
    // decides the scratch file.
    QGDocsFileSystemAsynchronousFetcherPtr download(const QUrl &url, const QString &name = QStringLiteral("fetch"))
    {
        auto fetcher = track(Fetcher::asynchronousFetcherWithFetchURL(url, &docs, nullptr, Fetcher::Download));
        // This only composes a path. Nothing here creates the "downloads" folder, so the fetcher
        // has to make it when it starts.
        fetcher->setScratchPath(scratch.filePath(QStringLiteral("downloads/") + name));
        return fetcher;
    }

    // Polls with a zero wait and runs events in between. The future must come from
    // std::launch::async: a deferred one would never report ready and the loop would not end.
    // There is no time limit here either, so the work needs a time-out of its own.
    template <class T> static T waitFor(std::future<T> &future)
    {
        // The service answers on this thread: it keeps running while the reader waits.
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // get() empties the future, so each one can be waited for once. An exception thrown by the
        // work comes out here.
        return future.get();
    }

    // Runs `work` on another thread while this one keeps the service and the network going.
    template <class F> static auto onWorker(F work)
    {
        // The work may capture the caller's locals by reference, because this method does not
        // return before the work has ended.
        auto future = std::async(std::launch::async, std::move(work));
        return waitFor(future);
    }

    // True for success and failure alike. Tests wait on this and then check which of the two it
    // was, so a failed download shows up at once instead of using up the whole wait.
    static bool ended(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher)
    {
        const int state = fetcher->fetcherState();
        return state == Fetcher::Finished || state == Fetcher::Failed;
    }

    // Lets the event loop run a while (never what a check relies on).
    static void pause(int msec)
    {
        // processEvents returns as soon as nothing is pending, so the loop spins rather than
        // sleeps until the time is up.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < msec)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Lets go of the fetcher; answers once its thread has let go too.
    // When the fetcher's thread lets go last, the fetcher's clean-up runs a
    // moment after it reads as expired.
    static bool goneSoon(const QString &path)
    {
        return spinUntil([&] { return !QFile::exists(path); });
    }

    // Takes the pointer by reference and empties it, so the caller cannot use the fetcher
    // afterwards. If anything else still holds the fetcher, such as a reader whose future was not
    // collected, it does not expire and the answer is false.
    static bool release(QGDocsFileSystemAsynchronousFetcherPtr &fetcher)
    {
        // Taken before the reset, because afterwards there would be nothing left to watch.
        std::weak_ptr<Fetcher> weak = fetcher;
        fetcher.reset();
        return spinUntil([&] { return weak.expired(); });
    }

    // The folder is removed when the fixture object is destroyed. That comes after TearDown, and
    // so after the wait for the fetchers that write into it.
    QTemporaryDir scratch;
    std::vector<std::weak_ptr<Fetcher>> made;
};

} // namespace

// Runs a query, an update and deletes in the blocking way and checks their effect on the server's
// own items, not only on the entries that come back.
TEST_F(FileSystemFetcherTest, OperationsOfEachTypeMakeTheirServiceCall)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Notes"), "hello");
    auto query = FetchOperation::queryOperationWithURL(entryURL(id));
    query->setUsedService(&docs);
    // A true return says that the operation ended, not that it succeeded, so the error is checked
    // separately.
    ASSERT_TRUE(query->startOperation());
    ASSERT_TRUE(query->error().isNull()) << query->error().localizedDescription().toStdString();
    const GDataEntryDocBasePtr entry = query->resultEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->resourceID(), id);
    EXPECT_EQ(entry->title(), QStringLiteral("Notes"));
    EXPECT_FALSE(query->isRunning());

    // Update: the changed title reaches the server.
    entry->setTitleWithString(QStringLiteral("Renamed"));
    // Sends the very entry the query returned, changed in place, so it still carries what the
    // server gave with it.
    auto update = FetchOperation::updateOperationForDocument(entry);
    update->setUsedService(&docs);
    ASSERT_TRUE(update->startOperation());
    ASSERT_TRUE(update->error().isNull()) << update->error().localizedDescription().toStdString();
    ASSERT_TRUE(update->resultEntry());
    EXPECT_EQ(server.item(email, id)->title, QStringLiteral("Renamed"));

    // One delete: whether the server's copy changes after the fetch, and whether an address is
    // passed or left empty so that the entry's own edit link is used.
    struct DeleteCase {
        const char *name;
        bool changedOnServer;
        bool withURL;
        int expectedStatus; // 0: success
    };
    const QList<DeleteCase> deletes{
        {"at the entry's edit link", false, false, 0},
        {"at the address, with the entry's ETag", false, true, 0},
        {"with an ETag the server no longer has", true, true, 412},
    };
    for (const DeleteCase &c : deletes) {
        SCOPED_TRACE(c.name);
        // Each round needs a new document, because a successful delete leaves the previous one in
        // the trash.
        const QString doomed = server.addDocument(email, DocsService::Document, QStringLiteral("Doomed"), "x");
        auto fetch = FetchOperation::queryOperationWithURL(entryURL(doomed));
        fetch->setUsedService(&docs);
        ASSERT_TRUE(fetch->startOperation());
        ASSERT_TRUE(fetch->resultEntry());
        // The change comes after the fetch, so the entry still holds the old ETag. The delete is
        // then refused with 412, the HTTP status for a failed precondition.
        if (c.changedOnServer)
            server.item(email, doomed)->etagSerial += 1000;
        auto remove = FetchOperation::deleteOperationForDocument(fetch->resultEntry(), c.withURL ? entryURL(doomed) : QUrl());
        remove->setUsedService(&docs);
        ASSERT_TRUE(remove->startOperation());
        if (c.expectedStatus) {
            EXPECT_EQ(remove->error().code(), c.expectedStatus);
            EXPECT_FALSE(server.item(email, doomed)->trashed);
        } else {
            EXPECT_TRUE(remove->error().isNull()) << remove->error().localizedDescription().toStdString();
            // A delete moves the document to the trash: the server still has the item, now marked
            // as trashed.
            EXPECT_TRUE(server.item(email, doomed)->trashed);
        }
    }
}

// Operations that lack something they need must still go through the normal course: they start,
// finish with a POSIX error and call both callbacks, all without a request to the server.
TEST_F(FileSystemFetcherTest, OperationsThatCannotBeSentEndAtOnceWithAnError)
{
    struct Case {
        const char *name;
        QGDocsFileSystemGDataOperationPtr operation;
        bool withService;
        int expectedCode;
    };
    const QList<Case> cases{
        {"unknown type", std::make_shared<FetchOperation>(7, nullptr, entryURL(QStringLiteral("document:x"))), true, EINVAL},
        {"no service", FetchOperation::queryOperationWithURL(entryURL(QStringLiteral("document:x"))), false, ENOTCONN},
        {"insert without a document", FetchOperation::insertOperationForDocument(nullptr, feedURL()), true, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the operation runs. The same count at the end shows that nothing was sent.
        const qsizetype requestsBefore = server.requests().size();
        if (c.withService)
            c.operation->setUsedService(&docs);
        // The callbacks hold references to these counters, while the operation itself lives on in
        // the list after the round. They must therefore have run before the round ends.
        int willStart = 0;
        int didFinish = 0;
        c.operation->setWillStart([&](QGDocsFileSystemOperation &) { ++willStart; });
        c.operation->setDidFinish([&](QGDocsFileSystemOperation &) { ++didFinish; });
        // No time to wait: it would take the whole time-out to notice a wait.
        c.operation->setTimeout(60000);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(c.operation->startOperation());
        // Far below the 60000 time-out, so an operation that waited for an answer would fail here.
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_FALSE(c.operation->isRunning());
        EXPECT_EQ(c.operation->error().domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(c.operation->error().code(), c.expectedCode);
        EXPECT_EQ(willStart, 1);
        EXPECT_EQ(didFinish, 1);
        // It runs once.
        EXPECT_TRUE(c.operation->startOperation());
        EXPECT_EQ(willStart, 1);
        EXPECT_EQ(didFinish, 1);
        // Gives a request that was sent late the chance to reach the server before the count is
        // compared.
        pause(50);
        EXPECT_EQ(server.requests().size(), requestsBefore);
    }
}

// Runs the same query from the network thread and from a worker. On the network thread the
// blocking call must let events through by itself, since the answer is produced on that same
// thread.
TEST_F(FileSystemFetcherTest, BlockingOperationsWaitOnAnyThreadAndGiveUpAtTheirTimeout)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Notes"), "hello");
    struct Outcome {
        bool ended = false;
        QCError error;
        GDataEntryDocBasePtr entry;
        qint64 elapsed = 0;
        int didFinish = 0;
    };
    // Does everything on the calling thread and returns plain results. The checks then happen on
    // the test thread, whichever thread ran the operation.
    auto run = [&](int timeout) {
        Outcome outcome;
        auto operation = FetchOperation::queryOperationWithURL(entryURL(id));
        operation->setUsedService(&docs);
        operation->setTimeout(timeout);
        // Refers to the local outcome, so the callback has to come before this function returns.
        operation->setDidFinish([&](QGDocsFileSystemOperation &) { ++outcome.didFinish; });
        QElapsedTimer timer;
        timer.start();
        outcome.ended = operation->startOperation();
        outcome.elapsed = timer.elapsed();
        outcome.error = operation->error();
        outcome.entry = operation->resultEntry();
        return outcome;
    };
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "on the network thread" : "on a worker thread");
        auto start = [&](int timeout) { return onMainThread ? run(timeout) : onWorker([&] { return run(timeout); }); };
        // The second round would otherwise begin with the delay that the first one left behind.
        server.faults().clear();
        Outcome answered = start(20000);
        EXPECT_TRUE(answered.ended);
        EXPECT_TRUE(answered.error.isNull()) << answered.error.localizedDescription().toStdString();
        ASSERT_TRUE(answered.entry);
        EXPECT_EQ(answered.entry->resourceID(), id);

        // A stalled answer: the wait ends at the time-out and the request is given up.
        server.faults().setDelay(QStringLiteral("entry"), 4000);
        Outcome stalled = start(300);
        // Still true after a time-out: the return value reports the end of the wait, and the error
        // tells how it went.
        EXPECT_TRUE(stalled.ended);
        // The answer is held back for 4000 and the time-out is 300, so ending before 3000 shows
        // that the time-out ended the wait and not the answer.
        EXPECT_LT(stalled.elapsed, 3000);
        EXPECT_EQ(stalled.error.domain(), NSURLErrorDomain);
        EXPECT_EQ(stalled.error.code(), QCURLErrorTimedOut);
        EXPECT_FALSE(stalled.entry);
        EXPECT_EQ(stalled.didFinish, 1);
    }
}

// The service object keeps its chunk size per thread. The test sets 12345 here and 777 on the
// worker, then checks that an insert with its own chunk size changes neither.
TEST_F(FileSystemFetcherTest, InsertChunkSizeBelongsToItsRequestAlone)
{
    // A document list that offers resumable uploads.
    auto feed = GDataFeedDocList::feed();
    feed->addLink(GDataLink(kGDataLinkRelResumableCreate, QStringLiteral("application/atom+xml"),
                            base + QStringLiteral("/feeds/upload/create-session/default/private/full")));
    dataLayer().setDocListFeed(feed);
    // Another upload's settings on this thread (the network thread).
    docs.setServiceUploadChunkSize(12345);

    struct Case {
        const char *name;
        bool resumable;
        qint64 chunkSize; // -1: not set
        QString route;
    };
    const QList<Case> cases{
        {"resumable uploads on", true, -1, QStringLiteral("resumable")},
        {"resumable uploads off", false, -1, QStringLiteral("upload")},
        {"in one request when asked, resumable on", true, 0, QStringLiteral("upload")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), c.resumable);
        // Marks where this round's requests begin in the server's record, so that routes of
        // earlier rounds are not counted.
        const qsizetype before = server.requests().size();
        struct Outcome {
            QCError error;
            GDataEntryDocBasePtr entry;
            qint64 chunkSizeAfter = 0;
        };
        const Outcome outcome = onWorker([&] {
            docs.setServiceUploadChunkSize(777);
            auto document = GDataEntryPDFDoc::documentEntry();
            document->setTitleWithString(QStringLiteral("up.pdf"));
            document->setUploadData(patterned(5000));
            document->setUploadMIMEType(QStringLiteral("application/pdf"));
            auto insert = FetchOperation::insertOperationForDocument(document, feedURL());
            insert->setUsedService(&docs);
            // -1 leaves the operation's own setting alone. 0 is a real value that asks for a
            // single request, so the test is >= 0 and not > 0.
            if (c.chunkSize >= 0)
                insert->setUploadChunkSize(c.chunkSize);
            insert->startOperation();
            // Reads the chunk size after the insert and before the next line sets it to 0. Braced
            // initializers are evaluated from left to right, so the error and entry are read
            // first.
            Outcome result{insert->error(), insert->resultEntry(), docs.serviceUploadChunkSize()};
            docs.setServiceUploadChunkSize(0);
            return result;
        });
        EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
        ASSERT_TRUE(outcome.entry);
        EXPECT_EQ(serviceBytes(QUrl(outcome.entry->contentSourceURLString())), patterned(5000));
        EXPECT_EQ(outcome.chunkSizeAfter, 777);
        // The worker has set 777 and then 0 by now, and this thread still reads its own 12345.
        EXPECT_EQ(docs.serviceUploadChunkSize(), 12345);
        QStringList routes;
        const QList<DocsService::RecordedRequest> requests = server.requests().mid(before);
        for (const auto &request : requests)
            routes.append(request.route);
        // Only asks whether the route is among them: the download by serviceBytes() above is
        // recorded in the same stretch, so the list holds more than the upload.
        EXPECT_TRUE(routes.contains(c.route)) << routes.join(QLatin1Char(' ')).toStdString();
    }
}

// Compares each fetched scratch file with a plain download of the same address, then follows the
// file's life: it goes with its fetcher unless it was taken, in which case it outlives it.
TEST_F(FileSystemFetcherTest, DownloadsExportsIntoAPrivateScratchFile)
{
    const QString doc = server.addDocument(email, DocsService::Document, QStringLiteral("Report"), "<p>The quarterly report</p>");
    const QString big = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), patterned(700000));
    auto query = FetchOperation::queryOperationWithURL(entryURL(doc));
    query->setUsedService(&docs);
    ASSERT_TRUE(query->startOperation());
    ASSERT_TRUE(query->resultEntry());
    // The cases append "&exportFormat=...", which relies on this address already having a query
    // part.
    const QString exportBase = query->resultEntry()->contentSourceURLString();

    struct Case {
        const char *name;
        QUrl url;
        bool chunked;
    };
    const QList<Case> cases{
        {"pdf export", QUrl(exportBase + QStringLiteral("&exportFormat=pdf")), false},
        {"html export", QUrl(exportBase + QStringLiteral("&exportFormat=html")), false},
        {"file without a length", fileExportURL(big), true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the plain download as well, so the expected bytes and the fetched ones are
        // served in the same way.
        server.faults().setChunkedExports(c.chunked);
        const QByteArray expected = serviceBytes(c.url);
        ASSERT_FALSE(expected.isEmpty());

        auto fetcher = download(c.url, QStringLiteral("case%1").arg(++n));
        const std::thread::id mainThread = std::this_thread::get_id();
        // Atomic because the callbacks write them on the fetcher's thread while this thread reads
        // them.
        std::atomic<bool> startedElsewhere{false};
        // -1 means that the finished callback has not run. The wait below ends on any value from 0
        // up, so it relies on the fetcher's states not being negative.
        std::atomic<int> stateWhenFinished{-1};
        std::atomic<bool> finishedElsewhere{false};
        fetcher->setStarted([&](const QGDocsFileSystemAsynchronousFetcherPtr &) { startedElsewhere = std::this_thread::get_id() != mainThread; });
        // Uses the fetcher passed in and does not capture the shared pointer. A callback stored in
        // the fetcher that also held the fetcher would keep it alive for good, and release() would
        // fail.
        fetcher->setFinished([&](const QGDocsFileSystemAsynchronousFetcherPtr &f) {
            finishedElsewhere = std::this_thread::get_id() != mainThread;
            // Must be stored last: the test waits for this value, and once it is seen,
            // finishedElsewhere is already set.
            stateWhenFinished = f->fetcherState();
        });
        ASSERT_TRUE(fetcher->startFetch());
        // Kept in a variable because the path is still needed after the fetcher has been released.
        const QString path = fetcher->scratchPath();
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the owner may read and write. The mask drops the file type bits that st_mode also
        // holds. Looking right after the start shows that the file exists with these rights from
        // the beginning, not just once the download is complete.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        ASSERT_TRUE(spinUntil([&] { return stateWhenFinished >= 0; }));
        EXPECT_EQ(fetcher->fetcherState(), Fetcher::Finished) << fetcher->fetchError().localizedDescription().toStdString();
        EXPECT_EQ(stateWhenFinished, Fetcher::Finished);
        EXPECT_TRUE(startedElsewhere);
        EXPECT_TRUE(finishedElsewhere);
        EXPECT_EQ(fetcher->fetchedLength(), expected.size());
        EXPECT_EQ(readFile(path), expected);

        // A finished fetcher does not run again.
        EXPECT_FALSE(fetcher->startFetch());
        EXPECT_EQ(fetcher->fetcherState(), Fetcher::Finished);

        // Nobody holds it: its scratch file goes with it.
        ASSERT_TRUE(release(fetcher));
        EXPECT_TRUE(goneSoon(path));
    }

    // A taken file stays, and readers still holding the fetcher read on after it moved.
    auto fetcher = download(fileExportURL(big), QStringLiteral("taken"));
    ASSERT_TRUE(fetcher->startFetch());
    ASSERT_TRUE(spinUntil([&] { return ended(fetcher); }));
    ASSERT_EQ(fetcher->fetcherState(), Fetcher::Finished);
    // Hands the file over to the caller. That works once, so a second call returns an empty path.
    const QString taken = fetcher->takeFetchedFile();
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_TRUE(fetcher->takeFetchedFile().isEmpty());
    const QString moved = scratch.filePath(QStringLiteral("moved.bin"));
    ASSERT_TRUE(QFile::rename(taken, moved));
    char bytes[16];
    QCError error;
    // Asks for 16 bytes at offset 1000 with a time-out of 1000. The file has already been renamed,
    // so the fetcher cannot be answering by opening the old path.
    EXPECT_EQ(fetcher->readFetchedData(bytes, 16, 1000, 1000, {}, &error), 16);
    EXPECT_EQ(QByteArray(bytes, 16), patterned(700000).mid(1000, 16));
    ASSERT_TRUE(release(fetcher));
    // Releasing the fetcher removes a scratch file only while it still owns it; this one was taken
    // and keeps all its bytes.
    EXPECT_EQ(readFile(moved), patterned(700000));
}

TEST_F(FileSystemFetcherTest, RangesAreAnsweredWholeOrNotAtAll)
{
    const QByteArray content = patterned(20000);
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), content);
    auto fetcher = download(fileExportURL(id));
    ASSERT_TRUE(fetcher->startFetch());
    ASSERT_TRUE(spinUntil([&] { return ended(fetcher); }));
    ASSERT_EQ(fetcher->fetcherState(), Fetcher::Finished);

    struct Case {
        qint64 offset;
        qint64 length;
        bool answered;
    };
    const qint64 n = content.size();
    // With n = 20000, 19990+10 ends at 20000 and is answered, while 19990+11 would need byte 20001
    // and is refused. An empty range is answered at 19999 but not at 20000: the offset itself must
    // lie inside the file.
    const QList<Case> cases{
        {0, n, true},
        {n - 10, 10, true},   // ends exactly at the end
        {n - 10, 11, false},  // one byte longer: not even a finished download answers it
        {n - 1, 0, true},
        {n, 0, false},
        {n + 5, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // At least one byte long, so that the empty ranges also get a real buffer to point to.
        QByteArray buffer(int(qMax<qint64>(1, c.length)), '\0');
        qint64 count = -1;
        EXPECT_EQ(fetcher->getFetchedDataWithRange(c.offset, c.length, buffer.data(), &count), c.answered);
        // For a refused range only the refusal is checked; nothing is expected of the count or the
        // buffer.
        if (c.answered) {
            EXPECT_EQ(count, c.length);
            EXPECT_EQ(buffer.left(int(c.length)), content.mid(int(c.offset), int(c.length)));
        }
    }

    // The rule itself, at offsets no 32-bit value holds.
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // The expected value is the number of bytes to hand out, 0 at or past the end of a finished
    // download, or -1 when the range cannot be answered yet and a reader has to wait.
    struct Rule {
        qint64 offset;
        qint64 size;
        qint64 fetched;
        bool finished;
        qint64 expected;
    };
    // At 5 GiB with 100 bytes there, asking for 101 gives -1 while running and 100 once finished.
    // A size of 4 GiB cut to 32 bits would be 0 and seem answerable. In the last rule offset +
    // size would overflow: the range is limited to the largest qint64, which leaves 5 bytes, all
    // fetched, so it is answered even though the download is unfinished.
    const QList<Rule> rules{
        {5 * GiB, 100, 5 * GiB + 100, false, 100},
        {5 * GiB, 101, 5 * GiB + 100, false, -1},
        {5 * GiB, 101, 5 * GiB + 100, true, 100},
        {5 * GiB + 100, 10, 5 * GiB + 100, true, 0},
        {6 * GiB, 10, 5 * GiB, true, 0},
        {4 * GiB - 1, 2, 4 * GiB + 1, false, 2},
        {1, 4 * GiB, 4 * GiB, false, -1},
        {max - 5, max, max, false, 5},
    };
    for (const Rule &r : rules) {
        SCOPED_TRACE(testing::Message() << r.offset << "+" << r.size << " of " << r.fetched << (r.finished ? " finished" : ""));
        EXPECT_EQ(Fetcher::answerableLength(r.offset, r.size, r.fetched, r.finished), r.expected);
    }
}

// Several readers wait on one running download at different offsets. Those within the file get
// their whole range; those reaching past the end can be answered only once the download has
// finished and the length is known.
TEST_F(FileSystemFetcherTest, ReadersWaitForTheirWholeRangeAndAreAnsweredAsItArrives)
{
    const QByteArray content = patterned(3 * 1024 * 1024);
    const qint64 n = content.size();
    const QString id = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), content);
    server.faults().setChunkedExports(true);
    // Holds the answer back so that readers can be in line before the first bytes come.
    server.faults().setDelay(QStringLiteral("export"), 300);
    auto fetcher = download(fileExportURL(id));
    ASSERT_TRUE(fetcher->startFetch());

    struct Case {
        qint64 offset;
        qint64 size;
        QByteArray expected;
    };
    // At n - 500 a request for 4096 bytes gets the 500 that remain. At n and beyond the result is
    // 0 bytes without an error, as when reading at the end of a file.
    const QList<Case> cases{
        {0, 65536, content.left(65536)},
        {n / 4, 200000, content.mid(int(n / 4), 200000)},
        {n / 2, 200000, content.mid(int(n / 2), 200000)},
        {3 * n / 4, 200000, content.mid(int(3 * n / 4), 200000)},
        {n - 1000, 1000, content.right(1000)},  // ends exactly at the end
        {n - 500, 4096, content.right(500)},     // past the end: what remains, once finished
        {n, 100, QByteArray()},
        {n + 10, 100, QByteArray()},
    };
    // The loop below starts all the readers before any is collected, so they wait at the same time
    // instead of one after another.
    std::vector<std::future<Read>> readers;
    for (const Case &c : cases)
        readers.push_back(readOnThread(fetcher, c.offset, c.size, 30000));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].offset << "+" << cases[i].size);
        const Read read = waitFor(readers[size_t(i)]);
        EXPECT_TRUE(read.error.isNull()) << read.error.localizedDescription().toStdString();
        EXPECT_EQ(read.count, cases[i].expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 200000 bytes from
        // each side.
        EXPECT_TRUE(read.bytes == cases[i].expected);
    }
    ASSERT_TRUE(spinUntil([&] { return ended(fetcher); }));
    EXPECT_EQ(fetcher->fetcherState(), Fetcher::Finished);
}

// The reader gets the same EIO whatever went wrong, while the fetcher's own error keeps the actual
// cause.
TEST_F(FileSystemFetcherTest, FailedDownloadsAnswerReadersWithAnErrorPromptly)
{
    const QByteArray content = patterned(200000);
    const qint64 n = content.size();
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), content);
    struct Case {
        const char *name;
        std::function<void(FaultInjector &)> fault;
        QString errorDomain;
        qint64 errorCode;
    };
    const QList<Case> cases{
        {"server error", [](FaultInjector &f) { f.setForcedStatus(QStringLiteral("export"), 500, QStringLiteral("Backend exploded")); },
         kGDataServiceErrorDomain, 500},
        {"not found", [](FaultInjector &f) { f.setForcedStatus(QStringLiteral("export"), 404, QStringLiteral("No such document")); },
         kGDataServiceErrorDomain, 404},
        {"connection dropped mid-body", [](FaultInjector &f) { f.setDropMidBody(QStringLiteral("export")); }, NSURLErrorDomain,
         QCURLErrorNetworkConnectionLost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.faults().clear();
        c.fault(server.faults());
        auto fetcher = download(fileExportURL(id));
        // Starts before the fetch does, so waiting on an idle fetcher is covered too. It asks for
        // the last 10 of 200000 bytes, which a body cut off midway cannot have delivered.
        auto reader = readOnThread(fetcher, n - 10, 10, 30000);
        ASSERT_TRUE(fetcher->startFetch());
        const Read read = waitFor(reader);
        EXPECT_EQ(read.count, -1);
        EXPECT_EQ(read.error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(read.error.code(), EIO);
        // Half the reader's own time-out of 30000, so it was the failure that woke it and not the
        // clock.
        EXPECT_LT(read.elapsed, 15000);
        ASSERT_TRUE(spinUntil([&] { return ended(fetcher); }));
        EXPECT_EQ(fetcher->fetcherState(), Fetcher::Failed);
        EXPECT_EQ(fetcher->fetchError().domain(), c.errorDomain);
        EXPECT_EQ(fetcher->fetchError().code(), c.errorCode);
        // An error's body never passes for the document's bytes.
        if (c.errorDomain == kGDataServiceErrorDomain) {
            // Checked only for error answers: a connection dropped in mid-body may already have
            // delivered real bytes of the document.
            EXPECT_EQ(fetcher->fetchedLength(), 0);
            EXPECT_TRUE(readFile(fetcher->scratchPath()).isEmpty());
        }
        EXPECT_TRUE(fetcher->takeFetchedFile().isEmpty());
    }
}

// One stalled download seen by three readers in turn: one runs out of time, one is interrupted and
// one is freed by stopFetch(). Only the last of these ends the download.
TEST_F(FileSystemFetcherTest, StalledDownloadsTimeReadersOutAndStopFetchFreesThemAtOnce)
{
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), patterned(5000));
    server.faults().setDelay(QStringLiteral("export"), 15000);
    auto fetcher = download(fileExportURL(id));
    std::atomic<bool> finishedTold{false};
    fetcher->setFinished([&](const QGDocsFileSystemAsynchronousFetcherPtr &) { finishedTold = true; });
    ASSERT_TRUE(fetcher->startFetch());
    const QString path = fetcher->scratchPath();

    // The reader's own time is up long before the server answers.
    auto impatient = readOnThread(fetcher, 0, 100, 300);
    Read read = waitFor(impatient);
    EXPECT_EQ(read.count, -1);
    EXPECT_EQ(read.error.code(), EIO);
    EXPECT_LT(read.elapsed, 5000);
    // A reader's time-out is its own affair: the download goes on for the others.
    EXPECT_EQ(fetcher->fetcherState(), Fetcher::Running);

    // A reader whose call is interrupted.
    std::atomic<bool> interrupt{false};
    auto interrupted = readOnThread(fetcher, 0, 100, 30000, [&] { return interrupt.load(); });
    pause(100);
    interrupt = true;
    read = waitFor(interrupted);
    EXPECT_EQ(read.count, -1);
    // An interrupted reader gets EINTR, which sets it apart from the EIO of a time-out or a
    // stopped fetch.
    EXPECT_EQ(read.error.code(), EINTR);
    EXPECT_LT(read.elapsed, 5000);

    // Stopped: a waiting reader is answered at once, and the thread ends soon.
    auto patient = readOnThread(fetcher, 0, 100, 30000);
    pause(100);
    // Started after the pause, so it measures only the time from the stop onwards.
    QElapsedTimer timer;
    timer.start();
    fetcher->stopFetch();
    read = waitFor(patient);
    EXPECT_EQ(read.count, -1);
    EXPECT_EQ(read.error.code(), EIO);
    EXPECT_LT(timer.elapsed(), 2000);
    // There is no separate state for a stopped fetch: it counts as failed, and the cancelled code
    // and isCanceled() tell it apart.
    EXPECT_EQ(fetcher->fetcherState(), Fetcher::Failed);
    EXPECT_EQ(fetcher->fetchError().code(), QCURLErrorCancelled);
    EXPECT_TRUE(fetcher->isCanceled());
    // The finished callback comes for a stopped fetch too. It is waited for because it may arrive
    // after the state has already changed.
    ASSERT_TRUE(spinUntil([&] { return finishedTold.load(); }));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(fetcher->startFetch());
    ASSERT_TRUE(release(fetcher));
    EXPECT_TRUE(goneSoon(path));

    // A fetcher stopped before it started never starts.
    auto idle = download(fileExportURL(id), QStringLiteral("idle"));
    idle->stopFetch();
    EXPECT_EQ(idle->fetcherState(), Fetcher::Failed);
    EXPECT_FALSE(idle->startFetch());
    char byte;
    QCError error;
    // Called directly on this thread although nothing would run events meanwhile. The fetcher has
    // already failed, so there is nothing to wait for.
    EXPECT_EQ(idle->readFetchedData(&byte, 1, 0, 30000, {}, &error), -1);
    EXPECT_EQ(error.code(), EIO);
}

// Covers two failures on the local side: a folder that cannot be created and a file that cannot
// grow. Both must end in a POSIX error that keeps the system's own code.
TEST_F(FileSystemFetcherTest, AScratchFileThatCannotTakeTheBytesFailsTheDownload)
{
    const QByteArray content = patterned(300000);
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), content);

    // A scratch folder that cannot be made: the fetch fails at once.
    QFile blocker(scratch.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Made without download() because it needs a scratch path of its own, so it has to be passed
    // to track() here.
    auto nowhere = track(Fetcher::asynchronousFetcherWithFetchURL(fileExportURL(id), &docs, nullptr, Fetcher::Download));
    nowhere->setScratchPath(scratch.filePath(QStringLiteral("plain/sub/fetch")));
    EXPECT_FALSE(nowhere->startFetch());
    EXPECT_EQ(nowhere->fetcherState(), Fetcher::Failed);
    EXPECT_EQ(nowhere->fetchError().domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(nowhere->fetchError().code(), ENOTDIR);

    // Files of this process may not grow past 100,000 bytes: the scratch file fills up.
    struct rlimit previous;
    // The limit holds for the whole process, so the old value is kept to be put back as soon as
    // the fetch has ended.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct sigaction ignore = {};
    struct sigaction previousAction = {};
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with EFBIG instead, which is the error expected below.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    struct rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    auto fetcher = download(fileExportURL(id));
    // Asks for bytes from 150000 on, beyond the 100000 the file can hold, so only the failure can
    // answer it.
    auto reader = readOnThread(fetcher, 150000, 10, 30000);
    // Kept in variables and checked later. An ASSERT at this point would leave the test with the
    // file size limit and the ignored signal still in force for the tests that follow.
    const bool started = fetcher->startFetch();
    const bool endedInTime = spinUntil([&] { return ended(fetcher); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(endedInTime);
    EXPECT_EQ(fetcher->fetcherState(), Fetcher::Failed);
    EXPECT_EQ(fetcher->fetchError().domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(fetcher->fetchError().code(), EFBIG);
    EXPECT_LE(fetcher->fetchedLength(), 100000);
    const Read read = waitFor(reader);
    EXPECT_EQ(read.count, -1);
    EXPECT_EQ(read.error.code(), EIO);
}

// The same fetcher class in its upload role: it is given the document and the feed's address,
// needs no scratch path from the test, and ends with the entry the server made.
TEST_F(FileSystemFetcherTest, UploadFetcherInsertsItsDocument)
{
    auto document = GDataEntryPDFDoc::documentEntry();
    document->setTitleWithString(QStringLiteral("sent.pdf"));
    document->setUploadData(patterned(3000));
    document->setUploadMIMEType(QStringLiteral("application/pdf"));
    auto fetcher = track(Fetcher::asynchronousFetcherWithFetchURL(feedURL(), &docs, document, Fetcher::Upload));
    ASSERT_TRUE(fetcher->startFetch());
    ASSERT_TRUE(spinUntil([&] { return ended(fetcher); }));
    ASSERT_EQ(fetcher->fetcherState(), Fetcher::Finished) << fetcher->fetchError().localizedDescription().toStdString();
    ASSERT_TRUE(fetcher->fetchedDocument());
    // Looks the new ID up on the server itself, so an entry that merely echoed the sent document
    // would not pass.
    EXPECT_NE(server.item(email, fetcher->fetchedDocument()->resourceID()), nullptr);
    EXPECT_EQ(serviceBytes(QUrl(fetcher->fetchedDocument()->contentSourceURLString())), patterned(3000));
}
