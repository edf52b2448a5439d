// The folder provider on its own: what its scans report, how scans are
// scheduled from events, and its file operations inside (never outside) the
// folder.
#include "SyncTestSupport.h"

#include "sync/QCFMScanOperation.h"
#include "sync/QCFSScanner.h"
#include "sync/QCFolderSyncProvider.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace synctest;

namespace {

// Records reports in the order they arrive. It leaves syncProviderFiles() alone, whose default
// hands each record to syncProvider(), so the expected lists are the same whether a provider
// reports one by one or in a batch.
struct Changes : public QCSyncProviderChangeDelegateProtocol {
    QList<QPair<qint32, QString>> reports;
    QList<QCError> errors;
    void syncProvider(QCSyncProvider *, qint32 change, const QCSyncFilePtr &file) override
    {
        reports << qMakePair(change, file->path());
    }
    void encounteredError(const QCError &error) override { errors << error; }
};

// A provider over a folder whose waiting scans a test can read; its timer and
// events stay out of the way (a test runs the scans it wants).
class Provider : public QCFolderSyncProvider {
public:
    explicit Provider(const QString &path)
    {
        setScanSleepTimeInterval(0);
        setLocalPath(path);
        setChangeDelegate(&changes);
    }
    QStringList shallow() const { return m_scheduledShallowScans; }
    QStringList deep() const { return m_scheduledDeepScans; }
    // Reads the provider's own list of running operations, which is empty both before a scan
    // begins and after it ends; scanAll() therefore asks for more than this.
    bool scanning() const { return !m_runningScanOperations.isEmpty(); }

    // One scan of the whole folder, to its end.
    bool scanAll()
    {
        startFilesDiscovery();
        return waitFor([this] { return !scanning() && firstDeepScanFinished(); });
    }
    // Plays the manager's part: a fileChange of 0 marks a record as dealt with, and a scan
    // compares a record again only then. Forgotten reports let the next expected list hold the
    // next scan's findings alone. Collected errors are kept.
    void settleAll()
    {
        for (const QCSyncFilePtr &file : files())
            file->setFileChange(0);
        changes.reports.clear();
    }
    Changes changes;
};

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time in whole seconds, so dates set 100 seconds apart differ even on a file
    // system with coarse times.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secondsSinceEpoch), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

using Report = QPair<qint32, QString>;

} // namespace

TEST(FolderSyncProvider, ScansReportNewModifiedAndRemovedFiles)
{
    QTemporaryDir root;
    writeFile(root.path(), "/a", "aaaa");
    writeFile(root.path(), "/b", "bbbb");
    writeFile(root.path(), "/c", "cccc");
    // A fixed date in the past, so that the later step to 1700000100 is a sure change that doesn't
    // depend on when the test runs.
    setModified(root.path() + "/a", 1700000000);
    Provider provider(root.path());
    ASSERT_TRUE(provider.scanAll());
    EXPECT_EQ(provider.changes.reports, (QList<Report>{{1, "/a"}, {1, "/b"}, {1, "/c"}}));
    EXPECT_EQ(provider.fileWithRelativePath("/a")->fileSize(), 4);
    provider.settleAll();

    // The contents stay at 4 bytes, so nothing but the date can give this change away, while "/b"
    // goes from 4 bytes to 6.
    setModified(root.path() + "/a", 1700000100); // date only
    writeFile(root.path(), "/b", "longer");      // size (and date)
    QFile::remove(root.path() + "/c");
    ASSERT_TRUE(provider.scanAll());
    EXPECT_EQ(provider.changes.reports, (QList<Report>{{3, "/a"}, {3, "/b"}, {2, "/c"}}));
    EXPECT_EQ(provider.fileWithRelativePath("/b")->fileSize(), 6);

    // A change still pending is not looked at again; a removed record stays
    // (and is told again) until the manager drops it.
    provider.changes.reports.clear();
    // "/a" still carries fileChange 3, since settleAll() was not called after the second scan. Its
    // new date therefore brings no report, and "/c", still at 2, is the only one told.
    setModified(root.path() + "/a", 1700000200);
    ASSERT_TRUE(provider.scanAll());
    EXPECT_EQ(provider.changes.reports, (QList<Report>{{2, "/c"}}));
}

// Three files in three nested folders make six removals, one for each record. The expected order
// puts a folder before what it holds, and removeDeletedFolders() answers with the three folders
// alone, outermost first.
TEST(FolderSyncProvider, ADeletedFolderTreeIsReportedFolderByFolder)
{
    QTemporaryDir root;
    for (const char *file : {"/f/1", "/f/g/2", "/f/g/h/3"})
        writeFile(root.path(), file, "x");
    Provider provider(root.path());
    ASSERT_TRUE(provider.scanAll());
    provider.settleAll();
    QDir(root.path() + "/f").removeRecursively();
    ASSERT_TRUE(provider.scanAll());
    EXPECT_EQ(provider.changes.reports, (QList<Report>{{2, "/f"}, {2, "/f/1"}, {2, "/f/g"}, {2, "/f/g/2"}, {2, "/f/g/h"},
                                                      {2, "/f/g/h/3"}}));
    EXPECT_EQ(provider.removeDeletedFolders(), (QStringList{"/f", "/f/g", "/f/g/h"}));
}

