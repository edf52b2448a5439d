// The volume's delegate driven directly, without a mount, over the real
// engine signed in to the local document service: how it keeps its tree in
// step with the engine (reloads, removals, upload placeholders, display
// settings), how it resolves root-level and scratch names, and the answers of
// its file-system calls where only the delegate decides them.
#include "DiskVolumeFixture.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "disk/QGDApplication.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "platform/UserDefaults.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncManager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Paths in these tests start at the root of the volume. Files made at the root land in the first
// group and folders made there in the second.
const QString kAllItems = QStringLiteral("/All Items");
const QString kMyFolders = QStringLiteral("/My Folders");

// For listings whose order is not under test. The list is taken by value, so the caller's own
// keeps its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The error number the kernel would hand the caller.
int errnoOf(const QCError &error)
{
    // errnoForError answers in the negative form FUSE uses, such as -ENOENT, and the minus sign
    // turns it back into the ENOENT the tests name.
    return -GMUserFileSystem::errnoForError(error, EIO);
}

class FileSystemDelegateTest : public DiskVolumeFixture {
protected:
    void SetUp() override
    {
        // The helper's own defaults domain is the standard one, as in the helper.
        QGDApplication::initialize();
        DiskVolumeFixture::SetUp();
        // A failed ASSERT in the base class leaves only the base SetUp, so this one has to look
        // for it and stop by itself.
        if (HasFatalFailure())
            return;
        // One request per upload, so the upload route alone can be slowed.
        UserDefaults::standard().setValue(QStringLiteral("QGShouldUseResumableUploads"), false);
    }

    void TearDown() override
    {
        // The delegate was given a pointer to the engine's data layer, so it goes before the base
        // class takes the engine down.
        delegate.reset();
        DiskVolumeFixture::TearDown();
    }

    // The engine settled, then the delegate made as a mount makes it.
    void startDelegate(bool displayNonLocalDocuments = true)
    {
        // An ASSERT in here returns to the test and does not end it, which is why each caller
        // checks HasFatalFailure() right afterwards.
        startEngine();
        ASSERT_TRUE(waitSettled());
        // These are set once the engine has settled and before a test uploads anything, so they
        // hold for each upload a test makes.
        manager()->setPostLinkCheckInterval(0.01);
        manager()->setActiveFileUploadsNoticeDelay(0.05);
        manager()->setDelayedFileUploadsBatchSize(0);
        // Stored before the delegate is made, so its first load already follows the setting: with
        // false, documents that are not local are left out of the listings.
        UserDefaults::standard().setValue(QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey, displayNonLocalDocuments);
        delegate = std::make_unique<QGDocsFileSystemDelegate>(&dataLayer());
        QGDocsFileSystemContext::Timing timing;
        timing.readTimeout = 10000;
        // Several tests depend on this delay running on the event loop: a new file that is removed
        // or replaced before the loop runs again is not sent, however long the calls in between
        // take.
        timing.uploadDelay = 200;
        timing.pendingRetry = 100;
        delegate->context()->setTiming(timing);
        // Takes in the documents the engine already has, so the tree is filled when a test starts.
        ASSERT_TRUE(delegate->fileSystemLoaded());
    }

    QGDocsFileSystemHierarchy &delegateTree() { return delegate->fileSystemHierarchy(); }
    // Looks in the tree itself, without the delegate's mapping of names. After "/All Items/x.tmp"
    // is created, this finds "/All Items/.x.tmp" and not the plain name, while attributes()
    // answers for the plain name too.
    QGDocsFileSystemNodePtr nodeAt(const QString &path) { return delegateTree().nodeForPath(path); }

    QStringList list(const QString &path)
    {
        QCError error;
        // A missing folder gives a list with one odd entry, so it cannot pass for an empty folder
        // in a test that expects isEmpty().
        return delegate->contentsOfDirectoryAtPath(path, &error).value_or(QStringList {QStringLiteral("<no such folder>")});
    }

    std::optional<QVariantMap> attributes(const QString &path)
    {
        QCError error;
        // Looks the item up by path alone, with no open handle. No value means that the volume has
        // no such item.
        return delegate->attributesOfItemAtPath(path, GMUserData(), &error);
    }

    // Creates, writes and closes a file through the volume, as `cp` does.
    bool writeNewFile(const QString &path, const QByteArray &bytes, QCError *error)
    {
        // Creates the file, writes everything in one call at offset 0 and releases the handle. The
        // result is false when the creation fails or fewer bytes were written than given, and the
        // error is the one of the failing call.
        GMFileOpenInfo info;
        info.flags = O_RDWR | O_CREAT;
        GMUserData handle;
        if (!delegate->createFileAtPath(path, {{NSFilePosixPermissions, 0644}}, info, &handle, error))
            return false;
        // Empty content makes no write call at all, as `touch` would. Then 0 written equals the
        // size 0 and the result is true.
        const qint64 written = bytes.isEmpty() ? 0 : delegate->writeFileAtPath(path, handle, bytes.constData(), bytes.size(), 0, error);
        // Released after a failed write too, so the handle does not stay open.
        delegate->releaseFileAtPath(path, handle);
        return written == bytes.size();
    }

