#include "engineconnection/QGEngineServerConnectionController.h"

#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerBusObject.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "foundation/QCLogger.h"
#include "platform/BusConnectionLimits.h"
#include "platform/BusMessageDoor.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>

namespace {

std::function<void()> g_terminateHandler;

QGDataLayer &dataLayer()
{
    return QGDataLayer::sharedDataLayer();
}

QGSyncManager *syncManager()
{
    return dynamic_cast<QGSyncManager *>(dataLayer().syncManager());
}

bool holdsActivity(const QList<QGDocProxyPtr> &transfers, const QString &activityID)
{
    return !activityID.isEmpty()
           && std::any_of(transfers.cbegin(), transfers.cend(), [&](const QGDocProxyPtr &t) { return t && t->activityID() == activityID; });
}

// An upload the data layer did not start always answers why: without a
// reason of its own, that the engine could not take it.
QCError uploadRefusal(const QCError &error)
{
    return error ? error : QCError(QGSyncManagerErrorDomain, 0, {{NSLocalizedDescriptionKey, QStringLiteral("The engine cannot upload now.")}});
}

QGDataEntryDocBaseProxy *proxyOf(const Notification &notification)
{
    return qobject_cast<QGDataEntryDocBaseProxy *>(notification.object);
}

} // namespace

QGEngineServerConnectionController::QGEngineServerConnectionController(QObject *parent) : QObject(parent)
{
    QGDataEntryDocBaseProxy::setRequestQueueDelegate(this);
    m_pendingWorkTimer.setSingleShot(true);
    connect(&m_pendingWorkTimer, &QTimer::timeout, this, &QGEngineServerConnectionController::performPendingWork);
}

QGEngineServerConnectionController::~QGEngineServerConnectionController()
{
    stop();
}

void QGEngineServerConnectionController::setTerminateHandler(std::function<void()> handler)
{
    g_terminateHandler = std::move(handler);
}

// ---------------------------------------------------------------- serving

bool QGEngineServerConnectionController::start(const QDBusConnection &busConnection)
{
    if (m_connection)
        return true;
    QDBusConnection connection = busConnection;
    if (!connection.isConnected()) {
        QCLOG(2, QStringLiteral("Cannot register connection: %1 (no session bus: %2)")
                     .arg(QGEngineServerConnectionName, connection.lastError().message()));
        return false;
    }
    // One large call, or many queued behind a long save, must never leave the engine deaf.
    if (!BusConnectionLimits::keepReading(connection))
        QCLOG(2, QStringLiteral("The bus connection keeps its receive limit: a burst of large calls may leave it deaf"));
    // Calls that would be refused anyway are refused where the bus library
    // hands them over, before their arguments are made into Qt values: a
    // call of 70 MB costs no conversion and never waits for this thread.
    const bool door = BusMessageDoor::install(connection, QGEngineServerObjectPath, [this](const BusIncomingCall &call) {
        BusMessageDoor::Verdict verdict = QGEngineServerBusObject::refusalAtTheDoor(call);
        if (!verdict.errorName.isEmpty())
            QMetaObject::invokeMethod(this, [this, why = verdict.text] { refusedAtTheDoor(why); }, Qt::QueuedConnection);
        return verdict;
    });
    if (!door)
        QCLOG(2, QStringLiteral("The bus connection has no door: oversized calls are refused only once converted"));
    m_busObject = new QGEngineServerBusObject(*this, this);
    if (!connection.registerVirtualObject(QGEngineServerObjectPath, m_busObject) || !connection.registerService(QGEngineServerServiceName)) {
        QCLOG(2, QStringLiteral("Cannot register connection: %1").arg(QGEngineServerConnectionName));
        BusMessageDoor::remove(connection, QGEngineServerObjectPath);
        connection.unregisterObject(QGEngineServerObjectPath);
        delete std::exchange(m_busObject, nullptr);
        return false;
    }
    m_connection = connection;
    // Batches are written and sent by a thread of their own, on this
    // connection (a bus connection may be used from any thread).
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().setBatchSender(
        [connection](const QVariantList &entries) { sendBatch(connection, entries); }, true);
    observeEngine();
    return true;
}

