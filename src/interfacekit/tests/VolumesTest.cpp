// Network volumes and disks over a fixture mount table, device tree and
// label folder, with stand-in mount and unmount tools (shell scripts that
// record how they were called): nothing is mounted or unmounted for real.
#include "dataapi/tests/QtPrinters.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCVolumeExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A file that cannot be opened reads as empty, so a record that no tool has written looks like a
// record with no lines.
QByteArray volumesReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folders above the file first, then replaces its content. A failed ASSERT returns only
// from this helper, and it needs a void function; the calling test goes on, marked as failed.
void volumesWriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The target is stored as given, so a relative one is resolved from the folder of the link and not
// from the working directory. An existing link of the same name makes this fail.
void volumesLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// A stand-in tool: appends its argument count and arguments, one a line, to
// `record`, then exits with `code` (or with 1 when an argument contains "busy").
void volumesWriteTool(const QString &path, const QString &record, int code)
{
    // The script writes the count first and then each argument on its own line, which shows
    // whether a path with blanks arrived whole. It appends, so several calls add up in one record.
    // Recording comes before the "busy" check, so a call that fails leaves its lines too. The "%s"
    // of printf is untouched by arg(), which replaces only numbered places.
    volumesWriteFile(path, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '%1'\n"
                                          "case \"$*\" in *busy*) exit 1;; esac\nexit %2\n")
                               .arg(record)
                               .arg(code)
                               .toUtf8());
    // Without the execute permission the script would not count as a tool.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Sends the log to a file in the home folder, so that a test can read messages back through
// logContents(). Call it before the code whose messages matter.
QString volumesStartLog()
{
    const QString path = QDir::home().filePath(QStringLiteral("volumes.log"));
    QCLogger::sharedLogger().setLogFilePath(path);
    QCLogger::sharedLogger().setLogLevel(1);
    return path;
}

