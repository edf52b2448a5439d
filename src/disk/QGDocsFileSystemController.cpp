/*
 * Mounts the account's documents as a FUSE volume and takes it down again, tracking it with a
 * status that runs from Unmounted through Mounting, Mounted and Unmounting. mountWithProvider()
 * checks the folder, builds a delegate that answers for the files and a file system that calls it,
 * then starts the mount; notifications bring the outcome back, and their handlers move the status
 * on. Changes to the provider's document list lead to a delayed reload while the volume is
 * mounted. The delegate must outlive the file system, whose threads call it, which is why
 * releaseFileSystem() fixes the order of teardown. shutdown() is the blocking way out, used by the
 * destructor.
 */
#include "disk/QGDocsFileSystemController.h"

#include "datalayer/QGDataLayer.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"
#include "platform/DesktopNotifications.h"
#include "platform/MountTable.h"
#include "platform/Places.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QGDocsFileSystemController *g_sharedFileSystemController = nullptr;
QGDocsFileSystemController::DelegateFactory g_delegateFactory;

// The mount on top at the folder; a null entry when nothing is mounted there.
MountEntry topMountAt(const QString &path)
{
    const QList<MountEntry> mounts = MountTable::entriesAt(path);
    return mounts.isEmpty() ? MountEntry() : mounts.last();
}

// Either mark is enough. They mirror the subtype and fsname given in mountOptions(), so the two
// places must change together, or a dead volume of ours would be taken for another program's. The
// null entry of topMountAt() matches neither.
bool isOurVolume(const MountEntry &entry)
{
    return entry.type == QLatin1String("fuse.cordwyn") || entry.source == QLatin1String("Tarndisk");
}

void tellUser(const QString &summary, const QString &body)
{
    DesktopNotifications::notify(summary, body, QStringLiteral("dialog-error"));
}

