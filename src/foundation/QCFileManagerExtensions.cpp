/*
 * Answers questions about folders, volumes and Unix permissions, creates folder chains and copies
 * regular files. The volume lookups go through volumeOf, and the three permission checks share
 * hasPermission, which asks about the volume first and looks at mode bits only if the volume keeps
 * owners. The ownership override is state shared by the whole process and guarded by a mutex.
 * copyRegularFile gets its source from openRegularFileForReading, and both report a failure
 * through the optional `why`.
 */
#include "foundation/QCFileManagerExtensions.h"

#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kUnknownOwner = 99;

std::mutex g_overrideLock;
std::function<bool(const QString &)> g_ignoreOwnershipOverride;

QStorageInfo volumeOf(const QString &path)
{
    // A missing path, or a link whose target is missing, yields an invalid QStorageInfo, which the
    // callers turn into a null string or false.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QStorageInfo();
    QStorageInfo info(path);
    return info.isValid() ? info : QStorageInfo();
}

bool fileSystemKeepsNoOwners(const QString &type)
{
    // The comparison is exact and case-sensitive, so an added type must be spelled just as the
    // system reports it.
    static const QStringList types = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "cifs", "smb3", "smbfs"};
    return types.contains(type);
}
} // namespace

bool QCFileManagerExtensions::isFolderAtPath(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

bool QCFileManagerExtensions::isHiddenFileAtPath(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

QString QCFileManagerExtensions::fsTypeForFolder(const QString &path)
{
    const QStorageInfo volume = volumeOf(path);
    return volume.isValid() ? QString::fromLatin1(volume.fileSystemType()) : QString();
}

QString QCFileManagerExtensions::mountPathForFolder(const QString &path)
{
    const QStorageInfo volume = volumeOf(path);
    return volume.isValid() ? volume.rootPath() : QString();
}

bool QCFileManagerExtensions::isValidMountPoint(const QString &path)
{
    const QString mount = mountPathForFolder(path);
    // Cleaning both sides makes "/mnt/x/" equal "/mnt/x". Links are not resolved, so a link to a
    // mount point is not one itself.
    return !mount.isNull() && QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == QDir::cleanPath(mount);
}

bool QCFileManagerExtensions::hasIgnoreOwnership(const QString &path)
{
    if (path.isNull())
        return false;
    {
        // The lock is held while the override runs. The override must therefore not call
        // hasIgnoreOwnership or setIgnoreOwnershipOverride, since std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard lock(g_overrideLock);
        if (g_ignoreOwnershipOverride)
            return g_ignoreOwnershipOverride(path);
    }
    const QStorageInfo volume = volumeOf(path);
    return volume.isValid() && fileSystemKeepsNoOwners(QString::fromLatin1(volume.fileSystemType()));
}

void QCFileManagerExtensions::setIgnoreOwnershipOverride(std::function<bool(const QString &)> override)
{
    std::lock_guard lock(g_overrideLock);
    // True only on the step from no override to one, so replacing an override does not register a
    // second reset. After a reset has emptied it, the next override registers again.
    const bool registerReset = !g_ignoreOwnershipOverride && override;
    g_ignoreOwnershipOverride = std::move(override);
    if (registerReset)
        SingletonRegistry::registerReset([] {
            std::lock_guard resetLock(g_overrideLock);
            g_ignoreOwnershipOverride = nullptr;
        });
}

// Takes the permission as its owner bit and shifts it to the class that applies: S_IRUSR is 0400,
// the group bit 0040 (>> 3) and the bit for others 0004 (>> 6). The first matching class decides
// alone, so with mode 0077 the owner is refused even though everyone else is allowed.
bool QCFileManagerExtensions::hasPermission(uid_t user, gid_t group, const QString &path, const QString &mountPath, mode_t ownerBit)
{
    if (path.isNull())
        return false;
    // Only a null mount path triggers the lookup; an empty one is taken as given.
    const QString mount = mountPath.isNull() ? mountPathForFolder(path) : mountPath;
    if (mount.isNull())
        return false;
    if (hasIgnoreOwnership(mount))
        return true;
    // stat follows links, so the owner and mode of a link's target count.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (st.st_uid == kUnknownOwner)
        return true;
    if (st.st_uid == user)
        return st.st_mode & ownerBit;
    if (st.st_gid == group)
        return st.st_mode & (ownerBit >> 3);
    return st.st_mode & (ownerBit >> 6);
}

bool QCFileManagerExtensions::userGroupHasReadPermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath)
{
    return hasPermission(user, group, path, mountPath, S_IRUSR);
}

bool QCFileManagerExtensions::userGroupHasWritePermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath)
{
    return hasPermission(user, group, path, mountPath, S_IWUSR);
}

