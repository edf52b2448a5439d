#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "datalayer/QGDocsRequestService.h"
#include "datalayer/QGRequestService.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGUploadTable.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Clock.h"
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
QGEngineUsageCounters *g_usageCounters = nullptr;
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
const QString kDocumentListNoticeKey = QStringLiteral("sendDocumentListKVONotifications");
const QString kRemoveMissingProxiesKey = QStringLiteral("removeMissingProxies");
// Up to this many children of a parent are kept in a plain list.
constexpr int kFewChildren = 32;
// The document service answers at most this many entries in one batch.
constexpr int kMissingDocumentsBatchSize = 100;

enum FeedType { DocumentsFeed = 0, FoldersFeed = 1, TrashedFeed = 2 };

QString updatingDocumentsListText()
{
    return QCoreApplication::translate("QGDataLayer", "Updating documents list");
}

QString selfLinkOf(const GDataEntryDocBasePtr &entry)
{
    return entry ? entry->selfLink().href() : QString();
}

// The key an answer of a batch is filed under: its batch identifier, else its resource identifier.
QString batchAnswerKey(const GDataEntryDocBase &answer)
{
    const QString batchID = answer.batchID().stringValue();
    return batchID.isEmpty() ? answer.resourceID() : batchID;
}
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
            g_usageCounters = nullptr;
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
    if (m_docListFetchTicket)
        m_docListFetchTicket->cancelTicket();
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

void QGDataLayer::setUsageCounters(QGEngineUsageCounters *counters)
{
    g_usageCounters = counters;
}

QGEngineUsageCounters *QGDataLayer::usageCounters()
{
    return g_usageCounters;
}

QString QGDataLayer::accountName()
{
    return g_accountNameSource ? g_accountNameSource() : QString();
}

void QGDataLayer::setNetworkCommunicationAllowedSource(std::function<bool()> source)
{
    g_networkAllowedSource = std::move(source);
}

void QGDataLayer::didChange(const QString &key)
{
    // The derived lists change with what they are made of.
    static const QHash<QString, QStringList> dependentKeys = {
        {QStringLiteral("docProxiesDictionary"),
         {QStringLiteral("docProxiesArray"), QStringLiteral("allFolders"), QStringLiteral("allFolderProxies"),
          QStringLiteral("allDeletedProxies")}},
        {QStringLiteral("activitiesArray"), {QStringLiteral("docProxiesArray")}},
        {QStringLiteral("actionItemsDictionary"), {QStringLiteral("allActionItems")}},
        {QStringLiteral("processingDescriptions"), {QStringLiteral("isProcessing"), QStringLiteral("processingStatus")}},
    };
    QGKeyObservation::didChange(this, key);
    for (const QString &dependent : dependentKeys.value(key))
        QGKeyObservation::didChange(this, dependent);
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

int QGDataLayer::documentsFeedPageSize()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QGDocumentsFeedPageSize);
    const qint64 size = stored.isValid() ? stored.toLongLong() : 100;
    // A page size the service cannot serve falls back to the default.
    return size > 0 && size <= 1000 ? static_cast<int>(size) : 100;
}

void QGDataLayer::setDocumentsFeedPageSize(int size)
{
    UserDefaults::standard().setValue(QGDocumentsFeedPageSize, size);
}

qint64 QGDataLayer::localRevisionsCountLimit()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QGLocalRevisionsCountLimit);
    return stored.isValid() ? stored.toLongLong() : 10;
}

void QGDataLayer::setLocalRevisionsCountLimit(qint64 limit)
{
    UserDefaults::standard().setValue(QGLocalRevisionsCountLimit, limit);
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
    const QString account = accountName();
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
    const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID);
    if (!proxy)
        return;
    dropProxy(proxy);
    didChange(QStringLiteral("docProxiesDictionary"));
}

