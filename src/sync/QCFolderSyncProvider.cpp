/*
 * Serves a local folder as a sync provider: it finds changes by scanning, keeps its records in
 * step with the disk, and carries out file operations on paths relative to that folder. Watch
 * events only put folders on two waiting lists; scheduledScansTimer turns one list at a time into
 * a scan operation on a shared queue. The batches come back through scannedFiles, which compares
 * them with the known records and reports differences to the change delegate. File operations go
 * through absolutePathForRelativePath first and refuse a path for which it returns null.
 */
#include "sync/QCFolderSyncProvider.h"

#include "foundation/QCLogger.h"
#include "platform/AtomicFile.h"
#include "platform/FolderEventStream.h"
#include "platform/OperationQueue.h"
#include "sync/QCFMScanOperation.h"
#include "sync/QCFSScanner.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCFileInputStream.h"
#include "sync/QCFileOutputStream.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"
#include "sync/QCSyncProviderChangeDelegateProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kRoot = QStringLiteral("/");

// Keys of a table in ascending order, so that records are made and reported
// in the same order every time.
template <typename Table>
QStringList sortedKeys(const Table &table)
{
    QStringList keys = table.keys();
    keys.sort();
    return keys;
}
} // namespace

OperationQueue &QCFolderSyncProvider::sharedScanQueue()
{
    return OperationQueue::sharedQueue(QStringLiteral("QCFolderSyncProvider"));
}

QCFolderSyncProvider::QCFolderSyncProvider(const QString &localPath, QObject *parent)
    : QCSyncProvider(parent)
    , m_scanSleepTimeInterval(QCFMScanOperation::DefaultSleepTimeInterval)
{
    // The path must be set before watching starts, because startFSMonitoring returns at once when
    // it is empty.
    setLocalPath(localPath);
    startFSMonitoring();
}

QCFolderSyncProvider::~QCFolderSyncProvider()
{
    // Watching stops first, so no event can schedule a scan on a provider that is being torn down.
    stopFSMonitoring();
    QCSyncProvider::stop();
}

void QCFolderSyncProvider::setLocalPath(const QString &path)
{
    // Cleaning drops a trailing slash, so /data/ becomes /data. relativeEventPath cuts event paths
    // by this length, and file operations compare against this string to protect the folder
    // itself.
    m_localPath = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

void QCFolderSyncProvider::start()
{
    m_firstDeepScanFinished = false;
    QCSyncProvider::start();
    startFSMonitoring();
}

void QCFolderSyncProvider::stop()
{
    QCSyncProvider::stop();
    stopFSMonitoring();
}

QString QCFolderSyncProvider::absolutePathForRelativePath(const QString &path) const
{
    if (m_localPath.isEmpty())
        return QString();
    // Empty parts are skipped and the rest joined again: below /data, //a//b/ gives /data/a/b and
    // / gives /data. A part that is . or .. gives a null string instead, so callers test isNull
    // before they touch the disk.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return QString();
    }
    return components.isEmpty() ? m_localPath : m_localPath + QLatin1Char('/') + components.join(QLatin1Char('/'));
}

QCError QCFolderSyncProvider::fileError(const QString &what, const QString &path) const
{
    // Saved first, since building the strings below may overwrite errno.
    const int code = errno;
    return QCError(NSPOSIXErrorDomain, code,
                   QCError::userInfoWithMessage(QStringLiteral("%1 %2: %3")
                                                    .arg(what, path, QString::fromLocal8Bit(std::strerror(code)))));
}

// ---------------------------------------------------------------------------
// Discovery

bool QCFolderSyncProvider::acceptsPath(const QString &) const
{
    return true;
}

void QCFolderSyncProvider::startFilesDiscovery()
{
    scheduleFilesDiscoveryForFolder(kRoot, false);
    // Called directly so that the scan need not wait for a timer tick; it still waits if another
    // scan is running or a shallow one is listed.
    scheduledScansTimer(nullptr);
}

void QCFolderSyncProvider::stopFilesDiscovery()
{
}

