// The export formats in which native documents are kept in the library, one
// setting per kind, and the switch of every document of a kind when its
// setting changes.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

namespace {

// A stored text that is no format (a settings file edited by hand, or
// written before formats were checked) reads as the default.
QString storedFormat(const QString &key)
{
    const QString format = UserDefaults::standard().stringForKey(key);
    return QGDataLayer::isLocalCacheFormat(format) ? format : QGLocalCacheFormatPDF;
}

void registerDefaultFormat(const QString &key, const QString &format)
{
    UserDefaults::standard().registerDefaults({{key, format}});
}

template <class EntryClass> bool isEntryOf(const GDataEntryDocBase *entry)
{
    return dynamic_cast<const EntryClass *>(entry) != nullptr;
}

} // namespace

bool QGDataLayer::isLocalCacheFormat(const QString &format)
{
    return format == QGLocalCacheFormatPDF || format == QGLocalCacheFormatHTML || format == QGLocalCacheFormatZippedHTML
        || format == QGLocalCacheFormatOfficeFormat;
}

QString QGDataLayer::localCacheFormatForGoogleDocuments()
{
    return storedFormat(QGLocalCacheFormatForGoogleDocuments);
}

QString QGDataLayer::localCacheFormatForGoogleSpreadsheets()
{
    return storedFormat(QGLocalCacheFormatForGoogleSpreadsheets);
}

QString QGDataLayer::localCacheFormatForGooglePresentations()
{
    return storedFormat(QGLocalCacheFormatForGooglePresentations);
}

void QGDataLayer::setDefaultLocalCacheFormatForGoogleDocuments(const QString &format)
{
    registerDefaultFormat(QGLocalCacheFormatForGoogleDocuments, format);
}

void QGDataLayer::setDefaultLocalCacheFormatForGoogleSpreadsheets(const QString &format)
{
    registerDefaultFormat(QGLocalCacheFormatForGoogleSpreadsheets, format);
}

void QGDataLayer::setDefaultLocalCacheFormatForGooglePresentations(const QString &format)
{
    registerDefaultFormat(QGLocalCacheFormatForGooglePresentations, format);
}

void QGDataLayer::setLocalCacheFormatForGoogleDocuments(const QString &format)
{
    changeLocalCacheFormat(QGLocalCacheFormatForGoogleDocuments, format, isEntryOf<GDataEntryStandardDoc>,
                           &QGEngineServerCommands::setLocalCacheFormatForGoogleDocuments);
}

void QGDataLayer::setLocalCacheFormatForGoogleSpreadsheets(const QString &format)
{
    changeLocalCacheFormat(QGLocalCacheFormatForGoogleSpreadsheets, format, isEntryOf<GDataEntrySpreadsheetDoc>,
                           &QGEngineServerCommands::setLocalCacheFormatForGoogleSpreadsheets);
}

void QGDataLayer::setLocalCacheFormatForGooglePresentations(const QString &format)
{
    changeLocalCacheFormat(QGLocalCacheFormatForGooglePresentations, format, isEntryOf<GDataEntryPresentationDoc>,
                           &QGEngineServerCommands::setLocalCacheFormatForGooglePresentations);
}

void QGDataLayer::changeLocalCacheFormat(const QString &key, const QString &format,
                                         const std::function<bool(const GDataEntryDocBase *)> &isOfKind,
                                         void (QGEngineServerCommands::*engineCommand)(const QString &))
{
    if (!isLocalCacheFormat(format)) {
        QCLOG(2, QStringLiteral("Refused \"%1\" as the local cache format of %2: the formats are pdf, html, zip and office")
                     .arg(format.left(64), key));
        return;
    }
    UserDefaults &defaults = UserDefaults::standard();
    if (isRemoteDataLayer()) {
        // The engine switches its documents; this side keeps the setting.
        if (QGEngineServerCommands *server = serverProxy())
            (server->*engineCommand)(format);
        defaults.setValue(key, format);
        defaults.synchronize();
        return;
    }
    // The format already in effect changes nothing: the documents would give up
    // their place in the engine, and their transfers with it, for no new format
    // to take it up again (the main application repeats its settings to the
    // engine each time it connects).
    const QString oldFormat = storedFormat(key);
    if (format == oldFormat)
        return;
    if (QGEngineSyncManager *manager = syncManager())
        manager->cancelFileTransferInitializationOperations();
    QList<QGDocProxyPtr> ofKind;
    for (const QGDocProxyPtr &proxy : std::as_const(m_docProxiesDictionary)) {
        if (const GDataEntryDocBasePtr entry = proxy->representedObject(); entry && isOfKind(entry.get()))
            ofKind.append(proxy);
    }
    for (const QGDocProxyPtr &proxy : std::as_const(ofKind))
        proxy->localCacheFormatWillChange(oldFormat, format);
    defaults.setValue(key, format);
    defaults.synchronize();
    const QString current = storedFormat(key);
    for (const QGDocProxyPtr &proxy : std::as_const(ofKind))
        proxy->localCacheFormatDidChange(current, current);
    NotificationCenter::defaultCenter().post(QGDataLayerLocalCacheFormatChangedNotificationName, this);
    delayedRefreshDocumentList();
}