void QGDataLayer::dropProxy(const QGDocProxyPtr &proxy)
{
    if (proxy->isFolderProxy())
        uncacheFolderProxy(proxy);
    uncacheProxyBySelfLink(proxy);
    uncacheChildProxyForParents(proxy);
    // Only the dictionary's own proxy of the identifier is taken out of it.
    auto it = m_docProxiesDictionary.constFind(proxy->resourceID());
    if (it != m_docProxiesDictionary.constEnd() && *it == proxy)
        m_docProxiesDictionary.erase(it);
    proxy->cancelAllQueuedRequests();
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

QList<QGDocProxyPtr> QGDataLayer::allFolderProxies() const
{
    QList<QGDocProxyPtr> out;
    for (const auto &weak : m_folderProxiesCache) {
        if (QGDocProxyPtr proxy = weak.toStrongRef())
            out.append(proxy);
    }
    return out;
}

// ---------------------------------------------------------------- lookup caches

void QGDataLayer::cacheFolderProxy(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry || entry->resourceID().isEmpty())
        return;
    m_folderProxiesCache.insert(entry->resourceID(), proxy);
}

void QGDataLayer::uncacheFolderProxy(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    if (!entry || entry->resourceID().isEmpty())
        return;
    m_folderProxiesCache.remove(entry->resourceID());
}

void QGDataLayer::cacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    m_selfLinksCache.insert(selfLink, proxy);
}

void QGDataLayer::uncacheProxyBySelfLink(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    // Another proxy that took the address meanwhile keeps it.
    auto it = m_selfLinksCache.find(selfLink);
    if (it != m_selfLinksCache.end() && (it->toStrongRef() == proxy || it->isNull()))
        m_selfLinksCache.erase(it);
}

void QGDataLayer::cacheChildProxyForParents(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    for (const GDataLink &parent : entry->parentLinks()) {
        if (parent.href().isEmpty())
            continue;
        ChildLinks &children = m_parentsChildrenCache[parent.href()];
        if (children.many.isEmpty()) {
            if (children.few.contains(selfLink))
                continue;
            if (children.few.size() < kFewChildren) {
                children.few.append(selfLink);
                continue;
            }
            for (const QString &earlier : std::as_const(children.few))
                children.many.insert(earlier, ++m_childCacheSerial);
            children.few.clear();
        }
        if (!children.many.contains(selfLink))
            children.many.insert(selfLink, ++m_childCacheSerial);
    }
}

void QGDataLayer::uncacheChildProxyForParents(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = representedObjectOf(proxy);
    const QString selfLink = selfLinkOf(entry);
    if (selfLink.isEmpty())
        return;
    for (const GDataLink &parent : entry->parentLinks()) {
        auto it = m_parentsChildrenCache.find(parent.href());
        if (it == m_parentsChildrenCache.end())
            continue;
        if (it->many.isEmpty())
            it->few.removeAll(selfLink);
        else
            it->many.remove(selfLink);
    }
}

QList<QGDocProxyPtr> QGDataLayer::childProxiesForProxy(const QGDocProxyPtr &folder) const
{
    QList<QGDocProxyPtr> out;
    const QString selfLink = selfLinkOf(representedObjectOf(folder));
    if (selfLink.isEmpty())
        return out;
    for (const QString &child : childSelfLinksForParent(selfLink)) {
        if (QGDocProxyPtr proxy = proxyWithSelfLink(child))
            out.append(proxy);
    }
    return out;
}

QStringList QGDataLayer::childSelfLinksForParent(const QString &parentSelfLink) const
{
    const ChildLinks children = m_parentsChildrenCache.value(parentSelfLink);
    if (children.many.isEmpty())
        return children.few;
    QList<QPair<quint64, QString>> ordered;
    ordered.reserve(children.many.size());
    for (auto it = children.many.constBegin(); it != children.many.constEnd(); ++it)
        ordered.append({it.value(), it.key()});
    std::sort(ordered.begin(), ordered.end());
    QStringList out;
    out.reserve(ordered.size());
    for (const auto &child : std::as_const(ordered))
        out.append(child.second);
    return out;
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
    didChange(QStringLiteral("processingDescriptions"));
}

void QGDataLayer::removeProcessingDescription(const QString &description)
{
    m_processingDescriptions.removeAll(description);
    didChange(QStringLiteral("processingDescriptions"));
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

void QGDataLayer::setDocListFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket)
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

// ---------------------------------------------------------------- the document-list fetch

