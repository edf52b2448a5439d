#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGRequestsQueue.h"
#include "datalayer/QGUploadTable.h"
#include "foundation/QCLogger.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace {

// The observed keys that change with each key of the two dictionaries and with the entry.
const QHash<QString, QStringList> &dependentKeys()
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("properties.transferStatus"), {QStringLiteral("transferStatus"), QStringLiteral("isLocal")}},
        {QStringLiteral("properties.transferProgress"), {QStringLiteral("transferProgress"), QStringLiteral("transferProgress20")}},
        {QStringLiteral("properties.downloadFetcher"), {QStringLiteral("downloadFetcher")}},
        {QStringLiteral("properties.uploadTicket"), {QStringLiteral("uploadTicket")}},
        {QStringLiteral("properties.activityID"), {QStringLiteral("activityID")}},
        {QStringLiteral("properties.syncingUpdatedDate"), {QStringLiteral("syncingUpdatedDate")}},
        {QStringLiteral("properties.requestsQueue"),
         {QStringLiteral("requestsQueue"), QStringLiteral("hasRequests"), QStringLiteral("currentRequestIdentifier"),
          QStringLiteral("currentRequestTicket")}},
        {QStringLiteral("persistentProperties.preferredFormat"),
         {QStringLiteral("preferredFormat"), QStringLiteral("path"), QStringLiteral("localPath")}},
        {QStringLiteral("representedObject"),
         {QStringLiteral("isGoogleDocumentFormat"), QStringLiteral("isOfficeDocumentFormat"),
          QStringLiteral("isOpenOfficeDocumentFormat"), QStringLiteral("preferredFormat"), QStringLiteral("path"),
          QStringLiteral("localPath")}},
    };
    return table;
}

std::function<void(QGDataEntryDocBaseProxy *)> g_openLocallyHandler;

const QString kRefreshEntryRequest = QStringLiteral("refreshEntryRequest");
const QString kRefreshUserSetValues = QStringLiteral("refreshUserSetValues");

QString lowerExtension(const QString &name)
{
    return QFileInfo(name).suffix().toLower();
}

} // namespace

QGDocProxyPtr QGDataEntryDocBaseProxy::create()
{
    // Deleted on a later turn of the loop, so the last owner may let go
    // while the proxy is still emitting.
    return QGDocProxyPtr(new QGDataEntryDocBaseProxy, &QObject::deleteLater);
}

QGDataEntryDocBaseProxy::QGDataEntryDocBaseProxy()
{
    connect(&m_properties, &QGPropertyDictionary::valueChanged, this,
            [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("properties."), key); });
}

QGDataEntryDocBaseProxy::~QGDataEntryDocBaseProxy()
{
    cancelAllQueuedRequests();
    // The entry's link to this proxy is a guarded pointer: it reads null from now on.
}

void QGDataEntryDocBaseProxy::didChange(const QString &key)
{
    QGKeyObservation::didChange(this, key);
    for (const QString &dependent : dependentKeys().value(key))
        QGKeyObservation::didChange(this, dependent);
}

void QGDataEntryDocBaseProxy::dictionaryKeyChanged(const QString &prefix, const QString &key)
{
    didChange(prefix + key);
}

// ---------------------------------------------------------------- identity

void QGDataEntryDocBaseProxy::setResourceID(const QString &resourceID)
{
    if (resourceID == m_resourceID)
        return;
    m_resourceID = resourceID;
    didChange(QStringLiteral("resourceID"));
    loadPersistentProperties();
}

void QGDataEntryDocBaseProxy::setRepresentedObject(const GDataEntryDocBasePtr &entry)
{
    if (entry == m_representedObject)
        return;
    m_representedObject = entry;
    didChange(QStringLiteral("representedObject"));
}

