// The volume's file-system calls: each path resolved to its node (through the
// root and scratch-name redirects) and the work handed to the node, its group
// or the scratch files. Every call answers from the tree at once; nothing here
// waits for the main thread, but a listing or a name not found during the
// first load (bounded, see awaitFirstLoad).
#include "disk/QGDocsFileSystemDelegate.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "foundation/QCLogger.h"
#include "platform/NotificationCenter.h"
#include "sync/QCPathUtils.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRoot = QStringLiteral("/");
// Editors save through this folder and leave autosaves there.
const QString kTextEditSaveFolder = QStringLiteral("/(A Document Being Saved By TextEdit)");
const QString kAutosavedSuffix = QStringLiteral("(Autosaved)");

QString operationsParentOf(const QString &path)
{
    return QCPathUtils::stringByDeletingLastPathComponent(path);
}

QString nameOf(const QString &path)
{
    return QCPathUtils::lastPathComponent(path);
}

QString childOf(const QString &folder, const QString &name)
{
    return QCPathUtils::stringByAppendingPathComponent(folder, name);
}

// An editor's autosave: "<name> (Autosaved)" with or without an extension.
bool isAutosaveName(const QString &name)
{
    const QString extension = QCPathUtils::pathExtension(name);
    const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    return base.endsWith(kAutosavedSuffix);
}

// A path holding a component that starts with a dot.
bool hasHiddenComponent(const QString &path)
{
    return path.contains(QLatin1String("/."));
}

bool fail(QCError *error, const QCError &value)
{
    QGDocsFileSystemNode::setError(error, value);
    return false;
}

bool failMissing(QCError *error)
{
    return fail(error, QCErrorPOSIX::posixErrorNoSuchFileOrDirectory());
}

} // namespace

// An open file of the volume: the handle its node gave, and the node itself,
// so reads, writes and the close reach the node that was opened even after
// it was renamed or left the tree.
struct QGDocsFileSystemDelegate::OpenFile {
    GMUserData handle;
    QGDocsFileSystemNodePtr node;
};

using OpenFile = QGDocsFileSystemDelegate::OpenFile;
Q_DECLARE_METATYPE(OpenFile)

namespace {

GMUserData wrapOpenFile(const GMUserData &handle, const QGDocsFileSystemNodePtr &node)
{
    return QVariant::fromValue(OpenFile {handle, node});
}

OpenFile unwrapOpenFile(const GMUserData &userData)
{
    if (userData.metaType() == QMetaType::fromType<OpenFile>())
        return userData.value<OpenFile>();
    return OpenFile {userData, nullptr};
}

// An open file's attributes: its node's, with the size and date of the file
// its descriptor reads and writes, which may have no name left (removed
// while open) or another file at its name.
QVariantMap attributesOfOpenFile(const OpenFile &file)
{
    QVariantMap attributes = file.node->attributes();
    const int fd = QGDocsFileSystemNode::fileDescriptorOfHandle(file.handle);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        attributes.insert(NSFileSize, qint64(info.st_size));
        // A date set through the volume stands for the file as it is now.
        const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (!file.node->volumeModificationDate().isValid())
            attributes.insert(NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    }
    return attributes;
}

} // namespace

// The node an open file's calls go to: the node it was opened on, else
// (a handle made elsewhere) the node at its path.
OpenFile QGDocsFileSystemDelegate::openFileOf(const QString &path, const GMUserData &userData)
{
    OpenFile file = unwrapOpenFile(userData);
    if (!file.node)
        file.node = fileSystemHierarchy().nodeForPath(temporaryRedirectedPath(rootFileRedirectedPath(path)));
    return file;
}

// --- paths -------------------------------------------------------------------------

bool QGDocsFileSystemDelegate::isRootFileAtPath(const QString &path)
{
    if (path == kRoot || !path.startsWith(kRoot) || hasHiddenComponent(path))
        return false;
    const QString first = path.section(QLatin1Char('/'), 1, 1);
    const QGDocsFileSystemNodePtr top = fileSystemHierarchy().nodeForPath(kRoot + first);
    return !(top && top->isGroupNode());
}

QString QGDocsFileSystemDelegate::pathForRootFolderAtPath(const QString &path) const
{
    return kRoot + m_myFoldersTitle + path;
}