    // Reads the whole file through the volume on a thread of its own, as the
    // volume's threads do: a download needs this thread's event loop.
    QByteArray readThroughVolume(const QString &path, QCError *error = nullptr)
    {
        // Opens, reads to the end and releases on the worker, and brings the bytes and the error
        // back as a pair. A failed open returns no bytes and its error.
        auto reading = std::async(std::launch::async, [this, path] {
            std::pair<QByteArray, QCError> result;
            GMFileOpenInfo info;
            info.flags = O_RDONLY;
            GMUserData handle;
            if (!delegate->openFileAtPath(path, info, &handle, &result.second))
                return result;
            QByteArray buffer(65536, '\0');
            for (qint64 offset = 0;;) {
                const qint64 got = delegate->readFileAtPath(path, handle, buffer.data(), buffer.size(), offset, &result.second);
                // 0 is the end of the file and a negative count an error, and both end the loop. A
                // file of 5 bytes takes two calls: 5 bytes at offset 0, then 0 at offset 5.
                if (got <= 0)
                    break;
                result.first.append(buffer.constData(), got);
                offset += got;
            }
            delegate->releaseFileAtPath(path, handle);
            return result;
        });
        // The main thread runs its events while it polls with a wait of zero. Blocking in get() at
        // once would stop the download the worker is waiting for.
        EXPECT_TRUE(spinUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto [bytes, failure] = reading.get();
        if (error)
            *error = failure;
        return bytes;
    }

    // The document read once through the volume, so its library file exists.
    void makeLocal(const QString &path, const QByteArray &expected)
    {
        QCError error;
        ASSERT_EQ(readThroughVolume(path, &error), expected) << error.localizedDescription().toStdString();
        // The node can turn local a little after the read returns. It is looked up afresh each
        // time, because a reload may put another node at the path.
        ASSERT_TRUE(spinUntil([&] { return nodeAt(path) && nodeAt(path)->isLocal(); })) << path.toStdString();
    }

    // What the data layer does when the server sends a newer entry with another title.
    void retitleProxy(const QString &resourceID, const QString &title)
    {
        const QGDocProxyPtr document = proxy(resourceID);
        ASSERT_TRUE(document);
        // The title is changed on a copy, so the entry the volume has already shown stays as it
        // was until the proxy is switched. The tree goes on showing the old title until it is
        // reloaded.
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(document->representedObject()->copy());
        ASSERT_TRUE(entry);
        entry->setTitleWithString(title);
        document->switchRepresentedObject(entry);
    }

    // Matches by title alone, so items in the trash and folders are included. Callers to whom that
    // matters check it themselves.
    QList<const DocsItem *> serverItemsTitled(const QString &title)
    {
        QList<const DocsItem *> out;
        for (const DocsItem *item : server.store().account(email)->items()) {
            if (item->title == title)
                out.append(item);
        }
        return out;
    }

    bool serverHasFile(const QString &title, const QByteArray &bytes)
    {
        const QList<const DocsItem *> items = serverItemsTitled(title);
        // Exactly one item may have the title, so a file that was sent twice fails here even when
        // its bytes are right.
        return items.size() == 1 && server.store().read(items.first()->content) == bytes;
    }

    int uploadRequests() const
    {
        int count = 0;
        // Adds 1 for each request on either upload route. As SetUp turns resumable uploads off,
        // one sent file counts as one request.
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == QLatin1String("upload") || request.route == QLatin1String("resumable");
        return count;
    }

    std::unique_ptr<QGDocsFileSystemDelegate> delegate;
};

// --- the tree and the engine ----------------------------------------------------------

TEST_F(FileSystemDelegateTest, ABurstOfDocumentChangesIsAppliedInOneReloadAndToldInOneRefreshThreeSecondsLater)
{
    // Kept in alphabetical order, because they are compared with a sorted listing. ids follows the
    // same order, so one index serves both lists.
    const QStringList titles {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    QStringList ids;
    for (const QString &title : titles)
        ids << server.addDocument(email, DocsService::Document, title, "<p>words</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sorted(list(kAllItems)), titles);
    // Listed folders are what a refresh tells the kernel about.
    list(QStringLiteral("/Google Docs"));
    // The first load's refresh has run: none is pending.
    ASSERT_TRUE(spinUntil([&] { return !delegate->refreshingMountedVolume(); }));
    // The nodes are held so that their dates can be read after two reloads. The test therefore
    // also relies on the group nodes staying the same objects.
    const QGDocsFileSystemNodePtr allItems = nodeAt(kAllItems);
    const QGDocsFileSystemNodePtr googleDocs = nodeAt(QStringLiteral("/Google Docs"));
    ASSERT_TRUE(allItems && googleDocs);

    // Every change of the burst arrives before the event loop runs again.
    QStringList renamed;
    for (int i = 0; i < ids.size(); ++i) {
        renamed << titles.at(i) + QStringLiteral(" v2");
        retitleProxy(ids.at(i), renamed.last());
    }
    // The event loop has not run since the changes, so the listing must still show the old titles.
    // The changes are only collected until a reload applies them.
    EXPECT_EQ(sorted(list(kAllItems)), titles) << "applied one change at a time";

    // Two clocks: the wall clock is compared with the modification dates of the folders, and the
    // elapsed timer measures the wait unaffected by clock changes.
    const QDateTime reloadedAt = QDateTime::currentDateTimeUtc();
    QElapsedTimer sinceReload;
    sinceReload.start();
    delegate->reloadFileSystem();
    EXPECT_EQ(sorted(list(kAllItems)), renamed);
    EXPECT_TRUE(delegate->refreshingMountedVolume());

    // A later change joins the refresh already waiting instead of putting it
    // off. It comes halfway through the wait, on a timer due before the
    // refresh's own, so the refresh is still waiting however late both fire.
    const int refreshDelay = int(QGDocsFileSystemDelegate::RefreshMountedVolumeDelay * 1000);
    // A tenth of the delay is allowed for timers that fire early. With a delay of 3000 ms that is
    // 300 ms: the second reload comes at about 1500 ms, and the refresh must come no earlier than
    // 2700 ms and before about 1500 + 2700 = 4200 ms. A refresh put off by the second reload would
    // come at about 4500 ms.
    const int early = refreshDelay / 10;
    qint64 secondReloadAt = -1;
    bool waitingAtSecondReload = false;
    // Precise, so that it fires close to half the delay. A late one would eat into the time in
    // which the refresh is still waiting.
    QTimer::singleShot(refreshDelay / 2, Qt::PreciseTimer, [&] {
        secondReloadAt = sinceReload.elapsed();
        // Read before the second reload, which could itself start a refresh and so hide that the
        // first had already run.
        waitingAtSecondReload = delegate->refreshingMountedVolume();
        retitleProxy(ids.first(), QStringLiteral("Alpha v3"));
        delegate->reloadFileSystem();
    });
    ASSERT_TRUE(spinUntil([&] { return secondReloadAt >= 0; }));
    EXPECT_TRUE(waitingAtSecondReload) << "refreshed before " << secondReloadAt << " ms";
    EXPECT_TRUE(list(kAllItems).contains(QStringLiteral("Alpha v3")));

    ASSERT_TRUE(spinUntil([&] { return !delegate->refreshingMountedVolume(); }));
    const qint64 refreshedAt = sinceReload.elapsed();
    EXPECT_GE(refreshedAt, refreshDelay - early);
    // The bound is counted from when the second reload really ran, not from when it was due, so a
    // slow machine does not fail the check.
    EXPECT_LT(refreshedAt, secondReloadAt + refreshDelay - early) << "the later change postponed the refresh";
    // One refresh took every noted folder at once.
    const QDateTime told = allItems->lastModificationDate();
    // Checked first, because an invalid date would make the comparisons below say nothing.
    EXPECT_TRUE(told.isValid());
    EXPECT_GE(told, reloadedAt.addMSecs(refreshDelay - early));
    // The same instant on both folders means one pass over the listed folders, not a refresh for
    // each.
    EXPECT_EQ(googleDocs->lastModificationDate(), told);
}

TEST_F(FileSystemDelegateTest, ADocumentChangedAndThenRemovedBeforeTheReloadEndsRemoved)
{
    const QString alpha = server.addDocument(email, DocsService::Document, QStringLiteral("Alpha"), "<p>a</p>");
    const QString beta = server.addDocument(email, DocsService::Document, QStringLiteral("Beta"), "<p>b</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    // Held beyond the removal, so that its title can still be read once it is out of the tree.
    const QGDocsFileSystemNodePtr shown = nodeAt(kAllItems + QStringLiteral("/Alpha"));
    ASSERT_TRUE(shown);

    retitleProxy(alpha, QStringLiteral("Alpha renamed"));
    retitleProxy(beta, QStringLiteral("Beta renamed"));
    // The removal comes while the title change is still waiting to be applied. The reload must not
    // bring the document back by working through that older change.
    dataLayer().removeDocProxyWithResourceID(alpha);
    delegate->reloadFileSystem();

    EXPECT_FALSE(delegateTree().nodeWithID(alpha));
    // The title of the detached node shows the order inside the reload: had the change been
    // applied before the removal, it would read "Alpha renamed".
    EXPECT_EQ(shown->nodeTitle(), QStringLiteral("Alpha")) << "refreshed before it was removed";
    EXPECT_FALSE(attributes(kAllItems + QStringLiteral("/Alpha")));
    EXPECT_FALSE(attributes(kAllItems + QStringLiteral("/Alpha renamed")));
    // The other change of the same batch is applied, so the removal did not drop the whole batch.
    EXPECT_EQ(list(kAllItems), QStringList {QStringLiteral("Beta renamed")});
    // A later reload does not bring it back either.
    delegate->reloadFileSystem();
    EXPECT_FALSE(delegateTree().nodeWithID(alpha));
}

TEST_F(FileSystemDelegateTest, AnEngineUploadShowsAsAPlaceholderUntilItEndsAndAVolumeUploadGetsNone)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>e</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    // Until the server has given an ID, a node's ID is its own path. A placeholder is therefore
    // found by path and by ID alike, and a leading "/" in an ID marks an item that is not on the
    // server yet.
    const auto expectPlaceholder = [&](const QString &path, const QString &uploadedFile) {
        const QGDocsFileSystemNodePtr placeholder = nodeAt(path);
        ASSERT_TRUE(placeholder) << path.toStdString();
        EXPECT_EQ(placeholder->nodeID(), path);
        EXPECT_EQ(placeholder->nodeClass(), QGDocsFileSystemGDataEntryNewUploadFileClass);
        EXPECT_TRUE(placeholder->isBrokenAtPath(path));
        EXPECT_EQ(placeholder->localPath(), uploadedFile);
        EXPECT_TRUE(list(kAllItems).contains(QCPathUtils::lastPathComponent(path)));
    };

    // A file the engine uploads for someone else (a drop on the main window).
    const QString source = QDir::home().filePath(QStringLiteral("dropped/notes.txt"));
    writeFile(source, "engine bytes");
    // Slow enough for the placeholder to be seen and for a removal to be tried while the file is
    // still being sent.
    server.faults().setDelay(QStringLiteral("upload"), 1500);
    bool uploaded = false;
    QCError error;
    ASSERT_TRUE(manager()->uploadFilesAtPaths({source}, false, QUrl(), &error,
                                              [&](const QString &, const QGDocProxyPtr &, const QCError &) { uploaded = true; }))
        << error.localizedDescription().toStdString();
    const QString placeholderPath = kAllItems + QStringLiteral("/notes.txt");
    // Stops at whichever comes first. The next check then tells an upload that was too quick from
    // a placeholder that did not show.
    ASSERT_TRUE(spinUntil([&] { return nodeAt(placeholderPath) || uploaded; }));
    ASSERT_FALSE(uploaded) << "the upload ended before its placeholder showed";
    expectPlaceholder(placeholderPath, source);
    // It is the engine's upload: the volume cannot take it back.
    EXPECT_FALSE(delegate->removeItemAtPath(placeholderPath, &error));
    // EBUSY, as for the volume's own files while they are being sent.
    EXPECT_EQ(errnoOf(error), EBUSY);

    ASSERT_TRUE(spinUntil([&] { return uploaded; }));
    EXPECT_FALSE(delegateTree().nodeWithID(placeholderPath));
    // The path may by now hold the uploaded document or nothing yet, and both are right. Only an
    // ID that still starts with "/" would mean that the placeholder was left behind.
    const QGDocsFileSystemNodePtr after = nodeAt(placeholderPath);
    EXPECT_TRUE(!after || !after->nodeID().startsWith(QLatin1Char('/'))) << "the placeholder is still shown";
    EXPECT_TRUE(serverHasFile(QStringLiteral("notes.txt"), "engine bytes"));

    // A title with a "/" shows under its volume name, as documents do.
    const QGDocProxyPtr activity = QGDataEntryDocBaseProxy::create();
    // No upload runs for this activity. Posting the manager's own notifications by hand shows that
    // they alone add the placeholder and take it away.
    const auto entry = GDataEntryFileDoc::documentEntry();
    entry->setTitleWithString(QStringLiteral("Q1/Q2 plan.txt"));
    activity->setRepresentedObject(entry);
    // The placeholder takes its local path from this property, which expectPlaceholder compares
    // with the source file.
    activity->setProperty(source, QStringLiteral("uploadPath"));
    NotificationCenter::defaultCenter().post(QGSyncManagerActivityAddedNotification, activity.data());
    // A "/" cannot be part of a file name, so "Q1/Q2 plan.txt" appears as "Q1:Q2 plan.txt". Left
    // as it was, the title would read as a folder "Q1" with a file in it.
    const QString mappedPath = kAllItems + QStringLiteral("/Q1:Q2 plan.txt");
    expectPlaceholder(mappedPath, source);
    NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, activity.data());
    EXPECT_FALSE(nodeAt(mappedPath));
    EXPECT_FALSE(list(kAllItems).contains(QStringLiteral("Q1:Q2 plan.txt")));

    // The volume's own new file is already shown: its upload adds nothing beside it.
    server.faults().setDelay(QStringLiteral("upload"), 1000);
    const QString mine = kAllItems + QStringLiteral("/mine.txt");
    ASSERT_TRUE(writeNewFile(mine, "volume bytes", &error)) << error.localizedDescription().toStdString();
    // This node must live through the whole upload: when the server answers, its ID changes from
    // the path to the document's ID, and no second node takes its place.
    const QGDocsFileSystemNodePtr own = nodeAt(mine);
    ASSERT_TRUE(own);
    QStringList seen;
    // Runs on every turn of the wait, so it collects the bad listings to report them together at
    // the end. Both a second name such as "mine (2).txt" and another node at the path count as
    // bad.
    const auto shownAlone = [&] {
        const QStringList names = list(kAllItems);
        const auto copies = std::count_if(names.cbegin(), names.cend(), [](const QString &name) { return name.startsWith(QLatin1String("mine")); });
        if (copies != 1 || nodeAt(mine) != own)
            seen << names.join(QLatin1Char('|'));
    };
    ASSERT_TRUE(spinUntil([&] {
        shownAlone();
        // The upload is over for the volume once the node has a server ID and the data layer knows
        // a document with that ID.
        return !own->nodeID().startsWith(QLatin1Char('/')) && proxy(own->nodeID());
    }));
    // The data layer now lists the uploaded document as well, so this reload is where a second
    // node for it could appear.
    delegate->reloadFileSystem();
    shownAlone();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(serverHasFile(QStringLiteral("mine.txt"), "volume bytes"));
}

TEST_F(FileSystemDelegateTest, TheRootListsTheTwelveGroupsAndTheAdvancedLayoutAddsSixSubGroups)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>e</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList topLevel {QStringLiteral("All Items"),      QStringLiteral("Google Docs"),     QStringLiteral("Office Files"),
                                QStringLiteral("All Documents"),  QStringLiteral("All Presentations"), QStringLiteral("All Spreadsheets"),
                                QStringLiteral("Other Files"),    QStringLiteral("Starred"),         QStringLiteral("Hidden"),
                                QStringLiteral("Trash"),          QStringLiteral("My Folders"),      QStringLiteral("Folders Shared With Me")};
    // Compared without sorting: the order of the groups at the root is part of what is checked.
    EXPECT_EQ(list(QStringLiteral("/")), topLevel);
    // This provider always shows the advanced layout: six sub-groups, each under two groups.
    EXPECT_EQ(delegate->createCustomRootNodes().size(), 18);
    // 12 groups and 6 sub-groups make 18 root nodes, although the root lists only 12. The folders
    // below show 3 + 3 + 2 + 2 + 2 = 12 entries, which is each of the 6 sub-groups twice.
    EXPECT_EQ(delegateTree().rootNodes().size(), 18);
    struct Umbrella {
        const char *path;
        const char *subGroups;
    };
    for (const Umbrella &u : {Umbrella {"/Google Docs", "Google Documents|Google Presentations|Google Spreadsheets"},
                              Umbrella {"/Office Files", "Excel Spreadsheets|Powerpoint Presentations|Word Documents"},
                              Umbrella {"/All Documents", "Google Documents|Word Documents"},
                              Umbrella {"/All Presentations", "Google Presentations|Powerpoint Presentations"},
                              Umbrella {"/All Spreadsheets", "Excel Spreadsheets|Google Spreadsheets"}}) {
        SCOPED_TRACE(u.path);
        EXPECT_EQ(sorted(list(QString::fromUtf8(u.path))), sorted(QString::fromUtf8(u.subGroups).split(QLatin1Char('|'))));
    }
}

TEST_F(FileSystemDelegateTest, ChangedDisplaySettingsShowAtOnceWithoutTheDelayedRefresh)
{
    server.addFile(email, QStringLiteral("remote.txt"), QStringLiteral("text/plain"), "far away");
    server.addFile(email, QStringLiteral("near.txt"), QStringLiteral("text/plain"), "close by");
    // Starts with documents that are not local left out, so one file has to be read before
    // anything is listed.
    startDelegate(false);
    ASSERT_FALSE(HasFatalFailure());
    // The file is not listed yet and still opens by its path: the setting affects what is listed,
    // not what can be looked up.
    makeLocal(kAllItems + QStringLiteral("/near.txt"), "close by");
    ASSERT_EQ(list(kAllItems), QStringList {QStringLiteral("near.txt")});
    const QGDocsFileSystemNodePtr allItems = nodeAt(kAllItems);
    ASSERT_TRUE(allItems);

    // Both directions, so the second round shows that a file which is not local leaves the listing
    // again.
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display);
        // Cordwyn rewrites the helper's defaults, then says so on the bus.
        UserDefaults::standard().setValue(QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey, display);
        // Taken in each round, so the folder's date has to be renewed by this change and not by
        // the one before.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        delegate->fileSystemPreferencesChangedNotification();
        const QStringList expected = display ? QStringList {QStringLiteral("near.txt"), QStringLiteral("remote.txt")}
                                             : QStringList {QStringLiteral("near.txt")};
        EXPECT_EQ(sorted(list(kAllItems)), expected);
        // Nothing is left waiting: the refresh was made inside the call, where a reload would have
        // put it off.
        EXPECT_FALSE(delegate->refreshingMountedVolume());
        EXPECT_GE(allItems->lastModificationDate(), before) << "the listed folder was not refreshed at once";
    }
}

