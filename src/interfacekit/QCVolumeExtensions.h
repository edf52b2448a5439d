#pragma once

#include "platform/MountTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Network volumes and disks: mounting shares through the system's mount
// tools, unmounting the user's mounts, and what the mount table and the
// kernel's block-device tree tell about the volume holding a path (its
// mount point, name, and whether it lives on an internal or an external
// disk or in a disk image).
//
// Everything is read afresh on each call; nothing is cached. The places read
// and the folders the tools are looked up in come from Settings, so a caller
// (or a test) can point them at a fixture.
class QCVolumeExtensions {
public:
    struct Settings {
        // The kernel's mount table of this process.
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        // The root of the kernel's device tree ("dev/block/MAJ:MIN", "class/block/NAME").
        QString sysfsRoot = QStringLiteral("/sys");
        // Where the links from file-system labels to their devices live.
        QString diskByLabelFolder = QStringLiteral("/dev/disk/by-label");
        // Where the mount and unmount tools are looked up, in this order.
        QStringList toolFolders = {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin"),
                                   QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin"),
                                   QStringLiteral("/usr/local/bin")};
    };

    // One line of the mount table, with its escapes undone.
    using MountEntry = ::MountEntry;

    // What is known about the block device under a volume. `internal` is
    // unknown for devices that are neither a disk nor made of disks (a disk
    // image, a RAM disk); `ejectable` likewise.
    struct DiskDescription {
        QString deviceName; // "sdb1"
        QString deviceNode; // "/dev/sdb1"
        QString wholeDiskName; // "sdb"
        bool removable = false;
        std::optional<bool> internal;
        std::optional<bool> ejectable;
        bool isDiskImage = false;
        QString mountPoint; // empty when the device is not mounted
        QString volumeName; // empty when unknown
    };

    QCVolumeExtensions();
    explicit QCVolumeExtensions(Settings settings);

    const Settings &settings() const { return m_settings; }

    // The tool that mounts shares of the protocol, compared exactly (lower
    // case): "smb" mount.cifs, "webdav" mount.davfs, "ftp" curlftpfs, "afp"
    // mount_afp. Nothing (and a log line) for another protocol or when its
    // tool is not installed.
    std::optional<QString> mountToolForProto(const QString &proto) const;
    // Runs the protocol's tool with the connection string and the
    // destination as its two arguments, waits for it, and answers whether it
    // ended with status 0. False without starting anything when there is no
    // tool or an argument is empty or starts with "-" (the tool would read
    // it as an option).
    bool mount(const QString &proto, const QString &connectionString, const QString &destination) const;
    // Unmounts the volume mounted at `path` (a final link is not followed):
    // a FUSE mount with "fusermount3 -u", any other with "umount". Only a
    // mount point of the mount table is passed to a tool. After a successful
    // unmount the mount-point folder is removed when empty; after a failure
    // it is left as it is, since the volume may still be mounted there.
    void unmountPath(const QString &path) const;
    // unmountPath() for every folder or link in `folder`, in the order the
    // listing gives.
    void unmountAll(const QString &folder) const;

    // The mount table; empty (and a log line) when it cannot be read.
    QList<MountEntry> mountTable() const;
    // The entry of the volume that holds the existing `path`: the visible
    // mount whose mount point is the longest prefix of the canonical path,
    // compared by path components. Nothing for a path that does not exist
    // or lies under no mount.
    std::optional<MountEntry> mountEntryForPath(const QString &path) const;

    // The URL of the folder where the volume holding `path` is mounted
    // ("file:///media/user/USB%20STICK/"), or nothing as above.
    std::optional<QUrl> URLForFolder(const QString &path) const;
    // The name of the volume holding `path`, or nothing as above: the file
    // system's label; for a network or FUSE volume its source's last
    // component (a share or an fsname); else the mount point's last
    // component ("/" for the root).
    std::optional<QString> volumeNameForPath(const QString &path) const;

    // The block device under the volume holding `path`; nothing when the
    // path is empty, lies under no mount, or its file system has no block
    // device (tmpfs, FUSE, overlay, network shares).
    std::optional<DiskDescription> copyDADiskDescription(const QString &path) const;
    // The description of the block device of that name ("sdb1" or
    // "/dev/sdb1"); nothing when there is none.
    std::optional<DiskDescription> diskDescriptionForDevice(const QString &deviceName) const;
    bool isInDiskImage(const QString &path) const;
    bool isOnExternalDisk(const QString &path) const;
    bool isOnInternalDisk(const QString &path) const;
    // The volume name of the block device of that name ("sdb1" or
    // "/dev/sdb1"), or nothing when it has none or there is no such device.
    std::optional<QString> deviceNameWithMountPath(const QString &bsdName) const;

private:
    QString toolPath(const QString &name) const;
    QString labelForDevice(const QString &deviceName) const;
    QString volumeNameForEntry(const MountEntry &entry, const QString &deviceName) const;
    // The description of the device whose sysfs folder is `deviceFolder`
    // (canonical), mounted as `entry` when given.
    std::optional<DiskDescription> describeSysfsDevice(const QString &deviceFolder, const std::optional<MountEntry> &entry) const;

    Settings m_settings;
};
