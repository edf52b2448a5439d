// What a node answers about itself: its attributes, the folder browser's
// information and resources, and the extended attributes programs set.
#include "disk/QGDocsFileSystemNode.h"

#include "disk/QCErrorPOSIX.h"
#include "foundation/QCFileManagerExtensions.h"
#include "sync/QCFileAttributes.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The folder browser's flag for an item with a custom icon.
constexpr int kHasCustomIconFinderFlag = 0x400;

// The helper's user and group, which own every document that has no local file.
const qint64 kUserID = qint64(::getuid());
const qint64 kGroupID = qint64(::getgid());

} // namespace

QVariantMap QGDocsFileSystemNode::attributes()
{
    // One look at the local file: what it is, or that there is none.
    const QString path = localPath();
    QVariantMap attributes = path.isEmpty() ? QVariantMap() : QCFileAttributes::attributesOfItemAtPath(path);
    // A link counts as the local file only when what it leads to exists.
    const bool local = !attributes.isEmpty()
        && (attributes.value(NSFileType) != NSFileTypeSymbolicLink || QFileInfo::exists(path));
    if (!local)
        attributes.clear();
    bool folder = false;
    {
        std::lock_guard lock(m_mutex);
        folder = m_isFolder;
        attributes.insert(NSFileType, folder ? NSFileTypeDirectory : NSFileTypeRegular);
        attributes.insert(NSFilePosixPermissions, qint64(folder ? 0755 : (m_isReadOnly ? 0444 : 0644)));
        if (!local) {
            if (m_creationDate.isValid())
                attributes.insert(NSFileCreationDate, m_creationDate);
            if (m_lastModificationDate.isValid())
                attributes.insert(NSFileModificationDate, m_lastModificationDate);
            attributes.insert(NSFileOwnerAccountID, kUserID);
            attributes.insert(NSFileGroupOwnerAccountID, kGroupID);
            attributes.insert(NSFileSize, qMax<qint64>(m_remoteSize, 0));
        }
    }
    const QDateTime given = volumeModificationDate();
    if (given.isValid())
        attributes.insert(NSFileModificationDate, given);
    // Answered afresh every time: kept, a copy per listed document would
    // only add up with every listing of a large folder.
    return attributes;
}

bool QGDocsFileSystemNode::setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error)
{
    bool readOnly = false;
    {
        std::lock_guard lock(m_mutex);
        readOnly = m_isReadOnly;
    }
    const bool resizes = attributes.contains(NSFileSize);
    // The node reports 0444: its file must not change through the volume either.
    if (resizes && readOnly) {
        setError(error, QCErrorPOSIX::posixErrorPermissionDenied());
        return false;
    }
    const int fd = fileDescriptorOfHandle(handle);
    if (resizes) {
        bool ok = false;
        const qint64 size = attributes.value(NSFileSize).toLongLong(&ok);
        if (!ok || size < 0) {
            setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
            return false;
        }
        // There is no file to give a size to: saying yes would lose the write.
        if (fd < 0 && !isLocal()) {
            setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
            return false;
        }
        const int result = fd >= 0 ? ::ftruncate(fd, static_cast<off_t>(size))
                                   : ::truncate(QFile::encodeName(localPath()).constData(), static_cast<off_t>(size));
        if (result != 0) {
            setError(error, errorForLastSystemCall());
            return false;
        }
    }
    if (!isLocal()) {
        {
            std::lock_guard lock(m_mutex);
            if (attributes.contains(NSFileCreationDate))
                m_creationDate = attributes.value(NSFileCreationDate).toDateTime();
        }
        // Kept by the volume: the next listing of the server's dates must not undo it.
        if (attributes.contains(NSFileModificationDate))
            setVolumeModificationDate(attributes.value(NSFileModificationDate).toDateTime());
        return true;
    }

    const QString path = localPath();
    // Linux files have no BSD flags to set; none is the only value they take.
    if (attributes.contains(kGMUserFileSystemFileFlagsKey) && attributes.value(kGMUserFileSystemFileFlagsKey).toLongLong() != 0) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    QVariantMap rest = attributes;
    rest.remove(NSFileSize);
    rest.remove(kGMUserFileSystemFileFlagsKey);
    errno = 0;
    if (!QCFileAttributes::setAttributes(rest, path)) {
        setError(error, QCErrorPOSIX::errorWithPOSIXCode(errno != 0 ? errno : EPERM));
        return false;
    }
    return true;
}

// --- the volume's modification date --------------------------------------------

QGDocsFileSystemNode::FileStamp QGDocsFileSystemNode::fileStampOf(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec)};
}