// --- the first load -------------------------------------------------------------------------

// While the account's documents are taken in for the first time (here: its
// first fetch of the list, under way), a listing and a lookup of a name not
// in the tree wait for them, off the main thread only, and answer the tree
// as loaded; a wait that runs out ends the waiting for the volume.
TEST_F(FileSystemDelegateTest, ListingsAndLookupsDuringTheFirstLoadWaitForItWithinABound)
{
    const QString alpha = server.addDocument(email, DocsService::Document, QStringLiteral("Alpha"), "<p>a</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const auto startFirstFetch = [] {
        // The flags are set without their signals, so nothing reacts to them and the delegate
        // finds a first fetch under way. The signals work again when the lambda returns.
        const QSignalBlocker quiet(&dataLayer());
        dataLayer().setRefreshingDocList(true);
        dataLayer().setIsFirstFileListRefresh(true);
    };
    startFirstFetch();
    const auto onWorker = [](auto call) { return std::async(std::launch::async, std::move(call)); };
    // A wait of zero only asks whether the answer is there, so it can be polled from the event
    // loop.
    const auto ready = [](const auto &future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };

    // The main thread, which completes the load, never waits.
    EXPECT_EQ(list(kAllItems), QStringList {QStringLiteral("Alpha")});
    // The listing above was answered while the load was still open, which shows that the main
    // thread did not wait. A wait there would block the thread that has to finish the load.
    EXPECT_FALSE(delegate->firstLoadComplete());
    auto listing = onWorker([this] { return list(kAllItems); });
    auto lookup = onWorker([this] { return attributes(kAllItems + QStringLiteral("/Beta")).has_value(); });
    // Alpha is already in the tree, so this lookup has its answer. Beta, looked up just above, is
    // not there and has to wait for the load.
    auto present = onWorker([this] { return attributes(kAllItems + QStringLiteral("/Alpha")).has_value(); });
    ASSERT_TRUE(spinUntil([&] { return ready(present); }));
    EXPECT_TRUE(present.get()) << "a name in the tree waits for nothing";
    // Both wait for the load, well within the bound: nothing answers before it is done.
    ASSERT_TRUE(spinUntil([&] { return delegate->firstLoadWaiters() == 2; }));
    // Meaningful only because both waiters were counted first. Without that, the calls could be
    // unanswered simply because their threads had not started.
    EXPECT_FALSE(ready(listing));
    EXPECT_FALSE(ready(lookup));

    // The fetch brings the document under another title, and ends once the
    // documents it did not list were looked up.
    retitleProxy(alpha, QStringLiteral("Beta"));
    // The end of the refresh alone does not complete the load. That takes the notification posted
    // below, which is why the state is checked in between.
    dataLayer().setRefreshingDocList(false);
    EXPECT_FALSE(delegate->firstLoadComplete());
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFinishedNotification, &dataLayer());
    EXPECT_TRUE(delegate->firstLoadComplete());
    ASSERT_TRUE(spinUntil([&] { return ready(listing) && ready(lookup); }));
    // Beta and no longer Alpha: the waiting call built its answer after the load and did not keep
    // what it saw on entering.
    EXPECT_EQ(listing.get(), QStringList {QStringLiteral("Beta")});
    EXPECT_TRUE(lookup.get());
    EXPECT_EQ(delegate->firstLoadWaiters(), 0);

    // A first load that never ends: the wait is given up after the bound,
    // once for the volume.
    delegate = std::make_unique<QGDocsFileSystemDelegate>(&dataLayer());
    // A short bound on a new delegate, because the first one has completed its load and would not
    // wait again.
    delegate->setFirstLoadWaitMsec(300);
    startFirstFetch();
    QElapsedTimer waited;
    waited.start();
    auto stuck = onWorker([this] { return list(kAllItems); });
    ASSERT_TRUE(spinUntil([&] { return ready(stuck); }));
    // A lower limit only. It proves that the call did wait, while an upper limit would depend on
    // the speed of the machine.
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_EQ(stuck.get(), QStringList {QStringLiteral("Beta")});
    // Running out of time counts as completing the load, so later calls go ahead without a wait of
    // their own.
    EXPECT_TRUE(delegate->firstLoadComplete());
    auto after = onWorker([this] { return attributes(kAllItems + QStringLiteral("/Gamma")).has_value(); });
    // The main thread blocks here without running its events, so the lookup must be able to answer
    // without them.
    EXPECT_EQ(after.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "waited again";
    dataLayer().setRefreshingDocList(false);
}

