// The volume end to end: the helper started as its own process, signed in to
// the local document service over the bus and its volume mounted by FUSE.
// Each case makes system calls on the mounted folder, as any program would,
// and checks both what the calls answer and what reached the service.
#include "MountedHelperFixture.h"

#include "docs-service/ContentExporter.h"

#include <QDateTime>
#include <QDirIterator>

#include <ostream>
#include <sys/statvfs.h>

namespace {

const QString kAllItemsName = QStringLiteral("All Items");
const QString kMyFoldersName = QStringLiteral("My Folders");
const QString kTrashName = QStringLiteral("Trash");

// Routes of the service's requests that change an account or fetch content.
const QStringList kEffectRoutes = {QStringLiteral("put"),    QStringLiteral("delete"), QStringLiteral("folders"),
                                   QStringLiteral("batch"),  QStringLiteral("upload"), QStringLiteral("resumable"),
                                   QStringLiteral("export")};

QByteArray sampleBytes(const char *seed, int size)
{
    QByteArray bytes = QByteArrayLiteral("%PDF-1.4\n%") + seed + '\n';
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i * 7919 % 100003) + ' ';
    bytes.truncate(size);
    return bytes;
}

QString keyOf(const QString &resourceID)
{
    return resourceID.section(QLatin1Char(':'), 1);
}

std::string describe(const QStringList &names)
{
    return names.join(QStringLiteral(" | ")).toStdString();
}

std::string errnoName(int error)
{
    return error == 0 ? std::string("success") : std::string(std::strerror(error));
}

} // namespace

// The account every case starts from: a few documents of each sort, made
// here so what the volume lists is known exactly.
class TarndiskMountTest : public MountedHelperFixture {
public:
    void addAccountDocuments() override
    {
        folderP = server.addFolder(email, QStringLiteral("P"));
        folderQ = server.addFolder(email, QStringLiteral("Q"));
        notesBytes = sampleBytes("notes", 300 * 1024);
        notes = server.addFile(email, QStringLiteral("Notes.pdf"), QStringLiteral("application/pdf"), notesBytes);
        plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>The plan of the week</p>");
        server.addFile(email, QStringLiteral("Budget.xls"), QStringLiteral("application/vnd.ms-excel"), "first budget");
        server.addFile(email, QStringLiteral("Budget.xls"), QStringLiteral("application/vnd.ms-excel"), "second budget");
        aBytes = sampleBytes("a", 4000);
        docA = server.addFile(email, QStringLiteral("A.pdf"), QStringLiteral("application/pdf"), aBytes);
        docB = server.addFile(email, QStringLiteral("B.pdf"), QStringLiteral("application/pdf"), sampleBytes("b", 3000));
        docC = server.addFile(email, QStringLiteral("C.pdf"), QStringLiteral("application/pdf"), sampleBytes("c", 2000));
        server.setTrashed(email, docC, true);
    }

    QStringList expectedAllItems() const override
    {
        return {QStringLiteral("A.pdf"), QStringLiteral("B.pdf"), QStringLiteral("Budget (2).xls"), QStringLiteral("Budget.xls"),
                QStringLiteral("Notes.pdf"), QStringLiteral("Plan")};
    }
    QStringList expectedTrash() const override { return {QStringLiteral("C.pdf")}; }

    // --- the rows of the table ---
    void listsTheGroupsAndTheDocuments();
    void readsADocumentOnceFromTheService();
    void readsANativeDocumentAsItsPdfExport();
    void uploadsCopiedFilesOnce();
    void convertsAFileCopiedIntoGoogleSpreadsheets();
    void refusesWhatNoGroupTakes();
    void makesAFolderAndFilesIntoIt();
    void filesAndRefilesADocument();
    void starsAndHidesAndTakesBack();
    void trashesThroughTheTrashFolders();
    void deletesForGoodButNotFromTheTrash();
    void renamesAndRevertsARefusedRename();
    void replacesContentBySafeSave();
    void dropsANewFileAndRefusesOneBeingUploaded();
    void failsAReadWhoseDownloadFails();
    void failsAReadWhoseDownloadStalls();
    void keepsExtendedAttributesAndReportsItsSize();
    void removesAnEmptyFolderFromTheAccount();
    void replacesADocumentRenamedOntoIt();
    void movesToAnotherFolderUnderTheNameGiven();
    void refusesNamesLongerThanAFileSystemHolds();

protected:
    // The service's requests from `mark` on that change something or fetch content.
    QStringList effectsSince(qsizetype mark) const
    {
        QStringList out;
        const QList<DocsService::RecordedRequest> all = server.requests();
        for (qsizetype i = mark; i < all.size(); ++i) {
            if (kEffectRoutes.contains(all[i].route))
                out.append(QStringLiteral("%1 %2 %3?%4").arg(all[i].route, QString::fromLatin1(all[i].method), all[i].path, all[i].query));
        }
        return out;
    }

    // Downloads of the item's content (exports).
    int exportsOf(const QString &resourceID) const { return int(requestsOf(QStringLiteral("export"), QStringLiteral("id=") + keyOf(resourceID)).size()); }
    // The one live item of the title, once the service holds exactly one.
    const DocsItem *waitForOneItemTitled(const QString &title)
    {
        spinUntil([&] { return itemsTitled(title).size() == 1; });
        const QList<const DocsItem *> items = itemsTitled(title);
        EXPECT_EQ(items.size(), 1) << "items titled " << title.toStdString();
        return items.size() == 1 ? items.first() : nullptr;
    }
    // The item's content once it is `bytes`.
    bool waitForContent(const QString &resourceID, const QByteArray &bytes)
    {
        return spinUntil([&] { return contentOf(resourceID) == bytes; });
    }
    // The file read back from the volume (from a worker thread).
    volumefs::Outcome readVolume(const QString &relative, int msec = kOperationMsec)
    {
        const QString path = volume(relative);
        return onVolume([path] { return volumefs::read(path); }, msec);
    }
    int writeVolume(const QString &relative, const QByteArray &bytes)
    {
        const QString path = volume(relative);
        return onVolume([path, bytes] { return volumefs::write(path, bytes); });
    }
    int renameVolume(const QString &from, const QString &to)
    {
        const QString source = volume(from);
        const QString destination = volume(to);
        return onVolume([source, destination] { return volumefs::rename(source, destination); });
    }
    int mkdirVolume(const QString &relative)
    {
        const QString path = volume(relative);
        return onVolume([path] { return volumefs::mkdir(path); });
    }
    int rmdirVolume(const QString &relative)
    {
        const QString path = volume(relative);
        return onVolume([path] { return volumefs::result(::rmdir(volumefs::native(path).constData())); });
    }
    // Removes the folder, asking again while the volume answers EBUSY (a
    // folder the service has not confirmed yet); the last answer.
    int rmdirUnlessBusy(const QString &relative)
    {
        int error = EBUSY;
        spinUntil([&] {
            error = rmdirVolume(relative);
            return error != EBUSY;
        });
        return error;
    }
    // stat(2) of the path: its errno, and whether it is a folder.
    std::pair<int, bool> statVolume(const QString &relative)
    {
        const QString path = volume(relative);
        return onVolume([path] {
            struct stat st {};
            const int error = volumefs::result(::stat(volumefs::native(path).constData(), &st));
            return std::make_pair(error, error == 0 && S_ISDIR(st.st_mode));
        });
    }

    // A change made on the service, as another client would make it.
    void renameOnService(const QString &resourceID, const QString &title)
    {
        DocsItem *item = server.item(email, resourceID);
        ASSERT_NE(item, nullptr);
        item->title = title;
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(5);
        item->updated = now;
        item->edited = now;
        item->etagSerial += 1000;
        server.store().account(email)->changed(item);
    }

    QString folderP, folderQ, notes, plan, docA, docB, docC;
    QByteArray notesBytes, aBytes;
};

// --- the table ---------------------------------------------------------------

// One row: an operation on the volume, what it answers and what it does on the service.
struct VolumeRow {
    const char *name;
    void (TarndiskMountTest::*run)();
};

void PrintTo(const VolumeRow &row, std::ostream *out)
{
    *out << row.name;
}

class TarndiskVolumeTableTest : public TarndiskMountTest, public ::testing::WithParamInterface<VolumeRow> {};

