/*
 * Registers the engine's default settings and then puts the data layer into its starting mode. The
 * server settings are built in a function of their own, so they can also be read without
 * registering anything.
 */
#include "datalayer/QGEngineDefaults.h"

#include "datalayer/QGDataLayer.h"
#include "platform/UserDefaults.h"

QString QGEngineDefaults::defaultPrivateServerAddress()
{
    return QStringLiteral("http://127.0.0.1:8089/feeds/");
}

QVariantMap QGEngineDefaults::serverDefaults()
{
    return {
        {QGUsePrivateServer, false},
        {QGPrivateServerAddress, defaultPrivateServerAddress()},
        {QGUsePrivateUploadServer, false},
        {QGPrivateUploadServerAddress, defaultPrivateServerAddress()},
    };
}

void QGEngineDefaults::registerDefaults(Program program, bool canEnableTarndisk)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.registerDefaults(serverDefaults());
    defaults.registerDefaults({
        {QGAllowGoogleConversion, false},
        {QGShouldUseResumableUploads, false},
        {QGShouldFetchAccountInfo, true},
        {QGDocsFileSystemEnabled, canEnableTarndisk},
        {QGDocumentsFeedPageSize, 100},
        {QGLocalRevisionsCountLimit, 10},
        {QGLocalCacheFormatForGoogleDocuments, QStringLiteral("pdf")},
        {QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("pdf")},
        {QGLocalCacheFormatForGooglePresentations, QStringLiteral("pdf")},
    });
    // The disk helper gets no registered value for this key.
    if (program == MainApplication)
        defaults.registerDefaults({{QGSendPhoneHomeAnalytics, true}});
    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);
    // The flag is read after the registration above, so the registered value can answer for it.
    // canEnableTarndisk is tested as well, because a true value already in the defaults must not
    // switch on remote mode when the feature is not allowed.
    if (program == MainApplication && canEnableTarndisk && defaults.boolForKey(QGDocsFileSystemEnabled))
        QGDataLayer::setIsRemoteDataLayer(true);
}
