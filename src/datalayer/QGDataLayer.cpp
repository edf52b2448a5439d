#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDocsRequestService.h"
#include "datalayer/QGRequestService.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGUploadTable.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/DelayedPerform.h"
#include "platform/Places.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QGDataLayer *g_sharedDataLayer = nullptr;
bool g_remoteDataLayer = false;
std::function<QString()> g_accountNameSource;
std::function<QGEngineServerCommands *()> g_serverProxySource;
std::function<std::unique_ptr<QGEngineSyncManager>()> g_syncManagerFactory;
std::function<bool()> g_networkAllowedSource;
GDataServiceGoogleDocs *g_docsService = nullptr;
GDataServiceGoogleSpreadsheet *g_spreadsheetsService = nullptr;
GDataServiceGoogleContact *g_contactsService = nullptr;

template <class Service> Service *makeService(bool followNextLinks)
{
    auto *service = new Service;
    service->setUserAgent(QGDataLayer::userAgent());
    service->setShouldCacheDatedData(true);
    service->setServiceShouldFollowNextLinks(followNextLinks);
    return service;
}

const QString kTransfersNoticeKey = QStringLiteral("delayedUpdateTransfersQueue");
const QString kPersistentPropertiesFileName = QStringLiteral(".cordwyn");

} // namespace

QGDataLayer &QGDataLayer::sharedDataLayer()
{
    if (!g_sharedDataLayer) {
        g_sharedDataLayer = new QGDataLayer;
        SingletonRegistry::registerReset([] {
            delete g_sharedDataLayer;
            g_sharedDataLayer = nullptr;
            g_remoteDataLayer = false;
            g_accountNameSource = nullptr;
            g_serverProxySource = nullptr;
            g_syncManagerFactory = nullptr;
            g_networkAllowedSource = nullptr;
            delete std::exchange(g_docsService, nullptr);
            delete std::exchange(g_spreadsheetsService, nullptr);
            delete std::exchange(g_contactsService, nullptr);
        });
    }
    return *g_sharedDataLayer;
}

QGDataLayer::QGDataLayer()
{
    connect(&networkConnectionMonitor(), &QCNetworkConnectionMonitor::networkConnectionStatusChanged, this,
            [this] { didChange(QStringLiteral("networkCommunicationAllowed")); });
}

QGDataLayer::~QGDataLayer()
{
    stopPeristentPropertiesPeriodicallySaveTimer();
    DelayedPerform::cancelAll(this);
    // Queued requests reach back into the data layer; end them while it exists.
    const auto proxies = m_docProxiesDictionary;
    m_docProxiesDictionary.clear();
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->cancelAllQueuedRequests();
}

bool QGDataLayer::isRemoteDataLayer()
{
    return g_remoteDataLayer;
}

void QGDataLayer::setIsRemoteDataLayer(bool remote)
{
    g_remoteDataLayer = remote;
}

void QGDataLayer::setAccountNameSource(std::function<QString()> source)
{
    g_accountNameSource = std::move(source);
}

void QGDataLayer::setServerProxySource(std::function<QGEngineServerCommands *()> source)
{
    g_serverProxySource = std::move(source);
}

void QGDataLayer::setSyncManagerFactory(std::function<std::unique_ptr<QGEngineSyncManager>()> factory)
{
    g_syncManagerFactory = std::move(factory);
}

void QGDataLayer::setNetworkCommunicationAllowedSource(std::function<bool()> source)
{
    g_networkAllowedSource = std::move(source);
}

void QGDataLayer::didChange(const QString &key)
{
    QGKeyObservation::didChange(this, key);
}

// ---------------------------------------------------------------- formats

bool QGDataLayer::supportsFileExtension(const QString &)
{
    return true;
}

QString QGDataLayer::defaultExtensionForClass(const QString &entryKind)
{
    return QGUploadTable::defaultExtensionForKind(entryKind);
}