TEST_P(TarndiskVolumeTableTest, AnswersAndReachesTheService)
{
    (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TarndiskVolumeTableTest,
    ::testing::Values(VolumeRow {"ListsTheGroupsAndTheDocuments", &TarndiskMountTest::listsTheGroupsAndTheDocuments},
                      VolumeRow {"ReadsADocumentOnceFromTheService", &TarndiskMountTest::readsADocumentOnceFromTheService},
                      VolumeRow {"ReadsANativeDocumentAsItsPdfExport", &TarndiskMountTest::readsANativeDocumentAsItsPdfExport},
                      VolumeRow {"UploadsCopiedFilesOnce", &TarndiskMountTest::uploadsCopiedFilesOnce},
                      VolumeRow {"ConvertsAFileCopiedIntoGoogleSpreadsheets", &TarndiskMountTest::convertsAFileCopiedIntoGoogleSpreadsheets},
                      VolumeRow {"RefusesWhatNoGroupTakes", &TarndiskMountTest::refusesWhatNoGroupTakes},
                      VolumeRow {"MakesAFolderAndFilesIntoIt", &TarndiskMountTest::makesAFolderAndFilesIntoIt},
                      VolumeRow {"FilesAndRefilesADocument", &TarndiskMountTest::filesAndRefilesADocument},
                      VolumeRow {"StarsAndHidesAndTakesBack", &TarndiskMountTest::starsAndHidesAndTakesBack},
                      VolumeRow {"TrashesThroughTheTrashFolders", &TarndiskMountTest::trashesThroughTheTrashFolders},
                      VolumeRow {"DeletesForGoodButNotFromTheTrash", &TarndiskMountTest::deletesForGoodButNotFromTheTrash},
                      VolumeRow {"RenamesAndRevertsARefusedRename", &TarndiskMountTest::renamesAndRevertsARefusedRename},
                      VolumeRow {"ReplacesContentBySafeSave", &TarndiskMountTest::replacesContentBySafeSave},
                      VolumeRow {"DropsANewFileAndRefusesOneBeingUploaded", &TarndiskMountTest::dropsANewFileAndRefusesOneBeingUploaded},
                      VolumeRow {"FailsAReadWhoseDownloadFails", &TarndiskMountTest::failsAReadWhoseDownloadFails},
                      VolumeRow {"FailsAReadWhoseDownloadStalls", &TarndiskMountTest::failsAReadWhoseDownloadStalls},
                      VolumeRow {"KeepsExtendedAttributesAndReportsItsSize", &TarndiskMountTest::keepsExtendedAttributesAndReportsItsSize},
                      VolumeRow {"RemovesAnEmptyFolderFromTheAccount", &TarndiskMountTest::removesAnEmptyFolderFromTheAccount},
                      VolumeRow {"ReplacesADocumentRenamedOntoIt", &TarndiskMountTest::replacesADocumentRenamedOntoIt},
                      VolumeRow {"MovesToAnotherFolderUnderTheNameGiven", &TarndiskMountTest::movesToAnotherFolderUnderTheNameGiven},
                      VolumeRow {"RefusesNamesLongerThanAFileSystemHolds", &TarndiskMountTest::refusesNamesLongerThanAFileSystemHolds}),
    [](const ::testing::TestParamInfo<VolumeRow> &info) { return std::string(info.param.name); });

// `ls /`, `ls "All Items"`: the twelve groups; the documents outside
// folders, two of one title told apart. Nothing reaches the service.
void TarndiskMountTest::listsTheGroupsAndTheDocuments()
{
    const qsizetype before = mark();
    EXPECT_EQ(listVolume(QString()),
              (QStringList {QStringLiteral("All Documents"), QStringLiteral("All Items"), QStringLiteral("All Presentations"),
                            QStringLiteral("All Spreadsheets"), QStringLiteral("Folders Shared With Me"), QStringLiteral("Google Docs"),
                            QStringLiteral("Hidden"), QStringLiteral("My Folders"), QStringLiteral("Office Files"),
                            QStringLiteral("Other Files"), QStringLiteral("Starred"), QStringLiteral("Trash")}));
    EXPECT_EQ(listVolume(kAllItemsName), expectedAllItems());
    EXPECT_EQ(listVolume(kMyFoldersName), (QStringList {QStringLiteral("P"), QStringLiteral("Q")}));
    EXPECT_EQ(listVolume(kTrashName), (QStringList {QStringLiteral("C.pdf")}));
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));
}

// `cat "All Items/Notes.pdf"` twice: the service's bytes both times,
// downloaded once; the two Budget documents each their own bytes.
void TarndiskMountTest::readsADocumentOnceFromTheService()
{
    for (int pass = 0; pass < 2; ++pass) {
        const volumefs::Outcome read = readVolume(kAllItemsName + QStringLiteral("/Notes.pdf"));
        EXPECT_EQ(read.error, 0) << "pass " << pass << ": " << errnoName(read.error);
        EXPECT_TRUE(read.bytes == notesBytes) << "pass " << pass << ": " << read.bytes.size() << " bytes read";
    }
    EXPECT_EQ(exportsOf(notes), 1);
    // The two documents of one title are two documents.
    QStringList budgets;
    for (const QString &name : {QStringLiteral("Budget.xls"), QStringLiteral("Budget (2).xls")})
        budgets.append(QString::fromUtf8(readVolume(kAllItemsName + QLatin1Char('/') + name).bytes));
    budgets.sort();
    EXPECT_EQ(budgets, (QStringList {QStringLiteral("first budget"), QStringLiteral("second budget")}));
}

// `cat` a native document: its pdf export, asked for as pdf.
void TarndiskMountTest::readsANativeDocumentAsItsPdfExport()
{
    const DocsItem *item = server.item(email, plan);
    ASSERT_NE(item, nullptr);
    const QByteArray expected = ContentExporter::exportAs(*item, server.store().read(item->content), QStringLiteral("pdf")).bytes;
    ASSERT_FALSE(expected.isEmpty());
    const volumefs::Outcome read = readVolume(kAllItemsName + QStringLiteral("/Plan"));
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_TRUE(read.bytes == expected) << read.bytes.left(64).toStdString();
    const QList<DocsService::RecordedRequest> exports = requestsOf(QStringLiteral("export"), QStringLiteral("id=") + keyOf(plan));
    ASSERT_EQ(exports.size(), 1);
    EXPECT_TRUE(exports.first().query.contains(QLatin1String("exportFormat=pdf"))) << exports.first().query.toStdString();
}

// `cp` into "All Items" and to the root: both listed in "All Items" at once,
// each uploaded once with its bytes.
void TarndiskMountTest::uploadsCopiedFilesOnce()
{
    struct Copy {
        QString path;
        QString name;
        QByteArray bytes;
    };
    const QList<Copy> copies = {{kAllItemsName + QStringLiteral("/Copied.pdf"), QStringLiteral("Copied.pdf"), sampleBytes("copied", 5000)},
                                {QStringLiteral("x.txt"), QStringLiteral("x.txt"), QByteArrayLiteral("plain text at the root\n")}};
    const qsizetype before = mark();
    for (const Copy &copy : copies) {
        ASSERT_EQ(writeVolume(copy.path, copy.bytes), 0) << copy.path.toStdString();
        EXPECT_TRUE(listVolume(kAllItemsName).contains(copy.name)) << copy.path.toStdString() << ": " << describe(lastListing());
    }
    for (const Copy &copy : copies) {
        const DocsItem *item = waitForOneItemTitled(copy.name);
        if (item) {
            EXPECT_TRUE(waitForContent(item->resourceId, copy.bytes)) << copy.name.toStdString();
        }
        // The name at the root reads the new file too.
        const volumefs::Outcome read = readVolume(copy.path);
        EXPECT_EQ(read.error, 0) << copy.path.toStdString() << ": " << errnoName(read.error);
        EXPECT_TRUE(read.bytes == copy.bytes) << copy.path.toStdString();
    }
    waitPastUploadDelay();
    EXPECT_EQ(uploadsStarted(before).size(), copies.size());
    for (const Copy &copy : copies)
        EXPECT_EQ(itemsTitled(copy.name).size(), 1) << copy.name.toStdString();
}

