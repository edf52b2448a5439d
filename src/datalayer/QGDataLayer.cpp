/*
 * Holds the process-wide state of one account: the document proxies by resource ID, the sync
 * manager, the services, the busy texts and the action items. It runs either in local mode, with a
 * sync manager made on first use, or as a mirror of the engine in a helper, where syncManager() is
 * null and requests go through serverProxy(). What it needs from the rest of the program comes in
 * as functions, which can be set before the shared object exists. Changes are announced through
 * didChange(), except that fileDocProxy() and dropDocProxyWithResourceID() leave the announcement
 * to their caller.
 */
#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDocsRequestService.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGUploadTable.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/DelayedPerform.h"
#include "platform/Places.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// These stand outside the object because their setters are static and may run before
// sharedDataLayer() is first called. The reset registered there puts all of them back, so a new
// variable here needs a line in it too.
QGDataLayer *g_sharedDataLayer = nullptr;
bool g_remoteDataLayer = false;
std::function<QString()> g_accountNameSource;
std::function<bool()> g_loggedInSource;
std::function<QGEngineServerCommands *()> g_serverProxySource;
std::function<std::unique_ptr<QGEngineSyncManager>()> g_syncManagerFactory;
std::function<bool()> g_networkAllowedSource;
// Not owned here: the reset only clears this pointer, while it deletes the three services below.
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

} // namespace

QString QGDataLayer::updatingDocumentsListDescription()
{
    return QCoreApplication::translate("QGDataLayer", "Updating documents list");
}

QString QGDataLayer::emptyingTrashDescription()
{
    return QCoreApplication::translate("QGDataLayer", "Emptying Trash");
}

QGDataLayer &QGDataLayer::sharedDataLayer()
{
    if (!g_sharedDataLayer) {
        g_sharedDataLayer = new QGDataLayer;
        SingletonRegistry::registerReset([] {
            // The data layer goes first, because its destructor cancels tickets and requests that
            // may still need the services and sources. The pointer is cleared only afterwards, so
            // a call to sharedDataLayer() during the destruction does not make a second object.
            delete g_sharedDataLayer;
            g_sharedDataLayer = nullptr;
            g_remoteDataLayer = false;
            g_accountNameSource = nullptr;
            g_loggedInSource = nullptr;
            g_serverProxySource = nullptr;
            g_syncManagerFactory = nullptr;
            g_networkAllowedSource = nullptr;
            g_usageCounters = nullptr;
            // The pointer is nulled before the deletion starts, so nothing called from the
            // destructor can pick up a service that is half gone.
            delete std::exchange(g_docsService, nullptr);
            delete std::exchange(g_spreadsheetsService, nullptr);
            delete std::exchange(g_contactsService, nullptr);
        });
    }
    return *g_sharedDataLayer;
}

QGDataLayer::QGDataLayer()
{
    // The network state is not kept here. Observers are only told to ask
    // networkCommunicationAllowed() again.
    connect(&networkConnectionMonitor(), &QCNetworkConnectionMonitor::networkConnectionStatusChanged, this,
            [this] { didChange(QStringLiteral("networkCommunicationAllowed")); });
}

QGDataLayer::~QGDataLayer()
{
    clearContacts();
    if (m_accountMetadataFetchTicket)
        m_accountMetadataFetchTicket->cancelTicket();
    stopPeristentPropertiesPeriodicallySaveTimer();
    stopDocumentListLoads(true);
    // Delayed calls aimed at this object are dropped while it is still whole, as they must not
    // fire after it is gone.
    DelayedPerform::cancelAll(this);
    if (m_docListFetchTicket)
        m_docListFetchTicket->cancelTicket();
    cancelReadAhead();
    // Queued requests reach back into the data layer; end them while it exists.
    const auto proxies = m_docProxiesDictionary;
    // The copy keeps the proxies alive while the list is emptied. Code reached from a cancelled
    // request then finds no documents and cannot change the container being looped over.
    m_docProxiesDictionary.clear();
    ++m_docListChanges;
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->cancelAllQueuedRequests();
}

bool QGDataLayer::isRemoteDataLayer()
{
    return g_remoteDataLayer;
}

