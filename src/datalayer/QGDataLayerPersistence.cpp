// The persistent-properties store (".cordwyn"): load, periodic save, migration from per-document files.

#include "datalayer/QGDataLayer.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGLocalFilesProbe.h"
#include "foundation/QCLogger.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kPersistentPropertiesFileName = QStringLiteral(".cordwyn");

} // namespace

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
    finishReadingPersistentProperties();
    // The engine in the helper owns the file while this data layer mirrors it.
    if (!m_store.isLoaded() || isRemoteDataLayer())
        return false;
    // A save made now holds what every proxy has set.
    handOutPersistentProperties(true);
    QString error;
    if (!m_store.saveToFile(path, &error)) {
        QCLOG(2, QStringLiteral("Error occurred while saving persistent properties: %1").arg(error));
        return false;
    }
    return true;
}

void QGDataLayer::removePersistentProperties(const QString &path)
{
    // A write in progress would put the file back once it is gone.
    m_store.waitForBackgroundSave();
    if (!persistentPropertiesExist())
        return;
    if (!QFile::remove(path))
        QCLOG(2, QStringLiteral("Error occurred while removing persistent properties"));
}

QGPropertyDictionaryPtr QGDataLayer::persistentPropertiesForDocument(const QGDataEntryDocBaseProxy *proxy)
{
    // While a saved list's load reads the store, a document waits for its
    // dictionary (what it sets waits in it): the store comes a moment later.
    if (m_persistentPropertiesBeingRead)
        return {};
    if (!m_store.isLoaded()) {
        // While the old per-document files are imported the store is made at
        // the import's end, which hands out every dictionary: looking for its
        // file again for every document of a first list would find nothing.
        if (m_convertingOldPersistentProperties)
            return {};
        loadPersistentProperties(persistentPropertiesPath());
    }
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
    // Read only inside the library: an identifier from the server may not lead anywhere else.
    const QString path = QGDataEntryDocBaseProxy::pathInsideLibrary(proxy->individualPersistentPropertiesPath());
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
    // The library's folders, listed once: a document without a folder of its
    // own has no file to import, and a large account is not looked for
    // document by document. A library that cannot be listed whole is.
    m_conversionFolders.reset();
    if (m_convertingOldPersistentProperties)
        m_conversionFolders = QGLocalFilesProbe::libraryNames();
}

void QGDataLayer::convertOldPersistentPropertiesIfNeeded(QGDataEntryDocBaseProxy *proxy)
{
    if (!m_convertingOldPersistentProperties || !proxy || proxy->resourceID().isEmpty())
        return;
    if (m_conversionFolders && !m_conversionFolders->contains(proxy->resourceID()))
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
    m_conversionFolders.reset();
    // Proxies that asked while the store was not available got no dictionary;
    // without one their persistent writes would be lost. After a first
    // refresh that is every document.
    handOutPersistentPropertiesToProxiesWithout();
}

void QGDataLayer::handOutPersistentPropertiesToProxiesWithout()
{
    m_proxiesAwaitingProperties.clear();
    for (const QGDocProxyPtr &proxy : std::as_const(m_docProxiesDictionary)) {
        if (!proxy->persistentProperties())
            m_proxiesAwaitingProperties.append(proxy.toWeakRef());
    }
    handOutPersistentProperties(false);
}

void QGDataLayer::takeReadPersistentProperties(QGPersistentPropertiesStore::Read read)
{
    if (!m_persistentPropertiesBeingRead)
        return;
    m_persistentPropertiesBeingRead = false;
    if (m_store.isLoaded())
        return;
    m_store.adopt(std::move(read), persistentPropertiesPath());
    handOutPersistentPropertiesToProxiesWithout();
}

void QGDataLayer::finishReadingPersistentProperties()
{
    if (!m_persistentPropertiesBeingRead)
        return;
    m_persistentPropertiesBeingRead = false;
    loadPersistentProperties(persistentPropertiesPath());
}

void QGDataLayer::handOutPersistentProperties(bool all)
{
    constexpr qint64 kSliceNanoseconds = 10'000'000;
    QElapsedTimer slice;
    slice.start();
    qsizetype done = 0;
    for (; done < m_proxiesAwaitingProperties.size(); ++done) {
        if (!all && (done & 63) == 0 && slice.nsecsElapsed() >= kSliceNanoseconds)
            break;
        const QGDocProxyPtr proxy = m_proxiesAwaitingProperties.at(done).toStrongRef();
        // A document dropped meanwhile gets nothing: its properties went with it.
        if (proxy && !proxy->persistentProperties() && m_docProxiesDictionary.value(proxy->resourceID()) == proxy)
            proxy->loadPersistentProperties();
    }
    m_proxiesAwaitingProperties.remove(0, done);
    if (m_proxiesAwaitingProperties.isEmpty()) {
        m_proxiesAwaitingProperties.squeeze();
        return;
    }
    if (!m_propertiesHandOut) {
        m_propertiesHandOut = new QTimer(this);
        m_propertiesHandOut->setSingleShot(true);
        connect(m_propertiesHandOut, &QTimer::timeout, this, [this] { handOutPersistentProperties(false); });
    }
    m_propertiesHandOut->start(0);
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
    // The last save is made here and now, whole: after the write in progress,
    // so that the file ends with the newest state. A file that holds that
    // state already is left as it is.
    m_store.waitForBackgroundSave();
    finishReadingPersistentProperties();
    handOutPersistentProperties(true);
    // The properties are written on the store's own thread, from the state
    // they have now, while the list is written here: the two files are
    // apart, and nothing changes either meanwhile.
    bool propertiesBeingWritten = false;
    if (!path.isEmpty() && m_store.hasUnsavedChanges())
        propertiesBeingWritten = m_store.saveInBackground(path);
    else if (!path.isEmpty() && !QFileInfo::exists(path))
        savePersistentProperties(path);
    saveDocList(persistentDocListPath());
    if (propertiesBeingWritten)
        m_store.waitForBackgroundSave();
}

void QGDataLayer::periodicallySavePersistentProperties()
{
    // Only what changed since the last save is worth a write, and the file
    // is built and written away from the main thread.
    const QString path = persistentPropertiesPath();
    if (path.isEmpty() || !m_store.isLoaded() || isRemoteDataLayer())
        return;
    m_store.saveInBackground(path);
}