// `cp p.xls "Google Docs/Google Spreadsheets/"`: listed, and uploaded to be converted.
void TarndiskMountTest::convertsAFileCopiedIntoGoogleSpreadsheets()
{
    const QString group = QStringLiteral("Google Docs/Google Spreadsheets");
    const qsizetype before = mark();
    ASSERT_EQ(writeVolume(group + QStringLiteral("/p.xls"), QByteArrayLiteral("name,amount\nrent,900\n")), 0);
    EXPECT_TRUE(listVolume(group).contains(QStringLiteral("p.xls"))) << describe(lastListing());
    ASSERT_TRUE(spinUntil([&] { return !uploadsStarted(before).isEmpty(); }));
    const DocsService::RecordedRequest upload = uploadsStarted(before).first();
    EXPECT_FALSE(upload.query.contains(QLatin1String("convert=false"))) << upload.query.toStdString();
    // The service made a spreadsheet of it, titled without the extension.
    const DocsItem *converted = waitForOneItemTitled(QStringLiteral("p"));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->kind, QStringLiteral("spreadsheet"));
}

// What no group takes: a name the group refuses, a folder in "All Items",
// moves to the root or into a kind group, links. ENOTSUP; nothing reaches the service.
void TarndiskMountTest::refusesWhatNoGroupTakes()
{
    struct Refusal {
        const char *what;
        std::function<int(const QString &root)> call;
    };
    const QList<Refusal> refusals = {
        {"touch a text file in Google Spreadsheets",
         [](const QString &root) { return volumefs::touch(root + QStringLiteral("/Google Docs/Google Spreadsheets/p.txt")); }},
        {"mkdir in All Items", [](const QString &root) { return volumefs::mkdir(root + QStringLiteral("/All Items/x")); }},
        {"mv to the root",
         [](const QString &root) { return volumefs::rename(root + QStringLiteral("/All Items/A.pdf"), root + QStringLiteral("/A.pdf")); }},
        {"mv into Office Files",
         [](const QString &root) {
             return volumefs::rename(root + QStringLiteral("/All Items/A.pdf"), root + QStringLiteral("/Office Files/A.pdf"));
         }},
        {"ln -s", [](const QString &root) { return volumefs::symlink(root + QStringLiteral("/All Items/A.pdf"), root + QStringLiteral("/All Items/link")); }},
    };
    const qsizetype before = mark();
    const QString root = volume();
    for (const Refusal &refusal : refusals) {
        const int error = onVolume([call = refusal.call, root] { return call(root); });
        EXPECT_EQ(error, ENOTSUP) << refusal.what << ": " << errnoName(error);
    }
    EXPECT_EQ(listVolume(kAllItemsName), expectedAllItems());
    waitPastUploadDelay();
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));
}

// `mkdir "My Folders/N"`, then `cp` into it: both listed at once; the folder
// made on the service and the file filed in it.
void TarndiskMountTest::makesAFolderAndFilesIntoIt()
{
    ASSERT_EQ(mkdirVolume(kMyFoldersName + QStringLiteral("/N")), 0);
    EXPECT_TRUE(listVolume(kMyFoldersName).contains(QStringLiteral("N"))) << describe(lastListing());
    const QByteArray bytes = sampleBytes("filed", 3000);
    ASSERT_EQ(writeVolume(kMyFoldersName + QStringLiteral("/N/In N.pdf"), bytes), 0);
    EXPECT_EQ(listVolume(kMyFoldersName + QStringLiteral("/N")), QStringList {QStringLiteral("In N.pdf")});

    const DocsItem *folder = waitForOneItemTitled(QStringLiteral("N"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isFolder());
    const QString folderID = folder->resourceId;
    const DocsItem *file = waitForOneItemTitled(QStringLiteral("In N.pdf"));
    ASSERT_NE(file, nullptr);
    const QString fileID = file->resourceId;
    EXPECT_TRUE(waitForItem(fileID, [&](const DocsItem *item) { return item && item->parents == QStringList {folderID}; }))
        << "parents: " << describe(server.item(email, fileID) ? server.item(email, fileID)->parents : QStringList());
    EXPECT_TRUE(waitForContent(fileID, bytes));
}

// `mv` A into "My Folders/P/", then into ".../Q/": listed there; filed in P,
// then moved from P to Q.
void TarndiskMountTest::filesAndRefilesADocument()
{
    ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf"), kMyFoldersName + QStringLiteral("/P/A.pdf")), 0);
    EXPECT_EQ(listVolume(kMyFoldersName + QStringLiteral("/P")), QStringList {QStringLiteral("A.pdf")});
    EXPECT_TRUE(waitForItem(docA, [&](const DocsItem *item) { return item && item->parents == QStringList {folderP}; }));

    ASSERT_EQ(renameVolume(kMyFoldersName + QStringLiteral("/P/A.pdf"), kMyFoldersName + QStringLiteral("/Q/A.pdf")), 0);
    EXPECT_EQ(listVolume(kMyFoldersName + QStringLiteral("/Q")), QStringList {QStringLiteral("A.pdf")});
    EXPECT_TRUE(listVolume(kMyFoldersName + QStringLiteral("/P")).isEmpty()) << describe(lastListing());
    EXPECT_TRUE(waitForItem(docA, [&](const DocsItem *item) { return item && item->parents == QStringList {folderQ}; }))
        << "parents: " << describe(server.item(email, docA)->parents);
    EXPECT_FALSE(server.item(email, docA)->trashed);
}

// `mv` A into "Starred/", `rm` it there; the same with "Hidden/": listed then
// unlisted; the label set then cleared, the document kept.
void TarndiskMountTest::starsAndHidesAndTakesBack()
{
    struct Label {
        QString group;
        std::function<bool(const DocsItem &)> isSet;
    };
    const QList<Label> labels = {{QStringLiteral("Starred"), [](const DocsItem &item) { return item.starred; }},
                                 {QStringLiteral("Hidden"), [](const DocsItem &item) { return item.hidden; }}};
    for (const Label &label : labels) {
        SCOPED_TRACE(label.group.toStdString());
        ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf"), label.group + QStringLiteral("/A.pdf")), 0);
        EXPECT_TRUE(listVolume(label.group).contains(QStringLiteral("A.pdf"))) << describe(lastListing());
        EXPECT_TRUE(waitForItem(docA, [&](const DocsItem *item) { return item && label.isSet(*item); }));

        // Busy while the volume has not taken in the service's answer yet.
        ASSERT_EQ(unlinkUnlessBusy(label.group + QStringLiteral("/A.pdf")), 0);
        EXPECT_FALSE(listVolume(label.group).contains(QStringLiteral("A.pdf"))) << describe(lastListing());
        EXPECT_TRUE(waitForItem(docA, [&](const DocsItem *item) { return item && !label.isSet(*item); }));
        ASSERT_NE(server.item(email, docA), nullptr);
        EXPECT_FALSE(server.item(email, docA)->trashed);
        EXPECT_TRUE(waitForListed(kAllItemsName, QStringLiteral("A.pdf"))) << describe(lastListing());
    }
}

// `mv` into "Trash/" and into "/.Trash-<uid>/files/" (made with mkdir -p,
// as desktop trash code does): listed in "Trash"; trashed, not deleted.
void TarndiskMountTest::trashesThroughTheTrashFolders()
{
    struct Way {
        QString document;
        QString resourceID;
        QString folder;
    };
    const QString desktopTrash = QStringLiteral(".Trash-%1/files").arg(::getuid());
    const QList<Way> ways = {{QStringLiteral("A.pdf"), docA, kTrashName}, {QStringLiteral("B.pdf"), docB, desktopTrash}};
    const QString root = volume();
    ASSERT_EQ(onVolume([root, desktopTrash] { return volumefs::mkdirs(root, desktopTrash); }), 0);
    for (const Way &way : ways) {
        SCOPED_TRACE(way.folder.toStdString());
        ASSERT_EQ(renameVolume(kAllItemsName + QLatin1Char('/') + way.document, way.folder + QLatin1Char('/') + way.document), 0);
        EXPECT_TRUE(listVolume(kTrashName).contains(way.document)) << describe(lastListing());
        EXPECT_FALSE(listVolume(kAllItemsName).contains(way.document)) << describe(lastListing());
        EXPECT_TRUE(waitForItem(way.resourceID, [](const DocsItem *item) { return item && item->trashed; }));
    }
    EXPECT_NE(server.item(email, docA), nullptr);
    EXPECT_NE(server.item(email, docB), nullptr);
}

// `rm "All Items/B.pdf"`: gone, deleted for good; `rm "Trash/C.pdf"`:
// success, and C stays as it was.
void TarndiskMountTest::deletesForGoodButNotFromTheTrash()
{
    ASSERT_EQ(unlinkVolume(kAllItemsName + QStringLiteral("/B.pdf")), 0);
    EXPECT_FALSE(listVolume(kAllItemsName).contains(QStringLiteral("B.pdf"))) << describe(lastListing());
    EXPECT_TRUE(waitForItem(docB, [](const DocsItem *item) { return item == nullptr; }));

    const quint64 etag = server.item(email, docC)->etagSerial;
    const qsizetype before = mark();
    EXPECT_EQ(unlinkVolume(kTrashName + QStringLiteral("/C.pdf")), 0);
    EXPECT_TRUE(listVolume(kTrashName).contains(QStringLiteral("C.pdf"))) << describe(lastListing());
    waitPastUploadDelay();
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));
    ASSERT_NE(server.item(email, docC), nullptr);
    EXPECT_TRUE(server.item(email, docC)->trashed);
    EXPECT_EQ(server.item(email, docC)->etagSerial, etag);
}

