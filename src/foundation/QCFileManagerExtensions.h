#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <sys/types.h>

// Attribute keys understood by createDirectories().
inline const QString NSFileOwnerAccountID = QStringLiteral("NSFileOwnerAccountID");
inline const QString NSFileGroupOwnerAccountID = QStringLiteral("NSFileGroupOwnerAccountID");
inline const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");

// Folder, volume and permission facts for the upload code.
class QFile;

class QCFileManagerExtensions {
public:
    // True when the item itself (a link is not followed) is a directory.
    static bool isFolderAtPath(const QString &path);
    // True when the last path component begins with ".".
    static bool isHiddenFileAtPath(const QString &path);
    // The file-system type of the volume holding `path` (such as ext4); null
    // for a null path or an unreadable one.
    static QString fsTypeForFolder(const QString &path);
    // The mount point of that volume; null as above.
    static QString mountPathForFolder(const QString &path);
    static bool isValidMountPoint(const QString &path);
    // True when the volume keeps no owners (FAT, exFAT, NTFS, SMB shares):
    // everyone may do everything there.
    static bool hasIgnoreOwnership(const QString &path);

    // Whether `user` of `group` may read, write or execute the item at `path`:
    // always on a volume that ignores ownership and for items of the unknown
    // owner (user ID 99); otherwise the owner, group or other bit of its mode.
    // `mountPath` names the volume when known (null: looked up).
    static bool userGroupHasReadPermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath);
    static bool userGroupHasWritePermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath);
    static bool userGroupHasExecutePermissionMountPath(uid_t user, gid_t group, const QString &path, const QString &mountPath);

    // Creates the missing folders of `relativePath` below `directory` (which
    // must exist), each with the attributes' permissions and, when given,
    // owner and group (links are not followed). Existing folders are passed over.
    static bool createDirectories(const QString &relativePath, const QString &directory, const QVariantMap &attributes);

    // Opens the regular file at `path` (a link is followed) for reading, never
    // waiting on the way: a pipe, socket or device is refused before a byte of
    // it is read, and a pipe without a writer does not hold the caller. Null,
    // with the reason in `why`, for anything else or a file that cannot be opened.
    static std::unique_ptr<QFile> openRegularFileForReading(const QString &path, QString *why = nullptr);
    // Copies the regular file at `from` (opened as above) over `to`.
    static bool copyRegularFile(const QString &from, const QString &to, QString *why = nullptr);

    // Tests replace the ownership question for volumes they cannot mount; an
    // empty function restores the real one.
    static void setIgnoreOwnershipOverride(std::function<bool(const QString &mountPath)> override);

private:
    static bool hasPermission(uid_t user, gid_t group, const QString &path, const QString &mountPath, mode_t ownerBit);
};
