// The volume's scratch files: applications' hidden and temporary files kept
// on the local disk, and the files users create until their first upload.
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryNode.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "foundation/QCFileManagerExtensions.h"
#include "foundation/QCLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Places.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncFileTransfer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Scratch paths are the base folder, this part and one of the three names below. Files left by an
// earlier run are looked for under these names only, so a changed name leaves them unfound.
const QString kScratchFolders = QStringLiteral("Quenlo/Cordwyn/Filesystem");
const QString kTemporaryFilesFolder = QStringLiteral("Temporary Files");
const QString kUploadsFolder = QStringLiteral("Uploads");
const QString kLeftUploadsFolder = QStringLiteral("Left Uploads");

// The components of an absolute volume path; nullopt for a path that could
// step out of its folder or that no file name can hold.
std::optional<QStringList> volumeComponents(const QString &path)
{
    // A null character would end the name early once it is passed to the system as a C string, and
    // the file touched would not be the one checked.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    // Repeated and trailing slashes fall away: "/Docs//a.txt/" gives "Docs" and "a.txt". "/" gives
    // an empty list, which is valid here; methods that need an item refuse it themselves.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return std::nullopt;
    }
    return components;
}

// The volume path of a component list ("/" for none).
QString joinedVolumePath(const QStringList &components)
{
    // Going through the components gives each item one spelling, "/Docs/a.txt" for "/Docs//a.txt"
    // too. Node identifiers and cache keys are compared as text and depend on it.
    return QLatin1Char('/') + components.join(QLatin1Char('/'));
}

QString temporaryParentPathOf(const QString &path)
{
    return QCPathUtils::stringByDeletingLastPathComponent(path);
}

void setError(QCError *error, const QCError &value)
{
    QGDocsFileSystemNode::setError(error, value);
}

QCError invalidPathError()
{
    return QCErrorPOSIX::posixErrorInvalidArgument();
}

// The permissions the attributes ask for, or `fallback`.
mode_t permissionsOf(const QVariantMap &attributes, mode_t fallback)
{
    bool ok = false;
    // A missing or unreadable value leaves ok false and gives the fallback. The mask drops the
    // file type bits: 0100644 becomes 0644.
    const uint mode = attributes.value(NSFilePosixPermissions).toUInt(&ok);
    return ok ? static_cast<mode_t>(mode & 07777) : fallback;
}

