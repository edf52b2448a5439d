#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "disk/QGDocsFileSystemChangeListener.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGDocsFileSystemGroupNode.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QGDataLayer;
class QGDocsFileSystemFileNode;
class QGDocsFileSystemProviderProtocol;

// The mounted volume: the account's documents as a tree of group folders,
// kept in step with the engine, and every file-system call on the volume
// answered from that tree.
//
// Tree. The first reload loads every document of the provider into the tree
// below the named groups; later reloads (the mount controller's, shortly
// after the document list changed, or a document's transfer status changing)
// apply only the documents changed or removed since. A new upload the engine
// starts shows at once as a placeholder in "All Items" until it ends.
//
// First load. Until the account's documents have all been taken in once (the
// saved list read, else the account's first fetch of the list), a listing
// of a folder, and a lookup of a name the tree does not hold, waits for them
// (bounded) rather than answer part of a folder; refreshes wait with them.
//
// Refreshes. What changed is collected by volume path and told to the kernel
// at most once every 3 seconds (a display setting changed by Cordwyn is told
// at once): the kernel then drops what it cached of those paths. The kernel is
// only ever told from the main thread, and no file-system call waits for the
// main thread but during the first load, when nothing is told, so the two
// cannot wait on each other.
//
// Paths. A file created directly below "/" lands in "All Items", a folder in
// "My Folders", and the root-level name finds them there. Names that
// applications use for scratch files ("~$x", "x.tmp", dot-files) live as
// hidden scratch nodes (".name") beside the plain name they are used by.
// Moves into the volume's trash folders (".Trashes", and ".Trash" or
// ".Trash-<uid>" at the root) go to the "Trash" group.
//
// Threads: the file-system calls arrive on libfuse's threads; creation,
// reloads, the engine's notifications and refreshes run on the main thread.

// Posted on the main thread after a listing of at least
// QGDocsFileSystemDelegate::LargeListingEntries entries was handed out, with
// their attributes: the memory it took is free again, to give back once the
// burst has settled. Object: the delegate.
CORDWYN_CONSTANT(QGDocsFileSystemLargeListingNotification);

class QGDocsFileSystemDelegate : public QObject, public QGDocsFileSystemVolumeDelegate {
    Q_OBJECT
public:
    // The helper's display defaults.
    static constexpr int LargeListingEntries = 1000;
    static inline const QString ShouldDisplayNonDownloadedFilesKey = QStringLiteral("QGShouldDisplayNonDownloadedFiles");
    static inline const QString ShouldDisplayFilesAsAliasesOfLocalFilesKey = QStringLiteral("QGShouldDisplayFilesAsAliasesOfLocalFiles");
    // Seconds a refresh of the volume waits for more changes to join it.
    static constexpr double RefreshMountedVolumeDelay = 3.0;
    // The size and free space the volume reports.
    static constexpr qint64 FileSystemSize = 1000000000;

    // The volume of the data layer's account, loaded at once (main thread).
    explicit QGDocsFileSystemDelegate(QGDataLayer *provider, QObject *parent = nullptr);
    ~QGDocsFileSystemDelegate() override;

    // Seeds the two display defaults of the helper's domain where they have no value.
    static void initializeFileSystemUserDefaults();
    static bool shouldDisplayNonDownloadedFiles();
    static bool shouldDisplayFilesAsAliasesOfLocalFiles();

    QGDocsFileSystemHierarchy &fileSystemHierarchy() { return m_context->fileSystemHierarchy(); }
    // What the volume's nodes share (tree, scratch files, services, waits).
    const QGDocsFileSystemContextPtr &context() const { return m_context; }
    bool canUploadToRoot() const { return true; }
    bool fileSystemLoaded() const { return m_fileSystemLoaded; }
    bool refreshingMountedVolume() const { return m_refreshingMountedVolume; }

    // The named groups in their order (twelve; eighteen with the advanced layout).
    QList<QGDocsFileSystemGroupNodePtr> createCustomRootNodes();

    // --- the first load ---
    // The account's documents have all been in the tree once, or the wait
    // for them was given up. Any thread.
    bool firstLoadComplete() const { return m_firstLoadComplete.load(); }
    // How long a call waits for the first load; a wait that runs out ends
    // the waiting for the mount: the volume answers with what it has.
    static constexpr int FirstLoadWaitMsec = 30000;
    void setFirstLoadWaitMsec(int msec) { m_firstLoadWaitMsec = msec; }
    // How many calls wait for the first load now. Any thread.
    int firstLoadWaiters() const { return m_firstLoadWaiters.load(); }
    // Waits until the first load is complete (never on the main thread,
    // which completes it; nor past the bound, nor once the caller gave up
    // its request). True when it waited: the tree may hold more now.
    bool awaitFirstLoad();

    // --- tree and engine (main thread) ---
    void reloadFileSystem() override;
    void registerToFileSystemDistributedNotifications() override;
    void deregisterFromFileSystemDistributedNotifications() override;
    // Downloads stop (their readers fail at once) and new files not uploaded
    // yet are kept aside.
    void volumeWillUnmount() override;
    // Cordwyn changed the display defaults: they are read again and every
    // folder listed so far is refreshed at once.
    void fileSystemPreferencesChangedNotification();

