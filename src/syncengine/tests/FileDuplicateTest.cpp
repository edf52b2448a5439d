// Copies of documents against the local document service: the export of a
// document downloaded and uploaded again as a new document, its title, its
// kind, its folder, what lands in the library, and every way it can end.

#include "SyncEngineFixture.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "docs-service/DocsAccount.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <algorithm>

namespace {

using Kind = DocsService::Kind;

// Counts what an added document counts; every other counter is left alone.
class CountingUsage : public QGEngineUsageCounters {
public:
    // These three add up over a whole test and are not cleared between table cases, so a check
    // made after several copies sees the sum of them.
    int filesAdded = 0;
    int itemsUploaded = 0;
    quint64 sizeUploaded = 0;
    // Collecting answers yes while sending, further down, answers no: the engine may count, but is
    // told that nothing is due to go out.
    bool shouldCollectPhoneHomeAnalytics() const override { return true; }
    void loadPhoneHomeAnalyticsInfo() override {}
    void savePhoneHomeAnalyticsInfo() override {}
    void setLastLoginDate(const QDateTime &) override {}
    void incrementTotalItemsDownloaded() override {}
    void incrementTotalItemsUploaded() override { ++itemsUploaded; }
    void incrementNumberOfFilesAdded() override { ++filesAdded; }
    void incrementNumberOfRestoredItemsFromTrash() override {}
    void incrementNumberOfRestoredItemsFromRevision() override {}
    void incrementNumberOfOpensThroughDashboard() override {}
    void incrementTotalSizeDownloaded(quint64) override {}
    void incrementTotalSizeUploaded(quint64 bytes) override { sizeUploaded += bytes; }
    QDateTime lastSyncDate() const override { return {}; }
    void setLastSyncDate(const QDateTime &) override {}
    bool shouldSendPhoneHomeAnalytics() const override { return false; }
    void sendPhoneHomeAnalytics() override {}
};

// What a copy's callbacks heard, in order.
struct Heard {
    // Takes "started" and "finished" as they come, so comparing the whole list shows a callback
    // that was missed, repeated or called out of order.
    QStringList events;
    QGDocProxyPtr source;
    QGDocProxyPtr copy;
    QCError error;
    // Stays -1 until the finished callback runs. The status is taken inside that callback because
    // the sync cycle may move it on soon after, for instance from ToBeSynced to Local.
    int statusWhenFinished = -1;
    bool localWhenFinished = false;
};

} // namespace

