// Downloads through the engine's transfer: each cache format lands as its
// file, a zipped export unpacked; a download that fails or cannot be unpacked
// never costs the last good local copy, and the synced date moves only with it.

#include "SyncEngineFixture.h"

#include "datalayer/QGDataDocRevision.h"
#include "syncengine/QGSyncFileTransfer.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <minizip/zip.h>

#include <QSemaphore>
#include <QThreadPool>

namespace {

using Kind = DocsService::Kind;

// Every name in the document's folder, "/" after a folder; the engine's
// ".cordwyn" and the local revisions left out.
QStringList folderListing(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(folder.size() + 1);
        if (name == QLatin1String(".cordwyn") || name.startsWith(QLatin1String("Revisions")))
            continue;
        out.append(name + (QFileInfo(path).isDir() ? QStringLiteral("/") : QString()));
    }
    out.sort();
    return out;
}

// A zip of the named entries, written with the zip library itself.
QByteArray makeZip(const QList<QPair<QByteArray, QByteArray>> &entries, const QString &path)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), 0);
    for (const auto &[name, bytes] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


} // namespace

class DocumentTransferTest : public SyncEngineFixture {
protected:
    void syncEverything()
    {
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        ASSERT_TRUE(waitSettled());
    }

    QString documentFolder(const QString &id) const { return libraryRoot() + QLatin1Char('/') + id; }

    // Nothing of the engine's work in progress is left in the folder.
    static void expectNoWorkFiles(const QString &folder)
    {
        for (const QString &name : folderListing(folder)) {
            EXPECT_FALSE(name.startsWith(QGSyncFileTransfer::TemporaryNamePrefix)) << name.toStdString();
            EXPECT_FALSE(name.endsWith(QLatin1String(".zip"))) << name.toStdString();
        }
    }

    // Requests that would have put something on the server.
    int uploadsSeen() const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == QLatin1String("upload") || request.route == QLatin1String("resumable");
        return count;
    }
};

TEST_F(DocumentTransferTest, EachCacheFormatLandsAsItsFile)
{
    const QByteArray html = "<html><body><p>Minutes of the meeting</p></body></html>";
    const QByteArray pdfBytes = "%PDF-1.4 uploaded bytes kept as they are";
    const struct {
        const char *cacheFormat;
        Kind kind;
        const char *title;
        const char *file;
        QStringList listing;
    } cases[] = {
        {"pdf", Kind::Document, "Minutes", "Minutes.pdf", {QStringLiteral("Minutes.pdf")}},
        {"html", Kind::Document, "Minutes", "Minutes.html", {QStringLiteral("Minutes.html")}},
        {"zip", Kind::Document, "Minutes", "Minutes.html",
         {QStringLiteral("Minutes.html"), QStringLiteral("images/"), QStringLiteral("images/image1.png")}},
        // The document's own file is the archive's index page.
        {"zip", Kind::Document, "index", "index.html",
         {QStringLiteral("images/"), QStringLiteral("images/image1.png"), QStringLiteral("index.html")}},
        {"office", Kind::Document, "Minutes", "Minutes.doc", {QStringLiteral("Minutes.doc")}},
        {"office", Kind::Spreadsheet, "Budget", "Budget.xls", {QStringLiteral("Budget.xls")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cacheFormat) + " " + c.file);
        TearDown();
        SetUp();
        if (c.kind == Kind::Spreadsheet)
            QGDataLayer::setDefaultLocalCacheFormatForGoogleSpreadsheets(QString::fromLatin1(c.cacheFormat));
        else
            QGDataLayer::setDefaultLocalCacheFormatForGoogleDocuments(QString::fromLatin1(c.cacheFormat));
        const QString id = server.addDocument(email, c.kind, QString::fromLatin1(c.title), c.kind == Kind::Document ? html : "a,b\n1,2\n");
        const QString file = server.addFile(email, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), pdfBytes);
        syncEverything();

        EXPECT_EQ(folderListing(documentFolder(id)), c.listing);
        const QByteArray local = readAll(documentFolder(id) + QLatin1Char('/') + QString::fromLatin1(c.file));
        EXPECT_FALSE(local.isEmpty());
        if (QByteArray(c.cacheFormat) == "zip" || QByteArray(c.cacheFormat) == "html") {
            EXPECT_TRUE(local.contains("Minutes of the meeting"));
        }
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);
        EXPECT_EQ(proxy(id)->syncedUpdatedDate(), proxy(id)->serverUpdatedDate());
        EXPECT_DOUBLE_EQ(proxy(id)->transferProgress(), 1.0);
        // The version downloaded is kept as the first local revision.
        ASSERT_EQ(proxy(id)->createdRevisionsCount(), 1u);
        EXPECT_EQ(readAll(proxy(id)->lastRevision()->localPath()), local);
        EXPECT_EQ(proxy(id)->lastRevision()->updatedDate(), proxy(id)->syncedUpdatedDate());
        // An uploaded file comes back byte for byte.
        EXPECT_EQ(readAll(documentFolder(file) + QStringLiteral("/report.pdf")), pdfBytes);
        expectNoWorkFiles(documentFolder(id));
        // What the engine wrote while it worked is no document of the library's.
        EXPECT_EQ(uploadsSeen(), 0);
    }
}