bool QCFileManagerExtensions::userGroupHasExecutePermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath)
{
    return hasPermission(user, group, path, mountPath, S_IXUSR);
}

bool QCFileManagerExtensions::createDirectories(const QString &relativePath, const QString &directory, const QVariantMap &attributes)
{
    Q_ASSERT_X(!relativePath.isNull(), "createDirectories", "Invalid parameter not satisfying: relativePath");
    Q_ASSERT_X(!directory.isNull(), "createDirectories", "Invalid parameter not satisfying: directory");
    // Q_ASSERT_X vanishes in release builds, so the same conditions are tested again here.
    if (relativePath.isNull() || directory.isNull())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(directory).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;

    // To lchown an ID of -1 means "leave unchanged", which lets owner and group be given
    // separately.
    const uid_t owner = attributes.contains(NSFileOwnerAccountID) ? uid_t(attributes.value(NSFileOwnerAccountID).toLongLong()) : uid_t(-1);
    const gid_t group = attributes.contains(NSFileGroupOwnerAccountID) ? gid_t(attributes.value(NSFileGroupOwnerAccountID).toLongLong()) : gid_t(-1);
    const mode_t mode = attributes.contains(NSFilePosixPermissions) ? mode_t(attributes.value(NSFilePosixPermissions).toUInt()) : 0777;

    QString current = directory;
    // Works from the top down, since mkdir needs the parent: "a//b/" below "/srv" makes "/srv/a",
    // then "/srv/a/b". Folders made before a failure stay.
    for (const QString &component : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(current);
        // Whatever already exists under this name keeps its mode and owner. If it is a plain file,
        // the mkdir for the next component fails.
        if (::lstat(native.constData(), &st) == 0)
            continue;
        if (::mkdir(native.constData(), mode) != 0)
            return false;
        if (attributes.contains(NSFilePosixPermissions))
            ::chmod(native.constData(), mode); // the umask must not narrow an explicit mode
        // A failed change of owner is only logged; the folder exists and the loop goes on.
        if ((owner != uid_t(-1) || group != gid_t(-1)) && ::lchown(native.constData(), owner, group) != 0)
            QCLogger::sharedLogger().logMessage(QStringLiteral("Cannot change the owner of %1: %2").arg(current, QString::fromLocal8Bit(strerror(errno))), 2);
    }
    return true;
}

std::unique_ptr<QFile> QCFileManagerExtensions::openRegularFileForReading(const QString &path, QString *why)
{
    // Gives each failure the same exit: it stores the reason if the caller wants one and returns
    // null.
    auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<QFile>();
    };
    // Non-blocking: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The check is made on the open descriptor, not on the path, so the item examined is the one
    // that will be read even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("%1 is not a file or a folder").arg(path));
    }
    // Reads of a regular file never wait; the flag goes all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle gives the descriptor to the QFile, which closes it when the caller drops the
    // pointer. A QFile opened this way knows no file name, so messages must use `path`.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(QStringLiteral("%1 cannot be read: %2").arg(path, file->errorString()));
    }
    return file;
}

bool QCFileManagerExtensions::copyRegularFile(const QString &from, const QString &to, QString *why)
{
    // Opened before the target, so a refused source leaves an existing target untouched instead of
    // truncated.
    const std::unique_ptr<QFile> source = openRegularFileForReading(from, why);
    if (!source)
        return false;
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (why)
            *why = QStringLiteral("%1 cannot be written: %2").arg(to, target.errorString());
        return false;
    }
    // Left uninitialised because read() fills it, and only the bytes just read are written out.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source->read(buffer.data(), buffer.size());
        if (read < 0) {
            if (why)
                *why = QStringLiteral("%1 cannot be read: %2").arg(from, source->errorString());
            target.remove();
            return false;
        }
        if (read == 0)
            break;
        // A short write counts as a failure, and the partial target is removed, as it is after a
        // read error.
        if (target.write(buffer.constData(), read) != read) {
            if (why)
                *why = QStringLiteral("%1 cannot be written: %2").arg(to, target.errorString());
            target.remove();
            return false;
        }
    }
    // Carries over the permissions only, not the owner or the times.
    target.setPermissions(QFileInfo(from).permissions());
    return true;
}
