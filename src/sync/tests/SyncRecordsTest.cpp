// Sync records: files, pairs, transfers (how a transfer copies and what it
// announces), and the relative-path helpers.
#include "SyncTestSupport.h"

#include "platform/Clock.h"
#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncFileTransfer.h"

#include <gtest/gtest.h>

using namespace synctest;

namespace {

// Records the names of the transfer notifications posted for one transfer.
class NotificationLog {
public:
    // Subscribes at construction, so a log must exist before the transfer starts; names posted
    // earlier would be missed.
    explicit NotificationLog(QObject *transfer)
    {
        for (const QString &name : {QCSyncFileTransferStartedNotification, QCSyncFileTransferFinishedNotification,
                                    QCSyncFileTransferFailedNotification}) {
            // The callback captures this and writes into names, so the log has to stay at one
            // address while it listens. The QObject member already rules out copying it.
            NotificationCenter::defaultCenter().addObserver(&m_owner, name, transfer,
                                                            [this](const Notification &n) { names << n.name; });
        }
    }
    // Kept in order of arrival and compared as a whole list, so a repeated, extra or misplaced
    // notification fails a test just as a lacking one does.
    QStringList names;

private:
    QObject m_owner;
};

// Builds a record that points back at its provider but is not entered in that provider's tables.
// The type goes into the metadata under NSFileType, which is how the tests below choose between a
// regular file, a link and a folder.
QCSyncFilePtr record(QCSyncProvider *provider, const QString &path, const QString &type = NSFileTypeRegular)
{
    QCSyncFilePtr file = QCSyncFile::file();
    file->setProvider(provider);
    file->setPath(path);
    file->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(path));
    file->setIdentifier(QCPathUtils::lastPathComponent(path));
    file->setMetaData({{NSFileType, type}});
    // Starting as added gives the transfer a mark to clear: the link case later expects 0 on both
    // records.
    file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    return file;
}

// Holds both providers by shared pointer, because the records do not keep their provider alive and
// would lose it.
struct RecordSides {
    QSharedPointer<MemorySyncProvider> source{new MemorySyncProvider};
    QSharedPointer<MemorySyncProvider> destination{new MemorySyncProvider};

    // Puts one path on both sides, with the primary record on the source. The providers are read
    // at the time of the call, so a test that swaps one must do so first. No contents are written
    // here; a test that copies data puts them on the source itself.
    QCSyncFileTransferPtr transfer(const QString &path, const QString &type = NSFileTypeRegular)
    {
        const QCSyncFilePairPtr pair = QCSyncFilePair::filePair();
        pair->setRelativePath(path);
        pair->setPrimaryFile(record(source.data(), path, type));
        pair->setSecondaryFile(record(destination.data(), path, type));
        const QCSyncFileTransferPtr t = QCSyncFileTransfer::fileTransfer();
        t->setFilePair(pair);
        t->setSource(source);
        t->setDestination(destination);
        return t;
    }
};

} // namespace

TEST(SyncRecords, NewRecordsAreEmptyAndFilesPointBackAtTheirSide)
{
    const QCSyncFilePtr file = QCSyncFile::file();
    EXPECT_EQ(file->provider(), nullptr);
    EXPECT_TRUE(file->path().isEmpty());
    EXPECT_EQ(file->fileChange(), 0);
    EXPECT_EQ(file->fileSize(), 0);
    EXPECT_TRUE(file->respondsToMetaDataExtension());

    // The record does not keep its provider alive.
    auto *provider = new MemorySyncProvider;
    file->setProvider(provider);
    EXPECT_EQ(file->provider(), provider);
    // The record has to notice the deletion and answer null rather than keep a dangling pointer.
    delete provider;
    EXPECT_EQ(file->provider(), nullptr);
}

TEST(SyncRecords, ProgressIsTheShareOfBytesAndZeroWithoutATotal)
{
    const QCSyncFileTransferPtr transfer = QCSyncFileTransfer::fileTransfer();
    int announced = 0;
    QObject::connect(transfer.data(), &QCSyncFileTransfer::progressChanged, [&] { ++announced; });
    // A total of 0 must give a share of 0, not a division by zero. The report is still announced,
    // which is why two announcements are expected at the end although this one leaves the share at
    // 0.
    transfer->transferProgressed(5, 0, QCSyncFilePtr());
    EXPECT_EQ(transfer->progress(), 0.0f);
    transfer->transferProgressed(50, 200, QCSyncFilePtr());
    EXPECT_FLOAT_EQ(transfer->progress(), 0.25f);
    EXPECT_EQ(announced, 2);
}

TEST(SyncRecords, SourceAndDestinationFilesAreFoundByProviderNotPosition)
{
    RecordSides sides;
    const QCSyncFileTransferPtr transfer = sides.transfer(QStringLiteral("/a"));
    // Copy the other way: the secondary record is now the source.
    transfer->setSource(sides.destination);
    // The pair itself stays as built, primary on the old source. The transfer must therefore match
    // each record's provider against its own source and destination; going by position would
    // return the two files swapped.
    transfer->setDestination(sides.source);
    EXPECT_EQ(transfer->sourceFile(), transfer->filePair()->secondaryFile());
    EXPECT_EQ(transfer->destinationFile(), transfer->filePair()->primaryFile());
}