// A machine in a folder: a mount table, a device tree and the label links,
// with the mount points made as folders.
class VolumesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Symbolic links in the home path are resolved first, so that paths in the mount table
        // equal the resolved form of the paths looked up.
        root = QFileInfo(QDir::homePath()).canonicalFilePath() + QStringLiteral("/machine");
        sys = root + QStringLiteral("/sys");
        // The sticks and the internal disk differ in their device path: "usb2" appears in this one
        // and the next, and not in the "ata1" one. The "removable" flag could not tell them all
        // apart, as sdc has 0 just like sda.
        const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block");
        const QString usbDisk = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/target7:0:0/7:0:0:0/block");
        // Reused below for the link from dm-0 to its partition. That link climbs four folders,
        // from "slaves" up to "devices", so the leading "devices/" is cut off there.
        const QString ata = QStringLiteral("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block");
        struct Device {
            QString folder; // below sys
            QString number;
            bool partition;
            // Stays empty for partitions, which get a "partition" file instead. Whether sdb1 is
            // removable can therefore be learned only from its parent sdb.
            QString removable; // of a whole disk
        } const devices[] = {
            {usb + QStringLiteral("/sdb"), QStringLiteral("8:16"), false, QStringLiteral("1")},
            {usb + QStringLiteral("/sdb/sdb1"), QStringLiteral("8:17"), true, {}},
            {usbDisk + QStringLiteral("/sdc"), QStringLiteral("8:32"), false, QStringLiteral("0")},
            {usbDisk + QStringLiteral("/sdc/sdc1"), QStringLiteral("8:33"), true, {}},
            {ata + QStringLiteral("/sda"), QStringLiteral("8:0"), false, QStringLiteral("0")},
            {ata + QStringLiteral("/sda/sda1"), QStringLiteral("8:1"), true, {}},
            {ata + QStringLiteral("/sda/sda2"), QStringLiteral("8:2"), true, {}},
            {ata + QStringLiteral("/sda/sda3"), QStringLiteral("8:3"), true, {}},
            {QStringLiteral("devices/virtual/block/loop0"), QStringLiteral("7:0"), false, QStringLiteral("0")},
            {QStringLiteral("devices/virtual/block/dm-0"), QStringLiteral("254:0"), false, QStringLiteral("0")},
        };
        for (const Device &device : devices) {
            const QString folder = sys + QLatin1Char('/') + device.folder;
            volumesWriteFile(folder + QStringLiteral("/dev"), device.number.toUtf8() + '\n');
            if (device.partition)
                volumesWriteFile(folder + QStringLiteral("/partition"), "1\n");
            else
                volumesWriteFile(folder + QStringLiteral("/removable"), device.removable.toUtf8() + '\n');
            // The kernel's links are relative to their own folders.
            const QString name = QFileInfo(folder).fileName();
            // Gives a way from the number in the mount table to the device: "dev/block/8:17"
            // climbs two folders to the root of the tree and then goes down to the folder of sdb1.
            volumesLink(QStringLiteral("../../") + device.folder, sys + QStringLiteral("/dev/block/") + device.number);
            volumesLink(QStringLiteral("../../") + device.folder, sys + QStringLiteral("/class/block/") + name);
        }
        // This file is what marks loop0 as a disk image; its "removable" flag is 0, the same as
        // for the internal disk.
        volumesWriteFile(sys + QStringLiteral("/devices/virtual/block/loop0/loop/backing_file"), "/home/user/disk.img\n");
        // The logical volume lies on the internal disk's third partition.
        volumesLink(QStringLiteral("../../../../") + ata.mid(int(qstrlen("devices/"))) + QStringLiteral("/sda/sda3"),
                    sys + QStringLiteral("/devices/virtual/block/dm-0/slaves/sda3"));

        labels = root + QStringLiteral("/dev/disk/by-label");
        // The link's name holds the blank as the four characters \x20, so a reader must decode it
        // to get "USB STICK". The targets do not exist in the fixture, so a label has to be
        // matched by the target's name and not by opening it.
        volumesLink(QStringLiteral("../../sdb1"), labels + QStringLiteral("/USB\\x20STICK"));
        volumesLink(QStringLiteral("../../sda1"), labels + QStringLiteral("/Data"));

        const QString r = root;
        // Each "%1" is filled by the single arg() call. The first row has the extra field
        // "shared:1" before the lone dash and the others have none, so the type and source must be
        // found from the dash and not by a fixed position. Blanks are written as \040. Rows 42 and
        // 43 share the number 8:1 because one is a bind mount of the other's file system. Numbers
        // that begin with 0 have no block device. The last row must be skipped without spoiling
        // the rest.
        const QString table = QStringLiteral(
                                  "40 1 8:17 / %1/media/My\\040Disk rw,relatime shared:1 - vfat /dev/sdb1 rw\n"
                                  "41 40 8:2 / %1/media/My\\040Disk/inner rw - ext4 /dev/sda2 rw\n"
                                  "42 1 8:1 / %1/data rw - ext4 /dev/sda1 rw\n"
                                  "43 42 8:1 /sub %1/data/bind rw - ext4 /dev/sda1 rw\n"
                                  "44 1 7:0 / %1/image rw - ext4 /dev/loop0 rw\n"
                                  "45 1 0:50 / %1/fuse rw,nosuid,nodev - fuse.cordwyn Tarndisk rw,user_id=1000,group_id=1000\n"
                                  "46 1 0:51 / %1/share rw - cifs //server/Team\\040Share rw\n"
                                  "47 1 8:33 / %1/backup rw - ext4 /dev/sdc1 rw\n"
                                  "48 1 254:0 / %1/lvm rw - ext4 /dev/mapper/vg-home rw\n"
                                  "49 1 8:3 / %1/stack/deep rw - ext4 /dev/sda3 rw\n"
                                  "50 1 0:52 / %1/stack rw - tmpfs tmpfs rw\n"
                                  "malformed line\n")
                                  .arg(r);
        mountInfo = root + QStringLiteral("/mountinfo");
        volumesWriteFile(mountInfo, table.toUtf8());
        for (const char *folder : {"media/My Disk/docs", "media/My Disk/inner/x", "media/My Diskette", "data/bind/f", "image/a",
                                   "fuse", "share/docs", "backup", "lvm", "stack/deep", "plain"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
        volumesWriteFile(root + QStringLiteral("/media/My Disk/docs/file.txt"), "text");
    }

    // Points every lookup at the fixture instead of the real machine. Without an argument there
    // are no tool folders, so such an object finds no mount or unmount tool.
    QCVolumeExtensions::Settings settings(const QStringList &toolFolders = {}) const
    {
        QCVolumeExtensions::Settings s;
        s.mountInfoPath = mountInfo;
        s.sysfsRoot = sys;
        s.diskByLabelFolder = labels;
        s.toolFolders = toolFolders;
        return s;
    }

    QString root;
    QString sys;
    QString labels;
    QString mountInfo;
};

