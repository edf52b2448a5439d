// A document node of the volume against the local document service: its
// content downloaded on the first read and kept in the library, a new file's
// upload after its close, renames, and what is done with content that could
// not be sent.
#include "DiskVolumeFixture.h"

#include "dataapi/GDataHTTPFetcher.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/FakeNotificationServer.h"
#include "sync/QCFileAttributes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUrlQuery>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>

namespace {

// The node's blocking reads, writes and entry queries are mostly made on std::async threads while
// the test thread spins its event loop. The service and the volume's requests run on that loop, so
// a node call that waits for a download from the test thread would wait for an answer only that
// thread can produce.
class DocumentNodeTest : public DiskVolumeFixture {
protected:
    // The service's export of a document in a format, asked for directly.
    QByteArray serviceExport(const QString &resourceID, const QString &format, GDataServiceBase &service)
    {
        // The query already in the content URL is kept and only the format is added, so the
        // service sees the same document address with one more parameter.
        QUrl url(proxy(resourceID)->representedObject()->contentSourceURLString());
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("exportFormat"), format);
        url.setQuery(query);
        const GDataHTTPFetcherPtr fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service.requestForURL(url));
        // With no delegate or callbacks the result is collected by waiting, for at most 10
        // seconds. A timeout records a failure but still returns whatever data is there, so
        // callers also check for an empty answer.
        fetcher->beginFetchWithDelegate(nullptr, nullptr, nullptr);
        EXPECT_TRUE(fetcher->waitForCompletion(10000));
        return fetcher->downloadedData();
    }

    // The answer of the last call tells how the read ended: 0 at the end of the file, negative on
    // failure. The bytes gathered before a failure stay in the result, so a case can check both.
    struct ReadResult {
        QByteArray bytes;
        qint64 lastAnswer = 0;
        QCError error;
    };

    // Reads the node to its end on a thread of its own, as the volume's
    // threads do, while this thread runs the service.
    ReadResult readNode(const QGDocsFileSystemFileNodePtr &node, qint64 chunk = 65536)
    {
        // The node and chunk are captured by value, so the thread holds its own reference to the
        // node while it reads.
        auto reading = std::async(std::launch::async, [node, chunk] {
            ReadResult result;
            QByteArray buffer(int(chunk), '\0');
            GMUserData handle;
            // A failed open is reported as -1, like a failed read, so callers test one field for
            // both.
            if (!node->open(O_RDONLY, &handle, &result.error)) {
                result.lastAnswer = -1;
                return result;
            }
            // The offset moves by what was answered, not by the chunk, so short answers leave no
            // gap. With a chunk of 1000 and 2500 bytes at hand, reads at 0, 1000, 2000 and 2500
            // can answer 1000, 1000, 500 and 0, and the 0 ends the loop.
            for (qint64 offset = 0;; offset += result.lastAnswer) {
                result.lastAnswer = node->read(handle, buffer.data(), chunk, offset, &result.error);
                if (result.lastAnswer <= 0)
                    break;
                result.bytes.append(buffer.constData(), int(result.lastAnswer));
            }
            // The handle is closed after a failed read too, so that the next open of the same node
            // begins with no handle left over from this one.
            node->close(handle);
            return result;
        });
        // The future is polled with a zero wait so that events keep running between looks. Calling
        // get() straight away would block this thread and with it the service the read depends on.
        EXPECT_TRUE(spinUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reading.get();
    }

    // One read without an open, using a default handle: the read itself has to start the download
    // when the content is not there yet. A negative answer leaves its reason in the error.
    qint64 readAt(const QGDocsFileSystemFileNodePtr &node, qint64 offset, qint64 size, QCError *error)
    {
        // Capturing by reference is possible because get() below returns only after the thread has
        // finished, so the arguments outlive their use.
        auto reading = std::async(std::launch::async, [&] {
            // At least one byte is allocated, so the buffer has storage even when the size asked
            // for is 0.
            QByteArray buffer(int(qMax<qint64>(size, 1)), '\0');
            return node->read(GMUserData(), buffer.data(), size, offset, error);
        });
        EXPECT_TRUE(spinUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reading.get();
    }

    // Counts over everything the server has recorded, not since a certain moment. A case that
    // cares about a later stretch takes the count first and compares.
    int requestsOfRoute(const QString &route) const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == route;
        return count;
    }

    // A node of its own for the document, outside the tree: no other case's download touches it.
    QGDocsFileSystemFileNodePtr freshNode(const QString &resourceID)
    {
        // Gives null when the proxy yields no file system item, so callers that go on to use the
        // node assert on it first.
        const auto items = QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies({proxy(resourceID)});
        return items.isEmpty() ? nullptr : QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(*items.first(), volume);
    }

    // Counts the routes by which a change can go back: the two for uploading content, and the put
    // that renames also use. An unchanged sum means that neither content nor a new title was sent
    // on them.
    int sentBack() const
    {
        return requestsOfRoute(QStringLiteral("upload")) + requestsOfRoute(QStringLiteral("resumable")) + requestsOfRoute(QStringLiteral("put"));
    }

    static int errnoOf(const QCError &error) { return int(error.code()); }

    // Polls `done` without running this thread's events, within `msec`: the
    // service and the volume's requests, which run on them, stand still.
    static bool holdEventsUntil(const std::function<bool()> &done, int msec = 20000)
    {
        QElapsedTimer held;
        held.start();
        while (!done()) {
            // The condition is looked at before the clock, so one that holds on the first look
            // succeeds whatever the limit. The limit turns a reader that never arrives into a
            // failed assertion instead of a hang.
            if (held.elapsed() > msec)
                return false;
            // The waiting thread gives up its turn so the reader threads can get to the state
            // being polled for.
            std::this_thread::yield();
        }
        return true;
    }

    // The whole timing is copied, changed in one value and put back, so upload delay and retry
    // interval stay as the volume had them. Call it after startVolume, since it works on the
    // running volume.
    void setReadTimeout(int msec)
    {
        QGDocsFileSystemContext::Timing timing = volume->timing();
        timing.readTimeout = msec;
        volume->setTiming(timing);
    }
};

