// The volume's scratch files: which paths are scratch paths, scratch files
// and folders shown in the tree and kept on disk, new files waiting for their
// upload, an editor's safe save onto a document, and the private folder that
// holds them all.
#include "FileSystemTreeSupport.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "disk/QGDocsFileSystemTemporaryNode.h"
#include "foundation/QCFileManagerExtensions.h"
#include "platform/Places.h"
#include "sync/QCFileAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Volume paths start with a slash and have none at the end, so this one can be followed by "/name"
// and can also be appended as it is to a scratch root on disk, where the folders mirror the
// volume's.
const QString kTemporaryAllItems = QStringLiteral("/All Items");

// The path is examined with lstat, so a link reports its own mode and not its target's. A path
// that can't be examined gives -1, which equals no real mode, so a missing file fails the
// comparison.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file's 0100640 becomes 0640.
    return static_cast<int>(st.st_mode & 07777);
}

// A file that can't be opened gives a marker text, not an empty array, so a missing file is never
// mistaken for one that exists and is empty.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Missing parent folders are made first. The mode is set by chmod at the end because a file's
// creation mode passes through the umask. A failed assertion here leaves only this helper, and the
// calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

QStringList entriesOf(const QString &folder)
{
    // Hidden is needed because most scratch names start with a dot, and System brings in entries
    // such as broken links. A folder that doesn't exist gives an empty list, the same as an empty
    // one.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A volume whose tree lists the scratch files of its own manager.
struct ScratchVolume {
    QGDocsFileSystemContextPtr context = QGDocsFileSystemContext::create();

    // The groups are built with the same context whose tree receives them. The context is a member
    // initializer, so it already exists when this body runs.
    ScratchVolume() { tree().setRootNodes(QGDocsFileSystemGroupNode::namedGroups(TestProvider(true), context)); }

    QGDocsFileSystemHierarchy &tree() { return context->fileSystemHierarchy(); }
    QGDocsFileSystemTemporaryFilesManager &manager() { return *context->temporaryFilesManager(); }

    // Sorting makes comparisons independent of the tree's order. Duplicates are kept, so a test
    // can count a title to see that a node isn't listed twice.
    QStringList names(const QString &path)
    {
        QStringList titles;
        for (const QGDocsFileSystemNodePtr &child : tree().childNodesForPath(path))
            titles.append(child->nodeTitle());
        titles.sort();
        return titles;
    }
};

class FileSystemTemporaryFilesTest : public ::testing::Test {
protected:
    // Goes the way a program's save would: the manager creates the file and fills in the handle,
    // the tree finds the node by path, and the node writes through that handle at offset 0 and
    // closes it. Failures are only recorded and a null node may come back, so callers assert on
    // the result before using it.
    QGDocsFileSystemNodePtr createFile(const QString &path, const QByteArray &bytes, int mode = 0644)
    {
        GMUserData handle;
        QCError error;
        EXPECT_TRUE(volume.manager().createFileAtPath(path, &handle, {{NSFilePosixPermissions, mode}}, &error)) << error.code();
        const QGDocsFileSystemNodePtr node = volume.tree().nodeForPath(path);
        EXPECT_TRUE(node);
        if (node) {
            EXPECT_EQ(node->write(handle, bytes.constData(), bytes.size(), 0, &error), bytes.size());
            node->close(handle);
        }
        return node;
    }

    ScratchVolume volume;
};

TEST(FileSystemTemporaryPathsTest, ScratchPathsAreDotFilesTmpFilesAndLockFiles)
{
    // A dot counts at any level of the path, so y.doc inside .hidden is scratch. The "~$" prefix
    // and the .tmp ending count only in the last part: "~$dir/a.doc" and "a.tmp.doc" are ordinary.
    // The name "tmp" without its dot is ordinary too.
    const QList<std::pair<QString, bool>> cases = {
        {QStringLiteral("/.x"), true},
        {QStringLiteral("/All Items/a.tmp"), true},
        // Windows programs name their scratch files either way.
        {QStringLiteral("/All Items/~DF12.TMP"), true},
        {QStringLiteral("~$a.doc"), true},
        {QStringLiteral("/All Items/~$Report.docx"), true},
        {QStringLiteral("/All Items/.DS_Store"), true},
        {QStringLiteral("/All Items/x/.hidden/y.doc"), true},
        {QStringLiteral("a.doc"), false},
        {QStringLiteral("/All Items/Report.doc"), false},
        {QStringLiteral("/All Items/tmp"), false},
        {QStringLiteral("/All Items/a.tmp.doc"), false},
        {QStringLiteral("/All Items/a~$b.doc"), false},
        {QStringLiteral("/All Items/~$dir/a.doc"), false},
        {QStringLiteral("/"), false},
        {QString(), false},
    };
    ScratchVolume volume;
    for (const auto &[path, temporary] : cases) {
        // The static question and the manager's own are asked for the same path, and must agree on
        // a volume that holds no scratch files or uploads yet.
        EXPECT_EQ(QGDocsFileSystemTemporaryFilesManager::isTemporaryFileSystemPath(path), temporary) << path.toStdString();
        EXPECT_EQ(volume.manager().isTemporaryPath(path), temporary) << path.toStdString();
    }
}

TEST_F(FileSystemTemporaryFilesTest, ADotFileInAGroupIsCreatedListedMovedAndRemoved)
{
    const QString path = kTemporaryAllItems + QStringLiteral("/.x");
    const QGDocsFileSystemNodePtr node = createFile(path, "scratch bytes", 0600);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isTemporaryNode());
    // A scratch node's identifier is its volume path, so it has to change whenever the node is
    // moved, as the rename below checks.
    EXPECT_EQ(node->nodeID(), path);
    EXPECT_EQ(node->nodeClass(), QGDocsFileSystemGDataEntryTemporaryFileClass);
    EXPECT_EQ(node->parentIDs(), QStringList {QGDocsFileSystemAllItemsGroupClass});
    EXPECT_TRUE(node->isHidden());
    EXPECT_FALSE(node->isFolder());
    const QString localPath = volume.manager().localPathForFileSystemPath(path);
    EXPECT_EQ(localPath, volume.manager().temporaryFolderRootPath() + path);
    EXPECT_EQ(node->localPath(), localPath);
    EXPECT_EQ(contentsOf(localPath), QByteArray("scratch bytes"));
    // The scratch file's own attributes, not a document's 0644.
    const QVariantMap attributes = node->attributes();
    EXPECT_EQ(attributes.value(NSFilePosixPermissions).toInt(), 0600);
    EXPECT_EQ(attributes.value(NSFileType).toString(), NSFileTypeRegular);
    // "scratch bytes" is 13 bytes long, so the size comes from what was written through the handle
    // after the file was created empty.
    EXPECT_EQ(attributes.value(NSFileSize).toLongLong(), 13);
    EXPECT_TRUE(volume.names(kTemporaryAllItems).contains(QStringLiteral(".x")));

    // A second volume over the same scratch folder finds the file on disk.
    {
        ScratchVolume other;
        EXPECT_TRUE(other.names(kTemporaryAllItems).contains(QStringLiteral(".x")));
        const QGDocsFileSystemNodePtr listed = other.tree().nodeForPath(path);
        ASSERT_TRUE(listed);
        // Each volume builds its own node for the file. Only the file on disk is common to both,
        // which is why the local paths agree while the pointers differ.
        EXPECT_NE(listed, node);
        EXPECT_EQ(listed->localPath(), localPath);
    }

    // Renamed to a name with quotes, a line break and accents.
    const QString newTitle = QStringLiteral(".Résumé \"draft\"\n~");
    const QString newPath = kTemporaryAllItems + QLatin1Char('/') + newTitle;
    QCError error;
    ASSERT_TRUE(node->rename(path, newTitle, &error)) << error.code();
    EXPECT_EQ(node->nodeID(), newPath);
    EXPECT_EQ(node->nodeTitle(), newTitle);
    EXPECT_EQ(node->localPath(), volume.manager().localPathForFileSystemPath(newPath));
    EXPECT_EQ(contentsOf(node->localPath()), QByteArray("scratch bytes"));
    EXPECT_FALSE(QFileInfo::exists(localPath));
    // The same node object must answer at the new path, so whoever held it before the rename still
    // holds the listed node. A replacement node would pass the content check above but fail here.
    EXPECT_EQ(volume.tree().nodeForPath(newPath), node);
    EXPECT_EQ(volume.tree().nodeForPath(path), nullptr);
    EXPECT_EQ(volume.names(kTemporaryAllItems).filter(QStringLiteral("~")), QStringList {newTitle});
    EXPECT_FALSE(volume.names(kTemporaryAllItems).contains(QStringLiteral(".x")));

    ASSERT_TRUE(volume.manager().removeNode(node, newPath, &error)) << error.code();
    EXPECT_FALSE(QFileInfo::exists(node->localPath()));
    EXPECT_EQ(volume.tree().nodeForPath(newPath), nullptr);
    EXPECT_TRUE(volume.names(kTemporaryAllItems).filter(QStringLiteral("~")).isEmpty());
    // A scratch node without its file opens nothing (the base would open a
    // node without a local file as "content elsewhere").
    GMUserData handle;
    EXPECT_FALSE(node->open(O_RDONLY, &handle, &error));
    EXPECT_EQ(error.code(), ENOENT);
}

