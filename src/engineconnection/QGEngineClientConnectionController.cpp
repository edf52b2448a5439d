/*
 * Keeps a session-bus connection to the engine's service and replays the engine's events on this
 * process's copy of the data layer. On the connecting side, an owner watcher and a retry timer
 * both lead to connectToServer(), which makes the command proxy and pushes settings. On the event
 * side, a packed batch goes to a decoding thread, returns to a queue on the controller's thread,
 * and is run entry by entry through a table of handlers. Handlers that alter the visible list
 * raise one shared flag, which a throttle turns into list notices. The queue, the flag and the
 * proxy are touched on the controller's thread only.
 */
#include "engineconnection/QGEngineClientConnectionController.h"

#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestQueueDelegate.h"
#include "datalayer/QGRequestsQueue.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerBusProxy.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "foundation/QCLogger.h"
#include "platform/BusConnectionLimits.h"
#include "platform/NotificationCenter.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QThread>
#include <QThread>
#include <QTimer>

namespace {

// Null until the first constructor has returned and again before the destructor starts; the server
// proxy source reads it and answers null in both cases.
QGEngineClientConnectionController *g_sharedClient = nullptr;

QGDataLayer &mirror()
{
    return QGDataLayer::sharedDataLayer();
}

// The handlers a batch may name, by the name the engine gives them. Nothing
// else is ever called, whatever a batch says.
using Handler = void (QGEngineClientConnectionController::*)(const QVariant &);
const QHash<QString, Handler> &handlers()
{
    using C = QGEngineClientConnectionController;
    // Names match as whole strings, colon included: "activityAdded:" is found and "activityAdded"
    // is not, while "authenticationFailed" carries no colon. A new handler is unreachable from a
    // batch until it has a row here.
    static const QHash<QString, Handler> table = {
        {QStringLiteral("documentProxyAdded:"), &C::documentProxyAdded},
        {QStringLiteral("documentProxyRemoved:"), &C::documentProxyRemoved},
        {QStringLiteral("activityAdded:"), &C::activityAdded},
        {QStringLiteral("activityRemoved:"), &C::activityRemoved},
        {QStringLiteral("activitiesRemoved:"), &C::activitiesRemoved},
        {QStringLiteral("propertiesChangedForProxy:"), &C::propertiesChangedForProxy},
        {QStringLiteral("representedObjectChangedForProxy:"), &C::representedObjectChangedForProxy},
        {QStringLiteral("revisionCreatedForProxyWithResourceID:"), &C::revisionCreatedForProxyWithResourceID},
        {QStringLiteral("isFirstFileListRefreshChanged:"), &C::isFirstFileListRefreshChanged},
        {QStringLiteral("docListFeedPostLinkAvailableChanged:"), &C::docListFeedPostLinkAvailableChanged},
        {QStringLiteral("refreshingDocumentListStatusChanged:"), &C::refreshingDocumentListStatusChanged},
        {QStringLiteral("emptyingTrashStatusChanged:"), &C::emptyingTrashStatusChanged},
        {QStringLiteral("requestAddedWithIdentifier:"), &C::requestAddedWithIdentifier},
        {QStringLiteral("requestRemovedWithIdentifier:"), &C::requestRemovedWithIdentifier},
        {QStringLiteral("authenticationFailed"), &C::authenticationFailed},
    };
    return table;
}

} // namespace

QGEngineClientConnectionController &QGEngineClientConnectionController::sharedClientConnectionController()
{
    // The reset is registered with each creation, so an instance made after a reset is registered
    // again.
    if (!g_sharedClient) {
        g_sharedClient = new QGEngineClientConnectionController;
        SingletonRegistry::registerReset(&QGEngineClientConnectionController::resetSharedClientConnectionController);
    }
    return *g_sharedClient;
}

void QGEngineClientConnectionController::resetSharedClientConnectionController()
{
    // The pointer is cleared before the delete runs, so anything asking for the server proxy
    // during teardown gets null and not a half-destroyed controller.
    delete std::exchange(g_sharedClient, nullptr);
}