void QGEngineServerConnectionController::stop()
{
    if (!m_connection)
        return;
    stopObservingEngine();
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().setBatchSender(nullptr);
    // Giving the name back is a call the bus answers, so whatever this
    // connection sent before (a last answer included) has left by then.
    BusConnectionLimits::unregisterService(*m_connection, QGEngineServerServiceName);
    m_connection->unregisterObject(QGEngineServerObjectPath);
    BusMessageDoor::remove(*m_connection, QGEngineServerObjectPath);
    delete std::exchange(m_busObject, nullptr);
    m_connection.reset();
}

void QGEngineServerConnectionController::refusedAtTheDoor(const QString &why)
{
    QCLOG(2, QStringLiteral("Refused %1").arg(why));
    emit callRefused();
}

void QGEngineServerConnectionController::performSoon(PendingWork work)
{
    if (!m_pendingWork)
        m_pendingWorkSince.start();
    m_pendingWork |= work;
    const qint64 left = kFoldedWorkLongestWaitMsec - m_pendingWorkSince.elapsed();
    m_pendingWorkTimer.start(int(std::clamp<qint64>(left, 0, kFoldedWorkQuietMsec)));
}

void QGEngineServerConnectionController::performPendingWork()
{
    const unsigned work = std::exchange(m_pendingWork, 0u);
    // The list as it stands is saved before a saved one is read again.
    if (work & SaveDocumentsList)
        saveDocumentsListNow();
    if (work & SaveAnalytics)
        saveAnalyticsNow();
    if (work & ReloadDocumentsList)
        reloadDocumentsListNow();
}

void QGEngineServerConnectionController::sendBatch(QDBusConnection connection, const QVariantList &entries)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QGEngineServerObjectPath, QGEngineServerInterfaceName, QGEngineServerDistributedNotificationName);
    signal << QGPackedValueCoding::encode(QVariantMap{{QStringLiteral("notifications"), entries}});
    connection.send(signal);
}

void QGEngineServerConnectionController::observeEngine()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QGEngineServerNotificationCenter &events = QGEngineServerNotificationCenter::sharedServerNotificationCenter();
    const auto forward = [this, &center](const QString &name, std::function<QVariantMap(const Notification &)> pack) {
        center.addObserver(this, name, nullptr, [pack = std::move(pack)](const Notification &notification) {
            const QVariantMap entry = pack(notification);
            if (!entry.isEmpty())
                QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(entry);
        });
    };
    const auto proxyEntry = [](QVariantMap (*packer)(QGDataEntryDocBaseProxy *)) {
        return [packer](const Notification &notification) {
            QGDataEntryDocBaseProxy *proxy = proxyOf(notification);
            return proxy ? QGEngineServerNotificationCenter::entryPackedWhenSent(packer, proxy) : QVariantMap();
        };
    };
    forward(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName,
            proxyEntry(&QGEngineServerNotificationCenter::packRepresentedObjectChangedNotification));
    for (const QString &name : {QGDataEntryDocBaseProxyTransferStatusChangedNotificationName,
                                QGDataEntryDocBaseProxyTransferProgressChangedNotificationName,
                                QGDataEntryDocBaseProxyTransferErrorChangedNotification})
        forward(name, proxyEntry(&QGEngineServerNotificationCenter::packProxyPropertiesChangedNotification));
    forward(QGDataLayerDocumentProxyRemovedNotification, proxyEntry(&QGEngineServerNotificationCenter::packDocumentProxyRemovedNotification));
    forward(QGDataLayerDocumentProxyAddedNotification, proxyEntry(&QGEngineServerNotificationCenter::packDocumentProxyAddedNotification));
    forward(QGSyncManagerActivityAddedNotification, proxyEntry(&QGEngineServerNotificationCenter::packActivityAddedNotification));
    forward(QGSyncManagerActivityRemovedNotification, proxyEntry(&QGEngineServerNotificationCenter::packActivityRemovedNotification));
    forward(QGDataEntryDocBaseProxyRevisionCreatedNotification, [](const Notification &notification) {
        const auto *revision = qobject_cast<const QGDataDocRevision *>(notification.object);
        return revision ? QGEngineServerNotificationCenter::packRevisionCreatedNotification(revision) : QVariantMap();
    });
    forward(QGDataLayerAuthenticationFailedNotification,
            [](const Notification &) { return QGEngineServerNotificationCenter::packedEntry(QStringLiteral("authenticationFailed")); });

    QGDataLayer *layer = &dataLayer();
    m_engineConnections << connect(layer, &QGDataLayer::refreshingDocListChanged, this, [&events, layer] {
        events.sendPackedNotification(QGEngineServerNotificationCenter::packRefreshingDocumentListStatusChangedNotification(layer->refreshingDocList()));
    });
    m_engineConnections << connect(layer, &QGDataLayer::isFirstFileListRefreshChanged, this, [&events, layer] {
        events.sendPackedNotification(QGEngineServerNotificationCenter::packIsFirstFileListRefreshChangedNotification(layer->isFirstFileListRefresh()));
    });
    m_engineConnections << connect(layer, &QGDataLayer::docListFeedPostLinkAvailableChanged, this, [&events, layer] {
        events.sendPackedNotification(
            QGEngineServerNotificationCenter::packDocListFeedPostLinkAvailableChangedNotification(layer->docListFeedPostLinkAvailable()));
    });
    // The sync manager is made on first use; follow the one there is, and the one to come.
    m_engineConnections << connect(layer, &QGDataLayer::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String("syncManager"))
            observeSyncManager();
    });
    observeSyncManager();
}