QString QGDocsFileSystemDelegate::pathForRootFileAtPath(const QString &path) const
{
    if (operationsParentOf(path) == kRoot)
        return kRoot + m_allItemsTitle + path;
    return pathForRootFolderAtPath(path);
}

bool QGDocsFileSystemDelegate::isTrashFolderPath(const QString &path)
{
    if (!path.contains(QLatin1String("/.Trash")))
        return false;
    static const QRegularExpression rootTrash(QStringLiteral("^/\\.Trash(-[0-9]+)?(/|$)"));
    return path.contains(QLatin1String("/.Trashes/")) || path.endsWith(QLatin1String("/.Trashes")) || rootTrash.match(path).hasMatch();
}

bool QGDocsFileSystemDelegate::isTemporaryPath(const QString &path) const
{
    const QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager();
    return path != kRoot && scratch && scratch->isTemporaryPath(path);
}

QString QGDocsFileSystemDelegate::temporaryRedirectedPath(const QString &path) const
{
    if (!isTemporaryPath(path) || hasHiddenComponent(path))
        return path;
    return childOf(operationsParentOf(path), QLatin1Char('.') + nameOf(path));
}

QString QGDocsFileSystemDelegate::rootRedirectedPath(const QString &path)
{
    if (!canUploadToRoot() || !isRootFileAtPath(path))
        return path;
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    if (tree.nodeForPath(path))
        return path;
    // A scratch name ("~$x.doc") lives there under its hidden form.
    const QString file = pathForRootFileAtPath(path);
    if (tree.nodeForPath(file) || (isTemporaryPath(file) && tree.nodeForPath(temporaryRedirectedPath(file))))
        return file;
    const QString folder = pathForRootFolderAtPath(path);
    if (tree.nodeForPath(folder))
        return folder;
    return path;
}

QString QGDocsFileSystemDelegate::rootFileRedirectedPath(const QString &path)
{
    if (!canUploadToRoot() || !isRootFileAtPath(path) || fileSystemHierarchy().nodeForPath(path))
        return path;
    return pathForRootFileAtPath(path);
}

QString QGDocsFileSystemDelegate::redirectedPath(const QString &path)
{
    return temporaryRedirectedPath(rootRedirectedPath(path));
}

void QGDocsFileSystemDelegate::noteRootCreation(const QString &path)
{
    noteFileSystemChangedOnPaths({operationsParentOf(path), kRoot});
    QMetaObject::invokeMethod(this, &QGDocsFileSystemDelegate::refreshMountedVolume, Qt::QueuedConnection);
}

// --- listing and attributes ----------------------------------------------------------

std::optional<QStringList> QGDocsFileSystemDelegate::contentsOfDirectoryAtPath(const QString &path, QCError *error)
{
    const std::optional<QList<QGDocsFileSystemHierarchy::NamedNode>> shown = shownChildNodesAtPath(path, nullptr, error);
    if (!shown)
        return std::nullopt;
    QStringList names;
    names.reserve(shown->size());
    for (const QGDocsFileSystemHierarchy::NamedNode &child : *shown)
        names.append(child.name);
    return names;
}

std::optional<QList<GMDirectoryEntry>> QGDocsFileSystemDelegate::contentsOfDirectoryWithAttributesAtPath(const QString &path, QCError *error)
{
    QList<GMDirectoryEntry> entries;
    if (!visitContentsOfDirectoryWithAttributesAtPath(
            path, [&](const QString &name, const QVariantMap &attributes) { entries.append({name, attributes}); }, error))
        return std::nullopt;
    return entries;
}

bool QGDocsFileSystemDelegate::visitContentsOfDirectoryWithAttributesAtPath(const QString &path, const GMDirectoryEntryVisitor &visit,
                                                                            QCError *error)
{
    QString folder;
    std::optional<QList<QGDocsFileSystemHierarchy::NamedNode>> shown = shownChildNodesAtPath(path, &folder, error);
    if (!shown)
        return false;
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    const QString prefix = path == kRoot ? path : path + kRoot;
    const qsizetype count = shown->size();
    // Each entry's attributes are made as it is handed out and dropped
    // after it, and each entry leaves the list once handed out: a long
    // folder never holds the attributes of all its entries at once.
    for (QGDocsFileSystemHierarchy::NamedNode &shownChild : *shown) {
        const QString name = std::move(shownChild.name);
        const QGDocsFileSystemNodePtr child = std::move(shownChild.node);
        // The attributes go with the name only where a lookup of the name
        // would find this very node (no other place the path leads to).
        const QString childPath = prefix + name;
        QVariantMap attributes;
        if (folder == path && !isTrashFolderPath(childPath) && !isTemporaryPath(childPath)
            && tree.nodeForPath(childPath) == child && redirectedPath(childPath) == childPath)
            attributes = child->attributes();
        visit(name, attributes);
    }
    if (count >= LargeListingEntries) {
        QMetaObject::invokeMethod(
            this, [this] { NotificationCenter::defaultCenter().post(QGDocsFileSystemLargeListingNotification, this); }, Qt::QueuedConnection);
    }
    return true;
}