// Only sets up listening; no proxy exists until connectToServer() is called. The subscription and
// the watcher need no running service, so both can be made before the engine starts.
QGEngineClientConnectionController::QGEngineClientConnectionController() : m_connection(QDBusConnection::sessionBus())
{
    // The engine's events can come in large batches: they must never leave this side deaf.
    BusConnectionLimits::keepReading(m_connection);
    // The mirror sends its commands through whatever connection there is.
    QGDataLayer::setServerProxySource([] { return g_sharedClient ? g_sharedClient->serverProxy() : nullptr; });
    // Events reach the mirror from now on, connected or not; the bus hands
    // over only those the service's current owner sends.
    if (!m_connection.connect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
                              QGEngineServerDistributedNotificationName, this, SLOT(serverNotification(QByteArray))))
        QCLOG(2, QStringLiteral("Cannot listen to the server application: %1").arg(m_connection.lastError().message()));
    // Every notice of the list, the data layer's own included, restarts the interval.
    m_listNoticeTimer = new QTimer(this);
    // Single shot, because announceDocumentListIfDue() starts it each time with just the remainder
    // of the current interval.
    m_listNoticeTimer->setSingleShot(true);
    connect(m_listNoticeTimer, &QTimer::timeout, this, &QGEngineClientConnectionController::announceDocumentListIfDue);
    connect(&mirror(), &QGDataLayer::docProxiesDictionaryChanged, this, &QGEngineClientConnectionController::listNoticeGiven);
    m_watcher = new QDBusServiceWatcher(QGEngineServerServiceName, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                // The order of the two checks matters when the name passes straight from one owner
                // to another and both strings are filled. The loss is handled first, which drops
                // the old proxy and sets m_waitingForServerStart; the second check then sees that
                // flag and connects to the new owner at once.
                if (!oldOwner.isEmpty() && isConnectedToServer())
                    engineServerConnectionDied();
                if (!newOwner.isEmpty() && m_waitingForServerStart)
                    engineServerStarted();
            });
}

QGEngineClientConnectionController::~QGEngineClientConnectionController()
{
    // Nothing decoded comes back once this controller is gone.
    if (m_decodeThread) {
        // quit() lets the batch being decoded finish and wait() blocks until it has, so the
        // decoding lambda never uses a destroyed controller. Results already queued to this object
        // are discarded by Qt along with it.
        m_decodeThread->quit();
        m_decodeThread->wait();
        // The context object lives on the decoding thread, so it is deleted only after that thread
        // has stopped.
        delete m_decodeContext;
        delete m_decodeThread;
    }
    stopReconnectTimer();
    m_connection.disconnect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
                            QGEngineServerDistributedNotificationName, this, SLOT(serverNotification(QByteArray)));
    QGDataLayer::setServerProxySource(nullptr);
}

// ---------------------------------------------------------------- connecting

void QGEngineClientConnectionController::setServerProxy(std::unique_ptr<QGEngineServerCommands> proxy)
{
    // The old proxy is destroyed by the assignment, so a pointer taken earlier from serverProxy()
    // must not be kept across this call. Both signals come after it, so listeners see the new
    // state. Swapping one proxy for another emits serverProxyChanged() alone;
    // isConnectedToServerChanged() needs a change between null and set.
    const bool wasConnected = isConnectedToServer();
    m_serverProxy = std::move(proxy);
    emit serverProxyChanged();
    if (wasConnected != isConnectedToServer())
        emit isConnectedToServerChanged();
}

bool QGEngineClientConnectionController::connectToServer()
{
    // Also the target of the retry timer: a tick that finds a proxy ends here, so the settings are
    // pushed once per connection.
    if (m_serverProxy)
        return true;
    QDBusConnectionInterface *bus = m_connection.isConnected() ? m_connection.interface() : nullptr;
    // A failed bus query yields false from value(), so an error is treated like a missing service
    // and retried.
    if (!bus || !bus->isServiceRegistered(QGEngineServerServiceName).value()) {
        QCLOG(1, QStringLiteral("Cannot connect to the server application."));
        startReconnectTimer();
        // Lets the owner watcher connect as soon as the service appears, without waiting for the
        // next tick.
        m_waitingForServerStart = true;
        return true;
    }
    QCLOG(1, QStringLiteral("Connected successfully to the server application."));
    // The proxy has to be in place before pushSettings(), which fetches it through serverProxy()
    // and uses it without a null check.
    setServerProxy(std::make_unique<QGEngineServerBusProxy>(m_connection));
    pushSettings();
    return true;
}