QDateTime QGDocsFileSystemNode::volumeModificationDate()
{
    QString path;
    {
        std::lock_guard lock(m_mutex);
        if (!m_volumeDate)
            return {};
        // A folder's date goes only with the next change of its entries.
        if (m_isFolder)
            return m_volumeDate->date;
        path = m_localPath.text();
    }
    // Looked at without the lock held.
    const FileStamp stamp = fileStampOf(path);
    std::lock_guard lock(m_mutex);
    if (!m_volumeDate || m_isFolder)
        return m_volumeDate ? m_volumeDate->date : QDateTime();
    VolumeDate &given = *m_volumeDate;
    bool changed = false;
    if (stamp.isValid()) {
        // Shown from its local file: the date holds while that is the file
        // it was given for, as it was then.
        if (!given.file.isValid())
            given.file = stamp;
        changed = stamp != given.file;
    } else if (!m_isPendingNode && !m_renaming.load()) {
        // Shown from the server: until the server lists a newer version. A
        // rename under way gives the server a new date of its own.
        if (!given.serverDate.isValid())
            given.serverDate = m_serverModificationDate;
        changed = m_serverModificationDate.isValid() && m_serverModificationDate > given.serverDate;
    }
    if (changed) {
        m_volumeDate.reset();
        return {};
    }
    return given.date;
}

void QGDocsFileSystemNode::setVolumeDateLocked(const QDateTime &date, const FileStamp &file)
{
    if (!date.isValid()) {
        m_volumeDate.reset();
        return;
    }
    if (!m_volumeDate)
        m_volumeDate = std::make_unique<VolumeDate>();
    m_volumeDate->date = date;
    m_volumeDate->file = file;
    m_volumeDate->serverDate = m_serverModificationDate;
}

void QGDocsFileSystemNode::setVolumeModificationDate(const QDateTime &date)
{
    const FileStamp stamp = fileStampOf(localPath());
    std::lock_guard lock(m_mutex);
    setVolumeDateLocked(date, stamp);
}

void QGDocsFileSystemNode::setLocalPathWithVolumeModificationDate(const QString &path, const QDateTime &date)
{
    const FileStamp stamp = fileStampOf(path);
    const QGDocsFileSystemSplitString split = splitPath(path);
    std::lock_guard lock(m_mutex);
    m_localPath = split;
    setVolumeDateLocked(date, stamp);
}

void QGDocsFileSystemNode::noteEntriesChanged(const QDateTime &date)
{
    std::lock_guard lock(m_mutex);
    setVolumeDateLocked(date, FileStamp());
    m_lastModificationDate = date;
}

void QGDocsFileSystemNode::forgetVolumeModificationDate()
{
    std::lock_guard lock(m_mutex);
    m_volumeDate.reset();
}

void QGDocsFileSystemNode::rebaseVolumeModificationDate(const QDateTime &serverDate)
{
    const FileStamp stamp = fileStampOf(localPath());
    std::lock_guard lock(m_mutex);
    if (!m_volumeDate)
        return;
    m_volumeDate->file = stamp;
    m_volumeDate->serverDate = serverDate.isValid() ? serverDate : m_serverModificationDate;
}

// Both made afresh from the node's icon: kept, a dictionary per document asked.
QVariantMap QGDocsFileSystemNode::finderAttributes(QCError *)
{
    std::lock_guard lock(m_mutex);
    QVariantMap attributes;
    if (m_customIcon || !extrasSoFar().customIconData.isNull())
        attributes.insert(kGMUserFileSystemFinderFlagsKey, kHasCustomIconFinderFlag);
    return attributes;
}

QVariantMap QGDocsFileSystemNode::resourceAttributes(QCError *)
{
    std::lock_guard lock(m_mutex);
    QVariantMap attributes;
    if (!m_isFolder)
        return attributes;
    if (const QByteArray icon = customIconDataNoLock(); !icon.isNull())
        attributes.insert(kGMUserFileSystemCustomIconDataKey, icon);
    return attributes;
}

QVariantMap QGDocsFileSystemNode::fileSystemAttributes(QCError *)
{
    return {};
}

QStringList QGDocsFileSystemNode::extendedAttributes(QCError *) const
{
    std::lock_guard lock(m_mutex);
    QStringList names = extrasSoFar().extendedAttributes.keys();
    names.sort();
    return names;
}

std::optional<QByteArray> QGDocsFileSystemNode::valueOfExtendedAttribute(const QString &name, qint64, QCError *) const
{
    std::lock_guard lock(m_mutex);
    const QHash<QString, QByteArray> &attributes = extrasSoFar().extendedAttributes;
    const auto found = attributes.constFind(name);
    if (found == attributes.constEnd())
        return std::nullopt;
    return *found;
}

bool QGDocsFileSystemNode::setExtendedAttribute(const QString &name, const QByteArray &value, qint64, int options, QCError *error)
{
    std::lock_guard lock(m_mutex);
    const bool exists = extrasSoFar().extendedAttributes.contains(name);
    if ((options & XATTR_CREATE) && exists) {
        setError(error, QCErrorPOSIX::posixErrorFileExists());
        return false;
    }
    if ((options & XATTR_REPLACE) && !exists) {
        setError(error, QCErrorPOSIX::errorWithPOSIXCode(ENODATA));
        return false;
    }
    extras().extendedAttributes.insert(name, value);
    return true;
}

bool QGDocsFileSystemNode::removeExtendedAttribute(const QString &name, QCError *)
{
    std::lock_guard lock(m_mutex);
    return m_extras && m_extras->extendedAttributes.remove(name);
}