// Waiting scans are kept in two lists, shallow and deep, without overlap. In the second case the
// deep scan of "/a" drops the waiting "/a/x" and leaves "/b"; in the third the deep scan of "/"
// covers whatever is asked for after it. In the last, "/ab" starts with the letters of "/a" but is
// no child of it, so a bare prefix comparison would lose its scan.
TEST(FolderSyncProvider, ScansAreScheduledByFolderAndKind)
{
    struct Step {
        const char *folder;
        bool shallow;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        QStringList shallow;
        QStringList deep;
    };
    const QList<Case> cases = {
        {"shallow scans gather", {{"/a", true}, {"/b", true}, {"/a", true}}, {"/a", "/b"}, {}},
        {"a deep scan takes in the shallow ones below it", {{"/a/x", true}, {"/b", true}, {"/a", false}}, {"/b"}, {"/a"}},
        {"nothing below a waiting deep scan is added", {{"/", false}, {"/a", true}, {"/a", false}}, {}, {"/"}},
        {"a sibling with a longer name is not below", {{"/a", false}, {"/ab", true}}, {"/ab"}, {"/a"}},
    };
    QTemporaryDir root;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider for each case starts with empty lists; the shared root folder is never
        // written to.
        Provider provider(root.path());
        for (const Step &step : c.steps)
            provider.scheduleFilesDiscoveryForFolder(step.folder, step.shallow);
        EXPECT_EQ(provider.shallow(), c.shallow);
        EXPECT_EQ(provider.deep(), c.deep);
    }
}

TEST(FolderSyncProvider, EventsBecomeScansOfTheFoldersThatChanged)
{
    QTemporaryDir root;
    Provider provider(root.path());
    // The callback gets absolute paths and has to cut off the served folder's own path, so the
    // test builds its events from the cleaned form, without a trailing slash.
    const QString local = QDir::cleanPath(root.path());
    // The first list asks for shallow scans, the second for deep ones. The served folder comes
    // both with and without its slash and must give a single "/"; "/sub/deeper/" loses its slash;
    // the path shortened by three characters lies outside the folder and gives no scan. None of
    // the subfolders exists on disk, which doesn't matter for scheduling.
    provider.fsEventsCallback({local + "/", local + "/sub/deeper/", local, local.left(local.size() - 3)},
                              {local + "/lost/"});
    EXPECT_EQ(provider.shallow(), (QStringList{"/", "/sub/deeper"}));
    EXPECT_EQ(provider.deep(), QStringList{"/lost"});
}

// A shallow scan of "/" finds "/new" but doesn't look inside it, so the provider must schedule a
// scan there or its files would go unnoticed. A deep scan goes down by itself and needs no
// follow-up. The batch is handed in directly, and the operation is never started: it serves to
// tell which kind of scan the batch came from.
TEST(FolderSyncProvider, ANewFolderFromAShallowScanIsScannedNext)
{
    QTemporaryDir root;
    for (bool shallow : {true, false}) {
        SCOPED_TRACE(shallow);
        Provider provider(root.path());
        QCFSScanBatch batch;
        batch.parentFolders = {"/"};
        batch.folders.insert("/new", QCFSScanItem{"/new", {{NSFileType, NSFileTypeDirectory}}, QString()});
        QCFMScanOperation operation(root.path(), {"/"}, shallow, &provider);
        provider.scannedFiles(batch, &operation);
        EXPECT_TRUE(provider.folderWithRelativePath("/new"));
        EXPECT_EQ(provider.shallow(), shallow ? QStringList{"/new"} : QStringList());
    }
}