void QGEngineClientConnectionController::disconnectFromServer()
{
    // Closes both ways back: the watcher acts on a new owner only while this flag is set, and the
    // timer is deleted. The watcher itself stays for a later connectToServer().
    m_waitingForServerStart = false;
    stopReconnectTimer();
    if (m_serverProxy) {
        QCLOG(1, QStringLiteral("Disconnected from the server application."));
        setServerProxy(nullptr);
    }
}

void QGEngineClientConnectionController::pushSettings()
{
    QGEngineServerCommands *server = serverProxy();
    server->reloadPersistenDocumentsList();
    server->refreshDocumentsList();
    // Without a current policy no index is sent; the other settings still are.
    if (const auto policy = QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy())
        server->setSyncPolicyIndex(policy->tag());
    server->setLocalCacheFormatForGoogleDocuments(QGDataLayer::localCacheFormatForGoogleDocuments());
    server->setLocalCacheFormatForGoogleSpreadsheets(QGDataLayer::localCacheFormatForGoogleSpreadsheets());
    server->setLocalCacheFormatForGooglePresentations(QGDataLayer::localCacheFormatForGooglePresentations());
    server->setShouldUseResumableUploads(UserDefaults::standard().boolForKey(QGShouldUseResumableUploads));
}

bool QGEngineClientConnectionController::reconnectTimerRunning() const
{
    // The timer's existence is its running state, which is why stopping deletes it.
    return m_connectionTimer != nullptr;
}

void QGEngineClientConnectionController::startReconnectTimer()
{
    // A failed retry calls this again; the running timer is kept, so its rhythm is not disturbed.
    if (m_connectionTimer)
        return;
    m_connectionTimer = new QTimer(this);
    // The constant is in seconds and the timer takes milliseconds, so 5 seconds become 5000.
    m_connectionTimer->setInterval(qRound(QGEngineServerConnectionTimeInterval * 1000));
    connect(m_connectionTimer, &QTimer::timeout, this, &QGEngineClientConnectionController::connectToServer);
    m_connectionTimer->start();
}

void QGEngineClientConnectionController::stopReconnectTimer()
{
    delete std::exchange(m_connectionTimer, nullptr);
}

void QGEngineClientConnectionController::engineServerStarted()
{
    QCLOG(1, QStringLiteral("The server application has started."));
    // Cleared before connecting, because connectToServer() sets the flag and starts the timer
    // again if the service has already gone.
    m_waitingForServerStart = false;
    stopReconnectTimer();
    connectToServer();
}

void QGEngineClientConnectionController::engineServerConnectionDied()
{
    QCLOG(1, QStringLiteral("The connection to the server application was lost."));
    // Must come before any new attempt: connectToServer() returns early while a proxy is set and
    // would keep the dead one.
    setServerProxy(nullptr);
    // Its return is noticed at once; the timer covers a missed notice.
    m_waitingForServerStart = true;
    startReconnectTimer();
}

// ---------------------------------------------------------------- dispatch