// --- paths ---------------------------------------------------------------------------------

TEST_F(FileSystemDelegateTest, RootNamesLandInTheirGroupsAndScratchNamesStayHiddenAndAreNeverUploaded)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>e</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    QCError error;

    // The path as the program gives it and the path in the tree, which has a dot put in front of
    // the name. A scratch file made at the root goes to "All Items" like any other file, so
    // "/~$r.doc" becomes "/All Items/.~$r.doc".
    struct ScratchCase {
        const char *path;
        const char *stored;
    };
    for (const ScratchCase &c : {ScratchCase {"/All Items/x.tmp", "/All Items/.x.tmp"},
                                 ScratchCase {"/All Items/~$x.doc", "/All Items/.~$x.doc"},
                                 ScratchCase {"/~$r.doc", "/All Items/.~$r.doc"}}) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        // The content names the path, so reading back another case's file would show.
        const QByteArray bytes = QByteArray("scratch of ") + c.path;
        ASSERT_TRUE(writeNewFile(path, bytes, &error)) << error.localizedDescription().toStdString();
        const QGDocsFileSystemNodePtr stored = nodeAt(QString::fromUtf8(c.stored));
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isTemporaryNode());
        // The bytes lie under the scratch folder's root and not among the documents of the
        // library.
        EXPECT_TRUE(stored->localPath().startsWith(delegate->context()->temporaryFilesManager()->temporaryFolderRootPath()));
        EXPECT_FALSE(nodeAt(QCPathUtils::stringByAppendingPathComponent(QCPathUtils::stringByDeletingLastPathComponent(c.stored),
                                                                        QCPathUtils::lastPathComponent(path))))
            << "stored under its plain name";
        // The caller knows it by the name it gave.
        EXPECT_TRUE(attributes(path));
        QByteArray buffer(256, '\0');
        // Read without a handle, so the delegate has to find the file from the name the caller
        // used.
        const qint64 read = delegate->readFileAtPath(path, GMUserData(), buffer.data(), buffer.size(), 0, &error);
        // A failed read answers -1, and left(-1) would give the whole buffer. Raising it to 0
        // compares an empty array instead.
        EXPECT_EQ(buffer.left(int(qMax<qint64>(read, 0))), bytes);
    }

    // A file made at the root is a new file of "All Items".
    ASSERT_TRUE(writeNewFile(QStringLiteral("/r.txt"), "root bytes", &error)) << error.localizedDescription().toStdString();
    const QGDocsFileSystemNodePtr rootFile = nodeAt(kAllItems + QStringLiteral("/r.txt"));
    ASSERT_TRUE(rootFile);
    EXPECT_EQ(rootFile->nodeClass(), QGDocsFileSystemGDataEntryNewUploadFileClass);
    EXPECT_TRUE(attributes(QStringLiteral("/r.txt")));
    EXPECT_TRUE(list(kAllItems).contains(QStringLiteral("r.txt")));
    // The file can be reached at the root but is not listed there: the root shows its groups
    // alone.
    EXPECT_FALSE(list(QStringLiteral("/")).contains(QStringLiteral("r.txt")));
    QByteArray buffer(64, '\0');
    // 10 is the length of "root bytes". The read asks for 64 bytes and is answered with what the
    // file has.
    EXPECT_EQ(delegate->readFileAtPath(QStringLiteral("/r.txt"), GMUserData(), buffer.data(), buffer.size(), 0, &error), 10);
    EXPECT_EQ(buffer.left(10), QByteArray("root bytes"));

    // A folder made at the root is a folder of "My Folders", made on the server.
    ASSERT_TRUE(delegate->createDirectoryAtPath(QStringLiteral("/F"), {}, &error)) << error.localizedDescription().toStdString();
    ASSERT_TRUE(nodeAt(kMyFolders + QStringLiteral("/F")));
    const std::optional<QVariantMap> folder = attributes(QStringLiteral("/F"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->value(NSFileType), NSFileTypeDirectory);
    EXPECT_TRUE(list(kMyFolders).contains(QStringLiteral("F")));

    // Waits for the file's bytes, for the folder and for empty queues, so that the count of
    // uploads below is final.
    ASSERT_TRUE(spinUntil([&] {
        const QList<const DocsItem *> folders = serverItemsTitled(QStringLiteral("F"));
        return serverHasFile(QStringLiteral("r.txt"), "root bytes") && folders.size() == 1 && folders.first()->isFolder()
               && manager()->uploadQueuesAreEmpty();
    }));
    // The scratch files, closed before it, never left the machine.
    EXPECT_EQ(uploadRequests(), 1);
    // "x." is found in x.tmp and in ~$x.doc, and "~$" in both .doc names, while r.txt, F and
    // Existing contain neither.
    for (const DocsItem *item : server.store().account(email)->items())
        EXPECT_FALSE(item->title.contains(QLatin1String("x.")) || item->title.contains(QLatin1String("~$"))) << item->title.toStdString();
}

// A listing with attributes names what the plain listing names, and every
// entry that carries attributes carries what a lookup of its path answers:
// numbered twins, a local document, folders, the groups; a scratch file,
// known by another path, carries none.
TEST_F(FileSystemDelegateTest, AListingCarriesTheAttributesALookupOfEachEntryAnswers)
{
    // Two documents of one title: the volume has to tell them apart, and shows them as "Budget"
    // and "Budget (2)".
    server.addDocument(email, DocsService::Document, QStringLiteral("Budget"), "<p>one</p>");
    server.addDocument(email, DocsService::Document, QStringLiteral("Budget"), "<p>two</p>");
    server.addFile(email, QStringLiteral("Local.txt"), QStringLiteral("text/plain"), "local");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    makeLocal(kAllItems + QStringLiteral("/Local.txt"), "local");
    ASSERT_FALSE(HasFatalFailure());
    QCError error;
    ASSERT_TRUE(delegate->createDirectoryAtPath(kMyFolders + QStringLiteral("/Folder"), {}, &error));
    // Listed as ".x.tmp", the one entry of this test that starts with a dot.
    ASSERT_TRUE(writeNewFile(kAllItems + QStringLiteral("/x.tmp"), "scratch", &error)) << error.localizedDescription().toStdString();

    for (const QString &folder : {QStringLiteral("/"), kAllItems, kMyFolders}) {
        SCOPED_TRACE(folder.toStdString());
        const std::optional<QList<GMDirectoryEntry>> entries = delegate->contentsOfDirectoryWithAttributesAtPath(folder, &error);
        ASSERT_TRUE(entries);
        QStringList names;
        for (const GMDirectoryEntry &entry : *entries) {
            names.append(entry.name);
            const QString path = QCPathUtils::stringByAppendingPathComponent(folder, entry.name);
            const bool scratch = entry.name.startsWith(QLatin1Char('.'));
            // Checks both directions: a scratch entry must come without attributes and each other
            // entry must come with them.
            EXPECT_EQ(entry.attributes.isEmpty(), scratch) << path.toStdString();
            if (!entry.attributes.isEmpty()) {
                // The whole map is compared, so a value that only one of the two ways fills in
                // makes the test fail.
                EXPECT_EQ(std::optional<QVariantMap>(entry.attributes), attributes(path)) << path.toStdString();
            }
        }
        // Compared without sorting, so the two kinds of listing have to agree in order as well.
        EXPECT_EQ(names, list(folder));
    }
    const QStringList allItems = list(kAllItems);
    for (const char *name : {"Budget", "Budget (2)", "Local.txt", ".x.tmp"})
        EXPECT_TRUE(allItems.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(list(kMyFolders).contains(QStringLiteral("Folder")));
    // 5 is the length of "local". A missing item would give an empty map and so a size of 0.
    EXPECT_EQ(attributes(kAllItems + QStringLiteral("/Local.txt")).value_or(QVariantMap()).value(NSFileSize).toLongLong(), 5);
}

// A long listing handed out with its attributes is told once it is built, so
// that the helper gives the memory it took back; a short one is not.
TEST_F(FileSystemDelegateTest, ALongListingIsToldSoThatItsMemoryGoesBack)
{
    // Exactly the number at which a listing counts as long, so the test also fixes that the limit
    // itself is included.
    for (int i = 0; i < QGDocsFileSystemDelegate::LargeListingEntries; ++i)
        server.addFile(email, QStringLiteral("Report %1.txt").arg(i), QStringLiteral("text/plain"), "r");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    int told = 0;
    // Stands for this observer at the notification centre. It is removed at the end of the test,
    // because the callback writes to a local variable.
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QGDocsFileSystemLargeListingNotification, delegate.get(),
                                                    [&](const Notification &) { ++told; });
    QCError error;
    // The root holds only its groups. If this short listing were told as well, the count below
    // would be 2.
    ASSERT_TRUE(delegate->contentsOfDirectoryWithAttributesAtPath(QStringLiteral("/"), &error));
    const auto entries = delegate->contentsOfDirectoryWithAttributesAtPath(kAllItems, &error);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), QGDocsFileSystemDelegate::LargeListingEntries);
    // The notification may come after the call has returned, so the event loop is run until it is
    // there.
    EXPECT_TRUE(spinUntil([&] { return told > 0; }));
    EXPECT_EQ(told, 1);
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