TEST(SyncRecords, TransferCopiesByKindAndAnnouncesBeforeStartReturns)
{
    struct Case {
        const char *name;
        QString type;
        bool failWrites;
        QStringList expected;
        int errorCode; // 0: no error expected; -1: any error
    };
    // The regular file cases post a started notification before their outcome. Links and folders
    // go straight to finished or failed, so their lists hold one name.
    const QList<Case> cases = {
        {"regular file", NSFileTypeRegular, false,
         {QCSyncFileTransferStartedNotification, QCSyncFileTransferFinishedNotification}, 0},
        {"regular file, write fails", NSFileTypeRegular, true,
         {QCSyncFileTransferStartedNotification, QCSyncFileTransferFailedNotification}, -1},
        {"symbolic link", NSFileTypeSymbolicLink, false, {QCSyncFileTransferFinishedNotification}, 0},
        {"symbolic link, cannot be made", NSFileTypeSymbolicLink, true, {QCSyncFileTransferFailedNotification},
         QCSyncFileTransfer::SymbolicLinkError},
        {"folder", NSFileTypeDirectory, false, {QCSyncFileTransferFailedNotification},
         QCSyncFileTransfer::UnsupportedItemTypeError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New sides for each case, so that files, folders and the failWrites setting do not carry
        // over to the next one.
        RecordSides sides;
        sides.source->put(QStringLiteral("/dir/a"), "contents");
        sides.destination->failWrites = c.failWrites;
        const QCSyncFileTransferPtr transfer = sides.transfer(QStringLiteral("/dir/a"), c.type);
        if (c.type == NSFileTypeSymbolicLink) {
            // The link's target is read from the destination record's metadata extension, so it
            // has to be set there before start.
            transfer->destinationFile()->setMetaDataExtension(
                {{QCSyncFile_MetaDataExtension_SymbolicLinkDestination, QStringLiteral("../target")}});
        }
        NotificationLog log(transfer.data());
        transfer->start();
        // Checked right after start with no event loop in between: the outcome must have been
        // posted by the time start returns.
        EXPECT_EQ(log.names, c.expected);
        if (c.errorCode == 0) {
            EXPECT_TRUE(transfer->error().isNull());
        } else if (c.errorCode > 0) {
            EXPECT_EQ(transfer->error().code(), c.errorCode);
        } else {
            EXPECT_FALSE(transfer->error().isNull());
        }
        if (c.type == NSFileTypeRegular && !c.failWrites) {
            EXPECT_EQ(sides.destination->disk.value(QStringLiteral("/dir/a")).data, QByteArray("contents"));
        }
        if (c.type == NSFileTypeSymbolicLink && !c.failWrites) {
            EXPECT_EQ(sides.destination->disk.value(QStringLiteral("/dir/a")).linkTarget, QStringLiteral("../target"));
            // The test put nothing on the destination, so the parent folder "/dir" can be there
            // only because the transfer made it before the link.
            EXPECT_TRUE(sides.destination->diskFolders.contains(QStringLiteral("/dir")));
            // The record was not in the destination's tables before; a finished link transfer
            // enters that same record there.
            EXPECT_EQ(sides.destination->fileWithRelativePath(QStringLiteral("/dir/a")), transfer->destinationFile());
            EXPECT_EQ(transfer->sourceFile()->fileChange(), 0);
            EXPECT_EQ(transfer->destinationFile()->fileChange(), 0);
        }
    }
}

TEST(SyncRecords, TransferWithoutACopyMethodFails)
{
    RecordSides sides;
    const QCSyncFileTransferPtr transfer = sides.transfer(QStringLiteral("/a"));
    transfer->setSource(QCSyncProviderPtr(new QCSyncProvider));
    // The record still points at the old memory side. Without this line it would no longer match
    // the transfer's source, and the test would not reach the lack of a copy method.
    transfer->filePair()->primaryFile()->setProvider(transfer->source().data());
    NotificationLog log(transfer.data());
    transfer->start();
    EXPECT_EQ(log.names, (QStringList{QCSyncFileTransferStartedNotification, QCSyncFileTransferFailedNotification}));
    EXPECT_EQ(transfer->error().code(), QCSyncFileTransfer::NoCopyMethodError);

    // Without providers at all it fails at once too.
    const QCSyncFileTransferPtr empty = QCSyncFileTransfer::fileTransfer();
    NotificationLog emptyLog(empty.data());
    empty->start();
    // No started notification here, unlike the case above: the transfer gives up before it gets to
    // copying.
    EXPECT_EQ(emptyLog.names, QStringList{QCSyncFileTransferFailedNotification});
}

TEST(SyncRecords, LoadedDataIsAlwaysSavedAsUnchanged)
{
    class RecordingSide : public MemorySyncProvider {
    public:
        // Begins at -1 so that a save that did not happen cannot pass for the expected 0.
        qint32 savedChange = -1;
        void saveDataToFileFileChangeError(const QByteArray &data, const QCSyncFilePtr &file, qint32 change,
                                           QCError *error) override
        {
            savedChange = change;
            MemorySyncProvider::saveDataToFileFileChangeError(data, file, change, error);
        }
    };
    RecordSides sides;
    QSharedPointer<RecordingSide> destination(new RecordingSide);
    // Replaced before transfer() is called, so that the transfer and the destination record both
    // refer to the recording side.
    sides.destination = destination;
    const QCSyncFileTransferPtr transfer = sides.transfer(QStringLiteral("/a"));
    // A mark other than 0 on the source record shows that the saved change is not taken from it.
    transfer->filePair()->primaryFile()->setFileChange(QCSyncFileProtocol::FileChangeModified);
    NotificationLog log(transfer.data());
    // Enters at the point where data has arrived, without start, hence a finished notification
    // with no started one before it.
    transfer->transferFinishedWithData("loaded", transfer->destinationFile());
    EXPECT_EQ(destination->savedChange, 0);
    EXPECT_EQ(log.names, QStringList{QCSyncFileTransferFinishedNotification});
}

TEST(SyncPathUtils, DescendantsAreJudgedByWholeComponents)
{
    struct Case {
        QString path;
        QString ancestor;
        bool expected;
    };
    // A path counts as its own descendant, "/ab" is not under "/a" although the text begins alike,
    // and an empty ancestor contains nothing, not even an empty path.
    const QList<Case> cases = {
        {"/a/b", "/a", true},   {"/a", "/a", true},   {"/a/b", "/", true}, {"/ab", "/a", false},
        {"/a", "/a/b", false},  {"", "", false},      {"/a", "", false},   {"/a/b/c", "/a/b", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QCPathUtils::pathIsDescendantOfPath(c.path, c.ancestor), c.expected) << c.path.toStdString() << " in "
                                                                                      << c.ancestor.toStdString();
}

TEST(SyncPathUtils, ComponentsAndDatedNames)
{
    EXPECT_EQ(QCPathUtils::stringByDeletingLastPathComponent("/a/b"), "/a");
    EXPECT_EQ(QCPathUtils::stringByDeletingLastPathComponent("/a"), "/");
    EXPECT_EQ(QCPathUtils::stringByDeletingLastPathComponent("/"), "/");
    // The look-up forms answer the same, with the last slash at every place
    // the search from the end can meet it (inside or across its steps).
    const QStringList parents = {
        "", "a", "/", "/a", "/a/", "/a/b", "/abcdefg/h", "/abcdefgh/i", "/abcdefghi/j", "/a/bcdefgh", "/a/bcdefghi",
        "/folder00012/document 0001234.txt", "/x/y/z/longer name than sixteen characters.pdf", "no/slash/at/start",
        "a/", "/a/b//", "//",
    };
    // The expected value comes from stringByDeletingLastPathComponent, so this loop proves
    // agreement between the three forms, while the checks above pin the values. The last names
    // vary in length around the search steps: "/a/bcdefgh" has 7 characters after its last slash,
    // "/a/bcdefghi" has 8.
    for (const QString &path : parents) {
        const QString parent = QCPathUtils::stringByDeletingLastPathComponent(path);
        EXPECT_EQ(QCPathUtils::parentPathForLookup(path), parent) << path.toStdString();
        EXPECT_EQ(QCPathUtils::parentPathView(path), parent) << path.toStdString();
    }
    EXPECT_EQ(QCPathUtils::lastPathComponent("/a/b"), "b");
    // The root is its own last component as well as its own parent, so a loop climbing by parent
    // must stop at "/" and not wait for an empty string.
    EXPECT_EQ(QCPathUtils::lastPathComponent("/"), "/");
    EXPECT_EQ(QCPathUtils::stringByAppendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(QCPathUtils::stringByAppendingPathComponent("/a", "x"), "/a/x");

    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    // Fixes the present time, since the stamp in the names below is taken from the clock.
    Clock::setOverride([when] { return when; });
    // Neither this date nor the "%Y" format shows in the results: the epoch would give 1970, yet
    // the names carry the clock's 2024-03-05 07:08:09 in full.
    const QDateTime ignored = QDateTime::fromSecsSinceEpoch(0);
    EXPECT_EQ(QCPathUtils::fileNameWithDate(ignored, "%Y", "report.txt"), "report@2024-03-05 07:08:09.txt");
    EXPECT_EQ(QCPathUtils::fileNameWithDate(ignored, "%Y", "notes"), "notes@2024-03-05 07:08:09");
    // A leading dot does not begin an extension, so the stamp goes at the end; for "report.txt" it
    // goes before ".txt".
    EXPECT_EQ(QCPathUtils::fileNameWithDate(ignored, "%Y", ".hidden"), ".hidden@2024-03-05 07:08:09");
}