void QGEngineClientConnectionController::serverNotification(const QByteArray &packedUserInfo)
{
    // A data layer that works here is nobody's mirror: a helper still
    // running after the disk was turned off does not reach it.
    if (!QGDataLayer::isRemoteDataLayer())
        return;
    // Made on the first batch, so a process that never mirrors has no extra thread. The context
    // object has no parent, as moveToThread() requires; calls queued to it run on that thread one
    // at a time, in posting order.
    if (!m_decodeThread) {
        m_decodeThread = new QThread;
        m_decodeThread->setObjectName(QStringLiteral("Batch reader"));
        m_decodeContext = new QObject;
        m_decodeContext->moveToThread(m_decodeThread);
        m_decodeThread->start();
    }
    // Counted before the work is posted and released in takeDecodedBatch(), so
    // hasWaitingServerNotifications() stays true while a batch is on the other thread.
    ++m_batchesDecoding;
    QMetaObject::invokeMethod(
        m_decodeContext,
        [this, packedUserInfo] {
            QString problem;
            QVariantMap userInfo = QGPackedValueCoding::decodeMap(packedUserInfo, &problem);
            // After a decoding problem the list is empty and only the problem text matters. A
            // readable batch without "notifications" also gives an empty list, but it is queued
            // and reported as handled like any other.
            QVariantList entries = problem.isEmpty() ? userInfo.take(QStringLiteral("notifications")).toList() : QVariantList();
            userInfo.clear();
            // The documents' entries are read here too, off the main thread.
            for (QVariant &entry : entries)
                readPackedEntryAhead(entry);
            // Queued to this controller: the destructor waits for this thread first.
            QMetaObject::invokeMethod(
                this, [this, entries, problem] { takeDecodedBatch(entries, problem); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Looks only at entries whose "param1" is a map, the shape of a packed proxy. Entries carrying an
// identifier, a list or a flag pass through unchanged.
void QGEngineClientConnectionController::readPackedEntryAhead(QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return;
    // In place: the batch is this thread's alone, so nothing is copied.
    auto &notification = *static_cast<QVariantMap *>(entry.data());
    // The type check below has to precede the cast of the value's storage: data() on a variant of
    // another type would be read as a map it is not.
    const auto parameter = notification.find(QStringLiteral("param1"));
    if (parameter == notification.end() || parameter->typeId() != QMetaType::QVariantMap)
        return;
    QGDataEntryDocBaseProxy::readPackedEntryAhead(*static_cast<QVariantMap *>(parameter->data()));
}

void QGEngineClientConnectionController::takeDecodedBatch(const QVariantList &entries, const QString &problem)
{
    // Released for unreadable batches too, otherwise the controller would report waiting work
    // forever. Such a batch emits no serverNotificationsHandled().
    --m_batchesDecoding;
    if (!problem.isEmpty()) {
        QCLOG(2, QStringLiteral("Ignored an unreadable batch of the server application: %1").arg(problem));
        return;
    }
    takeServerNotifications(entries);
}

void QGEngineClientConnectionController::takeServerNotifications(const QVariantList &entries)
{
    m_waitingBatches.append(entries);
    scheduleSlice();
}

void QGEngineClientConnectionController::handleServerNotifications(const QVariantList &entries)
{
    m_waitingBatches.append(entries);
    // A negative budget means no time limit, so the batches queued earlier are run first and then
    // this one. Called from inside a handler, it only queues: the run under way picks the entries
    // up, and they may not have run when this returns.
    runWaitingNotifications(-1);
}

void QGEngineClientConnectionController::scheduleSlice()
{
    // A timer, not a posted call: timers and the bus's own events get their
    // turn between two slices whatever the event dispatcher.
    if (!m_sliceTimer) {
        m_sliceTimer = new QTimer(this);
        m_sliceTimer->setSingleShot(true);
        m_sliceTimer->setTimerType(Qt::PreciseTimer);
        connect(m_sliceTimer, &QTimer::timeout, this, [this] {
            // The bus's batches are the mirror's: once the data layer works
            // here again (the disk turned off), whatever still waits would
            // change this process's own list, and is dropped.
            if (!QGDataLayer::isRemoteDataLayer()) {
                if (!m_waitingBatches.isEmpty())
                    QCLOG(1, QStringLiteral("Dropped %1 waiting batches of the server application").arg(m_waitingBatches.size()));
                m_waitingBatches.clear();
                // Reset together with the queue, since it is an index into the first waiting
                // batch; a stale value would skip the start of the next one.
                m_nextEntry = 0;
                return;
            }
            // Milliseconds to nanoseconds: 20 becomes 20,000,000. The widening comes before the
            // multiplication, as 3000 ms would already exceed a 32-bit int.
            runWaitingNotifications(qint64(m_sliceMsec) * 1000000);
        });
    }
    // Batches that arrive before the slice fires share it, so at most one slice is pending.
    if (!m_sliceTimer->isActive())
        m_sliceTimer->start(0);
}

void QGEngineClientConnectionController::runWaitingNotifications(qint64 budgetNsec)
{
    // A handler that ends up here again leaves the rest to the run under way.
    if (m_running)
        return;
    m_running = true;
    QElapsedTimer slice;
    slice.start();
    while (!m_waitingBatches.isEmpty()) {
        // Checked between entries only: a handler is never interrupted, and one slow entry can
        // carry a slice past its budget.
        if (budgetNsec >= 0 && slice.nsecsElapsed() >= budgetNsec)
            break;
        // Fetched anew on each pass, because a handler may append a batch and move the list's
        // storage. The entry below is copied for the same reason: it must outlive such a change
        // while its handler runs.
        const QVariantList &batch = m_waitingBatches.first();
        if (m_nextEntry < batch.size()) {
            // Taken before it runs: whatever the handler does, this entry is done.
            const QVariant entry = batch.at(m_nextEntry++);
            runEntry(entry);
            continue;
        }
        // With three entries, passes run indexes 0, 1 and 2; the next pass finds m_nextEntry at 3
        // and removes the batch. It leaves the queue before the signal, so a listener no longer
        // sees it as waiting. m_running is still set then, so anything a listener adds is queued
        // and not run inside the signal.
        m_waitingBatches.removeFirst();
        m_nextEntry = 0;
        emit serverNotificationsHandled();
    }
    // Cleared before the notice below, so a listener that hands over a batch during the notice has
    // it run.
    m_running = false;
    if (!m_waitingBatches.isEmpty())
        scheduleSlice();
    // During the run handlers only raised the flag, so a slice of many changes asks for one notice
    // here.
    announceDocumentListIfDue();
    const qsizetype documents = mirror().docProxiesDictionary().size();
    if (documents > 0 && !m_mirroredDocuments)
        QCLOG(1, QStringLiteral("Mirrored the first %1 documents of the server application").arg(documents));
    // Returns to false when the mirror empties, so the next filling is logged as a first one
    // again.
    m_mirroredDocuments = documents > 0;
}

void QGEngineClientConnectionController::runEntry(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap entry = value.toMap();
    // Entries marked as carrying a proxy are dropped for good while nobody is signed in, not kept
    // for later. An entry without the mark reads as false and goes on.
    if (entry.value(QStringLiteral("proxyParameter")).toBool() && !QGAuthenticationManager::sharedManagerHasAuthenticationValues())
        return;
    // A missing or unknown selector gives a null handler, and the entry is skipped without a log
    // line.
    const Handler handler = handlers().value(entry.value(QStringLiteral("selector")).toString(), nullptr);
    // A missing "param1" arrives as an invalid variant, which the packed-proxy handlers read as an
    // empty map.
    if (handler)
        (this->*handler)(entry.value(QStringLiteral("param1")));
}

void QGEngineClientConnectionController::documentListChanged()
{
    m_documentListChanged = true;
    // A handler called on its own (not from a batch) is announced as a batch would be.
    if (!m_running)
        announceDocumentListIfDue();
}

void QGEngineClientConnectionController::announceDocumentListIfDue()
{
    if (!m_documentListChanged)
        return;
    // Whatever shows the list rebuilds it whole on a notice: at most one per
    // interval, the first of a burst at once and its last change at the end
    // of the interval.
    const qint64 since = m_lastListNotice.isValid() ? m_lastListNotice.elapsed() : qint64(kListNoticeIntervalMsec);
    // Before any notice the elapsed time counts as the full 2000 ms, so the first change is
    // announced at once. If the last notice was 500 ms ago, the timer is started for the remaining
    // 1500 ms.
    if (since >= kListNoticeIntervalMsec) {
        // Lowered before the notice goes out, so a change made by a listener raises it again and
        // is not lost.
        m_documentListChanged = false;
        m_listNoticeTimer->stop();
        // The notice restarts the interval (listNoticeGiven()).
        mirror().updateDocumentList();
        return;
    }
    // A running timer is left alone, so a steady stream of changes cannot push the notice back. If
    // another notice restarted the interval meanwhile, the timer fires early, this function finds
    // time left, and the timer is started again for the rest.
    if (!m_listNoticeTimer->isActive())
        m_listNoticeTimer->start(int(kListNoticeIntervalMsec - since));
}

void QGEngineClientConnectionController::listNoticeGiven()
{
    // Connected to the data layer's own signal, so notices that did not come from the throttle
    // also count against the interval.
    m_lastListNotice.start();
}

// ---------------------------------------------------------------- mirror upkeep

void QGEngineClientConnectionController::takeEntry(const QGDocProxyPtr &proxy, const QGDocProxyPtr &unpacked)
{
    const GDataEntryDocBasePtr entry = unpacked->representedObject();
    // A packed proxy without an entry leaves the mirrored one as it is; it does not clear it.
    if (!entry)
        return;
    proxy->setRepresentedObject(entry);
    // The entry arrived with the temporary unpacked proxy and has to be tied to the one the mirror
    // keeps.
    QGEntryExtensions::setProxy(*entry, proxy.data());
}

void QGEngineClientConnectionController::takeProperties(const QGDocProxyPtr &proxy, const QVariantMap &packed)
{
    proxy->setPropertiesFromPackedDictionary(packed);
    proxy->setPersistentPropertiesFromPackedDictionary(packed);
}

// Files the proxy under its present self link and parents, so it must run after the new entry and
// properties are in.
void QGEngineClientConnectionController::cacheMirrorProxy(const QGDocProxyPtr &proxy)
{
    QGDataLayer &layer = mirror();
    layer.cacheProxyBySelfLink(proxy);
    layer.cacheChildProxyForParents(proxy);
    if (proxy->isFolderProxy())
        layer.cacheFolderProxy(proxy);
}

// Must run while the proxy still has its old entry; afterwards the old self link and parents could
// no longer be found from it. Pass false for folder when the same proxy is about to be cached
// again, true when the document leaves the mirror.
void QGEngineClientConnectionController::uncacheMirrorProxy(const QGDocProxyPtr &proxy, bool folder)
{
    QGDataLayer &layer = mirror();
    layer.uncacheProxyBySelfLink(proxy);
    layer.uncacheChildProxyForParents(proxy);
    if (folder && proxy->isFolderProxy())
        layer.uncacheFolderProxy(proxy);
}

// An activity identifier wins over a resource identifier. One that is not in the table falls
// through to the document lookup, and null means the mirror holds neither. foundByActivity is
// written unconditionally, so it must not be null.
QGDocProxyPtr QGEngineClientConnectionController::mirrorProxyFor(const QGDocProxyPtr &unpacked, bool *foundByActivity) const
{
    *foundByActivity = false;
    if (!unpacked->activityID().isEmpty()) {
        if (QGDocProxyPtr activity = mirror().activitiesDictionary().value(unpacked->activityID())) {
            *foundByActivity = true;
            return activity;
        }
    }
    return unpacked->resourceID().isEmpty() ? QGDocProxyPtr() : mirror().docProxyWithResourceID(unpacked->resourceID());
}

void QGEngineClientConnectionController::forgetActivity(const QString &activityID)
{
    QGDataLayer &layer = mirror();
    // Works on copies that are handed back through the setters. The local pointer keeps the proxy
    // alive while it is taken out of the table, the array and both transfer lists.
    QHash<QString, QGDocProxyPtr> activities = layer.activitiesDictionary();
    const QGDocProxyPtr activity = activities.take(activityID);
    if (!activity)
        return;
    layer.setActivitiesDictionary(activities);
    QList<QGDocProxyPtr> array = layer.activitiesArray();
    array.removeAll(activity);
    layer.setActivitiesArray(array);
    layer.removeFromTransfersQueue(activity);
    layer.removeFromRunningTransfersQueue(activity);
}

// ---------------------------------------------------------------- handlers

void QGEngineClientConnectionController::documentProxyAdded(const QVariant &packedProxy)
{
    const QVariantMap packed = packedProxy.toMap();
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
    const QString resourceID = unpacked->resourceID();
    if (resourceID.isEmpty())
        return;
    QGDataLayer &layer = mirror();
    QGDocProxyPtr proxy = layer.docProxyWithResourceID(resourceID);
    // Remembered now, because proxy is set in both cases by the time the notification is decided.
    const bool known = proxy != nullptr;
    if (known) {
        // The same object stays, so whatever shows it stays bound to it.
        uncacheMirrorProxy(proxy, false);
        takeEntry(proxy, unpacked);
    } else {
        proxy = unpacked;
        layer.fileDocProxy(proxy);
    }
    takeProperties(proxy, packed);
    cacheMirrorProxy(proxy);
    // Posted for a document new to the mirror only, and after it is cached, so an observer can
    // already look it up. A repeated add is treated as an update.
    if (!known)
        NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
    documentListChanged();
}

void QGEngineClientConnectionController::documentProxyRemoved(const QVariant &packedProxy)
{
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packedProxy.toMap());
    if (unpacked->resourceID().isEmpty())
        return;
    QGDataLayer &layer = mirror();
    if (const QGDocProxyPtr proxy = layer.docProxyWithResourceID(unpacked->resourceID())) {
        // Its transfer ended with it in the engine; only the mirror's lists still hold it.
        layer.removeFromTransfersQueue(proxy);
        layer.removeFromRunningTransfersQueue(proxy);
        uncacheMirrorProxy(proxy, true);
        // Dropped last: the steps above need the proxy, and the local pointer holds it until the
        // block ends.
        layer.dropDocProxyWithResourceID(unpacked->resourceID());
    }
    // Reached for an unknown document too, so even a removal that found nothing leads to a list
    // notice.
    documentListChanged();
}

void QGEngineClientConnectionController::propertiesChangedForProxy(const QVariant &packedProxy)
{
    takeChange(packedProxy, false);
}

void QGEngineClientConnectionController::representedObjectChangedForProxy(const QVariant &packedProxy)
{
    takeChange(packedProxy, true);
}

void QGEngineClientConnectionController::takeChange(const QVariant &packedProxy, bool entryChanged)
{
    const QVariantMap packed = packedProxy.toMap();
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
    bool byActivity = false;
    const QGDocProxyPtr proxy = mirrorProxyFor(unpacked, &byActivity);
    // A change for something not mirrored is dropped: it neither adds the document nor raises a
    // notice.
    if (!proxy)
        return;
    // A document's new entry may bring a new self link and new parents;
    // an upload not yet on the service is in none of the caches.
    const bool recache = entryChanged && !byActivity;
    if (recache)
        uncacheMirrorProxy(proxy, false);
    takeEntry(proxy, unpacked);
    takeProperties(proxy, packed);
    if (recache)
        cacheMirrorProxy(proxy);
    documentListChanged();
}

void QGEngineClientConnectionController::activityAdded(const QVariant &packedProxy)
{
    const QVariantMap packed = packedProxy.toMap();
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packed);
    const QString activityID = unpacked->activityID();
    QGDataLayer &layer = mirror();
    // A repeated activity is ignored and the first proxy stays, unlike a repeated document, which
    // is updated.
    if (activityID.isEmpty() || layer.activitiesDictionary().contains(activityID))
        return;
    QHash<QString, QGDocProxyPtr> activities = layer.activitiesDictionary();
    activities.insert(activityID, unpacked);
    layer.setActivitiesDictionary(activities);
    // The table and the array hold the same proxy and must change together; forgetActivity()
    // undoes both.
    layer.setActivitiesArray(layer.activitiesArray() << unpacked);
    takeProperties(unpacked, packed);
    documentListChanged();
}

void QGEngineClientConnectionController::activityRemoved(const QVariant &packedProxy)
{
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(packedProxy.toMap());
    const QString activityID = unpacked->activityID();
    // An unknown activity ends here without a notice, whereas activitiesRemoved() gives one
    // whatever its list holds.
    if (activityID.isEmpty() || !mirror().activitiesDictionary().contains(activityID))
        return;
    forgetActivity(activityID);
    documentListChanged();
}

void QGEngineClientConnectionController::activitiesRemoved(const QVariant &activityIDs)
{
    for (const QVariant &activityID : activityIDs.toList())
        forgetActivity(activityID.toString());
    // One call for the whole list of identifiers, after the last is forgotten.
    documentListChanged();
}

void QGEngineClientConnectionController::revisionCreatedForProxyWithResourceID(const QVariant &resourceID)
{
    const QString identifier = resourceID.toString();
    if (identifier.isEmpty())
        return;
    // The event brings an identifier and no revision data, so the held revisions are emptied as
    // out of date. A document not in the mirror has none to clear.
    if (const QGDocProxyPtr proxy = mirror().docProxyWithResourceID(identifier))
        proxy->clearRevisionsArray();
    documentListChanged();
}

void QGEngineClientConnectionController::isFirstFileListRefreshChanged(const QVariant &first)
{
    // Acts only when the first refresh is over, that is, when the flag turns false.
    if (first.toBool())
        return;
    QGEngineUsageCounters *counters = QGDataLayer::usageCounters();
    // The counters are kept by the engine, so without a proxy there is nothing to fetch and
    // nothing is sent.
    if (!counters || !counters->shouldSendPhoneHomeAnalytics() || !m_serverProxy)
        return;
    counters->setUsageCountersDictionary(m_serverProxy->phoneHomeAnalyticsDictionary());
    counters->sendPhoneHomeAnalytics();
}

void QGEngineClientConnectionController::docListFeedPostLinkAvailableChanged(const QVariant &)
{
    // The value in the event is not used; the data layer is told to update its own flag.
    mirror().updateDocListFeedPostLinkAvailableFlag();
}

void QGEngineClientConnectionController::refreshingDocumentListStatusChanged(const QVariant &refreshing)
{
    QGDataLayer &layer = mirror();
    if (refreshing.toBool()) {
        layer.addProcessingDescription(QGDataLayer::updatingDocumentsListDescription());
        layer.setRefreshingDocList(true);
    } else {
        layer.removeProcessingDescription(QGDataLayer::updatingDocumentsListDescription());
        layer.setRefreshingDocList(false);
        // Goes out directly, past the throttle, and after the refreshing state is cleared, so
        // whoever rebuilds the list on it sees the refresh as finished.
        layer.updateDocumentList();
    }
}

void QGEngineClientConnectionController::emptyingTrashStatusChanged(const QVariant &emptying)
{
    QGDataLayer &layer = mirror();
    if (emptying.toBool()) {
        layer.addProcessingDescription(QGDataLayer::emptyingTrashDescription());
    } else {
        layer.removeProcessingDescription(QGDataLayer::emptyingTrashDescription());
        // As after a refresh, the description is removed first and the list notice is not
        // throttled.
        layer.updateDocumentList();
    }
}

void QGEngineClientConnectionController::requestAddedWithIdentifier(const QVariant &identifier)
{
    // With no delegate set the event is dropped; nothing is kept for one that is set later.
    if (QGRequestQueueDelegate *delegate = QGRequestsQueue::requestQueueDelegate())
        delegate->addedRequestWithIdentifier(identifier.toString());
}

void QGEngineClientConnectionController::requestRemovedWithIdentifier(const QVariant &identifier)
{
    if (QGRequestQueueDelegate *delegate = QGRequestsQueue::requestQueueDelegate())
        delegate->removedRequestWithIdentifier(identifier.toString());
}

void QGEngineClientConnectionController::authenticationFailed(const QVariant &)
{
    // Passes the failure on inside this process and leaves the connection and the mirror as they
    // are.
    NotificationCenter::defaultCenter().post(QGDataLayerAuthenticationFailedNotification, this);
}
