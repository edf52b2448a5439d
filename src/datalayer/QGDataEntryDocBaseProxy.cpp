#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedWorksheet.h"
#include "dataapi/GDataHTTPFetcher.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace {

// The observed keys that change with each key of the two dictionaries and with the entry.
const QHash<QString, QStringList> &dependentKeys()
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("properties.transferStatus"),
         {QStringLiteral("transferStatus"), QStringLiteral("isLocal"), QStringLiteral("isRunningTransfer"),
          QStringLiteral("showInTransfersList"), QStringLiteral("size")}},
        {QStringLiteral("properties.openWhenDownloadCompletes"), {QStringLiteral("openWhenDownloadCompletes")}},
        {QStringLiteral("resourceID"),
         {QStringLiteral("path"), QStringLiteral("localPath"), QStringLiteral("individualPersistentPropertiesPath")}},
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
          QStringLiteral("localPath"), QStringLiteral("name"), QStringLiteral("isDeleted"), QStringLiteral("isHidden"),
          QStringLiteral("isStarred"), QStringLiteral("isShared"), QStringLiteral("isOwnedByMe"), QStringLiteral("isSharedByMe"),
          QStringLiteral("isRootItem"), QStringLiteral("isFolderProxy"), QStringLiteral("wasViewedByMeOnline"),
          QStringLiteral("canEditContent"), QStringLiteral("canEditName"), QStringLiteral("serverUpdatedDate"),
          QStringLiteral("identifier"), QStringLiteral("supportedFormats"), QStringLiteral("preferredService"),
          QStringLiteral("size")}},
        {QStringLiteral("persistentProperties.wasViewedByMeLocally"), {QStringLiteral("wasViewedByMeLocally")}},
        {QStringLiteral("persistentProperties.isRootFolderProxy"), {QStringLiteral("isRootFolderProxy")}},
        {QStringLiteral("persistentProperties.lastETag"), {QStringLiteral("lastETag")}},
        {QStringLiteral("persistentProperties.syncedUpdatedDate"), {QStringLiteral("syncedUpdatedDate")}},
        {QStringLiteral("persistentProperties.syncedUpdatedDatesForCacheFormats"), {QStringLiteral("syncedUpdatedDatesForCacheFormats")}},
        {QStringLiteral("persistentProperties.fileChange"), {QStringLiteral("fileChange")}},
        {QStringLiteral("properties.aclFeed"), {QStringLiteral("acls"), QStringLiteral("isSharedByMe")}},
        {QStringLiteral("properties.identifier"), {QStringLiteral("identifier")}},
        {QStringLiteral("properties.worksheetsFeed"), {QStringLiteral("worksheetsFeed"), QStringLiteral("serverUpdatedDate")}},
        {QStringLiteral("properties.worksheetsFeedFetchTicket"), {QStringLiteral("worksheetsFeedFetchTicket")}},
        {QStringLiteral("properties.worksheetsFeedFetchError"), {QStringLiteral("worksheetsFeedFetchError")}},
    };
    return table;
}

std::function<void(QGDataEntryDocBaseProxy *)> g_openLocallyHandler;

// The extension of a file name as written: what follows its last dot, when
// the dot is neither its first character nor followed by nothing.
QString pathExtension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

QString lowerExtension(const QString &name)
{
    return pathExtension(name).toLower();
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
    m_properties.addObserver(this, [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("properties."), key); });
}