// write() may take fewer bytes than it is given, so the loop goes on from where it stopped: of
// 262144 bytes with 100000 taken, 162144 remain for the next round. An interrupted call is
// repeated; on any other failure errno is left for the caller.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Copies everything `from` holds to `to`, a piece at a time; false with errno set.
bool copyDescriptor(int from, int to)
{
    // 262144 bytes, kept on the heap so that a thread with a small stack can run the copy.
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A read of zero bytes is the end of the file, the only way this loop ends well.
        if (got == 0)
            return true;
        if (!writeAll(to, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

// Removes the folders below `root` that hold nothing now, deepest first.
void removeEmptyFoldersBelow(const QString &root)
{
    // The folders are collected before the first is removed, so the walk never runs through a tree
    // that changes under it. Links are left out, and `root` itself is not among the results.
    QDirIterator folders(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QStringList emptied;
    while (folders.hasNext())
        emptied.append(folders.next());
    // A folder's path is always longer than its parent's, so sorting by length puts children
    // first: "/r/a/b" goes before "/r/a", which may be empty only after that.
    std::sort(emptied.begin(), emptied.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // rmdir() fails on a folder that still holds something; that is what keeps files here, so the
    // result is not looked at.
    for (const QString &dir : emptied)
        QDir().rmdir(dir);
}

} // namespace

QGDocsFileSystemTemporaryFilesManager::QGDocsFileSystemTemporaryFilesManager(std::weak_ptr<QGDocsFileSystemContext> context)
    : m_context(std::move(context))
{
}

QGDocsFileSystemTemporaryFilesManager::~QGDocsFileSystemTemporaryFilesManager() = default;

// --- scratch folders ----------------------------------------------------------

void QGDocsFileSystemTemporaryFilesManager::setScratchBaseFolder(const QString &baseFolder)
{
    // Stored as an absolute path, so that a later change of the working directory does not move
    // the scratch files. An empty value brings back the default base.
    std::lock_guard lock(m_settingsMutex);
    m_scratchBaseFolder = baseFolder.isEmpty() ? QString() : QFileInfo(baseFolder).absoluteFilePath();
}

// Only puts the path together; nothing is created or checked on the disk, which is the work of
// ensureScratchFolder(). The base is copied under the lock and used after it, so a change made
// meanwhile affects the next call.
QString QGDocsFileSystemTemporaryFilesManager::scratchRootPath(Scratch scratch) const
{
    QString base;
    {
        std::lock_guard lock(m_settingsMutex);
        base = m_scratchBaseFolder;
    }
    if (base.isEmpty())
        base = Places::temporaryDirPath();
    return base + QLatin1Char('/') + kScratchFolders + QLatin1Char('/')
        + scratchFolderName(scratch);
}

QString QGDocsFileSystemTemporaryFilesManager::scratchFolderName(Scratch scratch)
{
    // Without a default label the compiler can warn about a new kind that has no case; until it
    // gets one it would share the folder for left uploads.
    switch (scratch) {
    case Scratch::TemporaryFiles:
        return kTemporaryFilesFolder;
    case Scratch::Uploads:
        return kUploadsFolder;
    case Scratch::LeftUploads:
        break;
    }
    return kLeftUploadsFolder;
}

QString QGDocsFileSystemTemporaryFilesManager::temporaryFolderRootPath() const
{
    return scratchRootPath(Scratch::TemporaryFiles);
}

QString QGDocsFileSystemTemporaryFilesManager::uploadsFolderTemporaryRootPath() const
{
    return scratchRootPath(Scratch::Uploads);
}

// Maps "/" to the scratch root itself and "/Docs/a.txt" to the root followed by "/Docs/a.txt". A
// path that volumeComponents() refuses gives an empty string, so callers check the path first or
// must expect that.
QString QGDocsFileSystemTemporaryFilesManager::localPathForFileSystemPath(Scratch scratch, const QString &path) const
{
    const auto components = volumeComponents(path);
    if (!components)
        return {};
    const QString root = scratchRootPath(scratch);
    return components->isEmpty() ? root : root + joinedVolumePath(*components);
}

QString QGDocsFileSystemTemporaryFilesManager::localPathForFileSystemPath(const QString &path) const
{
    return localPathForFileSystemPath(Scratch::TemporaryFiles, path);
}

// Every method that puts something into a scratch folder comes through here first. With `create`
// false it only checks that the folder is there, as listing does; then `error` may be null too.
// `volumeFolder` is the folder itself, not an item in it, and "/" stands for the scratch root.
bool QGDocsFileSystemTemporaryFilesManager::ensureScratchFolder(Scratch scratch, const QString &volumeFolder, bool create,
                                                              QCError *error) const
{
    const auto components = volumeComponents(volumeFolder);
    if (!components) {
        setError(error, invalidPathError());
        return false;
    }
    QString base;
    {
        std::lock_guard lock(m_settingsMutex);
        base = m_scratchBaseFolder;
    }
    // The user's private folder is checked (and made 0700) as the first
    // folder below its trusted base; a base a test gives is trusted itself.
    QString below = kScratchFolders + QLatin1Char('/') + scratchFolderName(scratch);
    // The default private folder is split into its parent and its own name, so that the name
    // becomes part of what is checked: "/tmp/x" gives the base "/tmp" and a path below it that
    // starts with "x/".
    if (base.isEmpty()) {
        const QFileInfo privateFolder(Places::temporaryDirPath());
        base = privateFolder.absolutePath();
        below = privateFolder.fileName() + QLatin1Char('/') + below;
    }
    if (!components->isEmpty())
        below += QLatin1Char('/') + components->join(QLatin1Char('/'));

    QString reason;
    if (Places::makeOwnedDirsBelow(base, below, create, &reason))
        return true;
    // Read before logging, which may change errno. A failure that left no code is reported as
    // EACCES, so that the caller never gets an error with code 0.
    const int code = errno != 0 ? errno : EACCES;
    // A folder that is simply not there yet is no fault when only looking.
    if (create || code != ENOENT)
        QCLOG(2, QStringLiteral("The scratch folder %1/%2 cannot be used: %3").arg(base, below, reason));
    setError(error, QCErrorPOSIX::errorWithPOSIXCode(code));
    return false;
}

// --- temporary paths ----------------------------------------------------------

bool QGDocsFileSystemTemporaryFilesManager::isTemporaryPath(const QString &path) const
{
    return isTemporaryFileSystemPath(path);
}

// A dot at the start of any component is enough, so "/Docs/.cache/list.txt" is temporary through
// its folder. The "~$" prefix and the "tmp" extension count for the last component only:
// "/a.tmp/b.txt" is not temporary. The root never is.
bool QGDocsFileSystemTemporaryFilesManager::isTemporaryFileSystemPath(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return false;
    for (const QString &component : components) {
        if (component.startsWith(QLatin1Char('.')))
            return true;
    }
    const QString &name = components.last();
    // Windows programs write "~WRL0001.tmp" as well as "~DF12.TMP".
    return name.startsWith(QLatin1String("~$"))
        || QCPathUtils::pathExtension(name).compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0;
}

// --- temporary nodes ----------------------------------------------------------

QString QGDocsFileSystemTemporaryFilesManager::nodeIDOfFolder(const QString &folder, bool treeIsLocked) const
{
    if (folder == QLatin1String("/") || folder.isEmpty())
        return {};
    const auto volume = context();
    if (!volume)
        return {};
    QGDocsFileSystemHierarchy &tree = volume->fileSystemHierarchy();
    const QGDocsFileSystemNodePtr node = treeIsLocked ? tree.nodeForPathNoLock(folder) : tree.nodeForPath(folder);
    return node ? node->nodeID() : QString();
}

// Gives the one node kept for a path and makes it at the first request, so repeated listings hand
// out the same object. The path serves as cache key and as node identifier, so callers pass it in
// the spelling of joinedVolumePath(). Whether the item is a folder is left for the caller to set.
std::shared_ptr<QGDocsFileSystemNode> QGDocsFileSystemTemporaryFilesManager::createTemporaryNodeForFileSystemPath(const QString &path,
                                                                                                               const QString &parentID)
{
    const QString localPath = localPathForFileSystemPath(path);
    std::shared_ptr<QGDocsFileSystemNode> node;
    {
        std::lock_guard lock(m_temporaryFilesCacheLock);
        // Looking up a path not yet known adds an empty entry, which is filled below under the
        // same lock; no other thread sees it empty.
        std::shared_ptr<QGDocsFileSystemNode> &cached = m_temporaryFilesCache[path];
        if (!cached) {
            cached = std::make_shared<QGDocsFileSystemTemporaryNode>(m_context);
            cached->setNodeID(path);
            cached->setNodeClass(QGDocsFileSystemGDataEntryTemporaryFileClass);
            cached->setNodeTitle(QCPathUtils::lastPathComponent(path));
            cached->setIsHidden(true);
        }
        // Copied while the lock is held: `cached` refers into the map, which another thread may
        // change as soon as the lock is released.
        node = cached;
    }
    // Done for a cached node as well, since the parent's identifier or the scratch base may have
    // changed since it was made.
    node->setParentIDs(parentID.isEmpty() ? QStringList() : QStringList {parentID});
    node->setLocalPath(localPath);
    return node;
}

void QGDocsFileSystemTemporaryFilesManager::uncacheTemporaryNodeForFileSystemPath(const QString &path)
{
    // Drops only the cache's share of the node; whoever else holds it keeps it alive.
    std::lock_guard lock(m_temporaryFilesCacheLock);
    m_temporaryFilesCache.remove(path);
}

// Lists what is on the disk now and finds or makes a node for each entry. The tree's lock is held
// by the caller, and the cache lock is taken inside it for each node. Code that holds the cache
// lock must therefore not call into the tree, or two threads could wait for each other.
QList<std::shared_ptr<QGDocsFileSystemNode>> QGDocsFileSystemTemporaryFilesManager::createTemporaryNodesForParentFileSystemPath(
    const QString &parentPath)
{
    const auto components = volumeComponents(parentPath);
    // Only looks: a folder without scratch files usually has no counterpart on the disk, which
    // gives an empty list and no new folder.
    if (!components || !ensureScratchFolder(Scratch::TemporaryFiles, parentPath, false, nullptr))
        return {};
    const QString folderPath = joinedVolumePath(*components);
    const QString localFolder = localPathForFileSystemPath(folderPath);

    DIR *folder = ::opendir(QFile::encodeName(localFolder).constData());
    if (!folder)
        return {};
    struct Entry {
        QString name;
        bool isFolder;
    };
    QList<Entry> entries;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // Asked relative to the open folder and without following links. An entry that vanished
        // since it was read fails here and is left out.
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only what this manager makes is shown: files and folders, never links.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        // Only names and kinds are kept in this pass, so the descriptor is closed before nodes are
        // made.
        entries.append({QFile::decodeName(name), S_ISDIR(st.st_mode)});
    }
    ::closedir(folder);

    // The tree lists this folder with its lock held.
    const QString parentID = entries.isEmpty() ? QString() : nodeIDOfFolder(folderPath, true);
    QList<std::shared_ptr<QGDocsFileSystemNode>> nodes;
    nodes.reserve(entries.size());
    for (const Entry &entry : std::as_const(entries)) {
        const QString path = QCPathUtils::stringByAppendingPathComponent(folderPath, entry.name);
        const auto node = createTemporaryNodeForFileSystemPath(path, parentID);
        node->setIsFolder(entry.isFolder);
        nodes.append(node);
    }
    return nodes;
}

// --- creating -----------------------------------------------------------------

bool QGDocsFileSystemTemporaryFilesManager::createFileAtPath(const QString &path, GMUserData *userData, const QVariantMap &attributes,
                                                           QCError *error)
{
    const auto components = volumeComponents(path);
    if (!components || components->isEmpty()) {
        setError(error, invalidPathError());
        return false;
    }
    const QString volumePath = joinedVolumePath(*components);
    if (!ensureScratchFolder(Scratch::TemporaryFiles, temporaryParentPathOf(volumePath), true, error))
        return false;

    const QString localPath = localPathForFileSystemPath(volumePath);
    // A scratch file already at this path is emptied, not refused. O_NOFOLLOW makes the call fail
    // when the last component is a link, so nothing outside the scratch folder is truncated
    // through it.
    const int fd = ::open(QFile::encodeName(localPath).constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          permissionsOf(attributes, 0644));
    if (fd < 0) {
        setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
        return false;
    }

    const QString parentID = nodeIDOfFolder(temporaryParentPathOf(volumePath), false);
    // The cache may hold a node for this path from an earlier item, perhaps a folder; that is why
    // the kind is set again below.
    const auto node = createTemporaryNodeForFileSystemPath(volumePath, parentID);
    node->setIsFolder(false);
    if (!node->setAttributes(attributes, nullptr)) {
        ::close(fd);
        setError(error, QCErrorPOSIX::posixErrorOperationNotPermitted());
        return false;
    }
    // The new file stays open for the writes that follow its creation; its
    // release closes the descriptor.
    if (userData)
        *userData = fd;
    else
        ::close(fd);

    if (const auto volume = context()) {
        volume->fileSystemHierarchy().addNode(node, volumePath);
        volume->fileSystemHierarchy().uncacheFileSystem();
    }
    return true;
}

// Differs from createFileAtPath() in that the whole path, not its parent, goes to
// ensureScratchFolder(): this makes the folder itself along with any missing parents.
bool QGDocsFileSystemTemporaryFilesManager::createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error)
{
    const auto components = volumeComponents(path);
    if (!components || components->isEmpty()) {
        setError(error, invalidPathError());
        return false;
    }
    const QString volumePath = joinedVolumePath(*components);
    if (!ensureScratchFolder(Scratch::TemporaryFiles, volumePath, true, error))
        return false;

    const QString parentID = nodeIDOfFolder(temporaryParentPathOf(volumePath), false);
    const auto node = createTemporaryNodeForFileSystemPath(volumePath, parentID);
    node->setIsFolder(true);
    if (!node->setAttributes(attributes, nullptr)) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotPermitted());
        return false;
    }
    if (const auto volume = context()) {
        volume->fileSystemHierarchy().addNode(node, volumePath);
        volume->fileSystemHierarchy().uncacheFileSystem();
    }
    return true;
}