void QGDataEntryDocBaseProxy::switchRepresentedObject(const GDataEntryDocBasePtr &entry)
{
    const GDataEntryDocBasePtr old = m_representedObject;
    if (old && old != entry && QGEntryExtensions::proxy(*old) == this)
        QGEntryExtensions::setProxy(*old, nullptr);
    setRepresentedObject(entry);
    if (entry)
        QGEntryExtensions::setProxy(*entry, this);
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, this);
}

void QGDataEntryDocBaseProxy::setPersistentProperties(const QGPropertyDictionaryPtr &dictionary)
{
    if (dictionary == m_persistentProperties)
        return;
    disconnect(m_persistentConnection);
    const QGPropertyDictionaryPtr old = m_persistentProperties;
    m_persistentProperties = dictionary;
    if (dictionary) {
        m_persistentConnection = connect(dictionary.data(), &QGPropertyDictionary::valueChanged, this,
                                         [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("persistentProperties."), key); });
    }
    didChange(QStringLiteral("persistentProperties"));
    // Every persistent key may have changed with the dictionary.
    QStringList keys = dictionary ? dictionary->keys() : QStringList();
    if (old)
        keys += old->keys();
    keys.removeDuplicates();
    for (const QString &key : keys)
        didChange(QStringLiteral("persistentProperties.") + key);
}

void QGDataEntryDocBaseProxy::loadPersistentProperties()
{
    const QGPropertyDictionaryPtr dictionary = QGDataLayer::sharedDataLayer().persistentPropertiesForDocument(this);
    if (dictionary)
        setPersistentProperties(dictionary);
}

QVariant QGDataEntryDocBaseProxy::persistentPropertyForKey(const QString &key) const
{
    return m_persistentProperties ? m_persistentProperties->value(key) : QVariant();
}

void QGDataEntryDocBaseProxy::setPersistentProperty(const QVariant &value, const QString &key)
{
    if (!m_persistentProperties)
        return;
    if (m_persistentProperties->contains(key) && value.isValid() && m_persistentProperties->value(key) == value)
        return;
    m_persistentProperties->setValue(key, value);
}

void QGDataEntryDocBaseProxy::setRestoringFromTrash(bool value)
{
    if (m_restoringFromTrash == value)
        return;
    m_restoringFromTrash = value;
    didChange(QStringLiteral("restoringFromTrash"));
}

// ---------------------------------------------------------------- transfer state

int QGDataEntryDocBaseProxy::transferStatus()
{
    const QVariant stored = propertyForKey(QStringLiteral("transferStatus"));
    if (!stored.isValid()) {
        // Stored without announcing it: the value did not change for observers.
        const QSignalBlocker blocker(&m_properties);
        m_properties.setValue(QStringLiteral("transferStatus"), 0);
        return 0;
    }
    return stored.toInt();
}

void QGDataEntryDocBaseProxy::setTransferStatus(int status)
{
    const int old = transferStatus();
    if (old == status)
        return;
    setProperty(status, QStringLiteral("transferStatus"));
    if (status == Local && openWhenDownloadCompletes()) {
        setOpenWhenDownloadCompletes(false);
        openLocally();
    }

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDocProxyPtr self = sharedFromThis();
    if (self) {
        const bool waiting = dataLayer.isInTransfersQueue(self);
        const bool running = dataLayer.isInRunningInTransfersQueue(self);
        if (!showInTransfersListStatus(status)) {
            if (running)
                dataLayer.removeFromRunningTransfersQueue(self);
            if (waiting)
                dataLayer.removeFromTransfersQueue(self);
        } else if (isRunningTransferStatus(status)) {
            if (!running) {
                dataLayer.addToRunningTransfersQueue(self);
                if (waiting)
                    dataLayer.removeFromTransfersQueue(self);
            }
        } else if (!waiting) {
            if (running)
                dataLayer.removeFromRunningTransfersQueue(self);
            dataLayer.addToTransfersQueue(self);
        }
    }

    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, this,
                                             {{QGDataEntryDocBaseProxyTransferStatusChangedOldStatusKey, old},
                                              {QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey, status}});
}