// `mv "All Items/A.pdf" "All Items/A2.pdf"`: renamed, the title changed; the
// same refused by the service (403): the name comes back, the title stays.
void TarndiskMountTest::renamesAndRevertsARefusedRename()
{
    ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf"), kAllItemsName + QStringLiteral("/A2.pdf")), 0);
    EXPECT_TRUE(listVolume(kAllItemsName).contains(QStringLiteral("A2.pdf"))) << describe(lastListing());
    EXPECT_FALSE(lastListing().contains(QStringLiteral("A.pdf")));
    EXPECT_TRUE(waitForItem(docA, [](const DocsItem *item) { return item && item->title == QLatin1String("A2.pdf"); }));

    for (const char *route : {"put", "batch"})
        server.faults().setForcedStatus(QString::fromLatin1(route), 403, QStringLiteral("insufficientPermissions"));
    const quint64 etag = server.item(email, docB)->etagSerial;
    // Answered at once; the service's refusal comes later.
    EXPECT_EQ(renameVolume(kAllItemsName + QStringLiteral("/B.pdf"), kAllItemsName + QStringLiteral("/B2.pdf")), 0);
    EXPECT_TRUE(waitForListing(kAllItemsName, [](const QStringList &names) {
        return names.contains(QStringLiteral("B.pdf")) && !names.contains(QStringLiteral("B2.pdf"));
    })) << describe(lastListing());
    EXPECT_EQ(server.item(email, docB)->title, QStringLiteral("B.pdf"));
    EXPECT_EQ(server.item(email, docB)->etagSerial, etag);
}

// A scratch file renamed over a local document replaces its content once (an
// editor's safe save); over a read-only native document EACCES, nothing changed.
// The engine sends a library file's changes for the documents it keeps in
// step: A is one (downloaded by the engine first).
void TarndiskMountTest::replacesContentBySafeSave()
{
    keepInStep(docA);
    ASSERT_TRUE(spinUntil([&] { return !libraryFileOf(docA, QStringLiteral("A.pdf")).isEmpty(); }, kEffectMsec));
    const volumefs::Outcome first = readVolume(kAllItemsName + QStringLiteral("/A.pdf"));
    ASSERT_EQ(first.error, 0) << errnoName(first.error);
    ASSERT_TRUE(first.bytes == aBytes);
    const qsizetype before = mark();
    const QByteArray saved = sampleBytes("saved", 6000);
    ASSERT_EQ(writeVolume(kAllItemsName + QStringLiteral("/A.pdf.tmp"), saved), 0);
    EXPECT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf.tmp"), kAllItemsName + QStringLiteral("/A.pdf")), 0);
    const volumefs::Outcome after = readVolume(kAllItemsName + QStringLiteral("/A.pdf"));
    EXPECT_EQ(after.error, 0) << errnoName(after.error);
    EXPECT_TRUE(after.bytes == saved) << after.bytes.size() << " bytes";
    EXPECT_TRUE(waitForContent(docA, saved));
    waitPastUploadDelay();
    EXPECT_EQ(uploadsStarted(before).size(), 1) << describe(effectsSince(before));
    EXPECT_EQ(itemsTitled(QStringLiteral("A.pdf")).size(), 1);
    EXPECT_FALSE(listVolume(kAllItemsName).contains(QStringLiteral("A.pdf.tmp"))) << describe(lastListing());

    const QByteArray planContent = contentOf(plan);
    const quint64 planEtag = server.item(email, plan)->etagSerial;
    ASSERT_EQ(readVolume(kAllItemsName + QStringLiteral("/Plan")).error, 0);
    const qsizetype beforePlan = mark();
    ASSERT_EQ(writeVolume(kAllItemsName + QStringLiteral("/Plan.tmp"), sampleBytes("plan", 1000)), 0);
    EXPECT_EQ(renameVolume(kAllItemsName + QStringLiteral("/Plan.tmp"), kAllItemsName + QStringLiteral("/Plan")), EACCES);
    waitPastUploadDelay();
    EXPECT_TRUE(uploadsStarted(beforePlan).isEmpty()) << describe(effectsSince(beforePlan));
    EXPECT_TRUE(contentOf(plan) == planContent);
    EXPECT_EQ(server.item(email, plan)->etagSerial, planEtag);
}

// `touch "All Items/n.txt"`, `rm` it: gone, nothing uploaded. `rm` a file
// whose upload is under way: EBUSY, and the upload completes.
void TarndiskMountTest::dropsANewFileAndRefusesOneBeingUploaded()
{
    const qsizetype before = mark();
    const QString fresh = kAllItemsName + QStringLiteral("/n.txt");
    ASSERT_EQ(onVolume([path = volume(fresh)] { return volumefs::touch(path); }), 0);
    EXPECT_TRUE(listVolume(kAllItemsName).contains(QStringLiteral("n.txt"))) << describe(lastListing());
    EXPECT_EQ(unlinkVolume(fresh), 0);
    EXPECT_FALSE(listVolume(kAllItemsName).contains(QStringLiteral("n.txt"))) << describe(lastListing());
    waitPastUploadDelay();
    EXPECT_TRUE(uploadsStarted(before).isEmpty()) << describe(effectsSince(before));
    EXPECT_TRUE(itemsTitled(QStringLiteral("n.txt")).isEmpty());

    // The service takes the upload at once but answers it late.
    for (const char *route : {"upload", "resumable"})
        server.faults().setDelay(QString::fromLatin1(route), 3000);
    const QString slow = kAllItemsName + QStringLiteral("/slow.pdf");
    const QByteArray bytes = sampleBytes("slow", 8000);
    const qsizetype beforeSlow = mark();
    ASSERT_EQ(writeVolume(slow, bytes), 0);
    ASSERT_TRUE(spinUntil([&] { return !uploadsStarted(beforeSlow).isEmpty(); }));
    EXPECT_EQ(unlinkVolume(slow), EBUSY);
    const DocsItem *item = waitForOneItemTitled(QStringLiteral("slow.pdf"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(waitForContent(item->resourceId, bytes));
    EXPECT_TRUE(waitForListed(kAllItemsName, QStringLiteral("slow.pdf"))) << describe(lastListing());
}

// A read whose download fails (the service answers an error): EIO; once the
// service answers again, a new read gets the document. Nothing but the
// downloads reaches the service.
void TarndiskMountTest::failsAReadWhoseDownloadFails()
{
    server.faults().setForcedStatus(QStringLiteral("export"), 500, QStringLiteral("Backend error"));
    const qsizetype before = mark();
    const volumefs::Outcome failed = readVolume(kAllItemsName + QStringLiteral("/Notes.pdf"));
    EXPECT_EQ(failed.error, EIO) << errnoName(failed.error);
    EXPECT_TRUE(failed.bytes.isEmpty());
    server.faults().clear();
    const volumefs::Outcome recovered = readVolume(kAllItemsName + QStringLiteral("/Notes.pdf"));
    EXPECT_EQ(recovered.error, 0) << errnoName(recovered.error);
    EXPECT_TRUE(recovered.bytes == notesBytes) << recovered.bytes.size() << " bytes";
    EXPECT_FALSE(effectsSince(before).isEmpty());
    EXPECT_EQ(effectsSince(before).filter(QStringLiteral("export GET")), effectsSince(before)) << describe(effectsSince(before));
}

// A read whose download stalls (taken, never answered): EIO once the
// volume's wait (a minute) is over, not an endless wait.
void TarndiskMountTest::failsAReadWhoseDownloadStalls()
{
    server.faults().setDelay(QStringLiteral("export"), 10 * 60 * 1000);
    const qsizetype before = mark();
    QElapsedTimer timer;
    timer.start();
    const volumefs::Outcome stalled = readVolume(kAllItemsName + QStringLiteral("/Notes.pdf"), 3 * 60 * 1000);
    EXPECT_EQ(stalled.error, EIO) << errnoName(stalled.error);
    EXPECT_TRUE(stalled.bytes.isEmpty());
    EXPECT_LT(timer.elapsed(), 90 * 1000);
    // Over that minute the engine may look at the account on its own; what
    // concerns the document is its download alone.
    const QStringList aboutNotes = effectsSince(before).filter(keyOf(notes));
    EXPECT_EQ(aboutNotes.filter(QStringLiteral("export GET")), aboutNotes) << describe(effectsSince(before));
}

// `setfattr`/`getfattr user.x`: the value back, a missing name ENODATA;
// on the root, taken and not kept; `df`: 1,000,000,000 bytes, all free. Nothing reaches the service.
void TarndiskMountTest::keepsExtendedAttributesAndReportsItsSize()
{
    const qsizetype before = mark();
    const QString path = volume(kAllItemsName + QStringLiteral("/A.pdf"));
    EXPECT_EQ(onVolume([path] { return volumefs::setxattr(path, QStringLiteral("user.x"), "a value"); }), 0);
    const volumefs::Outcome value = onVolume([path] { return volumefs::getxattr(path, QStringLiteral("user.x")); });
    EXPECT_EQ(value.error, 0) << errnoName(value.error);
    EXPECT_EQ(value.bytes, QByteArray("a value"));
    EXPECT_EQ(onVolume([path] { return volumefs::getxattr(path, QStringLiteral("user.missing")); }).error, ENODATA);
    // The root takes one and keeps none.
    const QString root = volume();
    EXPECT_EQ(onVolume([root] { return volumefs::setxattr(root, QStringLiteral("user.x"), "a value"); }), 0);
    EXPECT_EQ(onVolume([root] { return volumefs::getxattr(root, QStringLiteral("user.x")); }).error, ENODATA);

    struct Space {
        int error = 0;
        struct statvfs fs {};
    };
    const Space space = onVolume([root = volume()] {
        Space out;
        out.error = volumefs::result(::statvfs(volumefs::native(root).constData(), &out.fs));
        return out;
    });
    ASSERT_EQ(space.error, 0) << errnoName(space.error);
    EXPECT_EQ(quint64(space.fs.f_blocks) * space.fs.f_frsize, 1000000000u);
    EXPECT_EQ(quint64(space.fs.f_bfree) * space.fs.f_frsize, 1000000000u);
    EXPECT_EQ(quint64(space.fs.f_bavail) * space.fs.f_frsize, 1000000000u);
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));
}

