// The volume's tree kept in step with the engine, the display settings, and
// the refreshes told to the kernel.
#include "disk/QGDocsFileSystemDelegate.h"

#include "datalayer/QGDataLayer.h"
#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsCustomIconsManager.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "disk/QGDocsFileSystemTitles.h"
#include "disk/QGFinderDialog.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "foundation/QCLogger.h"
#include "platform/Clock.h"
#include "platform/DelayedPerform.h"
#include "platform/UserDefaults.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncManager.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QThread>

#include <chrono>

namespace {

// An activity's proxy carries its placeholder node under this key: syncManagerActivityAdded stores
// it, and uploadNodeOfActivity and syncManagerActivityRemoved read it back.
const QString kTemporaryNodeKey = QStringLiteral("temporaryNode");
const QString kUploadPathKey = QStringLiteral("uploadPath");
// Names of the delayed calls: cancelling one takes the same object and the same name it was
// scheduled with.
const QString kRefreshMountedVolume = QStringLiteral("refreshMountedVolume");
const QString kReloadFileSystem = QStringLiteral("reloadFileSystem");
// Changes to the documents wait this long for more to join them.
constexpr double kReloadDelay = 0.1;

UserDefaults &helperDefaults()
{
    return UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain));
}

// Gives null when the notification's object is missing or of another type. The shared pointer lets
// the schedules below keep the document alive after the notification has been handled.
QGDocProxyPtr proxyOf(const Notification &notification)
{
    auto *proxy = qobject_cast<QGDataEntryDocBaseProxy *>(notification.object);
    return proxy ? proxy->sharedFromThis() : QGDocProxyPtr();
}

// "/Folder/file" gives "/Folder".
QString parentOf(const QString &path)
{
    return QCPathUtils::stringByDeletingLastPathComponent(path);
}

} // namespace

// Hands the nodes' change reports to the delegate while it lives: the nodes
// hold the volume's listener weakly, from any thread.
class QGDocsFileSystemDelegate::ChangeForwarder : public QGDocsFileSystemChangeListener {
public:
    // The delegate is held as a plain pointer, so it has to call detach() before it goes.
    explicit ChangeForwarder(QGDocsFileSystemDelegate *delegate) : m_delegate(delegate) {}

    // Waits for a report being passed on at that moment. Once it returns, no later report reaches
    // the delegate, even when a node still holds the forwarder.
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_delegate = nullptr;
    }
    void noteFileSystemChangedOnPath(const QString &path) override
    {
        // The lock stays held through the delegate's call, so the delegate cannot be destroyed
        // halfway. The delegate takes m_changedPathsLock inside it; code holding that lock must
        // not call the forwarder, or the two could deadlock.
        std::lock_guard lock(m_mutex);
        if (m_delegate)
            m_delegate->noteFileSystemChangedOnPath(path);
    }
    void noteFileSystemChangedOnPaths(const QStringList &paths) override
    {
        std::lock_guard lock(m_mutex);
        if (m_delegate)
            m_delegate->noteFileSystemChangedOnPaths(paths);
    }
    // Asked for on any thread, done on the main thread without waiting for it.
    void refreshMountedVolume() override
    {
        // The call is posted under the lock, while the delegate surely exists, and Qt drops it if
        // the delegate is destroyed before it runs.
        std::lock_guard lock(m_mutex);
        if (m_delegate)
            QMetaObject::invokeMethod(m_delegate, &QGDocsFileSystemDelegate::refreshMountedVolume, Qt::QueuedConnection);
    }

private:
    // Guards m_delegate against detach() running on one thread while a node reports on another.
    std::mutex m_mutex;
    QGDocsFileSystemDelegate *m_delegate;
};