TEST_F(FileSystemTemporaryFilesTest, ADotFileAtTheRootHasNoParents)
{
    const QGDocsFileSystemNodePtr node = createFile(QStringLiteral("/.hidden-index"), "i");
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->parentIDs().isEmpty());
    const QList<QGDocsFileSystemNodePtr> root = volume.tree().childNodesForPath(QStringLiteral("/"));
    ASSERT_FALSE(root.isEmpty());
    // Scratch entries at the root come after the group nodes.
    EXPECT_EQ(root.last(), node);
    // The file is known both as a created node and as an entry on disk, and the listing must merge
    // the two into one.
    EXPECT_EQ(volume.names(QStringLiteral("/")).count(QStringLiteral(".hidden-index")), 1);
}

TEST_F(FileSystemTemporaryFilesTest, AScratchFolderHoldsItsFilesAndIsRemovedOnlyWhenEmpty)
{
    const QString folder = kTemporaryAllItems + QStringLiteral("/.folder");
    QCError error;
    ASSERT_TRUE(volume.manager().createDirectoryAtPath(folder, {{NSFilePosixPermissions, 0750}}, &error)) << error.code();
    const QGDocsFileSystemNodePtr folderNode = volume.tree().nodeForPath(folder);
    ASSERT_TRUE(folderNode);
    EXPECT_TRUE(folderNode->isFolder());
    EXPECT_EQ(folderNode->attributes().value(NSFileType).toString(), NSFileTypeDirectory);
    EXPECT_EQ(modeOf(folderNode->localPath()), 0750);

    // The name inner.doc is not a scratch name by itself. It is treated as one because a folder
    // above it starts with a dot.
    const QString inner = folder + QStringLiteral("/inner.doc");
    const QGDocsFileSystemNodePtr innerNode = createFile(inner, "content");
    ASSERT_TRUE(innerNode);
    // Directly in a group the parent is the group's class, but in a scratch folder it is that
    // folder's identifier, which is its volume path.
    EXPECT_EQ(innerNode->parentIDs(), QStringList {folder});
    EXPECT_EQ(volume.names(folder), QStringList {QStringLiteral("inner.doc")});

    // rmdir of a folder with content: refused, nothing lost.
    EXPECT_FALSE(volume.manager().removeNode(folderNode, folder, &error));
    EXPECT_EQ(error.code(), ENOTEMPTY);
    EXPECT_EQ(contentsOf(innerNode->localPath()), QByteArray("content"));
    EXPECT_EQ(volume.tree().nodeForPath(folder), folderNode);

    // The file has to go before its folder, since the folder is refused while anything is left in
    // it.
    ASSERT_TRUE(volume.manager().removeNode(innerNode, inner, &error));
    ASSERT_TRUE(volume.manager().removeNode(folderNode, folder, &error));
    EXPECT_FALSE(QFileInfo::exists(folderNode->localPath()));
    EXPECT_FALSE(volume.names(kTemporaryAllItems).contains(QStringLiteral(".folder")));
}

