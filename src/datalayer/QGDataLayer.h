#pragma once

#include "datalayer/QGPersistentPropertiesStore.h"
#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVarLengthArray>

#include <functional>
#include <memory>
#include <optional>

class GDataEntryContactBase;
class GDataEntryDocBase;
class GDataEntryDocListMetadata;
class GDataFeedContact;
class GDataEntryFolderDoc;
class GDataQueryDocs;
class GDataFeedDocList;
class GDataServiceBase;
class GDataServiceGoogleContact;
class GDataServiceGoogleDocs;
class GDataServiceGoogleSpreadsheet;
class QCNetworkConnectionMonitor;
class QGActionItem;
class QGDataEntryContactBaseProxy;
class QGDataEntryDocBaseProxy;
using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;
class QGEngineServerCommands;
class QGEngineSyncManager;
class QGEngineUsageCounters;
class QGRequestService;
class QGRequestTicket;

using QGDocProxyPtr = QSharedPointer<QGDataEntryDocBaseProxy>;
using QGContactProxyPtr = QSharedPointer<QGDataEntryContactBaseProxy>;

// Notifications of the data layer (object: the data layer unless noted).
CORDWYN_CONSTANT(QGDataLayerFetchDocumentsFeedStartedNotification);
CORDWYN_CONSTANT(QGDataLayerFetchDocumentsFeedIncrementedNotification);
CORDWYN_CONSTANT(QGDataLayerFetchDocumentsFeedFinishedNotification);
CORDWYN_CONSTANT(QGDataLayerFetchDocumentsFeedFailedNotification);
CORDWYN_CONSTANT(QGDataLayerDocumentProxyAddedNotification);   // object: the proxy
CORDWYN_CONSTANT(QGDataLayerDocumentProxyRemovedNotification); // object: the proxy
CORDWYN_CONSTANT(QGDataLayerLocalCacheFormatChangedNotificationName);
CORDWYN_CONSTANT(QGDataLayerSyncPolicyOptionsChangedNotificationName);
CORDWYN_CONSTANT(QGDataLayerAuthenticationFailedNotification);

// The domain of the errors made for people by userFriendlyErrorForError().
CORDWYN_CONSTANT(QGUserFriendlyErrorDomain);

// User-defaults keys of the data layer.
CORDWYN_CONSTANT(QGUsePrivateServer);
CORDWYN_CONSTANT(QGDocumentsFeedPageSize);
CORDWYN_CONSTANT(QGDocumentsCountLimit);
CORDWYN_CONSTANT(QGTrashedDocumentsCountLimit);
CORDWYN_CONSTANT(QGLocalRevisionsCountLimit);
CORDWYN_CONSTANT(QGLocalCacheFormatForGoogleDocuments);
CORDWYN_CONSTANT(QGLocalCacheFormatForGoogleSpreadsheets);
CORDWYN_CONSTANT(QGLocalCacheFormatForGooglePresentations);

// The local cache formats of Google-native documents.
inline const QString QGLocalCacheFormatPDF = QStringLiteral("pdf");
inline const QString QGLocalCacheFormatHTML = QStringLiteral("html");
inline const QString QGLocalCacheFormatZippedHTML = QStringLiteral("zip");
inline const QString QGLocalCacheFormatOfficeFormat = QStringLiteral("office");

// The process-wide model of the signed-in account: the document proxies by
// resource identifier, the persistent-properties store, the transfer lists and
// processing descriptions the interface shows, and the engine's sync manager.
//
// Local mode (the default) runs the engine here; remote mode makes this data
// layer a mirror of the engine in the disk helper, reached through the engine
// server commands that the engine connection's client installs.
//
// Observed keys are announced by `valueChanged(key)` and, for the main ones,
// by a signal named after the key.
class QGDataLayer : public QObject {
    Q_OBJECT
public:
    static QGDataLayer &sharedDataLayer();

    static bool isRemoteDataLayer();
    static void setIsRemoteDataLayer(bool remote);

    // Who the signed-in account is (the authentication manager's user name);
    // installed by the sign-in component. Without it no account is known.
    static void setAccountNameSource(std::function<QString()> source);
    // Whether the account is signed in (the authentication manager's
    // isLoggedIn); without it, whenever an account name is known.
    static void setLoggedInSource(std::function<bool()> source);
    static bool isLoggedIn();
    // The engine server's commands in remote mode (nullptr while not connected).
    static void setServerProxySource(std::function<QGEngineServerCommands *()> source);
    // Makes the sync manager on first use in local mode.
    static void setSyncManagerFactory(std::function<std::unique_ptr<QGEngineSyncManager>()> factory);
    // The usage counters of this process (the reporting library installs its own); none: nothing is counted.
    static void setUsageCounters(QGEngineUsageCounters *counters);
    static QGEngineUsageCounters *usageCounters();
    // The usage counters when this process collects them; null otherwise.
    static QGEngineUsageCounters *collectingUsageCounters();
    // The signed-in account name; empty while none is known.
    static QString accountName();

    // --- upload table and formats ---
    static bool supportsFileExtension(const QString &extension);
    // Entry classes are named by their kind term (GDataEntryStandardDoc::kind(), ...).
    static QString defaultExtensionForClass(const QString &entryKind);
    // The MIME type of an upload with the extension (the upload table's, else the
    // system's) and the kind of entry it becomes (a file entry unless converted).
    static void getMIMEType(QString *mimeType, QString *entryKind, const QString &extension, bool allowConversion);
    // The local cache format of a Google-native document ("pdf", "html", "zip",
    // "office"); empty for an uploaded file, which keeps its own format.
    QString localCacheFormatForDocument(const QGDataEntryDocBaseProxy *proxy) const;
    // Whether the text is one of the four local cache formats.
    static bool isLocalCacheFormat(const QString &format);
    // The setting of each kind of native document ("pdf" when none, or no
    // format, is stored).
    static QString localCacheFormatForGoogleDocuments();
    static QString localCacheFormatForGoogleSpreadsheets();
    static QString localCacheFormatForGooglePresentations();
    // Registers the value as the setting's default; a stored value stays.
    static void setDefaultLocalCacheFormatForGoogleDocuments(const QString &format);
    static void setDefaultLocalCacheFormatForGoogleSpreadsheets(const QString &format);
    static void setDefaultLocalCacheFormatForGooglePresentations(const QString &format);
    // Changes the setting: in local mode every document of that kind gives up
    // its copy in the old format and takes up the new one, then
    // QGDataLayerLocalCacheFormatChangedNotificationName is posted; in remote
    // mode the engine is told and the setting stored. A text that is no local
    // cache format changes nothing.
    void setLocalCacheFormatForGoogleDocuments(const QString &format);
    void setLocalCacheFormatForGoogleSpreadsheets(const QString &format);
    void setLocalCacheFormatForGooglePresentations(const QString &format);

