// A node of the volume on its own: the errors it answers with, the names it
// takes, its attributes and extended attributes, its local file, and its
// broken paths.
#include "FileSystemTreeSupport.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "foundation/QCFileManagerExtensions.h"
#include "sync/QCFileAttributes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The table pairs each factory with the errno it has to carry, and the loop checks a pair in three
// steps: the domain, the positive code, and the negated number errnoForError makes of it. On Linux
// the ENOENT row therefore expects code 2 and the answer -2. A new factory needs a row of its own
// here to be covered.
TEST(FileSystemErrorsTest, FactoriesAnswerThePOSIXNumbersOfTheirMeaning)
{
    const QList<std::pair<QCError, int>> cases = {
        {QCErrorPOSIX::posixErrorReadOnlyFileSystem(), EROFS},
        {QCErrorPOSIX::posixErrorNoSpace(), ENOSPC},
        {QCErrorPOSIX::posixErrorFileTooLarge(), EFBIG},
        {QCErrorPOSIX::posixErrorTooManyOpenFiles(), EMFILE},
        {QCErrorPOSIX::posixErrorInvalidArgument(), EINVAL},
        {QCErrorPOSIX::posixErrorIsDirectory(), EISDIR},
        {QCErrorPOSIX::posixErrorNotDirectory(), ENOTDIR},
        {QCErrorPOSIX::posixErrorOperationNotSupported(), ENOTSUP},
        {QCErrorPOSIX::posixErrorFileExists(), EEXIST},
        {QCErrorPOSIX::posixErrorPermissionDenied(), EACCES},
        {QCErrorPOSIX::posixErrorInputOutputError(), EIO},
        {QCErrorPOSIX::posixErrorNoSuchFileOrDirectory(), ENOENT},
        {QCErrorPOSIX::posixErrorOperationNotPermitted(), EPERM},
    };
    // Collects the codes so that two factories sharing one number show up: thirteen rows have to
    // leave thirteen distinct codes, and a duplicate would make the set smaller than the table.
    QSet<qint64> codes;
    for (const auto &[error, code] : cases) {
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), code);
        // What the kernel hands the calling program.
        EXPECT_EQ(GMUserFileSystem::errnoForError(error, EIO), -code);
        codes.insert(error.code());
    }
    EXPECT_EQ(codes.size(), cases.size());
    // The refusal reads "not supported", never "no such device".
    EXPECT_NE(QCErrorPOSIX::posixErrorOperationNotSupported().code(), ENODEV);
}