// Prepares the context first (data layer, listener, display settings), then fills the tree, and
// starts listening to the engine last.
QGDocsFileSystemDelegate::QGDocsFileSystemDelegate(QGDataLayer *provider, QObject *parent)
    : QObject(parent), m_fileSystemProvider(std::make_unique<QGDataLayerFileSystemProvider>(provider)), m_dataLayer(provider),
      m_context(QGDocsFileSystemContext::create()), m_changeForwarder(std::make_shared<ChangeForwarder>(this))
{
    m_context->setDataLayer(provider);
    m_context->setChangeListener(m_changeForwarder);
    // Read once and kept: m_allItemsTitle is the folder part of the paths given to upload
    // placeholders, so an empty one means no placeholders are made.
    m_allItemsTitle = m_fileSystemProvider->titleForCustomGroupWithClass(QGDocsFileSystemAllItemsGroupClass);
    m_myFoldersTitle = m_fileSystemProvider->titleForCustomGroupWithClass(QGDocsFileSystemMyFoldersGroupClass);
    m_trashTitle = m_fileSystemProvider->titleForCustomGroupWithClass(QGDocsFileSystemTrashGroupClass);
    // Has to come before the first load, whose nodes are created with this context.
    applyDisplayDefaults();

    reloadFileSystem();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The null object means notifications from whatever sender; the observer is this, so one
    // removeObserver(this) in the destructor ends them together.
    const auto observe = [this, &center](const QString &name, void (QGDocsFileSystemDelegate::*handler)(const Notification &)) {
        center.addObserver(this, name, nullptr, [this, handler](const Notification &notification) { (this->*handler)(notification); });
    };
    // A new document and a changed one take the same road: both are scheduled as refreshes under
    // their resource ID.
    observe(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, &QGDocsFileSystemDelegate::documentProxyChanged);
    observe(QGDataLayerDocumentProxyAddedNotification, &QGDocsFileSystemDelegate::documentProxyChanged);
    observe(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, &QGDocsFileSystemDelegate::transferStatusChanged);
    observe(QGDataLayerDocumentProxyRemovedNotification, &QGDocsFileSystemDelegate::documentProxyRemoved);
    observe(QGSyncManagerActivityAddedNotification, &QGDocsFileSystemDelegate::syncManagerActivityAdded);
    observe(QGSyncManagerActivityRemovedNotification, &QGDocsFileSystemDelegate::syncManagerActivityRemoved);
    observe(QGSyncManagerAllNewDocumentUploadsWillBeRemovedNotification,
            &QGDocsFileSystemDelegate::syncManagerAllNewDocumentUploadsWillBeRemoved);

    if (m_dataLayer) {
        // followFirstLoad looks at the whole state anew on each call and returns at once when the
        // first load is complete, so extra signals do no harm.
        connect(m_dataLayer, &QGDataLayer::loadingPersistentDocumentListChanged, this, &QGDocsFileSystemDelegate::followFirstLoad);
        connect(m_dataLayer, &QGDataLayer::refreshingDocListChanged, this, &QGDocsFileSystemDelegate::followFirstLoad);
        connect(m_dataLayer, &QGDataLayer::isFirstFileListRefreshChanged, this, &QGDocsFileSystemDelegate::followFirstLoad);
        // A failed fetch ends the waiting just as a finished one does, otherwise calls would wait
        // until their deadline. The flag is cleared first because followFirstLoad returns early
        // while it is set.
        const auto fetchEnded = [this](const Notification &) {
            m_firstLoadEndsWithFetch = false;
            followFirstLoad();
        };
        center.addObserver(this, QGDataLayerFetchDocumentsFeedFinishedNotification, m_dataLayer.data(), fetchEnded);
        center.addObserver(this, QGDataLayerFetchDocumentsFeedFailedNotification, m_dataLayer.data(), fetchEnded);
    }
    // The sign-in that mounts the volume starts taking the documents in
    // right after: whether that is under way is seen on the next turn.
    QMetaObject::invokeMethod(this, &QGDocsFileSystemDelegate::followFirstLoad, Qt::QueuedConnection);
}

// Notifications are cut off first, then the nodes' reports, and last the threads still waiting for
// the first load are let go.
QGDocsFileSystemDelegate::~QGDocsFileSystemDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    deregisterFromFileSystemDistributedNotifications();
    m_changeForwarder->detach();
    volumeWillUnmount();
}

// Wakes the calls blocked in awaitFirstLoad. No refresh is asked for, as the volume is on its way
// out.
void QGDocsFileSystemDelegate::volumeWillUnmount()
{
    completeFirstLoad(false);
    m_context->keepUnsentUploads();
}

// --- display settings ------------------------------------------------------------