void QGDataLayer::setIsRemoteDataLayer(bool remote)
{
    // Before the data layer is first used the mode is all there is to set.
    QGDataLayer *dataLayer = g_sharedDataLayer;
    // Setting the mode it already has must not go further, or the documents would be cleared for
    // nothing.
    if (!dataLayer || remote == g_remoteDataLayer) {
        // The data layer's own reset puts the mode back too, but it may never be made.
        SingletonRegistry::registerResetOnce(&g_remoteDataLayer, [] { g_remoteDataLayer = false; });
        g_remoteDataLayer = remote;
        return;
    }
    if (remote) {
        // The engine moves to the helper: this process's engine stops and
        // lets go of the documents (their properties saved) while it is still
        // in local mode; the mirror is filled by the engine connection.
        if (dataLayer->m_syncManager)
            dataLayer->m_syncManager->stop();
        dataLayer->clearDocListRemovingCache(false);
        dataLayer->refreshAccountInfo();
        g_remoteDataLayer = true;
        // The mirror has no sync manager.
        dataLayer->didChange(QStringLiteral("syncManager"));
        return;
    }
    // The mirror's documents, uploads and busy texts are the helper's: they
    // go with it, so a helper stopped in the middle of a refresh or of
    // emptying the trash leaves nothing behind that would block this
    // program's own refresh or stay on screen.
    dataLayer->clearDocListRemovingCache(false);
    dataLayer->removeProcessingDescription(emptyingTrashDescription());
    // The mode changes before the steps below, because syncManager() is null in remote mode and
    // startSyncManager() would then do nothing.
    g_remoteDataLayer = false;
    dataLayer->didChange(QStringLiteral("syncManager"));
    dataLayer->refreshAccountInfo();
    // The order matters: first the documents, then their saved properties, and only then the sync
    // manager, so that it starts with the library in place rather than with an empty one.
    if (dataLayer->persistentDocListExists())
        dataLayer->loadDocList(dataLayer->persistentDocListPath());
    dataLayer->loadPersistentProperties(dataLayer->persistentPropertiesPath());
    dataLayer->startPeristentPropertiesPeriodicallySaveTimer();
    dataLayer->startSyncManager();
    if (QGEngineSyncManager *manager = dataLayer->syncManager())
        manager->verify();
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

QGEngineUsageCounters *QGDataLayer::collectingUsageCounters()
{
    // Null stands both for no counters and for collecting turned off, so callers test the pointer
    // alone.
    return g_usageCounters && g_usageCounters->shouldCollectPhoneHomeAnalytics() ? g_usageCounters : nullptr;
}

QString QGDataLayer::accountName()
{
    // Without a source the name is empty, which leaves syncRootPath() empty and, if no login
    // source is set either, makes isLoggedIn() false.
    return g_accountNameSource ? g_accountNameSource() : QString();
}

void QGDataLayer::setLoggedInSource(std::function<bool()> source)
{
    g_loggedInSource = std::move(source);
}

bool QGDataLayer::isLoggedIn()
{
    // An installed source decides alone, whatever the account name is. Without one, having a name
    // counts as being logged in.
    return g_loggedInSource ? g_loggedInSource() : !accountName().isEmpty();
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
        // Both also say whether the sync manager is emptying the trash.
        {QStringLiteral("syncManager"), {QStringLiteral("isProcessing"), QStringLiteral("processingStatus")}},
        {QStringLiteral("syncManager.emptyingTrash"), {QStringLiteral("isProcessing"), QStringLiteral("processingStatus")}},
        {QStringLiteral("contactProxiesDictionary"), {QStringLiteral("allContacts")}},
        {QStringLiteral("contactProxiesWithPrimaryEmailAddress"), {QStringLiteral("allContactsWithPrimaryEmailAddress")}},
        {QStringLiteral("contactsFeedFetchTicket"), {QStringLiteral("refreshingContactsFeed")}},
        {QStringLiteral("accountMetadataFetchTicket"), {QStringLiteral("refreshingAccountInfo")}},
        {QStringLiteral("accountMetadataEntry"),
         {QStringLiteral("accountQuotaBytesTotal"), QStringLiteral("accountQuotaBytesUsed"), QStringLiteral("accountQuotaBytesUsedInTrash"),
          QStringLiteral("accountQuotaBytesUsedTotal"), QStringLiteral("accountMaxUploadSizes"), QStringLiteral("accountFeatures"),
          QStringLiteral("accountExportFormats"), QStringLiteral("accountImportFormats"),
          QStringLiteral("accountSupportsUploadingArbitraryFiles"), QStringLiteral("accountDocumentsMaxSize"),
          QStringLiteral("accountSpreadsheetsMaxSize"), QStringLiteral("accountPresentationsMaxSize"), QStringLiteral("accountPDFsMaxSize"),
          QStringLiteral("accountArbitraryFilesMaxSize")}},
    };
    // The key itself is told first, then its dependents, and theirs are not followed further. A
    // change of docProxiesDictionary thus gives five notices: its own and one for each of the four
    // derived lists. A key that is not in the table gives just its own.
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
    // The result is empty for a missing proxy and for a document that is not in a Google format,
    // so an empty string means that no format setting applies.
    if (!proxy || !proxy->isGoogleDocumentFormat())
        return {};
    // The formats read for the page hold only while the defaults' generation is unchanged. If a
    // setting changes in the middle of a page, the next document reads it directly again.
    const GDataEntryDocBasePtr entry = proxy->representedObject();
    // Read once for the page being taken in, on this thread only.
    const CacheFormats *page = m_pageCacheFormats && QThread::currentThread() == thread()
                                       && m_pageCacheFormats->defaultsGeneration == UserDefaults::standard().generation()
                                   ? &*m_pageCacheFormats
                                   : nullptr;
    // The entry's class picks the setting. A Google document of none of these three classes ends
    // at the fixed "pdf" below.
    if (std::dynamic_pointer_cast<GDataEntryStandardDoc>(entry))
        return page ? page->documents : cacheFormatSetting(QGLocalCacheFormatForGoogleDocuments);
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
        return page ? page->spreadsheets : cacheFormatSetting(QGLocalCacheFormatForGoogleSpreadsheets);
    if (std::dynamic_pointer_cast<GDataEntryPresentationDoc>(entry))
        return page ? page->presentations : cacheFormatSetting(QGLocalCacheFormatForGooglePresentations);
    return QStringLiteral("pdf");
}