double QGDataEntryDocBaseProxy::transferProgress()
{
    const QVariant stored = propertyForKey(QStringLiteral("transferProgress"));
    if (!stored.isValid()) {
        if (isLocal()) {
            setTransferProgress(1.0);
            return 1.0;
        }
        return 0.0;
    }
    return stored.toDouble();
}

void QGDataEntryDocBaseProxy::setTransferProgress(double progress)
{
    setProperty(progress, QStringLiteral("transferProgress"));
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferProgressChangedNotificationName, this);
}

int QGDataEntryDocBaseProxy::transferProgress20()
{
    const double progress = transferProgress();
    if (progress <= 0.0)
        return 0;
    return static_cast<int>(progress * 20.0);
}

void QGDataEntryDocBaseProxy::removeTransfer()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDocProxyPtr self = sharedFromThis();
    if (self && (dataLayer.isInTransfersQueue(self) || dataLayer.isInRunningInTransfersQueue(self)))
        setTransferStatus(NotSynced);
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (!server)
            return;
        if (!m_resourceID.isEmpty())
            server->removeTransferForDocumentWithResourceID(m_resourceID);
        else if (!activityID().isEmpty())
            server->removeTransferForDocumentWithActivityID(activityID());
        return;
    }
    if (QGEngineSyncManager *manager = dataLayer.syncManager(); manager && self)
        manager->removeTransferForFile(self);
}

void QGDataEntryDocBaseProxy::setOpenWhenDownloadCompletes(bool open)
{
    setProperty(open ? QVariant(true) : QVariant(), QStringLiteral("openWhenDownloadCompletes"));
}

void QGDataEntryDocBaseProxy::openLocally()
{
    if (g_openLocallyHandler)
        g_openLocallyHandler(this);
}

void QGDataEntryDocBaseProxy::setOpenLocallyHandler(std::function<void(QGDataEntryDocBaseProxy *)> handler)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        SingletonRegistry::registerReset([] {
            g_openLocallyHandler = nullptr;
            registered = false;
        });
    }
    g_openLocallyHandler = std::move(handler);
}

void QGDataEntryDocBaseProxy::setActivityID(const QString &activityID)
{
    setProperty(activityID.isNull() ? QVariant() : QVariant(activityID), QStringLiteral("activityID"));
}

void QGDataEntryDocBaseProxy::setSyncingUpdatedDate(const QDateTime &date)
{
    setProperty(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("syncingUpdatedDate"));
}

// ---------------------------------------------------------------- kind, format and size

QString QGDataEntryDocBaseProxy::titleExtension() const
{
    return m_representedObject ? QFileInfo(m_representedObject->title()).suffix() : QString();
}

bool QGDataEntryDocBaseProxy::isGoogleDocumentFormat() const
{
    return !std::dynamic_pointer_cast<GDataEntryFileDoc>(m_representedObject);
}

bool QGDataEntryDocBaseProxy::isOfficeDocumentFormat() const
{
    static const QStringList extensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                                           QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")};
    return m_representedObject && extensions.contains(lowerExtension(m_representedObject->title()));
}