bool inDesktopSession()
{
    // The offscreen platform counts as no desktop even when a display variable is set, so no file
    // window is opened for such a run.
    return QGuiApplication::platformName() != QLatin1String("offscreen")
        && (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

} // namespace

// This delegate is the fallback of mountWithProvider() when neither a factory nor a provider
// supplies one: a volume with an empty root.
std::optional<QStringList> QGDocsFileSystemVolumeDelegate::contentsOfDirectoryAtPath(const QString &path, QCError *error)
{
    if (path == QLatin1String("/"))
        return QStringList();
    return GMUserFileSystemDelegate::contentsOfDirectoryAtPath(path, error);
}

std::optional<QVariantMap> QGDocsFileSystemVolumeDelegate::attributesOfItemAtPath(const QString &path, const GMUserData &, QCError *)
{
    // The volume is mounted with default_permissions, so the kernel checks access against these
    // mode bits: 0755 lets the owner write and others list and enter.
    if (path == QLatin1String("/"))
        return QVariantMap {{NSFileType, NSFileTypeDirectory}, {NSFilePosixPermissions, 0755}};
    return std::nullopt;
}

QStringList QGDocsFileSystemController::mountOptions()
{
    // hard_remove: a file removed while open is removed at once, not renamed
    // to a hidden name that would then be left in the account; its handles
    // keep serving it until they are closed.
    return {QStringLiteral("fsname=Tarndisk,subtype=cordwyn"), QStringLiteral("default_permissions"), QStringLiteral("hard_remove")};
}

// A factory set here wins over the provider's own delegate at the next mount; a volume already
// mounted keeps the delegate it has.
void QGDocsFileSystemController::setDelegateFactory(DelegateFactory factory)
{
    SingletonRegistry::setResettable(g_delegateFactory, std::move(factory));
}

QGDocsFileSystemController &QGDocsFileSystemController::sharedFileSystemController()
{
    if (!g_sharedFileSystemController) {
        g_sharedFileSystemController = new QGDocsFileSystemController;
        // The pointer is cleared before the delete runs, so the next call builds a new controller.
        // The delete may block, since the destructor waits up to 5000 ms for the unmount.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedFileSystemController, nullptr); });
    }
    return *g_sharedFileSystemController;
}

QGDocsFileSystemController::QGDocsFileSystemController() = default;

QGDocsFileSystemController::~QGDocsFileSystemController()
{
    // Observations and delayed reloads end with this object.
    shutdown(5000);
}

QString QGDocsFileSystemController::mountFolderPath()
{
    // Read from the settings at each call, so a changed folder takes effect at the next mount.
    return Places::mountFolder(UserDefaults::standard().stringForKey(MountPathDefaultsKey));
}

bool QGDocsFileSystemController::macFUSELibrariesInstalled() const
{
    return QGMacFuseRunTimeProxy::sharedRunTimeProxy().librariesInstalled();
}

QString QGDocsFileSystemController::installedMacFUSEVersionString() const
{
    return QGMacFuseRunTimeProxy::sharedRunTimeProxy().installedVersionString();
}

bool QGDocsFileSystemController::installMacFUSE()
{
    // The flag is raised before the install and lowered after it, whatever the result, so
    // observers of installingMacFUSEChanged see both ends.
    setInstallingMacFUSE(true);
    const bool installed = QGMacFuseRunTimeProxy::sharedRunTimeProxy().installFuse();
    QCLOG(1, QStringLiteral("FUSE package installed with result: %1").arg(installed ? 0 : -1));
    setInstallingMacFUSE(false);
    return installed;
}

void QGDocsFileSystemController::setDocsFileSystemEnabled(bool enabled)
{
    if (enabled) {
        if (m_mountedStatus != Unmounted)
            return;
        // A failed install is not handled here: mountWithProvider() checks the libraries again and
        // returns without mounting.
        if (!macFUSELibrariesInstalled())
            installMacFUSE();
        mountWithProvider(&QGDataLayer::sharedDataLayer());
    } else {
        unmount();
    }
}

// Answers an empty string when the folder can be mounted on, or else a sentence fit to show the
// user. It also changes things on the way: it may unmount a dead volume of ours and create a
// folder that is missing.
QString QGDocsFileSystemController::prepareMountFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // ENOTCONN is what the kernel answers for a FUSE mount whose serving process has ended.
    if (::lstat(encoded.constData(), &info) != 0 && errno == ENOTCONN) {
        // A volume whose program is gone: ours is let go of, another's is left alone.
        if (!isOurVolume(topMountAt(path)))
            return QStringLiteral("Another program's volume at %1 no longer answers.").arg(path);
        QCLOG(1, QStringLiteral("Letting go of the dead volume at %1").arg(path));
        if (!QGMacFuseRunTimeProxy::lazyUnmount(path))
            return QStringLiteral("The volume left at %1 by an earlier run could not be unmounted.").arg(path);
    }
    // Looked at afresh, because a lazy unmount just above uncovers what lay under the dead volume.
    // On success this call also fills the info that the checks below read.
    if (::lstat(encoded.constData(), &info) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error != ENOENT)
            return QStringLiteral("%1 cannot be used: %2.").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        if (!QDir().mkpath(path))
            return QStringLiteral("The folder %1 could not be created.").arg(path);
        return QString();
    }
    // lstat does not follow links, so a symbolic link to a folder is refused here as well.
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(path);
    // Asked before the emptiness check, which would otherwise list the contents of the other
    // volume instead of the folder's own.
    if (!MountTable::entriesAt(path).isEmpty())
        return QStringLiteral("Another volume is already mounted on %1.").arg(path);
    // Hidden and system entries count too: a folder holding one dot file is refused, because the
    // mount would cover that file.
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return QStringLiteral("The folder %1 is not empty.").arg(path);
    if (::access(encoded.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("You may not write to the folder %1.").arg(path);
    return QString();
}

void QGDocsFileSystemController::mountWithProvider(QGDataLayer *provider)
{
    // A second call during Mounting or Unmounting ends here, so one file system exists at a time.
    if (m_mountedStatus != Unmounted || !macFUSELibrariesInstalled())
        return;
    const QString path = mountFolderPath();
    const QString refusal = prepareMountFolder(path);
    if (!refusal.isEmpty()) {
        QCLOG(2, QStringLiteral("Tarndisk not mounted: %1").arg(refusal));
        tellUser(QStringLiteral("Tarndisk could not be mounted"), refusal);
        return;
    }

    // Set once the folder has passed, so a refusal leaves the status at Unmounted and a later try
    // is possible.
    setMountedStatus(Mounting);
    QGMacFuseRunTimeProxy::sharedRunTimeProxy().loadBundle();
    // The choice goes by order: the factory, then the provider's delegate, then the plain one. A
    // factory that answers null also ends with the plain one, so the file system below always has
    // a delegate.
    if (g_delegateFactory)
        m_fileSystemDelegate = g_delegateFactory(provider);
    else if (provider)
        m_fileSystemDelegate = std::make_unique<QGDocsFileSystemDelegate>(provider);
    if (!m_fileSystemDelegate)
        m_fileSystemDelegate = std::make_unique<QGDocsFileSystemVolumeDelegate>();
    // The file system gets a raw pointer while this controller owns both, so the delegate has to
    // be destroyed after it.
    m_fileSystem = std::make_unique<GMUserFileSystem>(m_fileSystemDelegate.get(), true);
    m_fileSystemDelegate->setFileSystem(m_fileSystem.get());

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Observers are in place before mountAtPath() is called, so an early outcome is not missed.
    // Each is tied to this file system, which keeps notifications of another one out.
    center.addObserver(this, kGMUserFileSystemDidMount, m_fileSystem.get(), [this](const Notification &n) { fileSystemDidMount(n); });
    center.addObserver(this, kGMUserFileSystemDidUnmount, m_fileSystem.get(), [this](const Notification &n) { fileSystemDidUnmount(n); });
    center.addObserver(this, kGMUserFileSystemMountFailed, m_fileSystem.get(), [this](const Notification &n) { fileSystemMountFailed(n); });
    if (provider) {
        m_docListObservation = connect(provider, &QGDataLayer::docProxiesDictionaryChanged, this, [this] {
            // Each change cancels the waiting reload and starts the delay again: three changes in
            // quick succession give one reload, ReloadDelay after the last.
            DelayedPerform::cancel(this, QStringLiteral("reloadFileSystem"));
            DelayedPerform::perform(this, QStringLiteral("reloadFileSystem"), ReloadDelay, [this] { reloadFileSystem(); });
        });
    }
    // Cordwyn's display settings are followed while the volume is there.
    m_fileSystemDelegate->registerToFileSystemDistributedNotifications();
    m_fileSystem->mountAtPath(path, mountOptions());
}

// Starts the unmount and returns. The objects stay until fileSystemDidUnmount() releases them,
// because the file system is still needed to finish the work.
void QGDocsFileSystemController::unmount()
{
    if (m_mountedStatus != Mounted)
        return;
    disconnect(m_docListObservation);
    // A reload already waiting is dropped, so it does not run on a volume that is going away.
    DelayedPerform::cancel(this, QStringLiteral("reloadFileSystem"));
    if (m_fileSystemDelegate) {
        m_fileSystemDelegate->deregisterFromFileSystemDistributedNotifications();
        // Told before the unmount is requested, while the file system is still up, so the delegate
        // can act on content it still holds.
        m_fileSystemDelegate->volumeWillUnmount();
    }
    setMountedStatus(Unmounting);
    m_fileSystem->unmount();
}

// Goes by the file system's existence rather than the status, so it also ends a mount that is
// still starting. It blocks the caller for up to timeoutMsec.
void QGDocsFileSystemController::shutdown(int timeoutMsec)
{
    if (!m_fileSystem)
        return;
    if (m_fileSystemDelegate)
        m_fileSystemDelegate->volumeWillUnmount();
    m_fileSystem->unmount();
    if (m_fileSystem->waitUntilUnmounted(timeoutMsec)) {
        releaseFileSystem();
        return;
    }
    // A file kept open on the volume holds it: the kernel lets go of it when
    // this process ends. The serving threads cannot be joined before that.
    QCLOG(2, QStringLiteral("Tarndisk is still busy; leaving it to end with the helper"));
    // The observers and the delayed reload capture this controller, which may be in its
    // destructor, so they must go even though the file system stays.
    stopObservingFileSystem();
    if (m_fileSystemDelegate)
        m_fileSystemDelegate->setFileSystem(nullptr);
    (void)m_fileSystem.release();
    (void)m_fileSystemDelegate.release();
}

void QGDocsFileSystemController::reloadFileSystem()
{
    // The delay may run out after the status has moved on, so it is checked again here.
    if (m_mountedStatus == Mounted && m_fileSystemDelegate)
        m_fileSystemDelegate->reloadFileSystem();
}

void QGDocsFileSystemController::fileSystemDidMount(const Notification &notification)
{
    // The path comes from the notification, not from mountFolderPath(), whose setting may have
    // changed since the mount began.
    const QString path = notification.userInfo.value(kGMUserFileSystemMountPathKey).toString();
    setMountedStatus(Mounted);
    setMountRootPath(path);
    QCLOG(1, QStringLiteral("Google Docs filesystem mounted on path : %1").arg(path));
    if (inDesktopSession())
        Workspace::openFile(path);
}

void QGDocsFileSystemController::fileSystemDidUnmount(const Notification &)
{
    // No status is checked, so an unmount that did not begin in unmount() is released in the same
    // way.
    releaseFileSystem();
    QCLOG(1, QStringLiteral("Google Docs filesystem unmounted"));
}

void QGDocsFileSystemController::fileSystemMountFailed(const Notification &notification)
{
    // Copied out first, because the message is still needed after the file system has been
    // released.
    const QCError error = notification.userInfo.value(kGMUserFileSystemErrorKey).value<QCError>();
    QCLOG(2, QStringLiteral("Google Docs filesystem mount failed: %1").arg(error.localizedDescription()));
    releaseFileSystem();
    tellUser(QStringLiteral("Google Docs filesystem mount failed"), error.localizedDescription());
}

// Cuts the three ways back into this object: notifications, the document list signal and the
// delayed reload.
void QGDocsFileSystemController::stopObservingFileSystem()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    disconnect(m_docListObservation);
    DelayedPerform::cancel(this, QStringLiteral("reloadFileSystem"));
}

