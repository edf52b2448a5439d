// Uploads of local files as new documents, against the local document service:
// the entry checks, the queue, the insert requests, resumed and confirmed
// uploads, and the wait for the network after it was lost.

#include "SyncEngineFixture.h"

#include "datalayer/QGEngineDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace {

// One call of the upload completion. The document pointer is shared with the engine and its status
// goes on changing, so the status at the moment of the call is copied beside it.
struct Outcome {
    QString path;
    QGDocProxyPtr document;
    QCError error;
    // Stays -1 when the completion came without a document.
    int statusWhenTold = -1;
};


// Test content that shows misplaced bytes. The step of 13 alone would repeat every 256 bytes;
// adding i / 1021 shifts it, so byte 0 is 0 but byte 1024 is (13312 + 1) & 0xff = 1. The whole
// repeats only after 256 * 1021 = 261376 bytes, so content moved by a chunk of 10,000,000 bytes
// doesn't match.
QByteArray patterned(qint64 size)
{
    // Not zeroed first, as the loop below writes each byte.
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 13 + i / 1021) & 0xff);
    return data;
}

} // namespace

// Starts each test with an engine that has already taken in the server's first list, so that the
// requests and outcomes a test counts come from its own uploads. A test calls upload(), waits on
// outcomes, which recorder() fills, and then compares the manager's queues with what the server
// recorded and stored.
class FileUploadTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without its folder or with an unsettled engine.
        ASSERT_TRUE(sources.isValid());
        // One request per file is the starting point. The setting is written again for each test,
        // so a value left by an earlier test doesn't count.
        setResumable(false);
        // Something on the server, so that the first list is seen as taken in.
        server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
        // Chosen before the engine starts, so that the first pass already runs under this policy.
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        ASSERT_TRUE(waitSettled());
        // Short intervals keep the tests quick. Tests that must show that nothing happens derive
        // their wait from them, such as 5 * 0.01 for the post link and 4 * 0.05 for the retries,
        // so a change here carries over.
        manager()->setPostLinkCheckInterval(0.01);
        manager()->setActiveFileUploadsNoticeDelay(0.05);
        manager()->setUploadRetryInterval(0.05);
        // Each upload's placeholder at once: these tests look at the queue, not at the batches of a drop.
        manager()->setDelayedFileUploadsBatchSize(0);
        recordErrors();
    }

    // Has to be set before upload() is called for the upload it is meant for, as the tests here
    // do.
    static void setResumable(bool on) { UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), on); }

    // Returns the path exactly as it is later handed to the completion; the tests find outcomes by
    // comparing this string.
    QString sourceFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // A file of that size that takes no room on the disk.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = sources.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return path;
    }

    // The completion that records each outcome, in the order they come.
    QGEngineSyncManager::UploadFinished recorder()
    {
        // Captures the fixture, so the completion must not be called once the test object is gone.
        // A null document is allowed for and recorded as -1.
        return [this](const QString &path, const QGDocProxyPtr &document, const QCError &error) {
            outcomes.append({path, document, error, document ? document->transferStatus() : -1});
        };
    }

    // True means that the batch was accepted, not that it was uploaded: results arrive later in
    // outcomes, through the event loop. A refused batch returns false and leaves outcomes empty.
    bool upload(const QStringList &paths, bool allowConversion = false, QCError *error = nullptr)
    {
        return manager()->uploadFilesAtPaths(paths, allowConversion, QUrl(), error, recorder());
    }

    // The requests that carried content (simple uploads, sessions and chunks).
    QList<DocsService::RecordedRequest> uploadRequests()
    {
        // A copy of the requests so far, in the order the server recorded them. Tests that need
        // the count after a wait call this again.
        QList<DocsService::RecordedRequest> out;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            // Status queries of a session use the "resumable" route too, so they are in the result
            // although their body is empty. Look-ups through the "list" route are not.
            if (request.route == QLatin1String("upload") || request.route == QLatin1String("resumable"))
                out.append(request);
        }
        return out;
    }

    // Returns each match and not just the first, so that a file sent twice shows up as a size of
    // 2. The items belong to the server's store; look them up again after a wait instead of
    // keeping the pointers.
    std::vector<const DocsItem *> itemsTitled(const QString &title)
    {
        std::vector<const DocsItem *> out;
        for (const DocsItem *item : server.store().account(email)->items()) {
            if (item->title == title)
                out.push_back(item);
        }
        return out;
    }

    // True for a failure as well as a success. A test that needs a success must also look at the
    // error.
    bool toldOf(const QString &path) const
    {
        return std::any_of(outcomes.cbegin(), outcomes.cend(), [&](const Outcome &outcome) { return outcome.path == path; });
    }

    QTemporaryDir sources;
    // Grows for the length of a test. A test that loops over cases clears it before each upload,
    // or its wait would end at once on the previous case's outcome.
    QList<Outcome> outcomes;
    // Owns the test's notification observers, which count into these.
    QObject observer;
    int added = 0;
    int removed = 0;
    // What the data layer is told of the network while a test decides it.
    bool online = true;
    // The new statuses of each document in the order they were posted. The keys don't own the
    // documents, so the test that fills this holds its own list of shared pointers meanwhile.
    std::map<const QGDataEntryDocBaseProxy *, QList<int>> statuses;
};