// `rmdir` of a folder holding something: ENOTEMPTY. Of empty folders (at
// the top of "My Folders" and inside a folder): gone, in the account's trash
// (not deleted), and they do not come back with the next list; the name is
// free for a file.
void TarndiskMountTest::removesAnEmptyFolderFromTheAccount()
{
    ASSERT_EQ(mkdirVolume(kMyFoldersName + QStringLiteral("/Q/Sub")), 0);
    const DocsItem *made = waitForOneItemTitled(QStringLiteral("Sub"));
    ASSERT_NE(made, nullptr);
    const QString sub = made->resourceId;
    ASSERT_TRUE(waitForItem(sub, [&](const DocsItem *item) { return item && item->parents == QStringList {folderQ}; }));

    EXPECT_EQ(rmdirVolume(kMyFoldersName + QStringLiteral("/Q")), ENOTEMPTY);
    EXPECT_EQ(rmdirUnlessBusy(kMyFoldersName + QStringLiteral("/Q/Sub")), 0);
    EXPECT_EQ(rmdirVolume(kMyFoldersName + QStringLiteral("/P")), 0);
    EXPECT_EQ(listVolume(kMyFoldersName), QStringList {QStringLiteral("Q")});
    EXPECT_TRUE(listVolume(kMyFoldersName + QStringLiteral("/Q")).isEmpty()) << describe(lastListing());
    EXPECT_EQ(statVolume(kMyFoldersName + QStringLiteral("/P")).first, ENOENT);
    for (const QString &id : {sub, folderP}) {
        EXPECT_TRUE(waitForItem(id, [](const DocsItem *item) { return item && item->trashed; })) << id.toStdString();
    }
    ASSERT_NE(server.item(email, folderQ), nullptr);
    EXPECT_FALSE(server.item(email, folderQ)->trashed);

    waitPastAListRefresh();
    EXPECT_EQ(listVolume(kMyFoldersName), QStringList {QStringLiteral("Q")});
    EXPECT_TRUE(listVolume(kMyFoldersName + QStringLiteral("/Q")).isEmpty()) << describe(lastListing());

    const QByteArray bytes = sampleBytes("sub", 2000);
    ASSERT_EQ(writeVolume(kMyFoldersName + QStringLiteral("/Q/Sub"), bytes), 0);
    EXPECT_EQ(statVolume(kMyFoldersName + QStringLiteral("/Q/Sub")), std::make_pair(0, false));
    const volumefs::Outcome read = readVolume(kMyFoldersName + QStringLiteral("/Q/Sub"));
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_TRUE(read.bytes == bytes);
    const DocsItem *file = waitForOneItemTitled(QStringLiteral("Sub"));
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->isFolder());
    EXPECT_TRUE(waitForContent(file->resourceId, bytes));
}

// `mv A.pdf B.pdf` onto an existing document: B.pdf is A now, on the volume
// and on the service; the old B is in the account's trash, not deleted, and
// stays out of "All Items" after the next list. A file onto a folder:
// EISDIR; a folder onto a file: ENOTDIR; with RENAME_NOREPLACE: EEXIST.
// The refusals change nothing.
void TarndiskMountTest::replacesADocumentRenamedOntoIt()
{
    const QString root = volume();
    struct Refusal {
        const char *what;
        std::function<int()> call;
        int expected;
    };
    const QList<Refusal> refusals = {
        {"a file onto a folder",
         [root] { return volumefs::rename(root + QStringLiteral("/All Items/A.pdf"), root + QStringLiteral("/My Folders/P")); }, EISDIR},
        {"a folder onto a file",
         [root] { return volumefs::rename(root + QStringLiteral("/My Folders/Q"), root + QStringLiteral("/All Items/B.pdf")); }, ENOTDIR},
        {"RENAME_NOREPLACE",
         [root] {
             return volumefs::result(::renameat2(AT_FDCWD, volumefs::native(root + QStringLiteral("/All Items/A.pdf")).constData(), AT_FDCWD,
                                                 volumefs::native(root + QStringLiteral("/All Items/B.pdf")).constData(), RENAME_NOREPLACE));
         },
         EEXIST},
    };
    const qsizetype before = mark();
    for (const Refusal &refusal : refusals) {
        const int error = onVolume(refusal.call);
        EXPECT_EQ(error, refusal.expected) << refusal.what << ": " << errnoName(error);
    }
    EXPECT_EQ(listVolume(kAllItemsName), expectedAllItems());
    EXPECT_EQ(listVolume(kMyFoldersName), (QStringList {QStringLiteral("P"), QStringLiteral("Q")}));
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));

    ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf"), kAllItemsName + QStringLiteral("/B.pdf")), 0);
    const QStringList replaced = {QStringLiteral("B.pdf"), QStringLiteral("Budget (2).xls"), QStringLiteral("Budget.xls"),
                                  QStringLiteral("Notes.pdf"), QStringLiteral("Plan")};
    EXPECT_EQ(listVolume(kAllItemsName), replaced);
    const volumefs::Outcome read = readVolume(kAllItemsName + QStringLiteral("/B.pdf"));
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_TRUE(read.bytes == aBytes);
    EXPECT_TRUE(waitForItem(docA, [](const DocsItem *item) { return item && item->title == QLatin1String("B.pdf") && !item->trashed; }));
    EXPECT_TRUE(waitForItem(docB, [](const DocsItem *item) { return item && item->trashed; }));

    waitPastAListRefresh();
    EXPECT_EQ(listVolume(kAllItemsName), replaced);
    EXPECT_TRUE(readVolume(kAllItemsName + QStringLiteral("/B.pdf")).bytes == aBytes);
    EXPECT_EQ(listVolume(kTrashName).size(), 2) << describe(lastListing());
}