// Makes the folder on the disk only. No node is made and the tree is not told, unlike
// createDirectoryAtPath().
bool QGDocsFileSystemTemporaryFilesManager::createScratchFolderAtPath(const QString &path, QCError *error)
{
    const auto components = volumeComponents(path);
    if (!components || components->isEmpty()) {
        setError(error, invalidPathError());
        return false;
    }
    return ensureScratchFolder(Scratch::TemporaryFiles, joinedVolumePath(*components), true, error);
}

// Makes an empty staging file under the uploads folder and a file node that points at it, then
// adds the node to the tree. The node's identifier is its volume path. The method does not enter
// it in the lists of new uploads; registerNewUpload() does that.
QGDocsFileSystemFileNodePtr QGDocsFileSystemTemporaryFilesManager::createNewUploadNodeAtFileSystemPath(const QString &path,
                                                                                                     bool shouldConvert,
                                                                                                     const QVariantMap &attributes,
                                                                                                     QCError *error)
{
    const auto components = volumeComponents(path);
    if (!components || components->isEmpty()) {
        setError(error, invalidPathError());
        return nullptr;
    }
    const QString volumePath = joinedVolumePath(*components);
    if (!ensureScratchFolder(Scratch::Uploads, temporaryParentPathOf(volumePath), true, error))
        return nullptr;

    // Whatever an earlier session left at that path gives way to the new, empty file.
    const QString localPath = localPathForFileSystemPath(Scratch::Uploads, volumePath);
    const QByteArray encoded = QFile::encodeName(localPath);
    // unlink() on a folder fails with EISDIR on Linux; that case alone is worth another try. A
    // missing file is the usual case and no error.
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT) {
        // A folder of that name, removed from the volume a moment ago, leaves
        // its staging folder behind; it goes when nothing but folders is left
        // in it.
        if (errno != EISDIR) {
            setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
            return nullptr;
        }
        // Takes the folders inside first, then the folder itself. If a file is left anywhere in
        // it, rmdir() fails and the caller is told that the name is taken.
        removeEmptyFoldersBelow(localPath);
        if (::rmdir(encoded.constData()) != 0) {
            setError(error, QCErrorPOSIX::errorWithPOSIXCode(EEXIST));
            return nullptr;
        }
    }
    const mode_t mode = permissionsOf(attributes, 0644);
    // O_EXCL makes the call fail if something took the name after it was cleared above, so a file
    // that is not ours is never written to.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
        return nullptr;
    }
    // Exactly the permissions asked for, whatever the umask took away.
    const bool modeSet = ::fchmod(fd, mode) == 0;
    // The error is built before close(), which may change errno.
    const QCError modeError = modeSet ? QCError() : QGDocsFileSystemNode::errorForLastSystemCall();
    ::close(fd);
    if (!modeSet) {
        ::unlink(encoded.constData());
        setError(error, modeError);
        return nullptr;
    }

    const auto volume = context();
    QGDocsFileSystemNodePtr parent;
    // Stays null when the volume is gone or the folder is unknown; the node then has no parents
    // and counts as top level below.
    if (volume)
        parent = volume->fileSystemHierarchy().nodeForPath(temporaryParentPathOf(volumePath));
    auto node = std::make_shared<QGDocsFileSystemFileNode>(m_context);
    node->setNodeID(volumePath);
    node->setNodeClass(QGDocsFileSystemGDataEntryNewUploadFileClass);
    node->setNodeTitle(components->last());
    if (parent && !parent->nodeID().isEmpty())
        node->setParentIDs({parent->nodeID()});
    // Made directly in a group, the file is at the top level of the account.
    node->setIsRootFolder(!parent || parent->isGroupNode());
    node->setStagingPath(localPath);
    // The pending mark is always set; conversion is added only when the caller asked for it.
    node->setChangeFlags(QGDocsFileSystemFileNode::NewUploadPending | (shouldConvert ? QGDocsFileSystemFileNode::AllowConversion : 0));
    // Listed at its path although no folder of the account holds it yet.
    node->setIsBrokenAtPath(volumePath, true);
    if (volume) {
        volume->fileSystemHierarchy().addNode(node, volumePath);
        // A folder made a moment ago may have taken the identifier the server
        // gave it meanwhile, too early to find this file among its children:
        // the file names it by that identifier.
        if (parent && !parent->nodeID().isEmpty() && !node->parentIDs().contains(parent->nodeID())) {
            // Looked at only after addNode(), because from then on the file can be found as a
            // child. If the parent went from a provisional identifier "/A" to "x1" before that,
            // the node still names "/A", which is exchanged here for "x1".
            const QStringList named = node->parentIDs();
            if (!named.isEmpty() && node->replaceParentID(named.first(), parent->nodeID()))
                node->setIsBrokenAtPath(volumePath, true);
        }
        volume->fileSystemHierarchy().uncacheFileSystem();
    }
    return node;
}