    // --- refreshes ---
    // Any thread.
    void noteFileSystemChangedOnPath(const QString &path);
    void noteFileSystemChangedOnPaths(const QStringList &paths);
    // Main thread: the noted paths refreshed after the delay, unless a
    // refresh is scheduled already (then it takes them).
    void refreshMountedVolumeAfterTimeInterval(double seconds);
    // Main thread: the noted paths refreshed now.
    void refreshMountedVolume();
    // Main thread: the kernel drops what it cached of the volume path (the
    // whole volume for the disk-wide forms).
    void refreshFolderAtPath(const QString &path);
    void refreshFileAtPath(const QString &path);
    bool finderRefreshFolderAtPath(const QString &path);
    bool finderRefreshFileAtPath(const QString &path);
    bool finderRefreshDiskWithName(const QString &name);
    bool finderRefreshTargetsFromDiskWithName(const QString &name);
    bool finderUpdateFrontWindow();
    void displayFinderDialogForError(const QCError &error);

    // --- file-system calls (libfuse's threads) ---
    std::optional<QStringList> contentsOfDirectoryAtPath(const QString &path, QCError *error) override;
    std::optional<QList<GMDirectoryEntry>> contentsOfDirectoryWithAttributesAtPath(const QString &path, QCError *error) override;
    bool visitContentsOfDirectoryWithAttributesAtPath(const QString &path, const GMDirectoryEntryVisitor &visit, QCError *error) override;
    std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, const GMUserData &userData, QCError *error) override;
    std::optional<QVariantMap> attributesOfFileSystemForPath(const QString &path, QCError *error) override;
    bool setAttributes(const QVariantMap &attributes, const QString &path, const GMUserData &userData, QCError *error) override;
    bool openFileAtPath(const QString &path, GMFileOpenInfo &info, GMUserData *userData, QCError *error) override;
    bool createFileAtPath(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info, GMUserData *userData,
                          QCError *error) override;
    void releaseFileAtPath(const QString &path, const GMUserData &userData) override;
    qint64 readFileAtPath(const QString &path, const GMUserData &userData, char *buffer, qint64 size, qint64 offset,
                          QCError *error) override;
    qint64 writeFileAtPath(const QString &path, const GMUserData &userData, const char *buffer, qint64 size, qint64 offset,
                           QCError *error) override;
    bool synchronizeFileAtPath(const QString &path, const GMUserData &userData, bool dataOnly, QCError *error) override;
    // Creations, removals and moves: a change of a folder's entries moves
    // that folder's modification date to now (both folders of a move).
    bool createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error) override;
    bool removeItemAtPath(const QString &path, QCError *error) override;
    bool removeDirectoryAtPath(const QString &path, QCError *error) override;
    bool moveItemAtPath(const QString &source, const QString &destination, QCError *error) override;
    bool exchangeDataOfItemAtPath(const QString &path1, const QString &path2, QCError *error) override;
    std::optional<QStringList> extendedAttributesOfItemAtPath(const QString &path, QCError *error) override;
    std::optional<QByteArray> valueOfExtendedAttribute(const QString &name, const QString &path, qint64 position,
                                                       QCError *error) override;
    bool setExtendedAttribute(const QString &name, const QString &path, const QByteArray &value, qint64 position, int options,
                              QCError *error) override;
    bool removeExtendedAttribute(const QString &name, const QString &path, QCError *error) override;

    // --- paths ---
    // A name directly below "/" or inside such a name: no group of the volume holds it.
    bool isRootFileAtPath(const QString &path);
    QString pathForRootFolderAtPath(const QString &path) const;
    QString pathForRootFileAtPath(const QString &path) const;
    // The path inside a trash folder of the volume (".Trashes" anywhere,
    // ".Trash" or ".Trash-<uid>" at the root).
    static bool isTrashFolderPath(const QString &path);

private slots:
    // The broadcast signal of Cordwyn's preferences.
    void preferencesChangedSignalReceived() { fileSystemPreferencesChangedNotification(); }

public:
    struct OpenFile;

