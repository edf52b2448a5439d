/*
 * Runs uploads, downloads, feed and entry fetches of the data service against the fixture's test
 * server and checks what callers get back: bytes, progress, error codes, or silence after a
 * cancel. A typical test seeds the server, switches on a fault such as a delay or a dropped
 * connection, starts a call and then waits until it ends or a time limit passes. Service settings
 * such as the chunk size are put on before a call and often taken off right after it, so the
 * ticket has to hold its own copy. Tests with a worker thread keep the main event loop turning and
 * use atomics to order the server's faults against the worker's calls. The closing test needs no
 * server and checks how upload names are encoded.
 */
#include "DocsServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataEntryWorksheet.h"
#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataFeedWorksheet.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataQuery.h"
#include "dataapi/GDataResumableUpload.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/LoopbackPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>

namespace {

// A check that a cancelled call hears nothing waits past the service's delay
// for its answer and this much more, the time such an answer takes to come in.
constexpr int lateAnswerMarginMs = 100;

// Fills the buffer with lower-case letters that repeat only after 169 bytes: index 0 gives 'a',
// index 1 gives 'h' (7), index 13 gives 'o' (91 + 1 = 92, 92 % 26 = 14). A chunk of 10000 bytes is
// no multiple of 169, so a chunk sent twice or put in the wrong place changes the result and the
// comparison fails.
QByteArray patterned(int size)
{
    // Leaving the bytes unset is fine because the loop writes every index; a size of 0 gives an
    // empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 13) % 26);
    return bytes;
}

// Spins this thread's event loop until `done` or the time is up.
struct Download {
    // Filled by the success callback alone, so it stays empty when the fetch fails or the wait
    // runs out.
    QByteArray data;
    // What the received-data callback handed over, piece after piece.
    QByteArray pieces;
    QCError error;
    // The fetcher's running byte count, noted once per piece; its last value is the total
    // received.
    QList<qint64> received;
    // Starts at -2 because -1 is a real answer, the one for an unknown length. A leftover -2
    // therefore tells that no piece was ever handed over.
    qint64 expected = -2;
    // Set by both the success and the failure callback, which lets one wait cover either ending.
    bool ended = false;
};

// Turns the asynchronous fetch into a blocking call by spinning the event loop for up to 10
// seconds. The service is used to build the request, so passing another service sends the download
// with that service's authorization. If time runs out, ended is still false while data is empty
// and error is null.
Download download(const GDataServiceBase &service, const QUrl &url)
{
    Download result;
    auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service.requestForURL(url));
    // Installed before the fetch starts so that the first piece is counted as well.
    fetcher->setReceivedDataSelector([&](const GDataHTTPFetcherPtr &f, const QByteArray &piece) {
        result.pieces += piece;
        result.received.append(f->receivedLength());
        // Overwritten with each piece, so the value seen with the last piece is the one returned.
        result.expected = f->expectedContentLength();
    });
    // In both lambdas ended is set after the result is stored, so the waiting loop never sees an
    // ending without its data or error.
    fetcher->beginFetchWithDelegate(nullptr,
        [&](const GDataHTTPFetcherPtr &, const QByteArray &data) { result.data = data; result.ended = true; },
        [&](const GDataHTTPFetcherPtr &, const QCError &error) { result.error = error; result.ended = true; });
    testwait::waitFor([&] { return result.ended; }, 10000);
    return result;
}

} // namespace

using GDataServiceTransferTest = DocsServiceFixture;

TEST_F(GDataServiceTransferTest, DownloadReportsProgressAgainstTheExpectedLength)
{
    const QByteArray bytes = patterned(300000);
    const QString id = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), bytes);
    QCError error;
    // The download address is taken from the fetched entry instead of being built by hand, so this
    // also covers the entry's content link.
    auto entry = fetchEntry(entryURL(id), &error);
    ASSERT_TRUE(std::dynamic_pointer_cast<GDataEntryFileDoc>(entry));
    GDataQuery export_(QUrl(entry->contentSourceURLString()));
    export_.addCustomParameterWithName(QStringLiteral("exportFormat"), QStringLiteral("bin"));

    Download result = download(docs, export_.URL());
    ASSERT_TRUE(result.error.isNull()) << result.error.localizedDescription().toStdString();
    EXPECT_EQ(result.data, bytes);
    // With a plain answer the announced length is the full 300000 bytes, the same figure that the
    // last progress value must reach.
    EXPECT_EQ(result.expected, bytes.size());
    ASSERT_FALSE(result.received.isEmpty());
    EXPECT_EQ(result.received.last(), bytes.size());
    // Each piece is handed over once: together they are the body.
    EXPECT_EQ(result.pieces, bytes);

    // Without a length (chunked) the expected length is unknown.
    server.faults().setChunkedExports(true);
    result = download(docs, export_.URL());
    EXPECT_EQ(result.data, bytes);
    EXPECT_EQ(result.expected, -1);
    // Switched off again so that the cut-off case below runs against an answer with a known
    // length.
    server.faults().setChunkedExports(false);

    // A body cut off half-way fails; the half is not passed on as the document.
    server.faults().setDropMidBody(QStringLiteral("export"));
    // Pieces may already have reached the callback before the cut; the check is on the final data,
    // which has to be empty, and on the error, which has to name the lost connection.
    result = download(docs, export_.URL());
    EXPECT_TRUE(result.data.isEmpty());
    EXPECT_EQ(result.error.domain(), NSURLErrorDomain);
    EXPECT_EQ(result.error.code(), QCURLErrorNetworkConnectionLost);

    // Unsupported format and unknown document.
    GDataQuery bad(QUrl(base + QStringLiteral("/feeds/download/documents/Export?id=") + server.addDocument(email, DocsService::Document, QStringLiteral("D"), "x").section(QLatin1Char(':'), 1)));
    // The request itself is well formed and the document exists, so the 400 comes from the format
    // alone. The 404 below is the reverse case: an id the server does not know.
    bad.addCustomParameterWithName(QStringLiteral("exportFormat"), QStringLiteral("odt"));
    result = download(docs, bad.URL());
    EXPECT_EQ(result.error.code(), 400);
    result = download(docs, QUrl(base + QStringLiteral("/feeds/download/file/Export?id=nothere")));
    EXPECT_EQ(result.error.code(), 404);
}

