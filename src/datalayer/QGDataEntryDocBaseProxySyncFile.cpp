// The document as the account side's sync file, and the sync state the sync
// engine and the sync policies keep on it.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/SingletonRegistry.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncProvider.h"

namespace {

// Keeps a document's sync state and turns a change of its sync option into a started or stopped
// sync. Whether a document should sync is decided by one function installed for all documents;
// setSyncOption() stores the choice first, then asks that function and calls startSync() or
// stopSync(). These two work through the transfer status, and stopSync() also takes the transfer
// away from the sync manager. Paths, size and metadata are answered from stored properties, with
// fallbacks where nothing is stored.
std::function<bool(QGDataEntryDocBaseProxy *)> g_shouldSyncSource;

const QString kSyncOption = QStringLiteral("syncOption");
const QString kManualSync = QStringLiteral("manualSync");

} // namespace

QCSyncProvider *QGDataEntryDocBaseProxy::provider() const
{
    // The cast relies on m_provider holding nothing but a QCSyncProvider, which is what
    // setProvider() puts there.
    return static_cast<QCSyncProvider *>(m_provider.data());
}

void QGDataEntryDocBaseProxy::setProvider(QCSyncProvider *provider)
{
    m_provider = provider;
}

QString QGDataEntryDocBaseProxy::parentPath() const
{
    const QString full = path();
    if (full.isEmpty())
        return QString();
    // Comparing the data pointers spares comparing the text, since two strings that share a buffer
    // are equal. Equal text in another buffer only misses the cache, and the parent is worked out
    // afresh.
    PathCache &cache = m_pathCache;
    // The cached path is the one just answered: its parent is kept beside it.
    if (!cache.valid || cache.path.constData() != full.constData())
        return QCPathUtils::stringByDeletingLastPathComponent(full);
    // A null parent means it has not been worked out yet, so whatever puts a new path into the
    // cache has to reset this to null as well.
    if (cache.parentPath.isNull())
        cache.parentPath = QCPathUtils::stringByDeletingLastPathComponent(full);
    return cache.parentPath;
}

void QGDataEntryDocBaseProxy::setParentPath(const QString &parentPath)
{
    // A null string is passed on as no value, while an empty one that is not null is kept as a
    // value.
    setProperty(parentPath.isNull() ? QVariant() : QVariant(parentPath), QStringLiteral("parentPath"));
}

void QGDataEntryDocBaseProxy::setPath(const QString &path)
{
    setProperty(path.isNull() ? QVariant() : QVariant(path), QStringLiteral("path"));
}

QVariantMap QGDataEntryDocBaseProxy::metaData() const
{
    // A stored map wins. setMetaData() stores none when the map holds the type alone, and the
    // fallback below then gives the same map back.
    const QVariant stored = persistentPropertyForKey(QStringLiteral("metaData"));
    if (stored.isValid())
        return stored.toMap();
    // The type alone, as nearly every document has it: the sync manager keeps
    // a copy in each document's placeholder record, and copies of these two
    // maps share their data rather than make a map each.
    static const QVariantMap folder{{NSFileType, NSFileTypeDirectory}};
    static const QVariantMap regular{{NSFileType, NSFileTypeRegular}};
    return isFolderProxy() ? folder : regular;
}

void QGDataEntryDocBaseProxy::setMetaData(const QVariantMap &metaData)
{
    // Most documents' metadata is their type alone: a hundred thousand
    // copies of it need not be saved.
    const bool typeOnly = metaData.size() == 1 && metaData.value(NSFileType) == (isFolderProxy() ? NSFileTypeDirectory : NSFileTypeRegular);
    // An empty map is not saved either, so metaData() answers it with the type. A folder whose map
    // says it is a regular file does not count as type only and is saved in full.
    setPersistentProperty(metaData.isEmpty() || typeOnly ? QVariant() : QVariant(metaData), QStringLiteral("metaData"));
}