QGDataEntryDocBaseProxy::~QGDataEntryDocBaseProxy()
{
    cancelAllQueuedRequests();
    // The store keeps the dictionary; it stops telling this proxy.
    if (m_persistentProperties)
        m_persistentProperties->removeObserver(this);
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

void QGDataEntryDocBaseProxy::setPersistentProperties(const QGPropertyDictionaryPtr &dictionary)
{
    if (dictionary == m_persistentProperties)
        return;
    const QGPropertyDictionaryPtr old = m_persistentProperties;
    if (old)
        old->removeObserver(this);
    m_persistentProperties = dictionary;
    if (dictionary)
        dictionary->addObserver(this, [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("persistentProperties."), key); });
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
    // The dictionary leaves an equal value alone (and says nothing).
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
        m_properties.setValue(QStringLiteral("transferStatus"), 0, false);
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
    // Also a stored value that is no number at all (NaN) reads as no progress.
    if (!(progress > 0.0))
        return 0;
    return progress >= 1.0 ? 20 : static_cast<int>(progress * 20.0);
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
    return m_representedObject ? pathExtension(m_representedObject->title()) : QString();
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
    if (isFolderProxy())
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

// ---------------------------------------------------------------- flags and hierarchy

namespace {

const QString kRefreshEntryRequest = QStringLiteral("refreshEntryRequest");
const QString kRefreshEntryFromFeed = QStringLiteral("refreshEntryFromFeed");
const QString kRenameRequest = QStringLiteral("renameRequest");
const QString kHideRequest = QStringLiteral("hideRequest");
const QString kStarRequest = QStringLiteral("starRequest");
const QString kMoveToRootRequest = QStringLiteral("moveToRootRequest");
const QString kRemoveFromRootRequest = QStringLiteral("removeFromRootRequest");
const QString kRefreshUserSetValues = QStringLiteral("refreshUserSetValues");
const QString kFeedURL = QStringLiteral("feedURL");
const QString kName = QStringLiteral("name");
const QString kHidden = QStringLiteral("hidden");
const QString kStarred = QStringLiteral("starred");

// An operation refused for want of network.
QCError offlineError(const QString &message)
{
    return QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost, {{NSLocalizedDescriptionKey, message}});
}

void postDocumentError(const QCError &error, const QString &message, int level, const QVariant &item)
{
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
        manager->postError(error, QCError::userInfoWithMessage(message, item), level);
}

void callBack(const QGDocumentCallback &finished, const QGDocProxyPtr &document, const QCError &error)
{
    if (finished)
        finished(document, error);
}

bool isPDFEntry(const GDataEntryDocBasePtr &entry)
{
    return std::dynamic_pointer_cast<GDataEntryPDFDoc>(entry) != nullptr;
}

// The proxy a batch names in the user info it hands over.
QGDocProxyPtr batchProxy(const QVariantMap &userInfo)
{
    return userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
}

// Earlier than any date a server gives.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

void QGDataEntryDocBaseProxy::setLastETag(const QString &ETag)
{
    setPersistentProperty(ETag.isNull() ? QVariant() : QVariant(ETag), QStringLiteral("lastETag"));
}

bool QGDataEntryDocBaseProxy::wasViewedByMeOnline() const
{
    return m_representedObject && m_representedObject->lastViewed().isValid();
}

bool QGDataEntryDocBaseProxy::isShared() const
{
    // An entry that names no author is taken as the user's own.
    if (!m_representedObject || m_representedObject->authors().isEmpty())
        return false;
    const QString account = QGDataLayer::accountName().toLower();
    if (account.isEmpty())
        return false;
    for (const GDataPerson &author : m_representedObject->authors()) {
        if (author.email().toLower() == account)
            return false;
    }
    return true;
}

bool QGDataEntryDocBaseProxy::isSharedByMe() const
{
    return isOwnedByMe() && acls().size() >= 2;
}

bool QGDataEntryDocBaseProxy::isRootItem() const
{
    return !m_representedObject || m_representedObject->parentLinks().isEmpty();
}

bool QGDataEntryDocBaseProxy::isFolderProxy() const
{
    return std::dynamic_pointer_cast<GDataEntryFolderDoc>(m_representedObject) != nullptr;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::childProxies() const
{
    const QGDocProxyPtr self = const_cast<QGDataEntryDocBaseProxy *>(this)->sharedFromThis();
    return self ? QGDataLayer::sharedDataLayer().childProxiesForProxy(self) : QList<QGDocProxyPtr>();
}

bool QGDataEntryDocBaseProxy::canEditContent() const
{
    return m_representedObject && QGEntryExtensions::canEdit(*m_representedObject);
}

bool QGDataEntryDocBaseProxy::canEditName() const
{
    return QGDataLayer::sharedDataLayer().networkCommunicationAllowed() && canEditContent() && !isDeleted();
}

QString QGDataEntryDocBaseProxy::name() const
{
    return m_representedObject ? m_representedObject->title() : QString();
}

bool QGDataEntryDocBaseProxy::isDeleted() const
{
    return m_representedObject && m_representedObject->isDeleted();
}

bool QGDataEntryDocBaseProxy::isHidden() const
{
    return m_representedObject && m_representedObject->isHidden();
}

bool QGDataEntryDocBaseProxy::isStarred() const
{
    return m_representedObject && m_representedObject->isStarred();
}

QList<GDataEntryPtr> QGDataEntryDocBaseProxy::acls() const
{
    const GDataFeedPtr feed = propertyForKey(QStringLiteral("aclFeed")).value<GDataFeedPtr>();
    return feed ? feed->entries() : QList<GDataEntryPtr>();
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::childrenIncludeDeleted(bool includeDeleted) const
{
    return relativesIncludeDeleted(includeDeleted, true);
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::parentsIncludeDeleted(bool includeDeleted) const
{
    return relativesIncludeDeleted(includeDeleted, false);
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::relativesIncludeDeleted(bool includeDeleted, bool children) const
{
    QList<QGDocProxyPtr> out;
    if (!m_representedObject)
        return out;
    const QList<QGDocProxyPtr> all = QGDataLayer::sharedDataLayer().docProxiesDictionary().values();
    for (const QGDocProxyPtr &proxy : all) {
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        if (proxy.data() == this || !entry || (!includeDeleted && entry->isDeleted()))
            continue;
        if (children ? QGEntryExtensions::isChildOf(*entry, *m_representedObject) : QGEntryExtensions::isChildOf(*m_representedObject, *entry))
            out.append(proxy);
    }
    return out;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::subFilesIncludeDeleted(bool includeDeleted) const
{
    QList<QGDocProxyPtr> out = childrenIncludeDeleted(includeDeleted);
    out.removeIf([](const QGDocProxyPtr &proxy) { return proxy->isFolderProxy(); });
    return out;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::subFoldersIncludeDeleted(bool includeDeleted) const
{
    QList<QGDocProxyPtr> out = childrenIncludeDeleted(includeDeleted);
    out.removeIf([](const QGDocProxyPtr &proxy) { return !proxy->isFolderProxy(); });
    return out;
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::recursiveContentIncludeDeleted(bool includeDeleted) const
{
    // A document is listed once per path that leads to it, so a folder filed
    // in two places is walked from each. Only the folders on the way down are
    // remembered: a parent link that loops back to one of them is not followed.
    QList<QGDocProxyPtr> out;
    QList<const QGDataEntryDocBaseProxy *> ancestors{this};
    std::function<void(const QGDataEntryDocBaseProxy *)> walk = [&](const QGDataEntryDocBaseProxy *folder) {
        const QList<QGDocProxyPtr> children = folder->childrenIncludeDeleted(includeDeleted);
        for (const QGDocProxyPtr &child : children) {
            if (!child->isFolderProxy())
                out.append(child);
        }
        for (const QGDocProxyPtr &child : children) {
            if (!child->isFolderProxy())
                continue;
            if (ancestors.contains(child.data())) {
                QCLOG(2, QStringLiteral("The folder %1 lies inside itself; the loop is not followed").arg(child->resourceID()));
                continue;
            }
            ancestors.append(child.data());
            walk(child.data());
            ancestors.removeLast();
        }
    };
    walk(this);
    return out;
}

// ---------------------------------------------------------------- local cache

void QGDataEntryDocBaseProxy::stopTransfersForLocalCache()
{
    const QVariant fetcher = downloadFetcher();
    if (fetcher.metaType() == QMetaType::fromType<GDataHTTPFetcherPtr>()) {
        if (const GDataHTTPFetcherPtr running = fetcher.value<GDataHTTPFetcherPtr>())
            running->stopFetching();
    }
    setDownloadFetcher(QVariant());
    setTransferStatus(NotSynced);
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager()) {
        const QString relative = path();
        manager->removeFileTransfersWithRelativePath(relative);
        manager->removeFilePairWithRelativePath(relative);
    }
}

void QGDataEntryDocBaseProxy::removeFromLocalCache()
{
    // The proxy may be the last thing that keeps itself alive during the call.
    const QGDocProxyPtr self = sharedFromThis();
    stopTransfersForLocalCache();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager()) {
        if (self)
            manager->removeDocumentFromDocumentsProvider(self);
        manager->removeLibraryFileAtPath(path());
    }
    setPersistentProperties(nullptr);
    loadPersistentProperties();
    setPersistentProperty(false, QStringLiteral("autoSync"));
    setPersistentProperty(0, QStringLiteral("syncOption"));
}

void QGDataEntryDocBaseProxy::localCacheFormatWillChange(const QString &oldFormat, const QString &)
{
    const QGDocProxyPtr self = sharedFromThis();
    stopTransfersForLocalCache();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && self)
        manager->removeDocumentFromDocumentsProvider(self);
    QVariantMap dates = syncedUpdatedDatesForCacheFormats();
    if (syncedUpdatedDate().isValid())
        dates.insert(oldFormat, syncedUpdatedDate());
    else
        dates.remove(oldFormat);
    setSyncedUpdatedDatesForCacheFormats(dates);
}

void QGDataEntryDocBaseProxy::localCacheFormatDidChange(const QString &, const QString &newFormat)
{
    const QDateTime stored = syncedUpdatedDatesForCacheFormats().value(newFormat).toDateTime();
    setSyncedUpdatedDate(stored.isValid() && isLocal() ? stored : distantPast());
}

// ---------------------------------------------------------------- values of the sync file

void QGDataEntryDocBaseProxy::setSyncedUpdatedDate(const QDateTime &date)
{
    setPersistentProperty(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("syncedUpdatedDate"));
}

QVariantMap QGDataEntryDocBaseProxy::syncedUpdatedDatesForCacheFormats() const
{
    return persistentPropertyForKey(QStringLiteral("syncedUpdatedDatesForCacheFormats")).toMap();
}

void QGDataEntryDocBaseProxy::setSyncedUpdatedDatesForCacheFormats(const QVariantMap &dates)
{
    setPersistentProperty(dates, QStringLiteral("syncedUpdatedDatesForCacheFormats"));
}

QDateTime QGDataEntryDocBaseProxy::serverUpdatedDate() const
{
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject)) {
        if (const GDataFeedPtr feed = worksheetsFeed())
            return feed->updatedDate();
    }
    return m_representedObject ? m_representedObject->updatedDate() : QDateTime();
}

QString QGDataEntryDocBaseProxy::identifier() const
{
    const QVariant stored = propertyForKey(QStringLiteral("identifier"));
    if (stored.isValid())
        return stored.toString();
    return name();
}

void QGDataEntryDocBaseProxy::setIdentifier(const QString &identifier)
{
    setProperty(identifier.isNull() ? QVariant() : QVariant(identifier), QStringLiteral("identifier"));
}

// ---------------------------------------------------------------- the entry switch

void QGDataEntryDocBaseProxy::purgeSyncStateForRelativePath(const QString &path)
{
    QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager();
    if (!manager || path.isEmpty())
        return;
    manager->removeFileTransfersWithRelativePath(path);
    manager->removeFilePairWithRelativePath(path);
    manager->forgetDocumentsProviderFileWithRelativePath(path);
}

void QGDataEntryDocBaseProxy::switchRepresentedObject(const GDataEntryDocBasePtr &entry)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDocProxyPtr self = sharedFromThis();
    // The caches are keyed by the old entry's links.
    if (self) {
        dataLayer.uncacheProxyBySelfLink(self);
        dataLayer.uncacheChildProxyForParents(self);
    }
    const GDataEntryDocBasePtr old = m_representedObject;
    const QString oldPath = path();

    if (old && old != entry && QGEntryExtensions::proxy(*old) == this)
        QGEntryExtensions::setProxy(*old, nullptr);
    setRepresentedObject(entry);
    if (entry)
        QGEntryExtensions::setProxy(*entry, this);

    if (entry) {
        const QString last = lastETag();
        if (last.isNull()) {
            setLastETag(entry->ETag());
        } else if (last != entry->ETag()) {
            setLastETag(entry->ETag());
            if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
                fetchWorksheetsFeed();
        }
    }

    QGEngineSyncManager *manager = dataLayer.syncManager();
    if (manager) {
        const QString newPath = path();
        // A document converted on the server, or moved to another path, starts afresh there.
        const bool kindChanged = old && entry && !entry->kindTerm().isEmpty() && old->kindTerm() != entry->kindTerm();
        if (kindChanged || newPath != oldPath)
            purgeSyncStateForRelativePath(oldPath);
        if (!newPath.isEmpty() && manager->libraryHasFileWithRelativePath(newPath) && isLocal()) {
            if (canEditContent()) {
                const bool nativeFormat = isGoogleDocumentFormat() && !isPDFEntry(entry);
                if (!nativeFormat && manager->isFileReadOnly(newPath))
                    manager->makeFileReadWrite(newPath);
            } else if (manager->isFileReadWrite(newPath)) {
                manager->makeFileReadOnly(newPath);
            }
        }
    }

    if (self) {
        dataLayer.cacheProxyBySelfLink(self);
        dataLayer.cacheChildProxyForParents(self);
        if (isFolderProxy())
            dataLayer.cacheFolderProxy(self);
    }
    if (manager && self && !dataLayer.refreshingDocList())
        manager->refreshFilesWithDocuments({self});
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, this);
}

// ---------------------------------------------------------------- server operations

void QGDataEntryDocBaseProxy::postFailure(const QCError &error, const QString &message, int level, bool withItem)
{
    postDocumentError(error, message, level, withItem ? QVariant::fromValue(sharedFromThis()) : QVariant());
}

void QGDataEntryDocBaseProxy::setEntryFlag(const QString &key, bool on)
{
    if (!m_representedObject)
        return;
    if (key == kHidden) {
        m_representedObject->setIsHidden(on);
        didChange(QStringLiteral("isHidden"));
    } else {
        m_representedObject->setIsStarred(on);
        didChange(QStringLiteral("isStarred"));
    }
}

void QGDataEntryDocBaseProxy::refreshEntryStartNow(bool startNow, bool refreshUserSetValues)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, {}, nullptr,
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->URLForRefreshEntryRequest(identifier, userInfo) : QUrl();
        },
        [self](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        startNow);
}