TEST_F(FileUploadTest, AnUploadedFileBecomesASyncedDocumentOfTheLibrary)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Registered before the upload starts, so that the placeholder's own arrival among the
    // activities is counted.
    center.addObserver(&observer, QGSyncManagerActivityAddedNotification, nullptr, [&](const Notification &) { ++added; });
    center.addObserver(&observer, QGSyncManagerActivityRemovedNotification, nullptr, [&](const Notification &) { ++removed; });
    const QByteArray bytes = patterned(5000);
    const QString path = sourceFile(QStringLiteral("report.bin"), bytes);

    ASSERT_TRUE(upload({path}));
    // Checked before first(), which must not be called on an empty list.
    ASSERT_EQ(manager()->activeFileUploads().size(), 1);
    // Kept to follow one object through the test: the comparisons below are of pointers, and show
    // that the placeholder itself becomes the document and isn't replaced by a second proxy.
    const QGDocProxyPtr placeholder = manager()->activeFileUploads().first();
    // The resource ID comes from the server, so it is empty until the insert is answered; the
    // activity ID identifies the upload until then.
    EXPECT_TRUE(placeholder->resourceID().isEmpty());
    EXPECT_FALSE(placeholder->activityID().isEmpty());
    EXPECT_TRUE(manager()->isRunningFileUpload(placeholder));
    ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));

    const Outcome told = outcomes.first();
    EXPECT_EQ(told.path, path);
    EXPECT_EQ(told.document, placeholder);
    EXPECT_TRUE(told.error.isNull()) << told.error.localizedDescription().toStdString();
    EXPECT_EQ(told.statusWhenTold, QGDataEntryDocBaseProxy::Uploaded);
    const QString id = placeholder->resourceID();
    ASSERT_FALSE(id.isEmpty());
    // The library finds the same object under its new ID.
    EXPECT_EQ(dataLayer().docProxyWithResourceID(id), placeholder);
    // One each: turning the placeholder into a document neither leaves its activity behind nor
    // adds another.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(removed, 1);

    // The file is the document's local copy, paired with it.
    const QString documentPath = QLatin1Char('/') + id + QStringLiteral("/report.bin");
    // Relative to the library root, with a folder named after the resource ID, so the root is put
    // in front to read the file.
    EXPECT_EQ(placeholder->path(), documentPath);
    EXPECT_EQ(readAll(libraryRoot() + documentPath), bytes);
    const QCSyncFilePairPtr pair = manager()->filePairWithRelativePath(documentPath);
    ASSERT_TRUE(pair);
    // In the pair the local file is the primary side and the document the secondary one.
    EXPECT_EQ(QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile()), placeholder);
    EXPECT_EQ(pair->primaryFile(), manager()->localSyncProvider()->fileWithRelativePath(documentPath));

    // Nothing goes either way afterwards: one document on the server, kept as uploaded.
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(itemsTitled(QStringLiteral("report.bin")).size(), 1u);
    EXPECT_EQ(server.store().read(itemsTitled(QStringLiteral("report.bin")).front()->content), bytes);
    EXPECT_EQ(uploadRequests().size(), 1);
    EXPECT_EQ(placeholder->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    EXPECT_TRUE(manager()->uploadQueuesAreEmpty());
    EXPECT_TRUE(posted.errors.isEmpty());
}