TEST_F(GDataServiceTransferTest, StreamedDownloadHandsTheBodyOnlyToTheCallback)
{
    const QByteArray bytes = patterned(300000);
    const QString id = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), bytes);
    // section(':', 1) drops the type prefix up to the first colon, so an id shaped like
    // "document:none" becomes "none", the bare form the export address takes.
    const QUrl url(base + QStringLiteral("/feeds/download/file/Export?id=") + id.section(QLatin1Char(':'), 1));
    struct Outcome {
        QByteArray pieces;
        QByteArray finishedData;
        QByteArray kept;
        QCError error;
        // Starts at -1 so that a count that was never read cannot pass for a download of zero
        // bytes.
        qint64 received = -1;
        bool ended = false;
    };
    // Runs one streamed download from start to end with a fresh Outcome. It is called twice, first
    // for a good answer and then with a forced 404, so both go through the same setup.
    auto stream = [&] {
        Outcome outcome;
        auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        // With streaming on, the pieces are the one place where the body appears; a caller that
        // ignores the callback gets nothing at the end.
        fetcher->setStreamsReceivedData(true);
        fetcher->setReceivedDataSelector([&](const GDataHTTPFetcherPtr &, const QByteArray &piece) { outcome.pieces += piece; });
        fetcher->beginFetchWithDelegate(nullptr,
            [&](const GDataHTTPFetcherPtr &, const QByteArray &data) { outcome.finishedData = data; outcome.ended = true; },
            [&](const GDataHTTPFetcherPtr &, const QCError &error) { outcome.error = error; outcome.ended = true; });
        testwait::waitFor([&] { return outcome.ended; }, 10000);
        // Read after the end, which works because the local shared pointer still holds the
        // fetcher. The count must be the full size even though the kept data is empty.
        outcome.received = fetcher->receivedLength();
        outcome.kept = fetcher->downloadedData();
        return outcome;
    };

    const Outcome streamed = stream();
    ASSERT_TRUE(streamed.ended);
    EXPECT_TRUE(streamed.error.isNull()) << streamed.error.localizedDescription().toStdString();
    EXPECT_EQ(streamed.pieces, bytes);
    EXPECT_EQ(streamed.received, bytes.size());
    // Nothing of it is kept.
    EXPECT_TRUE(streamed.finishedData.isEmpty());
    EXPECT_TRUE(streamed.kept.isEmpty());

    // A failed answer's body is its reason, never the document's bytes.
    server.faults().setForcedStatus(QStringLiteral("export"), 404, QStringLiteral("No such document"));
    const Outcome failed = stream();
    ASSERT_TRUE(failed.ended);
    EXPECT_EQ(failed.error.code(), 404);
    // The text of the refusal travels in the error's user info. Were it passed to the piece
    // callback, a caller writing pieces to disk would save the message as if it were the document.
    EXPECT_EQ(failed.error.userInfo().value(kGDataServerErrorStringKey).toString(), QStringLiteral("No such document"));
    EXPECT_TRUE(failed.pieces.isEmpty());
}

TEST_F(GDataServiceTransferTest, StoppedFetcherCallsNothing)
{
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), patterned(1000));
    constexpr int exportDelayMs = 200;
    // The delay holds the answer back long enough for the stop to come first; without it the
    // download could finish before there was anything to stop.
    server.faults().setDelay(QStringLiteral("export"), exportDelayMs);
    bool called = false;
    auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(QUrl(base + QStringLiteral("/feeds/download/file/Export?id=") + id.section(QLatin1Char(':'), 1))));
    fetcher->beginFetchWithDelegate(nullptr, [&](const GDataHTTPFetcherPtr &, const QByteArray &) { called = true; },
        [&](const GDataHTTPFetcherPtr &, const QCError &) { called = true; });
    // Gives the started fetch a turn of the event loop, so that the stop hits a fetch under way
    // and not one that was merely set up.
    QCoreApplication::processEvents();
    fetcher->stopFetching();
    // Waits 200 + 100 = 300 ms. Checking right after the stop would prove nothing, since no answer
    // could have come by then.
    ASSERT_TRUE(testwait::waitPast(exportDelayMs + lateAnswerMarginMs));  // past the moment the answer would have come
    EXPECT_FALSE(called);
    EXPECT_FALSE(fetcher->isFetching());
}