void QGDataLayer::getMIMEType(QString *mimeType, QString *entryKind, const QString &extension, bool allowConversion)
{
    QGUploadTable::getMIMETypeAndEntryKind(mimeType, entryKind, extension, allowConversion);
}

QString QGDataLayer::localCacheFormatForDocument(const QGDataEntryDocBaseProxy *proxy) const
{
    if (!proxy || !proxy->isGoogleDocumentFormat())
        return {};
    const GDataEntryDocBasePtr entry = proxy->representedObject();
    QString key;
    if (std::dynamic_pointer_cast<GDataEntryStandardDoc>(entry))
        key = QGLocalCacheFormatForGoogleDocuments;
    else if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
        key = QGLocalCacheFormatForGoogleSpreadsheets;
    else if (std::dynamic_pointer_cast<GDataEntryPresentationDoc>(entry))
        key = QGLocalCacheFormatForGooglePresentations;
    else
        return QStringLiteral("pdf");
    const QString format = UserDefaults::standard().stringForKey(key);
    return format.isEmpty() ? QStringLiteral("pdf") : format;
}

qint64 QGDataLayer::documentsCountLimit()
{
    return UserDefaults::standard().integerForKey(QGDocumentsCountLimit);
}

void QGDataLayer::setDocumentsCountLimit(qint64 limit)
{
    UserDefaults::standard().setValue(QGDocumentsCountLimit, limit);
}

qint64 QGDataLayer::trashedDocumentsCountLimit()
{
    return UserDefaults::standard().integerForKey(QGTrashedDocumentsCountLimit);
}

void QGDataLayer::setTrashedDocumentsCountLimit(qint64 limit)
{
    UserDefaults::standard().setValue(QGTrashedDocumentsCountLimit, limit);
}

// ---------------------------------------------------------------- services

GDataServiceGoogleDocs *QGDataLayer::docsService()
{
    if (!g_docsService)
        g_docsService = makeService<GDataServiceGoogleDocs>(false);
    return g_docsService;
}

GDataServiceGoogleSpreadsheet *QGDataLayer::spreadsheetsService()
{
    if (!g_spreadsheetsService)
        g_spreadsheetsService = makeService<GDataServiceGoogleSpreadsheet>(true);
    return g_spreadsheetsService;
}

GDataServiceGoogleContact *QGDataLayer::contactsService()
{
    if (!g_contactsService)
        g_contactsService = makeService<GDataServiceGoogleContact>(false);
    return g_contactsService;
}

QList<GDataServiceBase *> QGDataLayer::usedServices()
{
    return {docsService(), spreadsheetsService(), contactsService()};
}

QUrl QGDataLayer::rootDocsFeedURL() const
{
    return GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(!UserDefaults::standard().boolForKey(QGUsePrivateServer));
}

void QGDataLayer::setDocListFeed(const std::shared_ptr<GDataFeedDocList> &feed)
{
    m_docListFeed = feed;
    didChange(QStringLiteral("docListFeed"));
    didChange(QStringLiteral("docListFeedPostLinkAvailable"));
}

bool QGDataLayer::docListFeedPostLinkAvailable() const
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        return server && server->docListFeedPostLinkAvailable();
    }
    return m_docListFeed && !m_docListFeed->postLink().href().isEmpty();
}

QUrl QGDataLayer::docListBatchURL() const
{
    if (m_docListFeed) {
        const QString batch = m_docListFeed->batchLink().href();
        if (!batch.isEmpty())
            return QUrl(batch);
    }
    return QUrl(rootDocsFeedURL().toString() + QStringLiteral("/batch"));
}

QGRequestService *QGDataLayer::requestService()
{
    if (!m_requestService) {
        m_requestService = std::make_shared<QGDocsRequestService>([this] { return docsService(); },
                                                                  [this] { return docListBatchURL(); });
    }
    return m_requestService.get();
}

// ---------------------------------------------------------------- paths