void QGEngineServerConnectionController::observeSyncManager()
{
    disconnect(m_emptyingTrashConnection);
    auto *manager = dynamic_cast<QGSyncManager *>(dataLayer().existingSyncManager());
    if (!manager)
        return;
    m_emptyingTrashConnection = connect(manager, &QGSyncManager::emptyingTrashChanged, this, [manager] {
        QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(
            QGEngineServerNotificationCenter::packEmptyingTrashStatusChangedNotification(manager->emptyingTrash()));
    });
}

void QGEngineServerConnectionController::stopObservingEngine()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    for (const QMetaObject::Connection &connection : std::as_const(m_engineConnections))
        disconnect(connection);
    m_engineConnections.clear();
    disconnect(m_emptyingTrashConnection);
}

// ---------------------------------------------------------------- look-ups

QGDocProxyPtr QGEngineServerConnectionController::knownDocument(const QString &resourceID)
{
    return resourceID.isEmpty() ? QGDocProxyPtr() : dataLayer().docProxyWithResourceID(resourceID);
}

QList<QGDocProxyPtr> QGEngineServerConnectionController::knownDocuments(const QStringList &resourceIDs)
{
    QList<QGDocProxyPtr> proxies;
    for (const QString &resourceID : resourceIDs) {
        if (QGDocProxyPtr proxy = knownDocument(resourceID))
            proxies.append(proxy);
    }
    return proxies;
}

std::shared_ptr<GDataEntryFolderDoc> QGEngineServerConnectionController::knownFolderEntry(const QString &resourceID)
{
    const QGDocProxyPtr proxy = knownDocument(resourceID);
    return proxy ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(proxy->representedObject()) : nullptr;
}

void QGEngineServerConnectionController::postError(const QCError &error, const QString &message, const QVariant &item)
{
    if (QGEngineSyncManager *manager = dataLayer().syncManager())
        manager->postError(error, QCError::userInfoWithMessage(message, item), 1);
}

// ---------------------------------------------------------------- the list and the engine's state

bool QGEngineServerConnectionController::docListFeedPostLinkAvailable()
{
    return dataLayer().docListFeedPostLinkAvailable();
}

void QGEngineServerConnectionController::refreshDocumentsList()
{
    if (QGAuthenticationManager::sharedManagerHasAuthenticationValues())
        dataLayer().refreshDocList();
}

void QGEngineServerConnectionController::reloadPersistenDocumentsList()
{
    performSoon(ReloadDocumentsList);
}

void QGEngineServerConnectionController::reloadDocumentsListNow()
{
    if (!QGAuthenticationManager::sharedManagerHasAuthenticationValues())
        return;
    QGDataLayer &layer = dataLayer();
    layer.setIsFirstFileListRefresh(true);
    if (layer.persistentDocListExists())
        layer.loadDocList(layer.persistentDocListPath());
}

void QGEngineServerConnectionController::savePersistentDocumentsList()
{
    performSoon(SaveDocumentsList);
}

void QGEngineServerConnectionController::saveDocumentsListNow()
{
    QGDataLayer &layer = dataLayer();
    if (const QString path = layer.persistentDocListPath(); !path.isEmpty())
        layer.saveDocList(path);
}