TEST_F(FileUploadTest, ConversionDecidesTheConvertParameterAndWhatTheDocumentBecomes)
{
    struct Case {
        bool allowConversion;
        bool convertFalseSent;
        QString kind;
        int status;
    };
    // Without conversion the request says convert=false and the document ends as Uploaded. With
    // conversion the parameter is left out, the server makes a "document" of the text, and the
    // result is told as ToBeSynced.
    const Case cases[] = {{false, true, QStringLiteral("file"), QGDataEntryDocBaseProxy::Uploaded},
                          {true, false, QStringLiteral("document"), QGDataEntryDocBaseProxy::ToBeSynced}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.allowConversion);
        const QString name = c.allowConversion ? QStringLiteral("converted.txt") : QStringLiteral("kept.txt");
        // The server's record runs on across the cases, so each case counts from where it began.
        const qsizetype before = uploadRequests().size();
        outcomes.clear();
        ASSERT_TRUE(upload({sourceFile(name, "plain words")}, c.allowConversion));
        ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));
        EXPECT_TRUE(outcomes.first().error.isNull()) << outcomes.first().error.localizedDescription().toStdString();
        EXPECT_EQ(outcomes.first().statusWhenTold, c.status);
        ASSERT_EQ(uploadRequests().size(), before + 1);
        EXPECT_EQ(uploadRequests().last().query.contains(QLatin1String("convert=false")), c.convertFalseSent)
            << uploadRequests().last().query.toStdString();
        // A converted file loses its extension in the title: "converted.txt" becomes "converted",
        // while "kept.txt" stays as it is.
        const QString title = c.allowConversion ? QStringLiteral("converted") : name;
        ASSERT_EQ(itemsTitled(title).size(), 1u);
        EXPECT_EQ(itemsTitled(title).front()->kind, c.kind);
    }
}