std::optional<QList<QGDocsFileSystemHierarchy::NamedNode>> QGDocsFileSystemDelegate::shownChildNodesAtPath(const QString &path, QString *listedFolder,
                                                                                             QCError *error)
{
    // A folder is listed whole: during the first load, once it is loaded.
    if (path != kRoot)
        awaitFirstLoad();
    const QString folder = rootRedirectedPath(path);
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    if (folder != kRoot && !tree.nodeForPath(folder)) {
        failMissing(error);
        return std::nullopt;
    }
    if (listedFolder)
        *listedFolder = folder;
    QList<QGDocsFileSystemHierarchy::NamedNode> shown = tree.namedChildNodesForPath(folder);
    shown.removeIf([](const QGDocsFileSystemHierarchy::NamedNode &child) { return !child.node->shouldDisplayInFileSystem(); });
    return shown;
}

std::optional<QVariantMap> QGDocsFileSystemDelegate::attributesOfItemAtPath(const QString &path, const GMUserData &userData, QCError *error)
{
    // An open file answers for itself, wherever it is now.
    if (const OpenFile file = unwrapOpenFile(userData); file.node)
        return attributesOfOpenFile(file);
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    if (isTrashFolderPath(path)) {
        // What was moved to a trash folder is found in the Trash group.
        const QString trashed = kRoot + m_trashTitle + kRoot + nameOf(path);
        if (tree.nodeForPath(trashed))
            return attributesOfItemAtPath(trashed, GMUserData(), error);
    }
    if (path == kRoot)
        return QVariantMap {{NSFileType, NSFileTypeDirectory}, {NSFilePosixPermissions, 0755}};
    QGDocsFileSystemNodePtr node = tree.nodeForPath(redirectedPath(path));
    // A name the first load may still bring.
    if (!node && awaitFirstLoad())
        node = tree.nodeForPath(redirectedPath(path));
    if (!node)
        return std::nullopt;
    return node->attributes();
}

std::optional<QVariantMap> QGDocsFileSystemDelegate::attributesOfFileSystemForPath(const QString &, QCError *)
{
    // One volume, one answer, whichever of its paths is asked about.
    return QVariantMap {{kGMUserFileSystemVolumeSupportsExtendedDatesKey, true},
                        {NSFileSystemSize, FileSystemSize},
                        {NSFileSystemFreeSize, FileSystemSize}};
}

bool QGDocsFileSystemDelegate::setAttributes(const QVariantMap &attributes, const QString &path, const GMUserData &userData, QCError *error)
{
    QCLOG(1, QStringLiteral("Setting attributes for file at path: %1").arg(path));
    if (path == kRoot)
        return true;
    const OpenFile file = unwrapOpenFile(userData);
    QGDocsFileSystemNodePtr node = file.node;
    if (!node)
        node = fileSystemHierarchy().nodeForPath(redirectedPath(path));
    if (!node)
        return failMissing(error);
    // An open file is resized through its own descriptor.
    return node->setAttributes(attributes, file.node ? file.handle : GMUserData(), error);
}

// --- files -----------------------------------------------------------------------------

bool QGDocsFileSystemDelegate::openFileAtPath(const QString &path, GMFileOpenInfo &info, GMUserData *userData, QCError *error)
{
    QCLOG(1, QStringLiteral("Opening file at path: %1").arg(path));
    const QGDocsFileSystemNodePtr node = fileSystemHierarchy().nodeForPath(temporaryRedirectedPath(rootFileRedirectedPath(path)));
    if (!node)
        return failMissing(error);
    if (node->shouldUseDirectIOWhenOpening()) {
        QCLOG(1, QStringLiteral("Opening non-local file - using direct_io"));
        info.setShouldUseDirectIO(true);
    }
    GMUserData handle;
    if (!node->open(info.flags, &handle, error))
        return false;
    *userData = wrapOpenFile(handle, node);
    return true;
}