// Each row gives a server title and the exact volume name expected for it. Besides that name,
// every row has to meet two rules whatever its title: at most 255 bytes, and neither a slash nor a
// NUL in it.
TEST(FileSystemTitlesTest, ServerTitlesBecomeSafeVolumeNamesKeepingTheirExtension)
{
    // Longer than the limit by itself, so it serves both long rows. With ".docx" (5 bytes) 250 of
    // its characters remain, 250 + 5 = 255; without an extension 255 remain.
    const QString longStem = QString(300, QLatin1Char('x'));
    // 150 two-byte characters, a name of 300 bytes.
    const QString longAccented = QString(150, QChar(0x00e9)) + QStringLiteral(".pdf");
    struct Case {
        const char *name;
        QString title;
        QString expected;
    };
    // The accented row shows why the cut is made on characters and not on bytes. ".pdf" takes 4 of
    // the 255 bytes and leaves 251; at two bytes each 125 characters fit in 250, and the name ends
    // at 254 bytes rather than splitting the next character to fill the last one.
    const QList<Case> cases = {
        {"plain", QStringLiteral("Report.doc"), QStringLiteral("Report.doc")},
        {"slash shown as colon", QStringLiteral("Q1/Q2 plan.xls"), QStringLiteral("Q1:Q2 plan.xls")},
        {"colon kept", QStringLiteral("a:b"), QStringLiteral("a:b")},
        {"NUL escaped", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("a%00b")},
        {"control characters kept", QStringLiteral("tab\there"), QStringLiteral("tab\there")},
        {"empty", QString(), QStringLiteral("Untitled")},
        {"dot", QStringLiteral("."), QStringLiteral("%2E")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("%2E%2E")},
        {"dot dot with more is a name", QStringLiteral("...pdf"), QStringLiteral("...pdf")},
        {"too long, extension kept", longStem + QStringLiteral(".docx"), QString(250, QLatin1Char('x')) + QStringLiteral(".docx")},
        {"too long without extension", longStem, QString(255, QLatin1Char('x'))},
        {"too long, cut on a character", longAccented, QString(125, QChar(0x00e9)) + QStringLiteral(".pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QGDocsFileSystemTitles::titleForItemTitle(c.title);
        EXPECT_EQ(name, c.expected);
        // The limit is measured in UTF-8 bytes. QString::size() counts UTF-16 units and would find
        // the 154 units of the accented title short enough, although they take 304 bytes.
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')));
    }
}

// Every document keeps its name: a title that is a name already is kept as
// the very string the engine holds, not a copy of it per document.
TEST(FileSystemTitlesTest, ATitleThatIsANameAlreadyStaysTheStringItCameIn)
{
    // The three titles need no change for different reasons: an ordinary name, one of exactly 255
    // bytes, which still fits, and one with a control character, which is kept.
    for (const QString &title : {QStringLiteral("Report.doc"), QString(255, QLatin1Char('z')), QStringLiteral("tab\there")}) {
        // Building the string from a pointer and a size makes a buffer of its own, apart from the
        // literal's. Equal constData() pointers below then mean that the very buffer was handed
        // back, where comparing the text would also accept a copy.
        const QString held = QString(title.constData(), title.size());
        EXPECT_EQ(QGDocsFileSystemTitles::titleForItemTitle(held).constData(), held.constData()) << title.size();
    }
    // A node made from an item shows the item's own title string, and a
    // reload from an equal item leaves the node's string in place.
    const QString title = QStringLiteral("Minutes.doc") + QString();
    TestItem first(QStringLiteral("document:m"), QString(title.constData(), title.size()));
    first.locallyAt(QStringLiteral("/library/folder/Minutes.doc"));
    // The two items are equal in all they say, but the next line gives the second a title in
    // another buffer. That makes it possible to tell which item's string the node holds after the
    // reload.
    TestItem second = first;
    second.title = QString(title.constData(), title.size());
    const QGDocsFileSystemFileNodePtr node = QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(first, {});
    EXPECT_EQ(node->nodeTitle().constData(), first.title.constData());
    // The reload brings an equal title in a different buffer. The pointer has to remain the first
    // item's, so the node compares the text before it replaces its own string.
    node->setupWithFileSystemItem(second);
    EXPECT_EQ(node->nodeTitle().constData(), first.title.constData());
    // What the node answers is the item's, whatever it keeps.
    EXPECT_EQ(node->localPath(), QStringLiteral("/library/folder/Minutes.doc"));
    // Both URLs are compared with the first item's although the node was last set up from the
    // second, which is a copy differing in its title buffer alone.
    EXPECT_EQ(node->queryURL(), first.fileSystemItemQueryURL());
    EXPECT_EQ(node->sourceURL(), first.fileSystemItemSourceURL());
}

// The number goes before the last dot, so "archive.tar.gz" is numbered as "archive.tar (3).gz". A
// dot at the very start does not begin an extension, which is why ".profile" takes its number at
// the end.
TEST(FileSystemTitlesTest, NumberedNamesGoBeforeTheExtensionAndStayWithinANameLength)
{
    EXPECT_EQ(QGDocsFileSystemTitles::titleWithIndex(QStringLiteral("Report.doc"), 2), QStringLiteral("Report (2).doc"));
    EXPECT_EQ(QGDocsFileSystemTitles::titleWithIndex(QStringLiteral("archive.tar.gz"), 3), QStringLiteral("archive.tar (3).gz"));
    EXPECT_EQ(QGDocsFileSystemTitles::titleWithIndex(QStringLiteral("Notes"), 2), QStringLiteral("Notes (2)"));
    EXPECT_EQ(QGDocsFileSystemTitles::titleWithIndex(QStringLiteral(".profile"), 2), QStringLiteral(".profile (2)"));
    // This name is already at the limit, 250 + 5 = 255 bytes. " (12)" needs 5 more, so the stem
    // has to give up 5 of its characters: 245 + 5 + 5 = 255. The number and the extension both
    // stay whole.
    const QString full = QString(250, QLatin1Char('y')) + QStringLiteral(".docx");
    const QString numbered = QGDocsFileSystemTitles::titleWithIndex(full, 12);
    EXPECT_EQ(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral(" (12).docx")));
}

// Gives every test a temporary directory for real library files and a volume to make nodes in.
// GoogleTest builds a new fixture for each test, so files and nodes are not shared between them.
// The volume is declared after the directory and is therefore destroyed first, while the directory
// still exists.
class FileSystemNodeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to write files
    // without a directory.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Makes a library file and returns its path; a file of the same name is overwritten. The
    // permissions are set after the data is written and the file closed, so a mode without write
    // access can be asked for too. The open is checked with EXPECT because the ASSERT macros
    // return without a value and do not compile in a function that returns a string.
    QString writeFile(const QString &name, const QByteArray &data, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    QTemporaryDir folder;
    TestVolume volume;
};

// Each row makes a node from an item and reads its attributes once. The two local file rows share
// one file on disk and differ in the item's writable flag, so the difference between 0644 and 0444
// has to come from the item and not from the file.
TEST_F(FileSystemNodeTest, AttributesByKindOfNode)
{
    // 42 bytes, unlike the 1234 the items report, so the size in the answer tells whether it was
    // taken from the disk or from the server.
    const QString local = writeFile(QStringLiteral("local.pdf"), QByteArray(42, 'p'));
    const QString localFolder = folder.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(localFolder));
    // A mode unlike the 0755 expected below, so that an answer copied from the disk would fail.
    // chmod is not subject to the umask, which mkdir is.
    ASSERT_EQ(::chmod(QFile::encodeName(localFolder).constData(), 0700), 0);

    struct Case {
        const char *name;
        TestItem item;
        QString type;
        qint64 permissions;
        // A negative size means that the row does not check one, as for the local folder, whose
        // size on disk depends on the file system.
        qint64 size;
        // Set where the modification and creation dates have to be the item's; the other rows
        // leave their dates unchecked.
        bool serverDates;
    };
    const QList<Case> cases = {
        {"a local writable file: its own size, mode 0644", TestItem(QStringLiteral("pdf:l"), QStringLiteral("L.pdf")).locallyAt(local).writable(true),
         NSFileTypeRegular, 0644, 42, false},
        {"a local read-only file: mode 0444", TestItem(QStringLiteral("pdf:r"), QStringLiteral("R.pdf")).locallyAt(local).writable(false),
         NSFileTypeRegular, 0444, 42, false},
        {"a read-only document not downloaded: the server's size and dates",
         TestItem(QStringLiteral("document:n"), QStringLiteral("N")).writable(false), NSFileTypeRegular, 0444, 1234, true},
        {"a local folder: a directory of mode 0755 whatever its own mode",
         TestItem(QStringLiteral("folder:l"), QStringLiteral("F")).asFolder().locallyAt(localFolder), NSFileTypeDirectory, 0755, -1, false},
        // A folder's modification date is the server's concern: it is not shown.
        {"a folder not in the library", TestItem(QStringLiteral("folder:n"), QStringLiteral("G")).asFolder(), NSFileTypeDirectory, 0755,
         1234, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap attributes = volume.node(c.item)->attributes();
        EXPECT_EQ(attributes.value(NSFileType).toString(), c.type);
        EXPECT_EQ(attributes.value(NSFilePosixPermissions).toLongLong(), c.permissions);
        if (c.size >= 0) {
            EXPECT_EQ(attributes.value(NSFileSize).toLongLong(), c.size);
        }
        // The owner and group are those of the running process for every kind of node, including
        // those with nothing on disk.
        EXPECT_EQ(attributes.value(NSFileOwnerAccountID).toLongLong(), qint64(getuid()));
        EXPECT_EQ(attributes.value(NSFileGroupOwnerAccountID).toLongLong(), qint64(getgid()));
        if (c.serverDates) {
            EXPECT_EQ(attributes.value(NSFileModificationDate).toDateTime(), c.item.modified);
            EXPECT_EQ(attributes.value(NSFileCreationDate).toDateTime(), c.item.created);
        }
    }
    // The local file keeps its own mode: only the answer changes.
    EXPECT_EQ(QFileInfo(local).permissions() & (QFile::WriteOwner | QFile::ReadOwner), QFile::WriteOwner | QFile::ReadOwner);
}

// Follows three nodes: one without a local file, which keeps a date but refuses a size; a
// read-only one, which refuses the size with EACCES; and a writable one, which takes both. The
// last two stand on the same file, so its 11 bytes after the refusal are also the starting point
// of the truncation to 5.
TEST_F(FileSystemNodeTest, SettingAttributesRefusesWhatCannotBeKept)
{
    auto remote = volume.node(TestItem(QStringLiteral("file:remote"), QStringLiteral("Remote.txt")).writable(true));
    const QDateTime date(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QCError error;
    // Dates of a node without a local file are kept by the node.
    EXPECT_TRUE(remote->setAttributes({{NSFileModificationDate, date}}, &error));
    EXPECT_EQ(remote->attributes().value(NSFileModificationDate).toDateTime(), date);
    // A size it could only pretend to take is refused.
    EXPECT_FALSE(remote->setAttributes({{NSFileSize, 0}}, &error));
    EXPECT_EQ(error.code(), ENOTSUP);

    const QString path = writeFile(QStringLiteral("doc.txt"), QByteArray("hello world"));
    auto readOnly = volume.node(TestItem(QStringLiteral("document:ro"), QStringLiteral("RO")).locallyAt(path).writable(false));
    // Cleared so that the code checked next has to come from this call and not from the ENOTSUP
    // before it.
    error = QCError();
    EXPECT_FALSE(readOnly->setAttributes({{NSFileSize, 0}}, &error));
    EXPECT_EQ(error.code(), EACCES);
    EXPECT_EQ(QFileInfo(path).size(), 11);

    auto writable = volume.node(TestItem(QStringLiteral("file:w"), QStringLiteral("W.txt")).locallyAt(path).writable(true));
    // Taken before the truncation, as the lower bound for the file's own date afterwards.
    const QDateTime written = QFileInfo(path).lastModified().toUTC();
    // Size and date arrive in one call, as a program may send them. The truncation changes the
    // content, which by itself would drop a date set on the node, so the date given along with it
    // has to hold after the resize.
    EXPECT_TRUE(writable->setAttributes({{NSFileSize, 5}, {NSFileModificationDate, date}}, &error));
    EXPECT_EQ(QFileInfo(path).size(), 5);
    EXPECT_EQ(writable->attributes().value(NSFileModificationDate).toDateTime(), date);
    // The library file keeps a date of its own: the engine takes a new one for an edit.
    EXPECT_NE(QFileInfo(path).lastModified().toUTC(), date);
    // At least, not later than: the file may have been written and truncated within one tick of
    // the file system's clock, and then both dates are equal.
    EXPECT_GE(QFileInfo(path).lastModified().toUTC(), written);
}

// A date set through the volume ("touch -d", "cp -p", "rsync -t") is what the
// document shows until its content changes: reloads of the document list,
// which refresh the node from the server every time, leave it.
TEST_F(FileSystemNodeTest, ADateSetOnADocumentHoldsUntilItsContentChanges)
{
    // The 250 milliseconds matter: a date kept in whole seconds would come back as 04:05:06.000
    // and fail the comparisons.
    const QDateTime set(QDate(2001, 2, 3), QTime(4, 5, 6, 250), Qt::UTC);
    struct Case {
        const char *what;
        // Whether the document has a library file. It also decides where the document's own date
        // is looked for once the set one is gone: in the file, or in the item.
        bool local;
        // What happens to the document; whether its own date answers again.
        std::function<void(const QGDocsFileSystemFileNodePtr &node, TestItem &item)> change;
        // True where the change is one of content, after which the set date must no longer answer.
        bool dateGoes;
    };
    const QList<Case> cases = {
        {"written through the volume", true,
         [](const QGDocsFileSystemFileNodePtr &node, TestItem &) {
             QCError error;
             // "more" replaces the first four of the twelve bytes of "library copy", so the file
             // stays twelve bytes long. The date has to go although the size has not changed.
             EXPECT_EQ(node->write(GMUserData(), "more", 4, 0, &error), 4);
         },
         true},
        {"truncated through the volume", true,
         [](const QGDocsFileSystemFileNodePtr &node, TestItem &) {
             QCError error;
             EXPECT_TRUE(node->setAttributes({{NSFileSize, 2}}, &error));
         },
         true},
        {"its library file replaced (a newer version downloaded)", true,
         [](const QGDocsFileSystemFileNodePtr &node, TestItem &) {
             const QString path = node->localPath();
             // The new version is written beside the file and then moved over it. The node is told
             // nothing of this, so it has to notice from the file itself when its attributes are
             // next asked for.
             QFile newer(path + QStringLiteral(".new"));
             ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
             newer.write("newer version");
             newer.close();
             // The POSIX call replaces an existing target in one step; QFile::rename refuses when
             // the new name is taken.
             ASSERT_EQ(::rename(QFile::encodeName(newer.fileName()).constData(), QFile::encodeName(path).constData()), 0);
         },
         true},
        {"a newer version listed by the server", false,
         [](const QGDocsFileSystemFileNodePtr &node, TestItem &item) {
             // The item is changed through the reference, so the caller's copy carries the new
             // date too and can serve as the expected one after the change.
             item.modified = item.modified.addSecs(60);
             node->setupWithFileSystemItem(item);
         },
         true},
        {"renamed on the server by the volume: a new date, not a new version", false,
         [set](const QGDocsFileSystemFileNodePtr &node, TestItem &item) {
             // The order matters. While the node is marked as renaming, a date 60 seconds newer
             // leaves the set one alone; the rebase then makes that newer date the one to compare
             // with; after that the mark can go, and the last reload finds nothing new. Without
             // the rename the same 60 seconds count as a new version, as the row above shows.
             node->setIsRenaming(true);
             item.modified = item.modified.addSecs(60);
             node->setupWithFileSystemItem(item);
             EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), set);
             node->rebaseVolumeModificationDate(item.modified);
             node->setIsRenaming(false);
             node->setupWithFileSystemItem(item);
         },
         false},
        {"read, starred and listed again", true,
         [](const QGDocsFileSystemFileNodePtr &node, TestItem &item) {
             char buffer[8];
             QCError error;
             EXPECT_GT(node->read(GMUserData(), buffer, sizeof buffer, 0, &error), 0);
             // The item changes in something other than its modification date, so reloading from
             // it must not count as new content.
             item.starred = true;
             node->setupWithFileSystemItem(item);
         },
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Numbers the identifier, title and file of each row, so no row meets the node or the file
        // of an earlier one.
        ++n;
        TestItem item(QStringLiteral("file:t%1").arg(n), QStringLiteral("T%1.txt").arg(n));
        item.writable(true);
        if (c.local)
            item.locallyAt(writeFile(QStringLiteral("t%1.txt").arg(n), QByteArray("library copy")));
        const QGDocsFileSystemFileNodePtr node = volume.node(item);
        // A document has to have a date of its own before one is set; otherwise there would be
        // nothing to fall back to when the set one goes.
        const QDateTime own = node->attributes().value(NSFileModificationDate).toDateTime();
        ASSERT_TRUE(own.isValid());
        QCError error;
        ASSERT_TRUE(node->setAttributes({{NSFileModificationDate, set}}, &error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), set);
        // Every reload refreshes the node from its unchanged item.
        node->setupWithFileSystemItem(item);
        EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), set);

        c.change(node, item);
        const QDateTime shown = node->attributes().value(NSFileModificationDate).toDateTime();
        if (c.dateGoes) {
            EXPECT_NE(shown, set);
            // An invalid date means that the node keeps none for the volume. Checking it makes
            // sure the set date is dropped and not merely hidden behind a newer one.
            EXPECT_FALSE(node->volumeModificationDate().isValid());
            // With a library file the document's own date is the file's, read again after the
            // change. Without one it is the item's, which the change may have moved on.
            const QDateTime expected = c.local ? QFileInfo(node->localPath()).lastModified().toUTC() : item.modified;
            EXPECT_EQ(shown, expected);
        } else {
            EXPECT_EQ(shown, set);
        }
    }
}