// `mv "All Items/A.pdf" "My Folders/P/ext-b"` (filed in P), and B, filed in
// P first, `mv "My Folders/P/B.pdf" "My Folders/Q/ext-c"` (moved from P to
// Q): each under exactly the name given, on the volume and as the title on
// the service.
void TarndiskMountTest::movesToAnotherFolderUnderTheNameGiven()
{
    ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/B.pdf"), kMyFoldersName + QStringLiteral("/P/B.pdf")), 0);
    ASSERT_TRUE(waitForItem(docB, [&](const DocsItem *item) { return item && item->parents == QStringList {folderP}; }));
    struct Move {
        QString from;
        QString to;
        QString id;
        QString folderID;
    };
    const QList<Move> moves = {{kAllItemsName + QStringLiteral("/A.pdf"), kMyFoldersName + QStringLiteral("/P/ext-b"), docA, folderP},
                               {kMyFoldersName + QStringLiteral("/P/B.pdf"), kMyFoldersName + QStringLiteral("/Q/ext-c"), docB, folderQ}};
    for (const Move &move : moves) {
        SCOPED_TRACE(move.to.toStdString());
        const QString name = move.to.section(QLatin1Char('/'), -1);
        ASSERT_EQ(renameVolume(move.from, move.to), 0);
        EXPECT_TRUE(listVolume(move.to.section(QLatin1Char('/'), 0, -2)).contains(name)) << describe(lastListing());
        EXPECT_FALSE(listVolume(move.from.section(QLatin1Char('/'), 0, -2)).contains(move.from.section(QLatin1Char('/'), -1)))
            << describe(lastListing());
        EXPECT_TRUE(listVolume(kAllItemsName).contains(name)) << describe(lastListing());
    }
    for (const Move &move : moves) {
        const QString name = move.to.section(QLatin1Char('/'), -1);
        EXPECT_TRUE(waitForItem(move.id, [&](const DocsItem *item) {
            return item && item->title == name && item->parents == QStringList {move.folderID};
        })) << server.item(email, move.id)->title.toStdString() << " in " << describe(server.item(email, move.id)->parents);
    }
    waitPastAListRefresh();
    EXPECT_EQ(listVolume(kMyFoldersName + QStringLiteral("/P")), QStringList {QStringLiteral("ext-b")});
    EXPECT_EQ(listVolume(kMyFoldersName + QStringLiteral("/Q")), QStringList {QStringLiteral("ext-c")});
    const volumefs::Outcome read = readVolume(kMyFoldersName + QStringLiteral("/P/ext-b"));
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_TRUE(read.bytes == aBytes);
}

// Names of 255 bytes (one of them of two-byte characters): made, renamed to,
// listed and titled exactly as given. One byte more: ENAMETOOLONG from
// mkdir, create, rename and stat; nothing of those reaches the service.
void TarndiskMountTest::refusesNamesLongerThanAFileSystemHolds()
{
    const QString folderName = QString(127, QChar(0xE9)) + QLatin1Char('x');
    const QString documentName = QString(251, QLatin1Char('r')) + QStringLiteral(".pdf");
    ASSERT_EQ(folderName.toUtf8().size(), 255);
    ASSERT_EQ(documentName.toUtf8().size(), 255);
    const QString tooLong = QString(256, QLatin1Char('x'));
    const QString tooLongPdf = QString(252, QLatin1Char('r')) + QStringLiteral(".pdf");

    const qsizetype before = mark();
    const QString root = volume();
    struct Refusal {
        const char *what;
        std::function<int()> call;
    };
    const QList<Refusal> refusals = {
        {"mkdir", [root, tooLong] { return volumefs::mkdir(root + QStringLiteral("/My Folders/") + tooLong); }},
        {"mkdir inside", [root, tooLong] { return volumefs::mkdir(root + QStringLiteral("/My Folders/Q/") + tooLong); }},
        {"create", [root, tooLongPdf] { return volumefs::touch(root + QStringLiteral("/All Items/") + tooLongPdf); }},
        {"rename", [root, tooLongPdf] {
             return volumefs::rename(root + QStringLiteral("/All Items/A.pdf"), root + QStringLiteral("/All Items/") + tooLongPdf);
         }},
        {"stat", [root, tooLong] {
             struct stat st {};
             return volumefs::result(::stat(volumefs::native(root + QStringLiteral("/All Items/") + tooLong).constData(), &st));
         }},
        {"stat below", [root, tooLong] {
             struct stat st {};
             return volumefs::result(
                 ::stat(volumefs::native(root + QStringLiteral("/My Folders/") + tooLong + QStringLiteral("/x")).constData(), &st));
         }},
    };
    for (const Refusal &refusal : refusals) {
        const int error = onVolume(refusal.call);
        EXPECT_EQ(error, ENAMETOOLONG) << refusal.what << ": " << errnoName(error);
    }
    EXPECT_EQ(listVolume(kAllItemsName), expectedAllItems());
    EXPECT_EQ(listVolume(kMyFoldersName), (QStringList {QStringLiteral("P"), QStringLiteral("Q")}));
    waitPastUploadDelay();
    EXPECT_TRUE(effectsSince(before).isEmpty()) << describe(effectsSince(before));

    ASSERT_EQ(mkdirVolume(kMyFoldersName + QLatin1Char('/') + folderName), 0);
    ASSERT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf"), kAllItemsName + QLatin1Char('/') + documentName), 0);
    EXPECT_TRUE(listVolume(kMyFoldersName).contains(folderName)) << describe(lastListing());
    EXPECT_EQ(statVolume(kMyFoldersName + QLatin1Char('/') + folderName), std::make_pair(0, true));
    EXPECT_TRUE(listVolume(kAllItemsName).contains(documentName)) << describe(lastListing());
    EXPECT_TRUE(readVolume(kAllItemsName + QLatin1Char('/') + documentName).bytes == aBytes);
    const DocsItem *folder = waitForOneItemTitled(folderName);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isFolder());
    EXPECT_TRUE(waitForItem(docA, [&](const DocsItem *item) { return item && item->title == documentName; }));
    waitPastAListRefresh();
    EXPECT_TRUE(listVolume(kMyFoldersName).contains(folderName)) << describe(lastListing());
    EXPECT_TRUE(listVolume(kAllItemsName).contains(documentName)) << describe(lastListing());
}

// --- beyond the table ---------------------------------------------------------

// A title changed on the service shows in the volume once the engine fetched
// the list again.
TEST_F(TarndiskMountTest, ShowsARenameOnTheServiceAfterTheNextRefresh)
{
    renameOnService(docA, QStringLiteral("Renamed.pdf"));
    refreshDocumentList();
    EXPECT_TRUE(waitForListing(kAllItemsName, [](const QStringList &names) {
        return names.contains(QStringLiteral("Renamed.pdf")) && !names.contains(QStringLiteral("A.pdf"));
    })) << describe(lastListing());
    const volumefs::Outcome read = readVolume(kAllItemsName + QStringLiteral("/Renamed.pdf"));
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_TRUE(read.bytes == aBytes);
}

// Cordwyn turns the display of documents not downloaded off: they leave the
// volume at once, the local ones stay; and back on.
TEST_F(TarndiskMountTest, HidesDocumentsNotDownloadedWhenCordwynSaysSo)
{
    ASSERT_EQ(readVolume(kAllItemsName + QStringLiteral("/A.pdf")).error, 0);
    struct Setting {
        bool display;
        QStringList listed;
    };
    for (const Setting &setting : {Setting {false, {QStringLiteral("A.pdf")}}, Setting {true, expectedAllItems()}}) {
        writeHelperDefaults({{QStringLiteral("QGShouldDisplayNonDownloadedFiles"), setting.display}});
        broadcastPreferencesChanged();
        // Well before the volume's coalesced refresh would come.
        const int beforeTheRefresh = int(QGDocsFileSystemDelegate::RefreshMountedVolumeDelay * 1000) - kHelperRoomMsec;
        EXPECT_TRUE(waitForListing(kAllItemsName, [&](const QStringList &names) { return names == setting.listed; }, beforeTheRefresh))
            << "display " << setting.display << ": " << describe(lastListing());
    }
}

// SIGTERM while a read waits on a stalled download: the read ends, the
// helper unmounts and exits 0.
TEST_F(TarndiskMountTest, QuitsWhileAReadWaits)
{
    server.faults().setDelay(QStringLiteral("export"), 10 * 60 * 1000);
    const QString path = volume(kAllItemsName + QStringLiteral("/Notes.pdf"));
    auto reader = start([path] { return volumefs::read(path); });
    ASSERT_TRUE(spinUntil([&] { return exportsOf(notes) == 1; }));
    stopHelper();
    EXPECT_FALSE(helperRunning());
    EXPECT_FALSE(mounted());
    const volumefs::Outcome read = finish(reader, kStopMsec);
    EXPECT_NE(read.error, 0);
    EXPECT_TRUE(read.bytes.isEmpty());
}