void QGEngineServerConnectionController::emptyTrash()
{
    dataLayer().emptyTrash();
}

QVariantMap QGEngineServerConnectionController::phoneHomeAnalyticsDictionary()
{
    const QGEngineUsageCounters *counters = QGDataLayer::usageCounters();
    return counters ? counters->usageCountersDictionary() : QVariantMap();
}

void QGEngineServerConnectionController::savePhoneHomeAnalyticsInfo()
{
    performSoon(SaveAnalytics);
}

void QGEngineServerConnectionController::saveAnalyticsNow()
{
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters())
        counters->savePhoneHomeAnalyticsInfo();
}

void QGEngineServerConnectionController::savePersistentCaches()
{
    // Its caller waits for the answer: saved by then, and not again for an earlier ask.
    m_pendingWork &= ~unsigned(SaveDocumentsList | SaveAnalytics);
    saveDocumentsListNow();
    saveAnalyticsNow();
}

void QGEngineServerConnectionController::savePersistentCachesAndTerminate()
{
    savePersistentCaches();
    // The answer goes out when this returns; the helper quits on the next turn.
    QTimer::singleShot(0, this, [this] {
        stop();
        if (g_terminateHandler)
            g_terminateHandler();
        else
            QCoreApplication::quit();
    });
}

// ---------------------------------------------------------------- sync options, policies, formats

void QGEngineServerConnectionController::setSyncOptionForDocumentWithResourceID(const QString &resourceID, unsigned syncOption)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->setSyncOption(syncOption);
}

bool QGEngineServerConnectionController::shouldSyncDocumentWithResourceID(const QString &resourceID)
{
    const QGDocProxyPtr proxy = knownDocument(resourceID);
    return proxy && QGSyncPoliciesController::sharedSyncPoliciesController().shouldSyncDocument(proxy.data());
}

bool QGEngineServerConnectionController::shouldAutomaticallySyncDocumentWithResourceID(const QString &resourceID)
{
    const QGDocProxyPtr proxy = knownDocument(resourceID);
    return proxy && QGSyncPoliciesController::sharedSyncPoliciesController().shouldAutomaticallySyncDocument(proxy.data());
}

unsigned QGEngineServerConnectionController::syncPolicyIndex()
{
    const auto policy = QGSyncPoliciesController::sharedSyncPoliciesController().currentSyncPolicy();
    return policy ? policy->tag() : 0;
}

void QGEngineServerConnectionController::setSyncPolicyIndex(unsigned index)
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithTag(index);
    if (!policy) {
        QCLOG(2, QStringLiteral("No sync policy has the tag %1").arg(index));
        return;
    }
    QGSyncPoliciesController::sharedSyncPoliciesController().setCurrentSyncPolicy(policy);
}

unsigned QGEngineServerConnectionController::syncPolicyFilesCount()
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>();
    return policy ? policy->filesCount() : 0;
}

void QGEngineServerConnectionController::setSyncPolicyFilesCount(unsigned count)
{
    if (const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>())
        policy->setFilesCount(count);
}

void QGEngineServerConnectionController::setLocalCacheFormatForGoogleDocuments(const QString &format)
{
    dataLayer().setLocalCacheFormatForGoogleDocuments(format);
}

void QGEngineServerConnectionController::setLocalCacheFormatForGoogleSpreadsheets(const QString &format)
{
    dataLayer().setLocalCacheFormatForGoogleSpreadsheets(format);
}

void QGEngineServerConnectionController::setLocalCacheFormatForGooglePresentations(const QString &format)
{
    dataLayer().setLocalCacheFormatForGooglePresentations(format);
}

void QGEngineServerConnectionController::setShouldUseResumableUploads(bool use)
{
    UserDefaults::standard().setValue(QGShouldUseResumableUploads, use);
}

// ---------------------------------------------------------------- folders

void QGEngineServerConnectionController::createFolderWithName(const QString &name)
{
    dataLayer().createFolderWithName(name);
}

void QGEngineServerConnectionController::createSubfolderWithName(const QString &name, const QString &parentResourceID)
{
    if (const auto folder = knownFolderEntry(parentResourceID))
        QGFolderEntryExtensions::createSubfolderWithName(folder, name);
}