TEST_F(DocumentNodeTest, TheFirstReadDownloadsTheExportTheLibraryFileNames)
{
    const QString doc = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>The plan</p>");
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sums"), "a,b\n1,2\n");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char *name;
        QString resourceID;
        QString format;
        GDataServiceBase *service;
    };
    // Each format is paired with the service that exports it: the spreadsheet goes through the
    // spreadsheets service, the rest through the documents service. The expected bytes are then
    // asked of that same service.
    const Case cases[] = {
        {"pdf", doc, QStringLiteral("pdf"), dataLayer().docsService()},
        {"html", doc, QStringLiteral("html"), dataLayer().docsService()},
        {"office", doc, QStringLiteral("doc"), dataLayer().docsService()},
        {"spreadsheet", sheet, QStringLiteral("xls"), dataLayer().spreadsheetsService()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocsFileSystemFileNodePtr node = freshNode(c.resourceID);
        ASSERT_TRUE(node);
        // The library file's name decides the format; a scratch library keeps each case apart.
        node->setLocalPath(QDir::homePath() + QStringLiteral("/cases/%1/%2.%3").arg(QLatin1String(c.name), node->nodeTitle(), c.format));
        const QByteArray expected = serviceExport(c.resourceID, c.format, *c.service);
        ASSERT_FALSE(expected.isEmpty());
        // Pieces of 1000 bytes make an export longer than that arrive over several reads, so the
        // offsets are exercised as well as the content.
        const ReadResult got = readNode(node, 1000);
        // A last answer of 0 shows the read reached its end; matching bytes alone would not tell
        // an end from a failure just after the last byte.
        EXPECT_EQ(got.lastAnswer, 0) << got.error.localizedDescription().toStdString();
        EXPECT_EQ(got.bytes, expected);
    }
}

TEST_F(DocumentNodeTest, ASpreadsheetComesThroughTheSpreadsheetsServiceAndADocumentThroughTheDocumentsService)
{
    const QString doc = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>The plan</p>");
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sums"), "a,b\n1,2\n");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // Taking the documents service away shows which one each node uses: the spreadsheet must still
    // read, and the document must fail with EIO instead of falling back to the other service.
    volume->setServices(nullptr, dataLayer().spreadsheetsService());

    QCError error;
    // Only some bytes are required, not a number, because the export of a sheet need not be as
    // long as the text it was made from.
    EXPECT_GT(readAt(freshNode(sheet), 0, 4, &error), 0);
    EXPECT_EQ(readAt(freshNode(doc), 0, 4, &error), -1);
    EXPECT_EQ(errnoOf(error), EIO);
}