// Keeps the waiting lists free of overlapping work: a folder below a waiting deep scan is not
// added, and a shallow one is listed once. The running lists are not consulted, because a running
// scan may have passed the folder before it changed.
void QCFolderSyncProvider::scheduleFilesDiscoveryForFolder(const QString &folder, bool shallowScan)
{
    auto under = [&folder](const QStringList &folders) {
        return std::any_of(folders.cbegin(), folders.cend(),
                           [&folder](const QString &f) { return QCPathUtils::pathIsDescendantOfPath(folder, f); });
    };
    if (under(m_scheduledDeepScans))
        return;
    if (shallowScan) {
        if (!m_scheduledShallowScans.contains(folder))
            m_scheduledShallowScans.append(folder);
        return;
    }
    // A deep scan covers the shallow ones waiting below it: scheduling /a deep drops a waiting
    // /a/b, while /c stays.
    m_scheduledShallowScans.removeIf([&folder](const QString &f) { return QCPathUtils::pathIsDescendantOfPath(f, folder); });
    m_scheduledDeepScans.append(folder);
}

void QCFolderSyncProvider::scheduledScansTimer(QTimer *)
{
    if (!m_runningShallowScans.isEmpty() || !m_runningDeepScans.isEmpty())
        return;
    // With /a waiting shallow and / waiting deep, this call starts /a alone; / stays listed until
    // a later call finds both running lists empty.
    if (!m_scheduledShallowScans.isEmpty()) {
        m_runningShallowScans = std::exchange(m_scheduledShallowScans, {});
        startFilesDiscoveryInFolders(m_runningShallowScans, true);
    } else if (!m_scheduledDeepScans.isEmpty()) {
        m_runningDeepScans = std::exchange(m_scheduledDeepScans, {});
        startFilesDiscoveryInFolders(m_runningDeepScans, false);
    }
}

void QCFolderSyncProvider::startFilesDiscoveryInFolders(const QStringList &folders, bool shallowScan)
{
    if (m_localPath.isEmpty() || !isStarted())
        return;
    auto operation = std::make_shared<QCFMScanOperation>(m_localPath, folders, shallowScan, this);
    operation->setSleepTimeInterval(m_scanSleepTimeInterval);
    // The list shares ownership of the operation until scanDidFinishForOperation takes it out.
    m_runningScanOperations.append(operation);
    sharedScanQueue().addOperation(operation);
}

void QCFolderSyncProvider::scanWillBeginForOperation(QCFMScanOperation *)
{
    NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryStartedNotification, this);
}

void QCFolderSyncProvider::scanDidFinishForOperation(QCFMScanOperation *operation)
{
    const bool shallow = operation->isShallowScan();
    if (!shallow)
        m_firstDeepScanFinished = true;
    QStringList &running = shallow ? m_runningShallowScans : m_runningDeepScans;
    // Emptying the running list is what lets scheduledScansTimer start the next scan.
    for (const QString &folder : operation->folders())
        running.removeOne(folder);
    NotificationCenter::defaultCenter().post(
        QCSyncProviderFileDiscoveryFinishedNotification, this,
        {{QStringLiteral("folders"), operation->folders()}, {QStringLiteral("isShallowScan"), shallow}});
    // Done last, because this may drop the last reference to the operation, which the lines above
    // still read.
    m_runningScanOperations.removeIf([operation](const std::shared_ptr<Operation> &o) { return o.get() == operation; });
}

QCSyncFilePtr QCFolderSyncProvider::recordForItemAtPath(const QString &path, qint32 fileChange)
{
    const QString absolute = absolutePathForRelativePath(path);
    const QVariantMap attributes = absolute.isNull() ? QVariantMap() : QCFileAttributes::attributesOfItemAtPath(absolute);
    if (attributes.isEmpty())
        return {};
    // The link destination is left empty, so a record made this way carries no metadata extension
    // from here, even for a link.
    return makeRecord(QCFSScanItem{path, attributes, QString()}, fileChange);
}

QCSyncFilePtr QCFolderSyncProvider::makeRecord(const QCFSScanItem &item, qint32 fileChange)
{
    QCSyncFilePtr record = syncFileClass()();
    record->setProvider(this);
    record->setIdentifier(QCPathUtils::lastPathComponent(item.path));
    record->setPath(item.path);
    record->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(item.path));
    record->setMetaData(item.attributes);
    if (item.attributes.contains(NSFileSize))
        record->setFileSize(item.attributes.value(NSFileSize).toLongLong());
    record->setFileChange(fileChange);
    if (!item.symbolicLinkDestination.isEmpty() && record->respondsToMetaDataExtension())
        record->setMetaDataExtension({{QCSyncFile_MetaDataExtension_SymbolicLinkDestination, item.symbolicLinkDestination}});
    return record;
}