bool QGDataEntryDocBaseProxy::isOpenOfficeDocumentFormat() const
{
    static const QStringList extensions = {QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp")};
    return m_representedObject && extensions.contains(lowerExtension(m_representedObject->title()));
}

bool QGDataEntryDocBaseProxy::isFolder() const
{
    return std::dynamic_pointer_cast<GDataEntryFolderDoc>(m_representedObject) != nullptr;
}

bool QGDataEntryDocBaseProxy::isDeleted() const
{
    return m_representedObject && m_representedObject->isDeleted();
}

QString QGDataEntryDocBaseProxy::preferredFormat() const
{
    const QString kind = m_representedObject ? m_representedObject->kindTerm() : QString();
    if (isGoogleDocumentFormat()) {
        const QString cacheFormat = QGDataLayer::sharedDataLayer().localCacheFormatForDocument(this);
        if (cacheFormat == QLatin1String("html") || cacheFormat == QLatin1String("zip"))
            return QStringLiteral("html");
        if (cacheFormat == QLatin1String("office")) {
            const QString extension = QGUploadTable::defaultExtensionForKind(kind);
            return extension.isEmpty() ? QStringLiteral("pdf") : extension;
        }
        return QStringLiteral("pdf");
    }
    const QVariant stored = persistentPropertyForKey(QStringLiteral("preferredFormat"));
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    if (kind == GDataEntryFileDoc::kind())
        return titleExtension();
    return QGUploadTable::defaultExtensionForKind(kind);
}

void QGDataEntryDocBaseProxy::setPreferredFormat(const QString &format)
{
    setPersistentProperty(format.isNull() ? QVariant() : QVariant(format), QStringLiteral("preferredFormat"));
}

QStringList QGDataEntryDocBaseProxy::supportedFormats() const
{
    const QString kind = m_representedObject ? m_representedObject->kindTerm() : QString();
    if (kind == GDataEntryStandardDoc::kind())
        return {QStringLiteral("doc"), QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("pdf")};
    if (kind == GDataEntryPresentationDoc::kind())
        return {QStringLiteral("ppt"), QStringLiteral("pps"), QStringLiteral("pdf")};
    if (kind == GDataEntrySpreadsheetDoc::kind())
        return {QStringLiteral("xls"), QStringLiteral("csv"), QStringLiteral("pdf")};
    if (kind == GDataEntryPDFDoc::kind())
        return {QStringLiteral("pdf")};
    if (kind == GDataEntryFileDoc::kind()) {
        const QString extension = titleExtension();
        return extension.isEmpty() ? QStringList() : QStringList{extension};
    }
    return {};
}

GDataServiceBase *QGDataEntryDocBaseProxy::preferredService() const
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject))
        return dataLayer.spreadsheetsService();
    return dataLayer.docsService();
}

quint64 QGDataEntryDocBaseProxy::size() const
{
    if (isFolder())
        return 0;
    if (isLocal())
        return static_cast<quint64>(QFileInfo(localPath()).size());
    if (!m_representedObject || m_representedObject->quotaBytesUsed() < 0)
        return 0;
    return static_cast<quint64>(m_representedObject->quotaBytesUsed());
}

QString QGDataEntryDocBaseProxy::path() const
{
    if (!m_representedObject)
        return {};
    const QString format = preferredFormat();
    const QString name = fileNameByReplacingIllegalCharactersInName(m_representedObject->title());
    const QString folder = QLatin1Char('/') + m_representedObject->resourceID() + QLatin1Char('/');
    const QString fileName = name.isEmpty() ? m_representedObject->resourceID() : name;
    if (lowerExtension(fileName) == format)
        return folder + fileName;
    return folder + fileName + QLatin1Char('.') + format;
}

QString QGDataEntryDocBaseProxy::localPath() const
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    const QString relative = path();
    if (root.isEmpty() || relative.isEmpty())
        return {};
    return root + relative;
}

bool QGDataEntryDocBaseProxy::isLocal() const
{
    const QString local = localPath();
    return !local.isEmpty() && QFileInfo::exists(local);
}

QString QGDataEntryDocBaseProxy::individualPersistentPropertiesPath() const
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    if (root.isEmpty() || m_resourceID.isEmpty())
        return {};
    return root + QLatin1Char('/') + m_resourceID + QStringLiteral("/.cordwyn");
}

bool QGDataEntryDocBaseProxy::savePersistentProperties() const
{
    const QString target = individualPersistentPropertiesPath();
    if (target.isEmpty() || !m_persistentProperties)
        return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    return PropertyList::writeFile(target, m_persistentProperties->toVariantMap());
}