TEST_F(DocumentNodeTest, ReadersShareOneDownloadAndItBecomesTheLibraryFileInStepWithTheServer)
{
    // Much larger than the readers' 4096-byte buffer: 73 full reads give 299008 bytes, one more
    // gives 992 and a last one answers 0, so each reader calls at least 75 times on the shared
    // download.
    const QByteArray content(300000, 'x');
    const QString id = server.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), content);
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QGDocsFileSystemFileNodePtr node = fileNode(id);
    // The tree's own node is used here, not a fresh one, since the case follows the document into
    // the library. It must not be local yet, or no download would take place.
    ASSERT_TRUE(node && !node->isLocal());
    const QString library = node->localPath();
    ASSERT_FALSE(library.isEmpty());
    // The server's serial and the count of requests sent back are noted before any read, as the
    // marks against which an unwanted upload would show.
    const quint64 etag = server.item(email, id)->etagSerial;
    const int sentBefore = sentBack();

    // A failed read returns the word "failed" in place of the bytes gathered so far, so it can't
    // pass for the expected content.
    auto reader = [node] {
        QByteArray all;
        QByteArray buffer(4096, '\0');
        for (qint64 offset = 0;;) {
            const qint64 got = node->read(GMUserData(), buffer.data(), buffer.size(), offset, nullptr);
            if (got <= 0)
                return got == 0 ? all : QByteArray("failed");
            all.append(buffer.constData(), int(got));
            offset += got;
        }
    };
    auto first = std::async(std::launch::async, reader);
    auto second = std::async(std::launch::async, reader);
    // The download is sent and answered through this thread's events: held
    // back until both readers wait on the node's one download.
    ASSERT_TRUE(holdEventsUntil([&] {
        const QGDocsFileSystemAsynchronousFetcherPtr download = node->asynchronousDownloadFetcher();
        return download && download->waitingReaders() == 2;
    })) << "the readers do not wait on one download";
    // Only now do events run again: the one request goes out, and its answer has to wake both
    // waiting readers.
    ASSERT_TRUE(spinUntil([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready
               && second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(first.get(), content);
    EXPECT_EQ(second.get(), content);
    // Two readers and one export request: the second reader joined the download of the first
    // instead of starting its own.
    EXPECT_EQ(requestsOfRoute(QStringLiteral("export")), 1);

    // Saved once, as the engine saves a download: the library file, the
    // document local and in step, and nothing sent back.
    ASSERT_TRUE(spinUntil([&] { return node->isLocal() && !node->asynchronousDownloadFetcher(); }));
    // Checked only once the node is local and its fetcher is gone, because the readers can have
    // all their bytes before the library file is in place.
    EXPECT_EQ(readAll(library), content);
    EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);
    // Hidden files are listed too, since the temporary names looked for begin with a dot and a
    // plain listing would pass over them.
    const QStringList strays = QDir(QFileInfo(library).path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".cordwyn-"));
    EXPECT_TRUE(strays.isEmpty()) << strays.join(QLatin1Char(',')).toStdString();
    // A full refresh gives the engine the chance to compare the new library file with the server.
    // Without it, the checks below could pass merely because nothing had looked at the file yet.
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(sentBack(), sentBefore);
    EXPECT_EQ(server.item(email, id)->etagSerial, etag);
    EXPECT_EQ(readAll(library), content);
}