// A program removes files it holds open, a downloaded document and a new
// file it is writing (whose bytes live in the staging folder): both leave the
// volume at once, and each descriptor reads, writes, sizes and fstat()s its
// file until it is closed. Then the document is deleted on the service, and
// the new file is nowhere: not uploaded, not kept aside.
TEST_F(TarndiskMountTest, AFileRemovedWhileOpenIsServedUntilItIsClosed)
{
    ASSERT_EQ(readVolume(kAllItemsName + QStringLiteral("/A.pdf")).error, 0);
    const qsizetype before = mark();
    struct Seen {
        int openError = 0;
        int unlinkDocument = -1;
        int unlinkNew = -1;
        QStringList listed;
        struct stat document {};
        struct stat fresh {};
        QByteArray documentBytes;
        QByteArray freshBytes;
        QByteArray truncatedBytes;
        qint64 truncatedSize = -1;
        int failures = 0;
        int closeErrors = 0;
    };
    const QString folder = volume(kAllItemsName);
    const Seen seen = onVolume([folder, size = aBytes.size()] {
        Seen out;
        const auto at = [&](const char *name) { return volumefs::native(folder + QLatin1Char('/') + QLatin1String(name)); };
        const int document = ::open(at("A.pdf"), O_RDONLY);
        const int fresh = ::open(at("new.txt"), O_CREAT | O_RDWR, 0644);
        if (document < 0 || fresh < 0) {
            out.openError = errno;
            return out;
        }
        out.failures += ::pwrite(fresh, "first words", 11, 0) != 11;
        out.unlinkDocument = volumefs::result(::unlink(at("A.pdf")));
        out.unlinkNew = volumefs::result(::unlink(at("new.txt")));
        out.listed = volumefs::list(folder).names;
        out.failures += ::fstat(document, &out.document) != 0;
        out.documentBytes.resize(size + 10);
        out.documentBytes.resize(std::max<ssize_t>(0, ::pread(document, out.documentBytes.data(), size_t(size + 10), 0)));
        out.failures += ::pwrite(fresh, " and more", 9, 11) != 9;
        out.failures += ::fsync(fresh) != 0;
        out.failures += ::fstat(fresh, &out.fresh) != 0;
        out.freshBytes.resize(64);
        out.freshBytes.resize(std::max<ssize_t>(0, ::pread(fresh, out.freshBytes.data(), 64, 0)));
        out.failures += ::ftruncate(fresh, 5) != 0;
        struct stat truncated {};
        out.failures += ::fstat(fresh, &truncated) != 0;
        out.truncatedSize = truncated.st_size;
        out.truncatedBytes.resize(64);
        out.truncatedBytes.resize(std::max<ssize_t>(0, ::pread(fresh, out.truncatedBytes.data(), 64, 0)));
        out.closeErrors += ::close(document) != 0;
        out.closeErrors += ::close(fresh) != 0;
        return out;
    });
    ASSERT_EQ(seen.openError, 0) << errnoName(seen.openError);
    EXPECT_EQ(seen.unlinkDocument, 0) << errnoName(seen.unlinkDocument);
    EXPECT_EQ(seen.unlinkNew, 0) << errnoName(seen.unlinkNew);
    EXPECT_FALSE(seen.listed.contains(QStringLiteral("A.pdf"))) << describe(seen.listed);
    EXPECT_FALSE(seen.listed.contains(QStringLiteral("new.txt"))) << describe(seen.listed);
    EXPECT_EQ(seen.failures, 0);
    EXPECT_EQ(seen.document.st_size, aBytes.size());
    EXPECT_EQ(seen.document.st_nlink, 0u);
    EXPECT_TRUE(seen.documentBytes == aBytes) << seen.documentBytes.size() << " bytes read";
    EXPECT_EQ(seen.fresh.st_size, 20);
    EXPECT_EQ(seen.fresh.st_nlink, 0u);
    EXPECT_EQ(seen.freshBytes, QByteArray("first words and more"));
    EXPECT_EQ(seen.truncatedSize, 5);
    EXPECT_EQ(seen.truncatedBytes, QByteArray("first"));
    EXPECT_EQ(seen.closeErrors, 0);

    EXPECT_TRUE(waitForItem(docA, [](const DocsItem *item) { return item == nullptr; }));
    waitPastUploadDelay();
    EXPECT_TRUE(uploadsStarted(before).isEmpty()) << describe(effectsSince(before));
    EXPECT_TRUE(itemsTitled(QStringLiteral("new.txt")).isEmpty());
    const QStringList listed = listVolume(kAllItemsName);
    EXPECT_FALSE(listed.contains(QStringLiteral("A.pdf")) || listed.contains(QStringLiteral("new.txt"))) << describe(listed);
    // Its bytes are kept nowhere: neither in the staging folder (in the
    // runtime folder) nor aside with the unsent uploads (in the data folder).
    QStringList kept;
    for (const QString &root : {helperHome() + QStringLiteral("/run"), helperDataHome()}) {
        QDirIterator files(root, {QStringLiteral("new*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            kept.append(files.next());
    }
    EXPECT_TRUE(kept.isEmpty()) << describe(kept);
}

// An editor's safe save over a document another program holds open: the
// document keeps its place on the service and takes the new bytes (it is not
// removed and made anew); the open descriptor keeps reading what it opened.
TEST_F(TarndiskMountTest, ASafeSaveOverADocumentHeldOpenReplacesItsContentOnly)
{
    keepInStep(docA);
    ASSERT_TRUE(spinUntil([&] { return !libraryFileOf(docA, QStringLiteral("A.pdf")).isEmpty(); }, kEffectMsec));
    ASSERT_EQ(readVolume(kAllItemsName + QStringLiteral("/A.pdf")).error, 0);
    const QString path = volume(kAllItemsName + QStringLiteral("/A.pdf"));
    const int fd = onVolume([path] { return ::open(volumefs::native(path).constData(), O_RDONLY); });
    ASSERT_GE(fd, 0);

    const QByteArray saved = sampleBytes("saved over", 5000);
    ASSERT_EQ(writeVolume(kAllItemsName + QStringLiteral("/A.pdf.tmp"), saved), 0);
    EXPECT_EQ(renameVolume(kAllItemsName + QStringLiteral("/A.pdf.tmp"), kAllItemsName + QStringLiteral("/A.pdf")), 0);
    struct Held {
        int error = 0;
        qint64 size = -1;
        QByteArray bytes;
    };
    const Held held = onVolume([fd, size = aBytes.size()] {
        Held out;
        struct stat st {};
        out.error = volumefs::result(::fstat(fd, &st));
        out.size = st.st_size;
        out.bytes.resize(size + 10);
        out.bytes.resize(std::max<ssize_t>(0, ::pread(fd, out.bytes.data(), size_t(size + 10), 0)));
        return out;
    });
    EXPECT_EQ(held.error, 0) << errnoName(held.error);
    EXPECT_EQ(held.size, aBytes.size());
    EXPECT_TRUE(held.bytes == aBytes) << held.bytes.size() << " bytes read";
    EXPECT_EQ(onVolume([fd] { return volumefs::result(::close(fd)); }), 0);

    EXPECT_TRUE(waitForContent(docA, saved));
    ASSERT_NE(server.item(email, docA), nullptr);
    EXPECT_FALSE(server.item(email, docA)->trashed);
    EXPECT_EQ(itemsTitled(QStringLiteral("A.pdf")).size(), 1);
    const volumefs::Outcome after = readVolume(kAllItemsName + QStringLiteral("/A.pdf"));
    EXPECT_EQ(after.error, 0) << errnoName(after.error);
    EXPECT_TRUE(after.bytes == saved) << after.bytes.size() << " bytes";
}

// --- bad input ------------------------------------------------------------------

// Names that trip programs up: created, listed, read back and uploaded under the same name.
TEST_F(TarndiskMountTest, KeepsAwkwardNamesIntact)
{
    const QStringList names = {QStringLiteral("with spaces  in it.txt"), QStringLiteral("quotes ' and \" here.txt"),
                               QStringLiteral("line\nbreak.txt"), QStringLiteral("Grüße – 日本語 ✓.txt"),
                               QString(251, QLatin1Char('n')) + QStringLiteral(".txt")};
    ASSERT_EQ(names.last().toUtf8().size(), 255);
    for (const QString &name : names) {
        const QByteArray bytes = "content of " + name.toUtf8();
        EXPECT_EQ(writeVolume(kAllItemsName + QLatin1Char('/') + name, bytes), 0) << name.toStdString();
    }
    const QStringList listed = listVolume(kAllItemsName);
    for (const QString &name : names) {
        EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " not in " << describe(listed);
        const volumefs::Outcome read = readVolume(kAllItemsName + QLatin1Char('/') + name);
        EXPECT_EQ(read.error, 0) << name.toStdString();
        EXPECT_EQ(read.bytes, "content of " + name.toUtf8()) << name.toStdString();
    }
    for (const QString &name : names) {
        const DocsItem *item = waitForOneItemTitled(name);
        if (item) {
            EXPECT_TRUE(waitForContent(item->resourceId, "content of " + name.toUtf8())) << name.toStdString();
        }
    }
    // One byte more than a name holds.
    EXPECT_EQ(writeVolume(kAllItemsName + QLatin1Char('/') + QString(252, QLatin1Char('n')) + QStringLiteral(".txt"), "x"), ENAMETOOLONG);
}

// Writing into a document that was never downloaded: refused with a clear
// error; the document and the service unchanged.
TEST_F(TarndiskMountTest, RefusesAWriteToADocumentNotDownloaded)
{
    const qsizetype before = mark();
    const QString path = volume(kAllItemsName + QStringLiteral("/Notes.pdf"));
    const int error = onVolume([path] { return volumefs::write(path, "overwritten", O_WRONLY); });
    EXPECT_TRUE(error == ENOTSUP || error == EACCES || error == EPERM || error == EROFS) << errnoName(error);
    waitPastUploadDelay();
    EXPECT_TRUE(uploadsStarted(before).isEmpty()) << describe(effectsSince(before));
    EXPECT_TRUE(contentOf(notes) == notesBytes);
}

// Documents deleted on the service, one of them downloaded and held open by
// a program: its reads give the old bytes or a clear error, never other
// bytes; both leave the volume once the engine has seen them gone.
TEST_F(TarndiskMountTest, ReadsADocumentDeletedOnTheServiceWhileOpen)
{
    const QString path = volume(kAllItemsName + QStringLiteral("/A.pdf"));
    const int fd = onVolume([path] { return ::open(volumefs::native(path).constData(), O_RDONLY); });
    ASSERT_GE(fd, 0);
    // What one read of the open file gives, from its start.
    const auto readAt = [fd](qsizetype size) {
        volumefs::Outcome out;
        out.bytes.resize(size);
        const ssize_t count = ::pread(fd, out.bytes.data(), size_t(size), 0);
        out.error = count < 0 ? errno : 0;
        out.bytes.resize(std::max<ssize_t>(count, 0));
        return out;
    };
    const volumefs::Outcome head = onVolume([readAt] { return readAt(1024); });
    ASSERT_EQ(head.error, 0) << errnoName(head.error);
    EXPECT_TRUE(head.bytes == aBytes.left(1024));

    const qsizetype before = mark();
    for (const QString &resourceID : {docA, docB})
        server.store().account(email)->remove(resourceID);
    refreshDocumentList();
    // The engine looks the documents missing from the list up, and finds them gone.
    ASSERT_TRUE(spinUntil([&] {
        const QList<DocsService::RecordedRequest> all = server.requests();
        return std::any_of(all.cbegin() + before, all.cend(),
                           [](const DocsService::RecordedRequest &r) { return r.route == QLatin1String("batch") && r.status == 200; });
    }));

    const volumefs::Outcome again = onVolume([readAt, size = aBytes.size()] { return readAt(size); });
    if (again.error == 0) {
        EXPECT_TRUE(again.bytes == aBytes.left(again.bytes.size())) << again.bytes.size() << " bytes read";
    } else {
        EXPECT_TRUE(again.error == EIO || again.error == ENOENT || again.error == ESTALE) << errnoName(again.error);
    }
    EXPECT_EQ(onVolume([fd] { return volumefs::result(::close(fd)); }), 0);

    for (const QString &name : {QStringLiteral("B.pdf"), QStringLiteral("A.pdf")}) {
        EXPECT_TRUE(waitForUnlisted(kAllItemsName, name)) << name.toStdString() << " still listed: " << describe(lastListing());
    }
}

// A document read through the volume and deleted on the service right after
// leaves the volume like any other once the engine has seen it gone.
TEST_F(TarndiskMountTest, ADocumentReadJustBeforeItsDeletionLeavesTheVolume)
{
    ASSERT_EQ(readVolume(kAllItemsName + QStringLiteral("/Notes.pdf")).error, 0);
    for (const QString &resourceID : {notes, docB})
        server.store().account(email)->remove(resourceID);
    refreshDocumentList();
    for (const QString &name : {QStringLiteral("B.pdf"), QStringLiteral("Notes.pdf")}) {
        EXPECT_TRUE(waitForUnlisted(kAllItemsName, name)) << name.toStdString() << " still listed: " << describe(lastListing());
    }
}

// Several programs reading one document not downloaded at once: one
// download, and every one of them gets the whole document.
TEST_F(TarndiskMountTest, SharesOneDownloadBetweenParallelReaders)
{
    const QString path = volume(kAllItemsName + QStringLiteral("/Notes.pdf"));
    // The service holds the answer back until every reader waits.
    server.faults().setDelay(QStringLiteral("export"), 1000);
    std::vector<std::shared_ptr<Background<volumefs::Outcome>>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(start([path] { return volumefs::read(path); }));
    for (size_t i = 0; i < readers.size(); ++i) {
        const volumefs::Outcome read = finish(readers[i]);
        EXPECT_EQ(read.error, 0) << "reader " << i << ": " << errnoName(read.error);
        EXPECT_TRUE(read.bytes == notesBytes) << "reader " << i << ": " << read.bytes.size() << " bytes";
    }
    EXPECT_EQ(exportsOf(notes), 1);
}

// --- the first listing ----------------------------------------------------------

// An account of a few thousand documents, and no wait for the volume to show
// them before a case starts: the cases list it right after the mount.
class TarndiskFirstListingTest : public MountedHelperFixture {
public:
    static constexpr int kDocuments = 3000;

    void addAccountDocuments() override
    {
        for (int i = 0; i < kDocuments; ++i) {
            const QString name = QStringLiteral("Report %1.pdf").arg(i, 4, 10, QLatin1Char('0'));
            server.addFile(email, name, QStringLiteral("application/pdf"), name.toUtf8());
            names.append(name);
        }
        names.sort();
    }

    QStringList names;
};

// The first `ls` of "All Items" after signing in, while the helper fetches
// the account's list for the first time, and at the same time a `cat` of a
// document whose name no listing has shown yet: every document listed, not
// the part fetched so far, and the document found.
TEST_F(TarndiskFirstListingTest, TheFirstListingAfterSignInHoldsEveryDocument)
{
    const QString last = volume(kAllItemsName + QStringLiteral("/Report 2999.pdf"));
    auto reader = start([last] { return volumefs::read(last); });
    auto lister = start([folder = volume(kAllItemsName)] { return volumefs::list(folder); });
    const volumefs::Outcome listing = finish(lister);
    EXPECT_EQ(listing.error, 0) << errnoName(listing.error);
    EXPECT_EQ(listing.names.size(), kDocuments);
    EXPECT_EQ(listing.names, names);
    const volumefs::Outcome read = finish(reader);
    EXPECT_EQ(read.error, 0) << errnoName(read.error);
    EXPECT_EQ(read.bytes, QByteArray("Report 2999.pdf"));
}

// Started again, the helper reads the list it saved when it stopped: the
// first `ls` holds every document from it, without waiting for the service,
// whose list is slow to come this time.
TEST_F(TarndiskFirstListingTest, AfterARestartTheSavedListAnswersTheFirstListing)
{
    ASSERT_EQ(listVolume(kAllItemsName).size(), kDocuments);
    stopHelper();
    ASSERT_FALSE(HasFailure());
    constexpr int kListDelayMsec = 40000;
    server.faults().setDelay(QStringLiteral("list"), kListDelayMsec);
    startHelper();
    ASSERT_FALSE(HasFatalFailure());
    QElapsedTimer timer;
    timer.start();
    const QStringList listed = listVolume(kAllItemsName);
    EXPECT_LT(timer.elapsed(), kListDelayMsec / 2) << "the listing waited for the service";
    EXPECT_EQ(listed.size(), kDocuments);
    EXPECT_EQ(listed, names);
}