TEST_F(DocumentTransferTest, DroppedDownloadKeepsTheLastGoodCopyAndTheRetryBringsTheNewOne)
{
    const QString id = server.addFile(email, QStringLiteral("plan.txt"), QStringLiteral("text/plain"), "first version");
    syncEverything();
    const QString file = documentFolder(id) + QStringLiteral("/plan.txt");
    ASSERT_EQ(readAll(file), "first version");
    const QDateTime firstSynced = proxy(id)->syncedUpdatedDate();

    // Edited online; the download of the new version is cut off half-way.
    const QByteArray second(200000, 'n');
    server.item(email, id)->content.inlineBytes = second;
    setServerDate(id, QDateTime::currentDateTimeUtc().addSecs(5));
    server.faults().setDropMidBody(QStringLiteral("export"));
    dataLayer().refreshDocList();
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::DownloadError; }));

    EXPECT_EQ(readAll(file), "first version");
    EXPECT_EQ(proxy(id)->syncedUpdatedDate(), firstSynced);
    EXPECT_EQ(proxy(id)->transferError().message(), QStringLiteral("File transfer failed."));
    expectNoWorkFiles(documentFolder(id));
    // The engine tries again on its own after the document's interval.
    const QCSyncFileTransferPtr failed = manager()->failedTransferWithRelativePath(proxy(id)->path());
    ASSERT_TRUE(failed);
    EXPECT_DOUBLE_EQ(failed->retryTimeInterval(), 30.0);
    EXPECT_EQ(failed->automaticRetryCount(), 1);

    // The retry (asked for now rather than in 30 s) brings the new version. The
    // failed transfer has left the queue first: the error shows a turn before.
    ASSERT_TRUE(spinUntil([&] { return manager()->runningFileTransfers().isEmpty() && manager()->activeFileTransfers().isEmpty(); }));
    proxy(id)->retryTransfer();
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::Local; }));
    EXPECT_EQ(readAll(file), second);
    EXPECT_EQ(proxy(id)->syncedUpdatedDate(), proxy(id)->serverUpdatedDate());
    EXPECT_GT(proxy(id)->syncedUpdatedDate(), firstSynced);
    expectNoWorkFiles(documentFolder(id));
}