GDataQueryDocs QGDataLayer::documentsListQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.setShouldShowFolders(true);
    query.addCustomParameterWithName(QStringLiteral("showhidden"), QStringLiteral("true"));
    return query;
}

GDataQueryDocs QGDataLayer::folderItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.addCategory(GDataCategory(QString(), QStringLiteral("folder")));
    return query;
}

GDataQueryDocs QGDataLayer::rootFolderItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(
        QUrl(QStringLiteral("%1/folder:root/contents").arg(rootDocsFeedURL().toString())));
    query.setMaxResults(documentsFeedPageSize());
    query.addCategory(GDataCategory(QString(), QStringLiteral("folder")));
    return query;
}

GDataQueryDocs QGDataLayer::trashedItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.setShouldShowFolders(true);
    query.addCategory(GDataCategory(QString(), QStringLiteral("trashed")));
    return query;
}

int QGDataLayer::periodicallyDocumentListRefreshTimeInterval() const
{
    return static_cast<int>(m_docProxiesDictionary.size() / 1000 + 5) * 60;
}

void QGDataLayer::refreshDocList()
{
    if (isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = serverProxy())
            server->refreshDocumentsList();
        return;
    }
    if (m_refreshingDocList || !networkCommunicationAllowed())
        return;
    // The previous refresh's removal of unlisted documents, when it has not run
    // yet, ends that refresh first: run later it would take this refresh's
    // candidates for its own and drop every document known now.
    if (DelayedPerform::pending(this, kRemoveMissingProxiesKey) > 0) {
        DelayedPerform::cancel(this, kRemoveMissingProxiesKey);
        removeMissingProxies();
    }
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedStartedNotification, this);
    setRefreshingDocList(true);
    setDocListFetchTicket(nullptr);
    setDocListFetchError(QCError());
    // Every document known now is a candidate for removal until a page lists it.
    m_missingProxiesDictionary = m_docProxiesDictionary;
    m_foldersDictionary.clear();
    m_requestedPageURLs.clear();
    m_phaseResourceIDs.clear();
    m_countedResourceIDs.clear();
    addProcessingDescription(updatingDocumentsListText());
    setFetchingFirstFeedPage(true);
    setFetchingTrashedItems(false);
    setFetchingFolderItems(false);
    setFetchingRootFolderItems(false);
    beginPersistentPropertiesConversion();
    m_fetchedDocumentsCount = 0;
    m_fetchedTrashedDocumentsCount = 0;
    nextFetchTicket(nullptr, DocumentsFeed);
}

void QGDataLayer::nextFetchTicket(const GDataFeedDocList *page, int feedType)
{
    // A new query starts a part of the list of its own; a next page continues one.
    if (!page) {
        m_phaseResourceIDs.clear();
        switch (feedType) {
        case FoldersFeed:
            fetchPage(folderItemsQuery().URL());
            return;
        case TrashedFeed:
            fetchPage(trashedItemsQuery().URL());
            return;
        default:
            fetchPage(documentsListQuery().URL());
            return;
        }
    }
    const QUrl next = acceptedNextLink(*page);
    if (m_fetchingFolderItems && !m_fetchingRootFolderItems && next.isEmpty()) {
        m_phaseResourceIDs.clear();
        setFetchingRootFolderItems(true);
        fetchPage(rootFolderItemsQuery().URL());
        return;
    }
    fetchPage(next);
}

void QGDataLayer::fetchPage(const QUrl &url)
{
    m_requestedPageURLs.insert(url.toString());
    // The answer belongs to this request only while it is still the refresh's current one.
    auto sent = std::make_shared<QGRequestTicketPtr>();
    QPointer<QGDataLayer> self(this);
    QGRequestTicketPtr ticket = requestService()->fetchFeedWithURL(
        url, [self, sent](const std::shared_ptr<GDataFeedDocList> &page, const QCError &error) {
            if (self)
                self->docListFetchTicketFinished(*sent, page, error);
        });
    *sent = ticket;
    setDocListFetchTicket(ticket);
    if (!ticket) {
        // Nothing was sent; the refresh fails on the next turn, as an answer would.
        DelayedPerform::perform(this, QStringLiteral("docListFetchTicketFinished"), 0, [this] {
            docListFetchTicketFinished(nullptr, nullptr,
                                       QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                               {{NSLocalizedDescriptionKey, QStringLiteral("The document list could not be requested")}}));
        });
    }
}