// One path with the volume expected for it. All three flags are false for network, FUSE and memory
// file systems, which lie on no disk.
struct VolumeCase {
    const char *path;        // below the fixture's root
    const char *name;        // null: no volume
    const char *mountPoint;  // below the fixture's root
    bool external;
    bool internal;
    bool image;
};

TEST_F(VolumesFixture, NamesAndPlacesTheVolumeOfAPath)
{
    // A volume without a label takes the last part of its mount point, as "inner" does. The
    // logical volume counts as internal only because its link leads to sda3. A disk image is
    // neither external nor internal. A path that does not exist has no volume, even when its
    // parent folder has one.
    const VolumeCase cases[] = {
        {"media/My Disk", "USB STICK", "media/My Disk", true, false, false},
        {"media/My Disk/docs/file.txt", "USB STICK", "media/My Disk", true, false, false},
        {"media/My Disk/inner", "inner", "media/My Disk/inner", false, true, false},
        {"media/My Disk/inner/x", "inner", "media/My Disk/inner", false, true, false},
        {"data", "Data", "data", false, true, false},
        // A bind mount shows its file system's label.
        {"data/bind/f", "Data", "data/bind", false, true, false},
        {"image/a", "image", "image", false, false, true},
        // A FUSE volume is named by its fsname, a share by its last component.
        {"fuse", "Tarndisk", "fuse", false, false, false},
        {"share/docs", "Team Share", "share", false, false, false},
        // A USB hard disk is not removable, but it is external.
        {"backup", "backup", "backup", true, false, false},
        {"lvm", "lvm", "lvm", false, true, false},
        // The later mount over "stack" hides the one below it.
        {"stack/deep", "stack", "stack", false, false, false},
        // Prefixes count by whole components.
        {"media/My Diskette", nullptr, nullptr, false, false, false},
        {"plain", nullptr, nullptr, false, false, false},
        {"missing", nullptr, nullptr, false, false, false},
        {"media/My Disk/missing", nullptr, nullptr, false, false, false},
    };
    const QCVolumeExtensions volumes(settings());
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = root + QLatin1Char('/') + QLatin1String(c.path);
        const std::optional<QString> name = volumes.volumeNameForPath(path);
        const std::optional<QUrl> url = volumes.URLForFolder(path);
        if (c.name) {
            EXPECT_EQ(name, std::optional<QString>(QString::fromUtf8(c.name)));
            // The URL names the mount point and not the path asked for, and ends with a slash as a
            // folder's URL does.
            EXPECT_EQ(url, std::optional<QUrl>(QUrl::fromLocalFile(root + QLatin1Char('/') + QLatin1String(c.mountPoint) + QLatin1Char('/'))));
        } else {
            EXPECT_FALSE(name.has_value());
            EXPECT_FALSE(url.has_value());
        }
        EXPECT_EQ(volumes.isOnExternalDisk(path), c.external);
        EXPECT_EQ(volumes.isOnInternalDisk(path), c.internal);
        EXPECT_EQ(volumes.isInDiskImage(path), c.image);
    }
}

