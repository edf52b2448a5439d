#pragma once

#include "disk/GMUserFileSystem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QGDataLayer;

// What the mount controller asks of the volume's delegate beyond the file
// operations: a reload when the document list changed, and listening to the
// main application's display settings while mounted. This base is an empty
// volume.
class QGDocsFileSystemVolumeDelegate : public GMUserFileSystemDelegate {
public:
    std::optional<QStringList> contentsOfDirectoryAtPath(const QString &path, QCError *error) override;
    std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, const GMUserData &userData, QCError *error) override;
    virtual void reloadFileSystem() {}
    virtual void registerToFileSystemDistributedNotifications() {}
    virtual void deregisterFromFileSystemDistributedNotifications() {}
    // The volume is about to go: work that would keep its files busy (reads
    // waiting for downloads) ends now. Main thread.
    virtual void volumeWillUnmount() {}

    // The mounted file system serving this delegate (none before the mount
    // and after the unmount); main thread.
    GMUserFileSystem *fileSystem() const { return m_fileSystem; }
    void setFileSystem(GMUserFileSystem *fileSystem) { m_fileSystem = fileSystem; }

private:
    GMUserFileSystem *m_fileSystem = nullptr;
};

// Mounts the account as the volume "Tarndisk" and follows its state.
//
// Mount status: 0 unmounted, 1 mounting, 2 unmounting, 3 mounted. A mount
// goes 0 -> 1 -> 3 (or back to 0 when it fails), an unmount 3 -> 2 -> 0; a
// volume unmounted from outside goes straight to 0. Every change happens on
// the main thread.
//
// The volume is mounted on the mount folder (~/Tarndisk unless the helper's
// "QGDocsFileSystemMountPath" default names another), created when missing.
// A dead mount of ours left there by a helper that died is let go first; a
// folder that holds files, a file in its place, or a folder another volume is
// mounted on is not mounted over: the user is told why.
class QGDocsFileSystemController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mountedStatus READ mountedStatus NOTIFY mountedStatusChanged)
    Q_PROPERTY(QString mountRootPath READ mountRootPath NOTIFY mountRootPathChanged)
    Q_PROPERTY(bool installingMacFUSE READ installingMacFUSE NOTIFY installingMacFUSEChanged)
public:
    enum MountStatus { Unmounted = 0, Mounting = 1, Unmounting = 2, Mounted = 3 };

    // The helper default that moves the mount folder.
    static inline const QString MountPathDefaultsKey = QStringLiteral("QGDocsFileSystemMountPath");
    // Seconds the volume's reload waits for more changes of the document list to join it.
    static constexpr double ReloadDelay = 0.1;
    // The options every mount gets.
    static QStringList mountOptions();

    // Makes the volume's delegate for a mount; by default the account's volume.
    using DelegateFactory = std::function<std::unique_ptr<QGDocsFileSystemVolumeDelegate>(QGDataLayer *provider)>;
    static void setDelegateFactory(DelegateFactory factory);

    static QGDocsFileSystemController &sharedFileSystemController();

    int mountedStatus() const { return m_mountedStatus; }
    QString mountRootPath() const { return m_mountRootPath; }
    QGDocsFileSystemVolumeDelegate *fileSystemDelegate() const { return m_fileSystemDelegate.get(); }
    GMUserFileSystem *fileSystem() const { return m_fileSystem.get(); }
    // The folder the next mount goes to.
    static QString mountFolderPath();

    // FUSE is usable here: /dev/fuse present, fusermount3 found, libfuse recent enough.
    bool macFUSELibrariesInstalled() const;
    QString installedMacFUSEVersionString() const;
    bool installingMacFUSE() const { return m_installingMacFUSE; }
    // Installs nothing: tells the user which package to install and answers false.
    bool installMacFUSE();

    // On: mounts when unmounted (asking for FUSE first when it is missing).
    // Off: unmounts when mounted. Nothing in the other states.
    void setDocsFileSystemEnabled(bool enabled);
    bool docsFileSystemEnabled() const { return macFUSELibrariesInstalled(); }

    // Only when FUSE is usable and the status is 0.
    void mountWithProvider(QGDataLayer *provider);
    // Only when the status is 3.
    void unmount();
    // At quit: unmounts in any state and waits up to the time for the volume
    // to be let go of, then frees it. A volume still busy then is left to end
    // with the process.
    void shutdown(int timeoutMsec);

signals:
    void mountedStatusChanged(int status);
    void mountRootPathChanged(const QString &path);
    void installingMacFUSEChanged(bool installing);

private:
    QGDocsFileSystemController();
    ~QGDocsFileSystemController() override;

    // Why the folder cannot take the volume (empty: it can), after letting go
    // of a dead mount there and creating the folder when missing.
    static QString prepareMountFolder(const QString &path);

    void setMountedStatus(int status);
    void setMountRootPath(const QString &path);
    void setInstallingMacFUSE(bool installing);
    void fileSystemDidMount(const Notification &notification);
    void fileSystemDidUnmount(const Notification &notification);
    void fileSystemMountFailed(const Notification &notification);
    void reloadFileSystem();
    void stopObservingFileSystem();
    // The volume has ended: stops observing it, joins its threads, frees it
    // and then its delegate, and goes back to unmounted.
    void releaseFileSystem();

    int m_mountedStatus = Unmounted;
    QString m_mountRootPath;
    std::unique_ptr<GMUserFileSystem> m_fileSystem;
    std::unique_ptr<QGDocsFileSystemVolumeDelegate> m_fileSystemDelegate;
    bool m_installingMacFUSE = false;
    QMetaObject::Connection m_docListObservation;
};