QUrl QGDataLayer::acceptedNextLink(const GDataFeedDocList &page) const
{
    const QString next = page.nextLink().href();
    if (next.isEmpty())
        return {};
    // A next link that leads back to a page already read, or that follows a
    // page bringing nothing new, would go round for ever: the phase ends there.
    if (!m_pageBroughtNewEntries || m_requestedPageURLs.contains(next))
        return {};
    return QUrl(next);
}

bool QGDataLayer::isLastPage(const GDataFeedDocList &page) const
{
    if (!acceptedNextLink(page).isEmpty()) {
        if (m_fetchingFolderItems)
            return false;
        if (m_fetchingTrashedItems) {
            const qint64 limit = trashedDocumentsCountLimit();
            return limit != 0 && m_fetchedTrashedDocumentsCount >= limit;
        }
        const qint64 limit = documentsCountLimit();
        return limit != 0 && m_fetchedDocumentsCount >= limit;
    }
    // The folder feed always goes on with the folders at the top level.
    if (m_fetchingFolderItems)
        return m_fetchingRootFolderItems;
    return true;
}

void QGDataLayer::docListFetchTicketFinished(const QGRequestTicketPtr &ticket, const std::shared_ptr<GDataFeedDocList> &page,
                                             const QCError &error)
{
    // An answer of a refresh that has ended or been stopped meanwhile.
    if (!m_refreshingDocList || ticket != m_docListFetchTicket)
        return;
    if (error || !page) {
        QCLOG(2, QStringLiteral("Error occurred while fetching the document list. Error: %1").arg(error.localizedDescription()));
        setDocListFetchError(error);
        setDocListFetchTicket(nullptr);
        setRefreshingDocList(false);
        setFetchingFirstFeedPage(false);
        setFetchingTrashedItems(false);
        setFetchingFolderItems(false);
        setFetchingRootFolderItems(false);
        m_foldersDictionary.clear();
        removeProcessingDescription(updatingDocumentsListText());
        NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFailedNotification, this);
        encounteredError(QCError::errorWithError(error, {}, 0));
        return;
    }

    QList<GDataEntryDocBasePtr> entries;
    const QList<GDataEntryPtr> listed = page->entries();
    entries.reserve(listed.size());
    m_pageBroughtNewEntries = false;
    for (const GDataEntryPtr &item : listed) {
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(item);
        if (!entry)
            continue;
        entries.append(entry);
        if (!m_phaseResourceIDs.contains(entry->resourceID())) {
            m_phaseResourceIDs.insert(entry->resourceID());
            m_pageBroughtNewEntries = true;
        }
    }
    if (!page->nextLink().href().isEmpty() && acceptedNextLink(*page).isEmpty())
        QCLOG(2, QStringLiteral("The document list's next page %1 brings nothing new; this part of the list ends here")
                     .arg(page->nextLink().href()));

    accumulateFeed(page);
    refreshDocumentProxiesWithEntries(entries);
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedIncrementedNotification, this);

    if (!isLastPage(*page)) {
        setFetchingFirstFeedPage(false);
        nextFetchTicket(page.get(), m_fetchingTrashedItems ? TrashedFeed : m_fetchingFolderItems ? FoldersFeed : DocumentsFeed);
        return;
    }
    if (!m_fetchingFolderItems && !m_fetchingTrashedItems) {
        setFetchingFolderItems(true);
        setFetchingRootFolderItems(false);
        nextFetchTicket(nullptr, FoldersFeed);
        return;
    }
    if (m_fetchingFolderItems && m_fetchingRootFolderItems) {
        setFetchingFolderItems(false);
        setFetchingRootFolderItems(false);
        setFetchingTrashedItems(true);
        nextFetchTicket(nullptr, TrashedFeed);
        return;
    }
    finishRefresh();
}