TEST(FolderSyncProvider, FileOperationsAndModes)
{
    QTemporaryDir root;
    Provider provider(root.path());
    // A loose record with nothing but a path, not one the provider found in a scan; the operations
    // have to work from the path.
    auto record = [](const QString &path) {
        QCSyncFilePtr file = QCSyncFile::file();
        file->setPath(path);
        return file;
    };

    // A folder that is already there counts as success, and missing parents are made on the way,
    // as "/x" is for "/x/y". A file in a parent's place makes it fail.
    EXPECT_TRUE(provider.createFolderAtPath("/", {}));
    EXPECT_TRUE(provider.createFolderAtPath("/x/y", {}));
    EXPECT_TRUE(QFileInfo(root.path() + "/x/y").isDir());
    writeFile(root.path(), "/plain", "p");
    EXPECT_FALSE(provider.createFolderAtPath("/plain/z", {}));

    // An existing file keeps its contents when it is "created" again.
    EXPECT_TRUE(provider.createFileAtPath("/plain", {{NSFilePosixPermissions, 0640}}));
    EXPECT_EQ(readFile(root.path(), "/plain"), "p");
    EXPECT_EQ(provider.fileAttributesForFile(record("/plain")).value(NSFilePosixPermissions).toUInt(), 0640u);
    EXPECT_TRUE(provider.createFileAtPath("/empty", {}));
    EXPECT_EQ(QFileInfo(root.path() + "/empty").size(), 0);

    struct Mode {
        uint mode;
        bool readWrite;
        bool readOnly;
    };
    // The two questions are not opposites: 0200 can be written but not read, so it is neither
    // read-write nor read-only. Code that takes "not read-only" for "read-write" would be wrong
    // for it.
    for (const Mode &m : {Mode{0600, true, false}, Mode{0644, true, false}, Mode{0444, false, true}, Mode{0200, false, false}}) {
        ASSERT_TRUE(provider.setFileAttributes({{NSFilePosixPermissions, m.mode}}, record("/plain")));
        EXPECT_EQ(provider.isFileReadWrite(record("/plain")), m.readWrite) << std::oct << m.mode;
        EXPECT_EQ(provider.isFileReadOnly(record("/plain")), m.readOnly) << std::oct << m.mode;
    }
    EXPECT_TRUE(provider.makeFileReadOnly(record("/plain")));
    EXPECT_TRUE(provider.isFileReadOnly(record("/plain")));
    EXPECT_TRUE(provider.makeFileReadWrite(record("/plain")));
    // The loop left the file at 0200; making it read-only and then read-write ends at exactly
    // 0644.
    EXPECT_EQ(provider.fileAttributesForFile(record("/plain")).value(NSFilePosixPermissions).toUInt(), 0644u);
    // A missing file answers false to both questions.
    EXPECT_FALSE(provider.isFileReadWrite(record("/missing")));
    EXPECT_FALSE(provider.isFileReadOnly(record("/missing")));

    EXPECT_TRUE(provider.createSymbolicLinkAtPath("/link", "plain"));
    // The system call for making a link fails when the name is taken, so the old link has to go
    // first. That holds for links only: a plain file of that name is kept and the call fails.
    EXPECT_TRUE(provider.createSymbolicLinkAtPath("/link", "x")); // a changed link is made again
    EXPECT_EQ(provider.destinationOfSymbolicLinkAtPath("/link"), "x");
    EXPECT_FALSE(provider.createSymbolicLinkAtPath("/plain", "x")); // a file in the way stays

    EXPECT_TRUE(provider.moveFileAtPath("/plain", "/x/moved"));
    EXPECT_EQ(readFile(root.path(), "/x/moved"), "p");
    // Removing a folder takes its contents along, here "/x/y" and "/x/moved". A second removal
    // finds nothing and must answer false, not success.
    EXPECT_TRUE(provider.removeFileAtPath("/x"));
    EXPECT_FALSE(exists(root.path(), "/x"));
    EXPECT_FALSE(provider.removeFileAtPath("/x"));
}

// A plain rename on a POSIX system replaces an existing file without a word, so the refusal has to
// come from the provider. Both files are read after the failed moves to show that neither the
// source nor the target changed.
TEST(FolderSyncProvider, AMoveOntoAnExistingItemFailsUnlessItReplaces)
{
    QTemporaryDir root;
    writeFile(root.path(), "/from", "moving");
    writeFile(root.path(), "/there", "already there");
    QDir(root.path()).mkdir("folder");
    QCFolderSyncProvider provider(root.path());

    EXPECT_FALSE(provider.moveFileAtPath("/from", "/there"));
    EXPECT_FALSE(provider.moveFileAtPath("/from", "/folder"));
    EXPECT_EQ(readFile(root.path(), "/there"), "already there");
    EXPECT_EQ(readFile(root.path(), "/from"), "moving");

    EXPECT_TRUE(provider.moveFileAtPath("/from", "/there", true));
    EXPECT_EQ(readFile(root.path(), "/there"), "moving");
    EXPECT_FALSE(exists(root.path(), "/from"));
    EXPECT_TRUE(provider.moveFileAtPath("/there", "/free"));
    EXPECT_EQ(readFile(root.path(), "/free"), "moving");
}