TEST_F(VolumesFixture, DescribesDevicesAndNamesThemByDeviceName)
{
    const QCVolumeExtensions volumes(settings());
    // Asks with a folder below the mount point, so the description has to come from the volume
    // that contains it.
    const std::optional<QCVolumeExtensions::DiskDescription> stick = volumes.copyDADiskDescription(root + QStringLiteral("/media/My Disk/docs"));
    ASSERT_TRUE(stick.has_value());
    EXPECT_EQ(stick->deviceName, QStringLiteral("sdb1"));
    EXPECT_EQ(stick->deviceNode, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(stick->wholeDiskName, QStringLiteral("sdb"));
    // The partition has no flag of its own here; the value 1 comes from the whole disk, sdb.
    EXPECT_TRUE(stick->removable);
    EXPECT_EQ(stick->ejectable, std::optional<bool>(true));
    EXPECT_EQ(stick->mountPoint, root + QStringLiteral("/media/My Disk"));
    const std::optional<QCVolumeExtensions::DiskDescription> image = volumes.copyDADiskDescription(root + QStringLiteral("/image"));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->isDiskImage);
    // Left unset and not false: for a disk image the question of internal or external has no
    // answer, and a caller must tell that from "external".
    EXPECT_FALSE(image->internal.has_value());
    EXPECT_FALSE(volumes.copyDADiskDescription(root + QStringLiteral("/fuse")).has_value());

    // A name works with or without "/dev/" in front. The label comes first, then the name of the
    // mount point, as for loop0 and dm-0. The name with "../" is refused although a device called
    // sda1 exists.
    const struct {
        const char *device;
        const char *name;
    } cases[] = {
        {"sdb1", "USB STICK"},
        {"/dev/sda1", "Data"},
        {"loop0", "image"},
        {"dm-0", "lvm"},
        // A whole disk without a label or a mount has no volume name.
        {"sda", nullptr},
        {"sdz9", nullptr},
        {"../sda1", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        const std::optional<QString> name = volumes.deviceNameWithMountPath(QString::fromUtf8(c.device));
        EXPECT_EQ(name, c.name ? std::optional<QString>(QString::fromUtf8(c.name)) : std::nullopt);
    }
}

TEST_F(VolumesFixture, RefusesAnEmptyPathAndAMissingMountTable)
{
    volumesStartLog();
    const QCVolumeExtensions volumes(settings());
    // An empty path is refused with a logged message and does not fall back on the working
    // directory or the root.
    EXPECT_FALSE(volumes.copyDADiskDescription(QString()).has_value());
    EXPECT_FALSE(volumes.isOnInternalDisk(QString()));
    EXPECT_FALSE(volumes.volumeNameForPath(QString()).has_value());
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Invalid parameter not satisfying: path")));

    QCVolumeExtensions::Settings missing = settings();
    // Only the mount table is missing here; the devices and labels remain. Every question then
    // gets a plain "no" or no value, and the log gives the reason.
    missing.mountInfoPath = root + QStringLiteral("/no-mountinfo");
    const QCVolumeExtensions without(missing);
    EXPECT_FALSE(without.volumeNameForPath(root + QStringLiteral("/data")).has_value());
    EXPECT_FALSE(without.isOnInternalDisk(root + QStringLiteral("/data")));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Unable to read the mount table")));
}

TEST(VolumesTest, ReadsThisMachinesMountTable)
{
    // Default settings read the real system, so this test checks only what a running Linux machine
    // with /proc mounted can be expected to have.
    const QCVolumeExtensions volumes;
    const QList<QCVolumeExtensions::MountEntry> table = volumes.mountTable();
    EXPECT_TRUE(std::any_of(table.cbegin(), table.cend(), [](const auto &entry) { return entry.mountPoint == QLatin1String("/"); }));
    // The root already ends with a slash, so no second one may be added to its URL.
    EXPECT_EQ(volumes.URLForFolder(QStringLiteral("/")), std::optional<QUrl>(QUrl(QStringLiteral("file:///"))));
    EXPECT_TRUE(volumes.volumeNameForPath(QDir::homePath()).has_value());
    const std::optional<QCVolumeExtensions::MountEntry> proc = volumes.mountEntryForPath(QStringLiteral("/proc/self"));
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->type, QStringLiteral("proc"));
    // The kernel's own file system has no block device under it.
    EXPECT_FALSE(volumes.copyDADiskDescription(QStringLiteral("/proc/self")).has_value());
}

class VolumesToolsFixture : public VolumesFixture {
protected:
    void SetUp() override
    {
        // Must come first, because it sets the root folder from which the two paths below are
        // built.
        VolumesFixture::SetUp();
        tools = root + QStringLiteral("/tools");
        // All the tools write to this one file, so its absence proves that none of them has run.
        record = root + QStringLiteral("/record");
        for (const char *tool : {"mount.cifs", "mount.davfs", "curlftpfs", "mount_afp", "umount", "fusermount3"})
            volumesWriteTool(tools + QLatin1Char('/') + QLatin1String(tool), record, 0);
    }