TEST_F(FileSystemTemporaryFilesTest, MovingAFolderTakesItsFilesAlong)
{
    const QString folder = kTemporaryAllItems + QStringLiteral("/.a");
    QCError error;
    ASSERT_TRUE(volume.manager().createDirectoryAtPath(folder, {}, &error));
    ASSERT_TRUE(createFile(folder + QStringLiteral("/f.txt"), "f"));
    const QGDocsFileSystemNodePtr folderNode = volume.tree().nodeForPath(folder);
    ASSERT_TRUE(folderNode);
    // A folder never goes inside itself.
    EXPECT_FALSE(volume.manager().moveNode(folderNode, folder, folder + QStringLiteral("/.b"), &error));
    EXPECT_EQ(error.code(), EINVAL);

    // Nothing in this test has made a scratch folder for /Starred, so the move has to provide the
    // destination's parent on disk as well as rename the folder.
    const QString moved = QStringLiteral("/Starred/.b");
    ASSERT_TRUE(volume.manager().moveNode(folderNode, folder, moved, &error)) << error.code();
    EXPECT_EQ(volume.names(moved), QStringList {QStringLiteral("f.txt")});
    // The inner file was never moved itself. It must be found below the folder's new path with its
    // bytes, and its old path must stop resolving, so nothing kept for the old location may
    // survive the move.
    const QGDocsFileSystemNodePtr file = volume.tree().nodeForPath(moved + QStringLiteral("/f.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(contentsOf(file->localPath()), QByteArray("f"));
    EXPECT_EQ(volume.tree().nodeForPath(folder + QStringLiteral("/f.txt")), nullptr);
    EXPECT_EQ(folderNode->parentIDs(), QStringList {QGDocsFileSystemStarredGroupClass});
}

TEST_F(FileSystemTemporaryFilesTest, PathsThatLeaveTheScratchFolderAreRefused)
{
    // One case for each way a path can be unusable: climbing with "..", a "." part, no leading
    // slash, an embedded NUL, and the root itself. The NUL matters because C file calls stop at it
    // and would act on "/All Items/.a" instead of the name that was asked for.
    const QStringList paths = {
        QStringLiteral("/All Items/../../../escape"),
        QStringLiteral("/All Items/./.x"),
        QStringLiteral("relative/.x"),
        QStringLiteral("/All Items/.a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("/"),
    };
    const QString scratchParent = QFileInfo(volume.manager().temporaryFolderRootPath()).absolutePath();
    for (const QString &path : paths) {
        QCError error;
        GMUserData handle;
        EXPECT_FALSE(volume.manager().createFileAtPath(path, &handle, {}, &error)) << path.toStdString();
        EXPECT_EQ(error.code(), EINVAL);
        EXPECT_FALSE(volume.manager().createDirectoryAtPath(path, {}, &error));
        EXPECT_FALSE(volume.manager().createNewUploadNodeAtFileSystemPath(path, false, {}, &error));
        EXPECT_EQ(error.code(), EINVAL);
        // The root is exempt here: it can't be created, but it may still have a local path.
        EXPECT_TRUE(volume.manager().localPathForFileSystemPath(path).isEmpty() || path == QLatin1String("/"));
    }
    EXPECT_FALSE(QFileInfo::exists(scratchParent + QStringLiteral("/escape")));
    // Not even the parent of the scratch root may exist afterwards, so a path has to be checked
    // before any folder is made for it.
    EXPECT_FALSE(QFileInfo::exists(scratchParent));
}

TEST_F(FileSystemTemporaryFilesTest, ANewUploadReplacesALeftoverFileWithAnEmptyOneOfTheGivenPermissions)
{
    const QString path = kTemporaryAllItems + QStringLiteral("/Report \"Q3\" ü.doc");
    const QString leftover = volume.manager().uploadsFolderTemporaryRootPath() + path;
    // The leftover differs from the request in both content and mode, 0600 against 0640, so
    // reusing it unchanged would fail the size check or the mode check below.
    writeFile(leftover, "bytes of an earlier session", 0600);

    QCError error;
    const QGDocsFileSystemFileNodePtr node =
        volume.manager().createNewUploadNodeAtFileSystemPath(path, true, {{NSFilePosixPermissions, 0640}}, &error);
    ASSERT_TRUE(node) << error.code();
    EXPECT_EQ(node->nodeID(), path);
    EXPECT_EQ(node->nodeClass(), QGDocsFileSystemGDataEntryNewUploadFileClass);
    EXPECT_EQ(node->nodeTitle(), QStringLiteral("Report \"Q3\" ü.doc"));
    EXPECT_EQ(node->parentIDs(), QStringList {QGDocsFileSystemAllItemsGroupClass});
    EXPECT_TRUE(node->isBrokenAtPath(path));
    EXPECT_EQ(node->localPath(), leftover);
    // The second argument of the call adds AllowConversion. The plain upload further down passes
    // false and carries NewUploadPending alone.
    EXPECT_EQ(node->changeFlags(), QGDocsFileSystemFileNode::NewUploadPending | QGDocsFileSystemFileNode::AllowConversion);
    EXPECT_EQ(QFileInfo(leftover).size(), 0);
    EXPECT_EQ(modeOf(leftover), 0640);
    EXPECT_EQ(volume.tree().nodeForPath(path), node);
    EXPECT_TRUE(volume.names(kTemporaryAllItems).contains(node->nodeTitle()));

    // 0666 is asked for because a common umask of 022 would turn it into 0644 at creation, so only
    // a mode set explicitly afterwards can match.
    const QGDocsFileSystemFileNodePtr plain =
        volume.manager().createNewUploadNodeAtFileSystemPath(kTemporaryAllItems + QStringLiteral("/Notes.txt"), false, {{NSFilePosixPermissions, 0666}}, &error);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->changeFlags(), int(QGDocsFileSystemFileNode::NewUploadPending));
    // Exactly what was asked, whatever the umask.
    EXPECT_EQ(modeOf(plain->localPath()), 0666);
}

TEST_F(FileSystemTemporaryFilesTest, AFolderWithoutScratchFolderListsNothingAndCreatesNothing)
{
    // Listing must not create anything: a group without a scratch folder, the root and a path that
    // climbs out all give an empty list, and the scratch root still doesn't exist at the end.
    EXPECT_TRUE(volume.manager().createTemporaryNodesForParentFileSystemPath(QStringLiteral("/Starred")).isEmpty());
    EXPECT_TRUE(volume.manager().createTemporaryNodesForParentFileSystemPath(QStringLiteral("/")).isEmpty());
    EXPECT_TRUE(volume.manager().createTemporaryNodesForParentFileSystemPath(QStringLiteral("/../..")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(volume.manager().temporaryFolderRootPath()));
}

TEST_F(FileSystemTemporaryFilesTest, NewUploadsAreKeptByFolderAndANullNodeIsIgnored)
{
    volume.manager().registerNewUpload(nullptr, kTemporaryAllItems + QStringLiteral("/a.doc"));
    EXPECT_TRUE(volume.manager().allNewUploads().isEmpty());
    EXPECT_TRUE(volume.manager().uploadsAtParentPath(kTemporaryAllItems).isEmpty());

    auto a = std::make_shared<QGDocsFileSystemFileNode>(volume.context);
    auto b = std::make_shared<QGDocsFileSystemFileNode>(volume.context);
    volume.manager().registerNewUpload(a, kTemporaryAllItems + QStringLiteral("/a.doc"));
    // Registering the same node twice at one path must leave one entry, so the folder lists a once
    // and the total below is 2, not 3.
    volume.manager().registerNewUpload(a, kTemporaryAllItems + QStringLiteral("/a.doc"));
    volume.manager().registerNewUpload(b, QStringLiteral("/Starred/b.doc"));
    EXPECT_EQ(volume.manager().uploadsAtParentPath(kTemporaryAllItems), QList<QGDocsFileSystemFileNodePtr> {a});
    EXPECT_EQ(volume.manager().uploadsAtParentPath(QStringLiteral("/Starred")), QList<QGDocsFileSystemFileNodePtr> {b});
    EXPECT_EQ(volume.manager().allNewUploads().size(), 2);

    // A null node removes nothing, even though the path given with it has an upload. The next
    // call, with the real node, is the one that empties the folder, and b under /Starred stays.
    volume.manager().deregisterNewUpload(nullptr, kTemporaryAllItems + QStringLiteral("/a.doc"));
    volume.manager().deregisterNewUpload(a, kTemporaryAllItems + QStringLiteral("/a.doc"));
    EXPECT_TRUE(volume.manager().uploadsAtParentPath(kTemporaryAllItems).isEmpty());
    EXPECT_EQ(volume.manager().allNewUploads(), QList<QGDocsFileSystemFileNodePtr> {b});
}

// Gives each test a document with a real local file in a folder of its own. The members are
// destroyed in reverse order, so the document goes before the folder that holds its file, and both
// go before the volume whose context the document was made with.
class SafeSaveTest : public FileSystemTemporaryFilesTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.isValid());
        documentPath = library.filePath(QStringLiteral("Budget.xls"));
        // 0640 differs from the 0644 that createFile uses by default, so a save that took over the
        // scratch file's mode would be noticed.
        writeFile(documentPath, "the document as it was", 0640);
        document = makeDocument(documentPath);
        ASSERT_TRUE(document);
    }
    QGDocsFileSystemFileNodePtr makeDocument(const QString &localPath)
    {
        return QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(
            TestItem(QStringLiteral("file:budget"), QStringLiteral("Budget.xls"))
                .ofClass(QGDocsFileSystemGDataEntryFileDocClass)
                .locallyAt(localPath),
            volume.context);
    }
    // Picks out the save's intermediate files next to the document. The list must be empty after a
    // save, whether it succeeded or failed.
    QStringList leftovers() { return entriesOf(library.path()).filter(QStringLiteral(".cordwyn-")); }

    QTemporaryDir library;
    QString documentPath;
    QGDocsFileSystemFileNodePtr document;
};