// --- new files that never reached the server ------------------------------------

QString QGDocsFileSystemTemporaryFilesManager::keepFileInFolder(const QString &path, const QString &folder, const QString &title)
{
    if (!QDir().mkpath(folder)) {
        QCLOG(2, QStringLiteral("Cannot create %1 to keep %2").arg(folder, path));
        return {};
    }
    // Never over an earlier file of the same name: "name 2.ext", "name 3.ext"...
    QString name = QGDocsFileSystemTitles::truncatedToBytes(QString(title).replace(QLatin1Char('/'), QLatin1Char(':')),
                                                            QGDocsFileSystemTitles::kMaximumNameBytes - 8);
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    QString target = folder + QLatin1Char('/') + name;
    // With "a.txt" and "a 2.txt" present, the loop stops at "a 3.txt".
    for (int index = 2; QFileInfo::exists(target); ++index)
        target = folder + QLatin1Char('/') + QGDocsFileSystemTitles::titleWithIndex(name, index);
    // QFile::rename() does not overwrite, so a file that appears after the loop is not lost. It
    // also falls back to copying when the folder is on another file system.
    if (!QFile::rename(path, target)) {
        QCLOG(2, QStringLiteral("Cannot keep %1 in %2").arg(path, folder));
        return {};
    }
    return target;
}