bool QGDocsFileSystemDelegate::createFileThroughGroup(const QString &path, const QVariantMap &attributes, GMUserData *userData,
                                                      QCError *error)
{
    const QGDocsFileSystemGroupNodePtr group = fileSystemHierarchy().rootNodeForPath(path);
    if (!group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    const QGDocsFileSystemNodePtr node = group->createFileAtPath(path, attributes, error);
    if (!node)
        return false;
    // The file exists now: it is opened as it is, for reading and writing.
    GMUserData handle;
    if (!node->open(O_RDWR, &handle, error))
        return false;
    *userData = wrapOpenFile(handle, node);
    return true;
}

bool QGDocsFileSystemDelegate::createFile(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info, GMUserData *userData,
                                          QCError *error)
{
    QCLOG(1, QStringLiteral("Creating file at path: %1").arg(path));
    if (isRootFileAtPath(path)) {
        const bool created = createFileAtPath(pathForRootFileAtPath(path), attributes, info, userData, error);
        if (created)
            noteRootCreation(path);
        return created;
    }
    const QString target = temporaryRedirectedPath(path);
    if (isTemporaryPath(target)) {
        GMUserData handle;
        if (!m_context->temporaryFilesManager()->createFileAtPath(target, &handle, attributes, error))
            return false;
        *userData = wrapOpenFile(handle, fileSystemHierarchy().nodeForPath(target));
        return true;
    }
    return createFileThroughGroup(path, attributes, userData, error);
}

void QGDocsFileSystemDelegate::releaseFileAtPath(const QString &path, const GMUserData &userData)
{
    QCLOG(1, QStringLiteral("Closing file at path: %1").arg(path));
    const OpenFile file = openFileOf(path, userData);
    if (file.node) {
        file.node->close(file.handle);
        return;
    }
    // Nobody to hand it to: the descriptor is closed all the same.
    const int descriptor = QGDocsFileSystemNode::fileDescriptorOfHandle(file.handle);
    if (descriptor >= 0)
        ::close(descriptor);
}

qint64 QGDocsFileSystemDelegate::readFileAtPath(const QString &path, const GMUserData &userData, char *buffer, qint64 size, qint64 offset,
                                                QCError *error)
{
    QCLOG(1, QStringLiteral("Reading file at path: %1").arg(path));
    const OpenFile file = openFileOf(path, userData);
    if (!file.node) {
        failMissing(error);
        return -1;
    }
    return file.node->read(file.handle, buffer, size, offset, error);
}

qint64 QGDocsFileSystemDelegate::writeFileAtPath(const QString &path, const GMUserData &userData, const char *buffer, qint64 size,
                                                 qint64 offset, QCError *error)
{
    QCLOG(1, QStringLiteral("Writing file at path: %1").arg(path));
    const OpenFile file = openFileOf(path, userData);
    if (!file.node) {
        failMissing(error);
        return -1;
    }
    const qint64 written = file.node->write(file.handle, buffer, size, offset, error);
    if (written < 0 && error && error->isNull())
        *error = QCErrorPOSIX::posixErrorOperationNotSupported();
    return written;
}

bool QGDocsFileSystemDelegate::synchronizeFileAtPath(const QString &path, const GMUserData &userData, bool dataOnly, QCError *error)
{
    const OpenFile file = openFileOf(path, userData);
    if (file.node)
        return file.node->synchronize(file.handle, dataOnly, error);
    // Nobody to hand it to: its descriptor is flushed all the same.
    const int descriptor = QGDocsFileSystemNode::fileDescriptorOfHandle(file.handle);
    if (descriptor < 0)
        return failMissing(error);
    return QGDocsFileSystemNode::synchronizeDescriptor(descriptor, dataOnly, error);
}

// --- folders, removals and moves -----------------------------------------------------------

bool QGDocsFileSystemDelegate::createDirectory(const QString &path, const QVariantMap &attributes, QCError *error)
{
    QCLOG(1, QStringLiteral("Creating directory at path: %1").arg(path));
    if (isRootFileAtPath(path)) {
        const bool created = createDirectoryAtPath(pathForRootFolderAtPath(path), attributes, error);
        if (created)
            noteRootCreation(path);
        return created;
    }
    if (isTemporaryPath(path))
        return m_context->temporaryFilesManager()->createDirectoryAtPath(path, attributes, error);
    const QGDocsFileSystemGroupNodePtr group = fileSystemHierarchy().rootNodeForPath(path);
    if (!group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    return group->createFolderAtPath(path, attributes, error) != nullptr;
}

bool QGDocsFileSystemDelegate::isPendingRemoval(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error)
{
    const auto file = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(node);
    // The Trash group answers for its own entries.
    if (!file || path.startsWith(kRoot + m_trashTitle + kRoot))
        return false;
    // A new folder still being made is let go at once (its group deletes it
    // once it is made).
    bool busy = file->isBrokenAtPath(path) && !(file->isFolder() && file->isPendingNode() && file->nodeID().startsWith(kRoot));
    if (file->nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
        // A new file whose upload has not started is only dropped; one the
        // engine is uploading (the volume's own, or one it shows while the
        // upload runs) cannot be taken back.
        bool registered = false;
        if (QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager())
            registered = scratch->uploadsAtParentPath(operationsParentOf(file->nodeID())).contains(file);
        busy = file->isUploading() || !registered;
    }
    if (busy)
        fail(error, QCErrorPOSIX::errorWithPOSIXCode(EBUSY, QStringLiteral("\"%1\" is being sent to the server.").arg(file->nodeTitle())));
    return busy;
}

bool QGDocsFileSystemDelegate::removeItem(const QString &path, QCError *error)
{
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    // A scratch name's hidden form; any other path as it is.
    const QString scratchPath = redirectedPath(path);
    const QGDocsFileSystemNodePtr node = tree.nodeForPath(scratchPath);
    if (isPendingRemoval(node, scratchPath, error))
        return false;
    QCLOG(1, QStringLiteral("Removing item at path: %1").arg(path));
    if (isTemporaryPath(scratchPath)) {
        if (!node)
            return failMissing(error);
        if (!node->isTemporaryNode())
            return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return m_context->temporaryFilesManager()->removeNode(node, scratchPath, error);
    }
    if (!node)
        return failMissing(error);
    const QGDocsFileSystemGroupNodePtr group = tree.rootNodeForPath(scratchPath);
    if (!group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotPermitted());
    return group->removeNode(node, scratchPath, error);
}

bool QGDocsFileSystemDelegate::removeDirectoryAtPath(const QString &path, QCError *error)
{
    // A folder goes only once empty, as rmdir promises: removing a folder of
    // the account would take the documents that live only in it along.
    // Documents the volume does not show count too.
    if (!fileSystemHierarchy().childNodesForPath(rootRedirectedPath(path)).isEmpty())
        return fail(error, QCErrorPOSIX::errorWithPOSIXCode(ENOTEMPTY));
    return removeItemAtPath(path, error);
}

bool QGDocsFileSystemDelegate::moveTemporaryItem(const QString &source, const QString &destination, QCError *error)
{
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager();
    const QString from = temporaryRedirectedPath(source);
    const QGDocsFileSystemNodePtr scratchNode = tree.nodeForPath(from);
    if (!scratchNode)
        return failMissing(error);
    if (!scratchNode->isTemporaryNode())
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    if (isTemporaryPath(destination))
        return scratch->moveNode(scratchNode, from, temporaryRedirectedPath(destination), error);

    if (const QGDocsFileSystemNodePtr existing = tree.nodeForPath(destination)) {
        // An editor's safe save: the scratch file's bytes become the document's.
        if (!scratch->moveDataFromNode(scratchNode, existing, error))
            return false;
        QCError ignored;
        scratch->removeNode(scratchNode, from, &ignored);
        noteFileSystemChangedOnPath(operationsParentOf(destination));
        return true;
    }

    const QGDocsFileSystemGroupNodePtr group = tree.rootNodeForPath(destination);
    if (!group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    const QGDocsFileSystemNodePtr created = group->createFileAtPath(destination, QVariantMap(), error);
    if (!created)
        return false;
    const auto file = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(created);
    // The new file takes the scratch file as its content, each step checked:
    // on a failure the new file goes and the scratch file stays as it was.
    const QByteArray scratchFile = QFile::encodeName(scratchNode->localPath());
    const QByteArray newFile = QFile::encodeName(created->localPath());
    if (!file || ::rename(scratchFile.constData(), newFile.constData()) != 0) {
        const QCError failure = file ? QGDocsFileSystemNode::errorForLastSystemCall() : QCErrorPOSIX::posixErrorOperationNotSupported();
        QCError ignored;
        group->removeNode(created, destination, &ignored);
        return fail(error, failure);
    }
    file->setChangeFlag(QGDocsFileSystemFileNode::Written);
    file->close(GMUserData());
    QCError ignored;
    scratch->removeNode(scratchNode, from, &ignored);
    tree.uncacheFileSystem();
    return true;
}

// The desktop's trash on this volume is the account's trash: what is sent
// there goes to the Trash group under its own name. A folder is also found
// where it was sent (the trash folders need not exist yet): its scratch
// folder is made first, with every trash folder above it, and taken back
// when the move fails.
bool QGDocsFileSystemDelegate::moveItemToTrash(const QString &source, const QString &destination, QCError *error)
{
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager();
    const QGDocsFileSystemNodePtr node = tree.nodeForPath(temporaryRedirectedPath(source));
    QByteArray madeFolder;
    if (scratch && node && node->isFolder()) {
        const QByteArray folder = QFile::encodeName(scratch->localPathForFileSystemPath(destination));
        struct stat info {};
        const bool existed = ::lstat(folder.constData(), &info) == 0;
        if (!scratch->createScratchFolderAtPath(destination, error))
            return false;
        tree.uncacheFileSystem();
        if (!existed)
            madeFolder = folder;
    }
    if (moveItemAtPath(source, kRoot + m_trashTitle + kRoot + nameOf(source), error))
        return true;
    if (!madeFolder.isEmpty()) {
        ::rmdir(madeFolder.constData());
        tree.uncacheFileSystem();
    }
    return false;
}

bool QGDocsFileSystemDelegate::moveItem(const QString &source, const QString &destination, QCError *error)
{
    QCLOG(1, QStringLiteral("Moving item at path: %1 to path: %2").arg(source, destination));
    const bool sourceIsRootFile = isRootFileAtPath(source);
    const bool destinationIsRootFile = isRootFileAtPath(destination);
    if (destinationIsRootFile && operationsParentOf(destination) == kRoot && !sourceIsRootFile && !isTemporaryPath(source)) {
        // Only the groups live at the top: a document moved there would
        // vanish into "All Items" under the caller's eyes.
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    }
    if (sourceIsRootFile || destinationIsRootFile) {
        return moveItemAtPath(sourceIsRootFile ? pathForRootFileAtPath(source) : source,
                              destinationIsRootFile ? pathForRootFileAtPath(destination) : destination, error);
    }
    if (operationsParentOf(destination) == kRoot)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    if (destination.contains(QLatin1String(".fuse_hidden")))
        return true;
    if (isTrashFolderPath(destination))
        return moveItemToTrash(source, destination, error);
    if (source.startsWith(kTextEditSaveFolder + kRoot) && isAutosaveName(nameOf(source)))
        return true;
    if (source == destination)
        return true;

    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    if (isTemporaryPath(source))
        return moveTemporaryItem(source, destination, error);

    const QGDocsFileSystemNodePtr node = tree.nodeForPath(source);
    if (!node)
        return failMissing(error);
    const QString name = nameOf(destination);
    if (name.isEmpty())
        return fail(error, QCErrorPOSIX::posixErrorInvalidArgument());
    const bool sameFolder = operationsParentOf(source) == operationsParentOf(destination);
    const QGDocsFileSystemGroupNodePtr group = tree.rootNodeForPath(destination);
    if (!sameFolder && !group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    // The trash lists what it holds under their own names: a move into it
    // neither renames nor replaces anything.
    if (!sameFolder && group->nodeClass() == QGDocsFileSystemTrashGroupClass)
        return group->moveNode(node, source, destination, error);

    // What stands at the destination is replaced, as rename(2) promises: a
    // document by a document, an empty folder by a folder. Everything that
    // could refuse is asked before anything changes.
    const QGDocsFileSystemNodePtr existing = tree.nodeForPath(destination);
    const QGDocsFileSystemNodePtr replaced = existing == node ? nullptr : existing;
    if (replaced) {
        if (const std::optional<bool> saved = saveNewFileOverDocument(node, source, replaced, destination, error))
            return *saved;
    }
    if (replaced && !canReplaceItem(node, replaced, destination, error))
        return false;
    const auto newFile = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(node);
    if (!sameFolder && newFile && newFile->nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass) {
        if (!moveNewFile(newFile, source, destination, group, error))
            return false;
    } else if (!sameFolder && !group->moveNode(node, source, destination, error)) {
        return false;
    }
    if (replaced && !removeReplacedItem(replaced, destination, error))
        return false;
    if (name == node->nodeTitle())
        return true;
    // The name given, kept as it is; `replaced` now shows another one.
    const QString renamedFrom = childOf(operationsParentOf(destination), node->nodeTitle());
    tree.claimTitle(node, name, replaced);
    return node->rename(renamedFrom, name, error);
}

// An editor's save: it wrote a new file beside the document (under a name of
// its own, hidden or not) and renames it over the document. A new file that
// nothing was sent of yet gives its bytes to the document, which keeps its
// name, its identity on the account, its sharing and revisions; the new file
// is dropped and never reaches the account. A document the volume cannot
// write (not downloaded, read-only) is replaced instead, as by any rename.
std::optional<bool> QGDocsFileSystemDelegate::saveNewFileOverDocument(const QGDocsFileSystemNodePtr &node, const QString &source,
                                                                      const QGDocsFileSystemNodePtr &replaced, const QString &destination,
                                                                      QCError *error)
{
    const auto file = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(node);
    QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager();
    if (!scratch || !file || file->nodeClass() != QGDocsFileSystemGDataEntryNewUploadFileClass || !replaced->isDocumentNode()
        || replaced->isFolder() || replaced->isReadOnly() || !replaced->isLocal())
        return std::nullopt;
    const QGDocsFileSystemGroupNodePtr sourceGroup = fileSystemHierarchy().rootNodeForPath(source);
    // Too late once its upload began, or while a program writes to it.
    if (!sourceGroup || !file->withholdUpload())
        return std::nullopt;
    if (!scratch->moveDataFromNode(file, replaced, error)) {
        file->releaseWithheldUpload();
        return false;
    }
    QCError ignored;
    sourceGroup->removeNode(file, source, &ignored);
    noteFileSystemChangedOnPaths({operationsParentOf(source), operationsParentOf(destination)});
    return true;
}

// A new file not sent yet is only a file of the volume's own: it moves
// wherever a new file may be made, and its upload goes there.
bool QGDocsFileSystemDelegate::moveNewFile(const std::shared_ptr<QGDocsFileSystemFileNode> &file, const QString &source, const QString &destination,
                                           const QGDocsFileSystemGroupNodePtr &group, QCError *error)
{
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    const QString folderPath = operationsParentOf(destination);
    const QGDocsFileSystemNodePtr folder = tree.nodeForPath(folderPath);
    const bool intoGroup = folder == group;
    if (!folder || !group->takesNewFileAtPath(destination))
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    if (!file->withholdUploadForMove())
        return fail(error, QCErrorPOSIX::errorWithPOSIXCode(EBUSY, QStringLiteral("\"%1\" is being sent to the server.").arg(file->nodeTitle())));
    const QString name = nameOf(destination);
    file->setIsBrokenAtPath(destination, true);
    tree.changeNodeID(file, destination, destination, [&] {
        file->setNodeTitle(name);
        file->setParentIDs({folder->nodeID()});
        file->setIsRootFolder(intoGroup);
    });
    file->setIsBrokenAtPath(source, false);
    if (group->uploadFlagIsSet(QGDocsFileSystemGroupNode::ConvertUploads))
        file->setChangeFlag(QGDocsFileSystemFileNode::AllowConversion);
    else
        file->clearChangeFlag(QGDocsFileSystemFileNode::AllowConversion);
    if (QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager())
        scratch->moveNewUpload(file, source, destination);
    tree.claimTitle(file, name);
    file->releaseWithheldUpload();
    tree.uncacheFileSystem();
    noteFileSystemChangedOnPaths({operationsParentOf(source), folderPath});
    return true;
}

bool QGDocsFileSystemDelegate::canReplaceItem(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &replaced,
                                              const QString &destination, QCError *error)
{
    if (replaced->isFolder() && !node->isFolder())
        return fail(error, QCErrorPOSIX::errorWithPOSIXCode(EISDIR));
    if (!replaced->isFolder() && node->isFolder())
        return fail(error, QCErrorPOSIX::errorWithPOSIXCode(ENOTDIR));
    // A group is no folder of the account: it is never replaced.
    if (replaced->isGroupNode() || !replaced->isDocumentNode())
        return fail(error, QCErrorPOSIX::posixErrorOperationNotPermitted());
    if (replaced->isFolder() && !fileSystemHierarchy().childNodesForPath(destination).isEmpty())
        return fail(error, QCErrorPOSIX::errorWithPOSIXCode(ENOTEMPTY));
    // A folder still being made, a file being uploaded, anything whose
    // change is on its way to the server: EBUSY.
    return !isPendingRemoval(replaced, destination, error);
}

bool QGDocsFileSystemDelegate::removeReplacedItem(const QGDocsFileSystemNodePtr &replaced, const QString &path, QCError *error)
{
    const QGDocsFileSystemGroupNodePtr group = fileSystemHierarchy().rootNodeForPath(path);
    if (!group)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    // A new file not sent yet is only dropped, a folder goes as rmdir takes
    // it; a document goes to the account's trash, where it can be found
    // again, whatever the group would do with it.
    if (replaced->isFolder() || replaced->nodeClass() == QGDocsFileSystemGDataEntryNewUploadFileClass)
        return group->removeNode(replaced, path, error);
    return group->moveNodeToTrash(replaced, path, error);
}

bool QGDocsFileSystemDelegate::exchangeDataOfItemAtPath(const QString &path1, const QString &path2, QCError *error)
{
    QCLOG(1, QStringLiteral("Exchanging data of item at path : %1 with path : %2").arg(path1, path2));
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    const QGDocsFileSystemNodePtr first = tree.nodeForPath(temporaryRedirectedPath(path1));
    const QGDocsFileSystemNodePtr second = tree.nodeForPath(temporaryRedirectedPath(path2));
    if (!first || !second)
        return fail(error, QCErrorPOSIX::posixErrorOperationNotPermitted());
    if (!first->isLocal() || !second->isLocal())
        return fail(error, QCErrorPOSIX::posixErrorOperationNotSupported());
    const QByteArray firstFile = QFile::encodeName(first->localPath());
    const QByteArray secondFile = QFile::encodeName(second->localPath());
    if (::renameat2(AT_FDCWD, firstFile.constData(), AT_FDCWD, secondFile.constData(), RENAME_EXCHANGE) != 0)
        return fail(error, QGDocsFileSystemNode::errorForLastSystemCall());
    return true;
}

// --- extended attributes ---------------------------------------------------------------------

std::optional<QStringList> QGDocsFileSystemDelegate::extendedAttributesOfItemAtPath(const QString &path, QCError *error)
{
    if (path == kRoot)
        return QStringList();
    const QGDocsFileSystemNodePtr node = fileSystemHierarchy().nodeForPath(redirectedPath(path));
    if (!node) {
        failMissing(error);
        return std::nullopt;
    }
    return node->extendedAttributes(error);
}

std::optional<QByteArray> QGDocsFileSystemDelegate::valueOfExtendedAttribute(const QString &name, const QString &path, qint64 position,
                                                                           QCError *error)
{
    if (path == kRoot)
        return std::nullopt;
    const QGDocsFileSystemNodePtr node = fileSystemHierarchy().nodeForPath(redirectedPath(path));
    if (!node) {
        failMissing(error);
        return std::nullopt;
    }
    return node->valueOfExtendedAttribute(name, position, error);
}

bool QGDocsFileSystemDelegate::setExtendedAttribute(const QString &name, const QString &path, const QByteArray &value, qint64 position,
                                                    int options, QCError *error)
{
    // The volume's root takes any attribute and keeps none: reading one back
    // answers that there is none, and the root lists none.
    if (path == kRoot)
        return true;
    const QGDocsFileSystemNodePtr node = fileSystemHierarchy().nodeForPath(redirectedPath(path));
    if (!node)
        return failMissing(error);
    return node->setExtendedAttribute(name, value, position, options, error);
}

bool QGDocsFileSystemDelegate::removeExtendedAttribute(const QString &name, const QString &path, QCError *error)
{
    // Nothing is kept on the root, so nothing is left there once removed.
    if (path == kRoot)
        return true;
    const QGDocsFileSystemNodePtr node = fileSystemHierarchy().nodeForPath(redirectedPath(path));
    if (!node)
        return failMissing(error);
    return node->removeExtendedAttribute(name, error);
}