void QGDataLayer::accumulateFeed(const std::shared_ptr<GDataFeedDocList> &page)
{
    if (m_fetchingFirstFeedPage || !m_docListFeed) {
        setDocListFeed(page);
        return;
    }
    for (const GDataEntryPtr &entry : page->entries())
        m_docListFeed->addEntry(entry);
}

void QGDataLayer::refreshDocumentProxiesWithEntries(const QList<GDataEntryDocBasePtr> &entries)
{
    QCLOG(1, QStringLiteral("Fetched %1 document entries").arg(entries.size()));
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (m_fetchingRootFolderItems) {
        for (const GDataEntryDocBasePtr &entry : entries) {
            const QGDocProxyPtr proxy = m_docProxiesDictionary.value(entry->resourceID());
            if (!proxy)
                continue;
            proxy->setIsRootFolderProxy(true);
            m_foldersDictionary.remove(entry->resourceID());
            center.post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
        }
        delayedRefreshDocumentList();
        return;
    }

    const qint64 documentsLimit = documentsCountLimit();
    const qint64 trashedLimit = trashedDocumentsCountLimit();
    QHash<QString, QGDocProxyPtr> newProxies;
    for (const GDataEntryDocBasePtr &entry : entries) {
        const QString resourceID = entry->resourceID();
        if (resourceID.isEmpty()) {
            QCLOG(2, QStringLiteral("Skipping a listed entry without resource identifier: %1").arg(entry->identifier()));
            continue;
        }
        if (!std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry)) {
            quint32 &count = m_fetchingTrashedItems ? m_fetchedTrashedDocumentsCount : m_fetchedDocumentsCount;
            const qint64 limit = m_fetchingTrashedItems ? trashedLimit : documentsLimit;
            if (limit != 0) {
                if (count >= limit)
                    break;
                if (!m_countedResourceIDs.contains(resourceID)) {
                    m_countedResourceIDs.insert(resourceID);
                    ++count;
                }
            }
        }
        QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID);
        if (proxy) {
            m_missingProxiesDictionary.remove(resourceID);
        } else {
            // Listed twice in one page: the proxy made for the first is the one.
            proxy = newProxies.value(resourceID);
            if (!proxy) {
                proxy = QGDataEntryDocBaseProxy::create();
                proxy->setResourceID(resourceID);
                newProxies.insert(resourceID, proxy);
            }
        }
        if (proxy->isFolderProxy())
            m_foldersDictionary.insert(resourceID, proxy);
        // Queued requests first: the proxy fetches its own entry after them.
        if (proxy->hasRequests())
            proxy->refreshEntry();
        else
            proxy->switchRepresentedObject(entry);
        convertOldPersistentPropertiesIfNeeded(proxy.data());
        center.post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
    }
    if (!newProxies.isEmpty())
        m_docProxiesDictionary.insert(newProxies);
    delayedRefreshDocumentList();
}

void QGDataLayer::finishRefresh()
{
    QGEngineUsageCounters *counters = g_usageCounters;
    if (counters && counters->shouldCollectPhoneHomeAnalytics()) {
        if (!counters->lastSyncDate().isValid())
            counters->setLastSyncDate(Clock::now());
        if (m_isFirstFileListRefresh && counters->shouldSendPhoneHomeAnalytics())
            counters->sendPhoneHomeAnalytics();
    }

    if (documentsCountLimit() == 0)
        checkMissingProxies();
    else
        DelayedPerform::perform(this, kRemoveMissingProxiesKey, 0, [this] { removeMissingProxies(); });

    // Folders listed in this refresh but not among the top-level ones.
    for (const QGDocProxyPtr &folder : std::as_const(m_foldersDictionary)) {
        if (!folder->isRootFolderProxy())
            continue;
        folder->setIsRootFolderProxy(false);
        NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, folder.data());
        delayedRefreshDocumentList();
    }
    m_foldersDictionary.clear();

    setIsFirstFileListRefresh(false);
    setDocListFetchTicket(nullptr);
    setRefreshingDocList(false);
    setFetchingFirstFeedPage(false);
    setFetchingTrashedItems(false);
    setFetchingFolderItems(false);
    setFetchingRootFolderItems(false);
    const QDateTime now = Clock::now();
    if (!m_lastFileListRefreshDate.isValid() || m_lastFileListRefreshDate.msecsTo(now) > 60000)
        m_lastFileListRefreshDate = now;
    removeProcessingDescription(updatingDocumentsListText());
    endPersistentPropertiesConversion();
    startPeristentPropertiesPeriodicallySaveTimer();
}