QString QGDataLayer::syncRootPath() const
{
    const QString account = g_accountNameSource ? g_accountNameSource() : QString();
    if (account.isEmpty())
        return {};
    return Places::libraryFolder(account);
}

QString QGDataLayer::temporaryFolder() const
{
    return Places::temporarySubdir(QStringLiteral("Quenlo/Cordwyn"));
}

// ---------------------------------------------------------------- sync manager

QGEngineSyncManager *QGDataLayer::syncManager()
{
    if (isRemoteDataLayer())
        return nullptr;
    if (!m_syncManager && g_syncManagerFactory)
        m_syncManager = g_syncManagerFactory();
    return m_syncManager.get();
}

void QGDataLayer::startSyncManager()
{
    if (QGEngineSyncManager *manager = syncManager())
        manager->start();
}

void QGDataLayer::stopSyncManager()
{
    if (QGEngineSyncManager *manager = syncManager())
        manager->stop();
}

QGEngineServerCommands *QGDataLayer::serverProxy() const
{
    return g_serverProxySource ? g_serverProxySource() : nullptr;
}

bool QGDataLayer::networkCommunicationAllowed() const
{
    return g_networkAllowedSource ? g_networkAllowedSource() : QCNetworkConnectionMonitor::networkConnectionStatusOK();
}

QCNetworkConnectionMonitor &QGDataLayer::networkConnectionMonitor() const
{
    return QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor();
}

// ---------------------------------------------------------------- proxies

void QGDataLayer::setDocProxiesDictionary(const QHash<QString, QGDocProxyPtr> &dictionary)
{
    m_docProxiesDictionary = dictionary;
    didChange(QStringLiteral("docProxiesDictionary"));
}

QGDocProxyPtr QGDataLayer::docProxyWithResourceID(const QString &resourceID) const
{
    return m_docProxiesDictionary.value(resourceID);
}

void QGDataLayer::addDocProxy(const QGDocProxyPtr &proxy)
{
    if (!proxy || proxy->resourceID().isEmpty())
        return;
    m_docProxiesDictionary.insert(proxy->resourceID(), proxy);
    didChange(QStringLiteral("docProxiesDictionary"));
}

void QGDataLayer::removeDocProxyWithResourceID(const QString &resourceID)
{
    const QGDocProxyPtr proxy = m_docProxiesDictionary.take(resourceID);
    if (!proxy)
        return;
    proxy->cancelAllQueuedRequests();
    didChange(QStringLiteral("docProxiesDictionary"));
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyRemovedNotification, proxy.data());
}

QList<QGDocProxyPtr> QGDataLayer::docProxiesArray() const
{
    QList<QGDocProxyPtr> out;
    if (isRemoteDataLayer())
        out = m_activitiesArray;
    else if (m_syncManager)
        out = m_syncManager->activities();
    out.reserve(out.size() + m_docProxiesDictionary.size());
    for (const QGDocProxyPtr &proxy : m_docProxiesDictionary)
        out.append(proxy);
    return out;
}

QList<QGDocProxyPtr> QGDataLayer::allDeletedProxies() const
{
    QList<QGDocProxyPtr> out;
    for (const QGDocProxyPtr &proxy : docProxiesArray()) {
        if (proxy->isDeleted())
            out.append(proxy);
    }
    return out;
}

std::shared_ptr<GDataEntryDocBase> QGDataLayer::representedObjectOf(const QGDocProxyPtr &proxy)
{
    return proxy ? proxy->representedObject() : nullptr;
}

QList<std::shared_ptr<GDataEntryFolderDoc>> QGDataLayer::allFolders() const
{
    return documentsOfClass<GDataEntryFolderDoc>();
}

void QGDataLayer::setActivitiesArray(const QList<QGDocProxyPtr> &activities)
{
    m_activitiesArray = activities;
    didChange(QStringLiteral("activitiesArray"));
}

void QGDataLayer::updateDocumentList()
{
    didChange(QStringLiteral("docProxiesDictionary"));
}