qint64 QGDataEntryDocBaseProxy::fileSize() const
{
    // A stored size wins even when it is 0. Otherwise the entry's quota bytes stand in, with a
    // negative figure taken as 0.
    const QVariant stored = propertyForKey(QStringLiteral("fileSize"));
    if (stored.isValid())
        return stored.toLongLong();
    const qint64 quota = m_representedObject ? m_representedObject->quotaBytesUsed() : 0;
    return quota > 0 ? quota : 0;
}

void QGDataEntryDocBaseProxy::setFileSize(qint64 fileSize)
{
    setProperty(fileSize, QStringLiteral("fileSize"));
}

unsigned QGDataEntryDocBaseProxy::syncOption()
{
    // A manualSync value is carried over once: true becomes SyncOptionAlways, false leaves the
    // option as it is, and the key is then cleared so later calls skip this.
    const QVariant legacy = persistentPropertyForKey(kManualSync);
    if (legacy.isValid()) {
        if (legacy.toBool())
            setPersistentProperty(static_cast<unsigned>(SyncOptionAlways), kSyncOption);
        setPersistentProperty(QVariant(), kManualSync);
    }
    return persistentPropertyForKey(kSyncOption).toUInt();
}

void QGDataEntryDocBaseProxy::setSyncOption(unsigned option)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // A mirror tells the engine and still applies the option to its own copy below.
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy(); server && !m_resourceID.isEmpty())
            server->setSyncOptionForDocumentWithResourceID(m_resourceID, option);
    }
    // The option is stored before shouldSync() is asked, because the installed function may read
    // it.
    setPersistentProperty(option, kSyncOption);
    setAutoSync(false);
    if (option == SyncOptionAlways)
        setSyncCanceled(false);
    if (shouldSync())
        startSync();
    else
        stopSync();
    if (dataLayer.refreshingDocList())
        return;
    const QGDocProxyPtr self = sharedFromThis();
    // In a mirror syncManager() is null, so there the work ends before this point.
    if (QGEngineSyncManager *manager = dataLayer.syncManager(); manager && self) {
        manager->verifyActiveTransfersList();
        manager->refreshFilesWithDocuments({self});
    }
}

void QGDataEntryDocBaseProxy::setAutoSync(bool autoSync)
{
    setPersistentProperty(autoSync, QStringLiteral("autoSync"));
}

void QGDataEntryDocBaseProxy::setSyncCanceled(bool canceled)
{
    if (canceled == syncCanceled())
        return;
    setProperty(canceled, QStringLiteral("syncCanceled"));
}

void QGDataEntryDocBaseProxy::setAllowConversion(bool allow)
{
    setProperty(allow, QStringLiteral("allowConversion"));
}

void QGDataEntryDocBaseProxy::setInitialSize(quint64 size)
{
    setPersistentProperty(size, QStringLiteral("initialSize"));
}

void QGDataEntryDocBaseProxy::setInitialModificationDate(const QDateTime &date)
{
    setPersistentProperty(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("initialModificationDate"));
}

bool QGDataEntryDocBaseProxy::shouldSync()
{
    // Without an installed function the answer is false, and no document syncs.
    return g_shouldSyncSource && g_shouldSyncSource(this);
}

void QGDataEntryDocBaseProxy::setShouldSyncSource(std::function<bool(QGDataEntryDocBaseProxy *)> source)
{
    SingletonRegistry::setResettable(g_shouldSyncSource, std::move(source));
}

void QGDataEntryDocBaseProxy::startSync()
{
    // Only a document that is not synced moves on; one already waiting or under way keeps its
    // status.
    if (transferStatus() == NotSynced)
        setTransferStatus(isLocal() ? Local : ToBeSynced);
}

void QGDataEntryDocBaseProxy::stopSync()
{
    setTransferStatus(NotSynced);
    const QGDocProxyPtr self = sharedFromThis();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && self)
        manager->removeFileTransferForFile(self);
}

void QGDataEntryDocBaseProxy::updateSyncStatus()
{
    // This only takes documents out of the sync. One that should sync keeps its status, as
    // startSync() is what brings it in.
    if (!shouldSync())
        setTransferStatus(NotSynced);
}