// Works on entries made in memory, with no engine or service running. The appended text goes
// before the last extension, after a space: "v1.2 notes.txt" with "(2)" gives "v1.2 notes
// (2).txt", so the dot in "v1.2" is not taken for the start of an extension.
TEST(FileDuplicateTitleTest, TheTitleFollowsTheExtensionOptionAndTheAppendedText)
{
    // The kind term picks the entry's class, and the class supplies the default extension: "Plan"
    // as a standard document gives ".doc", "Budget" as a spreadsheet gives ".xls", and a file
    // entry has none to give.
    const auto entry = [](const QString &title, const QString &kind) {
        const GDataEntryDocBasePtr made = GDataEntryDocBase::documentEntryForKindTerm(kind);
        made->setTitleWithString(title);
        return made;
    };
    const QString file = GDataEntryFileDoc::kind();
    const QString document = GDataEntryStandardDoc::kind();
    const struct {
        QString title;
        QString kind;
        int option;
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Plan.doc"), file, QGSyncManager::TitleExtension, QStringLiteral("copy"), QStringLiteral("Plan copy.doc")},
        {QStringLiteral("Plan.doc"), file, QGSyncManager::NoExtension, QStringLiteral("copy"), QStringLiteral("Plan copy")},
        {QStringLiteral("Plan.doc"), file, QGSyncManager::TitleExtension, QString(), QStringLiteral("Plan.doc")},
        // A file's class has no default extension: the title's own is dropped.
        {QStringLiteral("Plan.doc"), file, QGSyncManager::DefaultExtension, QStringLiteral("copy"), QStringLiteral("Plan copy")},
        {QStringLiteral("Plan"), document, QGSyncManager::DefaultExtension, QStringLiteral("copy"), QStringLiteral("Plan copy.doc")},
        {QStringLiteral("Budget"), GDataEntrySpreadsheetDoc::kind(), QGSyncManager::DefaultExtension, QString(), QStringLiteral("Budget.xls")},
        // A title without an extension takes none under the title's option.
        {QStringLiteral("Plan"), document, QGSyncManager::TitleExtension, QStringLiteral("copy"), QStringLiteral("Plan copy")},
        {QStringLiteral("Plan"), document, QGSyncManager::NoExtension, QString(), QStringLiteral("Plan")},
        {QStringLiteral("v1.2 notes.txt"), file, QGSyncManager::TitleExtension, QStringLiteral("(2)"), QStringLiteral("v1.2 notes (2).txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.title + QLatin1Char('/') + QString::number(c.option) + QLatin1Char('/') + c.text).toStdString());
        // The function gets the entry rather than the bare title because DefaultExtension needs
        // the class. An empty text adds no space either: "Plan.doc" under TitleExtension stays
        // "Plan.doc".
        EXPECT_EQ(QGSyncManager::fileNameForExtensionOptions(c.option, c.text, *entry(c.title, c.kind)), c.expected);
    }
}

// Starts each test from a library in step with the service: a native document, a plain file and a
// folder, the documents already downloaded. Tests start a copy through the manager, find its
// placeholder among the active creations, spin until it ends, then compare three sides: the
// service's items and recorded requests, the library's files, and the callbacks, errors and
// activity counts gathered here.
class FileDuplicateTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        // With resumable uploads off a copy goes up through the "upload" route, which tests that
        // look at this route's requests rely on. The folder test turns the option on for its
        // chunked case.
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), false);
        // The data layer is handed the address of a member of this fixture, so TearDown has to
        // take it back before the fixture is destroyed.
        QGDataLayer::setUsageCounters(&usage);
        plan = server.addDocument(email, Kind::Document, QStringLiteral("Plan"), "<p>Quarterly plan</p>");
        notes = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), notesBytes);
        folder = server.addFolder(email, QStringLiteral("Projects"));
        // The policy is chosen before the engine starts, so that the first cycle already brings
        // the documents in. The copies need sources that have a path and a local file.
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        // Settling first keeps the initial downloads apart from what a test measures: errors and
        // activities are observed from here on, and a copy finds its source at rest.
        ASSERT_TRUE(waitSettled());
        ASSERT_TRUE(proxy(plan) && proxy(notes) && proxy(folder));
        recordErrors();
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // Registered after the first sync, so the two counters start at zero for the copies: one
        // that runs to its end adds one to each, a refused one leaves both alone.
        center.addObserver(&observer, QGSyncManagerActivityAddedNotification, nullptr, [this](const Notification &) { ++added; });
        center.addObserver(&observer, QGSyncManagerActivityRemovedNotification, nullptr, [this](const Notification &) { ++removed; });
    }

    void TearDown() override
    {
        // Both registrations hang on the one observer object and go together. Their callbacks hold
        // this fixture, so they must be gone before it is.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        QGDataLayer::setUsageCounters(nullptr);
        SyncEngineFixture::TearDown();
    }

    // A copy through the general entry point, its callbacks recorded into `heard`.
    QGDocProxyPtr duplicate(const QGDocProxyPtr &source, int conversion, int extension, const QString &text, QCError *error = nullptr)
    {
        // The null fourth argument is the destination folder: these copies go to no folder in
        // particular. The result is not looked at here; a refusal shows as a null placeholder from
        // this helper, and in the error if the manager sets one.
        manager()->duplicateDocument(
            source, conversion, extension, nullptr, text, error,
            [this](const QGDocProxyPtr &from, const QGDocProxyPtr &copy) {
                heard.events.append(QStringLiteral("started"));
                heard.source = from;
                heard.copy = copy;
            },
            [this](const QGDocProxyPtr &from, const QGDocProxyPtr &copy, const QCError &failure) {
                heard.events.append(QStringLiteral("finished"));
                heard.source = from;
                heard.copy = copy;
                heard.error = failure;
                // Status and local file are read at the moment of the call, to show what the copy
                // itself had done by then, before the normal cycle adds anything.
                heard.statusWhenFinished = copy->transferStatus();
                // An empty path is ruled out first: a copy not written into the library may have
                // none, and that has to count as not local.
                heard.localWhenFinished = !copy->localPath().isEmpty() && QFileInfo::exists(copy->localPath());
            });
        // Gives null when no copy is active, as after a refusal. It takes the first creation in
        // the list, so tests run one copy at a time.
        return manager()->activeFileCreations().value(0);
    }

    // The placeholder of the copy just started, and the temporary file its export goes to.
    static QGDocProxyPtr startedCopy(QString *temporary)
    {
        // To be called right after the start, while the export is still being fetched: the
        // temporary path is known from the running fetcher alone, and without one it comes back
        // empty.
        const QGDocProxyPtr copy = manager()->activeFileCreations().value(0);
        const GDataHTTPFetcherPtr fetcher = copy ? copy->downloadFetcher().value<GDataHTTPFetcherPtr>() : nullptr;
        *temporary = fetcher ? fetcher->downloadPath() : QString();
        return copy;
    }

    // True for success and failure alike: UploadError and DownloadError count as ended, so the
    // caller still has to check the status or the new resource ID.
    static bool copyEnded(const QGDocProxyPtr &copy)
    {
        return !manager()->isActiveFileCreation(copy) && copy->transferStatus() != QGDataEntryDocBaseProxy::Downloading
               && copy->transferStatus() != QGDataEntryDocBaseProxy::Uploading;
    }

    QList<DocsService::RecordedRequest> requestsOf(const QString &route) const
    {
        QList<DocsService::RecordedRequest> out;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            if (request.route == route)
                out.append(request);
        }
        return out;
    }

    int exportsOf(const QString &resourceID) const
    {
        // Everything after the first colon: "document:abc" becomes "abc", the form in which the
        // export request's query carries the id.
        const QString key = resourceID.section(QLatin1Char(':'), 1);
        const QList<DocsService::RecordedRequest> exports = requestsOf(QStringLiteral("export"));
        return int(std::count_if(exports.cbegin(), exports.cend(),
                                 [&](const DocsService::RecordedRequest &r) { return r.query.contains(QStringLiteral("id=") + key); }));
    }

    // Counts requests, not copies. A chunked upload may take several, so the sum tells nothing
    // sent from something sent on either route, and equals the number of copies just for plain
    // uploads.
    int uploadsSeen() const { return int(requestsOf(QStringLiteral("upload")).size() + requestsOf(QStringLiteral("resumable")).size()); }

    QByteArray serverContent(const QString &resourceID)
    {
        const DocsItem *item = server.item(email, resourceID);
        // An unknown document reads as empty bytes, the same as an empty one. Tests therefore
        // check the item itself, or the content's beginning, as well.
        return item ? server.store().read(item->content) : QByteArray();
    }

    const QByteArray notesBytes = "first line\nsecond line\n";
    QString plan;
    QString notes;
    QString folder;
    CountingUsage usage;
    Heard heard;
    // Serves as the key under which the notification callbacks are registered and removed; it has
    // no behaviour of its own.
    QObject observer;
    int added = 0;
    int removed = 0;
};