// A document read through the volume, then edited there, whatever the
// sync policy: the closed edit reaches the server; renamed at once after
// the close, the document takes the new name and keeps the edit.
TEST_F(DocumentNodeTest, AnEditOfADownloadedDocumentClosedInTheVolumeReachesTheServer)
{
    // One file per round, in the order the loop picks them: index 0 for the plain edit, 1 for the
    // rename. The second round thus begins with an unedited document.
    const QString ids[] = {server.addFile(email, QStringLiteral("note.txt"), QStringLiteral("text/plain"), "first words"),
                           server.addFile(email, QStringLiteral("memo.txt"), QStringLiteral("text/plain"), "first words")};
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed after the close" : "only edited");
        const QString title = renamed ? QStringLiteral("memo.txt") : QStringLiteral("note.txt");
        const QString id = ids[renamed ? 1 : 0];
        const QGDocsFileSystemFileNodePtr node = fileNode(id);
        ASSERT_TRUE(node);
        EXPECT_EQ(readNode(node).bytes, QByteArray("first words"));
        // The edit starts only after the download has been saved and its fetcher released, so that
        // it changes a library file and not a download in progress.
        ASSERT_TRUE(spinUntil([&] { return node->isLocal() && !node->asynchronousDownloadFetcher(); }));

        auto writing = std::async(std::launch::async, [node, renamed, title] {
            GMUserData handle;
            QCError error;
            if (!node->open(O_WRONLY, &handle, &error))
                return false;
            const QByteArray bytes("second words, kept");
            // The file is cut to nothing before the write, as a program saving over it would do.
            // The && skips the write when the cut fails, and the write must take all 18 bytes to
            // count.
            const bool written = node->setAttributes({{NSFileSize, 0}}, &error)
                                 && node->write(handle, bytes.constData(), bytes.size(), 0, &error) == bytes.size();
            node->close(handle);
            // The rename follows the close on the same thread with no wait between, so it can
            // overtake the upload of the edit. It names the node by its old path and gives only
            // the new title.
            return written && (!renamed || node->rename(QStringLiteral("/All Items/") + title, QStringLiteral("renamed.txt"), &error));
        });
        ASSERT_TRUE(spinUntil([&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_TRUE(writing.get());
        const QString expectedTitle = renamed ? QStringLiteral("renamed.txt") : title;
        // Title and content are asked for in one condition because each change can undo the other:
        // a rename that brings back the old content, or an edit that brings back the old title,
        // never satisfies it.
        EXPECT_TRUE(spinUntil([&] {
            const DocsItem *item = server.item(email, id);
            return item && item->title == expectedTitle && server.store().read(item->content) == QByteArray("second words, kept");
        }, 30000)) << server.item(email, id)->title.toStdString() << ": " << server.store().read(server.item(email, id)->content).toStdString();
    }
}

TEST_F(DocumentNodeTest, ReadsAtOrPastTheEndAndOfAnEmptyDocumentComplete)
{
    const QString id = server.addFile(email, QStringLiteral("ten.bin"), QStringLiteral("application/octet-stream"), "0123456789");
    const QString empty = server.addFile(email, QStringLiteral("empty.bin"), QStringLiteral("application/octet-stream"), "");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The timeout lies above the 15 seconds allowed below, so a read that waits for bytes beyond
    // the end runs past the limit and is caught.
    setReadTimeout(20000);

    struct Case {
        QString resourceID;
        qint64 offset, size, answer;
    };
    // With ten bytes on the server, 100 asked for at 5 give the 5 that remain, while offsets 10
    // and 50 give 0 as the end of the file, not an error. The empty document gives 0 on its very
    // first read.
    const Case cases[] = {{id, 5, 100, 5}, {id, 10, 10, 0}, {id, 50, 10, 0}, {empty, 0, 10, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.resourceID).arg(c.offset).toStdString());
        QElapsedTimer timer;
        timer.start();
        QCError error;
        EXPECT_EQ(readAt(freshNode(c.resourceID), c.offset, c.size, &error), c.answer) << error.localizedDescription().toStdString();
        EXPECT_LT(timer.elapsed(), 15000);
    }
}

TEST_F(DocumentNodeTest, AFailedOrStalledDownloadAnswersEIOAndTheNextOpenStartsAfresh)
{
    const QByteArray content(100000, 'y');
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(server.addFile(email, QStringLiteral("data%1.bin").arg(i), QStringLiteral("application/octet-stream"), content));
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The stalled answer comes only after 6000 ms and the case allows 5000, so a read that ends in
    // time was ended by this 1500 ms timeout and not by the late answer.
    setReadTimeout(1500);

    struct Case {
        const char *name;
        std::function<void(FaultInjector &)> fault;
    };
    const Case cases[] = {
        {"server error", [](FaultInjector &f) { f.setForcedStatus(QStringLiteral("export"), 500, QStringLiteral("Broken")); }},
        {"stalled answer", [](FaultInjector &f) { f.setDelay(QStringLiteral("export"), 6000); }},
        {"dropped mid-body", [](FaultInjector &f) { f.setDropMidBody(QStringLiteral("export")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault takes a document of its own, because the second read of a round succeeds and
        // could leave content from which the next round's read is answered.
        const QGDocsFileSystemFileNodePtr node = freshNode(ids.takeFirst());
        server.faults().clear();
        c.fault(server.faults());
        QElapsedTimer timer;
        timer.start();
        // What arrived before the failure is answered; the rest fails.
        const ReadResult failed = readNode(node, 1000);
        EXPECT_EQ(failed.lastAnswer, -1);
        EXPECT_EQ(errnoOf(failed.error), EIO);
        // Fewer bytes than the whole are required, but not how many: the dropped body may hand
        // some over, while the server error has no file content to give.
        EXPECT_LT(failed.bytes.size(), content.size());
        EXPECT_LT(timer.elapsed(), 5000);

        server.faults().clear();
        // The same node is opened again, now with no fault set. A failed download still held by
        // the node would give its error once more instead of fetching the whole content.
        const ReadResult again = readNode(node);
        EXPECT_EQ(again.lastAnswer, 0) << again.error.localizedDescription().toStdString();
        EXPECT_EQ(again.bytes, content);
    }
}

TEST_F(DocumentNodeTest, StoppingTheVolumeEndsTheReadsWaitingForADownload)
{
    const QString id = server.addFile(email, QStringLiteral("slow.bin"), QStringLiteral("application/octet-stream"), "slow bytes");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The read timeout of 30 seconds and the answer's delay of 20 both lie well past the 5 seconds
    // allowed, so only the stop can end the read in time.
    setReadTimeout(30000);
    server.faults().setDelay(QStringLiteral("export"), 20000);
    const QGDocsFileSystemFileNodePtr node = fileNode(id);
    QCError error;
    auto reading = std::async(std::launch::async, [&] {
        char buffer[16];
        return node->read(GMUserData(), buffer, sizeof buffer, 0, &error);
    });
    // The stop must find a read that is already waiting. Without this wait it could come before
    // the download exists, and the case would show nothing about waking readers.
    ASSERT_TRUE(spinUntil([&] { return node->asynchronousDownloadFetcher() != nullptr; }));
    QElapsedTimer timer;
    timer.start();
    // This is the call that stops the volume's transfers: besides setting unsent files aside, it
    // has to release the reader with EIO.
    volume->keepUnsentUploads();
    ASSERT_TRUE(spinUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reading.get(), -1);
    EXPECT_EQ(errnoOf(error), EIO);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(DocumentNodeTest, TheCurrentEntryIsAskedOfTheServer)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The title is changed in the server's own item, after the volume has started and without a
    // refresh, so the new one can only come from a request made by the call below.
    server.item(email, id)->title = QStringLiteral("Renamed elsewhere");
    const QGDocsFileSystemFileNodePtr node = fileNode(id);
    auto asking = std::async(std::launch::async, [node] { return node->documentEntry(); });
    ASSERT_TRUE(spinUntil([&] { return asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const GDataEntryDocBasePtr entry = asking.get();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title(), QStringLiteral("Renamed elsewhere"));

    // Without a URL there is nothing to ask, and the answer is null. The call is made on this
    // thread, so it must return without waiting for the service.
    node->setQueryURL(QUrl());
    EXPECT_FALSE(node->documentEntry());
}

// --- new files ---------------------------------------------------------------

class NewFileTest : public DocumentNodeTest {
protected:
    // The entry is added here so that it exists before a case calls startVolume.
    void SetUp() override
    {
        DocumentNodeTest::SetUp();
        // The engine settles on an account that holds something.
        server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>x</p>");
    }

    // Creating and registering are two steps, and only a node that was made is registered. The
    // failure is recorded here but null is still returned, so callers assert on the node before
    // using it.
    QGDocsFileSystemFileNodePtr createNewFile(const QString &path)
    {
        QCError error;
        const QGDocsFileSystemFileNodePtr node = volume->temporaryFilesManager()->createNewUploadNodeAtFileSystemPath(path, false, {}, &error);
        EXPECT_TRUE(node) << error.localizedDescription().toStdString();
        if (node)
            volume->temporaryFilesManager()->registerNewUpload(node, path);
        return node;
    }

    // Runs on the test thread, since writing a new file waits for no download. The close is what
    // makes the file due for upload. A fatal failure ends only this helper and the case goes on.
    static void writeAndClose(const QGDocsFileSystemFileNodePtr &node, const QByteArray &bytes)
    {
        GMUserData handle;
        QCError error;
        ASSERT_TRUE(node->open(O_WRONLY, &handle, &error)) << error.localizedDescription().toStdString();
        if (!bytes.isEmpty()) {
            ASSERT_EQ(node->write(handle, bytes.constData(), bytes.size(), 0, &error), bytes.size());
        }
        node->close(handle);
    }

    const DocsItem *itemTitled(const QString &title) const
    {
        const DocsItem *found = nullptr;
        for (const QGDocProxyPtr &document : dataLayer().docProxiesDictionary()) {
            if (const DocsItem *item = server.item(email, document->resourceID()); item && item->title == title)
                found = item;
        }
        return found;
    }

    // Leaves out put, unlike sentBack(), so a change to an existing document does not count as a
    // new upload.
    int uploads() const { return requestsOfRoute(QStringLiteral("upload")) + requestsOfRoute(QStringLiteral("resumable")); }
    // The account's live items of the title.
    int itemsNamed(const QString &title)
    {
        // Looks in the server's store and not in the data layer, so a second copy shows even
        // before the volume has learned of it. Items in the trash are left out.
        int count = 0;
        if (const DocsAccount *account = server.store().account(email)) {
            for (const DocsItem *item : account->items())
                count += item->title == title && !item->trashed;
        }
        return count;
    }
    QByteArray serverBytes(const DocsItem &item) { return server.store().read(item.content); }
};

TEST_F(NewFileTest, AFileWrittenAndClosedIsUploadedOnceIntoItsFolderAfterTheDelay)
{
    const QString folder = server.addFolder(email, QStringLiteral("Reports"));
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QGDocsFileSystemFileNodePtr node = createNewFile(QStringLiteral("/My Folders/Reports/notes.txt"));
    ASSERT_TRUE(node);
    // The parent is found from the path when the node is made, before anything is sent.
    EXPECT_EQ(node->parentIDs(), QStringList{folder});

    QElapsedTimer timer;
    // Started before the close, so the time measured covers the whole upload delay. An upload sent
    // as soon as the file closes would fall short of it.
    timer.start();
    writeAndClose(node, "first line\n");
    // Until it is uploaded, a new file has its path as its identifier, which begins with a slash.
    // The server's identifier does not, so this is the sign that the upload was answered.
    ASSERT_TRUE(spinUntil([&] { return !node->nodeID().startsWith(QLatin1Char('/')); }));
    EXPECT_GE(timer.elapsed(), volume->timing().uploadDelay);
    EXPECT_EQ(uploads(), 1);
    const DocsItem *item = server.item(email, node->nodeID());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parents, QStringList{folder});
    EXPECT_EQ(serverBytes(*item), QByteArray("first line\n"));
    // The same node object must stand at the path afterwards; one replaced by a new node would
    // break programs that still hold the old one.
    EXPECT_EQ(tree().nodeForPath(QStringLiteral("/My Folders/Reports/notes.txt")), node);
    EXPECT_TRUE(volume->temporaryFilesManager()->uploadsAtParentPath(QStringLiteral("/My Folders/Reports")).isEmpty());
}

// A file made and closed without a write ("touch"), or only given a size
// ("truncate -s"), is a file of the account all the same.
TEST_F(NewFileTest, AFileClosedWithoutAWriteReachesTheServer)
{
    struct Case {
        const char *name;
        qint64 size; // -1: no size set
        QByteArray expected;
    };
    // With -1 the file is only opened and closed, giving an empty document. With 5 its size is set
    // without a write, and the server must receive five zero bytes.
    const Case cases[] = {{"touched.txt", -1, QByteArray("")}, {"sized.txt", 5, QByteArray(5, '\0')}};
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocsFileSystemFileNodePtr node = createNewFile(QStringLiteral("/All Items/") + QLatin1String(c.name));
        ASSERT_TRUE(node);
        GMUserData handle;
        QCError error;
        ASSERT_TRUE(node->open(O_WRONLY, &handle, &error));
        if (c.size >= 0) {
            ASSERT_TRUE(node->setAttributes({{NSFileSize, c.size}}, &error)) << error.localizedDescription().toStdString();
        }
        node->close(handle);
        ASSERT_TRUE(spinUntil([&] { return !node->nodeID().startsWith(QLatin1Char('/')); }));
        const DocsItem *item = server.item(email, node->nodeID());
        ASSERT_TRUE(item);
        EXPECT_EQ(serverBytes(*item), c.expected);
    }
    EXPECT_EQ(uploads(), 2);
}

// Closed again while its upload runs: the edit is sent after the upload,
// and the file ends in the library alone, the uploads folder let go of it.
TEST_F(NewFileTest, AnEditClosedDuringTheUploadFollowsItAndTheFileEndsInTheLibraryOnly)
{
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The slow answer keeps the first upload running for 1500 ms, which leaves time for the second
    // close to fall within it.
    server.faults().setDelay(QStringLiteral("upload"), 1500);
    const QGDocsFileSystemFileNodePtr node = createNewFile(QStringLiteral("/All Items/draft.txt"));
    ASSERT_TRUE(node);
    // Noted now because the node's staging path is empty once the file has moved to the library,
    // and the old place must then be checked on disk.
    const QString staged = node->stagingPath();
    ASSERT_FALSE(staged.isEmpty());
    writeAndClose(node, "first");
    // Without this wait the second close could come before the upload begins, and a single upload
    // would carry the final bytes.
    ASSERT_TRUE(spinUntil([&] { return node->isUploading(); }));
    writeAndClose(node, "second, longer");
    ASSERT_TRUE(spinUntil([&] { return !node->nodeID().startsWith(QLatin1Char('/')); }));
    server.faults().clear();
    const QString resourceID = node->nodeID();
    ASSERT_TRUE(spinUntil([&] {
        const DocsItem *item = server.item(email, resourceID);
        return item && serverBytes(*item) == QByteArray("second, longer");
    }, 30000)) << serverBytes(*server.item(email, resourceID)).toStdString();
    EXPECT_TRUE(node->stagingPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(staged));
    const QGDocProxyPtr proxy = dataLayer().docProxiesDictionary().value(resourceID);
    ASSERT_TRUE(proxy);
    // Node and data layer must name the same file, or later edits through the volume would go to a
    // copy the engine does not watch.
    EXPECT_EQ(node->localPath(), proxy->localPath());
    EXPECT_EQ(readAll(node->localPath()), QByteArray("second, longer"));
    // The edit has to update the document the first upload made; sent as another new file, it
    // would leave two items of this title.
    EXPECT_EQ(itemsNamed(QStringLiteral("draft.txt")), 1);
}

// Two new files of one name in two folders: the volume shows one name per
// document, so once both are documents the first keeps its name and the
// second is told apart by a number, in its folder too; neither loses its
// place, and no name is numbered twice.
TEST_F(NewFileTest, NewFilesOfOneNameInTwoFoldersAreToldApartByANumberOnce)
{
    server.addFolder(email, QStringLiteral("A"));
    server.addFolder(email, QStringLiteral("B"));
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList paths = {QStringLiteral("/My Folders/A/x.txt"), QStringLiteral("/My Folders/B/x.txt")};
    QList<QGDocsFileSystemFileNodePtr> nodes;
    for (const QString &path : paths) {
        nodes.append(createNewFile(path));
        ASSERT_TRUE(nodes.last());
        // Each file holds its own path as content, which keeps the two from being the same bytes
        // under the same name.
        writeAndClose(nodes.last(), path.toUtf8());
    }
    ASSERT_TRUE(spinUntil([&] {
        return std::none_of(nodes.cbegin(), nodes.cend(), [](const QGDocsFileSystemFileNodePtr &n) { return n->nodeID().startsWith(QLatin1Char('/')); });
    }));
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    // The tree is built again from the documents, so the names checked below are those that last
    // and not those the new files were given before their upload.
    reloadVolume();
    QStringList titles;
    for (int i = 0; i < paths.size(); ++i) {
        const QString folder = QFileInfo(paths[i]).path();
        const QList<QGDocsFileSystemNodePtr> listed = tree().childNodesForPath(folder);
        // Exactly one child in each folder rules out both a file that lost its place and one shown
        // twice, under its old and its numbered name.
        ASSERT_EQ(listed.size(), 1) << folder.toStdString();
        EXPECT_EQ(listed.first(), nodes[i]) << folder.toStdString();
        titles.append(nodes[i]->nodeTitle());
        EXPECT_EQ(tree().nodeForPath(folder + QLatin1Char('/') + titles.last()), nodes[i]);
    }
    // Sorted so the result does not depend on which file took the number. A space sorts before a
    // full stop, so "x (2).txt" comes first.
    titles.sort();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("x (2).txt"), QStringLiteral("x.txt")}));
}

TEST_F(NewFileTest, ARefusedUploadIsKeptInUnsentUploadsAndTheUserIsTold)
{
    NotificationBus bus;
    // A machine without a notification bus still runs the case; only the check of the message is
    // left out.
    const bool notifying = bus.isUp() && bus.serve();
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // Both upload routes refuse, so the outcome is the same whichever one the volume picks for
    // this file.
    server.faults().setForcedStatus(QStringLiteral("upload"), 413, QStringLiteral("Too large"));
    server.faults().setForcedStatus(QStringLiteral("resumable"), 413, QStringLiteral("Too large"));
    const QGDocsFileSystemFileNodePtr node = createNewFile(QStringLiteral("/All Items/Q3 \"draft\" ë.txt"));
    ASSERT_TRUE(node);
    writeAndClose(node, "precious words");

    // The quotes and the accented letter must come through unchanged in the name of the kept file,
    // since the user looks for it by that name.
    const QString kept = volume->unsentUploadsFolder() + QStringLiteral("/Q3 \"draft\" ë.txt");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(kept); }));
    EXPECT_EQ(readAll(kept), QByteArray("precious words"));
    EXPECT_FALSE(tree().nodeForPath(QStringLiteral("/All Items/Q3 \"draft\" ë.txt")));
    if (notifying) {
        // The notice travels over the bus and may arrive after the file is in place, so it gets a
        // wait of its own.
        ASSERT_TRUE(spinUntil([&] { return !bus.server.received().isEmpty(); }));
        EXPECT_TRUE(bus.server.received().last().body.contains(QStringLiteral("Unsent uploads")));
    }
}