QString QGDataLayer::cacheFormatSetting(const QString &key)
{
    // An unset format and an empty one both give "pdf".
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
    // The limits are checked on reading: a stored 1000 is used as it is, while 0, -5 or 5000 gives
    // 100, the same as no value.
    const qint64 size = stored.isValid() ? stored.toLongLong() : 100;
    // A page size the service cannot serve falls back to the default.
    return size > 0 && size <= 1000 ? static_cast<int>(size) : 100;
}

void QGDataLayer::setDocumentsFeedPageSize(int size)
{
    // The size is stored as given; documentsFeedPageSize() is what keeps it between 1 and 1000.
    UserDefaults::standard().setValue(QGDocumentsFeedPageSize, size);
}

qint64 QGDataLayer::localRevisionsCountLimit()
{
    // Only a missing value becomes 10. A stored 0 stays 0, which is why the value is tested for
    // being valid and not for being zero.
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
    // Made on first use and shared from then on. The pointer belongs to this class, so callers
    // must not delete it.
    if (!g_docsService)
        g_docsService = makeService<GDataServiceGoogleDocs>(false);
    return g_docsService;
}

GDataServiceGoogleSpreadsheet *QGDataLayer::spreadsheetsService()
{
    // Only this service follows next links itself, so a feed of several pages is gathered into one
    // result. The other two services are made without it.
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
    // Asking for the list makes those of the three services that do not exist yet.
    return {docsService(), spreadsheetsService(), contactsService()};
}

QUrl QGDataLayer::rootDocsFeedURL() const
{
    // The setting is negated: with QGUsePrivateServer on, the address is asked for without HTTPS.
    return GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(!UserDefaults::standard().boolForKey(QGUsePrivateServer));
}