// --- the file-system calls --------------------------------------------------------------

TEST_F(FileSystemDelegateTest, ReadsAndWritesOfAPathWithoutANodeAnswerENOENT)
{
    const QString folder = server.addFolder(email, QStringLiteral("P"));
    server.addFile(email, QStringLiteral("here.txt"), QStringLiteral("text/plain"), "here", {folder});
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    // Missing in a group, at the root, under a scratch name, inside a folder and below a folder
    // that does not exist. For the last one a here.txt does exist in P, so a match on the file
    // name alone would be wrong.
    for (const char *path : {"/All Items/missing.txt", "/missing.txt", "/All Items/missing.tmp", "/My Folders/P/missing.txt",
                             "/My Folders/Nowhere/here.txt"}) {
        SCOPED_TRACE(path);
        QByteArray buffer(16, 'x');
        QCError readError;
        // -1 and not 0, because a read of 0 bytes would look like an empty file to the caller.
        EXPECT_EQ(delegate->readFileAtPath(QString::fromUtf8(path), GMUserData(), buffer.data(), buffer.size(), 0, &readError), -1);
        EXPECT_EQ(errnoOf(readError), ENOENT);
        QCError writeError;
        EXPECT_EQ(delegate->writeFileAtPath(QString::fromUtf8(path), GMUserData(), buffer.constData(), buffer.size(), 0, &writeError), -1);
        EXPECT_EQ(errnoOf(writeError), ENOENT);
    }
}

// fsync reaches the file's local copy before it answers: a new file's staged
// copy and a scratch file are flushed through the program's handle; a handle
// whose descriptor is bad answers the flush's error, a path without a node
// ENOENT.
TEST_F(FileSystemDelegateTest, SynchronizingAnOpenFileFlushesItsLocalCopyAndAnswersTheFlushsError)
{
    server.addFile(email, QStringLiteral("Seed.txt"), QStringLiteral("text/plain"), "seed");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QString newFile = kAllItems + QStringLiteral("/synced.txt");
    // The first file is a new upload, the second a scratch file by the leading dot of its name.
    // Both have a local copy from the moment they are created.
    for (const QString &path : {newFile, kAllItems + QStringLiteral("/.synced scratch")}) {
        SCOPED_TRACE(path.toStdString());
        GMFileOpenInfo info;
        info.flags = O_RDWR | O_CREAT;
        GMUserData handle;
        QCError error;
        ASSERT_TRUE(delegate->createFileAtPath(path, {{NSFilePosixPermissions, 0644}}, info, &handle, &error))
            << error.localizedDescription().toStdString();
        ASSERT_EQ(delegate->writeFileAtPath(path, handle, "kept", 4, 0, &error), 4);
        const QGDocsFileSystemNodePtr node = nodeAt(path);
        ASSERT_TRUE(node && node->isLocal());
        // Once in full and once for the data only, the two requests that fsync and fdatasync make.
        for (const bool dataOnly : {false, true}) {
            EXPECT_TRUE(delegate->synchronizeFileAtPath(path, handle, dataOnly, &error)) << error.localizedDescription().toStdString();
        }
        delegate->releaseFileAtPath(path, handle);
    }

    // A descriptor no file of this process has.
    QCError error;
    // The handle's value is used as the descriptor. 1 << 24 is 16777216, far above the descriptors
    // open here, so the flush itself fails although the path has a node.
    EXPECT_FALSE(delegate->synchronizeFileAtPath(newFile, GMUserData(1 << 24), false, &error));
    EXPECT_EQ(errnoOf(error), EBADF);
    // Cleared, so that the ENOENT below cannot be a leftover of the call before.
    error = QCError();
    EXPECT_FALSE(delegate->synchronizeFileAtPath(kAllItems + QStringLiteral("/missing.txt"), GMUserData(), false, &error));
    EXPECT_EQ(errnoOf(error), ENOENT);
}

TEST_F(FileSystemDelegateTest, ANewFileIsDroppedBeforeItsUploadStartsAndRefusedWithEBUSYWhileItRuns)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>e</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    QGDocsFileSystemTemporaryFilesManager *scratch = delegate->context()->temporaryFilesManager();
    QCError error;

    // Removed before the upload delay ends (the event loop does not run in between).
    for (const QByteArray &bytes : {QByteArray(), QByteArray("written, not sent")}) {
        const QString path = kAllItems + (bytes.isEmpty() ? QStringLiteral("/touched.txt") : QStringLiteral("/written.txt"));
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(writeNewFile(path, bytes, &error)) << error.localizedDescription().toStdString();
        const QGDocsFileSystemNodePtr node = nodeAt(path);
        ASSERT_TRUE(node);
        // Noted before the removal, as the test has to look for the file when its node is gone
        // from the tree.
        const QString scratchFile = node->localPath();
        ASSERT_TRUE(QFileInfo::exists(scratchFile));
        EXPECT_TRUE(delegate->removeItemAtPath(path, &error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(nodeAt(path));
        EXPECT_FALSE(attributes(path));
        EXPECT_FALSE(QFileInfo::exists(scratchFile));
        // Gone from the list of new uploads too. If it stayed there, the end of the upload delay
        // would still find it.
        EXPECT_FALSE(scratch->allNewUploads().contains(std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(node)));
    }

    // Removed while the engine sends it: refused, and the upload goes on.
    server.faults().setDelay(QStringLiteral("upload"), 1500);
    const QString busy = kAllItems + QStringLiteral("/busy.txt");
    ASSERT_TRUE(writeNewFile(busy, "on its way", &error));
    const auto node = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(nodeAt(busy));
    ASSERT_TRUE(node);
    // Also ends if the upload is already over, which the next line reports as such and not as a
    // timeout.
    ASSERT_TRUE(spinUntil([&] { return node->isUploading() || !node->nodeID().startsWith(QLatin1Char('/')); }));
    ASSERT_TRUE(node->nodeID().startsWith(QLatin1Char('/'))) << "the upload ended before the removal was tried";
    EXPECT_FALSE(delegate->removeItemAtPath(busy, &error));
    EXPECT_EQ(errnoOf(error), EBUSY);
    // The same node, not one made again after the refusal.
    EXPECT_EQ(nodeAt(busy), node);

    // The refused removal must not have harmed the upload: the node gets its server ID and keeps
    // its place and its content.
    ASSERT_TRUE(spinUntil([&] { return !node->nodeID().startsWith(QLatin1Char('/')) && manager()->uploadQueuesAreEmpty(); }));
    EXPECT_EQ(nodeAt(busy), node);
    EXPECT_TRUE(serverHasFile(QStringLiteral("busy.txt"), "on its way"));
    // The files removed in time were never sent.
    EXPECT_EQ(uploadRequests(), 1);
    // One upload request was counted, for busy.txt. These two lookups make sure that the removed
    // files did not reach the server in some other way.
    EXPECT_TRUE(serverItemsTitled(QStringLiteral("touched.txt")).isEmpty());
    EXPECT_TRUE(serverItemsTitled(QStringLiteral("written.txt")).isEmpty());
}

TEST_F(FileSystemDelegateTest, ARenameOntoAnEntryOfAnotherKindOrAFolderNotEmptyIsRefusedAndChangesNothing)
{
    const QString b = server.addFile(email, QStringLiteral("B.txt"), QStringLiteral("text/plain"), "b");
    const QString p = server.addFolder(email, QStringLiteral("P"));
    const QString c = server.addFile(email, QStringLiteral("C.txt"), QStringLiteral("text/plain"), "c", {p});
    const QString sub = server.addFolder(email, QStringLiteral("Sub"), {p});
    const QString full = server.addFolder(email, QStringLiteral("Full"), {p});
    const QString inFull = server.addFile(email, QStringLiteral("D.txt"), QStringLiteral("text/plain"), "d", {full});
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());

    // movedID is the item at `from` and heldID the one in the way at `onto`. Both have to be found
    // where they were after the refusal.
    struct RenameCase {
        const char *from;
        const char *onto;
        QString movedID;
        QString heldID;
        int expected;
    };
    // The errors are those of rename(2): a file onto a folder is EISDIR, a folder onto a file
    // ENOTDIR, and a folder onto one that holds something ENOTEMPTY. The pairs lie within one
    // folder and across groups, as the check must not depend on where the two items are.
    for (const RenameCase &r : {RenameCase {"/My Folders/P/C.txt", "/My Folders/P/Sub", c, sub, EISDIR},
                                RenameCase {"/All Items/B.txt", "/My Folders/P/Sub", b, sub, EISDIR},
                                RenameCase {"/My Folders/P/Sub", "/My Folders/P/C.txt", sub, c, ENOTDIR},
                                RenameCase {"/My Folders/P/Sub", "/All Items/B.txt", sub, b, ENOTDIR},
                                RenameCase {"/My Folders/P/Sub", "/My Folders/P/Full", sub, full, ENOTEMPTY}}) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.onto);
        const QString from = QString::fromUtf8(r.from);
        const QString onto = QString::fromUtf8(r.onto);
        // Read from the server before the move, to be compared with what it has afterwards.
        const QString movedTitle = server.item(email, r.movedID)->title;
        const QString heldTitle = server.item(email, r.heldID)->title;
        QCError error;
        EXPECT_FALSE(delegate->moveItemAtPath(from, onto, &error));
        EXPECT_EQ(errnoOf(error), r.expected);
        // Both nodes are needed below, and a missing one would otherwise be used through a null
        // pointer.
        ASSERT_TRUE(nodeAt(from) && nodeAt(onto));
        EXPECT_EQ(nodeAt(from)->nodeID(), r.movedID);
        EXPECT_EQ(nodeAt(onto)->nodeID(), r.heldID);
        EXPECT_FALSE(nodeAt(onto)->isTrashed());
        // Nothing was asked of the server.
        EXPECT_FALSE(proxy(r.movedID)->hasRequests());
        EXPECT_FALSE(proxy(r.heldID)->hasRequests());
        EXPECT_EQ(server.item(email, r.movedID)->title, movedTitle);
        EXPECT_EQ(server.item(email, r.heldID)->title, heldTitle);
    }
    // The folder that was to be replaced still holds its document.
    EXPECT_EQ(list(kMyFolders + QStringLiteral("/P/Full")), QStringList {QStringLiteral("D.txt")});
    EXPECT_EQ(nodeAt(kMyFolders + QStringLiteral("/P/Full/D.txt"))->nodeID(), inFull);
}

