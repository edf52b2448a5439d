/*
 * Decides whether FUSE can be used on this machine and explains what is lacking when it cannot.
 * The basic test looks for the device and the fusermount3 tool; missingParts adds the libfuse
 * version check, and both librariesInstalled and the user's message rest on it. The device path
 * and search folders can be replaced through file-level overrides, which the static lookups read
 * on each call. Lazy unmounting and the task runner stand apart from the shared object's state.
 */
#include "disk/QGMacFuseRunTimeProxy.h"

#include "disk/GMUserFileSystem.h"
#include "foundation/QCLogger.h"
#include "platform/DesktopNotifications.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <optional>
#include <sys/mount.h>
#include <utility>

// Must be defined before fuse.h is included, because the header selects the API it declares by
// this value.
#define FUSE_USE_VERSION 31
#include <fuse.h>

namespace {

QGMacFuseRunTimeProxy *g_sharedProxy = nullptr;
// While unset, the real device path and the PATH of the process are used.
std::optional<QString> g_devicePath;
std::optional<QStringList> g_searchPath;

// A version's numbers; none when a part does not start with a number.
std::optional<QList<qulonglong>> versionNumbers(const QString &version)
{
    // Leading digits of each part count and the rest is dropped: "3.16.2-rc1" gives 3, 16, 2.
    // "3.x", an empty string or a number too large for the type gives none.
    QList<qulonglong> numbers;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        qsizetype digits = 0;
        while (digits < part.size() && part.at(digits) >= QLatin1Char('0') && part.at(digits) <= QLatin1Char('9'))
            ++digits;
        bool ok = false;
        const qulonglong number = part.left(digits).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        numbers << number;
    }
    return numbers;
}

} // namespace

QGMacFuseRunTimeProxy &QGMacFuseRunTimeProxy::sharedRunTimeProxy()
{
    if (!g_sharedProxy) {
        g_sharedProxy = new QGMacFuseRunTimeProxy;
        // The pointer is nulled as the object is deleted, so the next call after a reset builds a
        // fresh one with nothing loaded.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedProxy, nullptr); });
    }
    return *g_sharedProxy;
}

bool QGMacFuseRunTimeProxy::loadBundle()
{
    // Only a positive answer is kept. After a failure the next call looks again, so FUSE installed
    // meanwhile is found.
    if (!m_loaded)
        m_loaded = fuseInstalled();
    return m_loaded;
}

QString QGMacFuseRunTimeProxy::valueOfStringSymbolWithName(const QString &name) const
{
    if (!m_loaded)
        return QString();
    // Our constants are named by their own values.
    for (const QString *constant : {&kGMUserFileSystemDidMount, &kGMUserFileSystemDidUnmount, &kGMUserFileSystemMountFailed,
                                    &kGMUserFileSystemMountPathKey, &kGMUserFileSystemErrorKey}) {
        if (name == *constant)
            return *constant;
    }
    return QString();
}

void QGMacFuseRunTimeProxy::setDevicePathForTesting(const QString &path)
{
    SingletonRegistry::setResettable(g_devicePath, std::optional<QString>(path));
}

void QGMacFuseRunTimeProxy::setSearchPathForTesting(const QStringList &folders)
{
    SingletonRegistry::setResettable(g_searchPath, std::optional<QStringList>(folders));
}

bool QGMacFuseRunTimeProxy::fuseDevicePresent()
{
    return QFileInfo::exists(g_devicePath.value_or(QStringLiteral("/dev/fuse")));
}

QString QGMacFuseRunTimeProxy::fusermountPath()
{
    const QString tool = QStringLiteral("fusermount3");
    // An empty override has to be handled here: findExecutable treats an empty folder list as a
    // request to search PATH, which would find the real tool.
    if (g_searchPath)
        return g_searchPath->isEmpty() ? QString() : QStandardPaths::findExecutable(tool, *g_searchPath);
    return QStandardPaths::findExecutable(tool);
}

bool QGMacFuseRunTimeProxy::fuseInstalled()
{
    return fuseDevicePresent() && !fusermountPath().isEmpty();
}

QString QGMacFuseRunTimeProxy::runningLibraryVersion()
{
    // Asked of the library at run time, while builtLibraryVersion is fixed at compile time, so the
    // two can differ after a package change.
    return QString::fromUtf8(fuse_pkgversion());
}

QString QGMacFuseRunTimeProxy::builtLibraryVersion()
{
    return QStringLiteral(CORDWYN_FUSE_BUILD_VERSION);
}