TEST_F(FileUploadTest, EntryChecksRefuseTheWholeBatchBeforeAnythingIsSent)
{
    // One file exactly at the limit and one a byte above it, to cover both sides of the boundary.
    const QString exact = sparseFile(QStringLiteral("exact.bin"), QGSyncManager::MaximumSingleRequestUploadSize);
    const QString tooBig = sparseFile(QStringLiteral("big.bin"), QGSyncManager::MaximumSingleRequestUploadSize + 1);
    const QString package = sources.filePath(QStringLiteral("Tool.app"));
    // The package is a folder on disk, here an empty one.
    ASSERT_TRUE(QDir().mkpath(package));
    const QString small = sourceFile(QStringLiteral("small.bin"), "x");
    // The source reads the member each time it is asked, so a case switches the network just by
    // assigning to online.
    QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });

    struct Case {
        const char *what;
        bool resumable;
        bool online;
        QStringList paths;
        QString domain;
        qint64 code;
        QString message;
    };
    const QString packageMessage = QStringLiteral("Upload Failed: Mac OS X file packages (such as .app) are unsupported at this time.");
    // In the first two rows the package stands last, so the files before it must pass their checks
    // and still not be sent. The last two rows differ in what leads the list, and with it in the
    // message: a file or a folder.
    const Case cases[] = {
        // A file too large for one request goes through an upload session
        // whenever the feed offers one, asked for or not: the size is no
        // reason, the package after it is.
        {"over the single-request limit", false, true, {small, exact, tooBig, package}, QGSyncManagerErrorDomain, 0, packageMessage},
        {"resumable", true, true, {tooBig, package}, QGSyncManagerErrorDomain, 0, packageMessage},
        {"offline, files", false, false, {small}, NSURLErrorDomain, QCURLErrorNetworkConnectionLost, QStringLiteral("File upload failed.")},
        {"offline, a folder first", false, false, {sources.path(), small}, NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
         QStringLiteral("Folder upload failed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both switches are set for each row, so that no row inherits them from the one before.
        setResumable(c.resumable);
        online = c.online;
        QCError error;
        EXPECT_FALSE(upload(c.paths, false, &error));
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.message);
    }
    // The account information below has to be fetched, which needs the network again.
    online = true;

    // An account that takes no arbitrary files is told through the error
    // delegates; the caller's error is left alone.
    ASSERT_TRUE(testwait::waitFor([] { return !dataLayer().refreshingAccountInfo(); }, 20000));
    // Changed only after a refresh already under way has ended; otherwise that one could still
    // bring the old answer.
    server.setUploadAny(email, false);
    UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
    dataLayer().refreshAccountInfo();
    // Both halves are needed: the entry must have arrived, and it must be the one that no longer
    // allows arbitrary files.
    ASSERT_TRUE(testwait::waitFor([] { return dataLayer().accountMetadataEntry() && !dataLayer().accountSupportsUploadingArbitraryFiles(); }, 20000));
    QCError untouched;
    EXPECT_FALSE(upload({sourceFile(QStringLiteral("archive.zip"), "PK")}, false, &untouched));
    EXPECT_TRUE(untouched.isNull());
    ASSERT_FALSE(posted.errors.isEmpty());
    EXPECT_EQ(posted.errors.last().domain(), QGSyncManagerErrorDomain);
    EXPECT_EQ(posted.errors.last().code(), QGSyncManager::ArbitraryFilesUnsupportedError);
    EXPECT_EQ(posted.errors.last().errorLevel(), 1);

    // Gives an upload started in spite of a refusal the time to reach the server before the counts
    // are checked. They cover each refused batch above.
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(uploadRequests().isEmpty());
    EXPECT_TRUE(manager()->activeFileUploads().isEmpty());
    EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(FileUploadTest, FilesQueuedWhileOneRunsStartNewestFirst)
{
    const QString a = sourceFile(QStringLiteral("a.bin"), "aaaa");
    const QString b = sourceFile(QStringLiteral("b.bin"), "bbbb");
    const QString c = sourceFile(QStringLiteral("c.bin"), "cccc");
    ASSERT_TRUE(upload({a}));
    // The first file starts within upload() itself, so the two that follow find it running and
    // have to queue.
    ASSERT_EQ(manager()->runningFileUploads().size(), 1);
    ASSERT_TRUE(upload({b}));
    ASSERT_TRUE(upload({c}));
    // Still one: the later calls don't start a second upload beside the first.
    EXPECT_EQ(manager()->runningFileUploads().size(), 1);
    ASSERT_TRUE(testwait::waitFor([&] { return outcomes.size() == 3; }, 20000));
    QStringList order;
    for (const Outcome &outcome : std::as_const(outcomes)) {
        order.append(outcome.path);
        EXPECT_TRUE(outcome.error.isNull());
    }
    // a was already running; of the two waiting, c came last and goes first, then b.
    EXPECT_EQ(order, (QStringList{a, c, b}));
}

TEST_F(FileUploadTest, AnUploadWaitsForTheDocumentListsPostLink)
{
    // Held here so that the very same feed can be put back below.
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer().docListFeed();
    dataLayer().setDocListFeed(nullptr);
    const QString path = sourceFile(QStringLiteral("early.bin"), "early");
    ASSERT_TRUE(upload({path}));
    // Past several looks for the post link.
    ASSERT_TRUE(testwait::waitPast(intervalMs(5 * manager()->postLinkCheckInterval())));
    // The upload was accepted and keeps its place in the queue, but no request went out for lack
    // of a link to post to.
    EXPECT_TRUE(uploadRequests().isEmpty());
    EXPECT_EQ(manager()->activeFileUploads().size(), 1);
    EXPECT_EQ(manager()->activeFileUploads().first()->transferStatus(), QGDataEntryDocBaseProxy::QueuedForUpload);

    // Nothing else prompts the upload: the next look for the post link finds it and the upload
    // goes on.
    dataLayer().setDocListFeed(feed);
    ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));
    EXPECT_TRUE(outcomes.first().error.isNull());
    EXPECT_EQ(itemsTitled(QStringLiteral("early.bin")).size(), 1u);
}