    // --- settings ---
    static qint64 documentsCountLimit();
    static void setDocumentsCountLimit(qint64 limit);
    static qint64 trashedDocumentsCountLimit();
    static void setTrashedDocumentsCountLimit(qint64 limit);
    // Entries per page of every document-list query (100 by default).
    static int documentsFeedPageSize();
    static void setDocumentsFeedPageSize(int size);
    static qint64 localRevisionsCountLimit();
    static void setLocalRevisionsCountLimit(qint64 limit);

    // --- service objects (one each per process) ---
    static QString userAgent() { return QStringLiteral("Cordwyn-1.0.0"); }
    GDataServiceGoogleDocs *docsService();
    GDataServiceGoogleSpreadsheet *spreadsheetsService();
    GDataServiceGoogleContact *contactsService();
    // The documents, spreadsheets and contacts services, in this order.
    QList<GDataServiceBase *> usedServices();
    QUrl rootDocsFeedURL() const;

    // The accumulated document-list feed of the last refresh.
    std::shared_ptr<GDataFeedDocList> docListFeed() const { return m_docListFeed; }
    void setDocListFeed(const std::shared_ptr<GDataFeedDocList> &feed);
    bool docListFeedPostLinkAvailable() const;
    // The document list's batch address: the feed's batch link, else the documents feed's "/batch".
    QUrl docListBatchURL() const;

    // --- paths ---
    // The library root of the signed-in account; empty while none is known.
    QString syncRootPath() const;
    QString temporaryFolder() const;

    // --- sync manager ---
    // Made on first use in local mode (announced as "syncManager"); none in remote mode.
    QGEngineSyncManager *syncManager();
    // The sync manager when one has been made; never makes one.
    QGEngineSyncManager *existingSyncManager() const { return isRemoteDataLayer() ? nullptr : m_syncManager.get(); }
    void startSyncManager();
    void stopSyncManager();
    QGEngineServerCommands *serverProxy() const;

    // --- server requests of the document queues ---
    // The documents service unless another was set (tests).
    QGRequestService *requestService();
    void setRequestService(std::shared_ptr<QGRequestService> service) { m_requestService = std::move(service); }

    // --- proxies ---
    const QHash<QString, QGDocProxyPtr> &docProxiesDictionary() const { return m_docProxiesDictionary; }
    void setDocProxiesDictionary(const QHash<QString, QGDocProxyPtr> &dictionary);
    QGDocProxyPtr docProxyWithResourceID(const QString &resourceID) const;
    // Files a proxy under its resource identifier (replacing another one there).
    void addDocProxy(const QGDocProxyPtr &proxy);
    // Drops the proxy of an identifier: its queued requests are cancelled and
    // QGDataLayerDocumentProxyRemovedNotification is posted.
    void removeDocProxyWithResourceID(const QString &resourceID);
    // The two above without a change notice each, for a burst of them that
    // the caller announces once (delayedRefreshDocumentList(), updateDocumentList()).
    void fileDocProxy(const QGDocProxyPtr &proxy);
    void dropDocProxyWithResourceID(const QString &resourceID);
    QList<QGDocProxyPtr> docProxiesArray() const;
    QList<QGDocProxyPtr> allDeletedProxies() const;
    // The entries of the proxies whose entry is of the kind's class (or a subclass).
    template <class EntryClass> QList<std::shared_ptr<EntryClass>> documentsOfClass() const
    {
        QList<std::shared_ptr<EntryClass>> out;
        for (const QGDocProxyPtr &proxy : docProxiesArray()) {
            if (auto entry = std::dynamic_pointer_cast<EntryClass>(representedObjectOf(proxy)))
                out.append(entry);
        }
        return out;
    }
    QList<std::shared_ptr<GDataEntryFolderDoc>> allFolders() const;
    QList<QGDocProxyPtr> allFolderProxies() const;

    // --- lookup caches ---
    // Folders by their entry's resource identifier, documents by their entry's
    // self link, and each parent's self link to its children's self links. A
    // proxy files itself whenever it takes a new entry; the caches do not keep
    // a proxy alive. Each call does nothing when the key it needs is missing.
    void cacheFolderProxy(const QGDocProxyPtr &proxy);
    void uncacheFolderProxy(const QGDocProxyPtr &proxy);
    void cacheProxyBySelfLink(const QGDocProxyPtr &proxy);
    void uncacheProxyBySelfLink(const QGDocProxyPtr &proxy);
    void cacheChildProxyForParents(const QGDocProxyPtr &proxy);
    // Both of the above at once.
    void cacheProxyLinks(const QGDocProxyPtr &proxy);
    void uncacheChildProxyForParents(const QGDocProxyPtr &proxy);
    // The cached children of a folder, in the order they were cached.
    QList<QGDocProxyPtr> childProxiesForProxy(const QGDocProxyPtr &folder) const;
    QGDocProxyPtr folderProxyWithResourceID(const QString &resourceID) const { return m_folderProxiesCache.value(resourceID).toStrongRef(); }
    QGDocProxyPtr proxyWithSelfLink(const QString &selfLink) const;
    // The self links of the children cached under a parent's self link, in the order they were cached.
    QStringList childSelfLinksForParent(const QString &parentSelfLink) const;
    QList<QGDocProxyPtr> activitiesArray() const { return m_activitiesArray; }
    void setActivitiesArray(const QList<QGDocProxyPtr> &activities);
    void updateDocumentList();
    void updateActivitiesArray();
    void updateDocListFeedPostLinkAvailableFlag();
    // The shared network monitor's status is OK (tests may install another answer).
    bool networkCommunicationAllowed() const;
    static void setNetworkCommunicationAllowedSource(std::function<bool()> source);
    QCNetworkConnectionMonitor &networkConnectionMonitor() const;