void QGEngineServerConnectionController::addDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID)
{
    const auto folder = knownFolderEntry(folderResourceID);
    const QGDocProxyPtr document = knownDocument(resourceID);
    if (folder && document && document->representedObject())
        QGFolderEntryExtensions::addDocument(folder, document->representedObject());
}

void QGEngineServerConnectionController::addDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID)
{
    const QList<QGDocProxyPtr> documents = knownDocuments(resourceIDs);
    const auto folder = knownFolderEntry(folderResourceID);
    if (folder && !documents.isEmpty())
        QGFolderEntryExtensions::addProxies(folder, documents);
}

void QGEngineServerConnectionController::removeDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID)
{
    const auto folder = knownFolderEntry(folderResourceID);
    const QGDocProxyPtr document = knownDocument(resourceID);
    if (folder && document && document->representedObject())
        QGFolderEntryExtensions::removeDocument(folder, document->representedObject());
}

void QGEngineServerConnectionController::removeDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID)
{
    const QList<QGDocProxyPtr> documents = knownDocuments(resourceIDs);
    const auto folder = knownFolderEntry(folderResourceID);
    if (folder && !documents.isEmpty())
        QGFolderEntryExtensions::removeProxies(folder, documents);
}

// ---------------------------------------------------------------- one document's changes

void QGEngineServerConnectionController::renameDocumentWithResourceID(const QString &resourceID, const QString &newName)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->setName(newName);
}

void QGEngineServerConnectionController::deleteDocumentWithResourceID(const QString &resourceID)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        dataLayer().deleteFile(proxy, true);
}

void QGEngineServerConnectionController::downloadAclsAndDeleteDocumentWithResourceID(const QString &resourceID)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->downloadAclsAndDelete();
}

void QGEngineServerConnectionController::deleteDocumentWithResourceIDMoveToTrash(const QString &resourceID, bool moveToTrash)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        dataLayer().deleteFile(proxy, moveToTrash);
}

void QGEngineServerConnectionController::deleteDocumentsWithResourceIDs(const QStringList &resourceIDs, bool moveToTrash)
{
    const QList<QGDocProxyPtr> documents = knownDocuments(resourceIDs);
    if (!documents.isEmpty())
        dataLayer().deleteFiles(documents, moveToTrash);
}

void QGEngineServerConnectionController::undeleteDocumentWithResourceID(const QString &resourceID)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->restoreFromTrash();
}

void QGEngineServerConnectionController::setStarredFlagForDocumentWithResourceID(const QString &resourceID, bool starred)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->setIsStarred(starred);
}

void QGEngineServerConnectionController::setStarredFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool starred)
{
    QGDataEntryDocBaseProxy::setIsStarredProxies(starred, knownDocuments(resourceIDs), nullptr);
}

void QGEngineServerConnectionController::setHiddenFlagForDocumentWithResourceID(const QString &resourceID, bool hidden)
{
    if (QGDocProxyPtr proxy = knownDocument(resourceID))
        proxy->setIsHidden(hidden);
}

void QGEngineServerConnectionController::setHiddenFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool hidden)
{
    QGDataEntryDocBaseProxy::setIsHiddenProxies(hidden, knownDocuments(resourceIDs), nullptr);
}

// ---------------------------------------------------------------- uploads and copies

QCError QGEngineServerConnectionController::uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL)
{
    QCError error;
    if (dataLayer().uploadFilesAtPaths(paths, allowConversion, postURL, &error))
        return {};
    // A sync manager that refuses without an error has told the user already
    // (a file type the account does not take): the caller hears of the refusal,
    // the user is not told twice. Without a sync manager nobody has said why.
    const bool reported = !error && dataLayer().existingSyncManager();
    error = uploadRefusal(error);
    if (!reported) {
        const bool folder = !paths.isEmpty() && QFileInfo(paths.first()).isDir();
        postError(error, folder ? QStringLiteral("Folder upload failed.") : QStringLiteral("File upload failed."), QVariant());
    }
    return error;
}

QCError QGEngineServerConnectionController::uploadFilesAtPathsDestinationFolderResourceID(const QStringList &paths,
                                                                                          const QString &destinationFolderResourceID,
                                                                                          bool allowConversion)
{
    const auto folder = knownFolderEntry(destinationFolderResourceID);
    if (!folder)
        return {};
    QCError error;
    QGFolderEntryExtensions::uploadFilesFromLocalPaths(folder, paths, allowConversion, &error);
    return error;
}