TEST_F(SafeSaveTest, TheScratchFilesBytesReplaceTheDocumentsInOneStep)
{
    // More than one piece of the copy, with every byte value.
    QByteArray bytes;
    // The pattern repeats every 251 bytes, and 251 is prime, so it doesn't line up with pieces of
    // a power-of-two size. A piece that was dropped, repeated or written at the wrong offset
    // therefore shows up in the comparison.
    for (int i = 0; i < 700 * 1024; ++i)
        bytes.append(char(i * 7 % 251));
    const QGDocsFileSystemNodePtr scratch = createFile(kTemporaryAllItems + QStringLiteral("/.~Budget.xls.sb-1"), bytes);
    ASSERT_TRUE(scratch);
    // A reader that opened the document before the save keeps what it saw.
    const int reader = ::open(QFile::encodeName(documentPath).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    QCError error;
    ASSERT_TRUE(volume.manager().moveDataFromNode(scratch, document, &error)) << error.code();
    EXPECT_EQ(contentsOf(documentPath), bytes);
    EXPECT_EQ(modeOf(documentPath), 0640);
    EXPECT_TRUE(document->changeFlagIsSet(QGDocsFileSystemFileNode::Written));
    // Despite its name the call copies: the scratch file keeps its bytes, and removing it is left
    // to the caller.
    EXPECT_EQ(contentsOf(scratch->localPath()), bytes);
    EXPECT_TRUE(leftovers().isEmpty());
    // Eight zeroed bytes for a read of seven leave a terminator, so the array can be turned into a
    // QByteArray without a length.
    char old[8] = {};
    EXPECT_EQ(::pread(reader, old, 7, 0), 7);
    EXPECT_EQ(QByteArray(old), QByteArray("the doc"));
    ::close(reader);
}

TEST_F(SafeSaveTest, TargetsThatCannotTakeTheBytesAreRefusedUntouched)
{
    const QGDocsFileSystemNodePtr scratch = createFile(kTemporaryAllItems + QStringLiteral("/.save"), "new bytes");
    ASSERT_TRUE(scratch);
    // A second node over the same local file, so the read-only flag sits on a node of its own
    // while the file is still the one whose bytes are checked.
    const auto readOnly = makeDocument(documentPath);
    readOnly->setIsReadOnly(true);
    // The local path is set but no file exists there, which is how a document that isn't on this
    // computer looks to the save.
    const auto remote = makeDocument(library.filePath(QStringLiteral("not downloaded.xls")));
    struct Case {
        const char *what;
        QGDocsFileSystemNodePtr source;
        QGDocsFileSystemNodePtr target;
        int code;
    };
    // EACCES is for a document that could take the bytes but may not be changed. ENOTSUP is for a
    // target that has no document file to replace: nothing downloaded, a scratch node, or no node
    // at all.
    const QList<Case> cases = {
        {"read-only document", scratch, readOnly, EACCES},
        {"document without a local file", scratch, remote, ENOTSUP},
        {"a scratch file is no document", scratch, scratch, ENOTSUP},
        {"no target", scratch, nullptr, ENOTSUP},
    };
    for (const Case &c : cases) {
        QCError error;
        EXPECT_FALSE(volume.manager().moveDataFromNode(c.source, c.target, &error)) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
        EXPECT_EQ(contentsOf(documentPath), QByteArray("the document as it was")) << c.what;
    }
    EXPECT_FALSE(readOnly->changeFlagIsSet(QGDocsFileSystemFileNode::Written));
    // The refusal must not create the missing file, or the document would look as if it had been
    // downloaded.
    EXPECT_FALSE(QFileInfo::exists(remote->localPath()));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(SafeSaveTest, AFullDiskLeavesTheDocumentAsItWas)
{
    // The 1 MiB scratch file is written before the fork, because the limit set in the child would
    // stop it at 64 KiB as well.
    const QGDocsFileSystemNodePtr scratch = createFile(kTemporaryAllItems + QStringLiteral("/.big"), QByteArray(1024 * 1024, 'n'));
    ASSERT_TRUE(scratch);
    // The save runs in a child whose files may not grow past 64 KiB: the
    // write fails there as on a full disk (EFBIG rather than a signal).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it neither runs the destructors that would
    // delete the folders the parent still needs nor carries on with the test run.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(1);
        QCError error;
        // The exit status carries the result to the parent: 2 if the save went through, otherwise
        // the error code, which fits the eight bits a status has. Only EFBIG passes, so a limit
        // that couldn't be set, reported as 1, fails the test too.
        const bool saved = volume.manager().moveDataFromNode(scratch, document, &error);
        ::_exit(saved ? 2 : static_cast<int>(error.code()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_EQ(contentsOf(documentPath), QByteArray("the document as it was"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// Restores an environment variable when the test ends.
class EnvironmentGuard {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv returns an empty
    // array both for an unset variable and for an empty one. The name is kept as a pointer, so it
    // must outlive the guard, as a string literal does.
    explicit EnvironmentGuard(const char *name) : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvironmentGuard()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

TEST_F(FileSystemTemporaryFilesTest, TheScratchFoldersLieInTheUsersPrivateFolder)
{
    const QString privateFolder = Places::temporaryDirPath();
    // The slash is part of the prefix, so a neighbouring folder whose name merely begins like the
    // private one doesn't count as being inside it.
    EXPECT_TRUE(volume.manager().temporaryFolderRootPath().startsWith(privateFolder + QLatin1Char('/')));
    EXPECT_TRUE(volume.manager().uploadsFolderTemporaryRootPath().startsWith(privateFolder + QLatin1Char('/')));
    // Found too open: it is made private again.
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder).constData(), 0755), 0);

    ASSERT_TRUE(createFile(kTemporaryAllItems + QStringLiteral("/.x"), "x"));
    EXPECT_EQ(modeOf(privateFolder), 0700);
    QString folder = privateFolder;
    // Walks down from the private folder one component at a time, since every level the manager
    // makes must be 0700, not just the top or the last one.
    for (const QString &component : {QStringLiteral("Quenlo"), QStringLiteral("Cordwyn"), QStringLiteral("Filesystem"),
                                     QStringLiteral("Temporary Files"), QStringLiteral("All Items")}) {
        folder += QLatin1Char('/') + component;
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    }
}

TEST_F(FileSystemTemporaryFilesTest, ALinkPlantedAsThePrivateFolderIsRefused)
{
    EnvironmentGuard runtime("XDG_RUNTIME_DIR");
    EnvironmentGuard tmp("TMPDIR");
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString elsewhere = shared.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // With the runtime folder unset, the private folder is named after the user's number inside
    // TMPDIR: user 1000 gets cordwyn-1000. The link takes exactly that name.
    const QString planted = shared.filePath(QStringLiteral("cordwyn-%1").arg(getuid()));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(planted).constData()), 0);
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    // Makes sure the changed environment is in effect. Otherwise the calls below would work in the
    // user's real folder and the refusals would prove nothing.
    ASSERT_EQ(Places::temporaryDirPath(), planted);

    QCError error;
    GMUserData handle;
    EXPECT_FALSE(volume.manager().createFileAtPath(kTemporaryAllItems + QStringLiteral("/.x"), &handle, {}, &error));
    EXPECT_EQ(error.code(), EACCES);
    // The error is cleared before each call, so a code left by the previous refusal can't pass for
    // this one's.
    error = QCError();
    EXPECT_FALSE(volume.manager().createDirectoryAtPath(kTemporaryAllItems + QStringLiteral("/.d"), {}, &error));
    EXPECT_EQ(error.code(), EACCES);
    error = QCError();
    EXPECT_FALSE(volume.manager().createNewUploadNodeAtFileSystemPath(kTemporaryAllItems + QStringLiteral("/n.doc"), false, {}, &error));
    EXPECT_EQ(error.code(), EACCES);
    EXPECT_TRUE(entriesOf(elsewhere).isEmpty());
    EXPECT_FALSE(volume.names(kTemporaryAllItems).contains(QStringLiteral(".x")));
    EXPECT_EQ(volume.tree().nodeForPath(kTemporaryAllItems + QStringLiteral("/n.doc")), nullptr);

    // What the link points at is not listed either.
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/Quenlo/Cordwyn/Filesystem/Temporary Files/All Items")));
    // The file lies exactly where the manager would look if it followed the link, so an empty
    // listing shows that the link was refused and not that nothing was there.
    writeFile(elsewhere + QStringLiteral("/Quenlo/Cordwyn/Filesystem/Temporary Files/All Items/.planted"), "p");
    EXPECT_TRUE(volume.manager().createTemporaryNodesForParentFileSystemPath(kTemporaryAllItems).isEmpty());

    // A real folder of someone else is refused too (only root can make one here).
    if (getuid() == 0) {
        ASSERT_EQ(::unlink(QFile::encodeName(planted).constData()), 0);
        // The type and the mode, 0700, are as they should be, so after the chown the owner is the
        // only thing left to refuse.
        ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        EXPECT_FALSE(volume.manager().createFileAtPath(kTemporaryAllItems + QStringLiteral("/.x"), &handle, {}, &error));
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_TRUE(entriesOf(planted).isEmpty());
    }
}

TEST_F(FileSystemTemporaryFilesTest, LinksBelowTheScratchBaseAreRefused)
{
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(base.isValid() && elsewhere.isValid());
    // Moves the scratch folders below a base of the test's own, so links can be put at inner
    // levels without touching the user's private folder.
    volume.manager().setScratchBaseFolder(base.path());
    EXPECT_EQ(volume.manager().temporaryFolderRootPath(), base.path() + QStringLiteral("/Quenlo/Cordwyn/Filesystem/Temporary Files"));
    // A link where a scratch folder belongs, then one where a volume folder's scratch folder belongs.
    const QStringList linkPlaces = {
        volume.manager().temporaryFolderRootPath(),
        volume.manager().temporaryFolderRootPath() + kTemporaryAllItems,
    };
    // The first pass puts the link at the scratch root and the second one level deeper. Each link
    // is removed before the next pass, because mkpath would otherwise go through it and make the
    // second link's parent in the other folder.
    for (const QString &link : linkPlaces) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(link).constData()), 0);
        QCError error;
        GMUserData handle;
        EXPECT_FALSE(volume.manager().createFileAtPath(kTemporaryAllItems + QStringLiteral("/.x"), &handle, {}, &error)) << link.toStdString();
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_TRUE(entriesOf(elsewhere.path()).isEmpty()) << link.toStdString();
        ASSERT_EQ(::unlink(QFile::encodeName(link).constData()), 0);
    }
    // With the link gone the same call works.
    EXPECT_TRUE(createFile(kTemporaryAllItems + QStringLiteral("/.x"), "x"));
    EXPECT_TRUE(QFileInfo::exists(base.path() + QStringLiteral("/Quenlo/Cordwyn/Filesystem/Temporary Files/All Items/.x")));
}