TEST_F(GDataServiceTransferTest, SimpleUploadConvertsOrKeepsFilesAndReportsRefusals)
{
    // Sends one small upload and waits for it. Entry class, query, bytes and type vary by call,
    // while title and slug stay the same, so a differing outcome comes from those arguments or
    // from the server limits set in between.
    auto upload = [&](std::shared_ptr<GDataEntryDocBase> entry, const QString &query, const QByteArray &bytes, const QString &mime) {
        entry->setTitleWithString(QStringLiteral("notes"));
        entry->setUploadData(bytes);
        entry->setUploadMIMEType(mime);
        entry->setUploadSlug(QStringLiteral("notes.txt"));
        QList<quint64> progress;
        // The selector is set on the service just for the creation of the ticket and removed
        // before the wait. The progress check after the wait therefore also shows that the ticket
        // goes on using the selector it was started with.
        docs.setServiceUploadProgressSelector([&](const GDataServiceTicketPtr &, quint64 sent, quint64) { progress.append(sent); });
        auto ticket = docs.fetchEntryByInsertingEntry(entry, QUrl(feedURL().toString() + query), nullptr, nullptr);
        docs.setServiceUploadProgressSelector(nullptr);
        wait(ticket);
        // Progress is demanded of successful uploads alone; for a refused one nothing is claimed
        // either way.
        if (ticket->fetchError().isNull()) {
            EXPECT_FALSE(progress.isEmpty());
        }
        return ticket;
    };

    auto ticket = upload(GDataEntryStandardDoc::documentEntry(), QString(), "plain words", QStringLiteral("text/plain"));
    auto converted = std::dynamic_pointer_cast<GDataEntryStandardDoc>(ticket->fetchedEntry());
    ASSERT_TRUE(converted) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(converted->title(), "notes");

    // Same words and type as before, but with convert=false the server has to answer with a plain
    // file entry and not a converted document.
    ticket = upload(GDataEntryFileDoc::documentEntry(), QStringLiteral("?convert=false"), "plain words", QStringLiteral("text/plain"));
    EXPECT_TRUE(std::dynamic_pointer_cast<GDataEntryFileDoc>(ticket->fetchedEntry())) << ticket->fetchError().localizedDescription().toStdString();

    // This stays in force for the rest of the test. The uploads below are not touched by it
    // because they send PDFs without convert=false.
    server.setUploadAny(email, false);
    ticket = upload(GDataEntryFileDoc::documentEntry(), QStringLiteral("?convert=false"), "plain words", QStringLiteral("text/plain"));
    EXPECT_EQ(ticket->fetchError().code(), 403);
    EXPECT_EQ(ticket->fetchError().userInfo().value(kGDataServerErrorStringKey).toString(), "invalidMediaType");

    // 200 bytes against a limit of 100 for this kind gives 413.
    server.setMaxUploadSize(email, QStringLiteral("pdf"), 100);
    ticket = upload(GDataEntryPDFDoc::documentEntry(), QString(), patterned(200), QStringLiteral("application/pdf"));
    EXPECT_EQ(ticket->fetchError().code(), 413);

    // The 50 bytes fit the size limit of 100 still in force but not the quota of 10, so the
    // refusal can only be about the quota. The reason string matters here because the refused file
    // type above gives 403 as well.
    server.setQuota(email, 10);
    ticket = upload(GDataEntryPDFDoc::documentEntry(), QString(), patterned(50), QStringLiteral("application/pdf"));
    EXPECT_EQ(ticket->fetchError().code(), 403);
    EXPECT_EQ(ticket->fetchError().userInfo().value(kGDataServerErrorStringKey).toString(), "quotaExceeded");
}