QCError QGEngineServerConnectionController::uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL)
{
    QCError error;
    if (dataLayer().uploadFileAtPath(path, allowConversion, postURL, &error))
        return {};
    return uploadRefusal(error);
}

void QGEngineServerConnectionController::createAsNew(bool googleDocument, const QString &resourceID, const QString &destinationFolderResourceID,
                                                     const QString &appendTitle)
{
    const QGDocProxyPtr document = knownDocument(resourceID);
    if (!document)
        return;
    const QGDocProxyPtr folder = knownDocument(destinationFolderResourceID);
    QCError error;
    const bool started = googleDocument ? dataLayer().createAsNewGoogleDocument(document, folder, appendTitle, &error)
                                        : dataLayer().createAsNewOfficeDocument(document, folder, appendTitle, &error);
    if (!started && error)
        postError(error, googleDocument ? QStringLiteral("Document conversion failed.") : QStringLiteral("Creating new Office document failed."),
                  QVariant::fromValue(document));
}

void QGEngineServerConnectionController::createAsNewOfficeDocumentForDocumentWithResourceID(const QString &resourceID,
                                                                                            const QString &destinationFolderResourceID,
                                                                                            const QString &appendTitle)
{
    createAsNew(false, resourceID, destinationFolderResourceID, appendTitle);
}

void QGEngineServerConnectionController::createAsNewGoogleDocumentForDocumentWithResourceID(const QString &resourceID,
                                                                                            const QString &destinationFolderResourceID,
                                                                                            const QString &appendTitle)
{
    createAsNew(true, resourceID, destinationFolderResourceID, appendTitle);
}

// ---------------------------------------------------------------- transfers and queues

void QGEngineServerConnectionController::removeTransferForDocumentWithResourceID(const QString &resourceID)
{
    const QGDocProxyPtr proxy = knownDocument(resourceID);
    QGEngineSyncManager *manager = dataLayer().syncManager();
    if (proxy && manager)
        manager->removeTransferForFile(proxy);
}

void QGEngineServerConnectionController::removeTransferForDocumentWithActivityID(const QString &activityID)
{
    QGSyncManager *manager = syncManager();
    if (!manager || activityID.isEmpty())
        return;
    const QList<QList<QGDocProxyPtr>> lists = {manager->activeFileUploads(),         manager->failedFolderUploads(),
                                               manager->failedFileUploads(),         manager->failedFileUploadsPendingRetry(),
                                               manager->activeFolderUploads(),       manager->failedFolderUploadsPendingRetry()};
    for (const QList<QGDocProxyPtr> &list : lists) {
        for (const QGDocProxyPtr &transfer : list) {
            if (transfer && transfer->activityID() == activityID) {
                manager->removeTransferForFile(transfer);
                return;
            }
        }
    }
}

void QGEngineServerConnectionController::removeNewDocumentUploads()
{
    dataLayer().removeNewDocumentUploads();
}

bool QGEngineServerConnectionController::uploadQueuesAreEmpty()
{
    return dataLayer().uploadQueuesAreEmpty();
}

bool QGEngineServerConnectionController::isFailedFileUploadPendingRetry(const QString &activityID)
{
    const QGSyncManager *manager = syncManager();
    return manager && holdsActivity(manager->failedFileUploadsPendingRetry(), activityID);
}

bool QGEngineServerConnectionController::isFailedFolderUploadPendingRetry(const QString &activityID)
{
    const QGSyncManager *manager = syncManager();
    return manager && holdsActivity(manager->failedFolderUploadsPendingRetry(), activityID);
}

int QGEngineServerConnectionController::numberOfAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    return QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(identifier);
}

// ---------------------------------------------------------------- request queue events

void QGEngineServerConnectionController::addedRequestWithIdentifier(const QString &identifier)
{
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(
        QGEngineServerNotificationCenter::packedEntry(QStringLiteral("requestAddedWithIdentifier:"), identifier));
}

void QGEngineServerConnectionController::removedRequestWithIdentifier(const QString &identifier)
{
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(
        QGEngineServerNotificationCenter::packedEntry(QStringLiteral("requestRemovedWithIdentifier:"), identifier));
}