void QGDocsFileSystemDelegate::initializeFileSystemUserDefaults()
{
    UserDefaults &defaults = helperDefaults();
    const QVariantMap display {{ShouldDisplayNonDownloadedFilesKey, false}, {ShouldDisplayFilesAsAliasesOfLocalFilesKey, true}};
    // Writes a value just where none is stored, so a choice already made survives.
    for (auto it = display.cbegin(); it != display.cend(); ++it) {
        if (!defaults.hasPersistentValue(it.key()))
            defaults.setValue(it.key(), it.value());
    }
}

bool QGDocsFileSystemDelegate::shouldDisplayNonDownloadedFiles()
{
    return helperDefaults().boolForKey(ShouldDisplayNonDownloadedFilesKey);
}

bool QGDocsFileSystemDelegate::shouldDisplayFilesAsAliasesOfLocalFiles()
{
    const QVariant value = helperDefaults().objectForKey(ShouldDisplayFilesAsAliasesOfLocalFilesKey);
    // An unset value counts as true, the same as initializeFileSystemUserDefaults writes.
    return value.isValid() ? value.toBool() : true;
}

// The nodes' context works from its own copy of the settings, so this has to run again after the
// defaults change.
void QGDocsFileSystemDelegate::applyDisplayDefaults()
{
    m_context->setShouldDisplayNonDownloadedFiles(shouldDisplayNonDownloadedFiles());
    m_context->setShouldDisplayFilesAsAliasesOfLocalFiles(shouldDisplayFilesAsAliasesOfLocalFiles());
}

void QGDocsFileSystemDelegate::registerToFileSystemDistributedNotifications()
{
    // The flag takes the result of the connection attempt: a repeated call does nothing after a
    // success, but tries again after a failure.
    if (m_observingPreferences)
        return;
    // The empty service name accepts the signal from whichever process sends it. The slot is
    // looked up by its text, so renaming the method breaks this at run time, not when compiling.
    m_observingPreferences = QDBusConnection::sessionBus().connect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                                                                   QGDocsFileSystemPreferencesChangedNotification, this,
                                                                   SLOT(preferencesChangedSignalReceived()));
    if (!m_observingPreferences)
        QCLOG(2, QStringLiteral("Cordwyn's display settings cannot be followed: no session bus"));
}

void QGDocsFileSystemDelegate::deregisterFromFileSystemDistributedNotifications()
{
    if (!m_observingPreferences)
        return;
    // The arguments have to match those of the connect call for D-Bus to find the connection.
    QDBusConnection::sessionBus().disconnect(QString(), QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                                             QGDocsFileSystemPreferencesChangedNotification, this,
                                             SLOT(preferencesChangedSignalReceived()));
    m_observingPreferences = false;
}

void QGDocsFileSystemDelegate::fileSystemPreferencesChangedNotification()
{
    // Cordwyn has just rewritten the defaults file: read it again.
    helperDefaults().synchronize();
    // The settings can change what every folder lists, so the context gets them first, then all
    // parent paths are noted, and the refresh runs now instead of after the usual delay.
    applyDisplayDefaults();
    noteFileSystemChangedOnPaths(fileSystemHierarchy().allParentPaths());
    refreshMountedVolume();
}

// --- the tree --------------------------------------------------------------------

void QGDocsFileSystemDelegate::fillServicesFromProvider()
{
    GDataServiceGoogleDocs *docs = m_context->docsService();
    GDataServiceGoogleSpreadsheet *spreadsheets = m_context->spreadsheetsService();
    // Services the context already has are kept, and the provider is asked for the missing ones.
    // With a documents service but no spreadsheets one, the first is set again unchanged and the
    // second is filled in.
    if (!docs || !spreadsheets)
        m_context->setServices(docs ? docs : m_fileSystemProvider->fileSystemDocsService(),
                               spreadsheets ? spreadsheets : m_fileSystemProvider->fileSystemSpreadsheetsService());
}

QList<QGDocsFileSystemGroupNodePtr> QGDocsFileSystemDelegate::createCustomRootNodes()
{
    return QGDocsFileSystemGroupNode::namedGroups(*m_fileSystemProvider, m_context);
}