TEST_F(FileUploadTest, AResumableUploadWhoseChunkIsDroppedResumesWhereTheServerStands)
{
    setResumable(true);
    // Two and a half chunks: 10,000,000 + 10,000,000 + 5,000,000 bytes, so that there is a chunk
    // before the lost one and one after it.
    const QByteArray bytes = patterned(25'000'000);
    const QString path = sourceFile(QStringLiteral("big.bin"), bytes);
    // The session's creation and the first chunk pass; the second chunk is lost
    // with its connection. Two drops: QtNetwork sends a request again by itself
    // once when a kept-alive connection closes without an answer, so the
    // second drop takes either that repeat or the client's first status query.
    server.faults().setDropBeforeAnswer(QStringLiteral("resumable"), 2, 2);
    ASSERT_TRUE(upload({path}));
    ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 60000));
    ASSERT_TRUE(outcomes.first().error.isNull()) << outcomes.first().error.localizedDescription().toStdString();
    EXPECT_EQ(outcomes.first().statusWhenTold, QGDataEntryDocBaseProxy::Uploaded);

    // Asked once where it stood, the session got the rest from there: no chunk went again from byte 0.
    int statusQueries = 0;
    int dropped = 0;
    QList<qint64> acceptedChunks;
    for (const DocsService::RecordedRequest &request : uploadRequests()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_NE(request.status, 400);
        // Tested first: a dropped request is recorded with status 0, and it may be a chunk or a
        // status query. Counted by its method and size, it would spoil the other two figures. The
        // session's creation falls through all three branches.
        if (request.status == 0)
            ++dropped;
        else if (request.method == "PUT" && request.bodySize == 0)
            ++statusQueries;
        else if (request.method == "PUT")
            acceptedChunks.append(request.bodySize);
    }
    EXPECT_EQ(statusQueries, 1);
    EXPECT_EQ(dropped, 2);
    // The first chunk was accepted before the drop, so the server stands at 10,000,000 and the
    // remaining 15,000,000 follow as 10,000,000 and 5,000,000. A restart from byte 0 would add
    // another 10,000,000 to the list.
    EXPECT_EQ(acceptedChunks, (QList<qint64>{10'000'000, 10'000'000, 5'000'000}));
    const auto items = itemsTitled(QStringLiteral("big.bin"));
    ASSERT_EQ(items.size(), 1u);
    // Compared inside EXPECT_TRUE, so that a failure doesn't print 25 MB of bytes.
    EXPECT_TRUE(server.store().read(items.front()->content) == bytes);
    EXPECT_TRUE(readAll(outcomes.first().document->localPath()) == bytes);
}

TEST_F(FileUploadTest, AnUploadWhoseAnswerIsLostIsConfirmedOnceAndNotSentAgain)
{
    struct Case {
        const char *what;
        bool resumable;
        QString route;
        // Requests of the route let through before the cut. A session takes 1, its creation; the
        // 7000 bytes then fit in a single chunk, which is the one cut off. The plain upload is cut
        // at its first request, hence 0.
        int skip;
        // How the client learns that the upload arrived: the session's answer
        // to a status query, or a look-up of the document.
        QString confirmingRoute;
        int confirmingStatus;
    };
    // The last chunk (or the one request) is processed, then its answer is cut off.
    const Case cases[] = {{"resumable", true, QStringLiteral("resumable"), 1, QStringLiteral("resumable"), 201},
                          {"one request", false, QStringLiteral("upload"), 0, QStringLiteral("list"), 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setResumable(c.resumable);
        outcomes.clear();
        // Each case gets its own title, "resumable.bin" and "one-request.bin", so that the count
        // of items by title isn't mixed between cases.
        const QString name = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".bin");
        const qsizetype before = uploadRequests().size();
        server.faults().setDropMidBody(c.route, 1, c.skip);
        ASSERT_TRUE(upload({sourceFile(name, patterned(7000))}));
        ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));
        EXPECT_TRUE(outcomes.first().error.isNull()) << outcomes.first().error.localizedDescription().toStdString();
        EXPECT_EQ(outcomes.first().statusWhenTold, QGDataEntryDocBaseProxy::Uploaded);
        // No fixed number is expected here, since a session's status queries are among these
        // requests. What matters is that the figure is the same after the engine has settled.
        const qsizetype sent = uploadRequests().size() - before;
        const QList<DocsService::RecordedRequest> seen = server.requests();
        // Looks through all the server's requests, because a look-up is not in uploadRequests().
        // The record still holds the first case's requests in the second, but the two cases differ
        // in route and status, so neither counts the other's confirmation.
        const qsizetype confirmations = std::count_if(seen.cbegin(), seen.cend(), [&](const DocsService::RecordedRequest &request) {
            const bool statusQuery = request.method == "PUT" && request.bodySize == 0;
            const bool lookUp = request.method == "GET" && request.query.contains(QLatin1String("title-exact=true"));
            return request.route == c.confirmingRoute && (statusQuery || lookUp) && request.status == c.confirmingStatus;
        });
        EXPECT_EQ(confirmations, 1);

        // Once the engine has nothing left to do, nothing was sent again.
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(uploadRequests().size() - before, sent);
        EXPECT_EQ(itemsTitled(name).size(), 1u);
        // The completion was called once, not again after the confirmation.
        EXPECT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.first().document->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
        EXPECT_TRUE(manager()->uploadQueuesAreEmpty());
        // The next case sets its own fault and must not meet what is left of this one.
        server.faults().clear();
    }
    EXPECT_TRUE(posted.errors.isEmpty());
}