void QGDataLayer::updateActivitiesArray()
{
    didChange(QStringLiteral("activitiesArray"));
}

void QGDataLayer::updateDocListFeedPostLinkAvailableFlag()
{
    didChange(QStringLiteral("docListFeedPostLinkAvailable"));
}

// ---------------------------------------------------------------- processing descriptions

void QGDataLayer::addProcessingDescription(const QString &description)
{
    if (!m_processingDescriptions.contains(description))
        m_processingDescriptions.append(description);
    didChange(QStringLiteral("isProcessing"));
    didChange(QStringLiteral("processingStatus"));
}

void QGDataLayer::removeProcessingDescription(const QString &description)
{
    m_processingDescriptions.removeAll(description);
    didChange(QStringLiteral("isProcessing"));
    didChange(QStringLiteral("processingStatus"));
}

bool QGDataLayer::isProcessing() const
{
    return !m_processingDescriptions.isEmpty() || (m_syncManager && m_syncManager->emptyingTrash());
}

QString QGDataLayer::processingStatus() const
{
    QString status = m_processingDescriptions.join(QStringLiteral(", "));
    if (m_syncManager && m_syncManager->emptyingTrash()) {
        if (!status.isEmpty())
            status += QStringLiteral(", ");
        status += QCoreApplication::translate("QGDataLayer", "Emptying Trash");
    }
    return status;
}

// ---------------------------------------------------------------- transfer lists

void QGDataLayer::addToTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_transfersQueue.append(transfer);
    if (!transfer->resourceID().isEmpty())
        m_transfersQueueDictionary.insert(transfer->resourceID(), transfer);
    transfersListChanged();
}

void QGDataLayer::removeFromTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_transfersQueue.removeAll(transfer);
    if (!transfer->resourceID().isEmpty())
        m_transfersQueueDictionary.remove(transfer->resourceID());
    transfersListChanged();
}

void QGDataLayer::addToRunningTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_runningTransfersQueue.append(transfer);
    transfersListChanged();
}

void QGDataLayer::removeFromRunningTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_runningTransfersQueue.removeAll(transfer);
    transfersListChanged();
}

bool QGDataLayer::isInTransfersQueue(const QGDocProxyPtr &transfer) const
{
    if (!transfer)
        return false;
    if (!transfer->resourceID().isEmpty())
        return m_transfersQueueDictionary.contains(transfer->resourceID());
    return m_transfersQueue.contains(transfer);
}

bool QGDataLayer::isInRunningInTransfersQueue(const QGDocProxyPtr &transfer) const
{
    return transfer && m_runningTransfersQueue.contains(transfer);
}

void QGDataLayer::clearTransfersQueue()
{
    m_transfersQueue.clear();
    m_runningTransfersQueue.clear();
    m_transfersQueueDictionary.clear();
    didChange(QStringLiteral("transfersQueue"));
    didChange(QStringLiteral("runningTransfersQueue"));
}

void QGDataLayer::transfersListChanged()
{
    didChange(QStringLiteral("transfersQueue"));
    didChange(QStringLiteral("runningTransfersQueue"));
    DelayedPerform::cancel(this, kTransfersNoticeKey);
    DelayedPerform::perform(this, kTransfersNoticeKey, m_transfersNoticeDelay, [this] { delayedUpdateTransfersQueue(); });
}

QList<QGDocProxyPtr> QGDataLayer::transfersQueue50() const
{
    QList<QGDocProxyPtr> queued = m_transfersQueue;
    std::stable_sort(queued.begin(), queued.end(), [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) {
        return a->syncingUpdatedDate() > b->syncingUpdatedDate();
    });
    QList<QGDocProxyPtr> out = m_runningTransfersQueue;
    out.append(queued);
    if (out.size() > 50)
        out.resize(50);
    return out;
}

void QGDataLayer::resortTransfersQueue()
{
    didChange(QStringLiteral("transfersQueueSortDescriptors"));
    didChange(QStringLiteral("transfersQueue50"));
}