private:
    class ChangeForwarder;

    // The children of a folder the volume shows; `listedFolder` (when given)
    // is told the folder whose children they are (a root file's path leads
    // to its folder).
    std::optional<QList<QGDocsFileSystemHierarchy::NamedNode>> shownChildNodesAtPath(const QString &path, QString *listedFolder, QCError *error);

    // --- tree (QGDocsFileSystemDelegate.cpp) ---
    void fillServicesFromProvider();
    // A reload of the changed documents shortly, unless one is due.
    void scheduleReload();
    void reloadAllFileSystem();
    void reloadChangedFileSystemItems();
    // The provider's loading changed: once it holds every document, they go
    // into the tree and the first load is complete.
    void followFirstLoad();
    // Wakes the calls waiting for the first load; with `refresh`, the
    // refreshes held back meanwhile follow (from the main thread). Any thread.
    void completeFirstLoad(bool refresh);
    QGDocsFileSystemNodePtr nodeForProxy(const QGDocProxyPtr &proxy);
    void setCustomIconForNode(QGDocsFileSystemNode &node);
    void applyDisplayDefaults();
    void documentProxyChanged(const Notification &notification);
    void transferStatusChanged(const Notification &notification);
    void documentProxyRemoved(const Notification &notification);
    void syncManagerActivityAdded(const Notification &notification);
    void syncManagerActivityRemoved(const Notification &notification);
    void syncManagerAllNewDocumentUploadsWillBeRemoved(const Notification &notification);
    // The file node kept with an upload activity: the volume's own new file
    // that the engine uploads, or the placeholder made for it.
    std::shared_ptr<QGDocsFileSystemFileNode> uploadNodeOfActivity(const QGDocProxyPtr &activity) const;
    // Tells the kernel the volume path changed; main thread.
    bool invalidateVolumePath(const QString &path);

    // --- calls (QGDocsFileSystemDelegateOperations.cpp) ---
    // The path a call goes to: the root form when only that exists, then the
    // scratch form of a temporary name.
    QString redirectedPath(const QString &path);
    QString rootRedirectedPath(const QString &path);
    QString rootFileRedirectedPath(const QString &path);
    QString temporaryRedirectedPath(const QString &path) const;
    bool isTemporaryPath(const QString &path) const;
    OpenFile openFileOf(const QString &path, const GMUserData &userData);
    bool isPendingRemoval(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error);
    bool moveTemporaryItem(const QString &source, const QString &destination, QCError *error);
    // A move to a path inside a trash folder of the volume.
    bool moveItemToTrash(const QString &source, const QString &destination, QCError *error);
    // Whether a move of `node` may replace `replaced`, shown at
    // `destination`: POSIX's answers for a folder over a file and the
    // reverse, a folder not empty, and EBUSY for an item on its way to the
    // server; nothing changes.
    bool canReplaceItem(const QGDocsFileSystemNodePtr &node, const QGDocsFileSystemNodePtr &replaced, const QString &destination,
                        QCError *error);
    // A new file not sent yet renamed over a document it can write (an
    // editor's save): the document takes its bytes and the new file goes.
    // Nullopt when the move is no such save.
    std::optional<bool> saveNewFileOverDocument(const QGDocsFileSystemNodePtr &node, const QString &source,
                                                const QGDocsFileSystemNodePtr &replaced, const QString &destination, QCError *error);
    // Moves a new file that nothing was sent of yet to another folder.
    bool moveNewFile(const std::shared_ptr<QGDocsFileSystemFileNode> &file, const QString &source, const QString &destination,
                     const QGDocsFileSystemGroupNodePtr &group, QCError *error);
    // Takes the item a move replaces out of the volume and the account.
    bool removeReplacedItem(const QGDocsFileSystemNodePtr &replaced, const QString &path, QCError *error);
    bool createFileThroughGroup(const QString &path, const QVariantMap &attributes, GMUserData *userData, QCError *error);
    // The work of the calls of the same names, which note the change of
    // the folders' entries once it is done.
    bool createFile(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info, GMUserData *userData, QCError *error);
    bool createDirectory(const QString &path, const QVariantMap &attributes, QCError *error);
    bool removeItem(const QString &path, QCError *error);
    bool moveItem(const QString &source, const QString &destination, QCError *error);
    // The entries of the folders holding these paths changed now (QGDocsFileSystemDelegateEntries.cpp).
    void noteEntriesChangedInFoldersOf(const QStringList &paths);
    void noteRootCreation(const QString &path);

    std::unique_ptr<QGDocsFileSystemProviderProtocol> m_fileSystemProvider;
    QPointer<QGDataLayer> m_dataLayer;
    QGDocsFileSystemContextPtr m_context;
    std::shared_ptr<ChangeForwarder> m_changeForwarder;
    // Fixed at creation, read on every thread.
    QString m_allItemsTitle;
    QString m_myFoldersTitle;
    QString m_trashTitle;

    bool m_refreshingMountedVolume = false;
    bool m_fileSystemLoaded = false;
    bool m_rootNodesBuilt = false;
    bool m_observingPreferences = false;
    // The first load is the account's first fetch of the list, whose notice
    // of the end has not come yet.
    bool m_firstLoadEndsWithFetch = false;
    // Node classes the provider has no icon for (asked once).
    QSet<QString> m_classesWithoutIcon;
    QHash<QString, QGDocProxyPtr> m_scheduledFileSystemItemRefreshes;
    QHash<QString, QGDocProxyPtr> m_scheduledFileSystemItemRemoves;

    std::mutex m_changedPathsLock;
    QStringList m_changedPaths;
    QSet<QString> m_changedPathSet;

    std::atomic<bool> m_firstLoadComplete {false};
    std::atomic<int> m_firstLoadWaitMsec {FirstLoadWaitMsec};
    std::atomic<int> m_firstLoadWaiters {0};
    std::mutex m_firstLoadMutex;
    std::condition_variable m_firstLoadCondition;
};