    // Skipping empty parts drops the piece after the last line feed. It would drop an empty
    // argument as well, but the count written before the arguments would still include it.
    QStringList recordedLines() const
    {
        return QString::fromUtf8(volumesReadFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString tools;
    QString record;
};

TEST_F(VolumesToolsFixture, FindsTheMountToolOfEachProtocol)
{
    const QString log = volumesStartLog();
    // Only the first folder holding a tool counts; a file that cannot be run is no tool.
    const QString later = root + QStringLiteral("/later");
    // A second mount.cifs stands in a later folder. The expected path lies in the first one, so
    // the order of the folders decides.
    volumesWriteTool(later + QStringLiteral("/mount.cifs"), record, 0);
    const QString notRunnable = root + QStringLiteral("/not-runnable");
    // Written as a plain file without the execute permission, so it must be treated as if the tool
    // were not installed.
    volumesWriteFile(notRunnable + QStringLiteral("/curlftpfs"), "#!/bin/sh\n");
    const QCVolumeExtensions volumes(settings({tools, later}));
    // Protocol names must match exactly: capitals or a trailing blank are not corrected, and both
    // give no tool.
    const struct {
        const char *proto;
        const char *tool;
    } cases[] = {
        {"smb", "mount.cifs"}, {"webdav", "mount.davfs"}, {"ftp", "curlftpfs"}, {"afp", "mount_afp"},
        {"SMB", nullptr},      {"nfs", nullptr},          {"", nullptr},        {"smb ", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.proto);
        EXPECT_EQ(volumes.mountToolForProto(QString::fromUtf8(c.proto)),
                  c.tool ? std::optional<QString>(tools + QLatin1Char('/') + QLatin1String(c.tool)) : std::nullopt);
    }
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("No tool defined for protocol nfs")));

    const QCVolumeExtensions uninstalled(settings({notRunnable}));
    EXPECT_FALSE(uninstalled.mountToolForProto(QStringLiteral("ftp")).has_value());
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("No tool defined for protocol ftp (curlftpfs is not installed)")));
    // Looking for a tool must not start it, so nothing may have been recorded.
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(VolumesToolsFixture, MountsWithExactlyTwoArgumentsAndReportsTheStatus)
{
    volumesStartLog();
    // The blank in the folder's name checks that the destination reaches the tool as one argument
    // and is not split as a shell would do.
    const QString destination = root + QStringLiteral("/mnt/Team Share");
    const QCVolumeExtensions volumes(settings({tools}));
    EXPECT_TRUE(volumes.mount(QStringLiteral("smb"), QStringLiteral("//server/Team Share"), destination));
    EXPECT_EQ(recordedLines(), (QStringList {QStringLiteral("2"), QStringLiteral("//server/Team Share"), destination}));

    // The scripts append, so the lines of the first call must go, or the next count would be six
    // and not three.
    QFile::remove(record);
    // The word "busy" in the address makes the script exit with 1. It has already recorded its
    // call by then: the count and two arguments make three lines.
    EXPECT_FALSE(volumes.mount(QStringLiteral("webdav"), QStringLiteral("https://busy.example/dav"), destination));
    EXPECT_EQ(recordedLines().size(), 3);
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Mount tool exited with code 1")));
}

TEST_F(VolumesToolsFixture, MountStartsNothingWithoutAToolOrWithUnsafeArguments)
{
    volumesStartLog();
    const QString destination = root + QStringLiteral("/mnt/share");
    const QCVolumeExtensions volumes(settings({tools}));
    EXPECT_FALSE(volumes.mount(QStringLiteral("nfs"), QStringLiteral("server:/export"), destination));
    EXPECT_FALSE(QCVolumeExtensions(settings({root + QStringLiteral("/empty")})).mount(QStringLiteral("smb"), QStringLiteral("//s/x"), destination));
    // An argument that starts with a dash would be read by the tool as an option, and an empty one
    // names nothing. Each row spoils one of the two arguments and leaves the other usable, so both
    // must be checked.
    const struct {
        const char *connection;
        const char *destination;
    } refused[] = {
        {"-oremount", "/mnt/share"},
        {"//server/share", "--bind"},
        {"", "/mnt/share"},
        {"//server/share", ""},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.connection);
        EXPECT_FALSE(volumes.mount(QStringLiteral("smb"), QString::fromUtf8(c.connection), QString::fromUtf8(c.destination)));
    }
    // Covers all six calls above: had any of them started a tool, the record would exist.
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("would read it as an option")));
}