TEST_F(GDataServiceTransferTest, ResumableUploadResumesAfterADroppedChunk)
{
    const QByteArray bytes = patterned(35000);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(bytes);
    // The upload reads through a second handle opened by name, so bytes still sitting in this
    // file's buffer would be missing from it.
    file.flush();
    auto handle = std::make_shared<QFile>(file.fileName());
    ASSERT_TRUE(handle->open(QIODevice::ReadOnly));

    auto entry = GDataEntryPDFDoc::documentEntry();
    entry->setTitleWithString(QStringLiteral("report.pdf"));
    entry->setUploadFileHandle(handle);
    entry->setUploadMIMEType(QStringLiteral("application/pdf"));
    entry->setUploadSlug(QStringLiteral("report.pdf"));

    QList<quint64> progress;
    // 35000 bytes in chunks of 10000 make four chunks, the last of 5000, with progress at 10000,
    // 20000, 30000 and 35000.
    docs.setServiceUploadChunkSize(10000);
    docs.setServiceUploadProgressSelector([&](const GDataServiceTicketPtr &, quint64 sent, quint64 total) {
        EXPECT_EQ(total, quint64(bytes.size()));
        // After the first chunk, the next chunk's connection drops before any answer
        // (twice: QtNetwork may resend once by itself on a kept-alive connection).
        if (progress.isEmpty())
            server.faults().setDropBeforeAnswer(QStringLiteral("resumable"), 2);
        // Appended after the check above, so the list is empty during the first report and the
        // drop is armed exactly once.
        progress.append(sent);
    });
    auto ticket = docs.fetchEntryByInsertingEntry(entry, feedURL(), nullptr, nullptr);
    // Reset while the upload is still running. The ticket must keep its 10000 while the service
    // already reads 0, as the next two checks state.
    docs.setServiceUploadChunkSize(0);
    docs.setServiceUploadProgressSelector(nullptr);
    EXPECT_EQ(ticket->uploadChunkSize(), 10000);
    EXPECT_EQ(docs.serviceUploadChunkSize(), 0);
    wait(ticket);

    auto created = std::dynamic_pointer_cast<GDataEntryPDFDoc>(ticket->fetchedEntry());
    ASSERT_TRUE(created) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(ticket->statusCode(), 201);
    EXPECT_EQ(created->quotaBytesUsed(), bytes.size());
    // The drop was noticed and the session asked where it stood before resuming.
    int statusQueries = 0;
    // A PUT to the session address without a body carries no data, so it can only be asking how
    // much has arrived; a chunk of this file always has bytes.
    for (const auto &request : server.requests()) {
        if (request.method == "PUT" && request.path.contains(QLatin1String("/upload/session/")) && request.bodySize == 0)
            ++statusQueries;
    }
    EXPECT_GE(statusQueries, 1);
    server.faults().clear();
    // At least four and not exactly four, as a resumed chunk may be reported again. The first and
    // last values are fixed whatever happens in between.
    ASSERT_GE(progress.size(), 4);
    EXPECT_EQ(progress.first(), 10000u);
    EXPECT_EQ(progress.last(), quint64(bytes.size()));

    // The service holds exactly the bytes sent.
    Download stored = download(docs, QUrl(created->contentSourceURLString()));
    EXPECT_EQ(stored.data, bytes);

    // Replacing the content resumably goes to the entry's resumable edit link with its ETag.
    const QByteArray second = patterned(25000).toLower().replace('a', 'z');
    // The new content has each 'a' turned into 'z', so it differs from the first version at its
    // very first byte as well as in length. Its 25000 bytes go as 10000, 10000 and 5000.
    created->setUploadData(second);
    created->setUploadMIMEType(QStringLiteral("application/pdf"));
    docs.setServiceUploadChunkSize(10000);
    ticket = docs.fetchEntryByUpdatingEntry(created, nullptr, nullptr);
    docs.setServiceUploadChunkSize(0);
    wait(ticket);
    auto replaced = std::dynamic_pointer_cast<GDataEntryPDFDoc>(ticket->fetchedEntry());
    ASSERT_TRUE(replaced) << ticket->fetchError().localizedDescription().toStdString();
    // The update hands back a new entry object and leaves the old one with its old ETag, which the
    // last part of this test depends on.
    EXPECT_NE(replaced->ETag(), created->ETag());
    EXPECT_EQ(download(docs, QUrl(replaced->contentSourceURLString())).data, second);

    // With the old ETag the replacement is refused.
    created->setUploadData(bytes);
    // The entry still carries the ETag from before the replacement, so the server sees an edit
    // based on a stale version and answers 412 instead of overwriting the newer bytes.
    ticket = docs.fetchEntryByUpdatingEntry(created, nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 412);
}

TEST_F(GDataServiceTransferTest, EmptyFileWithChunkingOnGoesInOneRequest)
{
    auto entry = GDataEntryFileDoc::documentEntry();
    entry->setTitleWithString(QStringLiteral("empty.txt"));
    // An empty but non-null array: it means there is content and it is zero bytes long, which is
    // different from having set no upload data.
    entry->setUploadData(QByteArray(""));
    entry->setUploadMIMEType(QStringLiteral("text/plain"));
    // There is nothing to cut into chunks of 10000 here, yet the upload has to end with a created
    // entry of size 0 and not wait for a first chunk.
    docs.setServiceUploadChunkSize(10000);
    auto ticket = docs.fetchEntryByInsertingEntry(entry, QUrl(feedURL().toString() + QStringLiteral("?convert=false")), nullptr, nullptr);
    docs.setServiceUploadChunkSize(0);
    wait(ticket);
    auto created = std::dynamic_pointer_cast<GDataEntryFileDoc>(ticket->fetchedEntry());
    ASSERT_TRUE(created) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(created->quotaBytesUsed(), 0);
}