// Looks in the shared icon manager first, then asks the provider for an image and registers it, so
// later nodes of the same class find the data ready.
void QGDocsFileSystemDelegate::setCustomIconForNode(QGDocsFileSystemNode &node)
{
    const QString nodeClass = node.nodeClass();
    QGDocsCustomIconsManager &icons = QGDocsCustomIconsManager::sharedCustomIconsManager();
    QByteArray data = icons.customIconDataForFileSystemItemClass(nodeClass);
    if (data.isNull() && !m_classesWithoutIcon.contains(nodeClass)) {
        const QImage image = m_fileSystemProvider->customIconForItemClass(nodeClass);
        if (!image.isNull()) {
            icons.registerCustomIcon(image, nodeClass);
            data = icons.customIconDataForFileSystemItemClass(nodeClass);
        }
        // Remembers a class that yielded no icon data, whether its image was missing or could not
        // be registered, so the provider is not asked again for every such node.
        if (data.isNull())
            m_classesWithoutIcon.insert(nodeClass);
    }
    if (!data.isNull())
        node.setCustomIconData(data);
}

// Builds a fresh node from the document's present state instead of looking one up in the tree.
// Null means the document gave no item, and the callers skip it.
QGDocsFileSystemNodePtr QGDocsFileSystemDelegate::nodeForProxy(const QGDocProxyPtr &proxy)
{
    const QList<QGDocsFileSystemItemPtr> items = QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies({proxy});
    if (items.isEmpty())
        return nullptr;
    QGDocsFileSystemFileNodePtr node = QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(*items.first(), m_context);
    setCustomIconForNode(*node);
    return node;
}

void QGDocsFileSystemDelegate::reloadFileSystem()
{
    // This call does the work of a delayed reload still pending, so that one is dropped.
    DelayedPerform::cancel(this, kReloadFileSystem);
    if (!m_fileSystemLoaded) {
        reloadAllFileSystem();
        m_fileSystemLoaded = true;
    } else {
        reloadChangedFileSystemItems();
    }
}

void QGDocsFileSystemDelegate::reloadAllFileSystem()
{
    fillServicesFromProvider();
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    // The group folders are made once; a later full load would replace the document nodes below
    // them but keep the groups.
    if (!m_rootNodesBuilt) {
        tree.setRootNodes(createCustomRootNodes());
        m_rootNodesBuilt = true;
    }
    QList<QGDocsFileSystemNodePtr> nodes;
    const QList<QGDocsFileSystemItemPtr> items = m_fileSystemProvider->allItems();
    nodes.reserve(items.size());
    for (const QGDocsFileSystemItemPtr &item : items) {
        QGDocsFileSystemFileNodePtr node = QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(*item, m_context);
        setCustomIconForNode(*node);
        nodes.append(node);
    }
    tree.setNodes(nodes);
    // The provider's full list has just been taken in, so changes scheduled before it have nothing
    // to add.
    m_scheduledFileSystemItemRefreshes.clear();
    m_scheduledFileSystemItemRemoves.clear();
    noteFileSystemChangedOnPaths(tree.allParentPaths());
    refreshMountedVolumeAfterTimeInterval(RefreshMountedVolumeDelay);
}

void QGDocsFileSystemDelegate::reloadChangedFileSystemItems()
{
    // Often reached with nothing to do: the mount controller's reload, the delayed one and a
    // transfer's direct one can follow the same change, and the first of them empties both
    // schedules.
    if (m_scheduledFileSystemItemRefreshes.isEmpty() && m_scheduledFileSystemItemRemoves.isEmpty())
        return;
    fillServicesFromProvider();
    QList<QGDocsFileSystemNodePtr> refreshed;
    // The documents the account holds now, by resource ID. The test below compares the proxy
    // objects themselves, so an ID that is absent, or now belongs to another proxy, rules the
    // refresh out.
    const QHash<QString, QGDocProxyPtr> held = m_dataLayer ? m_dataLayer->docProxiesDictionary() : QHash<QString, QGDocProxyPtr>();
    for (const QGDocProxyPtr &proxy : std::as_const(m_scheduledFileSystemItemRefreshes)) {
        // A document that left the account may still report on its last
        // transfer: it does not come back.
        if (held.value(proxy->resourceID()) != proxy)
            continue;
        if (QGDocsFileSystemNodePtr node = nodeForProxy(proxy))
            refreshed.append(node);
    }
    // Removed documents are not checked against the held ones, since having left the account is
    // the very reason they are here.
    QList<QGDocsFileSystemNodePtr> removed;
    for (const QGDocProxyPtr &proxy : std::as_const(m_scheduledFileSystemItemRemoves)) {
        if (QGDocsFileSystemNodePtr node = nodeForProxy(proxy))
            removed.append(node);
    }
    // Cleared once the nodes are built, as these maps may hold the last reference to a removed
    // document's proxy.
    m_scheduledFileSystemItemRefreshes.clear();
    m_scheduledFileSystemItemRemoves.clear();
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    tree.refreshNodes(refreshed);
    tree.removeNodes(removed);
    noteFileSystemChangedOnPaths(tree.allParentPaths());
    refreshMountedVolumeAfterTimeInterval(RefreshMountedVolumeDelay);
}