TEST_F(VolumesToolsFixture, UnmountsEveryMountPointOfAFolderAndKeepsWhatCouldNotGo)
{
    volumesStartLog();
    const QString mounts = root + QStringLiteral("/mounts");
    for (const char *folder : {"disk", "fuse", "busy", "full/kept", "plain"})
        QDir().mkpath(mounts + QLatin1Char('/') + QLatin1String(folder));
    volumesWriteFile(mounts + QStringLiteral("/file.txt"), "a file is passed over");
    // The link leads to a mount point but is not one itself, so it must be neither followed nor
    // removed.
    volumesLink(mounts + QStringLiteral("/disk"), mounts + QStringLiteral("/link"));
    // Replaces the fixture's table. The row for "full" stands for a mount whose folder still holds
    // something once it is unmounted; "plain" is left out on purpose.
    volumesWriteFile(mountInfo, QStringLiteral("60 1 8:1 / %1/disk rw - ext4 /dev/sda1 rw\n"
                                               "61 1 0:60 / %1/fuse rw - fuse.sshfs host: rw,user_id=0\n"
                                               "62 1 8:17 / %1/busy rw - vfat /dev/sdb1 rw\n"
                                               "63 1 8:2 / %1/full rw - ext4 /dev/sda2 rw\n")
                                    .arg(mounts)
                                    .toUtf8());

    // The tools are called for the mount points only, in the listing's order.
    QStringList expected;
    // The listing is unsorted, so its order depends on the file system. The expected calls are
    // built from the same kind of listing instead of a fixed order.
    for (const QString &name : QDir(mounts).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // A FUSE mount is taken down with "-u" before the path, hence two arguments; the other
        // mounts get the path alone.
        if (name == QLatin1String("fuse"))
            expected << QStringLiteral("2") << QStringLiteral("-u") << mounts + QStringLiteral("/fuse");
        else if (name == QLatin1String("disk") || name == QLatin1String("busy") || name == QLatin1String("full"))
            expected << QStringLiteral("1") << mounts + QLatin1Char('/') + name;
    }

    QCVolumeExtensions(settings({tools})).unmountAll(mounts);

    EXPECT_EQ(recordedLines(), expected);

    // After a successful unmount the empty mount point itself is deleted.
    EXPECT_FALSE(QFileInfo::exists(mounts + QStringLiteral("/disk")));
    EXPECT_FALSE(QFileInfo::exists(mounts + QStringLiteral("/fuse")));
    // The tool failed for this one, so it may still be mounted and its folder must stay.
    EXPECT_TRUE(QFileInfo::exists(mounts + QStringLiteral("/busy")));
    // Its unmount succeeded, but the folder was not empty. Deleting must therefore not go down
    // into folders, or it would take the user's files with it.
    EXPECT_TRUE(QFileInfo::exists(mounts + QStringLiteral("/full/kept")));
    EXPECT_TRUE(QFileInfo::exists(mounts + QStringLiteral("/plain")));
    // isSymLink() looks at the link itself. exists() would follow it to the deleted "disk" folder
    // and report false.
    EXPECT_TRUE(QFileInfo(mounts + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(mounts + QStringLiteral("/file.txt")));

    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("Item %1/disk was unmounted with success").arg(mounts)));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to unmount item %1/busy. Termination status is 1.").arg(mounts)));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to delete item at path %1/full").arg(mounts)));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to unmount item %1/plain. It is not a mount point.").arg(mounts)));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to unmount item %1/link. It is not a mount point.").arg(mounts)));
    // Plain files are passed over without a message, whereas folders and links that are not mount
    // points are logged.
    EXPECT_FALSE(log.contains(QStringLiteral("file.txt")));
}

TEST(VolumesTest, UnmountingFoldersWhereNothingIsMountedLeavesThem)
{
    volumesStartLog();
    const QString folder = QDir::home().filePath(QStringLiteral("mount-points"));
    for (const char *name : {"first", "second"})
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(name));
    // This machine's own mount table and tools.
    QCVolumeExtensions().unmountAll(folder);
    // An empty folder could be deleted without any error, so its survival shows that deleting
    // happens only after a real unmount.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/first")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/second")).isDir());
    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to unmount item %1/first").arg(folder)));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to unmount item %1/second").arg(folder)));

    // A folder that cannot be listed is logged and the call simply returns.
    QCVolumeExtensions().unmountAll(QDir::home().filePath(QStringLiteral("no-such-folder")));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Unable to list folder")));
}

} // namespace