void QCFolderSyncProvider::report(qint32 fileChange, const QCSyncFilePtr &record)
{
    // The record is marked before the delegate hears of it, and also when there is no delegate.
    // Until the mark is cleared, scannedFiles passes over the file when it finds it again.
    record->setFileChange(fileChange);
    if (QCSyncProviderChangeDelegateProtocol *delegate = changeDelegate())
        delegate->syncProvider(this, fileChange, record);
}

void QCFolderSyncProvider::reportScanProblems(const QCFSScanBatch &batch)
{
    QStringList messages;
    for (auto it = batch.failedFolders.cbegin(); it != batch.failedFolders.cend(); ++it)
        messages.append(QStringLiteral("Could not list the folder %1 of %2: %3").arg(it.key(), m_localPath, it.value()));
    // Folder messages are sorted because they come from a hash; entry problems follow in the order
    // the scan met them.
    messages.sort();
    messages.append(batch.problems);
    for (const QString &message : std::as_const(messages)) {
        QCLOG(2, message);
        if (QCSyncProviderChangeDelegateProtocol *delegate = changeDelegate())
            delegate->encounteredError(QCError(NSPOSIXErrorDomain, EIO, QCError::userInfoWithMessage(message)));
    }
}

bool QCFolderSyncProvider::isOnDisk(const QString &path, bool folder) const
{
    const QString absolute = absolutePathForRelativePath(path);
    if (absolute.isNull())
        return false;
    struct stat info;
    if (::lstat(QFile::encodeName(absolute).constData(), &info) != 0)
        return false;
    // The kind has to match too: a file that took over the name of a folder makes the folder count
    // as gone.
    return S_ISDIR(info.st_mode) == folder;
}