void QGDataEntryDocBaseProxy::refreshEntryFromFeedURL(const QUrl &feedURL, bool startNow)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRefreshEntryFromFeed, QGEntryRequest::Fetch, {{kFeedURL, feedURL}}, {}, nullptr,
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->URLForRefreshEntryFromFeedRequest(identifier, userInfo) : QUrl();
        },
        [self](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        startNow);
}

void QGDataEntryDocBaseProxy::refreshEntriesForProxies(const QList<QGDocProxyPtr> &proxies, bool startNow, bool refreshUserSetValues)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    queueBatchRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, proxies, {}, nullptr,
        [](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (const QGDocProxyPtr proxy = batchProxy(userInfo))
                proxy->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        QUrl(), {}, startNow);
}

QUrl QGDataEntryDocBaseProxy::URLForRefreshEntryRequest(const QString &, const QVariantMap &) const
{
    return m_representedObject ? QUrl(m_representedObject->selfLink().href()) : QUrl();
}

QUrl QGDataEntryDocBaseProxy::URLForRefreshEntryFromFeedRequest(const QString &, const QVariantMap &userInfo) const
{
    const QUrl feedURL = userInfo.value(kFeedURL).toUrl();
    if (!m_representedObject || feedURL.isEmpty())
        return {};
    return QUrl(QStringLiteral("%1/%2").arg(feedURL.toString(), m_representedObject->resourceID()));
}