TEST_F(NewFileTest, ANewFileNotYetSentWhenTheVolumeGoesIsKeptAndNeverUploaded)
{
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    QGDocsFileSystemContext::Timing timing = volume->timing();
    // Long enough that neither file is sent before the stop. The value is kept in the local copy,
    // because the wait at the end is reckoned from it.
    timing.uploadDelay = 3000;
    volume->setTiming(timing);
    const QGDocsFileSystemFileNodePtr written = createNewFile(QStringLiteral("/All Items/closed.txt"));
    const QGDocsFileSystemFileNodePtr open = createNewFile(QStringLiteral("/All Items/still open.txt"));
    ASSERT_TRUE(written && open);
    writeAndClose(written, "closed bytes");
    GMUserData handle;
    ASSERT_TRUE(open->open(O_WRONLY, &handle, nullptr));
    ASSERT_EQ(open->write(handle, "open bytes", 10, 0, nullptr), 10);

    // Stopping with one file closed and one still open covers both states: the open one must be
    // kept with the bytes written so far, although its close has not come.
    volume->keepUnsentUploads();
    // A close normally makes a new file due for upload. After the stop it must not, and the kept
    // copy has to stay complete.
    open->close(handle);
    EXPECT_EQ(readAll(volume->unsentUploadsFolder() + QStringLiteral("/closed.txt")), QByteArray("closed bytes"));
    EXPECT_EQ(readAll(volume->unsentUploadsFolder() + QStringLiteral("/still open.txt")), QByteArray("open bytes"));
    // Past the moment the closed file's upload was due, with time for its request to arrive.
    EXPECT_TRUE(testwait::waitPast(timing.uploadDelay + 500));
    EXPECT_EQ(uploads(), 0);
}