// A folder's date follows the changes of its entries and the dates programs
// set on it; what the server lists of the folder never throws it back.
TEST_F(FileSystemNodeTest, AFoldersDateIsTheVolumesAndMovesOnWithItsEntries)
{
    TestItem item(QStringLiteral("folder:d"), QStringLiteral("Dated"));
    item.asFolder();
    const auto node = volume.node(item);
    const QDateTime past(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QCError error;
    ASSERT_TRUE(node->setAttributes({{NSFileModificationDate, past}}, &error));
    EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), past);
    // The moment is taken once and handed in, so the answer can be compared exactly instead of
    // against a clock that runs on.
    const QDateTime changed = QDateTime::currentDateTimeUtc();
    node->noteEntriesChanged(changed);
    EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), changed);
    // Thirty days before the noted change and long after the date set in 2001, so the server's
    // date cannot be mistaken for either.
    item.modified = changed.addDays(-30);
    node->setupWithFileSystemItem(item);
    EXPECT_EQ(node->attributes().value(NSFileModificationDate).toDateTime(), changed);

    // The groups are dated from their making, not anew at every look.
    const QGDocsFileSystemGroupNodePtr group = volume.group(QGDocsFileSystemAllItemsGroupClass);
    ASSERT_TRUE(group);
    // Read once and compared with a second reading below; a date made up from the current time at
    // each call would differ between the two.
    const QDateTime made = group->attributes().value(NSFileModificationDate).toDateTime();
    ASSERT_TRUE(made.isValid());
    EXPECT_EQ(group->attributes().value(NSFileModificationDate).toDateTime(), made);
    // Five seconds on from the date just read, so the new value is sure to differ from the old
    // one.
    group->noteEntriesChanged(made.addSecs(5));
    EXPECT_EQ(group->attributes().value(NSFileModificationDate).toDateTime(), made.addSecs(5));
}