void QGDataEntryDocBaseProxy::refreshEntryRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry,
                                                           const QVariantMap &userInfo, const QCError &error)
{
    if (error || !entry) {
        QCLOG(2, QStringLiteral("Error occurred while fetching entry with name: %1").arg(name()));
        if (error)
            postFailure(error, tr("Fetching document entry failed."), 0);
        return;
    }
    // Flags the user set and the server has not confirmed yet survive the fetch.
    if (userInfo.contains(kRefreshUserSetValues) && !userInfo.value(kRefreshUserSetValues).toBool() && m_representedObject) {
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    switchRepresentedObject(entry);
    QGDataLayer::sharedDataLayer().delayedRefreshDocumentList();
}

void QGDataEntryDocBaseProxy::setName(const QString &name)
{
    if (name.isEmpty())
        return;
    setName(name, nullptr);
}

void QGDataEntryDocBaseProxy::setName(const QString &name, QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy())
            server->renameDocumentWithResourceID(m_resourceID, name);
        return;
    }
    const QString message = isFolderProxy() ? tr("Renaming folder failed.") : tr("Renaming document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    // An uploaded file (or a PDF) keeps its extension when the new name has none.
    QString newName = name;
    if (!isGoogleDocumentFormat() || isPDFEntry(m_representedObject)) {
        const QString extension = lowerExtension(this->name());
        if (!extension.isEmpty() && pathExtension(newName).isEmpty())
            newName += QLatin1Char('.') + extension;
    }
    removeAllPendingRequestsWithIdentifier(kRenameRequest);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRenameRequest, QGEntryRequest::Update, {{kName, newName}}, {},
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->entryForRenameRequest(identifier, userInfo) : nullptr;
        },
        nullptr,
        [self, finished](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->renameRequestDidFinish(identifier, entry, userInfo, error, finished);
        },
        false);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForRenameRequest(const QString &, const QVariantMap &userInfo) const
{
    if (!m_representedObject)
        return nullptr;
    auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy());
    entry->setTitleWithString(userInfo.value(kName).toString());
    return entry;
}