namespace {

// The regular files below `root`, in path order.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    // Hidden files are included, since a new upload may have such a name; links are not.
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    files.sort();
    return files;
}

} // namespace

// Empties the uploads folder of an earlier session and returns each file as its volume path and
// the place where it is now. A file goes to the same path below the left uploads folder, then
// under another name there, and last to `fallbackFolder`. It must run before new uploads are
// staged, because it would take those as well.
QList<QGDocsFileSystemTemporaryFilesManager::LeftUpload> QGDocsFileSystemTemporaryFilesManager::takeLeftUploads(const QString &fallbackFolder)
{
    const QString uploads = uploadsFolderTemporaryRootPath();
    const QString aside = scratchRootPath(Scratch::LeftUploads);
    QList<LeftUpload> taken;
    if (QFileInfo(uploads).isDir()) {
        // filesBelow() returns a finished list, so moving files during the loop does not disturb
        // the walk.
        for (const QString &file : filesBelow(uploads)) {
            // The root has no trailing slash, so the rest keeps its leading one:
            // "Uploads/Docs/a.txt" below the base gives "/Docs/a.txt".
            const QString volumePath = file.mid(uploads.size());
            const QString target = aside + volumePath;
            QCError error;
            QString kept;
            if (ensureScratchFolder(Scratch::LeftUploads, temporaryParentPathOf(volumePath), true, &error)) {
                // Never over a file an earlier run set aside at the same path.
                if (::renameat2(AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                                RENAME_NOREPLACE)
                    == 0)
                    kept = target;
                else
                    kept = keepFileInFolder(file, QCPathUtils::stringByDeletingLastPathComponent(target), QCPathUtils::lastPathComponent(file));
            }
            if (kept.isEmpty()) {
                // Kept where the user finds it rather than left where a new
                // file of the same path would take its place.
                kept = keepFileInFolder(file, fallbackFolder, QCPathUtils::lastPathComponent(file));
                // Only files in the fallback folder are noted here. Those set aside are found by
                // the walk further down and would otherwise be returned twice. A file that could
                // not be kept at all stays in the uploads folder and is not returned.
                if (!kept.isEmpty())
                    taken.append({volumePath, kept});
            }
        }
        removeEmptyFoldersBelow(uploads);
    }
    if (QFileInfo(aside).isDir()) {
        // With those an earlier run set aside and ended before settling.
        for (const QString &file : filesBelow(aside))
            taken.append({file.mid(aside.size()), file});
    }
    return taken;
}