TEST_F(NewFileTest, AnUploadWaitsForItsPendingFolderAndIsKeptWhenTheFolderNeverComes)
{
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // A folder being made: provisional identifier = its path.
    auto pending = std::make_shared<QGDocsFileSystemFileNode>(volume);
    pending->setNodeID(QStringLiteral("/My Folders/Later"));
    pending->setNodeTitle(QStringLiteral("Later"));
    pending->setNodeClass(QGDocsFileSystemGDataEntryFolderDocClass);
    pending->setIsFolder(true);
    pending->setIsRootFolder(true);
    pending->setIsPendingNode(true);
    tree().addNode(pending, QStringLiteral("/My Folders/Later"));
    // The tree's cached view is dropped so that the path lookup for the new file finds the folder
    // just added.
    tree().uncacheFileSystem();
    const QGDocsFileSystemFileNodePtr node = createNewFile(QStringLiteral("/My Folders/Later/inside.txt"));
    ASSERT_TRUE(node);
    writeAndClose(node, "inside bytes");
    // Past the upload's moment and two of its looks at the folder since.
    EXPECT_TRUE(testwait::waitPast(volume->timing().uploadDelay + 2 * volume->timing().pendingRetry));
    EXPECT_EQ(uploads(), 0);
    // While it waits, the node still reports its content as unsent, so the bytes are neither lost
    // nor taken for delivered.
    EXPECT_TRUE(node->hasUnsentContent());

    // The folder's creation failed: it left the tree, and the waiting upload ends.
    tree().removeNode(pending);
    const QString kept = volume->unsentUploadsFolder() + QStringLiteral("/inside.txt");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(kept); }));
    EXPECT_EQ(readAll(kept), QByteArray("inside bytes"));
    // The count is still zero at the end: the file was set aside without being tried in some other
    // folder first.
    EXPECT_EQ(uploads(), 0);
}