// The common end of an unmount, a failed mount and a shutdown that finished in time. Afterwards
// the controller can mount again.
void QGDocsFileSystemController::releaseFileSystem()
{
    stopObservingFileSystem();
    // The file system first: its destructor joins the threads that call the delegate.
    if (m_fileSystemDelegate)
        m_fileSystemDelegate->setFileSystem(nullptr);
    m_fileSystem.reset();
    m_fileSystemDelegate.reset();
    // Cleared before the status changes, so whoever hears Unmounted already finds the path empty.
    setMountRootPath(QString());
    setMountedStatus(Unmounted);
}

void QGDocsFileSystemController::setMountedStatus(int status)
{
    if (m_mountedStatus == status)
        return;
    // Stored before the signal, so a slot that asks for the status gets the new one.
    m_mountedStatus = status;
    emit mountedStatusChanged(status);
}

void QGDocsFileSystemController::setMountRootPath(const QString &path)
{
    // Qt treats null and empty strings as equal, so releasing after a failed mount, when no path
    // was set, emits nothing.
    if (m_mountRootPath == path)
        return;
    m_mountRootPath = path;
    emit mountRootPathChanged(path);
}

void QGDocsFileSystemController::setInstallingMacFUSE(bool installing)
{
    if (m_installingMacFUSE == installing)
        return;
    m_installingMacFUSE = installing;
    emit installingMacFUSEChanged(installing);
}