// For use once the files from takeLeftUploads() have been dealt with. Folders that still hold a
// file stay, and so does the root.
void QGDocsFileSystemTemporaryFilesManager::removeEmptyLeftUploadFolders()
{
    const QString aside = scratchRootPath(Scratch::LeftUploads);
    if (QFileInfo(aside).isDir())
        removeEmptyFoldersBelow(aside);
}

// --- removing and moving ------------------------------------------------------

bool QGDocsFileSystemTemporaryFilesManager::removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    const auto components = volumeComponents(path);
    // Only scratch items: a document's library file is never removed here.
    if (!node || !node->isTemporaryNode()) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    if (!components || components->isEmpty()) {
        setError(error, invalidPathError());
        return false;
    }
    const QString volumePath = joinedVolumePath(*components);
    // The node's own path comes first; the path worked out from the volume is used only when the
    // node has none.
    QString localPath = node->localPath();
    if (localPath.isEmpty())
        localPath = localPathForFileSystemPath(volumePath);
    const QByteArray encoded = QFile::encodeName(localPath);
    struct stat st {};
    // lstat() looks at the item itself, so a link would be unlinked and not followed. rmdir()
    // takes only an empty folder, so a folder is never removed with its content.
    int result = ::lstat(encoded.constData(), &st);
    if (result == 0)
        result = S_ISDIR(st.st_mode) ? ::rmdir(encoded.constData()) : ::unlink(encoded.constData());
    // Kept now, because the calls below may change errno before the ENOENT test at the end.
    const int code = result == 0 ? 0 : errno;
    // A folder with content, or a failing disk, keeps the item and its node.
    if (code != 0 && code != ENOENT) {
        setError(error, QCErrorPOSIX::errorWithPOSIXCode(code));
        return false;
    }
    // Gone already (or now): the node goes too, so that it is not shown any more.
    uncacheTemporaryNodeForFileSystemPath(node->nodeID());
    // The node's identifier and the given path are normally the same; both are dropped in case
    // they differ.
    uncacheTemporaryNodeForFileSystemPath(volumePath);
    if (const auto volume = context()) {
        volume->fileSystemHierarchy().removeNode(node);
        volume->fileSystemHierarchy().uncacheFileSystem();
    }
    if (code == ENOENT) {
        setError(error, QCErrorPOSIX::posixErrorNoSuchFileOrDirectory());
        return false;
    }
    return true;
}