void QGDataEntryDocBaseProxy::renameRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                     const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error || !entry) {
        const QCError failure = error ? error
                                      : QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                                {{NSLocalizedDescriptionKey, QStringLiteral("The server answered no entry")}});
        QCLOG(2, QStringLiteral("Error occurred while renaming file with name: %1. Error: %2.").arg(identifier(), failure.localizedDescription()));
        postFailure(failure, isFolderProxy() ? tr("Renaming folder failed.") : tr("Renaming document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, failure);
        return;
    }
    const QString oldPath = path();
    if (m_representedObject) {
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    // The version in step is the one the server had before the rename.
    setSyncedUpdatedDate(serverUpdatedDate());
    switchRepresentedObject(entry);
    const QString newPath = path();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager()) {
        manager->moveFileAtPath(oldPath, newPath);
        manager->rekeySyncFilesFromRelativePath(oldPath, newPath, self);
    }
    setFileChange(1);
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}

void QGDataEntryDocBaseProxy::setIsHidden(bool hidden, QGDocumentCallback finished)
{
    setFlag(kHidden, hidden, std::move(finished));
}

void QGDataEntryDocBaseProxy::setIsStarred(bool starred, QGDocumentCallback finished)
{
    setFlag(kStarred, starred, std::move(finished));
}