// --- the first load ------------------------------------------------------------------

void QGDocsFileSystemDelegate::followFirstLoad()
{
    // Moves the first load forward from whatever state the data layer is in: still loading,
    // waiting for the fetch's closing notice, or done. Runs on the main thread, since it rebuilds
    // the tree.
    if (m_firstLoadComplete.load())
        return;
    if (m_fileSystemProvider->isLoadingAllItems()) {
        // A fetch of the list ends once the documents it did not list were
        // looked up (they may be gone): its notice of the end is waited for.
        m_firstLoadEndsWithFetch = m_dataLayer && !m_dataLayer->loadingPersistentDocumentList() && m_dataLayer->refreshingDocList();
        return;
    }
    // Loading has stopped but the fetch has not yet told of its end; fetchEnded calls here again.
    if (m_firstLoadEndsWithFetch)
        return;
    // What was taken in goes into the tree before any waiting call answers.
    reloadFileSystem();
    completeFirstLoad(true);
}

// Ends the first load once, whoever comes first: the load itself, a waiting call that ran out of
// time, or the unmount. Can be called from a volume thread.
void QGDocsFileSystemDelegate::completeFirstLoad(bool refresh)
{
    {
        // The flag changes under the waiters' mutex. Without it a thread could find the flag
        // unset, miss the notification just before it starts to wait, and sleep on until its next
        // check.
        std::lock_guard lock(m_firstLoadMutex);
        if (m_firstLoadComplete.exchange(true))
            return;
    }
    m_firstLoadCondition.notify_all();
    // Queued because the caller may be a volume thread, while the refresh belongs on the main
    // thread. It tells the kernel of the paths held back until now.
    if (refresh)
        QMetaObject::invokeMethod(this, &QGDocsFileSystemDelegate::refreshMountedVolume, Qt::QueuedConnection);
}

// Blocks a volume call until the first load is complete, the time is up or the call was
// interrupted. The result tells whether it had to wait, not whether the documents arrived.
bool QGDocsFileSystemDelegate::awaitFirstLoad()
{
    // The delegate's own thread must not wait here: it is the one that takes the documents in, so
    // it would block the very load it waits for.
    if (m_firstLoadComplete.load() || QThread::currentThread() == thread())
        return false;
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the deadline right when the system time is changed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_firstLoadWaitMsec.load());
    // Counts the calls now waiting; the destructor counts down on each way out, including the
    // early returns below.
    struct Waiter {
        std::atomic<int> &waiters;
        explicit Waiter(std::atomic<int> &count) : waiters(count) { ++waiters; }
        ~Waiter() { --waiters; }
    } waiter {m_firstLoadWaiters};
    std::unique_lock lock(m_firstLoadMutex);
    while (!m_firstLoadComplete.load()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            // completeFirstLoad locks the same mutex, so it has to be released first. Completing
            // here also frees the other waiting calls and lets later ones through without a wait
            // of their own.
            lock.unlock();
            QCLOG(2, QStringLiteral("The account's documents were not all loaded within %1 s: the volume answers with those it has")
                         .arg(m_firstLoadWaitMsec.load() / 1000.0));
            completeFirstLoad(true);
            return true;
        }
        // A program that gave up its call (an interrupted listing) is let go.
        if (GMUserFileSystem::currentRequestInterrupted())
            return true;
        // Waits in slices of at most 100 ms so that an interruption is noticed soon. With 250 ms
        // left the slices are 100, 100 and 50 ms. A wake-up without cause just goes round the loop
        // again.
        m_firstLoadCondition.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    return true;
}