// Follows one copy from placeholder to finished document. The placeholder is without identity
// during the export and gains its resource ID, path and file pair after the upload, while
// remaining the same proxy object throughout.
TEST_F(FileDuplicateTest, AnOfficeCopyOfANativeDocumentLandsAsAFileInTheLibrary)
{
    const QGDocProxyPtr source = proxy(plan);
    const QString sourcePath = source->path();
    // Taken before the copy starts, to be compared at the end: the export for the copy goes to a
    // temporary file and must leave the source's own local file alone.
    const QByteArray sourceBytes = readAll(source->localPath());
    ASSERT_FALSE(sourceBytes.isEmpty());

    QCError error;
    ASSERT_TRUE(manager()->createAsNewOfficeDocument(source, nullptr, QStringLiteral("copy"), &error));
    EXPECT_TRUE(error.isNull());
    QString temporary;
    const QGDocProxyPtr copy = startedCopy(&temporary);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(temporary.isEmpty());
    // The placeholder names no document yet: it has no path of its own, least of all the source's.
    EXPECT_EQ(copy->transferStatus(), QGDataEntryDocBaseProxy::Downloading);
    EXPECT_EQ(copy->representedObject()->title(), QStringLiteral("Plan copy.doc"));
    EXPECT_TRUE(copy->resourceID().isEmpty());
    EXPECT_TRUE(copy->path().isEmpty());
    // The copy shows among the activities although it has no resource ID or path yet, so it needs
    // an activity ID to be known by.
    EXPECT_FALSE(copy->activityID().isEmpty());
    EXPECT_TRUE(manager()->activities().contains(copy));
    EXPECT_EQ(added, 1);

    ASSERT_TRUE(spinUntil([&] { return copyEnded(copy); }));
    ASSERT_EQ(copy->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(QFileInfo::exists(temporary));
    const QString id = copy->resourceID();
    // The prefix tells that the service stored a file and did not turn the upload back into a
    // native document, which would have given a "document:" ID.
    ASSERT_TRUE(id.startsWith(QLatin1String("file:"))) << id.toStdString();
    // The library looks the new ID up to the very placeholder. A second proxy for the same
    // document would leave those who hold the first one with a stale object.
    EXPECT_EQ(dataLayer().docProxyWithResourceID(id), copy);

    // On the server a file with the export's content (the service exports a document as RTF under .doc).
    const DocsItem *item = server.item(email, id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title, QStringLiteral("Plan copy.doc"));
    const QByteArray exported = serverContent(id);
    EXPECT_TRUE(exported.startsWith("{\\rtf1")) << exported.constData();
    EXPECT_TRUE(exported.contains("Quarterly plan"));
    const QList<DocsService::RecordedRequest> uploads = requestsOf(QStringLiteral("upload"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().query.contains(QLatin1String("convert=false"))) << uploads.first().query.toStdString();

    // In the library the same bytes, paired with the new document, kept as a first revision.
    const QString path = QLatin1Char('/') + id + QStringLiteral("/Plan copy.doc");
    // A document's file lies in a folder named after its resource ID, so the path could not be
    // formed before the service had answered the upload.
    EXPECT_EQ(copy->path(), path);
    EXPECT_EQ(readAll(libraryRoot() + path), exported);
    const QCSyncFilePairPtr pair = manager()->filePairWithRelativePath(path);
    ASSERT_TRUE(pair);
    // The pair's remote side has to lead back to this proxy; otherwise the next cycle would treat
    // the file and the document as unrelated.
    EXPECT_EQ(QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile()), copy);
    EXPECT_EQ(copy->createdRevisionsCount(), 1u);
    EXPECT_EQ(usage.filesAdded, 1);
    EXPECT_EQ(usage.itemsUploaded, 1);
    // The size counted is that of the exported bytes sent, not of the native document's content or
    // the source's local file.
    EXPECT_EQ(usage.sizeUploaded, quint64(exported.size()));

    // Nothing goes either way afterwards, and the source is as it was.
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(copy->transferStatus(), QGDataEntryDocBaseProxy::Uploaded);
    // The copy's bytes are already in the library, so the cycle that discovers the new document
    // must find both sides in step and not download it again.
    EXPECT_EQ(exportsOf(id), 0);
    // Still the one upload of the copy: the file newly written into the library was not mistaken
    // for a local edit and sent a second time.
    EXPECT_EQ(uploadsSeen(), 1);
    EXPECT_EQ(source->path(), sourcePath);
    EXPECT_EQ(source->transferStatus(), QGDataEntryDocBaseProxy::Local);
    EXPECT_EQ(readAll(source->localPath()), sourceBytes);
    EXPECT_TRUE(manager()->filePairWithRelativePath(sourcePath));
    EXPECT_TRUE(posted.errors.isEmpty());
}

// Goes through the general entry point, where conversion and extension are chosen separately.
// ConvertGoogleDocuments keeps both kinds as they were: the native plan comes back as a document,
// the text file as a file.
TEST_F(FileDuplicateTest, TheOptionsDecideTheCopysKindTitleAndWhetherItIsWrittenLocally)
{
    const struct {
        const char *what;
        QString source;
        int conversion;
        int extension;
        QString text;
        QString title;
        QString kind;
        int status;
    } cases[] = {
        // A Google-format copy: no extension, converted, left to the normal cycle.
        {"google copy of a file", notes, QGSyncManager::AlwaysConvert, QGSyncManager::NoExtension, QStringLiteral("copy"),
         QStringLiteral("notes copy"), QStringLiteral("document"), QGDataEntryDocBaseProxy::ToBeSynced},
        // As a restore from the trash does it: each keeps its kind and title.
        {"native document kept native", plan, QGSyncManager::ConvertGoogleDocuments, QGSyncManager::TitleExtension, QString(),
         QStringLiteral("Plan"), QStringLiteral("document"), QGDataEntryDocBaseProxy::ToBeSynced},
        {"file kept a file", notes, QGSyncManager::ConvertGoogleDocuments, QGSyncManager::TitleExtension, QString(),
         QStringLiteral("notes.txt"), QStringLiteral("file"), QGDataEntryDocBaseProxy::Uploaded},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the second case would find "finished" already in the list, skip its
        // wait and check the results of the case before.
        heard = Heard();
        const QGDocProxyPtr source = proxy(c.source);
        const QString sourcePath = source->path();
        const QGDocProxyPtr copy = duplicate(source, c.conversion, c.extension, c.text);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(spinUntil([&] { return heard.events.contains(QStringLiteral("finished")); }));
        EXPECT_EQ(heard.events, (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
        EXPECT_EQ(heard.source, source);
        EXPECT_EQ(heard.copy, copy);
        EXPECT_TRUE(heard.error.isNull()) << heard.error.localizedDescription().toStdString();
        // A file copy ends as Uploaded with its bytes in place. A native one ends as ToBeSynced,
        // since its local form still has to be downloaded by the policy.
        EXPECT_EQ(heard.statusWhenFinished, c.status);
        // Only a file copy is written into the library by the copy itself.
        EXPECT_EQ(heard.localWhenFinished, c.status == QGDataEntryDocBaseProxy::Uploaded);

        const DocsItem *item = server.item(email, copy->resourceID());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, c.title);
        EXPECT_EQ(item->kind, c.kind);
        if (c.kind == QLatin1String("file")) {
            EXPECT_EQ(serverContent(copy->resourceID()), notesBytes);
            EXPECT_EQ(readAll(copy->localPath()), notesBytes);
        } else {
            // The documents provider picks the new document up and the policy brings it in.
            EXPECT_TRUE(spinUntil([&] { return copy->transferStatus() == QGDataEntryDocBaseProxy::Local; }));
        }
        // A copy with the source's title and kind takes nothing of the source's sync state.
        EXPECT_EQ(source->path(), sourcePath);
        // Two documents now may share title and kind, so the source's pair is looked up again:
        // pairing goes by the path with the resource ID in it, and the copy must not have taken it
        // over.
        EXPECT_TRUE(manager()->filePairWithRelativePath(sourcePath));
        EXPECT_EQ(source->transferStatus(), QGDataEntryDocBaseProxy::Local);
        // Revisions are the caller's to make, not the copy's.
        if (c.kind == QLatin1String("file")) {
            EXPECT_EQ(copy->createdRevisionsCount(), 0u);
        }
    }
    // The general entry point does not count added files either; three copies leave the counter at
    // 0, where a single createAsNewOfficeDocument raises it to 1.
    EXPECT_EQ(usage.filesAdded, 0);
    EXPECT_TRUE(posted.errors.isEmpty());
}

TEST_F(FileDuplicateTest, ACopyIntoAFolderIsPostedToTheFolder)
{
    const struct {
        const char *what;
        bool google;
        bool chunked;
        QString route;
        QString convert;
        QString kind;
    } cases[] = {
        {"google copy", true, false, QStringLiteral("upload"), QStringLiteral("convert=true"), QStringLiteral("document")},
        {"office copy", false, false, QStringLiteral("upload"), QStringLiteral("convert=false"), QStringLiteral("file")},
        // A file goes in chunks, streamed from the export's file.
        {"office copy in chunks", false, true, QStringLiteral("resumable"), QStringLiteral("convert=false"), QStringLiteral("file")},
    };
    // The bare key without "folder:", because the request path may carry the colon plain or
    // percent-encoded and both spellings are accepted below.
    const QString folderKey = folder.section(QLatin1Char(':'), 1);
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), c.chunked);
        // The first two cases share the "upload" route. Skipping the requests already seen, none
        // for the first case and one for the second, leaves those of the current copy.
        const qsizetype before = requestsOf(c.route).size();
        // Each copy of the same plan gets its own number, 1 to 3, as the appended text, which
        // keeps the titles apart.
        const QString text = QString::number(++index);
        const bool started = c.google ? manager()->createAsNewGoogleDocument(proxy(plan), proxy(folder), text, nullptr)
                                      : manager()->createAsNewOfficeDocument(proxy(plan), proxy(folder), text, nullptr);
        ASSERT_TRUE(started);
        const QGDocProxyPtr copy = manager()->activeFileCreations().value(0);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(spinUntil([&] { return copyEnded(copy); }));
        ASSERT_FALSE(copy->resourceID().isEmpty());

        const DocsItem *item = server.item(email, copy->resourceID());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, c.kind);
        // The folder is the single parent and the copy is not in the root as well: it was created
        // inside the folder, not created first and then filed.
        EXPECT_EQ(item->parents, QStringList{folder});
        EXPECT_FALSE(item->inRoot);
        const QList<DocsService::RecordedRequest> sent = requestsOf(c.route).mid(before);
        ASSERT_FALSE(sent.isEmpty());
        // The first request is the one that names the folder and the conversion. In a chunked
        // upload further requests may follow it, and they are not checked for either.
        EXPECT_EQ(sent.first().method, QByteArray("POST"));
        EXPECT_TRUE(sent.first().path.contains(QStringLiteral("folder%3A") + folderKey + QStringLiteral("/contents"))
                    || sent.first().path.contains(QStringLiteral("folder:") + folderKey + QStringLiteral("/contents")))
            << sent.first().path.toStdString();
        EXPECT_TRUE(sent.first().query.contains(c.convert)) << sent.first().query.toStdString();
        if (!c.google) {
            EXPECT_EQ(readAll(copy->localPath()), serverContent(copy->resourceID()));
        }
    }
    EXPECT_TRUE(posted.errors.isEmpty());
}

