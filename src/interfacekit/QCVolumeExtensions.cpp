/*
 * Finds which volume a path lies on and what disk is under it, and mounts or unmounts volumes by
 * running external tools. A path is resolved to its deepest visible mount in the mount table; that
 * mount's device number leads to a sysfs folder, which describeSysfsDevice() turns into a
 * description that the disk questions read. The table is read again for each lookup, so answers
 * follow mounts made in between. Failed lookups come back as empty optionals or strings. The tool
 * folders, the mount table's path, the sysfs root and the label folder all come from m_settings.
 */
#include "interfacekit/QCVolumeExtensions.h"

#include "foundation/QCLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// How deep a device made of other devices (LVM over LUKS over a partition)
// is followed to the disks under it.
constexpr int volumesMaximumSlaveDepth = 8;

// The outcome of one tool run. exitCode has a meaning only when the tool started and did not
// crash; error is filled for a failed start or a crash, but not for a nonzero exit code.
struct VolumesToolRun {
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    QString error;
};

// Runs the tool with its input, output and error on the null device (a tool
// that asks for a password reads end of file instead of waiting on ours) and
// waits for it to end.
VolumesToolRun volumesRunTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(tool);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    VolumesToolRun run;
    // The -1 means no time limit, here and in waitForFinished() below: the calling thread is
    // blocked until the tool has ended.
    if (!process.waitForStarted(-1)) {
        run.error = process.errorString();
        return run;
    }
    run.started = true;
    process.waitForFinished(-1);
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    if (run.crashed)
        run.error = process.errorString();
    return run;
}