    // --- the document-list fetch ---
    // Starts a refresh of the whole list (documents, folders, top-level
    // folders, trash); does nothing while one runs, the network is not usable or no account is signed in.
    void refreshDocList();
    // Seconds until the next periodic refresh: one more minute per thousand documents.
    int periodicallyDocumentListRefreshTimeInterval() const;
    // A change notice of the document list, coalesced: the first at once
    // (next turn), later ones at most once per interval.
    void delayedRefreshDocumentList();
    // Seconds between coalesced change notices (2.0 s).
    void setDocumentListNoticeInterval(double seconds) { m_documentListNoticeInterval = seconds; }
    bool delayedRefreshingDocumentList() const { return m_delayedRefreshingDocumentList; }
    bool firstDelayedDocumentListRefresh() const { return m_firstDelayedDocumentListRefresh; }
    QDateTime lastFileListRefreshDate() const { return m_lastFileListRefreshDate; }
    quint32 fetchedDocumentsCount() const { return m_fetchedDocumentsCount; }
    quint32 fetchedTrashedDocumentsCount() const { return m_fetchedTrashedDocumentsCount; }
    const QHash<QString, QGDocProxyPtr> &missingProxiesDictionary() const { return m_missingProxiesDictionary; }
    const QHash<QString, QGDocProxyPtr> &foldersDictionary() const { return m_foldersDictionary; }
    GDataQueryDocs documentsListQuery() const;
    GDataQueryDocs folderItemsQuery() const;
    GDataQueryDocs rootFolderItemsQuery() const;
    GDataQueryDocs trashedItemsQuery() const;

