#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataEntryDocBaseProxyPrivate.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGUploadTable.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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
        {QStringLiteral("properties.transferError"), {QStringLiteral("transferError")}},
        {QStringLiteral("properties.systemEnteredInSleepWhileTransferring"), {QStringLiteral("systemEnteredInSleepWhileTransferring")}},
        {QStringLiteral("properties.conflictAction"), {QStringLiteral("conflictAction")}},
    };
    return table;
}

std::function<void(QGDataEntryDocBaseProxy *)> g_openLocallyHandler;

// Earlier than any date a server gives.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

using QGDataEntryDocBaseProxyPrivate::lowerExtension;
using QGDataEntryDocBaseProxyPrivate::pathExtension;

QString QGDataEntryDocBaseProxyPrivate::pathExtension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

QString QGDataEntryDocBaseProxyPrivate::lowerExtension(const QString &name)
{
    return pathExtension(name).toLower();
}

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