// The served folder is "side", one level inside the temporary folder, so "/../victim" names a file
// that really exists and that an unchecked operation could reach. "/a/../../victim" leads to the
// same place through a harmless-looking start, so a check of the first path component would not
// do.
TEST(FolderSyncProvider, NothingOutsideTheFolderIsEverTouched)
{
    QTemporaryDir outer;
    writeFile(outer.path(), "/victim", "keep me");
    writeFile(outer.path(), "/side/own", "mine");
    Provider provider(outer.path() + "/side");
    QCSyncFilePtr escaping = QCSyncFile::file();
    escaping->setPath("/../victim");

    EXPECT_FALSE(provider.removeFileAtPath("/../victim"));
    EXPECT_FALSE(provider.removeFileAtPath("/a/../../victim"));
    EXPECT_FALSE(provider.removeFileAtPath("/")); // nor the folder itself
    EXPECT_FALSE(provider.createFolderAtPath("/../made", {}));
    EXPECT_FALSE(provider.moveFileAtPath("/own", "/../moved"));
    EXPECT_EQ(provider.outputStreamForFile(escaping, false), nullptr);
    QCError error;
    provider.saveDataToFileFileChangeError("evil", escaping, 0, &error);
    EXPECT_FALSE(error.isNull());
    // Cleared so that the error left by the refused save can't make the check on the read pass.
    error = QCError();
    provider.contentsOfFile(escaping, &error);
    EXPECT_FALSE(error.isNull());

    EXPECT_EQ(readFile(outer.path(), "/victim"), "keep me");
    EXPECT_EQ(readFile(outer.path(), "/side/own"), "mine");
    EXPECT_FALSE(exists(outer.path(), "/made"));
}

// --- faults the plain algorithm has, and what happens instead ---

TEST(FolderSyncProvider, AFolderThatCannotBeListedIsAFailureAndNothingInItIsRemoved)
{
    UnprivilegedScope scope;
    if (!scope.refusesPermissions())
        GTEST_SKIP() << "permissions cannot be refused here";
    writeFile(scope.path(), "/locked/inner/a", "1");
    writeFile(scope.path(), "/locked/b", "2");
    Provider provider(scope.path());
    ASSERT_TRUE(provider.scanAll());
    provider.settleAll();

    // Write permission alone lets the owner neither list the folder nor reach what is in it. The
    // records below it are then unknown rather than removed.
    ASSERT_TRUE(QFile::setPermissions(scope.path() + "/locked", QFileDevice::WriteOwner));
    ASSERT_TRUE(provider.scanAll());
    EXPECT_TRUE(provider.changes.reports.isEmpty());
    // One error for the folder that could not be listed, not one for each record beneath it.
    ASSERT_EQ(provider.changes.errors.size(), 1);
    EXPECT_TRUE(provider.changes.errors[0].message().contains("/locked")) << provider.changes.errors[0].message().toStdString();
    EXPECT_EQ(provider.fileWithRelativePath("/locked/b")->fileChange(), 0);
    EXPECT_TRUE(provider.removeDeletedFolders().isEmpty());
}

TEST(FolderSyncProvider, AServedFolderThatIsGoneIsAFailureAndNothingInItIsRemoved)
{
    QTemporaryDir outer;
    const QString served = outer.path() + "/library";
    writeFile(served, "/a", "1");
    writeFile(served, "/sub/b", "2");
    Provider provider(served);
    ASSERT_TRUE(provider.scanAll());
    provider.settleAll();

    // Moved away (or its disk unmounted): not an empty folder.
    ASSERT_TRUE(QDir().rename(served, outer.path() + "/moved"));
    ASSERT_TRUE(provider.scanAll());
    EXPECT_TRUE(provider.changes.reports.isEmpty());
    ASSERT_EQ(provider.changes.errors.size(), 1);
    EXPECT_TRUE(provider.changes.errors[0].message().contains("No such file")) << provider.changes.errors[0].message().toStdString();
    // Both file records, "/a" and "/sub/b", stay; the folder "/sub" is not in this count.
    EXPECT_EQ(provider.filesCount(), 2u);
    EXPECT_TRUE(provider.removeDeletedFolders().isEmpty());
}

TEST(FolderSyncProvider, AnOldListingDoesNotRemoveAFileThatIsThereNow)
{
    QTemporaryDir root;
    writeFile(root.path(), "/a", "1");
    Provider provider(root.path());
    ASSERT_TRUE(provider.scanAll());
    provider.settleAll();

    // A listing of "/" taken before "/a" was there again.
    QCFSScanBatch stale;
    // A batch that names "/" as listed but holds no files says that the folder is empty. That
    // alone must not count as a removal: the first call finds "/a" on disk and stays silent, and
    // the second, with the same batch after the file is gone, reports it.
    stale.parentFolders = {"/"};
    provider.scannedFiles(stale, nullptr);
    EXPECT_TRUE(provider.changes.reports.isEmpty());

    QFile::remove(root.path() + "/a");
    provider.scannedFiles(stale, nullptr);
    EXPECT_EQ(provider.changes.reports, (QList<Report>{{2, "/a"}}));
}