    // --- contacts ---
    // Fetches the whole contacts feed of the signed-in user page by page; the
    // contacts become proxies once the last page is in. Nothing while a fetch runs.
    void fetchContactsFeed();
    // Cancels the running page fetch; nothing when none runs.
    void cancelFetchingContactsFeed();
    // Cancels the fetch, forgets feed, ticket and error, and drops every contact.
    void clearContacts();
    // A contact whose primary address is exactly `address` (letter case counts); null when none.
    QGContactProxyPtr contactWithPrimaryEmailAddress(const QString &address) const;
    // The URL with "http" and "https" switched to the wanted scheme; any other scheme stays.
    static QUrl URLForContactsFeedURL(const QUrl &url, bool shouldUseHTTPS);
    // The contacts feed, its pages and the pictures go over https, except to a
    // private server, which speaks plain http.
    static bool shouldUseHTTPSForContactsService();
    std::shared_ptr<GDataFeedContact> contactsFeed() const { return m_contactsFeed; }
    void setContactsFeed(const std::shared_ptr<GDataFeedContact> &feed);
    std::shared_ptr<QGRequestTicket> contactsFeedFetchTicket() const { return m_contactsFeedFetchTicket; }
    void setContactsFeedFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket);
    QCError contactsFeedFetchError() const { return m_contactsFeedFetchError; }
    void setContactsFeedFetchError(const QCError &error);
    // Contacts by contact identifier: all of them, and those that had a primary address when added.
    const QHash<QString, QGContactProxyPtr> &contactProxiesDictionary() const { return m_contactProxiesDictionary; }
    void setContactProxiesDictionary(const QHash<QString, QGContactProxyPtr> &dictionary);
    const QHash<QString, QGContactProxyPtr> &contactProxiesWithPrimaryEmailAddress() const
    {
        return m_contactProxiesWithPrimaryEmailAddress;
    }
    void setContactProxiesWithPrimaryEmailAddress(const QHash<QString, QGContactProxyPtr> &dictionary);
    bool refreshingContactsFeed() const { return m_contactsFeedFetchTicket != nullptr; }
    QList<QGContactProxyPtr> allContacts() const { return m_contactProxiesDictionary.values(); }
    QList<QGContactProxyPtr> allContactsWithPrimaryEmailAddress() const { return m_contactProxiesWithPrimaryEmailAddress.values(); }

    // --- search ---
    // Each page's report: every result gathered so far (in no set order) and
    // the error that ended the search (null otherwise).
    using SearchProgress = std::function<void(const QList<QGDocProxyPtr> &results, const QCError &error)>;
    // Full-text search of the account on the server, 50 results a page; the
    // caller hears after every page. One search runs at a time: a new one
    // cancels the running one. Nothing happens offline or without terms.
    void searchWithTerm(const QString &term, SearchProgress progress);
    void searchWithTerms(const QStringList &terms, const QStringList &excludeTerms, SearchProgress progress);
    // Ends the running search without a report.
    void cancelSearch();
    std::shared_ptr<QGRequestTicket> searchTicket() const { return m_searchTicket; }
    void setSearchTicket(const std::shared_ptr<QGRequestTicket> &ticket);
    QCError searchError() const { return m_searchError; }
    void setSearchError(const QCError &error);
    bool searchingDocumentsFeed() const { return m_searchTicket != nullptr; }
    static int searchFeedPageSize() { return 50; }
    // The query of the terms: each term quoted, each excluded one also with a leading "-".
    GDataQueryDocs searchQueryWithTerms(const QStringList &terms, const QStringList &excludeTerms) const;

    // --- account information ---
    // Fetches the account's metadata entry when allowed and none is being fetched.
    void refreshAccountInfo();
    // The user default "QGShouldFetchAccountInfo".
    static bool shouldFetchAccountInfo();
    std::shared_ptr<GDataEntryDocListMetadata> accountMetadataEntry() const { return m_accountMetadataEntry; }
    void setAccountMetadataEntry(const std::shared_ptr<GDataEntryDocListMetadata> &entry);
    std::shared_ptr<QGRequestTicket> accountMetadataFetchTicket() const { return m_accountMetadataFetchTicket; }
    void setAccountMetadataFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket);
    QCError accountMetadataFetchError() const { return m_accountMetadataFetchError; }
    void setAccountMetadataFetchError(const QCError &error);
    bool refreshingAccountInfo() const { return m_accountMetadataFetchTicket != nullptr; }
    // The entry's values; empty (nil), false or 0 while no entry is held. A
    // quota the entry does not give is empty as well.
    std::optional<qint64> accountQuotaBytesTotal() const;
    std::optional<qint64> accountQuotaBytesUsed() const;
    std::optional<qint64> accountQuotaBytesUsedInTrash() const;
    // Bytes used plus bytes used by the trash; empty when either is unknown.
    std::optional<qint64> accountQuotaBytesUsedTotal() const;
    // Upload kind ("document", "pdf", ...) -> the largest upload in bytes; a
    // kind whose size the entry does not give as a number is left out.
    QMap<QString, qint64> accountMaxUploadSizes() const;
    QStringList accountFeatures() const;
    // (source, target) pairs.
    QList<QPair<QString, QString>> accountExportFormats() const;
    QList<QPair<QString, QString>> accountImportFormats() const;
    // The account has the feature "upload_any".
    bool accountSupportsUploadingArbitraryFiles() const;
    // The largest upload of each kind; 0 when the entry lists no limit for it
    // (or none that reads as a number): no limit is known, not a limit of 0 bytes.
    qint64 accountDocumentsMaxSize() const;
    qint64 accountSpreadsheetsMaxSize() const;
    qint64 accountPresentationsMaxSize() const;
    qint64 accountPDFsMaxSize() const;
    qint64 accountArbitraryFilesMaxSize() const;

    // --- sync operations (the local sync manager, or the engine in remote mode) ---
    // The user default "QGShouldUseResumableUploads" is on and the document list offers an upload link.
    // Files over this size go through an upload session even when the
    // user did not ask for resumable uploads: one request cannot carry them.
    static constexpr qint64 LargeUploadSize = 10'000'000;
    // Resumable uploads asked for, or a file of `size` bytes too large for
    // one request; either way only when the feed offers an upload link.
    static bool shouldUseResumableUploadsForSize(qint64 size);
    static bool shouldUseResumableUploads();
    bool isFailedFileUploadPendingRetry(const QGDocProxyPtr &transfer);
    bool isFailedFolderUploadPendingRetry(const QGDocProxyPtr &transfer);
    bool uploadQueuesAreEmpty();
    void removeNewDocumentUploads();
    void emptyTrash();
    void createFolderWithName(const QString &name);
    bool createAsNewGoogleDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder, const QString &appendTitle,
                                   QCError *error);
    bool createAsNewOfficeDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder, const QString &appendTitle,
                                   QCError *error);
    bool uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL, QCError *error,
                          std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished = nullptr);
    bool uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *error,
                            std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished = nullptr);
    void deleteFile(const QGDocProxyPtr &document, bool moveToTrash);
    void deleteFiles(const QList<QGDocProxyPtr> &documents, bool moveToTrash);
    // The documents go to the trash once their sharing lists are in: through
    // the sync manager, or, for a mirror, each document on its own (the list
    // fetched here, the delete sent to the engine).
    void downloadACLsAndDeleteFiles(const QList<QGDocProxyPtr> &documents);
    // Forgets every synced file: the store starts empty and every document drops its local copy.
    void clearSyncedFiles();

    // --- errors ---
    // The error delegate's entry point: a document the server reports as gone
    // is dropped on the next turn of the loop; background errors (level 0) end
    // there; the others are shown to the user (account-type alerts, the
    // document's own transfer-error alert, else the friendly form).
    void encounteredError(const QCError &error);
    bool shouldDisplayUserFriendlyErrorMessages() const { return true; }
    // The short text for people: a headline, the error's message and advice,
    // in an error of QGUserFriendlyErrorDomain; the sync engine's own errors
    // keep their description alone.
    QCError userFriendlyErrorForError(const QCError &error) const;
    // Drops a document the server reported as gone, with its persistent properties.
    void dequeueMissingProxy(const QGDocProxyPtr &proxy);
    // The program's standard presentation of an error: its description and "OK".
    static void presentError(const QCError &error);

    // --- processing descriptions ---
    // Shown while the document list is fetched or loaded, and while the trash is emptied.
    static QString updatingDocumentsListDescription();
    static QString emptyingTrashDescription();
    QStringList processingDescriptions() const { return m_processingDescriptions; }
    void addProcessingDescription(const QString &description);
    void removeProcessingDescription(const QString &description);
    bool isProcessing() const;
    QString processingStatus() const;

    // --- transfer lists ---
    QList<QGDocProxyPtr> transfersQueue() const { return m_transfersQueue; }
    QList<QGDocProxyPtr> runningTransfersQueue() const { return m_runningTransfersQueue; }
    void addToTransfersQueue(const QGDocProxyPtr &transfer);
    void removeFromTransfersQueue(const QGDocProxyPtr &transfer);
    void addToRunningTransfersQueue(const QGDocProxyPtr &transfer);
    void removeFromRunningTransfersQueue(const QGDocProxyPtr &transfer);
    bool isInTransfersQueue(const QGDocProxyPtr &transfer) const;
    bool isInRunningInTransfersQueue(const QGDocProxyPtr &transfer) const;
    void clearTransfersQueue();
    // Running transfers, then the queued ones newest "syncingUpdatedDate" first; at most 50.
    QList<QGDocProxyPtr> transfersQueue50() const;
    void resortTransfersQueue();
    // How the queued transfers are ordered: (key, ascending).
    static QList<QPair<QString, bool>> transfersQueueSortDescriptors()
    {
        return {{QStringLiteral("syncingUpdatedDate"), false}};
    }
    // The single notice of "transfersQueue50" after a burst of changes.
    void delayedUpdateTransfersQueue();
    // Seconds between the last transfer-list change and its notice (0.1 s).
    void setTransfersQueueNoticeDelay(double seconds) { m_transfersNoticeDelay = seconds; }

    // --- action items ---
    QHash<QString, QGActionItem *> actionItemsDictionary() const;
    QList<QGActionItem *> allActionItems() const;
    void registerActionItem(QGActionItem *item);
    void deregisterActionItem(QGActionItem *item);

    // --- persistent properties ---
    QGPersistentPropertiesStore &persistentPropertiesStore() { return m_store; }
    QString persistentPropertiesPath() const;
    bool persistentPropertiesExist() const;
    void loadPersistentProperties(const QString &path);
    bool savePersistentProperties(const QString &path);
    void removePersistentProperties(const QString &path);
    QGPropertyDictionaryPtr persistentPropertiesForDocument(const QGDataEntryDocBaseProxy *proxy);
    bool documentHasPersistentProperties(const QGDataEntryDocBaseProxy *proxy) const;
    void removePersistentPropertiesForDocumentWithID(const QString &resourceID);
    bool shouldConvertOldPersistentProperties() const;
    void convertOldPersistentPropertiesForDocumet(QGDataEntryDocBaseProxy *proxy);
    // Migration from per-document files, as the fetch cycle and the saved-list
    // load run it: begin computes the flag, each proxy taken in is imported
    // while it holds, end saves the store and gives every proxy its dictionary
    // (a slice of the loop's time at a time; what a proxy set meanwhile waits
    // in the proxy and goes into its dictionary then).
    void beginPersistentPropertiesConversion();
    bool isConvertingOldPersistentProperties() const { return m_convertingOldPersistentProperties; }
    void convertOldPersistentPropertiesIfNeeded(QGDataEntryDocBaseProxy *proxy);
    void endPersistentPropertiesConversion();
    void startPeristentPropertiesPeriodicallySaveTimer();
    void stopPeristentPropertiesPeriodicallySaveTimer();
    bool persistentPropertiesSaveTimerRunning() const { return m_saveTimer != nullptr; }
    // Whether a saved list's load is reading the store beside the list.
    bool persistentPropertiesBeingRead() const { return m_persistentPropertiesBeingRead; }
    // Proxies still waiting for the dictionary the end of a conversion gives them.
    qsizetype proxiesAwaitingPersistentProperties() const { return m_proxiesAwaitingProperties.size(); }
    void setPersistentPropertiesSaveInterval(double seconds) { m_saveInterval = seconds; }
    // What the programs save when they stop: in local mode, once the first
    // refresh after sign-in has finished, the persistent properties and the document list.
    void saveForTermination();

    // --- the saved document list (".documentlist" in the library root) ---
    // Empty while no account is known.
    QString persistentDocListPath() const;
    bool persistentDocListExists() const;
    // Writes every proxy's entry, newest first, in feed pages of 100 entries.
    // While a load runs nothing is written: the file is still the whole list.
    bool saveDocList(const QString &path);
    // Reads the saved list on a worker thread; its pages are taken in on this
    // thread one at a time, so the interface stays responsive. A running load
    // makes this do nothing. A document the data layer knows already keeps its state.
    void loadDocList(const QString &path);
    void removePersistentDocList(const QString &path);
    // Deletes the folder and everything in it (the library root).
    void removeDocumentsFromRootPath(const QString &path);
    // Signing out: every document, cache, list and flag of the account goes;
    // with `removeCache` also the saved list, the downloaded documents and the
    // persistent properties, else the persistent properties are saved first.
    void clearDocListRemovingCache(bool removeCache);
    bool loadingPersistentDocumentList() const { return m_loadingPersistentDocumentList; }
    // Whether threads of a saved list's load (also of one cancelled) are still running.
    bool documentListLoaderRunning() const { return !m_documentListLoads.isEmpty(); }
    quint32 fetchedPersistentDocumentsCount() const { return m_fetchedPersistentDocumentsCount; }
    quint32 fetchedPersistentTrashedDocumentsCount() const { return m_fetchedPersistentTrashedDocumentsCount; }

    // --- state of the document-list fetch ---
    std::shared_ptr<QGRequestTicket> docListFetchTicket() const { return m_docListFetchTicket; }
    void setDocListFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket);
    QCError docListFetchError() const { return m_docListFetchError; }
    void setDocListFetchError(const QCError &error);
    bool fetchingTrashedItems() const { return m_fetchingTrashedItems; }
    void setFetchingTrashedItems(bool value) { setObserved(m_fetchingTrashedItems, value, QStringLiteral("fetchingTrashedItems")); }
    bool fetchingFirstFeedPage() const { return m_fetchingFirstFeedPage; }
    void setFetchingFirstFeedPage(bool value) { setObserved(m_fetchingFirstFeedPage, value, QStringLiteral("fetchingFirstFeedPage")); }
    bool fetchingFolderItems() const { return m_fetchingFolderItems; }
    void setFetchingFolderItems(bool value) { setObserved(m_fetchingFolderItems, value, QStringLiteral("fetchingFolderItems")); }
    bool fetchingRootFolderItems() const { return m_fetchingRootFolderItems; }
    void setFetchingRootFolderItems(bool value) { setObserved(m_fetchingRootFolderItems, value, QStringLiteral("fetchingRootFolderItems")); }

    // Activities mirrored from the engine in remote mode, by activity identifier.
    QHash<QString, QGDocProxyPtr> activitiesDictionary() const { return m_activitiesDictionary; }
    void setActivitiesDictionary(const QHash<QString, QGDocProxyPtr> &activities);

    // --- state flags ---
    bool refreshingDocList() const { return m_refreshingDocList; }
    void setRefreshingDocList(bool value) { setObserved(m_refreshingDocList, value, QStringLiteral("refreshingDocList")); }
    bool isFirstFileListRefresh() const { return m_isFirstFileListRefresh; }
    void setIsFirstFileListRefresh(bool value) { setObserved(m_isFirstFileListRefresh, value, QStringLiteral("isFirstFileListRefresh")); }
    // YES while a delete waits for the sharing lists of its documents (see
    // beginScheduledFileDelete). Set to NO (at sign-out), it takes back every
    // ticket out: the deletes still waiting then send nothing.
    bool scheduledFileDeletesExist() const { return m_scheduledFileDeletesExist; }
    void setScheduledFileDeletesExist(bool value)
    {
        if (!value)
            m_scheduledFileDeleteTickets.clear();
        setObserved(m_scheduledFileDeletesExist, value, QStringLiteral("scheduledFileDeletesExist"));
    }
    // A delete that fetches sharing lists first holds a ticket from its start
    // until its trash request has been made, or it has given up: it asks
    // whether its ticket still waits before it sends anything, and ends it
    // only after the request is queued, so that whoever waits for the trash
    // request (the operation panel) finds either the ticket or the request.
    quint64 beginScheduledFileDelete();
    bool scheduledFileDeleteWaits(quint64 ticket) const { return m_scheduledFileDeleteTickets.contains(ticket); }
    void endScheduledFileDelete(quint64 ticket);

    ~QGDataLayer() override;

    // Once the work after a list (saved or refreshed), or the sync engine's
    // intake of it, has settled, gives the memory freed meanwhile back (a
    // few seconds after the last such request).
    void releaseFreedMemorySoon();