QStringList QGDataEntryDocBaseProxy::fileNameIllegalCharacters()
{
    static const QStringList characters = {QStringLiteral(":"), QStringLiteral("/")};
    return characters;
}

QString QGDataEntryDocBaseProxy::replacementForIllegalCharacter(const QString &character)
{
    if (character == QLatin1String(":"))
        return QStringLiteral("%3A");
    if (character == QLatin1String("/"))
        return QStringLiteral("%2F");
    return QString(QLatin1String(""));
}

QString QGDataEntryDocBaseProxy::fileNameByReplacingIllegalCharactersInName(const QString &name)
{
    QString out = name;
    for (const QString &character : fileNameIllegalCharacters())
        out.replace(character, replacementForIllegalCharacter(character));
    return out;
}

// ---------------------------------------------------------------- request queue

void QGDataEntryDocBaseProxy::queueRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                                         const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                                         QGEntryRequest::EntryBuilder entrySelector,
                                                         QGEntryRequest::URLBuilder URLSelector,
                                                         QGEntryRequest::Finished didFinishedSelector, bool startNow)
{
    auto request = std::make_shared<QGEntryRequest>(identifier, type, userInfo, std::move(entrySelector), std::move(didFinishedSelector));
    request->URLSelector = std::move(URLSelector);
    request->proxy = sharedFromThis();
    QList<QGDocProxyPtr> affected;
    for (const QGDocProxyPtr &proxy : additionalAffectedProxies) {
        if (proxy && proxy.data() != this && !affected.contains(proxy))
            affected.append(proxy);
    }
    for (const QGDocProxyPtr &proxy : affected)
        request->affectedProxies.append(proxy);

    if (startNow)
        insertRequest(request, currentRequestTicket() ? 1 : 0);
    else
        addRequest(request);
    for (const QGDocProxyPtr &proxy : affected)
        proxy->addRequest(request);
    QGRequestsQueue::addRequestToGlobalQueue(request);
    checkRequestsQueue();
}

void QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                                              const QList<QGDocProxyPtr> &batchedProxies,
                                                              const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                                              QGEntryRequest::EntryBuilder entrySelector,
                                                              QGEntryRequest::Finished didFinishedSelector,
                                                              const QUrl &destinationFeedURL,
                                                              const QVariantMap &customParameters, bool startNow)
{
    auto request = std::make_shared<QGEntryRequest>(identifier, type, userInfo, std::move(entrySelector), std::move(didFinishedSelector));
    request->isBatchRequest = true;
    for (const QGDocProxyPtr &proxy : batchedProxies) {
        if (proxy && !request->batchedProxies.contains(proxy))
            request->batchedProxies.append(proxy);
    }
    for (const QGDocProxyPtr &proxy : additionalAffectedProxies) {
        if (proxy && !request->batchedProxies.contains(proxy) && !request->affectedProxies.contains(proxy))
            request->affectedProxies.append(proxy);
    }
    request->destinationFeedURL = destinationFeedURL;
    request->customParameters = customParameters;
    QGRequestsQueue::queueBatchRequest(request, startNow);
}

void QGDataEntryDocBaseProxy::setRequestQueueDelegate(QGRequestQueueDelegate *delegate)
{
    QGRequestsQueue::setRequestQueueDelegate(delegate);
}

int QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    return QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(identifier);
}

void QGDataEntryDocBaseProxy::cancelAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    QGRequestsQueue::cancelAllQueuedRequestsWithIdentifier(identifier);
}

QGRequestTicketPtr QGDataEntryDocBaseProxy::currentRequestTicket() const
{
    const QGEntryRequestPtr head = firstRequest();
    return head ? head->ticket : nullptr;
}

QString QGDataEntryDocBaseProxy::currentRequestIdentifier() const
{
    const QGEntryRequestPtr head = firstRequest();
    return head && head->isRunning() ? head->identifier : QString();
}