TEST_F(FileSystemDelegateTest, ARenameOntoADocumentReplacesItAndTheReplacedDocumentGoesToTheTrash)
{
    const QString a = server.addFile(email, QStringLiteral("A.txt"), QStringLiteral("text/plain"), "a");
    const QString b = server.addFile(email, QStringLiteral("B.txt"), QStringLiteral("text/plain"), "b");
    const QString p = server.addFolder(email, QStringLiteral("P"));
    const QString c = server.addFile(email, QStringLiteral("C.txt"), QStringLiteral("text/plain"), "c", {p});
    const QString d = server.addFile(email, QStringLiteral("D.txt"), QStringLiteral("text/plain"), "d", {p});
    const QString e = server.addFile(email, QStringLiteral("E.txt"), QStringLiteral("text/plain"), "e");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    // A new file not sent yet (the event loop does not run until it is replaced).
    QCError error;
    // Not sent while the test prepares and replaces it, because the upload delay needs the event
    // loop.
    ASSERT_TRUE(writeNewFile(kAllItems + QStringLiteral("/fresh.txt"), "never sent", &error)) << error.localizedDescription().toStdString();

    struct ReplaceCase {
        const char *from;
        const char *onto;
        QString movedID;
        QString replacedID;  // empty: a new file, only dropped
    };
    // A replacement within "All Items", one within a folder, and one whose target the server has
    // not seen.
    const QList<ReplaceCase> cases = {{"/All Items/A.txt", "/All Items/B.txt", a, b},
                                      {"/My Folders/P/C.txt", "/My Folders/P/D.txt", c, d},
                                      {"/All Items/E.txt", "/All Items/fresh.txt", e, QString()}};
    for (const ReplaceCase &r : cases) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.onto);
        const QString from = QString::fromUtf8(r.from);
        const QString onto = QString::fromUtf8(r.onto);
        const QString folder = QCPathUtils::stringByDeletingLastPathComponent(onto);
        const QString name = QCPathUtils::lastPathComponent(onto);
        // Both nodes are held from before the move, so that each can be followed to where it ends
        // up.
        const QGDocsFileSystemNodePtr moved = nodeAt(from);
        const QGDocsFileSystemNodePtr replaced = nodeAt(onto);
        ASSERT_TRUE(moved && replaced);
        ASSERT_TRUE(delegate->moveItemAtPath(from, onto, &error)) << error.localizedDescription().toStdString();
        // At once: the name is the moved document's, the old one is gone from the folder.
        EXPECT_EQ(nodeAt(onto), moved);
        EXPECT_FALSE(nodeAt(from));
        // Counted and not just looked for: the new name must not appear twice while the replaced
        // document is on its way out.
        EXPECT_EQ(list(folder).count(name), 1);
        EXPECT_FALSE(list(folder).contains(QCPathUtils::lastPathComponent(from)));
        // A new file that was not sent has nothing to put in the trash, so these checks are for
        // documents of the server.
        if (!r.replacedID.isEmpty()) {
            EXPECT_TRUE(replaced->isTrashed());
            // The replaced document gives up its name as well, so the two cannot clash in a later
            // reload.
            EXPECT_NE(replaced->nodeTitle(), name);
        }
    }

    // The server: each moved document under its new name, each replaced one
    // in the trash (not deleted), the new file never sent.
    ASSERT_TRUE(spinUntil([&] {
        // Goes through all the cases on each turn and ends when every one is done, so the order in
        // which the server gets the changes does not matter.
        for (const ReplaceCase &r : cases) {
            const DocsItem *moved = server.item(email, r.movedID);
            if (!moved || moved->title != QCPathUtils::lastPathComponent(QString::fromUtf8(r.onto)))
                return false;
            const DocsItem *replaced = r.replacedID.isEmpty() ? nullptr : server.item(email, r.replacedID);
            if (!r.replacedID.isEmpty() && (!replaced || !replaced->trashed))
                return false;
        }
        return manager()->uploadQueuesAreEmpty() && !proxy(a)->hasRequests() && !proxy(b)->hasRequests();
    })) << "A: " << server.item(email, a)->title.toStdString() << ", B trashed: " << server.item(email, b)->trashed;
    EXPECT_EQ(server.item(email, c)->parents, QStringList {p});
    // Renaming changes titles and not content, so nothing is uploaded, and fresh.txt was dropped
    // before it was due.
    EXPECT_EQ(uploadRequests(), 0);
    // The one item of this title is the former E.txt. A second would mean that the dropped file
    // had been sent after all.
    EXPECT_EQ(serverItemsTitled(QStringLiteral("fresh.txt")).size(), 1);

    // Reloads keep the names the program gave; the replaced documents are
    // in the Trash group under names of their own.
    delegate->reloadFileSystem();
    // A second reload, because a name could survive the first and still change when the tree is
    // built again from its result.
    delegate->reloadFileSystem();
    for (const ReplaceCase &r : cases) {
        SCOPED_TRACE(r.onto);
        const QGDocsFileSystemNodePtr shown = nodeAt(QString::fromUtf8(r.onto));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->nodeID(), r.movedID);
    }
    // The replaced documents have names the test does not predict, so they are recognised by their
    // IDs.
    QStringList trashedIDs;
    for (const QString &name : list(QStringLiteral("/Trash")))
        trashedIDs << nodeAt(QStringLiteral("/Trash/") + name)->nodeID();
    EXPECT_EQ(sorted(trashedIDs), sorted({b, d}));
    // The content came with the node: B.txt now reads as A's bytes.
    EXPECT_EQ(readThroughVolume(kAllItems + QStringLiteral("/B.txt")), QByteArray("a"));
}