// A file made in a folder while the folder took the identifier the server
// gave it may still name the folder by the one it had before: it is sent
// into the folder it stands in, never to the account's top level. One whose
// folder left the volume is kept with the unsent uploads.
TEST_F(NewFileTest, AFileIsSentIntoTheFolderItStandsInOrKept)
{
    const QString folder = server.addFolder(email, QStringLiteral("Reports"));
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QGDocsFileSystemFileNodePtr late = createNewFile(QStringLiteral("/My Folders/Reports/late.txt"));
    ASSERT_TRUE(late);
    // Puts the folder's former identifier, its path, in place of the one the server gave. Sent as
    // it is, it would name no folder on the server, so the upload has to find the real one through
    // the tree.
    late->setParentIDs({QStringLiteral("/My Folders/Reports")});
    writeAndClose(late, "late bytes");
    ASSERT_TRUE(spinUntil([&] { return !late->nodeID().startsWith(QLatin1Char('/')); }));
    const DocsItem *item = server.item(email, late->nodeID());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parents, QStringList {folder});
    // Checked besides the parents, since an item could be in the folder and at the top level too.
    EXPECT_FALSE(item->inRoot);

    const QGDocsFileSystemFileNodePtr orphan = createNewFile(QStringLiteral("/My Folders/Reports/orphan.txt"));
    ASSERT_TRUE(orphan);
    // The orphan gets an identifier that matches no folder, and its real folder is then taken from
    // the tree. Neither the identifier nor the file's place now leads to a folder to upload into.
    orphan->setParentIDs({QStringLiteral("folder:gone")});
    tree().removeNode(tree().nodeWithID(folder));
    tree().uncacheFileSystem();
    // The first file has already been uploaded in this case, so the count is compared with this
    // mark and not with zero.
    const int before = uploads();
    writeAndClose(orphan, "orphan bytes");
    const QString kept = volume->unsentUploadsFolder() + QStringLiteral("/orphan.txt");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(kept); }));
    EXPECT_EQ(readAll(kept), QByteArray("orphan bytes"));
    EXPECT_EQ(uploads(), before);
}

