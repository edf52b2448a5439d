// The library folder as a sync side: what it takes in, what a removal may
// touch, and the tidy-up at the first complete document list.

#include "SyncEngineFixture.h"

#include "platform/Places.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <QStandardPaths>

namespace {

// The files the user's trash holds, by name.
QStringList trashedNames()
{
    // The freedesktop.org layout keeps trashed items under Trash/files. Folders have to be listed
    // too, since what the tidy-up moves there is a whole document folder. If nothing was trashed
    // yet and the directory is missing, the list is empty.
    const QString files = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    return QDir(files).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

// The property file is refused both inside a document's folder and at the top of the library,
// while the case of a PDF's extension makes no difference.
TEST_F(SyncEngineFixture, LibraryLeavesItsOwnPropertyFilesOutOfTheSync)
{
    // Not started, and none of the paths below exist on disk: the answer depends on the path's
    // text alone.
    QGLocalSyncProvider library;
    const struct {
        const char *path;
        bool accepted;
    } cases[] = {
        {"/document:a/.cordwyn", false},
        {"/document:a/Notes.pdf", true},
        {"/document:a/Notes.PDF", true},
        {"/.cordwyn", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(library.acceptsPath(QString::fromUtf8(c.path)), c.accepted) << c.path;
}

// A removal may be asked for by a document's folder or by the file directly in it, and either way
// the whole folder goes. Other paths are refused and must leave the disk as it was.
TEST_F(SyncEngineFixture, RemovalTouchesOnlyADocumentsOwnFolder)
{
    QGLocalSyncProvider library;
    // The library folder's path is read only after the start, and it is empty again after stop().
    library.start();
    const QString root = library.localPath();
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(QFileInfo(root).isDir()) << "the library folder is made at start";
    writeFile(root + QStringLiteral("/document:a/Notes.pdf"), "a");
    writeFile(root + QStringLiteral("/document:a/Revisions/old.pdf"), "r");
    writeFile(root + QStringLiteral("/document:b/Plan.pdf"), "b");
    writeFile(root + QStringLiteral("/stray.pdf"), "s");
    // Sits beside the library folder, exactly where "/../outside.pdf" leads.
    writeFile(QFileInfo(root).path() + QStringLiteral("/outside.pdf"), "o");
    // Once document:b is removed below, this link dangles. That is why the test ends by asking
    // isSymLink, as exists() follows the link and would answer no.
    QFile::link(root + QStringLiteral("/document:b"), root + QStringLiteral("/link"));

    // The refused paths come first, while both document folders are still there. Had one of those
    // calls removed document:a or document:b, the last two rows could no longer succeed.
    const struct {
        const char *path;
        bool removed;
        const char *gone; // what the call removed, relative to the root
    } cases[] = {
        {"/", false, ""},
        {"", false, ""},
        {"/stray.pdf", false, ""},
        {"/../outside.pdf", false, ""},
        {"/document:a/Revisions/old.pdf", false, ""},
        {"/document:a/Revisions", false, ""},
        {"/link", false, ""},
        {"/missing/x.pdf", false, ""},
        {"/document:a/Notes.pdf", true, "/document:a"},
        {"/document:b", true, "/document:b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(library.removeFileAtPath(QString::fromUtf8(c.path)), c.removed);
        if (c.removed) {
            EXPECT_FALSE(QFileInfo::exists(root + QString::fromUtf8(c.gone)));
        }
        // Checked after every row and not once at the end, so a failure names the path whose
        // removal did the damage.
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/stray.pdf")));
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/outside.pdf")));
        EXPECT_TRUE(QFileInfo(root).isDir());
    }
    // The link went nowhere; deleting a file takes that file alone.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link")).isSymLink());
    // deleteFileAtPath is narrower than removeFileAtPath: the file goes but its folder stays, even
    // when that leaves it empty, and a folder as the path is refused.
    writeFile(root + QStringLiteral("/document:c/Only.pdf"), "c");
    EXPECT_TRUE(library.deleteFileAtPath(QStringLiteral("/document:c/Only.pdf")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/document:c")).isDir());
    EXPECT_FALSE(library.deleteFileAtPath(QStringLiteral("/document:c")));
    library.stop();
    EXPECT_TRUE(library.localPath().isEmpty());
}

// The library is filled before the engine starts, so the first complete list meets a folder whose
// document it does not contain. That folder goes to the trash in one piece with its revisions;
// loose files at the top stay.
TEST_F(SyncEngineFixture, FirstCompleteListMovesFoldersOfVanishedDocumentsAsideAndKeepsStrays)
{
    const QString id = server.addDocument(DocsServiceFixture::email, DocsService::Document, QStringLiteral("Kept"), "text");
    const QString root = libraryRoot();
    // A document the account no longer has, with a local revision, and files that are no document's.
    writeFile(root + QStringLiteral("/document:vanished/Old.pdf"), "old");
    writeFile(root + QStringLiteral("/document:vanished/Revisions/Old 1.pdf"), "older");
    writeFile(root + QStringLiteral("/stray.pdf"), "stray");
    writeFile(root + QStringLiteral("/notes.txt"), "mine");
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());

    startEngine();
    ASSERT_TRUE(waitSettled());
    // A document's folder is named by its resource id, which is how a folder can be matched
    // against the list.
    EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + id + QStringLiteral("/Kept.pdf")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/document:vanished")));
    EXPECT_TRUE(trashedNames().contains(QStringLiteral("document:vanished")));
    EXPECT_EQ(readAll(root + QStringLiteral("/stray.pdf")), "stray");
    EXPECT_EQ(readAll(root + QStringLiteral("/notes.txt")), "mine");
    // The flag has dropped, so the first list counts as dealt with; the next test sees it still
    // set after a failed fetch.
    EXPECT_FALSE(manager()->firstDocumentListUpdate());
}

// A failed fetch must not be taken for an empty account, or every document folder in the library
// would look abandoned.
TEST_F(SyncEngineFixture, NoTidyUpWithoutACompletedFetch)
{
    server.addDocument(DocsServiceFixture::email, DocsService::Document, QStringLiteral("Kept"), "text");
    const QString root = libraryRoot();
    writeFile(root + QStringLiteral("/document:vanished/Old.pdf"), "old");
    // Every fetch of the list fails: what the library holds is not judged against it.
    server.faults().setForcedStatus(QStringLiteral("list"), 500, QStringLiteral("down"));
    // The steps are driven one at a time: first the library's deep scan, then the failing fetch,
    // then a refresh of the documents side.
    dataLayer().startSyncManager();
    ASSERT_TRUE(spinUntil([] { return manager()->localSyncProvider()->firstDeepScanFinished(); }));
    dataLayer().refreshDocList();
    ASSERT_TRUE(spinUntil([] { return !dataLayer().refreshingDocList(); }));
    // The refresh that follows runs to its end, where a completed fetch would have tidied up.
    QObject observer;
    bool listUpdated = false;
    NotificationCenter::defaultCenter().addObserver(&observer, QGSyncProviderDocumentListUpdatedNotification, nullptr,
                                                    [&](const Notification &) { listUpdated = true; });
    manager()->refreshFilesWithDocuments({});
    // The notice alone is not enough, as it may come while the refresh still runs; both together
    // mark the point where a tidy-up would be over.
    ASSERT_TRUE(spinUntil([&] { return listUpdated && !manager()->documentsSyncProvider()->refreshingFiles(); }));
    // The callback writes to a local variable, so it has to go before the test returns.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(readAll(root + QStringLiteral("/document:vanished/Old.pdf")), "old");
    EXPECT_TRUE(manager()->firstDocumentListUpdate());
}