// --- the engine's notifications ------------------------------------------------------

void QGDocsFileSystemDelegate::documentProxyChanged(const Notification &notification)
{
    const QGDocProxyPtr proxy = proxyOf(notification);
    if (!proxy || proxy->resourceID().isEmpty())
        return;
    // Keyed by resource ID, so several changes of one document before the next reload cost one new
    // node.
    m_scheduledFileSystemItemRefreshes.insert(proxy->resourceID(), proxy);
    scheduleReload();
}

void QGDocsFileSystemDelegate::scheduleReload()
{
    // A change that leaves the document list as it was (a new title, a new
    // date) brings no reload from the mount controller: one follows shortly.
    DelayedPerform::performOnce(this, kReloadFileSystem, kReloadDelay, [this] { reloadFileSystem(); });
}

// Transfer progress shows at once instead of after the delay. The reload scheduled by the first
// call then finds empty schedules and returns, unless more changes came in.
void QGDocsFileSystemDelegate::transferStatusChanged(const Notification &notification)
{
    documentProxyChanged(notification);
    reloadChangedFileSystemItems();
}

void QGDocsFileSystemDelegate::documentProxyRemoved(const Notification &notification)
{
    const QGDocProxyPtr proxy = proxyOf(notification);
    if (!proxy || proxy->resourceID().isEmpty())
        return;
    // The removal takes the place of a refresh still waiting for the same document.
    m_scheduledFileSystemItemRefreshes.remove(proxy->resourceID());
    m_scheduledFileSystemItemRemoves.insert(proxy->resourceID(), proxy);
    scheduleReload();
}

// Finds the volume's node for an upload in two ways: the placeholder stored on the activity, or a
// new file of the volume whose scratch path equals the upload path. Null means the volume shows
// nothing for it yet.
std::shared_ptr<QGDocsFileSystemFileNode> QGDocsFileSystemDelegate::uploadNodeOfActivity(const QGDocProxyPtr &activity) const
{
    const auto placeholder = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(
        activity->propertyForKey(kTemporaryNodeKey).value<QGDocsFileSystemNodePtr>());
    if (placeholder)
        return placeholder;
    // A new file of the volume that the engine uploads is known by its scratch file.
    const QString uploadPath = activity->propertyForKey(kUploadPathKey).toString();
    QGDocsFileSystemTemporaryFilesManager *scratch = m_context->temporaryFilesManager();
    if (uploadPath.isEmpty() || !scratch)
        return nullptr;
    for (const QGDocsFileSystemFileNodePtr &upload : scratch->allNewUploads()) {
        if (upload->localPath() == uploadPath)
            return upload;
    }
    return nullptr;
}

// Shows an upload started outside the volume as a placeholder in the all-items folder until the
// activity ends.
void QGDocsFileSystemDelegate::syncManagerActivityAdded(const Notification &notification)
{
    const QGDocProxyPtr activity = proxyOf(notification);
    // A file saved into the volume already has its own node, and a second notice for the same
    // activity finds its placeholder: neither may get another one.
    if (!activity || uploadNodeOfActivity(activity))
        return;
    const GDataEntryDocBasePtr entry = activity->representedObject();
    const QString entryTitle = entry ? entry->title() : QString();
    // Both names are needed to form the path; without one of them the upload is left out of the
    // volume.
    if (m_allItemsTitle.isEmpty() || entryTitle.isEmpty())
        return;
    const QString title = QGDocsFileSystemTitles::titleForItemTitle(entryTitle);
    // With the folder title "All" and the item title "Report" this gives "/All/Report".
    const QString path = QLatin1Char('/') + m_allItemsTitle + QLatin1Char('/') + title;
    auto placeholder = std::make_shared<QGDocsFileSystemFileNode>(m_context);
    // The path serves as the node's ID, and the removal later derives the folder to refresh from
    // it.
    placeholder->setNodeID(path);
    placeholder->setNodeClass(QGDocsFileSystemGDataEntryNewUploadFileClass);
    placeholder->setNodeTitle(title);
    placeholder->setParentIDs({QGDocsFileSystemAllItemsGroupClass});
    placeholder->setIsBrokenAtPath(path, true);
    placeholder->setLocalPath(activity->propertyForKey(kUploadPathKey).toString());
    // Stored as the base pointer type on purpose: QVariant's value() gives null for a shared
    // pointer of another type, so the readers have to ask for exactly this one.
    activity->setProperty(QVariant::fromValue<QGDocsFileSystemNodePtr>(placeholder), kTemporaryNodeKey);
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    tree.addNode(placeholder, path);
    tree.uncacheFileSystem();
    noteFileSystemChangedOnPath(parentOf(path));
    refreshMountedVolumeAfterTimeInterval(RefreshMountedVolumeDelay);
}