void QGDataEntryDocBaseProxy::setFlag(const QString &flagKey, bool on, QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool hidden = flagKey == kHidden;
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy()) {
            if (hidden)
                server->setHiddenFlagForDocumentWithResourceID(m_resourceID, on);
            else
                server->setStarredFlagForDocumentWithResourceID(m_resourceID, on);
        }
        setEntryFlag(flagKey, on);
        return;
    }
    if ((hidden ? isHidden() : isStarred()) == on) {
        callBack(finished, sharedFromThis(), QCError());
        return;
    }
    const QString message = hidden ? tr("Hiding document failed.") : tr("Starring document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    setEntryFlag(flagKey, on);
    const QString requestIdentifier = hidden ? kHideRequest : kStarRequest;
    removeAllPendingRequestsWithIdentifier(requestIdentifier);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        requestIdentifier, QGEntryRequest::Update, {{flagKey, on}}, {},
        [self, flagKey](const QString &, const QVariantMap &userInfo) { return self ? self->entryForFlagRequest(flagKey, userInfo) : nullptr; },
        [self](const QString &identifier, const QVariantMap &userInfo) { return self ? self->URLForHideRequest(identifier, userInfo) : QUrl(); },
        [self, flagKey, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &, const QCError &error) {
            if (self)
                self->flagRequestDidFinish(flagKey, entry, error, finished);
        },
        false);
}

QUrl QGDataEntryDocBaseProxy::URLForHideRequest(const QString &, const QVariantMap &) const
{
    if (!m_representedObject)
        return {};
    return QUrl(QGEntryExtensions::canEdit(*m_representedObject) ? m_representedObject->editLink().href()
                                                                  : m_representedObject->selfLink().href());
}