void QGDataLayer::setDocListFeed(const std::shared_ptr<GDataFeedDocList> &feed)
{
    m_docListFeed = feed;
    didChange(QStringLiteral("docListFeed"));
    // The post link is read from the feed, so its availability may change whenever the feed does.
    didChange(QStringLiteral("docListFeedPostLinkAvailable"));
}

bool QGDataLayer::docListFeedPostLinkAvailable() const
{
    // In a mirror the engine gives the answer, and it is false while serverProxy() is null.
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        return server && server->docListFeedPostLinkAvailable();
    }
    return m_docListFeed && !m_docListFeed->postLink().href().isEmpty();
}

QUrl QGDataLayer::docListBatchURL() const
{
    // The feed's own batch link is preferred. Without a feed, or with an empty link, "/batch" is
    // put after the root feed's address.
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
        // The request service gets functions and not values, so it can ask for the batch address
        // anew after the feed has changed, and the services need not exist before they are used.
        m_requestService = std::make_shared<QGDocsRequestService>([this] { return docsService(); },
                                                                  [this] { return docListBatchURL(); },
                                                                  [this] { return contactsService(); });
    }
    return m_requestService.get();
}

// ---------------------------------------------------------------- paths

QString QGDataLayer::syncRootPath() const
{
    // Without an account there is no library folder, so callers have to be ready for an empty
    // path.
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
    // A manager made in local mode may still exist here, stopped; the mirror must not reach it,
    // and a return to local mode can use it again.
    if (isRemoteDataLayer())
        return nullptr;
    if (!m_syncManager && g_syncManagerFactory) {
        m_syncManager = g_syncManagerFactory();
        // A manager that announces its emptying of the trash is heard here, for
        // isProcessing and processingStatus depend on it.
        if (auto *object = dynamic_cast<QObject *>(m_syncManager.get());
            object && object->metaObject()->indexOfSignal("emptyingTrashChanged()") >= 0) {
            // The manager is known here only by its interface, which need not be a QObject. The
            // signal is therefore connected by name, and only after the meta object has shown that
            // it exists.
            connect(object, SIGNAL(emptyingTrashChanged()), this, SLOT(syncManagerEmptyingTrashChanged()));
        }
        // Announced after the manager is stored, so an observer that calls syncManager() gets this
        // one and does not have another made.
        didChange(QStringLiteral("syncManager"));
    }
    return m_syncManager.get();
}

void QGDataLayer::syncManagerEmptyingTrashChanged()
{
    didChange(QStringLiteral("syncManager.emptyingTrash"));
}

void QGDataLayer::startSyncManager()
{
    // Does nothing in a mirror or when no factory is set, since there is no manager then.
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
    // An installed source replaces the connection monitor's answer; the two are not combined.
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
    // The count goes up with each change to the dictionary, here as in fileDocProxy() and
    // dropProxy(), so an earlier count shows whether the list has changed since. New code that
    // alters the dictionary has to raise it too.
    ++m_docListChanges;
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
    // Filing is kept apart from announcing, so a caller with many documents can file them one by
    // one and announce them once with updateDocumentList().
    fileDocProxy(proxy);
    didChange(QStringLiteral("docProxiesDictionary"));
}

void QGDataLayer::fileDocProxy(const QGDocProxyPtr &proxy)
{
    if (proxy && !proxy->resourceID().isEmpty()) {
        // A proxy already filed under the same identifier is replaced without the clean-up that
        // dropProxy() does.
        m_docProxiesDictionary.insert(proxy->resourceID(), proxy);
        ++m_docListChanges;
    }
}

void QGDataLayer::removeDocProxyWithResourceID(const QString &resourceID)
{
    if (!m_docProxiesDictionary.contains(resourceID))
        return;
    dropDocProxyWithResourceID(resourceID);
    didChange(QStringLiteral("docProxiesDictionary"));
}

void QGDataLayer::dropDocProxyWithResourceID(const QString &resourceID)
{
    // The pointer has to be a copy. dropProxy() takes it by reference and goes on using the proxy
    // after erasing the dictionary's entry, which may have been its last other owner.
    if (const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID))
        dropProxy(proxy);
}