// Renames on the disk first and touches the cache and the tree only when that worked, so a failed
// rename leaves the node as it was. The node object is kept and given its new identifier, title
// and paths, so holders of it follow the move.
bool QGDocsFileSystemTemporaryFilesManager::moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath,
                                                   QCError *error)
{
    if (!node || !node->isTemporaryNode()) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    const auto fromComponents = volumeComponents(fromPath);
    const auto toComponents = volumeComponents(toPath);
    if (!fromComponents || !toComponents || fromComponents->isEmpty() || toComponents->isEmpty()) {
        setError(error, invalidPathError());
        return false;
    }
    const QString from = joinedVolumePath(*fromComponents);
    const QString to = joinedVolumePath(*toComponents);
    if (from == to)
        return true;
    // A folder cannot go inside itself.
    if (QCPathUtils::pathIsDescendantOfPath(to, from)) {
        setError(error, invalidPathError());
        return false;
    }
    if (!ensureScratchFolder(Scratch::TemporaryFiles, temporaryParentPathOf(to), true, error))
        return false;
    QString oldLocalPath = node->localPath();
    if (oldLocalPath.isEmpty())
        oldLocalPath = localPathForFileSystemPath(from);
    const QString newLocalPath = localPathForFileSystemPath(to);
    // As rename(2): an item at the destination is replaced (an editor's safe save relies on it).
    if (::rename(QFile::encodeName(oldLocalPath).constData(), QFile::encodeName(newLocalPath).constData()) != 0) {
        setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
        return false;
    }

    const QString oldID = node->nodeID();
    const QString parentID = nodeIDOfFolder(temporaryParentPathOf(to), false);
    // The node replaced at the destination, and the nodes inside a moved
    // folder (they are listed afresh from their new place).
    QList<std::shared_ptr<QGDocsFileSystemNode>> dropped;
    {
        std::lock_guard lock(m_temporaryFilesCacheLock);
        for (auto it = m_temporaryFilesCache.begin(); it != m_temporaryFilesCache.end();) {
            // Moving "/.a" to "/.b" drops the entries for "/.a/x" and "/.b/y", whose paths no
            // longer describe what is on the disk, and the node's own entry under its old
            // identifier.
            const bool inside = QCPathUtils::pathIsDescendantOfPath(it.key(), from) || QCPathUtils::pathIsDescendantOfPath(it.key(), to)
                || it.key() == oldID;
            if (inside) {
                // The moved node loses its old entry but is not dropped: it is entered again under
                // the new path below.
                if (it.value() != node)
                    dropped.append(it.value());
                // erase() gives the next entry, so the iterator is advanced only in the other
                // branch.
                it = m_temporaryFilesCache.erase(it);
            } else {
                ++it;
            }
        }
    }
    const auto volume = context();
    if (volume) {
        // Done after the cache lock is released, because listing takes that lock while it holds
        // the tree's.
        for (const auto &gone : std::as_const(dropped))
            volume->fileSystemHierarchy().removeNode(gone);
        // The node leaves the tree while it still has its old identifier, and is added again at
        // the new path once its fields are changed.
        volume->fileSystemHierarchy().removeNode(node);
    }
    node->setNodeID(to);
    node->setNodeTitle(toComponents->last());
    node->setLocalPath(newLocalPath);
    node->setParentIDs(parentID.isEmpty() ? QStringList() : QStringList {parentID});
    {
        std::lock_guard lock(m_temporaryFilesCacheLock);
        m_temporaryFilesCache.insert(to, node);
    }
    if (volume) {
        volume->fileSystemHierarchy().addNode(node, to);
        volume->fileSystemHierarchy().uncacheFileSystem();
    }
    return true;
}

// Returns 0 or an errno value, never touching the target until the new content is complete.
// Opening `source` read-only leaves it as it is.
int QGDocsFileSystemTemporaryFilesManager::replaceFileWithCopyOf(const QString &source, const QString &targetPath, mode_t mode)
{
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return errno != 0 ? errno : EIO;
    // The new content is written beside the target under a name the
    // library leaves out, then takes the target's place in one step.
    QByteArray temporary = QFile::encodeName(QFileInfo(targetPath).absolutePath() + QLatin1Char('/')
                                             + QGSyncFileTransfer::TemporaryNamePrefix + QStringLiteral("save-XXXXXX"));
    // mkostemp() writes the chosen letters over the X's in `temporary`, so from here on it holds
    // the real name.
    const int to = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (to < 0) {
        const int code = errno;
        ::close(from);
        return code != 0 ? code : EIO;
    }
    // mkostemp() creates the file with 0600, hence the fchmod(). fsync() comes before the
    // replacement, so that a crash does not leave the target's name on content that never reached
    // the disk. The chain stops at the first failure, whose errno is read next.
    bool ok = ::fchmod(to, mode) == 0 && copyDescriptor(from, to) && ::fsync(to) == 0;
    int code = ok ? 0 : errno;
    ::close(from);
    // close() can report a write error late. It counts only if all went well so far, so that an
    // earlier error code is not overwritten.
    if (::close(to) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && !AtomicFile::replace(QFile::decodeName(temporary), targetPath)) {
        ok = false;
        code = errno;
    }
    // On success the temporary name is gone, having become the target; on failure the file is
    // removed below.
    if (ok)
        return 0;
    ::unlink(temporary.constData());
    return code != 0 ? code : EIO;
}