// fsync and fdatasync flush what was written before they answer: through
// the program's descriptor, or the local file when it was opened without
// one; the flush's own failure is the answer.
TEST_F(FileSystemNodeTest, SynchronizingFlushesTheLocalFileAndAnswersTheFlushsError)
{
    const QString path = writeFile(QStringLiteral("sync.txt"), QByteArray("before"));
    auto node = volume.node(TestItem(QStringLiteral("file:s"), QStringLiteral("sync.txt")).locallyAt(path).writable(true));
    GMUserData handle;
    QCError error;
    ASSERT_TRUE(node->open(O_RDWR, &handle, &error));
    ASSERT_EQ(node->write(handle, "after", 5, 0, &error), 5);
    for (const bool dataOnly : {false, true}) {
        EXPECT_TRUE(node->synchronize(handle, dataOnly, &error)) << error.localizedDescription().toStdString();
        EXPECT_TRUE(node->synchronize(GMUserData(), dataOnly, &error)) << error.localizedDescription().toStdString();
    }

    // Descriptors the flush fails on: one of a pipe, and the handle once
    // closed (the pipe is made first, so it cannot take the handle's number).
    int pipeEnds[2];
    // A pipe cannot be flushed to storage, so fsync on it fails with EINVAL. The end for reading
    // is kept for the check and the other is closed at once.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    node->close(handle);
    // Closing leaves the number in the handle, so handle.toInt() still names the descriptor that
    // is no longer open, and flushing it gives EBADF.
    const QList<std::pair<int, int>> failing = {{handle.toInt(), EBADF}, {pipeEnds[0], EINVAL}};
    for (const auto &[fd, code] : failing) {
        SCOPED_TRACE(code);
        error = QCError();
        // A handle made from a bare number is used as that descriptor. The node must not turn to
        // its local file when the descriptor fails, since that flush would succeed and hide the
        // error.
        EXPECT_FALSE(node->synchronize(GMUserData(fd), false, &error));
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), code);
    }
    ::close(pipeEnds[0]);

    // Nothing local, nothing to flush.
    auto remote = volume.node(TestItem(QStringLiteral("file:r"), QStringLiteral("remote.txt")).writable(true));
    EXPECT_TRUE(remote->synchronize(GMUserData(), false, &error));
}