TEST_F(DocumentTransferTest, AnEditMadeWhileTheDownloadRunsIsKept)
{
    const QString id = server.addFile(email, QStringLiteral("draft.txt"), QStringLiteral("text/plain"), "first version");
    syncEverything();
    const QString file = documentFolder(id) + QStringLiteral("/draft.txt");

    server.item(email, id)->content.inlineBytes = "their version";
    setServerDate(id, QDateTime::currentDateTimeUtc().addSecs(5));
    server.faults().setDelay(QStringLiteral("export"), 1500);
    dataLayer().refreshDocList();
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->downloadFetcher().isValid(); }));
    writeFile(file, "my edit, made meanwhile", QDateTime::currentDateTime().addSecs(30));
    ASSERT_TRUE(spinUntil([&] { return !proxy(id)->downloadFetcher().isValid(); }));
    // Both sides changed: the newer edit wins, and as the document changed
    // online since it was last in step, its upload waits for the user's word.
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::UploadError; }));
    EXPECT_FALSE(proxy(id)->transferError().isNull());
    EXPECT_EQ(readAll(file), "my edit, made meanwhile");
    EXPECT_EQ(server.item(email, id)->content.inlineBytes, "their version");
    expectNoWorkFiles(documentFolder(id));
}

// The download is in place and its revision is still being copied when an
// editor saves over the file: the transfer ends after the save, and the save
// is a change of the library's all the same, sent like any other edit.
TEST_F(DocumentTransferTest, AnEditSavedBeforeTheDownloadsRevisionIsKeptIsUploaded)
{
    // The revision's copy waits for the pool's one thread, held here.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore holding;
    QSemaphore release;
    pool->start([&] {
        holding.release();
        release.acquire();
    });
    ASSERT_TRUE(holding.tryAcquire(1, 20000));
    struct Restore {
        QThreadPool *pool;
        QSemaphore &release;
        int threads;
        ~Restore()
        {
            release.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    } restore{pool, release, threads};

    const QString id = server.addFile(email, QStringLiteral("draft.txt"), QStringLiteral("text/plain"), "first version");
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    startEngine();
    const QString file = documentFolder(id) + QStringLiteral("/draft.txt");
    ASSERT_TRUE(spinUntil([&] { return readAll(file) == "first version"; }));
    ASSERT_FALSE(manager()->runningFileTransfers().isEmpty());
    writeFile(file, "saved over the download", QDateTime::currentDateTime().addSecs(30));
    // The library's own look at the folder comes while the transfer runs.
    ASSERT_TRUE(spinUntil([&] { return !manager()->localSyncProvider()->scanning(); }));

    release.release();
    ASSERT_TRUE(spinUntil([&] { return server.item(email, id)->content.inlineBytes == "saved over the download"; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(readAll(file), "saved over the download");
    EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    EXPECT_TRUE(proxy(id)->transferError().isNull());
    // The download's revision would have been a copy of the save, named
    // after the version downloaded: only the upload's is kept.
    QList<QByteArray> kept;
    for (const QGDataDocRevisionPtr &revision : proxy(id)->createdRevisions())
        kept.append(readAll(revision->localPath()));
    EXPECT_EQ(kept, QList<QByteArray>{"saved over the download"});
}

class ArchiveFailureTest : public DocumentTransferTest {
protected:
    // A transfer of the document's pair, as the manager would run it.
    QSharedPointer<QGSyncFileTransfer> transferFor(const QString &id)
    {
        const QCSyncFilePairPtr pair = manager()->filePairWithRelativePath(proxy(id)->path());
        EXPECT_TRUE(pair);
        auto transfer = qSharedPointerCast<QGSyncFileTransfer>(QGSyncFileTransfer::fileTransfer());
        transfer->setFilePair(pair);
        transfer->setSource(manager()->secondarySyncProvider());
        transfer->setDestination(manager()->primarySyncProvider());
        return transfer;
    }
};

TEST_F(ArchiveFailureTest, AnArchiveThatCannotBeUnpackedLeavesTheOldCopyAndSaysWhy)
{
    QGDataLayer::setDefaultLocalCacheFormatForGoogleDocuments(QStringLiteral("zip"));
    const QString id = server.addDocument(email, Kind::Document, QStringLiteral("Minutes"), "<html><body>kept</body></html>");
    syncEverything();
    const QString folder = documentFolder(id);
    const QStringList before = folderListing(folder);
    ASSERT_TRUE(before.contains(QStringLiteral("images/image1.png")));
    const QByteArray page = readAll(folder + QStringLiteral("/Minutes.html"));
    const QByteArray image = readAll(folder + QStringLiteral("/images/image1.png"));
    const QDateTime synced = proxy(id)->syncedUpdatedDate();
    RecordedErrors recorder;
    manager()->addErrorDelegate(&recorder);

    const QString archive = proxy(id)->archiveTemporaryFilePath();
    const struct {
        const char *what;
        QList<QPair<QByteArray, QByteArray>> entries;
    } cases[] = {
        {"no index page", {{"page.html", "<html/>"}, {"images/image1.png", "new image"}}},
        {"an entry leaving the folder", {{"index.html", "<html/>"}, {"../escaped.html", "x"}}},
        {"an absolute entry", {{"index.html", "<html/>"}, {"/tmp/absolute.html", "x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 size = makeZip(c.entries, archive).size();
        auto transfer = transferFor(id);
        bool failedPosted = false;
        NotificationCenter::defaultCenter().addObserver(transfer.get(), QCSyncFileTransferFailedNotification, transfer.get(),
                                                        [&](const Notification &) { failedPosted = true; });
        transfer->transferFinishedWithDownloadedFile(archive, size, proxy(id));
        ASSERT_TRUE(spinUntil([&] { return failedPosted; }));
        NotificationCenter::defaultCenter().removeObserver(transfer.get());

        EXPECT_EQ(transfer->error().localizedDescription(), QStringLiteral("Unarchiving document failed."));
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::DownloadError);
        EXPECT_EQ(proxy(id)->transferError().message(), QStringLiteral("File transfer failed."));
        EXPECT_EQ(folderListing(folder), before);
        EXPECT_EQ(readAll(folder + QStringLiteral("/Minutes.html")), page);
        EXPECT_EQ(readAll(folder + QStringLiteral("/images/image1.png")), image);
        EXPECT_EQ(proxy(id)->syncedUpdatedDate(), synced);
    }
    // An unpacking failure is the transfer's own: nothing reaches the error delegates.
    EXPECT_TRUE(recorder.errors.isEmpty());

    // A truncated download is refused before anything is unpacked.
    const QByteArray good = makeZip({{"index.html", "<html>new</html>"}}, archive);
    auto transfer = transferFor(id);
    transfer->transferFinishedWithDownloadedFile(archive, good.size() + 100, proxy(id));
    EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::DownloadError);
    EXPECT_EQ(readAll(folder + QStringLiteral("/Minutes.html")), page);
    EXPECT_FALSE(QFileInfo::exists(archive));
    // A download that failed on its way is the user's to know of.
    EXPECT_EQ(recorder.errors.size(), 1);
    manager()->removeErrorDelegate(&recorder);
}

TEST_F(DocumentTransferTest, ProgressShowsOnTheDocumentAndNothingWhileTheLengthIsUnknown)
{
    const QString id = server.addFile(email, QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a");
    syncEverything();
    const QCSyncFilePairPtr pair = manager()->filePairWithRelativePath(proxy(id)->path());
    ASSERT_TRUE(pair);
    auto transfer = QGSyncFileTransfer::fileTransfer();
    transfer->setFilePair(pair);
    transfer->setSource(manager()->secondarySyncProvider());
    transfer->setDestination(manager()->primarySyncProvider());
    const struct {
        qint64 bytes, total;
        double shown;
    } cases[] = {{50, 100, 0.5}, {50, -1, 0.0}, {0, 0, 0.0}, {100, 100, 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        transfer->transferProgressed(c.bytes, c.total, proxy(id));
        EXPECT_DOUBLE_EQ(proxy(id)->transferProgress(), c.shown);
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Downloading);
    }
    // A transfer between two plain folders has no document to retry by.
    EXPECT_DOUBLE_EQ(QGSyncFileTransfer::fileTransfer()->retryTimeInterval(), -1.0);
}