TEST_F(FileUploadTest, ANetworkLossParksEveryQueuedUploadUntilTheServiceIsReachable)
{
    QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, nullptr,
                                                    [&](const Notification &notification) {
                                                        // The sender's address is the key into statuses; the
                                                        // new status is appended, so each list reads as that
                                                        // document's history.
                                                        auto *document = qobject_cast<QGDataEntryDocBaseProxy *>(notification.object);
                                                        statuses[document].append(
                                                            notification.userInfo.value(QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey).toInt());
                                                    });
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths.append(sourceFile(QStringLiteral("file%1.bin").arg(i), patterned(300 + i)));
    // The first file's request is lost with its connection (twice, as
    // QtNetwork sends it again once by itself), and the network with it.
    server.faults().setDropBeforeAnswer(QStringLiteral("upload"), 2);
    ASSERT_TRUE(upload(paths));
    // value(0) gives a null pointer for an empty list, which the next line can report; first()
    // would not allow that.
    const QGDocProxyPtr failed = manager()->runningFileUploads().value(0);
    ASSERT_TRUE(failed);
    // This copy keeps the five proxies alive while statuses is keyed by their addresses. Its order
    // is that of paths, which the loop at the end relies on when it takes queued[i] for paths[i].
    const QList<QGDocProxyPtr> queued = manager()->activeFileUploads();
    ASSERT_EQ(queued.size(), 5);
    // Only after upload() has returned: offline at the call, the entry check would refuse the
    // whole batch and nothing would be queued.
    online = false;

    ASSERT_TRUE(testwait::waitFor([&] { return toldOf(paths.first()); }, 20000));
    const QList<QGDocProxyPtr> parked = manager()->failedFileUploadsPendingRetry();
    // All five, though only the first had a request fail: the four still waiting are parked with
    // it instead of each running into the same loss.
    ASSERT_EQ(parked.size(), 5);
    EXPECT_EQ(parked.first(), failed);
    for (const QGDocProxyPtr &upload : parked) {
        // The parked entries are the same objects as those queued before, not new placeholders.
        EXPECT_TRUE(queued.contains(upload));
        EXPECT_EQ(upload->transferStatus(), QGDataEntryDocBaseProxy::UploadError);
    }
    EXPECT_TRUE(manager()->activeFileUploads().isEmpty());
    EXPECT_TRUE(manager()->networkWasDisconnectedWhileUploading());
    EXPECT_EQ(outcomes.first().error.domain(), NSURLErrorDomain);
    EXPECT_TRUE(QGSyncManager::isNetworkLoss(outcomes.first().error));

    // While the service is out of reach they stay where they are, retry after retry.
    ASSERT_TRUE(testwait::waitPast(intervalMs(4 * manager()->uploadRetryInterval())));
    EXPECT_EQ(manager()->failedFileUploadsPendingRetry().size(), 5);
    // Status 0 marks the dropped requests of the first file. Any other status would mean that a
    // retry got through while the network was off.
    for (const DocsService::RecordedRequest &request : uploadRequests())
        EXPECT_EQ(request.status, 0);

    // The retries notice the change by themselves; the test doesn't call the manager to resume.
    online = true;
    const auto allUploaded = [&] {
        return std::all_of(paths.cbegin(), paths.cend(), [&](const QString &path) {
            // The error has to be null as well, because the failure told for the first file stays
            // in outcomes next to its later success.
            return std::any_of(outcomes.cbegin(), outcomes.cend(), [&](const Outcome &o) { return o.path == path && o.error.isNull(); });
        });
    };
    ASSERT_TRUE(testwait::waitFor(allUploaded, 20000));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::count_if(outcomes.cbegin(), outcomes.cend(), [&](const Outcome &o) { return o.path == paths[i] && o.error.isNull(); }), 1);
        EXPECT_EQ(itemsTitled(QStringLiteral("file%1.bin").arg(i)).size(), 1u);
        // For a document that posted nothing, the map makes an empty list; indexOf then gives -1
        // and the assertion below stops the test before last() is called on it.
        const QList<int> seen = statuses[queued[i].get()];
        const qsizetype waited = seen.indexOf(QGDataEntryDocBaseProxy::UploadError);
        ASSERT_GE(waited, 0);
        // The status right after the error must be the queued one: a parked upload goes back
        // through the queue before it runs again.
        EXPECT_EQ(seen.value(waited + 1), QGDataEntryDocBaseProxy::QueuedForUpload);
        EXPECT_EQ(seen.last(), QGDataEntryDocBaseProxy::Uploaded);
    }
    EXPECT_TRUE(manager()->failedFileUploadsPendingRetry().isEmpty());
    EXPECT_FALSE(manager()->networkWasDisconnectedWhileUploading());
    EXPECT_FALSE(manager()->delayedCheckingUploadQueues());
}