void QGDataLayer::dropProxy(const QGDocProxyPtr &proxy)
{
    // allFolderProxies() reads a cache of its own and not the dictionary, so a folder has to leave
    // that as well.
    if (proxy->isFolderProxy())
        uncacheFolderProxy(proxy);
    uncacheProxyBySelfLink(proxy);
    uncacheChildProxyForParents(proxy);
    // Only the dictionary's own proxy of the identifier is taken out of it.
    auto it = m_docProxiesDictionary.constFind(proxy->resourceID());
    // If proxy B has been filed under the identifier of proxy A, dropping A leaves B in the list
    // and the change count as it was.
    if (it != m_docProxiesDictionary.constEnd() && *it == proxy) {
        m_docProxiesDictionary.erase(it);
        ++m_docListChanges;
    }
    proxy->cancelAllQueuedRequests();
    // What the service keeps of its entry is of no use any more.
    if (g_docsService) {
        // The service is reached through its variable and not through docsService(), so dropping a
        // document does not make a service just to forget something.
        for (const QUrl &url : proxy->entryFetchURLs())
            g_docsService->forgetCachedEntry(url);
    }
    // Posted at the end, so a listener that looks into the dictionary no longer finds this proxy
    // there.
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyRemovedNotification, proxy.data());
}

QList<QGDocProxyPtr> QGDataLayer::docProxiesArray() const
{
    // The activities come first and the documents after them in the hash's order, which is not
    // fixed: 2 activities and 5 documents give 7 entries. The manager is read from its member so
    // that asking for the list does not make one.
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
    // The cache holds weak references and keeps no folder alive; those whose proxy is gone are
    // passed over.
    for (const auto &weak : m_folderProxiesCache) {
        if (QGDocProxyPtr proxy = weak.toStrongRef())
            out.append(proxy);
    }
    return out;
}

void QGDataLayer::setActivitiesArray(const QList<QGDocProxyPtr> &activities)
{
    m_activitiesArray = activities;
    didChange(QStringLiteral("activitiesArray"));
}

// Makes the announcement that fileDocProxy() and dropDocProxyWithResourceID() leave out, and is to
// be called after a run of them.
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
    // A text is listed once however often it is added, and adds are not counted: after two adds of
    // the same text a single remove ends it.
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
    // Emptying the trash counts as busy even when no text is listed. processingStatus() tests the
    // same two things, so both have to be changed together.
    return !m_processingDescriptions.isEmpty() || (m_syncManager && m_syncManager->emptyingTrash());
}

QString QGDataLayer::processingStatus() const
{
    // With one text listed and the trash being emptied this gives "Updating documents list,
    // Emptying Trash"; with the trash alone there is no leading comma.
    QString status = m_processingDescriptions.join(QStringLiteral(", "));
    if (m_syncManager && m_syncManager->emptyingTrash()) {
        if (!status.isEmpty())
            status += QStringLiteral(", ");
        status += emptyingTrashDescription();
    }
    return status;
}

// ---------------------------------------------------------------- action items

QHash<QString, QGActionItem *> QGDataLayer::actionItemsDictionary() const
{
    QHash<QString, QGActionItem *> out;
    // Entries whose item reads as null are left out, so callers get no null pointers from here or
    // from allActionItems().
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
    // The first item keeps its resource ID, and a second one for the same document is ignored
    // while the first is there. An entry that has turned null is replaced.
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
    // An identifier that is not registered changes nothing, so no notice goes out for it.
    if (!m_actionItemsDictionary.contains(key))
        return;
    m_actionItemsDictionary.remove(key);
    didChange(QStringLiteral("actionItemsDictionary"));
}

// ---------------------------------------------------------------- flags

void QGDataLayer::setDocListFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket)
{
    // The earlier ticket is replaced without being cancelled; a caller that wants its fetch ended
    // has to cancel it first.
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
    // Unlike activitiesArray, this key has no dependents in didChange(), so docProxiesArray is not
    // announced along with it.
    m_activitiesDictionary = activities;
    didChange(QStringLiteral("activitiesDictionary"));
}
