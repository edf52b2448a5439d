/*
 * Gathers facts about the machine as text for problem reports. The public functions build on a few
 * small readers, which fetch a short file below a configurable root folder and pick out one value;
 * a null string from a reader means "not found", and the functions that produce report text turn
 * it into a placeholder or leave the part out. The root folder is the one piece of shared state
 * and is guarded by a lock. The kernel name, processor count and architecture come from system
 * calls or Qt, so changing the root does not affect them.
 */
#include "reporting/QCSystemInformation.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// None of the files read here is long; anything beyond this is not what it should be.
constexpr qint64 kMaximumFileSize = 1024 * 1024;

// Guards rootFolder; the accessors below take it, and other code here reads the folder through
// systemRoot().
QMutex rootLock;
QString rootFolder = QStringLiteral("/");

// The path must not begin with a slash: QDir::filePath returns an absolute path unchanged, which
// would bypass the root. With root "/tmp/tree", "proc/meminfo" gives "/tmp/tree/proc/meminfo".
QString underRoot(const QString &relative)
{
    return QDir(QCSystemInformation::systemRoot()).filePath(relative);
}

QByteArray readSmallFile(const QString &relative)
{
    QFile file(underRoot(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A longer file is cut at the limit, not refused. Callers cannot tell an empty file from one
    // that would not open.
    return file.read(kMaximumFileSize);
}

// The value of the first "<key> : <value>" line of a file below the root;
// null when missing or empty.
QString colonSeparatedValue(const QString &relative, const QString &key)
{
    const QByteArray text = readSmallFile(relative);
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines without a colon (-1) and with nothing before it (0). The key is trimmed
        // because cpuinfo pads it with tabs: "model name\t: X" matches "model name".
        if (colon <= 0 || line.left(colon).trimmed() != key)
            continue;
        const QString value = line.mid(colon + 1).trimmed();
        // The first matching line decides, even when its value is empty, so cpuinfo answers for
        // the first processor listed.
        return value.isEmpty() ? QString() : value;
    }
    return {};
}

QString unknown()
{
    return QStringLiteral("Unknown");
}

// os-release values may be quoted with single or double quotes, with
// backslash escapes inside double quotes.
QString unquoteOsReleaseValue(const QString &value)
{
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front()) {
        const QString inner = value.mid(1, value.size() - 2);
        if (value.front() == QLatin1Char('\''))
            return inner;
        QString out;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // Drops the backslash and keeps the character after it, so a\"b becomes a"b. A
            // backslash at the very end has nothing to escape and stays.
            if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            out += inner.at(i);
        }
        return out;
    }
    return value;
}

// File systems that hold files of their own: those on a device, and network
// and FUSE file systems (which name no device).
bool isRealFileSystem(const QString &type, const QString &source)
{
    static const QSet<QString> networkTypes = {QStringLiteral("nfs"),  QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                               QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("9p"),
                                               QStringLiteral("afs"),  QStringLiteral("ceph"), QStringLiteral("glusterfs")};
    // Pooled and layered file systems name no device either.
    static const QSet<QString> storageTypes = {QStringLiteral("overlay"), QStringLiteral("zfs"), QStringLiteral("btrfs")};
    if (type.startsWith(QLatin1String("fuse.")) || type == QLatin1String("fuseblk") || networkTypes.contains(type)
        || storageTypes.contains(type))
        return true;
    return source.startsWith(QLatin1String("/dev/"));
}

} // namespace

QString QCSystemInformation::systemRoot()
{
    QMutexLocker locker(&rootLock);
    return rootFolder;
}

void QCSystemInformation::setSystemRoot(const QString &root)
{
    QMutexLocker locker(&rootLock);
    rootFolder = root.isEmpty() ? QStringLiteral("/") : root;
}

QString QCSystemInformation::osReleaseValue(const QString &key)
{
    // The first file that exists is the one that counts: when it lacks the key, the second is not
    // consulted.
    for (const char *path : {"etc/os-release", "usr/lib/os-release"}) {
        if (!QFileInfo::exists(underRoot(QLatin1String(path))))
            continue;
        const QByteArray text = readSmallFile(QLatin1String(path));
        for (const QByteArray &rawLine : text.split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // The key is compared untrimmed, so a blank before the equals sign prevents a match.
            if (line.startsWith(QLatin1Char('#')) || equals <= 0 || line.left(equals) != key)
                continue;
            const QString value = unquoteOsReleaseValue(line.mid(equals + 1).trimmed());
            return value.isEmpty() ? QString() : value;
        }
        return {};
    }
    return {};
}

QString QCSystemInformation::dmiValue(const QString &name)
{
    // The name is appended to a folder path, so it has to be a single path component.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString value = QString::fromUtf8(readSmallFile(QStringLiteral("sys/class/dmi/id/") + name)).trimmed();
    return value.isEmpty() ? QString() : value;
}

QString QCSystemInformation::cpuInfoValue(const QString &key)
{
    return colonSeparatedValue(QStringLiteral("proc/cpuinfo"), key);
}

QString QCSystemInformation::memInfoValue(const QString &key)
{
    return colonSeparatedValue(QStringLiteral("proc/meminfo"), key);
}

QString QCSystemInformation::kernelMachine()
{
    utsname names {};
    if (uname(&names) != 0)
        return {};
    const QString machine = QString::fromUtf8(names.machine);
    return machine.isEmpty() ? QString() : machine;
}

int QCSystemInformation::processorCount()
{
    // sysconf gives -1 on failure, which becomes 0 here.
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 0;
}

QString QCSystemInformation::OSVersion()
{
    const QString name = osReleaseValue(QStringLiteral("NAME"));
    const QString version = osReleaseValue(QStringLiteral("VERSION_ID"));
    // A name is required but a version is not, as some distributions set no VERSION_ID.
    if (name.isEmpty())
        return unknown();
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

QString QCSystemInformation::machineType()
{
    const QString product = dmiValue(QStringLiteral("product_name"));
    const QString machine = kernelMachine();
    if (product.isEmpty() || machine.isEmpty())
        return unknown();
    return machine + QLatin1Char(' ') + product;
}

QString QCSystemInformation::processorType()
{
    const QString architecture = QSysInfo::currentCpuArchitecture();
    return architecture.isEmpty() ? QStringLiteral("?") : architecture;
}

QString QCSystemInformation::nrOfProcessors()
{
    const int count = processorCount();
    return count > 0 ? QString::number(count) : unknown();
}

QString QCSystemInformation::mountedVolumes()
{
    QStringList points;
    for (const MountEntry &mount : MountTable::parse(readSmallFile(QStringLiteral("proc/self/mountinfo")))) {
        // A mount point can appear several times when file systems are stacked on it; it is listed
        // once, at its first position.
        if (isRealFileSystem(mount.type, mount.source) && !points.contains(mount.mountPoint))
            points << mount.mountPoint;
    }
    return points.join(QStringLiteral(", "));
}