TEST_F(GDataServiceTransferTest, ResumableUploadGivesUpWhenTheSessionKeepsFailing)
{
    auto entry = GDataEntryPDFDoc::documentEntry();
    entry->setTitleWithString(QStringLiteral("x.pdf"));
    entry->setUploadData(patterned(30000));
    entry->setUploadMIMEType(QStringLiteral("application/pdf"));
    // Bounds how often the upload tries again, so that a session answering 503 ends the ticket
    // instead of holding it open.
    docs.setUploadRetryLimit(2);
    docs.setServiceUploadChunkSize(10000);
    auto ticket = docs.fetchEntryByInsertingEntry(entry, feedURL(), nullptr, nullptr);
    docs.setServiceUploadChunkSize(0);
    server.faults().setForcedStatus(QStringLiteral("resumable"), 503, QStringLiteral("Unavailable"));
    wait(ticket);
    EXPECT_FALSE(ticket->fetchedEntry());
    // The caller gets the server's own status as the final error, not a general one made up for
    // giving up.
    EXPECT_EQ(ticket->fetchError().code(), 503);
}

TEST_F(GDataServiceTransferTest, RangeHeaderGivesTheNextOffset)
{
    // The range names the last byte held, counted from 0, so the next offset is one more: 9999 + 1
    // = 10000. An empty header, a broken number or another unit gives 0, which means sending from
    // the start.
    EXPECT_EQ(GDataResumableUpload::nextOffsetFromRange("bytes=0-9999"), 10000);
    EXPECT_EQ(GDataResumableUpload::nextOffsetFromRange(""), 0);
    EXPECT_EQ(GDataResumableUpload::nextOffsetFromRange("bytes=0-x"), 0);
    EXPECT_EQ(GDataResumableUpload::nextOffsetFromRange("items=0-5"), 0);
}

TEST_F(GDataServiceTransferTest, UploadSettingsOfOneThreadDoNotReachAnother)
{
    // Set on the main thread; the worker must see the default 0 although it uses the same service
    // object.
    docs.setServiceUploadChunkSize(10000);
    qint64 seenOnWorker = -1;
    qint64 ticketChunkOnWorker = -1;
    QThread *worker = QThread::create([&] {
        seenOnWorker = docs.serviceUploadChunkSize();
        // Whether the entry exists does not matter. The call is made to get a ticket on this
        // thread and read which chunk size it took.
        auto ticket = docs.fetchEntryWithURL(entryURL(QStringLiteral("document:none")), nullptr, nullptr);
        ticketChunkOnWorker = ticket->uploadChunkSize();
        ticket->waitForTicket(5000);
    });
    worker->start();
    // Keeps this thread's events running while the worker waits for its ticket; blocking straight
    // away in wait() would stop them.
    testwait::waitFor([&] { return worker->isFinished(); }, 10000);
    // Joining has to come before the delete, since Qt does not allow destroying a running QThread.
    // It also makes the plain variables written by the worker readable here.
    worker->wait();
    delete worker;
    EXPECT_EQ(seenOnWorker, 0);
    EXPECT_EQ(ticketChunkOnWorker, 0);
    EXPECT_EQ(docs.serviceUploadChunkSize(), 10000);
}

TEST_F(GDataServiceTransferTest, BlockingCallFromAWorkerThreadWaitsWithATimeOut)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "x");
    GDataEntryPtr fetched;
    bool timedOutCorrectly = false;
    // Two-step handshake: the worker raises firstDone after its fast call, the main thread then
    // slows the server and raises delaySet, and only then does the worker start its slow call.
    // Without it the delay could hit the first call or miss the second.
    std::atomic<bool> firstDone = false;
    std::atomic<bool> delaySet = false;
    std::atomic<bool> callbackAfterTimeout = false;
    constexpr int entryDelayMs = 400;
    QThread *worker = QThread::create([&] {
        auto ticket = docs.fetchEntryWithURL(entryURL(id), nullptr, nullptr);
        if (ticket->waitForTicket(5000))
            fetched = ticket->fetchedEntry();
        firstDone = true;
        // Blocks while the value is still false and returns at once if the main thread has already
        // set it, so the order of arrival does not matter.
        delaySet.wait(false);
        // A slow answer: the wait ends at the time-out and the call is cancelled.
        auto slow = docs.fetchEntryWithURL(entryURL(id), nullptr,
            [&](const GDataServiceTicketPtr &, const GDataEntryPtr &, const QCError &) { callbackAfterTimeout = true; });
        // The answer takes 400 ms and the wait allows 100, so waitForTicket must return false,
        // leave a time-out error on the ticket and fetch no entry.
        timedOutCorrectly = !slow->waitForTicket(100) && slow->fetchError().code() == QCURLErrorTimedOut && !slow->fetchedEntry();
    });
    worker->start();
    // The condition also does work: on the pass where firstDone is seen it sets the delay. The
    // delaySet test keeps that to one time, however often the condition is evaluated.
    testwait::waitFor([&] {
        if (firstDone && !delaySet) {
            // Has to be in place before delaySet is raised, because the worker sends its slow
            // request as soon as it wakes.
            server.faults().setDelay(QStringLiteral("entry"), entryDelayMs);
            delaySet = true;
            delaySet.notify_all();
        }
        return worker->isFinished();
    }, 10000);
    worker->wait();
    delete worker;
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->title(), "Plan");
    EXPECT_TRUE(timedOutCorrectly);
    // 400 + 100 = 500 ms, so an answer arriving late would have had time to reach the callback of
    // the timed-out call.
    ASSERT_TRUE(testwait::waitPast(entryDelayMs + lateAnswerMarginMs));  // past the slow answer
    EXPECT_FALSE(callbackAfterTimeout);
}