void QGDataLayer::checkMissingProxies()
{
    QCLOG(1, QStringLiteral("Found %1 missing documents").arg(m_missingProxiesDictionary.size()));
    const QHash<QString, QGDocProxyPtr> missing = std::exchange(m_missingProxiesDictionary, {});
    QList<GDataEntryDocBasePtr> entries;
    bool droppedShared = false;
    for (const QGDocProxyPtr &proxy : missing) {
        // Dropped some other way since the refresh started: nothing left to check.
        if (m_docProxiesDictionary.value(proxy->resourceID()) != proxy)
            continue;
        // Shared with the user by someone else: gone from the list means no longer shared.
        if (proxy->isShared()) {
            dropProxy(proxy);
            droppedShared = true;
            continue;
        }
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        auto copy = entry ? std::dynamic_pointer_cast<GDataEntryDocBase>(entry->copy()) : nullptr;
        if (!copy)
            continue;
        copy->setBatchID(GDataBatchID::batchIDWithString(proxy->resourceID()));
        entries.append(copy);
    }
    if (droppedShared)
        delayedRefreshDocumentList();

    // One query for all of them, split where the service's batch limit demands;
    // sent even when nothing is missing. The finished notice follows the last answer.
    QList<QList<GDataEntryDocBasePtr>> batches;
    for (qsizetype first = 0; first < entries.size(); first += kMissingDocumentsBatchSize)
        batches.append(entries.mid(first, kMissingDocumentsBatchSize));
    if (batches.isEmpty())
        batches.append(QList<GDataEntryDocBasePtr>());
    auto pending = std::make_shared<int>(static_cast<int>(batches.size()));
    QPointer<QGDataLayer> self(this);
    auto answered = [self, pending](const QStringList &missingDocumentEntries, const QList<GDataEntryDocBasePtr> &answers,
                                    const QCError &error) {
        if (!self)
            return;
        self->batchQueryTicketFinished(missingDocumentEntries, answers, error);
        if (--*pending == 0)
            NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFinishedNotification, self.data());
    };
    for (const QList<GDataEntryDocBasePtr> &batch : std::as_const(batches)) {
        QStringList missingDocumentEntries;
        for (const GDataEntryDocBasePtr &entry : batch)
            missingDocumentEntries.append(entry->batchID().stringValue());
        const QGRequestTicketPtr ticket = requestService()->fetchFeedWithBatchFeed(
            batch, kGDataBatchOperationQuery, docListBatchURL(),
            [answered, missingDocumentEntries](const QList<GDataEntryDocBasePtr> &answers, const QCError &error) {
                answered(missingDocumentEntries, answers, error);
            });
        if (!ticket) {
            DelayedPerform::perform(this, QStringLiteral("batchQueryTicketFinished"), 0, [answered, missingDocumentEntries] {
                answered(missingDocumentEntries, {},
                         QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                 {{NSLocalizedDescriptionKey, QStringLiteral("The missing documents could not be looked up")}}));
            });
        }
    }
}