signals:
    void valueChanged(const QString &key);
    void docProxiesDictionaryChanged();
    void docProxiesArrayChanged();
    void allFoldersChanged();
    void allFolderProxiesChanged();
    void allDeletedProxiesChanged();
    void allActionItemsChanged();
    void processingDescriptionsChanged();
    void activitiesArrayChanged();
    void docListFeedPostLinkAvailableChanged();
    void docListFeedChanged();
    void networkCommunicationAllowedChanged();
    void processingStatusChanged();
    void isProcessingChanged();
    void transfersQueueChanged();
    void runningTransfersQueueChanged();
    void transfersQueue50Changed();
    void transfersQueueSortDescriptorsChanged();
    void actionItemsDictionaryChanged();
    void refreshingDocListChanged();
    void isFirstFileListRefreshChanged();
    void scheduledFileDeletesExistChanged();
    void docListFetchTicketChanged();
    void fetchingTrashedItemsChanged();
    void fetchingFirstFeedPageChanged();
    void fetchingFolderItemsChanged();
    void fetchingRootFolderItemsChanged();
    void docListFetchErrorChanged();
    void activitiesDictionaryChanged();
    void loadingPersistentDocumentListChanged();
    void contactsFeedChanged();
    void contactsFeedFetchTicketChanged();
    void contactsFeedFetchErrorChanged();
    void contactProxiesDictionaryChanged();
    void contactProxiesWithPrimaryEmailAddressChanged();
    void refreshingContactsFeedChanged();
    void allContactsChanged();
    void allContactsWithPrimaryEmailAddressChanged();
    void accountMetadataEntryChanged();
    void accountMetadataFetchTicketChanged();
    void accountMetadataFetchErrorChanged();
    void refreshingAccountInfoChanged();
    void accountQuotaBytesTotalChanged();
    void accountQuotaBytesUsedChanged();
    void accountQuotaBytesUsedInTrashChanged();
    void accountQuotaBytesUsedTotalChanged();
    void accountMaxUploadSizesChanged();
    void accountFeaturesChanged();
    void accountExportFormatsChanged();
    void accountImportFormatsChanged();
    void accountSupportsUploadingArbitraryFilesChanged();
    void accountDocumentsMaxSizeChanged();
    void accountSpreadsheetsMaxSizeChanged();
    void accountPresentationsMaxSizeChanged();
    void accountPDFsMaxSizeChanged();
    void accountArbitraryFilesMaxSizeChanged();
    void searchTicketChanged();
    void searchErrorChanged();
    void searchingDocumentsFeedChanged();