// Puts the content of one node's file into the document `target`, which keeps its node and its
// permissions. The source's file stays where it is. Both must have a local file, and the refusals
// differ: a read-only target gives "permission denied", a source without a file "no such file".
bool QGDocsFileSystemTemporaryFilesManager::moveDataFromNode(const QGDocsFileSystemNodePtr &source, const QGDocsFileSystemNodePtr &target,
                                                           QCError *error)
{
    if (!source || !target || !target->isDocumentNode() || target->isFolder()) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    if (target->isReadOnly()) {
        setError(error, QCErrorPOSIX::posixErrorPermissionDenied());
        return false;
    }
    if (!target->isLocal()) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    if (!source->isLocal()) {
        setError(error, QCErrorPOSIX::posixErrorNoSuchFileOrDirectory());
        return false;
    }
    const QString targetPath = target->localPath();
    const QByteArray encodedTarget = QFile::encodeName(targetPath);
    struct stat targetInfo {};
    // Gives the permissions to carry over to the new file, and makes sure that a file to replace
    // is there and that it is not a folder or a device.
    if (::stat(encodedTarget.constData(), &targetInfo) != 0) {
        setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
        return false;
    }
    if (!S_ISREG(targetInfo.st_mode)) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    // The document shows the file renamed over it, date and all ("rsync -t").
    const QDateTime sourceDate = source->attributes().value(NSFileModificationDate).toDateTime();
    // Any value but 0 is an errno code and ends the method before the document is told of new
    // content.
    if (const int code = replaceFileWithCopyOf(source->localPath(), targetPath, targetInfo.st_mode & 07777)) {
        setError(error, QCErrorPOSIX::errorWithPOSIXCode(code));
        return false;
    }
    if (const auto document = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(target)) {
        document->noteContentReplaced();
        // Without a valid source date the document's date is not set here.
        if (sourceDate.isValid())
            document->setVolumeModificationDate(sourceDate);
    }
    return true;
}

// --- new uploads --------------------------------------------------------------

void QGDocsFileSystemTemporaryFilesManager::moveNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &from, const QString &to)
{
    if (!node)
        return;
    deregisterNewUpload(node, from);
    registerNewUpload(node, to);
    const QString staged = node->stagingPath();
    const auto components = volumeComponents(to);
    if (staged.isEmpty() || !components || components->isEmpty())
        return;
    const QString volumePath = joinedVolumePath(*components);
    QCError ignored;
    if (!ensureScratchFolder(Scratch::Uploads, temporaryParentPathOf(volumePath), true, &ignored))
        return;
    const QString target = localPathForFileSystemPath(Scratch::Uploads, volumePath);
    const QByteArray targetName = QFile::encodeName(target);
    // Never over another file's content: only where nothing stands.
    if (target == staged || ::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE) != 0)
        return;
    // Set only after the rename worked, so the node never points at a path without its file.
    node->setStagingPath(target);
}

// Uploads are listed by parent folder: "/Docs/a.txt" goes under "/Docs". Registering a node twice
// in the same folder keeps one entry.
void QGDocsFileSystemTemporaryFilesManager::registerNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &path)
{
    if (!node)
        return;
    std::lock_guard lock(m_uploadsCacheLock);
    QList<QGDocsFileSystemFileNodePtr> &uploads = m_uploadsCache[temporaryParentPathOf(path)];
    if (!uploads.contains(node))
        uploads.append(node);
}

// The path must have the same parent as at registration, since only that folder's list is
// searched. An unknown folder is ignored.
void QGDocsFileSystemTemporaryFilesManager::deregisterNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &path)
{
    if (!node)
        return;
    std::lock_guard lock(m_uploadsCacheLock);
    const QString parent = temporaryParentPathOf(path);
    const auto uploads = m_uploadsCache.find(parent);
    if (uploads == m_uploadsCache.end())
        return;
    uploads->removeAll(node);
    // Keeps the map to folders that have uploads. The iterator must not be used after this.
    if (uploads->isEmpty())
        m_uploadsCache.erase(uploads);
}

QList<QGDocsFileSystemFileNodePtr> QGDocsFileSystemTemporaryFilesManager::uploadsAtParentPath(const QString &parentPath)
{
    std::lock_guard lock(m_uploadsCacheLock);
    // A copy, which the caller can go through without the lock; a folder without uploads gives an
    // empty list and adds no entry to the map.
    return m_uploadsCache.value(parentPath);
}

// Gathers the lists of all folders under one lock, so an upload being added or removed meanwhile
// is either fully in the result or not at all.
QList<QGDocsFileSystemFileNodePtr> QGDocsFileSystemTemporaryFilesManager::allNewUploads()
{
    std::lock_guard lock(m_uploadsCacheLock);
    QList<QGDocsFileSystemFileNodePtr> all;
    for (const QList<QGDocsFileSystemFileNodePtr> &uploads : std::as_const(m_uploadsCache))
        all.append(uploads);
    return all;
}