// Whether `prefix` is `path` or one of its ancestors, compared by components.
bool volumesIsPathPrefix(const QString &prefix, const QString &path)
{
    // The root needs its own case because it already ends in the slash that the general test looks
    // for after the prefix.
    if (prefix == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The slash test makes "/mnt/a" a prefix of "/mnt/a/b" but not of "/mnt/ab". Equality is
    // tested first, so a path that reaches at() is longer than the prefix and the index is in
    // range.
    return path == prefix || (path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'));
}

// The mounts a path can be under: a mount is hidden by a later one at the
// same place or above it, unless that later one is what it is mounted on.
QList<QCVolumeExtensions::MountEntry> volumesVisibleEntries(const QList<QCVolumeExtensions::MountEntry> &table)
{
    QHash<int, int> parents;
    for (const auto &entry : table)
        parents.insert(entry.mountId, entry.parentId);
    auto isAncestor = [&](int ancestor, int mountId) {
        int current = parents.value(mountId, -1);
        // The step limit ends the walk even if the parent ids form a ring, and a mount that is its
        // own parent ends it as well.
        for (qsizetype step = 0; step <= table.size() && current >= 0; ++step) {
            if (current == ancestor)
                return true;
            const auto next = parents.constFind(current);
            if (next == parents.constEnd() || *next == current)
                return false;
            current = *next;
        }
        return false;
    };
    QList<QCVolumeExtensions::MountEntry> visible;
    for (qsizetype i = 0; i < table.size(); ++i) {
        bool hidden = false;
        // Say mount 40 is placed over "/mnt", which mount 30 already occupies. Mount 30 and an
        // earlier mount at "/mnt/x" whose parent is 30 are both hidden. A mount at "/mnt/x" whose
        // parent is 40 stays visible even if the table lists it before 40, because 40 is its
        // ancestor. This relies on the table's order.
        for (qsizetype j = i + 1; j < table.size() && !hidden; ++j)
            hidden = volumesIsPathPrefix(table[j].mountPoint, table[i].mountPoint) && !isAncestor(table[j].mountId, table[i].mountId);
        if (!hidden)
            visible << table[i];
    }
    return visible;
}

QString volumesReadTrimmed(const QString &path)
{
    // A file that cannot be opened reads as the empty string, so callers treat a missing attribute
    // like an empty one. Trimming removes the newline that ends sysfs values.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// A udev link name with its "\xHH" escapes undone ("USB\x20STICK").
QString volumesUnescapeUdevName(const QString &name)
{
    const QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // All four bytes of the escape must be there. For "\x20" the value 32 is appended and i
        // moves on by 3, the loop adding the fourth. An escape with invalid digits is copied as it
        // stands. The work is done on bytes because one UTF-8 character may be spread over several
        // escapes.
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

bool volumesIsNetworkType(const QString &type)
{
    static const QStringList networkTypes = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
                                             QStringLiteral("nfs"),  QStringLiteral("nfs4"), QStringLiteral("davfs"),
                                             QStringLiteral("afpfs"), QStringLiteral("9p")};
    return networkTypes.contains(type);
}

// The last component of a mount point, "/" for the root.
QString volumesLastComponent(const QString &mountPoint)
{
    // fileName() is empty for "/", which is how the root is recognised.
    const QString name = QFileInfo(mountPoint).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

} // namespace

QCVolumeExtensions::QCVolumeExtensions()
    : QCVolumeExtensions(Settings())
{
}

QCVolumeExtensions::QCVolumeExtensions(Settings settings)
    : m_settings(std::move(settings))
{
}

QString QCVolumeExtensions::toolPath(const QString &name) const
{
    // The folders are tried in order, so an earlier one wins when a tool is installed in several.
    // An empty result means it was found in none.
    for (const QString &folder : m_settings.toolFolders) {
        const QFileInfo info(QDir(folder).filePath(name));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

std::optional<QString> QCVolumeExtensions::mountToolForProto(const QString &proto) const
{
    static const QHash<QString, QString> tools = {
        {QStringLiteral("smb"), QStringLiteral("mount.cifs")},
        {QStringLiteral("webdav"), QStringLiteral("mount.davfs")},
        {QStringLiteral("ftp"), QStringLiteral("curlftpfs")},
        {QStringLiteral("afp"), QStringLiteral("mount_afp")},
    };
    // An unknown protocol and a known one whose tool is not installed both give no value; only the
    // log tells them apart.
    const auto tool = tools.constFind(proto);
    if (tool == tools.constEnd()) {
        QCLOG(2, QStringLiteral("No tool defined for protocol %1").arg(proto));
        return std::nullopt;
    }
    const QString path = toolPath(*tool);
    if (path.isEmpty()) {
        QCLOG(2, QStringLiteral("No tool defined for protocol %1 (%2 is not installed)").arg(proto, *tool));
        return std::nullopt;
    }
    return path;
}

bool QCVolumeExtensions::mount(const QString &proto, const QString &connectionString, const QString &destination) const
{
    const std::optional<QString> tool = mountToolForProto(proto);
    if (!tool)
        return false;
    // Both arguments are checked before anything runs. They reach the tool as separate arguments
    // without a shell, so spaces and quotes in them need no escaping.
    for (const QString &argument : {connectionString, destination}) {
        if (argument.isEmpty()) {
            QCLOG(2, QStringLiteral("Mounting needs a connection string and a destination"));
            return false;
        }
        if (argument.startsWith(QLatin1Char('-'))) {
            QCLOG(2, QStringLiteral("Refusing to mount with the argument %1: the mount tool would read it as an option").arg(argument));
            return false;
        }
    }
    const VolumesToolRun run = volumesRunTool(*tool, {connectionString, destination});
    // Success means that the tool started, did not crash and returned 0; each other outcome is
    // logged in its own words.
    if (!run.started) {
        QCLOG(2, QStringLiteral("Unable to run the mount tool %1: %2").arg(*tool, run.error));
        return false;
    }
    if (run.crashed) {
        QCLOG(2, QStringLiteral("Mount tool %1 crashed: %2").arg(*tool, run.error));
        return false;
    }
    if (run.exitCode != 0) {
        QCLOG(2, QStringLiteral("Mount tool exited with code %1").arg(run.exitCode));
        return false;
    }
    return true;
}

void QCVolumeExtensions::unmountPath(const QString &path) const
{
    // Cleaning removes a trailing slash and any "." or ".." parts, so that fileName() gives the
    // real last component. For "/" that component is empty, and the root is refused below.
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo given(cleaned);
    if (path.isEmpty() || given.fileName().isEmpty()) {
        QCLOG(2, QStringLiteral("Unable to unmount item %1. It is not a mount point that can be unmounted.").arg(path));
        return;
    }
    // The folder itself, not what a final link points at. A dead FUSE mount
    // cannot be resolved itself, but its parent can.
    const QString parent = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) {
        QCLOG(2, QStringLiteral("Unable to unmount item %1. It does not exist.").arg(path));
        return;
    }
    // Rebuilt in the form the mount table uses: if "/media" links to "/run/media", then
    // "/media/disk" becomes "/run/media/disk".
    const QString mountPoint = QDir(parent).filePath(given.fileName());
    std::optional<MountEntry> mounted;
    // The loop does not stop at a match, so the last visible mount at this place decides which
    // tool is used.
    for (const MountEntry &entry : volumesVisibleEntries(mountTable())) {
        if (entry.mountPoint == mountPoint)
            mounted = entry;
    }
    // Without a matching mount nothing is run and nothing is deleted, so an ordinary folder is
    // left alone.
    if (!mounted) {
        QCLOG(2, QStringLiteral("Unable to unmount item %1. It is not a mount point.").arg(path));
        return;
    }

    // fusermount3 lets an ordinary user release their own FUSE mount, while umount generally needs
    // more rights.
    const QString toolName = mounted->isFuse() ? QStringLiteral("fusermount3") : QStringLiteral("umount");
    const QString tool = toolPath(toolName);
    if (tool.isEmpty()) {
        QCLOG(2, QStringLiteral("Unable to unmount item %1. %2 is not installed.").arg(path, toolName));
        return;
    }
    const QStringList arguments = mounted->isFuse() ? QStringList {QStringLiteral("-u"), mountPoint} : QStringList {mountPoint};
    const VolumesToolRun run = volumesRunTool(tool, arguments);
    if (!run.started) {
        QCLOG(2, QStringLiteral("Unable to unmount item %1. %2 could not run: %3").arg(path, tool, run.error));
        return;
    }
    if (run.crashed || run.exitCode != 0) {
        // The folder stays: the volume may still be mounted there.
        QCLOG(2, QStringLiteral("Unable to unmount item %1. Termination status is %2.").arg(path).arg(run.crashed ? -1 : run.exitCode));
        return;
    }
    QCLOG(2, QStringLiteral("Item %1 was unmounted with success").arg(path));
    // Only an empty folder goes; anything left in it is kept.
    if (!QDir().rmdir(mountPoint))
        QCLOG(1, QStringLiteral("Unable to delete item at path %1").arg(path));
}

void QCVolumeExtensions::unmountAll(const QString &folder) const
{
    const QByteArray encoded = QFile::encodeName(folder);
    // readdir() gives names without opening the entries, so a mount whose file system no longer
    // answers is still listed.
    DIR *listing = folder.isEmpty() ? nullptr : opendir(encoded.constData());
    if (!listing) {
        QCLOG(2, QStringLiteral("Unable to list folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // The names are gathered before any unmounting, because unmountPath() removes folders and
    // would change the directory while it is being read.
    QStringList items;
    while (const dirent *item = readdir(listing)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        bool wanted = item->d_type == DT_DIR || item->d_type == DT_LNK;
        // Some file systems do not report an entry's type, so lstat() is asked instead; it looks
        // at a link itself and not at its target.
        if (item->d_type == DT_UNKNOWN) {
            struct stat status {};
            const QByteArray itemPath = encoded + '/' + name;
            if (lstat(itemPath.constData(), &status) == 0)
                wanted = S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode);
            else
                wanted = errno == ENOTCONN; // a FUSE mount whose file system is gone
        }
        if (wanted)
            items << QDir(folder).filePath(QFile::decodeName(name));
    }
    closedir(listing);
    // Ordinary folders are passed on too. unmountPath() finds no mount there, logs that and leaves
    // them in place.
    for (const QString &item : items)
        unmountPath(item);
}

QList<QCVolumeExtensions::MountEntry> QCVolumeExtensions::mountTable() const
{
    QFile file(m_settings.mountInfoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        QCLOG(2, QStringLiteral("Unable to read the mount table %1: %2").arg(m_settings.mountInfoPath, file.errorString()));
        // An unreadable table looks like one without mounts, so lookups by path then find nothing.
        return {};
    }
    QList<MountEntry> table;
    // The lines keep their order, on which volumesVisibleEntries() relies to tell later mounts
    // from earlier ones. The newline at the end leaves an empty last piece, which is skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (const std::optional<MountEntry> entry = MountTable::parseLine(line))
            table << *entry;
        else
            QCLOG(1, QStringLiteral("Skipping a malformed line of the mount table: %1").arg(QString::fromUtf8(line)));
    }
    return table;
}

std::optional<QCVolumeExtensions::MountEntry> QCVolumeExtensions::mountEntryForPath(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // Links are resolved first, so the answer is the volume the target lies on. A path that does
    // not exist resolves to the empty string and gives no entry.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    std::optional<MountEntry> best;
    for (const MountEntry &entry : volumesVisibleEntries(mountTable())) {
        // The longest matching mount point wins: for "/home/u/file", "/home" beats "/". At equal
        // length the later entry replaces the earlier one.
        if (volumesIsPathPrefix(entry.mountPoint, canonical) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

std::optional<QUrl> QCVolumeExtensions::URLForFolder(const QString &path) const
{
    const std::optional<MountEntry> entry = mountEntryForPath(path);
    if (!entry)
        return std::nullopt;
    // The closing slash marks the URL as a folder: "/mnt/usb" becomes "/mnt/usb/", while "/" stays
    // as it is.
    const QString folder = entry->mountPoint.endsWith(QLatin1Char('/')) ? entry->mountPoint : entry->mountPoint + QLatin1Char('/');
    return QUrl::fromLocalFile(folder);
}

QString QCVolumeExtensions::labelForDevice(const QString &deviceName) const
{
    if (deviceName.isEmpty())
        return {};
    // The System filter is needed because these links point at device nodes, which QDir otherwise
    // leaves out.
    const QFileInfoList links = QDir(m_settings.diskByLabelFolder)
                                    .entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        // Only the last component is compared: a link to "../../sda1" matches the device name
        // "sda1". The first match in name order is used.
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == deviceName)
            return volumesUnescapeUdevName(link.fileName());
    }
    return {};
}

QString QCVolumeExtensions::volumeNameForEntry(const MountEntry &entry, const QString &deviceName) const
{
    // A volume on a block device is named by its label or else by its mount point; its source is
    // not looked at. Sources name only network shares and FUSE volumes that have no device.
    if (!deviceName.isEmpty()) {
        const QString label = labelForDevice(deviceName);
        if (!label.isEmpty())
            return label;
    } else if (entry.isFuse() || volumesIsNetworkType(entry.type)) {
        // A share ("//server/share", "host:/export", "https://host/dav/")
        // is named by its last component, a FUSE volume by its fsname.
        const QStringList parts = entry.source.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty() && entry.source != QLatin1String("none"))
            return parts.last();
    }
    return volumesLastComponent(entry.mountPoint);
}

std::optional<QString> QCVolumeExtensions::volumeNameForPath(const QString &path) const
{
    const std::optional<MountEntry> entry = mountEntryForPath(path);
    if (!entry)
        return std::nullopt;
    // sysfs has a link named after the device number, such as "dev/block/8:1", whose target folder
    // bears the kernel's name, such as "sda1". Mounts without a block device have no such link,
    // and the name is then passed on empty.
    const QString folder = QFileInfo(QDir(m_settings.sysfsRoot).filePath(QStringLiteral("dev/block/") + entry->device)).canonicalFilePath();
    return volumeNameForEntry(*entry, folder.isEmpty() ? QString() : QFileInfo(folder).fileName());
}

std::optional<QCVolumeExtensions::DiskDescription> QCVolumeExtensions::describeSysfsDevice(const QString &deviceFolder,
                                                                                           const std::optional<MountEntry> &entry) const
{
    // The folder has to be a resolved path, since the disk of a partition and the bus it hangs on
    // are both read from the path itself.
    const QDir device(deviceFolder);
    if (deviceFolder.isEmpty() || !device.exists())
        return std::nullopt;
    DiskDescription description;
    description.deviceName = device.dirName();
    // sysfs writes a slash in a device name as "!", so "cciss!c0d0" becomes "/dev/cciss/c0d0".
    description.deviceNode = QStringLiteral("/dev/") + QString(description.deviceName).replace(QLatin1Char('!'), QLatin1Char('/'));

    // A partition's folder lies in its disk's folder.
    QString wholeFolder = deviceFolder;
    // Only a partition's folder has a "partition" file. For ".../sda/sda1" the disk is ".../sda",
    // where the removable flag is kept.
    if (device.exists(QStringLiteral("partition")))
        wholeFolder = QFileInfo(deviceFolder).absolutePath();
    const QDir whole(wholeFolder);
    description.wholeDiskName = whole.dirName();
    description.removable = volumesReadTrimmed(whole.filePath(QStringLiteral("removable"))) == QLatin1String("1");

    // What the disk is: follow a device made of others (device mapper, RAID)
    // to the first device under it.
    QString disk = wholeFolder;
    // For an encrypted volume "dm-0" on "sda3", the first slave is sda3, which is a partition, so
    // the walk goes on from "sda". A disk with no slaves ends it at once. Only `disk` moves down:
    // the device and whole-disk names keep describing the upper device.
    for (int depth = 0; depth < volumesMaximumSlaveDepth; ++depth) {
        const QDir current(disk);
        const QStringList slaves = QDir(current.filePath(QStringLiteral("slaves"))).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        if (slaves.isEmpty())
            break;
        QString slave = QFileInfo(current.filePath(QStringLiteral("slaves/") + slaves.first())).canonicalFilePath();
        if (slave.isEmpty())
            break;
        if (QDir(slave).exists(QStringLiteral("partition")))
            slave = QFileInfo(slave).absolutePath();
        disk = slave;
        // One removable layer is enough, and a fixed disk further down does not clear the flag
        // again.
        if (volumesReadTrimmed(QDir(disk).filePath(QStringLiteral("removable"))) == QLatin1String("1"))
            description.removable = true;
    }
    const QDir diskDir(disk);
    // Taken relative to the sysfs root, so that folder names in the root's own path cannot be
    // mistaken for a bus or for "virtual".
    const QString relative = QDir(QFileInfo(m_settings.sysfsRoot).canonicalFilePath()).relativeFilePath(disk);
    const QStringList components = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool loop = diskDir.dirName().startsWith(QLatin1String("loop")) || diskDir.exists(QStringLiteral("loop"));
    const bool onExternalBus = std::any_of(components.cbegin(), components.cend(), [](const QString &component) {
        return component.startsWith(QLatin1String("usb")) || component.startsWith(QLatin1String("ieee1394"))
            || component.startsWith(QLatin1String("firewire"));
    });
    // Loop devices are tested first because they also lie under "virtual". Neither they nor other
    // virtual devices are given a value here for ejectable or internal.
    if (loop) {
        description.isDiskImage = true;
    } else if (!components.contains(QLatin1String("virtual"))) {
        // A disk of the machine: external when it can be taken out.
        const bool ejectable = description.removable || onExternalBus;
        description.ejectable = ejectable;
        description.internal = !ejectable;
    }

    // A caller that started from a path passes its mount. Otherwise the device's own number, such
    // as "8:1", is looked up among the visible mounts and the first match is taken.
    std::optional<MountEntry> mounted = entry;
    if (!mounted) {
        const QString number = volumesReadTrimmed(device.filePath(QStringLiteral("dev")));
        for (const MountEntry &candidate : volumesVisibleEntries(mountTable())) {
            if (!number.isEmpty() && candidate.device == number) {
                mounted = candidate;
                break;
            }
        }
    }
    if (mounted) {
        description.mountPoint = mounted->mountPoint;
        description.volumeName = volumeNameForEntry(*mounted, description.deviceName);
    } else {
        // An unmounted device can be named only by its label, so the name stays empty when it has
        // none.
        description.volumeName = labelForDevice(description.deviceName);
    }
    return description;
}

std::optional<QCVolumeExtensions::DiskDescription> QCVolumeExtensions::copyDADiskDescription(const QString &path) const
{
    if (path.isEmpty()) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: %1").arg(QStringLiteral("path")));
        return std::nullopt;
    }
    const std::optional<MountEntry> entry = mountEntryForPath(path);
    if (!entry)
        return std::nullopt;
    const QDir sysfs(m_settings.sysfsRoot);
    QString folder = QFileInfo(sysfs.filePath(QStringLiteral("dev/block/") + entry->device)).canonicalFilePath();
    // Some file systems (btrfs) report a device number of their own; their
    // source still names the block device.
    if (folder.isEmpty() && entry->source.startsWith(QLatin1String("/dev/")))
        folder = QFileInfo(sysfs.filePath(QStringLiteral("class/block/") + QFileInfo(entry->source).fileName())).canonicalFilePath();
    // Network shares and in-memory file systems end here, as no block device stands behind them.
    if (folder.isEmpty())
        return std::nullopt;
    // Passing the entry keeps the mount the path really lies on, where a search by number could
    // pick another mount of the same device or, for btrfs, find none.
    return describeSysfsDevice(folder, entry);
}

std::optional<QCVolumeExtensions::DiskDescription> QCVolumeExtensions::diskDescriptionForDevice(const QString &deviceName) const
{
    QString name = deviceName;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    // The name becomes part of a sysfs path, so it must be a single component that stays inside
    // "class/block". "/dev/sda1" is accepted as "sda1", while "/dev/mapper/data" still holds a
    // slash and gives no value.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    const QString folder = QFileInfo(QDir(m_settings.sysfsRoot).filePath(QStringLiteral("class/block/") + name)).canonicalFilePath();
    if (folder.isEmpty())
        return std::nullopt;
    return describeSysfsDevice(folder, std::nullopt);
}

bool QCVolumeExtensions::isInDiskImage(const QString &path) const
{
    const std::optional<DiskDescription> description = copyDADiskDescription(path);
    // A path without a description, such as one on a network share, counts as not being in a disk
    // image.
    return description && description->isDiskImage;
}

bool QCVolumeExtensions::isOnExternalDisk(const QString &path) const
{
    const std::optional<DiskDescription> description = copyDADiskDescription(path);
    // An unknown value is not taken for external, so a path can be on neither an external nor an
    // internal disk.
    return description && description->internal.has_value() && !*description->internal;
}

bool QCVolumeExtensions::isOnInternalDisk(const QString &path) const
{
    const std::optional<DiskDescription> description = copyDADiskDescription(path);
    // Both facts must be known: internal has to be true and ejectable has to be false.
    return description && description->internal.value_or(false) && description->ejectable.has_value() && !*description->ejectable;
}

std::optional<QString> QCVolumeExtensions::deviceNameWithMountPath(const QString &bsdName) const
{
    // Takes a device name, with or without "/dev/", and returns the volume's name, not its mount
    // path.
    const std::optional<DiskDescription> description = diskDescriptionForDevice(bsdName);
    if (!description) {
        QCLOG(2, QStringLiteral("No block device named %1").arg(bsdName));
        return std::nullopt;
    }
    // This is the case of a device that exists but is neither mounted nor labelled; it gives no
    // value and, unlike an unknown device, logs nothing here.
    if (description->volumeName.isEmpty())
        return std::nullopt;
    return description->volumeName;
}