TEST_F(GDataServiceTransferTest, WorkerThreadDownloadWaitsForTheBytes)
{
    const QByteArray bytes = patterned(200000);
    const QString id = server.addFile(email, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), bytes);
    const QUrl url(base + QStringLiteral("/feeds/download/file/Export?id=") + id.section(QLatin1Char(':'), 1));
    QByteArray received;
    bool finished = false;
    QCError timeout;
    std::atomic<bool> slowStarted = false;
    std::atomic<bool> delaySet = false;
    QThread *worker = QThread::create([&] {
        auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        // No callbacks are given; the worker learns the outcome from waitForCompletion and reads
        // the bytes from the fetcher itself.
        fetcher->beginFetchWithDelegate(nullptr, nullptr, nullptr);
        finished = fetcher->waitForCompletion(5000);
        received = fetcher->downloadedData();
        // Raised after the first download's bytes are copied, so the delay set in response cannot
        // touch that download.
        slowStarted = true;
        delaySet.wait(false);
        auto slow = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        slow->beginFetchWithDelegate(nullptr, nullptr, nullptr);
        // The error is copied only if the wait fails. Should the slow download succeed within 100
        // ms, timeout stays null and the checks at the end fail.
        if (!slow->waitForCompletion(100))
            timeout = slow->fetchError();
        // Running out of time must also end the fetch, not just the waiting for it.
        EXPECT_FALSE(slow->isFetching());
    });
    worker->start();
    testwait::waitFor([&] {
        if (slowStarted && !delaySet) {
            server.faults().setDelay(QStringLiteral("export"), 400);
            delaySet = true;
            delaySet.notify_all();
        }
        return worker->isFinished();
    }, 10000);
    worker->wait();
    delete worker;
    EXPECT_TRUE(finished);
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(timeout.domain(), NSURLErrorDomain);
    EXPECT_EQ(timeout.code(), QCURLErrorTimedOut);
}

TEST_F(GDataServiceTransferTest, CancelledTicketCallsNothing)
{
    constexpr int listDelayMs = 100;
    server.faults().setDelay(QStringLiteral("list"), listDelayMs);
    bool called = false;
    // One flag serves all three parts of this test; it must still be false after each, so a stray
    // call in an earlier part is caught there.
    auto ticket = docs.fetchFeedWithURL(feedURL(), nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &, const QCError &) { called = true; });
    // Cancelled before the event loop runs again, so the answer, delayed by 100 ms, is still to
    // come.
    ticket->cancelTicket();
    ASSERT_TRUE(testwait::waitPast(listDelayMs + lateAnswerMarginMs));  // past the moment the answer would have come
    EXPECT_FALSE(called);
    EXPECT_TRUE(ticket->isCancelled());

    // A delegate that went away is not called either.
    auto delegate = std::make_unique<QObject>();
    ticket = docs.fetchFeedWithURL(feedURL(), delegate.get(), [&](const GDataServiceTicketPtr &, const GDataFeedPtr &, const QCError &) { called = true; });
    // The delegate is destroyed while the answer is pending. The ticket is not cancelled here, so
    // waiting for it lets the call run to its end and shows that just the callback was left out.
    delegate.reset();
    wait(ticket);
    EXPECT_FALSE(called);

    // Nor is anything called once the service itself is gone.
    auto service = std::make_unique<GDataServiceGoogleDocs>();
    service->setAuthToken(docs.authToken());
    ticket = service->fetchFeedWithURL(feedURL(), nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &, const QCError &) { called = true; });
    // Destroying the service has to cancel its open tickets. The local shared pointer keeps the
    // ticket itself alive, so its state can still be asked.
    service.reset();
    EXPECT_TRUE(ticket->isCancelled());
    ASSERT_TRUE(testwait::waitPast(listDelayMs + lateAnswerMarginMs));
    EXPECT_FALSE(called);
}

TEST_F(GDataServiceTransferTest, SilentServerTimesOutAndIsReported)
{
    QList<qint64> reported;
    // Set on the fetcher class and not on the service, so no fetcher has to be passed in. The
    // handler writes to the local list by reference, which is why the list is declared first.
    GDataHTTPFetcher::setConnectionFailureHandler([&](const QUrl &, const QCError &error) { reported.append(error.code()); });
    // 100 ms against a delay of 400 makes the time-out come first by a wide margin.
    GDataHTTPFetcher::setDefaultTimeout(100);
    server.faults().setDelay(QStringLiteral("list"), 400);
    QCError error;
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    EXPECT_EQ(error.code(), QCURLErrorTimedOut);
    // Compares the whole list, so a failure reported twice would fail as well as one not reported.
    EXPECT_EQ(reported, QList<qint64>{QCURLErrorTimedOut});
}