// Goes through the refusals in turn: no network, no export format, an account that takes no
// arbitrary files. The closing checks cover them all: no callback, activity, export or upload came
// of any.
TEST_F(FileDuplicateTest, RefusedCopiesStartNothing)
{
    const QString readme = server.addFile(email, QStringLiteral("README"), QStringLiteral("text/plain"), "read me");
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    ASSERT_TRUE(proxy(readme));
    // Taken after README has been downloaded, since that and the first sync made export requests
    // of their own.
    const qsizetype exportsBefore = requestsOf(QStringLiteral("export")).size();

    // Captured by reference, so setting it to true later brings the network back without
    // installing another source.
    bool online = false;
    QGDataLayer::setNetworkCommunicationAllowedSource([&online] { return online; });
    QCError error;
    EXPECT_FALSE(manager()->createAsNewGoogleDocument(proxy(plan), nullptr, QString(), &error));
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    EXPECT_EQ(error.code(), QCURLErrorNetworkConnectionLost);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File download failed."));
    // Cleared so that the code checked next was set by the second call and not left over from the
    // first.
    error = QCError();
    duplicate(proxy(notes), QGSyncManager::NeverConvert, QGSyncManager::TitleExtension, QString(), &error);
    EXPECT_EQ(error.code(), QCURLErrorNetworkConnectionLost);
    online = true;

    // No class default and no extension in the title: no format to export in, and nothing said.
    error = QCError();
    duplicate(proxy(readme), QGSyncManager::NeverConvert, QGSyncManager::TitleExtension, QString(), &error);
    EXPECT_TRUE(error.isNull());

    // An account that takes no arbitrary files makes no Office copy: the refusal is posted.
    ASSERT_TRUE(spinUntil([] { return !dataLayer().refreshingAccountInfo(); }));
    // Changed while no account refresh is running: an answer already on its way could still carry
    // the old setting.
    server.setUploadAny(email, false);
    UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
    dataLayer().refreshAccountInfo();
    // The entry is asked for first, so that having no account information at all is not taken for
    // an account without the right.
    ASSERT_TRUE(spinUntil([] { return dataLayer().accountMetadataEntry() && !dataLayer().accountSupportsUploadingArbitraryFiles(); }));
    // With no error argument to fill, the refusal has to show up among the posted errors.
    EXPECT_FALSE(manager()->createAsNewOfficeDocument(proxy(plan), nullptr, QStringLiteral("copy"), nullptr));
    ASSERT_EQ(posted.errors.size(), 1);
    EXPECT_EQ(posted.errors.first().domain(), QGSyncManagerErrorDomain);
    EXPECT_EQ(posted.errors.first().code(), QGSyncManager::OfficeCopyUnsupportedError);
    EXPECT_EQ(posted.errors.first().errorLevel(), 1);

    // A copy started by mistake would need time to show, so the engine is left to come to rest
    // before the absence of requests is checked.
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(heard.events.isEmpty());
    EXPECT_TRUE(manager()->activeFileCreations().isEmpty());
    EXPECT_EQ(added, 0);
    EXPECT_EQ(requestsOf(QStringLiteral("export")).size(), exportsBefore);
    EXPECT_EQ(uploadsSeen(), 0);
}