// --- renames -------------------------------------------------------------------

TEST_F(DocumentNodeTest, ARenameShowsAtOnceAndTheServersAnswerDecides)
{
    // The values serve as indexes into the array of identifiers below, so both must keep the same
    // order.
    enum Answer { Accepted, Refused, DeletedOnTheServer };
    const QString ids[] = {
        server.addDocument(email, DocsService::Document, QStringLiteral("Accepted"), "<p>a</p>"),
        server.addDocument(email, DocsService::Document, QStringLiteral("Refused"), "<p>b</p>"),
        server.addDocument(email, DocsService::Document, QStringLiteral("Deleted"), "<p>c</p>"),
    };
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QString newName = QStringLiteral("New \"name\" \u00fc");
    for (const Answer answer : {Accepted, Refused, DeletedOnTheServer}) {
        SCOPED_TRACE(int(answer));
        const QString id = ids[answer];
        const QGDocsFileSystemFileNodePtr node = fileNode(id);
        ASSERT_TRUE(node);
        const QString oldTitle = node->nodeTitle();
        // Faults stay set until they are cleared, so the refusal of one round would otherwise
        // reach the next.
        server.faults().clear();
        if (answer == Refused)
            server.faults().setForcedStatus(QStringLiteral("put"), 500, QStringLiteral("No"));
        if (answer == DeletedOnTheServer) {
            QUrl forGood = entryURL(id);
            forGood.setQuery(QStringLiteral("delete=true"));
            // The document is deleted by a direct request and waited for, before the rename. The
            // volume still shows it, so the rename goes to an entry the server no longer has.
            auto ticket = docs.deleteResourceURL(forGood, QString(), nullptr, nullptr);
            wait(ticket);
            ASSERT_TRUE(ticket->fetchError().isNull());
        }
        // Taken before the rename, so the wait below needs a refresh that came after it and is not
        // satisfied by an earlier round's.
        const int refreshes = listener->refreshes();

        ASSERT_TRUE(node->rename(QStringLiteral("/All Items/") + oldTitle, newName, nullptr));
        // No events have run since the call, so the server cannot have answered yet: the new name
        // is shown on the strength of the request alone.
        EXPECT_EQ(node->nodeTitle(), newName);
        // Both signs are needed: the refresh tells that the volume announced a change, and the
        // cleared pending flag that the rename has been decided.
        ASSERT_TRUE(spinUntil([&] { return listener->refreshes() > refreshes && !node->isPendingNode(); }));
        // Refusal and deletion both put the old title back; only acceptance leaves the new one
        // standing.
        EXPECT_EQ(node->nodeTitle(), answer == Accepted ? newName : oldTitle);
        EXPECT_TRUE(listener->changedPaths().contains(QStringLiteral("/All Items")));
        // (A document deleted for good has left the data layer.)
        EXPECT_FALSE(proxy(id) && proxy(id)->propertyForKey(QStringLiteral("renameSourcePath")).isValid());
        // The server's title is read only here, as the deleted document may have no item left to
        // look at.
        if (answer == Accepted) {
            EXPECT_EQ(server.item(email, id)->title, newName);
        }
    }
}

} // namespace