void QGDataLayer::delayedUpdateTransfersQueue()
{
    didChange(QStringLiteral("transfersQueue50"));
}

// ---------------------------------------------------------------- action items

QHash<QString, QGActionItem *> QGDataLayer::actionItemsDictionary() const
{
    QHash<QString, QGActionItem *> out;
    for (auto it = m_actionItemsDictionary.constBegin(); it != m_actionItemsDictionary.constEnd(); ++it) {
        if (it.value())
            out.insert(it.key(), it.value());
    }
    return out;
}

QList<QGActionItem *> QGDataLayer::allActionItems() const
{
    return actionItemsDictionary().values();
}

void QGDataLayer::registerActionItem(QGActionItem *item)
{
    if (!item)
        return;
    const QString key = item->representedResourceID();
    if (key.isEmpty())
        return;
    auto it = m_actionItemsDictionary.constFind(key);
    if (it != m_actionItemsDictionary.constEnd() && it.value())
        return;
    m_actionItemsDictionary.insert(key, item);
    didChange(QStringLiteral("actionItemsDictionary"));
}

void QGDataLayer::deregisterActionItem(QGActionItem *item)
{
    if (!item)
        return;
    const QString key = item->representedResourceID();
    if (!m_actionItemsDictionary.contains(key))
        return;
    m_actionItemsDictionary.remove(key);
    didChange(QStringLiteral("actionItemsDictionary"));
}

// ---------------------------------------------------------------- persistent properties

QString QGDataLayer::persistentPropertiesPath() const
{
    const QString root = syncRootPath();
    if (root.isEmpty())
        return {};
    return QDir(root).filePath(kPersistentPropertiesFileName);
}