// The order of the cases matters: the first takes away the folder and still needs the plan as its
// source, the second takes away the plan and uses no folder.
TEST_F(FileDuplicateTest, AFailedCopyIsReportedAndLeavesNothingBehind)
{
    const struct {
        const char *what;
        bool google;
        bool intoFolder;
        QString vanished;
        int status;
        QString callerMessage;
    } cases[] = {
        // The copy cannot be filed: the folder is gone from the server.
        {"folder vanished", true, true, folder, QGDataEntryDocBaseProxy::UploadError, QStringLiteral("Document conversion failed.")},
        // The export cannot be downloaded: the source is gone from the server.
        {"source vanished", false, false, plan, QGDataEntryDocBaseProxy::DownloadError, QStringLiteral("Creating new Office document failed.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        posted.errors.clear();
        const QGDocProxyPtr source = proxy(plan);
        const QStringList filesBefore = libraryFiles();
        // Counted before the removal. If 3 items stood there, 2 must be left at the end: the
        // vanished one is missing and the failed copy has added none.
        const int itemsBefore = server.store().account(email)->itemCount();
        // Removed in the service's store behind the engine's back. The proxies still exist, so the
        // copy starts as usual and fails when the service answers 404.
        server.store().account(email)->remove(c.vanished);
        const QGDocProxyPtr destination = c.intoFolder ? proxy(folder) : QGDocProxyPtr();
        const bool started = c.google ? manager()->createAsNewGoogleDocument(source, destination, QStringLiteral("copy"), nullptr)
                                      : manager()->createAsNewOfficeDocument(source, destination, QStringLiteral("copy"), nullptr);
        ASSERT_TRUE(started);
        QString temporary;
        const QGDocProxyPtr copy = startedCopy(&temporary);
        ASSERT_TRUE(copy);
        // Waits for the message meant for the user rather than for the copy's end, as both reports
        // are examined below.
        ASSERT_TRUE(spinUntil([&] { return !posted.withMessage(c.callerMessage).isEmpty(); }));

        EXPECT_EQ(copy->transferStatus(), c.status);
        EXPECT_FALSE(manager()->isActiveFileCreation(copy));
        EXPECT_FALSE(QFileInfo::exists(temporary));
        // Told twice: in the background for the placeholder, to the user for the source.
        const QList<QCError> background = posted.withMessage(QStringLiteral("Error occurred while creating new document"));
        ASSERT_EQ(background.size(), 1);
        EXPECT_EQ(background.first().errorLevel(), 0);
        EXPECT_EQ(background.first().code(), 404);
        // The two reports differ in their item: the background one names the placeholder, the one
        // for the user names the source, a document the user knows.
        EXPECT_EQ(background.first().item().value<QGDocProxyPtr>(), copy);
        const QList<QCError> told = posted.withMessage(c.callerMessage);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.first().errorLevel(), 1);
        EXPECT_EQ(told.first().code(), 404);
        EXPECT_EQ(told.first().item().value<QGDocProxyPtr>(), source);

        EXPECT_EQ(server.store().account(email)->itemCount(), itemsBefore - 1);
        // Neither a half-made copy appears nor does the source's local file go, even where the
        // source has vanished from the service.
        EXPECT_EQ(libraryFiles(), filesBefore);
        EXPECT_EQ(usage.filesAdded, 0);
    }
}

TEST_F(FileDuplicateTest, ACancelledCopyStopsAndTellsItsCaller)
{
    constexpr int kExportDelayMs = 300;
    server.faults().setDelay(QStringLiteral("export"), kExportDelayMs);
    // The first sync has already exported the plan, so the copy's own request shows as a rise over
    // this number.
    const int exportsBefore = exportsOf(plan);
    const QGDocProxyPtr copy = duplicate(proxy(plan), QGSyncManager::NeverConvert, QGSyncManager::DefaultExtension, QString());
    ASSERT_TRUE(copy);
    QString temporary;
    ASSERT_EQ(startedCopy(&temporary), copy);
    // The request has reached the service, which holds its answer back for 300 ms; the cancel
    // below thus meets a download under way and not one still to be sent.
    ASSERT_TRUE(spinUntil([&] { return exportsOf(plan) > exportsBefore; }));

    manager()->removeTransferForFile(copy);
    EXPECT_FALSE(manager()->isActiveFileCreation(copy));
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(copy->downloadFetcher().isNull());
    // No event loop runs between the cancel and this check: the finished callback is called from
    // within removeTransferForFile itself.
    EXPECT_EQ(heard.events, (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
    EXPECT_EQ(heard.error.domain(), NSURLErrorDomain);
    EXPECT_EQ(heard.error.code(), QCURLErrorCancelled);

    // The export's answer comes and goes unheard: nothing is uploaded, nothing
    // kept. The service answers once its delay is over; the answer then has a
    // moment to arrive, and whatever it would set going is done once the
    // engine has nothing left to do.
    ASSERT_TRUE(testwait::waitPast(kExportDelayMs + 200));
    ASSERT_TRUE(waitSettled());
    // The late answer must not call the finished callback again; started and finished remain the
    // two events.
    EXPECT_EQ(heard.events.size(), 2);
    EXPECT_EQ(uploadsSeen(), 0);
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(copy->resourceID().isEmpty());
    // A cancel is told to the copy's own callback as an error, but is not posted as one.
    EXPECT_TRUE(posted.errors.isEmpty());
}