// A program's ftruncate goes to the file it has open, through its
// descriptor: also once the local file was moved (a rename on the server)
// or replaced at its name (a download), when the path names another file
// or none.
TEST_F(FileSystemNodeTest, AnOpenFileIsResizedThroughItsHandle)
{
    struct Case {
        const char *what;
        // Runs between the open and the resize, with the path the node was made from.
        std::function<void(const QString &path)> meanwhile;
    };
    const QList<Case> cases = {
        {"in place", [](const QString &) {}},
        {"moved away", [](const QString &path) { ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved"))); }},
        {"replaced",
         [](const QString &path) {
             // Removing first and then creating gives a different file under the old name, while
             // the removed one lives on for as long as the descriptor is open.
             ASSERT_TRUE(QFile::remove(path));
             QFile other(path);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("other");
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeFile(QStringLiteral("open%1.txt").arg(++n), QByteArray("hello world"));
        auto node = volume.node(TestItem(QStringLiteral("file:o%1").arg(n), QStringLiteral("O.txt")).locallyAt(path).writable(true));
        GMUserData handle;
        QCError error;
        ASSERT_TRUE(node->open(O_RDWR, &handle, &error));
        const int fd = QGDocsFileSystemNode::fileDescriptorOfHandle(handle);
        ASSERT_GE(fd, 0);
        c.meanwhile(path);
        // Grows the file from 11 bytes to 20, a size that neither the original nor the 5 bytes of
        // "other" has by itself.
        EXPECT_TRUE(node->setAttributes({{NSFileSize, 20}}, handle, &error)) << error.localizedDescription().toStdString();
        struct stat info {};
        // Asked of the descriptor and not of the path, which by now names nothing in the second
        // row and another file in the third.
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, 20);
        node->close(handle);
    }
}

// A read-only node refuses at the open and again at the write. A writable node without a local
// file lets the open through and refuses the write with ENOTSUP.
TEST_F(FileSystemNodeTest, ReadOnlyAndRemoteNodesRefuseWrites)
{
    const QString path = writeFile(QStringLiteral("doc.pdf"), QByteArray("content"));
    auto readOnly = volume.node(TestItem(QStringLiteral("document:ro"), QStringLiteral("RO")).locallyAt(path).writable(false));
    GMUserData handle;
    QCError error;
    EXPECT_FALSE(readOnly->open(O_RDWR, &handle, &error));
    EXPECT_EQ(error.code(), EACCES);
    // A refused open must leave the handle unset, so the caller has nothing to close.
    EXPECT_FALSE(handle.isValid());
    error = QCError();
    // Writing without a handle skips the check made at the open, so the write has to refuse on its
    // own account. The failure is -1, while 0 would read as a write of no bytes.
    EXPECT_EQ(readOnly->write(GMUserData(), "x", 1, 0, &error), -1);
    EXPECT_EQ(error.code(), EACCES);
    // Reading stays possible.
    ASSERT_TRUE(readOnly->open(O_RDONLY, &handle, &error));
    char buffer[16] = {};
    // The buffer has room for 16 bytes and the file holds 7, so 7 is the answer: the count read,
    // not the count asked for.
    EXPECT_EQ(readOnly->read(handle, buffer, sizeof buffer, 0, &error), 7);
    readOnly->close(handle);
    EXPECT_EQ(QFile(path).size(), 7);

    auto remote = volume.node(TestItem(QStringLiteral("file:remote"), QStringLiteral("Remote.txt")).writable(true));
    error = QCError();
    EXPECT_TRUE(remote->open(O_WRONLY, &handle, &error));
    EXPECT_EQ(remote->write(GMUserData(), "x", 1, 0, &error), -1);
    EXPECT_EQ(error.code(), ENOTSUP);
}

// Takes one file through writes and reads both with a handle and without, at a low offset and at a
// very high one, and then removes it from under the open handle.
TEST_F(FileSystemNodeTest, ReadsAndWritesTheLocalFileAt64BitOffsets)
{
    const QString path = writeFile(QStringLiteral("big.bin"), QByteArray());
    auto node = volume.node(TestItem(QStringLiteral("file:big"), QStringLiteral("big.bin")).locallyAt(path).writable(true));
    // The cast comes before the shift because 5 << 30 does not fit in an int. The value is
    // 5368709127; cut to 32 bits it would be 1073741831, a quite different place in the file.
    const qint64 far = (qint64(5) << 30) + 7; // past 4 GiB: the file stays sparse
    QCError error;
    GMUserData handle;
    ASSERT_TRUE(node->open(O_RDWR, &handle, &error));
    ASSERT_EQ(node->write(handle, "far away", 8, far, &error), 8);
    // Without a handle the node opens its file for the one call.
    ASSERT_EQ(node->write(GMUserData(), "near", 4, 10, &error), 4);
    char buffer[32] = {};
    EXPECT_EQ(node->read(handle, buffer, 8, far, &error), 8);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("far away"));
    EXPECT_EQ(node->read(GMUserData(), buffer, 4, 10, &error), 4);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("near"));
    // A read past the end answers what is there.
    EXPECT_EQ(node->read(handle, buffer, sizeof buffer, far + 4, &error), 4);

    // The descriptor stays readable after the library replaced the file.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(node->read(handle, buffer, 8, far, &error), 8);
    node->close(handle);
    // fcntl fails on a number that is not open, so -1 shows that the node really closed the
    // descriptor and did not just forget it.
    EXPECT_EQ(fcntl(handle.toInt(), F_GETFD), -1);
    // Without a handle a node whose file is gone reads nothing.
    EXPECT_EQ(node->read(GMUserData(), buffer, 4, 0, &error), -1);
}

// A directory at the file's path makes the system's open fail in a predictable way, and the node
// has to pass that error on.
TEST_F(FileSystemNodeTest, OpeningAFileThatCannotBeOpenedAnswersTheSystemsError)
{
    // The library holds a folder where the document's file should be.
    const QString path = folder.filePath(QStringLiteral("not-a-file"));
    ASSERT_TRUE(QDir().mkdir(path));
    auto node = volume.node(TestItem(QStringLiteral("file:l"), QStringLiteral("not-a-file")).locallyAt(path).writable(true));
    GMUserData handle;
    QCError error;
    // Write access is what makes this fail with EISDIR; a directory can be opened for reading
    // alone.
    EXPECT_FALSE(node->open(O_WRONLY, &handle, &error));
    EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), EISDIR);
    EXPECT_FALSE(handle.isValid());
}