QUrl QGDataEntryDocBaseProxy::URLForStarRequest(const QString &identifier, const QVariantMap &userInfo) const
{
    return URLForHideRequest(identifier, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForHideRequest(const QString &, const QVariantMap &userInfo) const
{
    return entryForFlagRequest(kHidden, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForStarRequest(const QString &, const QVariantMap &userInfo) const
{
    return entryForFlagRequest(kStarred, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForFlagRequest(const QString &flagKey, const QVariantMap &userInfo) const
{
    if (!m_representedObject)
        return nullptr;
    const bool hidden = flagKey == kHidden;
    const bool on = userInfo.value(flagKey).toBool();
    GDataEntryDocBasePtr entry;
    if (QGEntryExtensions::canEdit(*m_representedObject)) {
        entry = std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy());
    } else {
        // Someone else's document: only the tag and the two labels go out.
        entry = GDataEntryDocBase::documentEntryForKindTerm(m_representedObject->kindTerm());
        entry->setETag(m_representedObject->ETag());
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    if (hidden)
        entry->setIsHidden(on);
    else
        entry->setIsStarred(on);
    return entry;
}

void QGDataEntryDocBaseProxy::hideRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                   const QCError &error, const QGDocumentCallback &finished)
{
    flagRequestDidFinish(kHidden, entry, error, finished);
}

void QGDataEntryDocBaseProxy::starRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                   const QCError &error, const QGDocumentCallback &finished)
{
    flagRequestDidFinish(kStarred, entry, error, finished);
}

void QGDataEntryDocBaseProxy::flagRequestDidFinish(const QString &flagKey, const GDataEntryDocBasePtr &entry, const QCError &error,
                                                   const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (entry && m_representedObject) {
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    if (!error && entry) {
        switchRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().updateDocumentList();
    } else {
        const bool hidden = flagKey == kHidden;
        QCLOG(2, QStringLiteral("Error occurred while %1 file with name: %2. Error: %3.")
                     .arg(hidden ? QStringLiteral("hiding") : QStringLiteral("starring"), name(), error.localizedDescription()));
        postFailure(error, hidden ? tr("Hiding document failed.") : tr("Starring document failed."), 1);
        // The server's flags replace the one shown before it answered.
        refreshEntryStartNow(true);
    }
    callBack(finished, self, error);
}

void QGDataEntryDocBaseProxy::setFlagOfProxies(const QString &flagKey, bool on, const QList<QGDocProxyPtr> &proxies,
                                               const QGDocumentCallback &finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool hidden = flagKey == kHidden;
    if (QGDataLayer::isRemoteDataLayer()) {
        QStringList resourceIDs;
        for (const QGDocProxyPtr &proxy : proxies) {
            if (!proxy || proxy->resourceID().isEmpty())
                continue;
            resourceIDs.append(proxy->resourceID());
            proxy->setEntryFlag(flagKey, on);
        }
        if (QGEngineServerCommands *server = dataLayer.serverProxy()) {
            if (hidden)
                server->setHiddenFlagForDocumentsWithResourceIDs(resourceIDs, on);
            else
                server->setStarredFlagForDocumentsWithResourceIDs(resourceIDs, on);
        }
        return;
    }
    QList<QGDocProxyPtr> changed;
    for (const QGDocProxyPtr &proxy : proxies) {
        if (!proxy)
            continue;
        if ((hidden ? proxy->isHidden() : proxy->isStarred()) == on)
            callBack(finished, proxy, QCError());
        else
            changed.append(proxy);
    }
    const QString message = hidden ? tr("Hiding document failed.") : tr("Starring document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = offlineError(message);
        postDocumentError(error, message, 1, QVariant());
        for (const QGDocProxyPtr &proxy : std::as_const(changed))
            callBack(finished, proxy, error);
        return;
    }
    const QString requestIdentifier = hidden ? kHideRequest : kStarRequest;
    for (const QGDocProxyPtr &proxy : std::as_const(changed)) {
        proxy->setEntryFlag(flagKey, on);
        proxy->removeAllPendingRequestsWithIdentifier(requestIdentifier);
    }
    queueBatchRequestWithIdentifier(
        requestIdentifier, QGEntryRequest::Update, {{flagKey, on}}, changed, {},
        [flagKey](const QString &, const QVariantMap &userInfo) -> GDataEntryDocBasePtr {
            const QGDocProxyPtr proxy = batchProxy(userInfo);
            return proxy ? proxy->entryForFlagRequest(flagKey, userInfo) : nullptr;
        },
        [flagKey, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (const QGDocProxyPtr proxy = batchProxy(userInfo))
                proxy->flagRequestDidFinish(flagKey, entry, error, finished);
        },
        QUrl(), {}, false);
}

void QGDataEntryDocBaseProxy::setIsHiddenProxies(bool hidden, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    setFlagOfProxies(kHidden, hidden, proxies, finished);
}

void QGDataEntryDocBaseProxy::setIsStarredProxies(bool starred, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    setFlagOfProxies(kStarred, starred, proxies, finished);
}

void QGDataEntryDocBaseProxy::moveToRootWithDelegate(QGDocumentCallback finished)
{
    queueRootRequest(true, std::move(finished));
}

void QGDataEntryDocBaseProxy::removeFromRootWithDelegate(QGDocumentCallback finished)
{
    queueRootRequest(false, std::move(finished));
    // A delete answers no entry: the entry is fetched again behind it.
    if (QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        refreshEntryStartNow(false);
}

void QGDataEntryDocBaseProxy::queueRootRequest(bool moveToRoot, QGDocumentCallback finished)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        const QString message = moveToRoot ? tr("Moving document failed.") : tr("Removing document failed.");
        const QCError error = offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    const QString requestIdentifier = moveToRoot ? kMoveToRootRequest : kRemoveFromRootRequest;
    removeAllPendingRequestsWithIdentifier(requestIdentifier);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        requestIdentifier, moveToRoot ? QGEntryRequest::Insert : QGEntryRequest::Delete, {}, {},
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->entryForMoveToRootRequest(identifier, userInfo) : nullptr;
        },
        [self, moveToRoot](const QString &identifier, const QVariantMap &userInfo) {
            if (!self)
                return QUrl();
            return moveToRoot ? self->URLForMoveToRootRequest(identifier, userInfo) : self->URLForRemoveFromRootRequest(identifier, userInfo);
        },
        [self, moveToRoot, finished](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                     const QCError &error) {
            if (!self)
                return;
            if (moveToRoot)
                self->moveToRootRequestDidFinish(identifier, entry, userInfo, error, finished);
            else
                self->removeFromRootRequestDidFinish(identifier, entry, userInfo, error, finished);
        },
        false);
}

QUrl QGDataEntryDocBaseProxy::URLForMoveToRootRequest(const QString &, const QVariantMap &) const
{
    return QUrl(QStringLiteral("%1/folder:root/contents").arg(QGDataLayer::sharedDataLayer().rootDocsFeedURL().toString()));
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForMoveToRootRequest(const QString &, const QVariantMap &) const
{
    return m_representedObject ? std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy()) : nullptr;
}

QUrl QGDataEntryDocBaseProxy::URLForRemoveFromRootRequest(const QString &, const QVariantMap &) const
{
    if (!m_representedObject)
        return {};
    return QUrl(QStringLiteral("%1/folder:root/contents/%2")
                    .arg(QGDataLayer::sharedDataLayer().rootDocsFeedURL().toString(), m_representedObject->resourceID()));
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForRemoveFromRootRequest(const QString &identifier, const QVariantMap &userInfo) const
{
    return entryForMoveToRootRequest(identifier, userInfo);
}

void QGDataEntryDocBaseProxy::moveToRootRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                         const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while moving file with name: %1. Error: %2.").arg(name(), error.localizedDescription()));
        postFailure(error, tr("Moving document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, error);
        return;
    }
    if (entry)
        switchRepresentedObject(entry);
    setIsRootFolderProxy(true);
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}

void QGDataEntryDocBaseProxy::removeFromRootRequestDidFinish(const QString &, const GDataEntryDocBasePtr &, const QVariantMap &,
                                                             const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while removing file with name: %1. Error: %2.").arg(name(), error.localizedDescription()));
        postFailure(error, tr("Moving document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, error);
        return;
    }
    setIsRootFolderProxy(false);
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}

// ---------------------------------------------------------------- spreadsheets

GDataFeedPtr QGDataEntryDocBaseProxy::worksheetsFeed() const
{
    return propertyForKey(QStringLiteral("worksheetsFeed")).value<GDataFeedPtr>();
}

void QGDataEntryDocBaseProxy::setWorksheetsFeed(const GDataFeedPtr &feed)
{
    setProperty(feed ? QVariant::fromValue(feed) : QVariant(), QStringLiteral("worksheetsFeed"));
}

GDataServiceTicketPtr QGDataEntryDocBaseProxy::worksheetsFeedFetchTicket() const
{
    return propertyForKey(QStringLiteral("worksheetsFeedFetchTicket")).value<GDataServiceTicketPtr>();
}

void QGDataEntryDocBaseProxy::setWorksheetsFeedFetchTicket(const GDataServiceTicketPtr &ticket)
{
    setProperty(ticket ? QVariant::fromValue(ticket) : QVariant(), QStringLiteral("worksheetsFeedFetchTicket"));
}

void QGDataEntryDocBaseProxy::setWorksheetsFeedFetchError(const QCError &error)
{
    setProperty(error ? QVariant::fromValue(error) : QVariant(), QStringLiteral("worksheetsFeedFetchError"));
}

void QGDataEntryDocBaseProxy::fetchWorksheetsFeed()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const auto spreadsheet = std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject);
    if (!spreadsheet || !dataLayer.networkCommunicationAllowed())
        return;
    const QString address = spreadsheet->worksheetsLink().href();
    if (address.isEmpty())
        return;
    QPointer<QGDataEntryDocBaseProxy> self(this);
    const GDataServiceTicketPtr ticket = dataLayer.spreadsheetsService()->fetchFeedWithURL(
        QUrl(address), this, [self](const GDataServiceTicketPtr &ticket, const GDataFeedPtr &feed, const QCError &error) {
            if (self)
                self->fetchWorksheetsFeedFetchTicket(ticket, feed, error);
        });
    setWorksheetsFeedFetchTicket(ticket);
    setWorksheetsFeedFetchError(QCError());
}

void QGDataEntryDocBaseProxy::fetchWorksheetsFeedFetchTicket(const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error)
{
    setWorksheetsFeedFetchTicket(nullptr);
    setWorksheetsFeedFetchError(error);
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while fetching spreadsheet entry for document: %1").arg(name()));
        postFailure(error, tr("Error occurred while fetching spreadsheet entry."), 0);
        return;
    }
    if (std::dynamic_pointer_cast<GDataFeedWorksheet>(feed))
        setWorksheetsFeed(feed);
    const QDateTime synced = syncedUpdatedDate();
    if (!synced.isValid() || synced >= serverUpdatedDate())
        return;
    const QGDocProxyPtr self = sharedFromThis();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && self)
        manager->refreshFilesWithDocuments({self});
}