TEST_F(GDataServiceTransferTest, RefusedConnectionIsReportedToTheMonitorHook)
{
    const quint16 port = testnet::closedLoopbackPort();
    // Port 0 stands for no port found; going on with it would test nothing.
    ASSERT_NE(port, 0);
    QList<QPair<QUrl, qint64>> reported;
    GDataHTTPFetcher::setConnectionFailureHandler([&](const QUrl &url, const QCError &error) { reported.append({url, error.code()}); });
    pointPrivateServersAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/feeds/default/private/full").arg(port));
    QCError error;
    EXPECT_FALSE(fetchFeed(docs, url, &error));
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    EXPECT_EQ(error.code(), QCURLErrorCannotConnectToHost);
    // An assertion because the next lines index the list; it also demands a single report for the
    // single failed fetch.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first, url);
    EXPECT_EQ(reported[0].second, QCURLErrorCannotConnectToHost);
}

TEST_F(GDataServiceTransferTest, ContactsAndWorksheetsUseTheirOwnServices)
{
    server.addContact(email, QStringLiteral("Bob Builder"), QStringLiteral("bob@other.test"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    server.addContact(email, QStringLiteral("No Photo"), QStringLiteral("np@other.test"));
    GDataServiceGoogleContact contacts;
    // Each service gets a token issued for itself; the documents token is tried on the contacts
    // further down and has to be refused.
    contacts.setAuthToken(server.issueToken(email, QStringLiteral("cp")));
    QCError error;
    // The cast gives null both for a failed fetch and for a feed of another class, so one
    // assertion covers the two.
    auto feed = std::dynamic_pointer_cast<GDataFeedContact>(fetchFeed(contacts, GDataServiceGoogleContact::contactFeedURLForUserID(kGDataServiceDefaultUser), &error));
    ASSERT_TRUE(feed) << error.localizedDescription().toStdString();
    auto list = feed->entriesOfClass<GDataEntryContactBase>();
    ASSERT_EQ(list.size(), 2);
    int withPhoto = 0;
    for (const auto &contact : list) {
        EXPECT_FALSE(contact->primaryEmailAddress().isEmpty());
        // A contact without a photo still has a photo link, but one with an empty ETag. Of the two
        // contacts added above, one must therefore be counted.
        if (!contact->photoLink().ETag().isEmpty()) {
            ++withPhoto;
            // Downloaded with the contacts service, whose token opens the photo.
            EXPECT_EQ(download(contacts, contact->photoLink().URL()).data, QByteArray("\x89PNG\r\n\x1a\n", 8));
        }
    }
    EXPECT_EQ(withPhoto, 1);
    // The documents token does not open the contacts.
    EXPECT_FALSE(fetchFeed(docs, GDataServiceGoogleContact::contactFeedURLForUserID(kGDataServiceDefaultUser), &error));
    EXPECT_EQ(error.code(), 401);

    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Numbers"), "a,b\n1,2\n");
    GDataServiceGoogleSpreadsheet spreadsheets;
    spreadsheets.setAuthToken(server.issueToken(email, QStringLiteral("wise")));
    // The static cast does not check the class but keeps a null pointer null, so a failed fetch is
    // still caught by the assertion.
    auto entry = std::static_pointer_cast<GDataEntryDocBase>(fetchEntry(entryURL(sheet), &error));
    ASSERT_TRUE(entry);
    // The link given by the server and the address built from the bare key must agree, so callers
    // may use either one.
    EXPECT_EQ(entry->worksheetsLink().URL(), GDataServiceGoogleSpreadsheet::worksheetsFeedURLForKey(sheet.section(QLatin1Char(':'), 1)));
    auto sheets = std::dynamic_pointer_cast<GDataFeedWorksheet>(fetchFeed(spreadsheets, entry->worksheetsLink().URL(), &error));
    ASSERT_TRUE(sheets) << error.localizedDescription().toStdString();
    EXPECT_TRUE(sheets->updatedDate().isValid());
    EXPECT_FALSE(sheets->entriesOfClass<GDataEntryWorksheet>().isEmpty());
    EXPECT_FALSE(fetchFeed(spreadsheets, GDataServiceGoogleSpreadsheet::worksheetsFeedURLForKey(QStringLiteral("nothere")), &error));
    EXPECT_EQ(error.code(), 404);
}

TEST_F(GDataServiceTransferTest, DownloadIntoAFileReplacesItOnlyWhenWholeAndLeavesNothingElseBehind)
{
    // Past two writeback steps: the disk is asked to write while the body
    // still arrives, and a download cut off or stopped stops that first.
    const QByteArray bytes = patterned(20 * 1000 * 1000);
    const QString id = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), bytes);
    const QUrl url(base + QStringLiteral("/feeds/download/file/Export?id=") + id.section(QLatin1Char(':'), 1));
    const QByteArray before = "the version saved before";

    struct Case {
        const char *name;
        // Run just before the download of its case; the faults are cleared after each case so that
        // they do not add up.
        std::function<void()> fault;
        bool stopAtFirstPiece;
        // 0: the download succeeds; else the error code it fails with (none when stopped).
        qint64 expectedCode;
    };
    const QList<Case> cases = {
        {"whole, with its length", [] {}, false, 0},
        {"whole, chunked", [&] { server.faults().setChunkedExports(true); }, false, 0},
        {"cut off half-way", [&] { server.faults().setDropMidBody(QStringLiteral("export")); }, false, QCURLErrorNetworkConnectionLost},
        {"refused", [&] { server.faults().setForcedStatusCount(QStringLiteral("export"), 404, QStringLiteral("No such document"), 1); }, false, 404},
        {"stopped at its first piece", [] {}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so a file left behind by one case cannot be blamed on the
        // next.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("doc.bin"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(before);
        old.close();
        c.fault();

        struct Outcome {
            bool ended = false;
            bool called = false;
            QCError error;
            QByteArray pieces;
            QList<qint64> received;
        } outcome;
        auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        // With a path set, progress still comes through the callback, but its pieces must be empty
        // because the bytes go to disk.
        fetcher->setDownloadPath(path);
        fetcher->setReceivedDataSelector([&](const GDataHTTPFetcherPtr &running, const QByteArray &piece) {
            outcome.pieces += piece;
            outcome.received.append(running->receivedLength());
            // Stops the fetch from inside its own callback, the hardest moment for it: the body is
            // still arriving and the file is partly written.
            if (c.stopAtFirstPiece)
                running->stopFetching();
        });
        fetcher->beginFetchWithDelegate(nullptr,
            [&](const GDataHTTPFetcherPtr &, const QByteArray &) { outcome.called = outcome.ended = true; },
            [&](const GDataHTTPFetcherPtr &, const QCError &error) {
                outcome.error = error;
                outcome.called = outcome.ended = true;
            });
        // The listing includes hidden files and must equal exactly one name, so a partial file
        // fails the check even if it is hidden.
        auto onlyTheFile = [&] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{QStringLiteral("doc.bin")}; };
        if (c.stopAtFirstPiece) {
            // A stopped fetch calls neither ending, so waiting on ended would use up the whole 10
            // seconds. Instead this waits until a piece has come, the fetch has stopped and the
            // folder is tidy again, which may take a moment longer.
            testwait::waitFor([&] { return !outcome.received.isEmpty() && !fetcher->isFetching() && onlyTheFile(); }, 10000);
        } else {
            testwait::waitFor([&] { return outcome.ended; }, 10000);
        }
        server.faults().clear();

        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray contents = kept.readAll();
        // Nothing beside the file: no part of the body under another name.
        EXPECT_TRUE(onlyTheFile()) << QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
        // The bytes went into the file, none to the callback.
        EXPECT_TRUE(outcome.pieces.isEmpty());
        // Tested before the code, because the stopped case has 0 there too and would otherwise be
        // held to the rules of a successful download.
        if (c.stopAtFirstPiece) {
            EXPECT_EQ(contents, before);
            EXPECT_FALSE(outcome.called) << outcome.error.localizedDescription().toStdString();
        } else if (c.expectedCode == 0) {
            EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
            EXPECT_EQ(contents, bytes);
            ASSERT_FALSE(outcome.received.isEmpty());
            EXPECT_EQ(outcome.received.last(), bytes.size());
            // The fetcher must not hold a second copy of the 20 million bytes in memory.
            EXPECT_TRUE(fetcher->downloadedData().isEmpty());
        } else {
            // A failed download leaves the earlier version byte for byte as it was, so the file is
            // replaced as a whole or not at all.
            EXPECT_EQ(contents, before);
            EXPECT_EQ(outcome.error.code(), c.expectedCode);
        }
    }
}

// A header's value loses the blanks around it, so a name's own blanks at
// either end travel encoded; the blanks inside stay as they are.
TEST(GDataSlugHeaderTest, KeepsBlanksAtEitherEnd)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("a b.txt"), "a b.txt"},
        {QStringLiteral(" lead.txt"), "%20lead.txt"},
        {QStringLiteral("trail.txt  "), "trail.txt%20%20"},
        {QStringLiteral("   "), "%20%20%20"},
        {QStringLiteral("\tx\n"), "%09x%0A"},
        {QStringLiteral("Grüße/50%"), "Gr%C3%BC%C3%9Fe%2F50%25"},
    };
    // In the last case ü becomes the UTF-8 bytes C3 BC and ß becomes C3 9F, the slash %2F, and the
    // percent sign %25 so that decoding does not take it for the start of an escape.
    for (const auto &[name, header] : cases) {
        EXPECT_EQ(GDataServiceBase::slugHeader(name), header) << name.toStdString();
        // Decoding has to give back the exact name, so the encoding loses nothing, not even tabs
        // and line ends.
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(header)), name);
    }
}