TEST_F(FileSystemTemporaryFilesTest, ListingWhileScratchFilesComeAndGoOnOtherThreads)
{
    // The tree calls the manager with its lock held while the manager's own
    // calls take the tree's lock: the two must never wait on each other.
    std::atomic<bool> stop {false};
    std::atomic<int> listings {0};
    std::thread lister([&] {
        while (!stop.load()) {
            volume.tree().childNodesForPath(kTemporaryAllItems);
            volume.tree().childNodesForPath(QStringLiteral("/"));
            // Dropping the cache makes the next round list the folders afresh, so the tree keeps
            // calling into the manager and doesn't answer from what it remembers.
            volume.tree().uncacheFileSystem();
            ++listings;
            // Paced, so that the writers get the lock between listings.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> done {0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                // Writer and step number make each name unique, as in .w2-19, so the threads
                // contend for the locks and the folder but never for the same file.
                const QString path = kTemporaryAllItems + QStringLiteral("/.w%1-%2").arg(w).arg(i);
                const QString moved = path + QStringLiteral(".moved");
                QCError error;
                // The handle is null because nothing is written, so there is nothing to close
                // afterwards.
                if (!volume.manager().createFileAtPath(path, nullptr, {}, &error))
                    continue;
                const QGDocsFileSystemNodePtr node = volume.tree().nodeForPath(path);
                // The steps run in this order and stop at the first failure, so done counts only
                // complete rounds. The lookup after the move must give the same node even if the
                // lister has dropped the cache in between.
                if (node && volume.manager().moveNode(node, path, moved, &error) && volume.tree().nodeForPath(moved) == node
                    && volume.manager().removeNode(node, moved, &error))
                    ++done;
            }
        });
    }
    // The writers are joined before stop is set, so the lister keeps running for as long as any of
    // them works. Stopping it first would leave the last rounds without competition.
    for (std::thread &writer : writers)
        writer.join();
    stop = true;
    lister.join();
    // Three writers with 20 rounds each give 60, so a single failed step in any thread shows here.
    EXPECT_EQ(done.load(), 60);
    EXPECT_GT(listings.load(), 0);
    EXPECT_TRUE(volume.names(kTemporaryAllItems).filter(QStringLiteral(".w")).isEmpty());
    // The tree's listing and the folder on disk are checked separately: a node may vanish from the
    // tree while its file stays behind.
    EXPECT_TRUE(entriesOf(volume.manager().temporaryFolderRootPath() + kTemporaryAllItems).isEmpty());
}

} // namespace