TEST_F(FileSystemDelegateTest, AMoveToAnotherFolderUnderANewNameKeepsTheNameAsGiven)
{
    const QString p = server.addFolder(email, QStringLiteral("P"));
    const QString q = server.addFolder(email, QStringLiteral("Q"));
    const QString doc = server.addFile(email, QStringLiteral("ext-a.txt"), QStringLiteral("text/plain"), "moved bytes", {p});
    const QString top = server.addFile(email, QStringLiteral("top.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4 top");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());

    struct MoveCase {
        const char *from;
        const char *to;
        QString id;
        QString folderID;
    };
    // The first new name has no extension, and the second one is .txt for a PDF. In both cases no
    // extension may be added or corrected from the document's type.
    const QList<MoveCase> cases = {{"/My Folders/P/ext-a.txt", "/My Folders/Q/ext-b", doc, q},
                                   {"/All Items/top.pdf", "/My Folders/P/filed.txt", top, p}};
    for (const MoveCase &m : cases) {
        SCOPED_TRACE(m.to);
        const QString from = QString::fromUtf8(m.from);
        const QString to = QString::fromUtf8(m.to);
        const QGDocsFileSystemNodePtr node = nodeAt(from);
        ASSERT_TRUE(node);
        QCError error;
        ASSERT_TRUE(delegate->moveItemAtPath(from, to, &error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(nodeAt(to), node);
        EXPECT_EQ(node->nodeTitle(), QCPathUtils::lastPathComponent(to));
        EXPECT_FALSE(list(QCPathUtils::stringByDeletingLastPathComponent(from)).contains(QCPathUtils::lastPathComponent(from)));
    }
    for (const MoveCase &m : cases) {
        SCOPED_TRACE(m.to);
        const QString title = QCPathUtils::lastPathComponent(QString::fromUtf8(m.to));
        EXPECT_TRUE(spinUntil([&] {
            const DocsItem *item = server.item(email, m.id);
            // The parents must be exactly the new folder. An item that was added there without
            // leaving its old folder would have two.
            return item && item->title == title && item->parents == QStringList {m.folderID} && !proxy(m.id)->hasRequests();
        })) << server.item(email, m.id)->title.toStdString() << " in " << server.item(email, m.id)->parents.join(QLatin1Char(',')).toStdString();
    }
    delegate->reloadFileSystem();
    // Checked after a reload, when the names come from the engine's documents and no longer from
    // the move itself.
    EXPECT_EQ(list(kMyFolders + QStringLiteral("/Q")), QStringList {QStringLiteral("ext-b")});
    EXPECT_EQ(list(kMyFolders + QStringLiteral("/P")), QStringList {QStringLiteral("filed.txt")});
    EXPECT_EQ(readThroughVolume(kMyFolders + QStringLiteral("/Q/ext-b")), QByteArray("moved bytes"));
}

TEST_F(FileSystemDelegateTest, RemovingAnEmptyFolderSendsItToTheAccountsTrashAndFreesItsName)
{
    const QString top = server.addFolder(email, QStringLiteral("Top"));
    const QString p = server.addFolder(email, QStringLiteral("P"));
    const QString sub = server.addFolder(email, QStringLiteral("Sub"), {p});
    const QString full = server.addFolder(email, QStringLiteral("Full"));
    server.addFile(email, QStringLiteral("kept.txt"), QStringLiteral("text/plain"), "kept", {full});
    // Only hidden documents: still documents of the folder.
    const QString shy = server.addFolder(email, QStringLiteral("Shy"));
    const QString hidden = server.addFile(email, QStringLiteral("hidden.txt"), QStringLiteral("text/plain"), "h", {shy});
    // The file is hidden on the server before the engine starts, so the folder looks empty to
    // someone who sees only what is shown.
    server.setLabel(email, hidden, QStringLiteral("hidden"), true);
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());

    QCError error;
    // Full holds a file, Shy a hidden file and P a folder. Each of these is enough for ENOTEMPTY.
    for (const char *path : {"/My Folders/Full", "/My Folders/Shy", "/My Folders/P"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(delegate->removeDirectoryAtPath(QString::fromUtf8(path), &error));
        EXPECT_EQ(errnoOf(error), ENOTEMPTY);
        EXPECT_TRUE(nodeAt(QString::fromUtf8(path)));
    }
    // The first has a parent folder and the second is at the top, so both places have to let go of
    // the name.
    for (const char *path : {"/My Folders/P/Sub", "/My Folders/Top"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(delegate->removeDirectoryAtPath(QString::fromUtf8(path), &error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(nodeAt(QString::fromUtf8(path)));
        EXPECT_FALSE(attributes(QString::fromUtf8(path)));
    }
    EXPECT_EQ(sorted(list(kMyFolders)), (QStringList {QStringLiteral("Full"), QStringLiteral("P"), QStringLiteral("Shy")}));
    EXPECT_TRUE(list(kMyFolders + QStringLiteral("/P")).isEmpty());

    // In the account's trash, where they can be found again; not at the top.
    ASSERT_TRUE(spinUntil([&] {
        const DocsItem *subItem = server.item(email, sub);
        const DocsItem *topItem = server.item(email, top);
        return subItem && subItem->trashed && topItem && topItem->trashed;
    }));
    // In the trash the folder still has its parent. The volume must therefore leave it out because
    // it is trashed, not because it has moved.
    EXPECT_EQ(server.item(email, sub)->parents, QStringList {p});
    // The list is fetched again, so the next checks rest on what the server now says and not on
    // what the removal left in memory.
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    delegate->reloadFileSystem();
    EXPECT_EQ(sorted(list(kMyFolders)), (QStringList {QStringLiteral("Full"), QStringLiteral("P"), QStringLiteral("Shy")}));
    EXPECT_TRUE(list(kMyFolders + QStringLiteral("/P")).isEmpty());

    // The names are free: a file where the folder was, a new folder of the name.
    ASSERT_TRUE(writeNewFile(kMyFolders + QStringLiteral("/P/Sub"), "a file now", &error)) << error.localizedDescription().toStdString();
    const std::optional<QVariantMap> file = attributes(kMyFolders + QStringLiteral("/P/Sub"));
    ASSERT_TRUE(file);
    // A file under the former folder's name: nothing of the old node's kind is carried over.
    EXPECT_NE(file->value(NSFileType), NSFileTypeDirectory);
    ASSERT_TRUE(delegate->createDirectoryAtPath(kMyFolders + QStringLiteral("/Top"), {}, &error)) << error.localizedDescription().toStdString();
    // A new folder, not the trashed one brought back because it has the same title.
    EXPECT_NE(nodeAt(kMyFolders + QStringLiteral("/Top"))->nodeID(), top);
    // Beside the folder in the trash, the file.
    ASSERT_TRUE(spinUntil([&] {
        // The title finds the trashed folder as well as the new file, so kind, trash state, parent
        // and content are all needed to pick the right one.
        const QList<const DocsItem *> items = serverItemsTitled(QStringLiteral("Sub"));
        return manager()->uploadQueuesAreEmpty() && std::any_of(items.cbegin(), items.cend(), [&](const DocsItem *item) {
                   return !item->isFolder() && !item->trashed && item->parents == QStringList {p}
                          && server.store().read(item->content) == QByteArray("a file now");
               });
    }));
}

TEST_F(FileSystemDelegateTest, ASafeSaveWhoseFileStepFailsAnswersItsErrorAndKeepsTheScratchFile)
{
    const QByteArray original = "the saved version";
    const QString id = server.addFile(email, QStringLiteral("s.txt"), QStringLiteral("text/plain"), original);
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QString document = kAllItems + QStringLiteral("/s.txt");
    makeLocal(document, original);
    ASSERT_FALSE(HasFatalFailure());
    const QString libraryFile = nodeAt(document)->localPath();
    // Hidden entries are included, so a half-written copy left beside the document shows when the
    // listing is compared at the end of each case.
    const QStringList documentFolder = QDir(QFileInfo(libraryFile).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The name ends in .tmp, so the volume keeps the file as the scratch file ".s.txt.tmp".
    // Renaming it onto the document is the last step of an editor's save.
    const QString scratchName = kAllItems + QStringLiteral("/s.txt.tmp");
    // Bigger than the file-size limit of the second case.
    QByteArray edited(64 * 1024, 'e');
    QCError error;
    ASSERT_TRUE(writeNewFile(scratchName, edited, &error)) << error.localizedDescription().toStdString();

    struct FailureCase {
        const char *name;
        int expected;
        // Brings about the failure and is undone by restore, so each case starts from the same
        // document and the same scratch file.
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    struct rlimit limits {};
    // The limits are kept as they were, to be put back after the second case.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limits), 0);
    void (*previousHandler)(int) = SIG_DFL;
    const QList<FailureCase> cases {
        {"the library file became a folder", ENOTSUP,
         [&] {
             // A folder in the place of the library file cannot be overwritten by the save. Being
             // empty, it can be removed again by restore.
             ASSERT_TRUE(QFile::remove(libraryFile));
             ASSERT_TRUE(QDir().mkdir(libraryFile));
         },
         [&] {
             ASSERT_TRUE(QDir().rmdir(libraryFile));
             writeFile(libraryFile, original);
         }},
        // Root is held to the file-size limit too: the copy beside the document fails.
        {"the copy exceeds the file-size limit", EFBIG,
         [&] {
             // Passing the file-size limit raises SIGXFSZ, which ends the process by default. When
             // it is ignored, the write fails with EFBIG instead.
             previousHandler = std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = limits;
             // 16 KiB is below the 64 KiB of the edit, so the copy fails part of the way. Only the
             // soft limit is lowered, because an unprivileged process may not raise the hard one
             // again.
             small.rlim_cur = 16 * 1024;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] {
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limits), 0);
             std::signal(SIGXFSZ, previousHandler);
         }},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const bool saved = delegate->moveItemAtPath(scratchName, document, &error);
        // Undone before anything is checked: an ASSERT that returned earlier would leave the limit
        // or the folder in place for what follows.
        c.restore();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(saved);
        EXPECT_EQ(errnoOf(error), c.expected) << error.localizedDescription().toStdString();
        // The edit is still there under the name the editor gave it, the document as it was.
        const QGDocsFileSystemNodePtr kept = nodeAt(kAllItems + QStringLiteral("/.s.txt.tmp"));
        ASSERT_TRUE(kept);
        // The full 64 KiB are still there, so the save can be tried again, as the second case does
        // with the same file.
        EXPECT_EQ(readAll(kept->localPath()), edited);
        EXPECT_TRUE(attributes(scratchName));
        const QGDocsFileSystemNodePtr target = nodeAt(document);
        ASSERT_TRUE(target);
        // Still the same document, not a new one made from the edit.
        EXPECT_EQ(target->nodeID(), id);
        EXPECT_EQ(readAll(libraryFile), original);
        EXPECT_EQ(QDir(QFileInfo(libraryFile).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), documentFolder);
    }
}

// The trash folders need not exist: what is sent there goes to the account's
// trash, and a folder (which the Trash group does not list) is found where it
// was sent, inside trash folders made for it.
TEST_F(FileSystemDelegateTest, AMoveIntoATrashFolderNotMadeYetTrashesTheItemAndAFolderIsFoundWhereItWasSent)
{
    const QString old = server.addFolder(email, QStringLiteral("Old"));
    const QString gone = server.addFile(email, QStringLiteral("gone.txt"), QStringLiteral("text/plain"), "g");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QString scratchRoot = delegate->context()->temporaryFilesManager()->temporaryFolderRootPath();
    const QString uid = QString::number(::getuid());
    // For user ID 1000 these are "/.Trashes/1000" and "/.Trash-1000/files", the first in the macOS
    // form and the second in that of the Linux desktops.
    const QString finderTrash = QStringLiteral("/.Trashes/") + uid;
    const QString desktopTrash = QStringLiteral("/.Trash-%1/files").arg(uid);
    // Missing both in the volume and on disk, so any trash folder found later was made by the
    // move.
    for (const QString &trash : {finderTrash, desktopTrash}) {
        ASSERT_FALSE(attributes(trash)) << trash.toStdString();
        ASSERT_FALSE(QFileInfo::exists(scratchRoot + trash)) << trash.toStdString();
    }

    struct TrashCase {
        QString from;
        QString to;
        QString id;
    };
    // One folder and one document, as the two differ in where they are found afterwards.
    const QList<TrashCase> cases = {{kMyFolders + QStringLiteral("/Old"), finderTrash + QStringLiteral("/Old"), old},
                                    {kAllItems + QStringLiteral("/gone.txt"), desktopTrash + QStringLiteral("/gone.txt"), gone}};
    QCError error;
    QList<QGDocsFileSystemNodePtr> moved;
    for (const TrashCase &c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        moved << nodeAt(c.from);
        ASSERT_TRUE(moved.last());
        ASSERT_TRUE(delegate->moveItemAtPath(c.from, c.to, &error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(nodeAt(c.from));
        EXPECT_TRUE(moved.last()->isTrashed());
    }
    EXPECT_EQ(list(QStringLiteral("/Trash")), QStringList {QStringLiteral("gone.txt")});
    // The file sent last is the very node that the Trash group now shows.
    EXPECT_EQ(nodeAt(QStringLiteral("/Trash/gone.txt")), moved.last());
    for (const QString &folder : {QStringLiteral("/.Trashes"), finderTrash, finderTrash + QStringLiteral("/Old")}) {
        SCOPED_TRACE(folder.toStdString());
        const std::optional<QVariantMap> shown = attributes(folder);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->value(NSFileType), NSFileTypeDirectory);
        EXPECT_TRUE(QFileInfo(scratchRoot + folder).isDir());
    }
    EXPECT_EQ(list(finderTrash), QStringList {QStringLiteral("Old")});

    // A folder the Trash group refuses (its creation is not answered yet)
    // stays where it is, and no folder is left where it was sent.
    ASSERT_TRUE(delegate->createDirectoryAtPath(kMyFolders + QStringLiteral("/Fresh"), {}, &error)) << error.localizedDescription().toStdString();
    const QGDocsFileSystemNodePtr fresh = nodeAt(kMyFolders + QStringLiteral("/Fresh"));
    ASSERT_TRUE(fresh);
    // An error of its own, so that it is certain to be null before the refused move.
    QCError refusal;
    EXPECT_FALSE(delegate->moveItemAtPath(kMyFolders + QStringLiteral("/Fresh"), finderTrash + QStringLiteral("/Fresh"), &refusal));
    EXPECT_FALSE(refusal.isNull());
    EXPECT_EQ(nodeAt(kMyFolders + QStringLiteral("/Fresh")), fresh);
    // Making the folder in the trash and trashing the item are two steps, and a refusal must leave
    // neither done.
    EXPECT_FALSE(QFileInfo::exists(scratchRoot + finderTrash + QStringLiteral("/Fresh")));
    EXPECT_EQ(list(finderTrash), QStringList {QStringLiteral("Old")});

    // In the account's trash, not deleted.
    EXPECT_TRUE(spinUntil([&] {
        const DocsItem *oldItem = server.item(email, old);
        const DocsItem *goneItem = server.item(email, gone);
        return oldItem && oldItem->trashed && goneItem && goneItem->trashed;
    }));
}

// The root takes extended attributes as every folder does and keeps none:
// none reads back, none is listed, removing one succeeds.
TEST_F(FileSystemDelegateTest, TheRootTakesExtendedAttributesAndKeepsNone)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "<p>e</p>");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QString root = QStringLiteral("/");
    const QString name = QStringLiteral("user.tag");
    QCError error;
    // Accepted without an error although nothing is stored, so a program that sets attributes on
    // each folder can go on.
    EXPECT_TRUE(delegate->setExtendedAttribute(name, root, QByteArray("red"), 0, 0, &error));
    EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();

    // No value and no error of its own: the file system's answer for a name
    // that is not there (ENODATA).
    EXPECT_FALSE(delegate->valueOfExtendedAttribute(name, root, 0, &error));
    // The fallback number comes back unchanged, which shows that the delegate reported no error of
    // its own.
    EXPECT_EQ(GMUserFileSystem::errnoForError(error, -ENODATA), -ENODATA);
    // An empty list and not a missing value: the call succeeds and has nothing to name.
    EXPECT_EQ(delegate->extendedAttributesOfItemAtPath(root, &error), QStringList());

    // The first name was set earlier and the second was not, and the answer must be the same for
    // both.
    for (const QString &removed : {name, QStringLiteral("user.never-set")}) {
        SCOPED_TRACE(removed.toStdString());
        EXPECT_TRUE(delegate->removeExtendedAttribute(removed, root, &error));
        EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    }
}

TEST_F(FileSystemDelegateTest, ExchangingDataSwapsTwoLocalDocumentsAndRefusesOtherPairs)
{
    const QString a = server.addFile(email, QStringLiteral("a.txt"), QStringLiteral("text/plain"), "alpha bytes");
    const QString b = server.addFile(email, QStringLiteral("b.txt"), QStringLiteral("text/plain"), "beta bytes");
    server.addFile(email, QStringLiteral("c.txt"), QStringLiteral("text/plain"), "never read");
    startDelegate();
    ASSERT_FALSE(HasFatalFailure());
    const QString pathA = kAllItems + QStringLiteral("/a.txt");
    const QString pathB = kAllItems + QStringLiteral("/b.txt");
    // Both documents are read first, because an exchange needs a local file on each side.
    makeLocal(pathA, "alpha bytes");
    makeLocal(pathB, "beta bytes");
    ASSERT_FALSE(HasFatalFailure());
    // The paths are taken before the exchange. The content changes places between the two files,
    // while each document keeps its own path.
    const QString fileA = proxy(a)->localPath();
    const QString fileB = proxy(b)->localPath();

    QCError error;
    ASSERT_TRUE(delegate->exchangeDataOfItemAtPath(pathA, pathB, &error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(readAll(fileA), QByteArray("beta bytes"));
    EXPECT_EQ(readAll(fileB), QByteArray("alpha bytes"));
    EXPECT_EQ(readThroughVolume(pathA), QByteArray("beta bytes"));

    struct Refusal {
        const char *first;
        const char *second;
        int expected;
    };
    // A document without a local file is ENOTSUP and a path without a node is EPERM. Each is tried
    // on both sides, so checking only the first path would not be enough.
    for (const Refusal &r : {Refusal {"/All Items/a.txt", "/All Items/c.txt", ENOTSUP}, Refusal {"/All Items/c.txt", "/All Items/b.txt", ENOTSUP},
                             Refusal {"/All Items/a.txt", "/All Items/none.txt", EPERM},
                             Refusal {"/All Items/none.txt", "/All Items/b.txt", EPERM}}) {
        SCOPED_TRACE(std::string(r.first) + " <-> " + r.second);
        QCError refusal;
        EXPECT_FALSE(delegate->exchangeDataOfItemAtPath(QString::fromUtf8(r.first), QString::fromUtf8(r.second), &refusal));
        EXPECT_EQ(errnoOf(refusal), r.expected);
        // The bytes are still those of the exchange above, so a refusal does not change even the
        // side that was fit for it.
        EXPECT_EQ(readAll(fileA), QByteArray("beta bytes"));
        EXPECT_EQ(readAll(fileB), QByteArray("alpha bytes"));
    }
}

} // namespace