// Compares one batch with the known records in a fixed order: files found, files gone, folders
// found, folders gone. Both searches for what is gone start from parentFolders, so a folder that
// could not be listed does not make the items directly in it look removed.
void QCFolderSyncProvider::scannedFiles(const QCFSScanBatch &batch, QCFMScanOperation *operation)
{
    reportScanProblems(batch);

    // Files found.
    QList<QCSyncFilePtr> added;
    for (const QString &path : sortedKeys(batch.files)) {
        if (!acceptsPath(path))
            continue;
        const QCFSScanItem &item = batch.files.find(path).value();
        if (const QCSyncFilePtr record = fileWithRelativePath(path)) {
            // A record with a change pending is left alone until it is dealt with.
            if (record->fileChange() != QCSyncFileProtocol::FileChangeNone)
                continue;
            const QVariantMap known = record->metaData();
            // Date and size decide; contents are not read. The same date with size 10 against 10
            // is skipped, while 10 against 12, or another date, is a modification.
            if (known.value(NSFileModificationDate).toDateTime() == item.attributes.value(NSFileModificationDate).toDateTime()
                && known.value(NSFileSize).toULongLong() == item.attributes.value(NSFileSize).toULongLong())
                continue;
            // Stored before the report, so the delegate sees the new date and size and later scans
            // compare with them.
            record->setMetaData(item.attributes);
            record->setFileSize(item.attributes.value(NSFileSize).toLongLong());
            report(QCSyncFileProtocol::FileChangeModified, record);
            continue;
        }
        added.append(makeRecord(item, QCSyncFileProtocol::FileChangeAdded));
    }
    addFiles(added);
    // The new files of the batch go to the delegate together.
    for (const QCSyncFilePtr &record : std::as_const(added))
        record->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    if (QCSyncProviderChangeDelegateProtocol *delegate = changeDelegate(); delegate && !added.isEmpty())
        delegate->syncProviderFiles(this, QCSyncFileProtocol::FileChangeAdded, added);

    // Files gone from the folders listed whole. The listing may be older than
    // what happened since (a copy that has just begun, say): only what is
    // really gone now counts as removed.
    for (const QString &parent : batch.parentFolders) {
        for (const QCSyncFilePtr &record : filesWithParentPath(parent)) {
            const QString path = record->path();
            // The batch is asked before the disk, so lstat runs only for accepted records that the
            // listing lacks.
            if (!acceptsPath(path) || batch.files.contains(path) || isOnDisk(path, false))
                continue;
            report(QCSyncFileProtocol::FileChangeRemoved, record);
        }
    }

    // Folders found; a shallow scan looks into a new one next.
    for (const QString &path : sortedKeys(batch.folders)) {
        if (folderWithRelativePath(path))
            continue;
        addFolder(makeRecord(batch.folders.find(path).value(), QCSyncFileProtocol::FileChangeAdded));
        // A deep scan enters the folder by itself. After a shallow one, a new /a holding /a/b
        // takes a scan of /a, which in turn finds /a/b and schedules it.
        if (operation && operation->isShallowScan())
            scheduleFilesDiscoveryForFolder(path, true);
    }

    // Folders gone, with everything known below them.
    for (const QString &parent : batch.parentFolders) {
        QList<QCSyncFilePtr> gone = foldersWithParentPath(parent);
        std::sort(gone.begin(), gone.end(), [](const QCSyncFilePtr &a, const QCSyncFilePtr &b) { return a->path() < b->path(); });
        for (const QCSyncFilePtr &folder : std::as_const(gone)) {
            if (batch.folders.contains(folder->path()) || isOnDisk(folder->path(), true))
                continue;
            for (const QCSyncFilePtr &sub : recursiveSubFoldersOfFolder(folder)) {
                report(QCSyncFileProtocol::FileChangeRemoved, sub);
                for (const QCSyncFilePtr &record : filesWithParentPath(sub->path())) {
                    // Files are filtered by acceptsPath and folders are not, the same as when they
                    // were found.
                    if (acceptsPath(record->path()))
                        report(QCSyncFileProtocol::FileChangeRemoved, record);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// File-system events

void QCFolderSyncProvider::startFSMonitoring()
{
    // Both the constructor and start call this; an existing stream is kept, so a provider does not
    // watch its folder twice.
    if (m_fsEventsStream || m_localPath.isEmpty())
        return;
    m_fsEventsStream = new FolderEventStream(m_localPath, m_eventLatency, this);
    connect(m_fsEventsStream, &FolderEventStream::eventsReported, this, &QCFolderSyncProvider::fsEventsCallback);
    if (!m_fsEventsStream->start())
        QCLOG(2, QStringLiteral("Cannot watch %1 for changes; it is scanned only when asked.").arg(m_localPath));
}

void QCFolderSyncProvider::stopFSMonitoring()
{
    delete m_fsEventsStream;
    m_fsEventsStream = nullptr;
}

QString QCFolderSyncProvider::relativeEventPath(const QString &path) const
{
    // Only lengths are compared, so the path has to be the local folder or lie below it. With
    // /data as that folder, /data gives / and /data/a/ gives /a; anything shorter gives an empty
    // string, which the callback skips.
    if (path.size() <= m_localPath.size())
        return path.size() == m_localPath.size() ? kRoot : QString();
    QString relative = path.mid(m_localPath.size());
    // The lone slash of the folder itself is kept: /data/ gives / and not an empty string.
    if (relative.size() > 1 && relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    return relative;
}

void QCFolderSyncProvider::fsEventsCallback(const QStringList &paths, const QStringList &mustScanSubDirs)
{
    // Nothing is scanned here. A burst of events for one folder ends as a single waiting entry,
    // which the next free timer call picks up.
    for (const QString &path : paths) {
        const QString relative = relativeEventPath(path);
        if (!relative.isEmpty())
            scheduleFilesDiscoveryForFolder(relative, true);
    }
    for (const QString &path : mustScanSubDirs) {
        const QString relative = relativeEventPath(path);
        if (!relative.isEmpty()) {
            QCLOG(1, QStringLiteral("Changes below %1 were lost; scanning it whole.").arg(path));
            scheduleFilesDiscoveryForFolder(relative, false);
        }
    }
}

// ---------------------------------------------------------------------------
// File operations

unsigned QCFolderSyncProvider::optionalFileOperations() const
{
    // Names the optional operations implemented below; adding or removing one of those methods
    // means changing this mask as well.
    return ContentsOfFile | SaveDataToFileFileChangeError | InputStreamForFile | OutputStreamForFile
           | CreateSymbolicLinkAtPath | DestinationOfSymbolicLinkAtPath | MakeFileReadOnly | MakeFileReadWrite
           | IsFileReadOnly | IsFileReadWrite;
}

bool QCFolderSyncProvider::createFolderAtPath(const QString &path, const QVariantMap &attributes)
{
    if (path.isEmpty() || path == kRoot)
        return true;
    if (absolutePathForRelativePath(path).isNull())
        return false;
    QString current = m_localPath;
    // mkdir makes one level at a time, so for /a/b below /data the walk handles /data/a first and
    // then /data/a/b.
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + component;
        const QByteArray encoded = QFile::encodeName(current);
        struct stat info;
        // lstat does not follow links, so a link in the path stops the walk even when it points to
        // a folder.
        if (::lstat(encoded.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        // A folder that cannot be made here is not the end of the walk.
        if (::mkdir(encoded.constData(), 0777) == 0 && !attributes.isEmpty())
            QCFileAttributes::setAttributes(attributes, current);
    }
    return true;
}

bool QCFolderSyncProvider::createFileAtPath(const QString &path, const QVariantMap &attributes)
{
    const QString absolute = absolutePathForRelativePath(path);
    if (absolute.isNull() || path.isEmpty() || path == kRoot)
        return false;
    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat info;
    if (::lstat(encoded.constData(), &info) == 0) {
        // A file already there keeps its contents: the copy that follows
        // replaces it whole, or leaves it as it was.
        if (!S_ISREG(info.st_mode))
            return false;
    } else {
        // O_EXCL makes this fail if something took the name since the lstat, so an item that
        // appeared meanwhile is not opened.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return attributes.isEmpty() || QCFileAttributes::setAttributes(attributes, absolute);
}

bool QCFolderSyncProvider::removeFileAtPath(const QString &path)
{
    const QString absolute = absolutePathForRelativePath(path);
    // Never the folder itself.
    if (absolute.isNull() || absolute == m_localPath)
        return false;
    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat info;
    if (::lstat(encoded.constData(), &info) != 0)
        return false;
    // The type comes from lstat, so a link to a folder is unlinked like a file and the folder it
    // points to keeps its contents.
    if (S_ISDIR(info.st_mode))
        return QDir(absolute).removeRecursively();
    return ::unlink(encoded.constData()) == 0;
}

bool QCFolderSyncProvider::moveFileAtPath(const QString &path, const QString &toPath, bool replaceExisting)
{
    const QString from = absolutePathForRelativePath(path);
    const QString to = absolutePathForRelativePath(toPath);
    // Neither end may be the local folder itself. A null path means that the relative one held .
    // or .., or that no local folder is set.
    if (from.isNull() || to.isNull() || from == m_localPath || to == m_localPath)
        return false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (replaceExisting)
        return ::rename(source.constData(), target.constData()) == 0;
    // Refused by the kernel in one step where the file system can; checked
    // first where it cannot.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes say that the flag or the call is not supported. Others, such as EEXIST for a
    // taken target, are final answers.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat info;
    if (::lstat(target.constData(), &info) == 0) {
        // The same code the kernel gives for a taken target, so a caller reading errno sees no
        // difference between the two ways.
        errno = EEXIST;
        return false;
    }
    return ::rename(source.constData(), target.constData()) == 0;
}

QVariantMap QCFolderSyncProvider::fileAttributesForFile(const QCSyncFilePtr &file)
{
    // A null file gives a null path and so an empty dictionary, the same answer as for an item
    // that is not there.
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    return absolute.isNull() ? QVariantMap() : QCFileAttributes::attributesOfItemAtPath(absolute);
}

bool QCFolderSyncProvider::setFileAttributes(const QVariantMap &attributes, const QCSyncFilePtr &file)
{
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    return !absolute.isNull() && QCFileAttributes::setAttributes(attributes, absolute);
}

QByteArray QCFolderSyncProvider::contentsOfFile(const QCSyncFilePtr &file, QCError *error)
{
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    if (absolute.isNull()) {
        if (error)
            *error = QCError(NSPOSIXErrorDomain, EINVAL, QCError::userInfoWithMessage(QStringLiteral("Cannot read %1: the path leaves the folder.").arg(file ? file->path() : QString())));
        return QByteArray();
    }
    QFile source(absolute);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fileError(QStringLiteral("Cannot read"), absolute);
        return QByteArray();
    }
    const QByteArray data = source.readAll();
    // What was read before a failure is still returned, and an empty file gives an empty array as
    // well, so the error is what tells a caller that the data is not whole.
    if (source.error() != QFileDevice::NoError && error)
        *error = fileError(QStringLiteral("Cannot read"), absolute);
    return data;
}

void QCFolderSyncProvider::saveDataToFileFileChangeError(const QByteArray &data, const QCSyncFilePtr &file, qint32,
                                                         QCError *error)
{
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    // AtomicFile makes the containing folders, and never leaves half a file.
    QString why = QStringLiteral("the path leaves the folder");
    if (!absolute.isNull() && absolute != m_localPath && AtomicFile::write(absolute, data, &why))
        return;
    // AtomicFile gives its reason as text only, so EIO stands for every failure. The initial text
    // of why is used when the path is refused before a write is tried.
    if (error) {
        *error = QCError(NSPOSIXErrorDomain, EIO,
                         QCError::userInfoWithMessage(QStringLiteral("Cannot save %1: %2").arg(file ? file->path() : QString(), why)));
    }
}

std::unique_ptr<QCInputStream> QCFolderSyncProvider::inputStreamForFile(const QCSyncFilePtr &file)
{
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    if (absolute.isNull())
        return nullptr;
    // The stream is not opened yet, so a missing file shows only when the caller opens it.
    return std::make_unique<QCFileInputStream>(absolute);
}

std::unique_ptr<QCOutputStream> QCFolderSyncProvider::outputStreamForFile(const QCSyncFilePtr &file, bool append)
{
    const QString absolute = file ? absolutePathForRelativePath(file->path()) : QString();
    if (absolute.isNull() || absolute == m_localPath)
        return nullptr;
    return std::make_unique<QCFileOutputStream>(absolute, append);
}

bool QCFolderSyncProvider::createSymbolicLinkAtPath(const QString &path, const QString &destinationPath)
{
    const QString absolute = absolutePathForRelativePath(path);
    if (absolute.isNull() || absolute == m_localPath)
        return false;
    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat info;
    // A link that changed is made again; anything else in the way stays.
    if (::lstat(encoded.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(encoded.constData());
    // The destination is stored as given: it is not resolved against the local folder and need not
    // exist. symlink does not overwrite, so anything still at the path makes this fail.
    return ::symlink(QFile::encodeName(destinationPath).constData(), encoded.constData()) == 0;
}

QString QCFolderSyncProvider::destinationOfSymbolicLinkAtPath(const QString &path)
{
    const QString absolute = absolutePathForRelativePath(path);
    if (absolute.isNull())
        return QString();
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(absolute).constData(), target.data(), target.size());
    // readlink adds no terminating zero, so its length cuts the buffer. It fails on anything but a
    // link, and the result is then a null string.
    return length < 0 ? QString() : QFile::decodeName(target.left(length));
}

bool QCFolderSyncProvider::isFileReadWrite(const QCSyncFilePtr &file)
{
    const QVariantMap attributes = fileAttributesForFile(file);
    // Only the owner's bits count: 0644 & 0600 is 0600 and passes, while 0444 & 0600 is 0400 and
    // does not. The check for empty attributes covers a missing file.
    return !attributes.isEmpty() && (attributes.value(NSFilePosixPermissions).toUInt() & 0600) == 0600;
}

bool QCFolderSyncProvider::isFileReadOnly(const QCSyncFilePtr &file)
{
    const QVariantMap attributes = fileAttributesForFile(file);
    const uint mode = attributes.value(NSFilePosixPermissions).toUInt();
    // 0444 passes and 0644 does not. A mode of 0200 or 0000 is neither read-only nor read-write,
    // so the two tests are not opposites.
    return !attributes.isEmpty() && (mode & 0400) && !(mode & 0200);
}

bool QCFolderSyncProvider::setPermissions(const QCSyncFilePtr &file, uint mode)
{
    // For a link this can return true without any change, because setAttributes skips permissions
    // there.
    return setFileAttributes({{NSFilePosixPermissions, mode}}, file);
}

bool QCFolderSyncProvider::makeFileReadWrite(const QCSyncFilePtr &file)
{
    return setPermissions(file, 0644);
}

bool QCFolderSyncProvider::makeFileReadOnly(const QCSyncFilePtr &file)
{
    // 0444 has the owner's read bit without the write bit, which is what isFileReadOnly tests.
    return setPermissions(file, 0444);
}