bool QGDataLayer::persistentPropertiesExist() const
{
    const QString path = persistentPropertiesPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

void QGDataLayer::loadPersistentProperties(const QString &path)
{
    if (path.isEmpty())
        return;
    // A library of an older version: the per-document files are still to be imported.
    if (QFileInfo(QFileInfo(path).absolutePath()).isDir() && !QFileInfo::exists(path))
        return;
    m_store.loadFromFile(path);
    // Proxies made before this load hold dictionaries of the store that was
    // just replaced; without the new ones their writes would not be saved.
    for (const QGDocProxyPtr &proxy : std::as_const(m_docProxiesDictionary))
        proxy->loadPersistentProperties();
}

bool QGDataLayer::savePersistentProperties(const QString &path)
{
    if (!m_store.isLoaded())
        return false;
    QString error;
    if (!m_store.saveToFile(path, &error)) {
        QCLOG(2, QStringLiteral("Error occurred while saving persistent properties: %1").arg(error));
        return false;
    }
    return true;
}

void QGDataLayer::removePersistentProperties(const QString &path)
{
    if (!persistentPropertiesExist())
        return;
    if (!QFile::remove(path))
        QCLOG(2, QStringLiteral("Error occurred while removing persistent properties"));
}

QGPropertyDictionaryPtr QGDataLayer::persistentPropertiesForDocument(const QGDataEntryDocBaseProxy *proxy)
{
    if (!m_store.isLoaded())
        loadPersistentProperties(persistentPropertiesPath());
    if (!m_store.isLoaded() || !proxy || proxy->resourceID().isEmpty())
        return {};
    return m_store.dictionaryForResourceID(proxy->resourceID(), true);
}

bool QGDataLayer::documentHasPersistentProperties(const QGDataEntryDocBaseProxy *proxy) const
{
    return proxy && !proxy->resourceID().isEmpty() && m_store.contains(proxy->resourceID());
}

void QGDataLayer::removePersistentPropertiesForDocumentWithID(const QString &resourceID)
{
    if (resourceID.isEmpty())
        return;
    m_store.removeDictionary(resourceID);
}

bool QGDataLayer::shouldConvertOldPersistentProperties() const
{
    const QString path = persistentPropertiesPath();
    return !path.isEmpty() && QFileInfo(syncRootPath()).isDir() && !QFileInfo::exists(path);
}

void QGDataLayer::convertOldPersistentPropertiesForDocumet(QGDataEntryDocBaseProxy *proxy)
{
    if (!proxy || proxy->resourceID().isEmpty())
        return;
    const QString path = proxy->individualPersistentPropertiesPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QString error;
    const QVariant value = PropertyList::readFile(path, &error);
    if (value.typeId() != QMetaType::QVariantMap) {
        QCLOG(2, QStringLiteral("Cannot import the properties of %1: %2").arg(proxy->resourceID(), error));
        return;
    }
    QVariantMap values = value.toMap();
    values.remove(QStringLiteral("persistentRevisions"));
    m_store.setDictionary(proxy->resourceID(), values);
    proxy->loadPersistentProperties();
}

void QGDataLayer::beginPersistentPropertiesConversion()
{
    m_convertingOldPersistentProperties = shouldConvertOldPersistentProperties();
}

void QGDataLayer::convertOldPersistentPropertiesIfNeeded(QGDataEntryDocBaseProxy *proxy)
{
    if (!m_convertingOldPersistentProperties || !proxy || proxy->resourceID().isEmpty())
        return;
    if (!m_store.contains(proxy->resourceID()))
        convertOldPersistentPropertiesForDocumet(proxy);
}

void QGDataLayer::endPersistentPropertiesConversion()
{
    if (!m_convertingOldPersistentProperties)
        return;
    if (!m_store.isLoaded())
        m_store.makeEmpty();
    savePersistentProperties(persistentPropertiesPath());
    m_convertingOldPersistentProperties = false;
    // Proxies that asked while the store was not available got no dictionary;
    // without one their persistent writes would be lost.
    for (const QGDocProxyPtr &proxy : std::as_const(m_docProxiesDictionary)) {
        if (!proxy->persistentProperties())
            proxy->loadPersistentProperties();
    }
}

void QGDataLayer::startPeristentPropertiesPeriodicallySaveTimer()
{
    if (m_saveTimer)
        return;
    m_saveTimer = new QTimer(this);
    m_saveTimer->setInterval(static_cast<int>(m_saveInterval * 1000.0 + 0.5));
    connect(m_saveTimer, &QTimer::timeout, this, &QGDataLayer::periodicallySavePersistentProperties);
    m_saveTimer->start();
}

void QGDataLayer::stopPeristentPropertiesPeriodicallySaveTimer()
{
    if (!m_saveTimer)
        return;
    m_saveTimer->stop();
    m_saveTimer->deleteLater();
    m_saveTimer = nullptr;
}

void QGDataLayer::saveForTermination()
{
    if (isRemoteDataLayer() || m_isFirstFileListRefresh)
        return;
    const QString path = persistentPropertiesPath();
    if (!path.isEmpty())
        savePersistentProperties(path);
}

void QGDataLayer::periodicallySavePersistentProperties()
{
    const QString path = persistentPropertiesPath();
    if (!path.isEmpty())
        savePersistentProperties(path);
}

// ---------------------------------------------------------------- flags

void QGDataLayer::setFlag(bool &flag, bool value, const QString &key)
{
    if (flag == value)
        return;
    flag = value;
    didChange(key);
}

void QGDataLayer::setDocListFetchTicket(const std::shared_ptr<GDataServiceTicket> &ticket)
{
    m_docListFetchTicket = ticket;
    didChange(QStringLiteral("docListFetchTicket"));
}

void QGDataLayer::setDocListFetchError(const QCError &error)
{
    m_docListFetchError = error;
    didChange(QStringLiteral("docListFetchError"));
}

void QGDataLayer::setActivitiesDictionary(const QHash<QString, QGDocProxyPtr> &activities)
{
    m_activitiesDictionary = activities;
    didChange(QStringLiteral("activitiesDictionary"));
}