TEST_F(FileUploadTest, AnUploadRunningWhenTheMachineSleptIsConfirmedAfterWaking)
{
    // The service takes the file at once but answers late: the machine sleeps meanwhile.
    server.faults().setDelay(QStringLiteral("upload"), 5000);
    const QString path = sourceFile(QStringLiteral("asleep.bin"), patterned(2000));
    ASSERT_TRUE(upload({path}));
    const QGDocProxyPtr running = manager()->runningFileUploads().value(0);
    ASSERT_TRUE(running);
    // Both conditions are needed before the sleep: the document exists on the server, and the
    // client has sent all its bytes. Only the delayed answer is then outstanding.
    ASSERT_TRUE(testwait::waitFor([&] { return !itemsTitled(QStringLiteral("asleep.bin")).empty() && running->transferProgress() >= 1.0; }, 20000));
    manager()->systemWillSleep();
    manager()->systemResumedFromSleep();
    // The request that was waiting is no longer counted as running after waking, so the outcome
    // below has to come from finding the document on the server.
    EXPECT_FALSE(manager()->isRunningFileUpload(running));

    ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));
    EXPECT_TRUE(outcomes.first().error.isNull()) << outcomes.first().error.localizedDescription().toStdString();
    EXPECT_EQ(running->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    EXPECT_EQ(itemsTitled(QStringLiteral("asleep.bin")).size(), 1u);
    // One request in all: the file was confirmed and not sent a second time.
    EXPECT_EQ(uploadRequests().size(), 1);
}

TEST_F(FileUploadTest, AServerRefusalFailsTheUploadForGood)
{
    // The account information was not fetched, so the service itself refuses the file.
    server.setUploadAny(email, false);
    const QString path = sourceFile(QStringLiteral("refused.zip"), "PK");
    QList<QGDocProxyPtr> failedWhenPosted;
    // The list is read inside the handler, so that it shows what a listener sees at the moment of
    // the signal. With observer as the context object, the connection ends when observer is
    // destroyed.
    QObject::connect(manager(), &QGSyncManager::failedFileUploadsChanged, &observer,
                     [&] { failedWhenPosted = manager()->failedFileUploads(); });
    ASSERT_TRUE(upload({path}));
    ASSERT_TRUE(testwait::waitFor([&] { return !outcomes.isEmpty(); }, 20000));
    const Outcome told = outcomes.first();
    EXPECT_EQ(told.path, path);
    EXPECT_EQ(told.error.code(), 403);
    // The failed list holds just this upload, and it is the same document that the completion was
    // given.
    EXPECT_EQ(failedWhenPosted, QList<QGDocProxyPtr>{told.document});
    EXPECT_EQ(told.document->transferError().code(), 403);
    // A 403 is an answer from the service and not a network loss, so the upload isn't parked for
    // the retries.
    EXPECT_TRUE(manager()->failedFileUploadsPendingRetry().isEmpty());
    ASSERT_EQ(posted.errors.size(), 1);
    EXPECT_EQ(posted.errors.first().errorLevel(), 1);
    EXPECT_EQ(posted.errors.first().message(), QStringLiteral("File upload failed."));

    // It is not tried again on its own; withdrawn, it is gone from every list.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(uploadRequests().size(), 1);
    // Until this call the refused upload is kept as failed, and it has to be withdrawn explicitly
    // for the queues to count as empty.
    manager()->removeTransferForFile(told.document);
    EXPECT_TRUE(manager()->uploadQueuesAreEmpty());
}