void QGDataEntryDocBaseProxy::setRequestsQueue(const QList<QGEntryRequestPtr> &queue)
{
    m_requestsQueue = queue;
    requestsQueueDidChange();
}

bool QGDataEntryDocBaseProxy::hasRequestWithIdentifier(const QString &identifier) const
{
    const QList<QGEntryRequestPtr> snapshot = m_requestsQueue;
    for (const QGEntryRequestPtr &request : snapshot) {
        if (request->identifier == identifier)
            return true;
    }
    return false;
}

void QGDataEntryDocBaseProxy::removeAllPendingRequestsWithIdentifier(const QString &identifier)
{
    QGRequestsQueue::removeAllPendingRequestsWithIdentifier(this, identifier);
}

void QGDataEntryDocBaseProxy::cancelAllQueuedRequests()
{
    QGRequestsQueue::cancelAllQueuedRequests(this);
}

void QGDataEntryDocBaseProxy::addRequest(const QGEntryRequestPtr &request)
{
    m_requestsQueue.append(request);
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::insertRequest(const QGEntryRequestPtr &request, int index)
{
    if (index < 0 || index > m_requestsQueue.size())
        return;
    m_requestsQueue.insert(index, request);
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::removeRequest(const QGEntryRequestPtr &request)
{
    if (m_requestsQueue.removeAll(request) > 0)
        requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::removeRequestAtIndex(int index)
{
    if (index < 0 || index >= m_requestsQueue.size())
        return;
    m_requestsQueue.removeAt(index);
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::removeFirstRequestAndCheckQueue()
{
    removeRequestAtIndex(0);
    checkRequestsQueue();
}

void QGDataEntryDocBaseProxy::checkRequestsQueue()
{
    QGRequestsQueue::checkRequestsQueue(this);
}

void QGDataEntryDocBaseProxy::requestsQueueHeadChanged()
{
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::requestsQueueDidChange()
{
    didChange(QStringLiteral("properties.requestsQueue"));
}

// ---------------------------------------------------------------- refreshing the entry

namespace {

void refreshEntryRequestDidFinish(QGDataEntryDocBaseProxy *proxy, const GDataEntryDocBasePtr &entry,
                                  const QVariantMap &userInfo, const QCError &error)
{
    if (!proxy)
        return;
    if (error || !entry) {
        QCLOG(2, QStringLiteral("Fetching document entry %1 failed: %2").arg(proxy->resourceID(), error.localizedDescription()));
        return;
    }
    // Flags the user set and the server has not confirmed yet survive the fetch.
    const GDataEntryDocBasePtr current = proxy->representedObject();
    if (userInfo.contains(kRefreshUserSetValues) && !userInfo.value(kRefreshUserSetValues).toBool() && current) {
        entry->setIsHidden(current->isHidden());
        entry->setIsStarred(current->isStarred());
    }
    proxy->switchRepresentedObject(entry);
}

} // namespace

void QGDataEntryDocBaseProxy::refreshEntryStartNow(bool startNow, bool refreshUserSetValues)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, {}, nullptr,
        [self](const QString &, const QVariantMap &) {
            const GDataEntryDocBasePtr entry = self ? self->representedObject() : nullptr;
            return entry ? entry->selfLink().URL() : QUrl();
        },
        [self](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            refreshEntryRequestDidFinish(self, entry, userInfo, error);
        },
        startNow);
}

void QGDataEntryDocBaseProxy::refreshEntriesForProxies(const QList<QGDocProxyPtr> &proxies, bool startNow, bool refreshUserSetValues)
{
    if (proxies.isEmpty() || !QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    queueBatchRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, proxies, {}, nullptr,
        [](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            refreshEntryRequestDidFinish(proxy.data(), entry, userInfo, error);
        },
        QUrl(), {}, startNow);
}