bool QGMacFuseRunTimeProxy::shouldUpdate(const QString &installed, const QString &required)
{
    const auto have = versionNumbers(installed);
    const auto want = versionNumbers(required);
    if (!have || !want)
        return false;
    const qsizetype count = std::min(have->size(), want->size());
    for (qsizetype i = 0; i < count; ++i) {
        // Compared as numbers, not text: 3.9 against 3.16 gives 9 < 16, so an update is needed.
        // 3.16 against 3.16.2 is equal over the two shared positions and needs none.
        if (have->at(i) != want->at(i))
            return have->at(i) < want->at(i);
    }
    return false;
}

QString QGMacFuseRunTimeProxy::missingParts() const
{
    QStringList missing;
    if (!fuseDevicePresent())
        missing << QStringLiteral("/dev/fuse");
    if (fusermountPath().isEmpty())
        missing << QStringLiteral("fusermount3");
    // The version is looked at only when the device and the tool are both there; otherwise the
    // missing pieces are the whole answer.
    if (!missing.isEmpty())
        return missing.join(QLatin1String(" and "));
    if (shouldUpdate(runningLibraryVersion(), builtLibraryVersion()))
        return QStringLiteral("libfuse %1 or newer (%2 is installed)").arg(builtLibraryVersion(), runningLibraryVersion());
    return QString();
}

bool QGMacFuseRunTimeProxy::librariesInstalled() const
{
    return missingParts().isEmpty();
}

QString QGMacFuseRunTimeProxy::installedVersionString() const
{
    // Tests for presence, not for a sufficient version, so a libfuse that is too old is still
    // reported.
    if (!fuseInstalled())
        return QString();
    return QStringLiteral("%1 (libfuse3)").arg(runningLibraryVersion());
}

bool QGMacFuseRunTimeProxy::lazyUnmount(const QString &path)
{
    // UMOUNT_NOFOLLOW keeps a symbolic link at the path from redirecting the unmount. Without the
    // needed privilege the call fails, and fusermount3 does the same job with -u -z.
    if (::umount2(QFile::encodeName(path).constData(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0)
        return true;
    const QString fusermount = fusermountPath();
    return !fusermount.isEmpty() && runTask(fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), path}) == 0;
}

int QGMacFuseRunTimeProxy::runTask(const QString &path, const QStringList &arguments, QByteArray *output, int timeoutMsec)
{
    QProcess task;
    task.setProcessEnvironment(QProcessEnvironment()); // empty: the task inherits nothing
    task.setStandardErrorFile(QProcess::nullDevice());
    task.setStandardInputFile(QProcess::nullDevice());
    // One deadline covers both waits: if starting takes 2000 of 15000 ms, 13000 remain for the
    // run.
    const QDeadlineTimer deadline(timeoutMsec);
    task.start(path, arguments);
    if (!task.waitForStarted(int(deadline.remainingTime()))) {
        QCLOG(2, QStringLiteral("Could not start %1: %2").arg(path, task.errorString()));
        return -1;
    }
    // Stays -1 on a timeout or a crash; only a normal exit replaces it.
    int status = -1;
    if (!task.waitForFinished(int(deadline.remainingTime()))) {
        QCLOG(2, QStringLiteral("%1 ran longer than %2 ms and was stopped").arg(path).arg(timeoutMsec));
        task.kill();
        // Waits without limit after the kill, so the process has ended before its QProcess object
        // is destroyed.
        task.waitForFinished(-1);
    } else if (task.exitStatus() == QProcess::NormalExit) {
        status = task.exitCode();
    }
    // Filled after a timeout or crash too, with whatever was written until then; a program that
    // did not start leaves it untouched.
    if (output)
        *output = task.readAllStandardOutput();
    return status;
}

bool QGMacFuseRunTimeProxy::installFuse()
{
    const QString missing = missingParts();
    const QString summary = QCoreApplication::translate("QGMacFuseRunTimeProxy", "Tarndisk needs FUSE");
    QString body = QCoreApplication::translate("QGMacFuseRunTimeProxy",
                                               "To show your documents as a disk, install the \"fuse3\" package "
                                               "with your system's package manager.");
    if (!missing.isEmpty())
        body += QLatin1Char(' ') + QCoreApplication::translate("QGMacFuseRunTimeProxy", "Missing: %1.").arg(missing);
    // The log keeps the same message for a desktop where the notification cannot be shown.
    QCLOG(2, QStringLiteral("%1: %2").arg(summary, body));
    DesktopNotifications::notify(summary, body, QStringLiteral("dialog-warning"));
    return false;
}