void QGDocsFileSystemDelegate::syncManagerActivityRemoved(const Notification &notification)
{
    const QGDocProxyPtr activity = proxyOf(notification);
    if (!activity)
        return;
    // Only the placeholder goes here: a new file of the volume takes its
    // document's identifier itself when its upload ends.
    const auto placeholder = std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(
        activity->propertyForKey(kTemporaryNodeKey).value<QGDocsFileSystemNodePtr>());
    if (!placeholder)
        return;
    // Unlinks the placeholder so that later lookups do not find a node no longer in the tree. The
    // local pointer keeps it alive for the lines below.
    activity->setProperty(QVariant(), kTemporaryNodeKey);
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    tree.removeNode(placeholder);
    tree.uncacheFileSystem();
    noteFileSystemChangedOnPath(parentOf(placeholder->nodeID()));
    refreshMountedVolumeAfterTimeInterval(RefreshMountedVolumeDelay);
}

void QGDocsFileSystemDelegate::syncManagerAllNewDocumentUploadsWillBeRemoved(const Notification &)
{
    // Uses the sync manager that exists already; without one there are no uploads to clear.
    auto *manager = m_dataLayer ? dynamic_cast<QGSyncManager *>(m_dataLayer->existingSyncManager()) : nullptr;
    if (!manager)
        return;
    // Active, failed and waiting-to-retry uploads, for files and for folders: the volume may show
    // a node for an upload in each of these states.
    const QList<QList<QGDocProxyPtr>> lists {manager->activeFileUploads(),   manager->failedFileUploads(),
                                             manager->failedFileUploadsPendingRetry(), manager->activeFolderUploads(),
                                             manager->failedFolderUploads(), manager->failedFolderUploadsPendingRetry()};
    QStringList activityIDs;
    QStringList parentPaths;
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    for (const QList<QGDocProxyPtr> &list : lists) {
        for (const QGDocProxyPtr &activity : list) {
            // The ID is reported even when the volume has no node for the activity.
            if (!activity->activityID().isEmpty())
                activityIDs.append(activity->activityID());
            if (const auto node = uploadNodeOfActivity(activity)) {
                parentPaths.append(parentOf(node->nodeID()));
                tree.removeNode(node);
            }
        }
    }
    // One notification carries the IDs of all the lists together, gathered before it is sent.
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(
        QGEngineServerNotificationCenter::packActivitiesRemovedNotification(activityIDs));
    tree.uncacheFileSystem();
    // Uploads from the same folder repeat its path here; noting drops the duplicates.
    noteFileSystemChangedOnPaths(parentPaths);
    refreshMountedVolumeAfterTimeInterval(RefreshMountedVolumeDelay);
}

// --- refreshes ---------------------------------------------------------------------

void QGDocsFileSystemDelegate::noteFileSystemChangedOnPath(const QString &path)
{
    noteFileSystemChangedOnPaths({path});
}

// Records paths for the next refreshMountedVolume and tells the kernel nothing itself. Can run on
// any thread through the forwarder, hence the lock.
void QGDocsFileSystemDelegate::noteFileSystemChangedOnPaths(const QStringList &paths)
{
    std::lock_guard lock(m_changedPathsLock);
    for (const QString &path : paths) {
        // The set answers quickly whether a path is known, the list keeps the order: noting "/A",
        // "/B", "/A" leaves "/A", "/B". The two have to change together.
        if (!path.isEmpty() && !m_changedPathSet.contains(path)) {
            m_changedPathSet.insert(path);
            m_changedPaths.append(path);
        }
    }
}