private slots:
    // The sync manager began or ended emptying the trash: the busy state and its text follow.
    void syncManagerEmptyingTrashChanged();

private:
    QGDataLayer();
    // The fetch cycle's steps.
    void nextFetchTicket(const GDataFeedDocList *page, int feedType);
    // Fetches the first page of a part of the list (documents, folders, top-level folders, trash).
    void startRefreshPart(const QUrl &url);
    void fetchPage(const QUrl &url);
    // Read-ahead: while a page is still arriving, or waits to be taken in, the
    // page its head points to (its next link, or the next part's first page)
    // is asked for already. Such a page becomes the refresh's current one only
    // when the refresh, having taken in the pages before it, asks for it.
    std::shared_ptr<QGRequestTicket> requestPage(const QUrl &url, int part);
    void pageAnswered(const std::shared_ptr<QGRequestTicket> &ticket, const QString &address, const std::shared_ptr<GDataFeedDocList> &page,
                      const QCError &error);
    void pageHeadRead(const std::shared_ptr<QGRequestTicket> &ticket, const QString &address, int part, const GDataFeedDocList &head);
    void readAhead(const QString &address, int part);
    // Cancels the pages read ahead for parts up to `throughPart` (every part by default).
    void cancelReadAhead(int throughPart = 3);
    // The part of the refresh a page being asked for belongs to (0 documents,
    // 1 folders, 2 top-level folders, 3 trash), and a part's first address.
    int currentRefreshPart() const;
    QUrl refreshPartURL(int part) const;
    // Ends the running refresh with the error: announced, shown as a background error, and a new refresh may start.
    void failDocListRefresh(const QCError &error);
    bool isLastPage(const GDataFeedDocList &page) const;
    void docListFetchTicketFinished(const std::shared_ptr<QGRequestTicket> &ticket, const std::shared_ptr<GDataFeedDocList> &page,
                                    const QCError &error);
    void accumulateFeed(const std::shared_ptr<GDataFeedDocList> &page);
    // After a refresh: the list's entries once each, each the one its proxy holds now
    // (a folder is listed in two parts of the list; the proxy keeps the later entry).
    void settleDocListFeedEntries();
    // Takes in a page's entries, all in one turn of the loop; pageTakenIn() follows.
    void refreshDocumentProxiesWithEntries(const std::shared_ptr<GDataFeedDocList> &page, const QList<GDataEntryDocBasePtr> &entries);
    // Files `entry` under its proxy, a new one collected in `newProxies`;
    // false when a count limit ends the page before the entry.
    // `prepared`, when given, is what a worker worked out for the entry ahead.
    struct PreparedEntry;
    bool takeInEntry(QHash<QString, QGDocProxyPtr> &newProxies, const GDataEntryDocBasePtr &entry, PreparedEntry *prepared = nullptr);
    void pageTakenIn(const std::shared_ptr<GDataFeedDocList> &page);
    void reserveForListedDocuments(qint64 count);
    void finishRefresh();
    // The refresh's ticket, its running flag and every phase flag off.
    void endFetchState();
    void checkMissingProxies();
    // Search: fetches a page of results and takes in its entries.
    void searchDocumentsFeedWithURL(const QUrl &url);
    void searchTicketFinished(const std::shared_ptr<QGRequestTicket> &ticket, const std::shared_ptr<GDataFeedDocList> &page,
                              const QCError &error);
    void accumulateProxiesForResultFeed(const GDataFeedDocList &page);
    void batchQueryTicketFinished(const QStringList &missingDocumentEntries, const QList<GDataEntryDocBasePtr> &answers,
                                  const QCError &error);
    void removeMissingProxies();
    void delayedRefreshDocumentListAfterTimeInterval(double seconds);
    void sendDocumentListKVONotifications();
    // A command to the engine in remote mode, to the local sync manager otherwise (nothing without either).
    void forwardCommand(const std::function<void(QGEngineServerCommands &)> &remote, const std::function<void(QGEngineSyncManager &)> &local);
    // One kind's cache format changes (the setting's key, whether an entry is
    // of that kind, and the engine's command for it in remote mode).
    void changeLocalCacheFormat(const QString &key, const QString &format,
                                const std::function<bool(const GDataEntryDocBase *)> &isOfKind,
                                void (QGEngineServerCommands::*engineCommand)(const QString &));
    bool isFailedUploadPendingRetry(bool folder, const QGDocProxyPtr &transfer);
    bool createAsNew(bool googleDocument, const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                     const QString &appendTitle, QCError *error);
    // Takes a proxy out of the lists and caches (its requests cancelled) and announces it.
    void dropProxy(const QGDocProxyPtr &proxy);
    // The next link of the page just taken in, unless it leads nowhere new.
    QUrl acceptedNextLink(const GDataFeedDocList &page) const;
    static std::shared_ptr<GDataEntryDocBase> representedObjectOf(const QGDocProxyPtr &proxy);
    void didChange(const QString &key);
    // Sets an observed value and announces the change, unless it is the same already.
    template <class T> void setObserved(T &member, const T &value, const QString &key)
    {
        if (member == value)
            return;
        member = value;
        didChange(key);
    }
    void periodicallySavePersistentProperties();
    void transfersListChanged();
    // The saved list's load: a page taken in, and the end.
    struct DocumentListLoad;
    // Takes the load's parsed pages in, in file order, for a short slice of the loop's time.
    void takeLoadedPage(const std::shared_ptr<DocumentListLoad> &load);
    // The next slice of the intake, once the loop has turned and the time given has passed.
    void continueTakingLoadedPages(int milliseconds);
    void persistentDocumentListLoadedPage(const std::shared_ptr<DocumentListLoad> &load, const std::shared_ptr<GDataFeedDocList> &page);
    void persistentDocumentListLoaded(const std::shared_ptr<DocumentListLoad> &load);
    void stopDocumentListLoads(bool waitForThreads);
    // Room in the tables for this many documents more, before a large list is filed page by page.
    void reserveForDocuments(qsizetype count);

    QHash<QString, QGDocProxyPtr> m_docProxiesDictionary;
    QList<QGDocProxyPtr> m_activitiesArray;
    QList<QGDocProxyPtr> m_transfersQueue;
    QHash<QString, QGDocProxyPtr> m_transfersQueueDictionary;
    QList<QGDocProxyPtr> m_runningTransfersQueue;
    QStringList m_processingDescriptions;
    QHash<QString, QPointer<QGActionItem>> m_actionItemsDictionary;
    QHash<QString, QWeakPointer<QGDataEntryDocBaseProxy>> m_folderProxiesCache;
    // The caches keep addresses as UTF-8 (they are ASCII but for rare
    // characters): a hundred thousand documents' self links take half the room.
    // An address with its hash, worked out once (a word at a time: every
    // document of a refresh files its self link and looks up its parents'),
    // so that a large folder's table also grows without reading every link again.
    struct HashedLink {
        HashedLink() = default;
        explicit HashedLink(const QByteArray &text) : link(text), hash(hashOf(text)) {}
        static size_t hashOf(const QByteArray &text);
        bool operator==(const HashedLink &other) const { return hash == other.hash && link == other.link; }
        friend size_t qHash(const HashedLink &key, size_t seed) { return key.hash ^ seed; }
        QByteArray link;
        size_t hash = 0;
    };
    // A parent's children: a short list while there are few, so that a small
    // folder costs little; beyond that each child's self link with the serial
    // of its caching, so that a large folder takes and drops children in
    // constant time.
    struct ChildLinks {
        QList<QByteArray> few;
        QHash<HashedLink, quint64> many;
    };
    // What the worker that reads a listed page works out for each of its
    // documents, so that the main thread takes them in sooner: the entry's
    // links as the caches keep them and, when the refresh starts with no
    // documents known, a proxy for it (already living on the main thread).
    struct PreparedEntry {
        const GDataEntryDocBase *entry = nullptr;
        QGDocProxyPtr proxy;
        HashedLink selfLink;
        QVarLengthArray<HashedLink, 2> parentLinks;
    };
    // A listed page's prepared entries, in the page's order; `readFrom` is the
    // page the worker read, `page` holds it once its answer is in.
    struct PreparedPage {
        std::weak_ptr<GDataFeedDocList> readFrom;
        std::shared_ptr<GDataFeedDocList> page;
        QList<PreparedEntry> entries;
        qsizetype nextEntry = 0;
    };
    // Runs on the worker that read `page`: touches nothing but the page and
    // `prepared`. With `proxiesThread` (the data layer's), proxies are made too.
    static void prepareListedPage(PreparedPage &prepared, const std::shared_ptr<GDataFeedDocList> &page, QThread *proxiesThread);
    // The prepared entry for `entry` when its page's next one is it, else null.
    PreparedEntry *takePreparedEntry(PreparedPage *prepared, const GDataEntryDocBase &entry);
    // Pages whose answers are in, prepared, until they are taken in.
    QHash<const GDataFeedDocList *, std::shared_ptr<PreparedPage>> m_preparedPages;
    // This refresh began with no document known: its pages' documents get proxies made ahead.
    bool m_makeProxiesAhead = false;
    // The prepared entry being taken in, for the caches to file.
    PreparedEntry *m_takingIn = nullptr;
    // The cache format settings of the native kinds, read once for a page
    // being taken in (every document's local path asks for its kind's).
    // They stand while the settings keep the generation they were read in.
    struct CacheFormats {
        quint64 defaultsGeneration = 0;
        QString documents;
        QString spreadsheets;
        QString presentations;
    };
    std::optional<CacheFormats> m_pageCacheFormats;
    static QString cacheFormatSetting(const QString &key);
    // The children's self links of a parent, in the order they were cached.
    QList<QByteArray> childLinksForParent(const HashedLink &parentSelfLink) const;
    // Files `key` among the children of each of `entry`'s parents (of
    // `preparedParents`, the same parents as worked out ahead, when given).
    void cacheChildLink(const GDataEntryDocBase &entry, const HashedLink &key, QVarLengthArray<HashedLink, 2> *preparedParents = nullptr);
    void addChildLink(ChildLinks &children, const HashedLink &key);
    QHash<HashedLink, ChildLinks> m_parentsChildrenCache;
    quint64 m_childCacheSerial = 0;
    QHash<HashedLink, QWeakPointer<QGDataEntryDocBaseProxy>> m_selfLinksCache;
    QHash<QString, QGDocProxyPtr> m_missingProxiesDictionary;
    QHash<QString, QGDocProxyPtr> m_foldersDictionary;
    QDateTime m_lastFileListRefreshDate;
    bool m_delayedRefreshingDocumentList = false;
    bool m_firstDelayedDocumentListRefresh = true;
    double m_documentListNoticeInterval = 2.0;
    quint32 m_fetchedDocumentsCount = 0;
    quint32 m_fetchedTrashedDocumentsCount = 0;
    // Guards of the running refresh: every page address asked for, the
    // resource identifiers of the current phase, and the next link accepted
    // from the page being taken in.
    QSet<QString> m_requestedPageURLs;
    QSet<QString> m_phaseResourceIDs;
    // The documents counted against a count limit in this refresh, so that one listed twice counts once.
    QSet<QString> m_countedResourceIDs;
    bool m_pageBroughtNewEntries = false;
    // The count limits as read for the page being taken in.
    qint64 m_pageDocumentsCountLimit = 0;
    qint64 m_pageTrashedDocumentsCountLimit = 0;
    // The current part of the refresh: the address of its first page, the
    // pages read so far and the most it may read.
    QUrl m_partFeedURL;
    qint64 m_partPagesRead = 0;
    qint64 m_partPageLimit = 0;
    // What the part's first page announced: its page size and its entries.
    qint64 m_partPageSize = 0;
    qint64 m_partAnnouncedEntries = 0;
    // Pages asked for ahead, by address, with their answers once they came.
    struct ReadAheadPage {
        std::shared_ptr<QGRequestTicket> ticket;
        bool answered = false;
        std::shared_ptr<GDataFeedDocList> page;
        QCError error;
        int part = 0;
    };
    // Of the part being taken in, this many pages are asked for ahead: with
    // the application's thread busy taking in a page, the pages after it are
    // read meanwhile and wait, read, for their turn.
    static constexpr int kReadAheadPages = 12;
    static constexpr int kSidePartReadAheadPages = 32;
    // A documents part announcing more pages than this has the other parts fetched beside it.
    static constexpr int kSideBySidePages = 8;
    QHash<QString, ReadAheadPage> m_readAheadPages;
    // By part, an address a head told of while the part's read-ahead was full.
    QMap<int, QString> m_readAheadWaiting;
    QGPersistentPropertiesStore m_store;
    bool m_convertingOldPersistentProperties = false;
    // The names in the library's folder when the import began (none when it could not be listed).
    std::optional<QSet<QString>> m_conversionFolders;
    // Gives the proxies of m_proxiesAwaitingProperties their dictionaries:
    // all of them, or as many as a slice of the loop's time allows, the rest
    // a turn of the loop later.
    void handOutPersistentProperties(bool all);
    // The same for every document without a dictionary now, a slice at a time.
    void handOutPersistentPropertiesToProxiesWithout();
    // The store read beside a saved list becomes the data layer's, unless one
    // was loaded meanwhile; the documents known by then get their dictionaries.
    void takeReadPersistentProperties(QGPersistentPropertiesStore::Read read);
    // Loads the store here and now if it is still being read beside a saved list.
    void finishReadingPersistentProperties();
    // A saved list's load reads the store: documents wait for their dictionaries meanwhile.
    bool m_persistentPropertiesBeingRead = false;
    QList<QWeakPointer<QGDataEntryDocBaseProxy>> m_proxiesAwaitingProperties;
    QTimer *m_propertiesHandOut = nullptr;
    QTimer *m_saveTimer = nullptr;
    double m_saveInterval = 15.0;
    double m_transfersNoticeDelay = 0.1;
    std::unique_ptr<QGEngineSyncManager> m_syncManager;
    std::shared_ptr<QGRequestService> m_requestService;
    std::shared_ptr<GDataFeedDocList> m_docListFeed;
    std::shared_ptr<QGRequestTicket> m_docListFetchTicket;
    QCError m_docListFetchError;
    bool m_fetchingTrashedItems = false;
    bool m_fetchingFirstFeedPage = false;
    bool m_fetchingFolderItems = false;
    bool m_fetchingRootFolderItems = false;
    QHash<QString, QGDocProxyPtr> m_activitiesDictionary;
    bool m_refreshingDocList = false;
    bool m_isFirstFileListRefresh = true;
    bool m_scheduledFileDeletesExist = false;
    QSet<quint64> m_scheduledFileDeleteTickets;
    quint64 m_lastScheduledFileDeleteTicket = 0;
    bool m_loadingPersistentDocumentList = false;
    quint32 m_fetchedPersistentDocumentsCount = 0;
    quint32 m_fetchedPersistentTrashedDocumentsCount = 0;
    // The running load (the one whose pages are taken in) and every load whose thread has not ended yet.
    std::shared_ptr<DocumentListLoad> m_documentListLoad;
    // Counts the changes of the documents held (added, removed, replaced).
    quint64 m_docListChanges = 0;
    // What the last save of the document list wrote: where, and the state of
    // the list and of the documents' entries then. The same state is not
    // written again while its file is there.
    struct SavedDocList {
        QString path;
        quint64 listChanges = 0;
        quint64 entryChanges = 0;
        bool operator==(const SavedDocList &) const = default;
    };
    std::optional<SavedDocList> m_savedDocList;
    QList<std::shared_ptr<DocumentListLoad>> m_documentListLoads;
    // Takes the running load's pages in, looking for them while the parsers
    // are behind and going on once the loop has turned (made on first use).
    QTimer *m_documentListIntake = nullptr;
    // Contacts.
    void fetchContactsFeedFromURL(const QUrl &url);
    void contactsFeedFetchTicketFinished(const std::shared_ptr<QGRequestTicket> &ticket, const std::shared_ptr<GDataFeedContact> &page,
                                         const QCError &error);
    void accumulateContactsFeed(const std::shared_ptr<GDataFeedContact> &page);
    void addContact(const std::shared_ptr<GDataEntryContactBase> &entry, const QString &identifier);
    QHash<QString, QGContactProxyPtr> m_contactProxiesDictionary;
    QHash<QString, QGContactProxyPtr> m_contactProxiesWithPrimaryEmailAddress;
    std::shared_ptr<GDataFeedContact> m_contactsFeed;
    std::shared_ptr<QGRequestTicket> m_contactsFeedFetchTicket;
    QCError m_contactsFeedFetchError;
    // Every page address the running contacts fetch asked for.
    QSet<QString> m_requestedContactsPageURLs;
    // Account information.
    void accountMetadataFetchTicketFinished(const std::shared_ptr<QGRequestTicket> &ticket,
                                            const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error);
    qint64 accountMaxSizeForKind(const QString &kind) const;
    std::shared_ptr<GDataEntryDocListMetadata> m_accountMetadataEntry;
    std::shared_ptr<QGRequestTicket> m_accountMetadataFetchTicket;
    QCError m_accountMetadataFetchError;
    // The running search: its page ticket, the caller's report, and the results by resource identifier.
    std::shared_ptr<QGRequestTicket> m_searchTicket;
    QCError m_searchError;
    SearchProgress m_searchProgress;
    QHash<QString, QGDocProxyPtr> m_searchResultsDictionary;
};