// Asks for "Notes.txt" on a local "Scan.pdf" and expects "Notes.pdf": the stem is taken from the
// new name and the extension from the file on disk. The resource fork cached under the old volume
// path has to be gone afterwards.
TEST_F(FileSystemNodeTest, RenamingKeepsTheLocalFilesExtension)
{
    const QString path = writeFile(QStringLiteral("Scan.pdf"), QByteArray("pdf"));
    auto node = volume.node(TestItem(QStringLiteral("pdf:s"), QStringLiteral("Scan.pdf")).locallyAt(path).writable(true));
    node->cacheResourceForkDataForFileSystemPath(QByteArray("fork"), QStringLiteral("/All Items/Scan.pdf"));
    QCError error;
    // The local file's own rename (a document renames on the server first).
    EXPECT_TRUE(node->QGDocsFileSystemNode::rename(QStringLiteral("/All Items/Scan.pdf"), QStringLiteral("Notes.txt"), &error));
    EXPECT_EQ(node->localPath(), folder.filePath(QStringLiteral("Notes.pdf")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Notes.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(node->cachedResourceForkDataForFileSystemPath(QStringLiteral("/All Items/Scan.pdf")).isNull());
}

// Sets, lists, reads, replaces and removes attributes by name. With flags of 0 an attribute is
// created or replaced as needed; the two XATTR flags narrow that to one of the two.
TEST_F(FileSystemNodeTest, ExtendedAttributesAreKeptByName)
{
    auto node = volume.node(TestItem(QStringLiteral("document:x"), QStringLiteral("X")));
    QCError error;
    EXPECT_TRUE(node->setExtendedAttribute(QStringLiteral("com.apple.FinderInfo"), QByteArray(32, '\0'), 0, 0, &error));
    EXPECT_TRUE(node->setExtendedAttribute(QStringLiteral("user.tag"), QByteArray("red"), 0, 0, &error));
    EXPECT_EQ(node->extendedAttributes(&error), QStringList({QStringLiteral("com.apple.FinderInfo"), QStringLiteral("user.tag")}));
    EXPECT_EQ(node->valueOfExtendedAttribute(QStringLiteral("user.tag"), 0, &error), QByteArray("red"));
    // An unknown name gives an empty optional, which a caller can tell apart from an attribute
    // whose value has no bytes.
    EXPECT_FALSE(node->valueOfExtendedAttribute(QStringLiteral("user.none"), 0, &error).has_value());

    // XATTR_CREATE demands that the name is new and fails with EEXIST; XATTR_REPLACE demands that
    // it exists and fails with ENODATA. Neither refusal may touch what is stored, so "red" is read
    // again after both.
    EXPECT_FALSE(node->setExtendedAttribute(QStringLiteral("user.tag"), QByteArray("blue"), 0, XATTR_CREATE, &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_FALSE(node->setExtendedAttribute(QStringLiteral("user.none"), QByteArray("x"), 0, XATTR_REPLACE, &error));
    EXPECT_EQ(error.code(), ENODATA);
    EXPECT_EQ(node->valueOfExtendedAttribute(QStringLiteral("user.tag"), 0, &error), QByteArray("red"));

    EXPECT_TRUE(node->removeExtendedAttribute(QStringLiteral("user.tag"), &error));
    // Removing a name a second time is a failure and not a silent success, so a caller learns that
    // there was nothing to remove.
    EXPECT_FALSE(node->removeExtendedAttribute(QStringLiteral("user.tag"), &error));
    EXPECT_EQ(node->extendedAttributes(&error), QStringList({QStringLiteral("com.apple.FinderInfo")}));
}

TEST_F(FileSystemNodeTest, CustomIconsShowInTheBrowsersDictionaries)
{
    auto folderNode = volume.node(TestItem(QStringLiteral("folder:i"), QStringLiteral("Icons")).asFolder());
    QCError error;
    EXPECT_TRUE(folderNode->finderAttributes(&error).isEmpty());
    // Cached before the icon is set, so that the check further down can see the icon throw it out.
    folderNode->cacheResourceForkDataForFileSystemPath(QByteArray("fork"), QStringLiteral("/My Folders/Icons"));
    folderNode->setCustomIconData(QByteArray("icns"));
    // The icon shows in two places: as a flag among the Finder attributes and as the data itself
    // among the resource attributes. Without an icon the first is empty, as checked above.
    EXPECT_EQ(folderNode->finderAttributes(&error).value(kGMUserFileSystemFinderFlagsKey).toInt(), 0x400);
    EXPECT_EQ(folderNode->resourceAttributes(&error).value(kGMUserFileSystemCustomIconDataKey).toByteArray(), QByteArray("icns"));
    // A new icon makes the cached resource fork stale.
    EXPECT_TRUE(folderNode->cachedResourceForkDataForFileSystemPath(QStringLiteral("/My Folders/Icons")).isNull());
    // An empty array takes the icon away; it is not stored as an icon without bytes.
    folderNode->setCustomIconData(QByteArray());
    EXPECT_FALSE(folderNode->resourceAttributes(&error).contains(kGMUserFileSystemCustomIconDataKey));
}

// Nodes share their icons; more distinct icons than the shared table holds
// still each stay with their own node, and an icon can be changed and taken
// away either way.
TEST_F(FileSystemNodeTest, EveryNodeKeepsItsOwnIconHoweverManyDistinctIconsThereAre)
{
    // Has to stay above the number of icons the shared table holds, or the nodes past its room are
    // no longer tested.
    constexpr int kIcons = 300;
    QList<QGDocsFileSystemNodePtr> nodes;
    for (int i = 0; i < kIcons; ++i) {
        const QString id = QStringLiteral("folder:icon%1").arg(i);
        auto node = volume.node(TestItem(id, id).asFolder());
        // The index goes into the bytes, so no two of these nodes have the same icon and a mix-up
        // between them shows in the comparison.
        node->setCustomIconData(QByteArray("icon ") + QByteArray::number(i));
        nodes.append(node);
    }
    // A second node of an icon already known, given equal bytes of its own.
    auto twin = volume.node(TestItem(QStringLiteral("folder:twin"), QStringLiteral("twin")).asFolder());
    // The bytes equal those of node 7 but are built anew, so sharing has to go by content and not
    // by buffer.
    twin->setCustomIconData(QByteArray("icon ") + QByteArray::number(7));
    EXPECT_EQ(twin->customIconData(), QByteArray("icon 7"));

    QCError error;
    // Checked after all icons are set and not while setting them, so that a late icon displacing
    // an earlier one would be found.
    for (int i = 0; i < kIcons; ++i) {
        const QByteArray expected = QByteArray("icon ") + QByteArray::number(i);
        ASSERT_TRUE(nodes[i]->hasCustomIcon()) << i;
        EXPECT_EQ(nodes[i]->customIconData(), expected) << i;
        EXPECT_EQ(nodes[i]->resourceAttributes(&error).value(kGMUserFileSystemCustomIconDataKey).toByteArray(), expected) << i;
        EXPECT_EQ(nodes[i]->finderAttributes(&error).value(kGMUserFileSystemFinderFlagsKey).toInt(), 0x400) << i;
    }
    // Changed and taken away, from the table's icons and from past its room.
    for (const int i : {3, kIcons - 1}) {
        nodes[i]->setCustomIconData(QByteArray("icon 0"));
        EXPECT_EQ(nodes[i]->customIconData(), QByteArray("icon 0")) << i;
        nodes[i]->setCustomIconData(QByteArray("changed past the room ") + QByteArray::number(i));
        EXPECT_EQ(nodes[i]->customIconData(), QByteArray("changed past the room ") + QByteArray::number(i)) << i;
        nodes[i]->setCustomIconData(QByteArray());
        EXPECT_FALSE(nodes[i]->hasCustomIcon()) << i;
        EXPECT_TRUE(nodes[i]->customIconData().isNull()) << i;
        EXPECT_TRUE(nodes[i]->finderAttributes(&error).isEmpty()) << i;
        EXPECT_FALSE(nodes[i]->resourceAttributes(&error).contains(kGMUserFileSystemCustomIconDataKey)) << i;
    }
    // Node 4 was left alone while its neighbour changed, so its icon has to be the one it was
    // given at the start.
    EXPECT_EQ(nodes[4]->customIconData(), QByteArray("icon 4"));
}

// The flags are hidden, trashed and starred, in that order. Hidden is looked at before trashed, so
// a node with both has its home in "/Hidden" and not in "/Trash".
TEST_F(FileSystemNodeTest, HomePathFollowsTheFlags)
{
    struct Case {
        const char *name;
        TestItem item;
        QString home;
    };
    const QList<Case> cases = {
        {"visible", TestItem(QStringLiteral("d:1"), QStringLiteral("Plan")), QStringLiteral("/All Items/Plan")},
        {"hidden and trashed", TestItem(QStringLiteral("d:2"), QStringLiteral("Plan")).withFlags(true, true, false),
         QStringLiteral("/Hidden/Plan")},
        {"trashed", TestItem(QStringLiteral("d:3"), QStringLiteral("Plan")).withFlags(false, true, false), QStringLiteral("/Trash/Plan")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volume.node(c.item)->originalFileSystemPath(), c.home);
    }
    // Made directly from the context without an item, it has no title to build a path from, and
    // the path is empty rather than a bare folder.
    QGDocsFileSystemNode untitled(volume.context);
    EXPECT_TRUE(untitled.originalFileSystemPath().isEmpty());
    // A node whose volume is gone has no home either.
    auto orphan = volume.node(TestItem(QStringLiteral("d:4"), QStringLiteral("Plan")));
    // Drops the volume's context while the node lives on. The node then has to answer without it:
    // no home, not displayed, yet still counted as a descendant of itself, which needs no volume.
    volume.context.reset();
    EXPECT_TRUE(orphan->originalFileSystemPath().isEmpty());
    EXPECT_TRUE(orphan->isDescendantOfNode(orphan));
    EXPECT_FALSE(orphan->shouldDisplayInFileSystem());
}

TEST_F(FileSystemNodeTest, BrokenPathsAddTheirFoldersAsParentsAndKeepTheShownFlags)
{
    auto node = volume.node(TestItem(QStringLiteral("document:b"), QStringLiteral("Moving")).withFlags(false, false, true));
    // The tree gets the node before a path is marked, so that the folder part of the path can be
    // looked up there.
    volume.tree().setNodes({node});
    node->setIsBrokenAtPath(QStringLiteral("/Starred/Moving"), true);
    EXPECT_TRUE(node->hasBrokenPaths());
    EXPECT_TRUE(node->isBrokenAtPath(QStringLiteral("/Starred/Moving")));
    // The item lies in no folder, so this one parent comes from the broken path: the folder of
    // "/Starred/Moving" is the Starred group, listed by its class.
    EXPECT_EQ(node->parentIDs(), QStringList({QGDocsFileSystemStarredGroupClass}));

    // While broken, an update from the server keeps the flags of the place shown.
    auto update = volume.node(TestItem(QStringLiteral("document:b"), QStringLiteral("Moving")).withFlags(true, true, false));
    // The update says the opposite of what is shown: hidden and trashed, and not starred. As long
    // as a path is broken none of this may come through, or the node would leave the place it is
    // shown in.
    node->setupWithNode(*update);
    EXPECT_FALSE(node->isHidden());
    EXPECT_TRUE(node->isStarred());
    node->setIsBrokenAtPath(QStringLiteral("/Starred/Moving"), false);
    EXPECT_FALSE(node->hasBrokenPaths());
    // The same update as before, now with no broken path left, sets the flags it could not set
    // then.
    node->setupWithNode(*update);
    EXPECT_TRUE(node->isHidden());
    EXPECT_TRUE(node->isTrashed());

    // A folder's parents are its own.
    auto folderNode = volume.node(TestItem(QStringLiteral("folder:b"), QStringLiteral("Box")).asFolder());
    folderNode->setIsBrokenAtPath(QStringLiteral("/Starred/Box"), true);
    EXPECT_TRUE(folderNode->hasBrokenPaths());
    // The mark is kept for a folder just as for a document, but unlike a document's it adds no
    // parent.
    EXPECT_TRUE(folderNode->parentIDs().isEmpty());
}

// Checks what a node takes over from its item, and then what depends on the volume's settings. The
// same node is asked before and after a setting changes, so its answers must follow the context
// and not be fixed when it is made.
TEST_F(FileSystemNodeTest, DocumentNodesFromItems)
{
    auto document = volume.node(TestItem(QStringLiteral("document:d"), QStringLiteral("Q1/Q2")).inFolders({QStringLiteral("folder:a")}));
    EXPECT_EQ(document->nodeTitle(), QStringLiteral("Q1:Q2"));
    EXPECT_EQ(document->parentIDs(), QStringList({QStringLiteral("folder:a")}));
    EXPECT_FALSE(document->isRootFolder());
    // The size the server lists, which is known although nothing has been downloaded.
    EXPECT_EQ(document->remoteSize(), 1234);
    EXPECT_EQ(document->queryURL(), QUrl(QStringLiteral("http://127.0.0.1:1/entry/document:d")));

    volume.context->setShouldDisplayFilesAsAliasesOfLocalFiles(true);
    EXPECT_EQ(document->shortcutOptions(), QGDocsFileSystemNode::ShowAsShortcutToLocalFile);
    volume.context->setShouldDisplayFilesAsAliasesOfLocalFiles(false);
    EXPECT_EQ(document->shortcutOptions(), QGDocsFileSystemNode::ShowAsShortcutToFileSystemPath);
    // Folders are shown as themselves, whatever the setting for files says.
    EXPECT_EQ(volume.node(TestItem(QStringLiteral("folder:f"), QStringLiteral("F")).asFolder())->shortcutOptions(),
              QGDocsFileSystemNode::ShowAsItself);

    // Exports whose size is unknown until downloaded are read uncached.
    EXPECT_TRUE(document->shouldUseDirectIOWhenOpening());
    EXPECT_FALSE(volume.node(TestItem(QStringLiteral("file:f"), QStringLiteral("f.txt")).ofClass(QGDocsFileSystemGDataEntryFileDocClass))
                     ->shouldUseDirectIOWhenOpening());

    // Not downloaded: listed only when the settings say so; folders always.
    volume.context->setShouldDisplayNonDownloadedFiles(false);
    EXPECT_FALSE(document->shouldDisplayInFileSystem());
    volume.context->setShouldDisplayNonDownloadedFiles(true);
    EXPECT_TRUE(document->shouldDisplayInFileSystem());

    // The change flags are reached through the file node's type, while the volume hands out its
    // nodes as the more general one.
    auto flagged = std::static_pointer_cast<QGDocsFileSystemFileNode>(document);
    flagged->setChangeFlag(QGDocsFileSystemFileNode::Written);
    flagged->setChangeFlag(QGDocsFileSystemFileNode::NewUploadPending);
    // Clearing one flag has to leave the other set, so afterwards the flags equal NewUploadPending
    // exactly, and Read, which was not set, stays off.
    flagged->clearChangeFlag(QGDocsFileSystemFileNode::Written);
    EXPECT_EQ(flagged->changeFlags(), int(QGDocsFileSystemFileNode::NewUploadPending));
    EXPECT_TRUE(flagged->changeFlagIsSet(QGDocsFileSystemFileNode::NewUploadPending));
    EXPECT_FALSE(flagged->changeFlagIsSet(QGDocsFileSystemFileNode::Read));
}

} // namespace