void QGDocsFileSystemDelegate::refreshMountedVolumeAfterTimeInterval(double seconds)
{
    // A refresh already on its way will take the newly noted paths along. Its original delay
    // stands, so a steady stream of changes cannot put it off for ever.
    if (m_refreshingMountedVolume)
        return;
    m_refreshingMountedVolume = true;
    DelayedPerform::perform(this, kRefreshMountedVolume, seconds, [this] { refreshMountedVolume(); });
}

// Empties the noted paths, moves the dates of their nodes on and has the kernel drop what it holds
// of them. Main thread.
void QGDocsFileSystemDelegate::refreshMountedVolume()
{
    // Calls waiting for the first load hold the kernel's locks of their
    // folders, which telling the kernel of a change there takes: the noted
    // paths wait for the first load too.
    if (!m_firstLoadComplete.load())
        followFirstLoad();
    if (!m_firstLoadComplete.load()) {
        // The flag has to be reset here too, or no later refresh could be scheduled. The paths
        // stay noted, and completing the first load asks for the refresh again.
        DelayedPerform::cancel(this, kRefreshMountedVolume);
        m_refreshingMountedVolume = false;
        return;
    }
    QStringList paths;
    {
        // Held just for the swap, so other threads can go on noting paths during the slower work
        // below; those wait for the next refresh.
        std::lock_guard lock(m_changedPathsLock);
        paths.swap(m_changedPaths);
        m_changedPathSet.clear();
    }
    const QDateTime now = Clock::now();
    QGDocsFileSystemHierarchy &tree = fileSystemHierarchy();
    for (const QString &path : std::as_const(paths)) {
        if (const QGDocsFileSystemNodePtr node = tree.nodeForPath(path)) {
            // A folder's entries may have changed: its date moves on,
            // past one a program set on it.
            if (node->isFolder())
                node->noteEntriesChanged(now);
            else
                node->setLastModificationDate(now);
        }
        // Done after the date has changed, so a kernel that asks again at once gets the new one. A
        // path whose node has gone is told too, since the kernel may still remember it.
        invalidateVolumePath(path);
    }
    // A direct call may come before the scheduled one; that one has nothing left to do.
    DelayedPerform::cancel(this, kRefreshMountedVolume);
    m_refreshingMountedVolume = false;
}

// False when no volume is mounted, as before the mount and after the unmount, or when the volume
// reports that it did not invalidate the path.
bool QGDocsFileSystemDelegate::invalidateVolumePath(const QString &path)
{
    GMUserFileSystem *volume = fileSystem();
    return volume && volume->invalidatePath(path);
}

void QGDocsFileSystemDelegate::refreshFolderAtPath(const QString &path)
{
    finderRefreshFolderAtPath(path);
}

void QGDocsFileSystemDelegate::refreshFileAtPath(const QString &path)
{
    finderRefreshFileAtPath(path);
}

bool QGDocsFileSystemDelegate::finderRefreshFolderAtPath(const QString &path)
{
    return invalidateVolumePath(path);
}

bool QGDocsFileSystemDelegate::finderRefreshFileAtPath(const QString &path)
{
    return invalidateVolumePath(path);
}

// The name is not needed, since the delegate serves a single volume: this call and the two below
// invalidate its root folder.
bool QGDocsFileSystemDelegate::finderRefreshDiskWithName(const QString &)
{
    return invalidateVolumePath(QStringLiteral("/"));
}

bool QGDocsFileSystemDelegate::finderRefreshTargetsFromDiskWithName(const QString &)
{
    return invalidateVolumePath(QStringLiteral("/"));
}

bool QGDocsFileSystemDelegate::finderUpdateFrontWindow()
{
    return invalidateVolumePath(QStringLiteral("/"));
}

void QGDocsFileSystemDelegate::displayFinderDialogForError(const QCError &error)
{
    QGFinderDialog::finderDialogForError(error).show();
}