void QGDataLayer::batchQueryTicketFinished(const QStringList &missingDocumentEntries, const QList<GDataEntryDocBasePtr> &answers,
                                           const QCError &error)
{
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while checking the missing documents: %1").arg(error.localizedDescription()));
        return;
    }
    QHash<QString, GDataEntryDocBasePtr> byKey;
    for (const GDataEntryDocBasePtr &answer : answers) {
        if (!answer)
            continue;
        if (answer->batchInterrupted())
            break;
        byKey.insert(batchAnswerKey(*answer), answer);
    }
    // Only a document the server reports as not found is gone. One left
    // without an answer (an interrupted or short batch) or answered with
    // another failure stays until the next refresh looks again.
    QStringList gone;
    for (const QString &resourceID : missingDocumentEntries) {
        const GDataEntryDocBasePtr answer = byKey.value(resourceID);
        if (!answer) {
            QCLOG(1, QStringLiteral("No answer for the missing document %1; it is kept until the next refresh").arg(resourceID));
            continue;
        }
        const int code = answer->batchStatus().code();
        if (code == 404) {
            gone.append(resourceID);
            continue;
        }
        if (code >= 300 || (code != 0 && code < 200) || answer->resourceID() != resourceID) {
            QCLOG(2, QStringLiteral("The missing document %1 could not be looked up (%2 %3); it is kept")
                         .arg(resourceID)
                         .arg(code)
                         .arg(answer->batchStatus().reason()));
            continue;
        }
        answer->setBatchID(GDataBatchID());
        answer->setBatchStatus(GDataBatchStatus());
        answer->setBatchOperation(QString());
        if (const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID))
            proxy->switchRepresentedObject(answer);
    }
    for (const QString &resourceID : std::as_const(gone)) {
        if (const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID)) {
            if (const GDataEntryDocBasePtr entry = proxy->representedObject())
                QGEntryExtensions::setProxy(*entry, nullptr);
            dropProxy(proxy);
        }
        removePersistentPropertiesForDocumentWithID(resourceID);
    }
    delayedRefreshDocumentList();
}

void QGDataLayer::removeMissingProxies()
{
    const QHash<QString, QGDocProxyPtr> missing = std::exchange(m_missingProxiesDictionary, {});
    for (const QGDocProxyPtr &proxy : missing) {
        if (m_docProxiesDictionary.value(proxy->resourceID()) == proxy)
            dropProxy(proxy);
    }
    delayedRefreshDocumentList();
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFinishedNotification, this);
}

void QGDataLayer::delayedRefreshDocumentList()
{
    if (m_delayedRefreshingDocumentList)
        return;
    const double interval = m_firstDelayedDocumentListRefresh ? 0.0 : m_documentListNoticeInterval;
    m_firstDelayedDocumentListRefresh = false;
    delayedRefreshDocumentListAfterTimeInterval(interval);
}

void QGDataLayer::delayedRefreshDocumentListAfterTimeInterval(double seconds)
{
    m_delayedRefreshingDocumentList = true;
    DelayedPerform::perform(this, kDocumentListNoticeKey, seconds, [this] { sendDocumentListKVONotifications(); });
}

void QGDataLayer::sendDocumentListKVONotifications()
{
    didChange(QStringLiteral("docProxiesDictionary"));
    m_delayedRefreshingDocumentList = false;
}

void QGDataLayer::encounteredError(const QCError &error)
{
    // Background failures are never shown; the interface presents the others.
    if (error.errorLevel() != 1)
        return;
    QCLOG(2, QStringLiteral("Error: %1").arg(error.localizedDescription()));
}

// ---------------------------------------------------------------- sync operations

bool QGDataLayer::isFailedFileUploadPendingRetry(const QGDocProxyPtr &transfer)
{
    return isFailedUploadPendingRetry(false, transfer);
}

bool QGDataLayer::isFailedFolderUploadPendingRetry(const QGDocProxyPtr &transfer)
{
    return isFailedUploadPendingRetry(true, transfer);
}

bool QGDataLayer::isFailedUploadPendingRetry(bool folder, const QGDocProxyPtr &transfer)
{
    if (isRemoteDataLayer()) {
        // The engine knows uploads by their activity identifier only.
        QGEngineServerCommands *server = serverProxy();
        if (!transfer || transfer->activityID().isEmpty() || !server)
            return false;
        return folder ? server->isFailedFolderUploadPendingRetry(transfer->activityID())
                      : server->isFailedFileUploadPendingRetry(transfer->activityID());
    }
    QGEngineSyncManager *manager = syncManager();
    if (!manager)
        return false;
    return folder ? manager->isFailedFolderUploadPendingRetry(transfer) : manager->isFailedFileUploadPendingRetry(transfer);
}

bool QGDataLayer::uploadQueuesAreEmpty()
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        return server && server->uploadQueuesAreEmpty();
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadQueuesAreEmpty();
}

void QGDataLayer::forwardCommand(const std::function<void(QGEngineServerCommands &)> &remote,
                                 const std::function<void(QGEngineSyncManager &)> &local)
{
    if (isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = serverProxy())
            remote(*server);
    } else if (QGEngineSyncManager *manager = syncManager()) {
        local(*manager);
    }
}

void QGDataLayer::removeNewDocumentUploads()
{
    forwardCommand([](QGEngineServerCommands &server) { server.removeNewDocumentUploads(); },
                   [](QGEngineSyncManager &manager) { manager.removeNewDocumentUploads(); });
}

void QGDataLayer::emptyTrash()
{
    forwardCommand([](QGEngineServerCommands &server) { server.emptyTrash(); }, [](QGEngineSyncManager &manager) { manager.emptyTrash(); });
}

void QGDataLayer::createFolderWithName(const QString &name)
{
    forwardCommand([&name](QGEngineServerCommands &server) { server.createFolderWithName(name); },
                   [&name](QGEngineSyncManager &manager) { manager.createFolderWithName(name); });
}

bool QGDataLayer::createAsNewGoogleDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                            const QString &appendTitle, QCError *error)
{
    return createAsNew(true, document, destinationFolder, appendTitle, error);
}

bool QGDataLayer::createAsNewOfficeDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                            const QString &appendTitle, QCError *error)
{
    return createAsNew(false, document, destinationFolder, appendTitle, error);
}

bool QGDataLayer::createAsNew(bool googleDocument, const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                              const QString &appendTitle, QCError *error)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (!server || !document)
            return false;
        const QString folder = destinationFolder ? destinationFolder->resourceID() : QString();
        if (googleDocument)
            server->createAsNewGoogleDocumentForDocumentWithResourceID(document->resourceID(), folder, appendTitle);
        else
            server->createAsNewOfficeDocumentForDocumentWithResourceID(document->resourceID(), folder, appendTitle);
        return true;
    }
    QGEngineSyncManager *manager = syncManager();
    if (!manager)
        return false;
    return googleDocument ? manager->createAsNewGoogleDocument(document, destinationFolder, appendTitle, error)
                          : manager->createAsNewOfficeDocument(document, destinationFolder, appendTitle, error);
}

bool QGDataLayer::uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL, QCError *error,
                                   std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (server)
            server->uploadFileAtPath(path, allowConversion, postURL);
        return server != nullptr;
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadFileAtPath(path, allowConversion, postURL, error, std::move(finished));
}

bool QGDataLayer::uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *error,
                                     std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (!server)
            return false;
        const QCError answered = server->uploadFilesAtPaths(paths, allowConversion, postURL);
        if (answered && error)
            *error = answered;
        return !answered;
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadFilesAtPaths(paths, allowConversion, postURL, error, std::move(finished));
}

void QGDataLayer::deleteFile(const QGDocProxyPtr &document, bool moveToTrash)
{
    if (!document)
        return;
    forwardCommand([&](QGEngineServerCommands &server) { server.deleteDocumentWithResourceID(document->resourceID(), moveToTrash); },
                   [&](QGEngineSyncManager &manager) { manager.deleteFile(document, moveToTrash); });
}

void QGDataLayer::deleteFiles(const QList<QGDocProxyPtr> &documents, bool moveToTrash)
{
    if (isRemoteDataLayer()) {
        QStringList resourceIDs;
        for (const QGDocProxyPtr &document : documents) {
            if (document && !document->resourceID().isEmpty())
                resourceIDs.append(document->resourceID());
        }
        if (QGEngineServerCommands *server = serverProxy())
            server->deleteDocumentsWithResourceIDs(resourceIDs, moveToTrash);
    } else if (QGEngineSyncManager *manager = syncManager()) {
        manager->deleteFiles(documents, moveToTrash);
    }
}

void QGDataLayer::clearSyncedFiles()
{
    if (QGEngineSyncManager *manager = syncManager())
        manager->cancelFileTransferInitializationOperations();
    removePersistentProperties(persistentPropertiesPath());
    m_store.makeEmpty();
    const QList<QGDocProxyPtr> proxies = m_docProxiesDictionary.values();
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->removeFromLocalCache();
    updateDocumentList();
    NotificationCenter::defaultCenter().post(QGDataLayerSyncPolicyOptionsChangedNotificationName, this);
}
