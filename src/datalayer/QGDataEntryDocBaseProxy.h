#pragma once

#include "datalayer/QGPropertyDictionary.h"
#include "datalayer/QGEntryRequest.h"
#include "platform/MadeOnFirstNeed.h"
#include "platform/NotificationCenter.h"
#include "sync/QCSyncFileProtocol.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class GDataEntryACL;
class GDataEntryBase;
class GDataEntryDocBase;
class GDataFeedBase;
class GDataServiceBase;
class GDataServiceTicket;
class QGRequestQueueDelegate;
class QGDataEntryDocBaseProxy;
class QGDataEntryContactBaseProxy;
class QGDataDocRevision;
using QGContactProxyPtr = QSharedPointer<QGDataEntryContactBaseProxy>;
using GDataEntryPtr = std::shared_ptr<GDataEntryBase>;
using QGDataDocRevisionPtr = QSharedPointer<QGDataDocRevision>;
using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;
using QGDocProxyPtr = QSharedPointer<QGDataEntryDocBaseProxy>;
// A caller's completion of a document operation: the document and the error (null on success).
using QGDocumentCallback = std::function<void(const QGDocProxyPtr &document, const QCError &error)>;

CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedOldStatusKey);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferProgressChangedNotificationName);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferErrorChangedNotification);
// Posted with the new local revision as object, no user info.
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyRevisionCreatedNotification);
// Posted with the document as object when its access list, and so whether it
// is shared by the user, changed: for views of many documents, which would
// otherwise listen to each document's own signals.
CORDWYN_CONSTANT(QGDataEntryDocBaseProxySharingChangedNotification);

// The system's object for one document or folder of the account: the current
// Data API entry (`representedObject`), a dictionary of run-time state
// (`properties`) and the store's dictionary of persistent state for its
// resource identifier (`persistentProperties`, shared with the store).
//
// The proxy is also the account side's sync file: the documents provider
// holds the proxies themselves, under path().
//
// Proxies are shared objects: make them with create(). Every observed key is
// announced by `valueChanged(key)` ("properties.transferStatus",
// "transferStatus", "isLocal", ...) and by a signal named after the key.
//
// The per-document request queue: every server request for the document runs
// through the proxy, one at a time (see QGRequestsQueue). The server
// operations (refresh, rename, hide, star, root membership) are requests of
// that queue; every newer entry from the server arrives through
// switchRepresentedObject().
class QGDataEntryDocBaseProxy : public QObject, public QEnableSharedFromThis<QGDataEntryDocBaseProxy>, public QCSyncFileProtocol {
    Q_OBJECT
public:
    enum TransferStatus {
        NotSynced = 0,
        ToBeSynced = 1,
        Local = 2,
        Downloading = 3,
        QueuedForDownload = 4,
        DownloadError = 5,
        Uploaded = 6,
        Uploading = 7,
        QueuedForUpload = 8,
        UploadError = 9,
    };

    static QGDocProxyPtr create();
    ~QGDataEntryDocBaseProxy() override;

    QGDocProxyPtr sharedProxy() { return sharedFromThis(); }

    // --- identity and dictionaries ---
    QString resourceID() const { return m_resourceID; }
    // Takes the identifier and with it that document's persistent state.
    void setResourceID(const QString &resourceID);
    GDataEntryDocBasePtr representedObject() const { return m_representedObject; }
    // Counts the changes of any document's entry or identifier, what a
    // saved document list holds of it; an entry changed in place is told
    // with noteEntryChangedInPlace.
    static quint64 savedStateChanges() { return s_savedStateChanges.load(std::memory_order_relaxed); }
    static void noteEntryChangedInPlace() { s_savedStateChanges.fetch_add(1, std::memory_order_relaxed); }
    // Whether `entry` is the one this proxy stands for now (told without a copy of it).
    bool represents(const GDataEntryDocBase *entry) const { return m_representedObject.get() == entry; }
    void setRepresentedObject(const GDataEntryDocBasePtr &entry);
    // The one way a newer entry replaces the current one: the entry is linked
    // back to this proxy and QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName is posted.
    void switchRepresentedObject(const GDataEntryDocBasePtr &entry);

    QVariantMap properties() const { return m_properties ? m_properties->toVariantMap() : QVariantMap(); }
    void setProperties(const QVariantMap &properties);
    QGPropertyDictionaryPtr persistentProperties() const { return m_persistentProperties; }
    void setPersistentProperties(const QGPropertyDictionaryPtr &dictionary);
    // Asks the data layer for this identifier's dictionary in the store.
    void loadPersistentProperties();

    using QObject::setProperty;
    QVariant propertyForKey(const QString &key) const { return m_properties ? m_properties->value(key) : QVariant(); }
    // A null QVariant removes the key.
    void setProperty(const QVariant &value, const QString &key);
    QVariant persistentPropertyForKey(const QString &key) const;
    // Does nothing when the stored value equals `value`; lost while there is no persistent dictionary.
    void setPersistentProperty(const QVariant &value, const QString &key);

    bool restoringFromTrash() const { return m_restoringFromTrash; }
    void setRestoringFromTrash(bool value);

    // --- packed form ---
    // The proxy as property-list values, for its mirror in the other process:
    // "representedObject" (the entry's XML), "representedObjectClass",
    // "transferStatus", "transferProgress", "syncingUpdatedDate",
    // "transferError" (the packed error), "resourceID", "activityID" and
    // "persistentProperties" (a copy). A key without a value is left out.
    // Reads the state without storing anything on the proxy.
    QVariantMap packToDictionary() const;
    // What packing may leave to another thread, the slow parts: the entry's
    // XML, of a copy (the document's own may be changed in place), and for a
    // document without a transfer progress, whether its local file is there.
    struct DeferredPacking {
        GDataEntryDocBasePtr entry;
        bool progressFromLocalFile = false;
        QString localPath;
    };
    // The packed form without what `deferred` is given; completePacking,
    // on any thread, adds it.
    QVariantMap packToDictionaryDeferring(DeferredPacking *deferred) const;
    static void completePacking(QVariantMap &packed, const DeferredPacking &deferred);
    // A new proxy from the packed form: the entry of the named class (an
    // unknown name: the class of the entry's kind), linked back to the proxy,
    // and the two identifiers. XML that is no entry gives a proxy with neither
    // entry nor identifiers. The identifier is taken without the store's
    // dictionary for it: the mirror's persistent properties are the packed ones.
    static QGDocProxyPtr fromPackedDictionary(const QVariantMap &packed);
    // Reads the entry of a packed form ahead, on any thread: the form then
    // carries the entry read in place of its XML (none when the XML is no
    // entry), and fromPackedDictionary takes it as it is.
    static void readPackedEntryAhead(QVariantMap &packed);
    // Transfer status, progress, syncing-updated date and activity identifier
    // from the packed form (absent: 0, 0.0 and none); the transfer error, with
    // this proxy as its item, only when the form carries one. A value of the
    // wrong type counts as absent.
    void setPropertiesFromPackedDictionary(const QVariantMap &packed);
    // A dictionary of the proxy's own holding a copy of the packed persistent
    // properties (empty when absent); the store's dictionary is left alone.
    void setPersistentPropertiesFromPackedDictionary(const QVariantMap &packed);

    // --- transfer state ---
    int transferStatus();
    void setTransferStatus(int status);
    double transferProgress();
    void setTransferProgress(double progress);
    int transferProgress20();
    bool isRunningTransfer() { return isRunningTransferStatus(transferStatus()); }
    bool showInTransfersList() { return showInTransfersListStatus(transferStatus()); }
    static bool isRunningTransferStatus(int status) { return status == Downloading || status == Uploading; }
    static bool showInTransfersListStatus(int status) { return status >= Downloading && status != Uploaded; }
    QVariant downloadFetcher() const { return propertyForKey(QStringLiteral("downloadFetcher")); }
    void setDownloadFetcher(const QVariant &fetcher) { setProperty(fetcher, QStringLiteral("downloadFetcher")); }
    QVariant uploadTicket() const { return propertyForKey(QStringLiteral("uploadTicket")); }
    void setUploadTicket(const QVariant &ticket) { setProperty(ticket, QStringLiteral("uploadTicket")); }
    void removeTransfer();
    // Run-time flag: open the local copy once the download brings the status to 2.
    bool openWhenDownloadCompletes() const { return propertyForKey(QStringLiteral("openWhenDownloadCompletes")).toBool(); }
    void setOpenWhenDownloadCompletes(bool open);

    // Run-time keys of the sync engine that the data layer reads.
    QString activityID() const { return propertyForKey(QStringLiteral("activityID")).toString(); }
    void setActivityID(const QString &activityID);
    QDateTime syncingUpdatedDate() const { return propertyForKey(QStringLiteral("syncingUpdatedDate")).toDateTime(); }
    void setSyncingUpdatedDate(const QDateTime &date);

    // --- transfer errors and conflicts ---
    // Seconds the sync engine waits before it tries a failed transfer again.
    double retryTimeInterval() const { return 30.0; }
    // The last failure of the document's transfer (null: none). Setting it,
    // even to the same error, posts QGDataEntryDocBaseProxyTransferErrorChangedNotification.
    QCError transferError() const { return propertyForKey(QStringLiteral("transferError")).value<QCError>(); }
    void setTransferError(const QCError &error);
    // Set for every running upload when the machine wakes from sleep.
    bool systemEnteredInSleepWhileTransferring() const
    {
        return propertyForKey(QStringLiteral("systemEnteredInSleepWhileTransferring")).toBool();
    }
    void setSystemEnteredInSleepWhileTransferring(bool slept);
    // Queues the failed transfer of the document's path again, when the sync
    // manager kept one, and clears the transfer error in every case.
    void retryTransfer();
    // Explains the transfer error to the user in an alert; nothing without one.
    void displaySyncError();
    // The user's choice in a conflict between the local and the online version.
    enum ConflictAction : unsigned { NoConflictAction = 0, AcceptLocal = 1, AcceptOnline = 2 };
    unsigned conflictAction() const { return propertyForKey(QStringLiteral("conflictAction")).toUInt(); }
    void setConflictAction(unsigned action);
    // Keep the local (or the online) version: the choice is set and the
    // documents provider reports the document again, so its pair is decided anew.
    void acceptLocal();
    void acceptOnline();

    // --- kind, format and size ---
    bool isGoogleDocumentFormat() const;
    // The library keeps an export of the document (a native document other
    // than a PDF): it stays read-only there and is never uploaded back.
    bool isKeptAsExport() const;
    bool isOfficeDocumentFormat() const;
    bool isOpenOfficeDocumentFormat() const;
    QString preferredFormat() const;
    void setPreferredFormat(const QString &format);
    QStringList supportedFormats() const;
    // The spreadsheets service for spreadsheets, else the documents service.
    GDataServiceBase *preferredService() const;
    // Bytes: of the local copy when there is one, else as the server counts
    // them; 0 for a folder and -1 while unknown.
    qint64 size() const;
    // The document's place relative to the library root: "/<resource id>/<name>[.<format>]".
    // Empty without an entry, and for a resource identifier that is not safe
    // as a folder name (logged once); nothing is read or written for such a document.
    QString path() const override;
    // The library root and path(), inside the library or empty.
    QString localPath() const;
    bool isLocal() const;
    // "<library>/<resource id>/.cordwyn", the document's own properties file of
    // older libraries; empty like path() for an unsafe identifier.
    QString individualPersistentPropertiesPath() const;
    bool savePersistentProperties() const;
    // An identifier that may name a folder of the library: 1 to 255 ASCII
    // letters, digits, ":", "_", "-" and ".", and neither "." nor "..".
    static bool isSafeResourceID(const QString &resourceID);
    // The path cleaned, when it lies inside the library root of the signed-in
    // account; empty otherwise (and while no account is known). Every path of
    // a document is checked with it before it is used.
    static QString pathInsideLibrary(const QString &path);
    // The same within the library at `libraryRoot`, the one its caller has.
    static QString pathInsideLibrary(const QString &path, const QString &libraryRoot);
    // The one file name a title takes in its document's folder: the title
    // mapped by fileNameByReplacingIllegalCharactersInName() (`fallback` for
    // an empty one), then "." and the format unless the name ends with it
    // already; a whole name "." or ".." escaped ("%2E" each); at most 255
    // bytes of UTF-8, a longer name cut on a character boundary before its
    // extension.
    static QString fileNameForTitle(const QString &title, const QString &format, const QString &fallback);

    // --- flags and hierarchy ---
    bool wasViewedByMeLocally() const { return persistentPropertyForKey(QStringLiteral("wasViewedByMeLocally")).toBool(); }
    void setWasViewedByMeLocally(bool viewed) { setPersistentProperty(viewed, QStringLiteral("wasViewedByMeLocally")); }
    bool isRootFolderProxy() const { return persistentPropertyForKey(QStringLiteral("isRootFolderProxy")).toBool(); }
    void setIsRootFolderProxy(bool root) { setPersistentProperty(root, QStringLiteral("isRootFolderProxy")); }
    QString lastETag() const { return persistentPropertyForKey(QStringLiteral("lastETag")).toString(); }
    void setLastETag(const QString &ETag);
    bool wasViewedByMeOnline() const;
    // The document belongs to someone else (the signed-in account is not among its authors).
    bool isShared() const;
    bool isOwnedByMe() const { return !isShared(); }
    // Owned, and its access list names at least one other person.
    bool isSharedByMe() const;
    bool isRootItem() const;
    bool isFolderProxy() const;
    QList<QGDocProxyPtr> childProxies() const;
    bool canEditContent() const;
    bool canEditName() const;
    QString name() const;
    bool isDeleted() const;
    bool isHidden() const;
    bool isStarred() const;

    // --- display values ---
    // What the document views show of the document. The texts are fixed
    // English, not translated.
    // The transfer status as text; empty (none) where the status has no text.
    QString syncStatusString();
    // The transfer status; a running transfer adds its progress (3.25: a
    // download a quarter done).
    double smartSyncStatus();
    // An uploaded file's whole title; any other document's title without its extension.
    QString displayName() const;
    // The name of the document's icon: the kind's image name for native
    // documents and folders ("DocumentTypeIconStandard32", ...), else the
    // desktop's icon name for files of the preferred format.
    QString displayIconName() const;
    // The icon named by displayIconName(): the program's image of that name
    // when it has one, else the desktop theme's.
    QIcon displayIcon() const;
    // Empty for a folder; the local copy's size for a local document, else the
    // server's count of bytes; empty while none is known.
    QString displaySize() const;
    // "PDF", "HTML", "DOC", "PPT", "XLS" as the local cache format of the kind says.
    QString localCacheFormatString() const;
    QDateTime updatedDate() const;
    QDateTime editedDate() const;
    QDateTime publishedDate() const;
    QString editedDisplayDate() const;
    // The names of the entry's authors (contributors) in feed order, joined by ", ".
    QString authorNamesString() const;
    QString contributorNamesString() const;
    // The titles of the parent folders the data layer holds and that are not
    // in the trash, joined by ", ".
    QString folderNamesString() const;

    // --- sharing ---
    // Access lists are fetched one at a time for the whole process; a change
    // of sharing goes through the document's request queue and is followed by
    // a new fetch of its list, after which the caller hears of it.
    std::shared_ptr<GDataFeedBase> aclFeed() const;
    void setAclFeed(const std::shared_ptr<GDataFeedBase> &feed);
    QGRequestTicketPtr aclFetchTicket() const;
    void setAclFetchTicket(const QGRequestTicketPtr &ticket);
    QCError aclFetchError() const { return propertyForKey(QStringLiteral("aclFetchError")).value<QCError>(); }
    void setAclFetchError(const QCError &error);
    // The access list fetched last (its entries), empty when none was fetched
    // or the last fetch failed.
    QList<std::shared_ptr<GDataEntryBase>> acls() const;
    bool updatingACLs() const { return aclFetchTicket() != nullptr; }
    // The address of the list's owner; empty without one.
    QString ownerEmail() const;
    // The user may change who the document is shared with.
    bool canEditACLs() const;
    // Schedules a fetch of the access list (nothing offline, while one is
    // scheduled, or without an access-list link). A document never fetched
    // goes right behind the running fetch.
    void updateACLs();
    // Schedules a fetch and calls `finished` (document, error of the fetch)
    // when the next fetch of this document's list has ended.
    void updateACLsWithDelegate(QGDocumentCallback finished);
    // The same for a caller that must hear exactly once: when no fetch can be
    // scheduled (offline, or no access-list link) it answers false with the
    // reason in `refusal`, and `finished` is not kept for a later fetch.
    bool updateACLsWithDelegateOrRefuse(QGDocumentCallback finished, QCError *refusal);
    // What the user is told when a sharing list cannot be fetched.
    static QString sharingDownloadFailedMessage();
    // Cancels every scheduled fetch; the waiting callers hear at the document's next fetch.
    static void cancelAllScheduledACLUpdates();
    // The documents waiting for or undergoing an access-list fetch, the running one first.
    static QList<QGDocProxyPtr> scheduledACLUpdates();
    // The fetch's end: the list, the waiting callers, and the next scheduled fetch.
    void aclFetchTicket(const QGRequestTicketPtr &ticket, const std::shared_ptr<GDataFeedBase> &feed, const QCError &error);
    // Shares with a person ("user" scope) or a contact's primary address (a
    // contact without one: nothing happens); `finished` hears once the access
    // list was fetched again. Offline, an error is posted and nothing is queued.
    void shareWithUser(const QString &emailAddress, const QString &role, QGDocumentCallback finished);
    void shareWithContact(const QGContactProxyPtr &contact, const QString &role, QGDocumentCallback finished);
    void shareWithRole(const QString &role, const QString &scopeType, const QString &scopeValue, QGDocumentCallback finished);
    void modifySharing(const std::shared_ptr<GDataEntryACL> &acl, const QString &newRole, QGDocumentCallback finished);
    void removeSharing(const std::shared_ptr<GDataEntryACL> &acl, QGDocumentCallback finished);
    // Entry and URL builders of the sharing requests.
    QUrl URLForShareWithRoleRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryPtr entryForShareWithRoleRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryPtr entryForModifySharingRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryPtr entryForRemoveSharingRequest(const QString &identifier, const QVariantMap &userInfo) const;
    // The end of any of the three (the finish handler of each).
    void sharingRequestDidFinish(const QVariantMap &userInfo, const QCError &error, const QGDocumentCallback &finished);

    // --- user actions ---
    // The entry's page in the browser. The sign-in token never goes into an
    // address handed to the browser.
    QUrl authenticatedOnlineURL() const;
    // The page with its sharing tab open ("tab=share").
    QUrl shareOnlineURL() const;
    // The default action: native documents open online while the network is
    // good (else the local copy), files open locally (downloaded first when needed).
    void openAction();
    // Nothing while the network may not be used.
    void openOnline();
    void shareOnline();
    // Opens the local copy with its application; without one the user may
    // choose a program. Either way the document stays in the library from
    // now on and its transfer goes first.
    void openLocally();
    // Opens the local copy, or has the document downloaded first and opened then.
    void downloadAndOpenLocally();
    void downloadAndOpenAsPDF() { downloadAndOpenLocally(); }
    // The document stays in the library and its transfer goes to the front of the queue.
    void makePriorityDownload();
    // Shows the local copy in the file viewer; false (the interface beeps) when there is none or it could not be shown.
    bool showInFinder();
    // A native copy ("(converted)") or an Office copy ("(new)") in the folder;
    // a failure is posted for the user.
    void createAsNewGoogleDocumentInFolder(const QGDocProxyPtr &folder);
    void createAsNewOfficeDocumentInFolder(const QGDocProxyPtr &folder);
    // Moves the document to the trash (through the engine in remote mode).
    void deleteDocument();
    // Fetches the access list first; a document the user owns and shares is
    // trashed only when the user agrees to trash it for everyone. Someone
    // else's document is not asked about: the trash request takes it off the
    // user's list and leaves it to its owner. A list that cannot be fetched
    // is reported and nothing is deleted.
    void downloadAclsAndDelete();
    // The answer for the delete that holds the data layer's ticket (see
    // QGDataLayer::beginScheduledFileDelete); the ticket ends here.
    void aclsDownloaded(const QGDocProxyPtr &proxy, const QCError &error, quint64 ticket);
    // True unless the user owns and shares the document and, asked, does not
    // agree to trash it for everyone. Asks only for such a document.
    bool mayBeTrashedForEveryone();
    // Takes the document out of the trash; in local mode nothing while a restore runs.
    void restoreFromTrash();

    // Each walk takes every document of the data layer once; trashed ones only when asked.
    QList<QGDocProxyPtr> childrenIncludeDeleted(bool includeDeleted) const;
    QList<QGDocProxyPtr> parentsIncludeDeleted(bool includeDeleted) const;
    QList<QGDocProxyPtr> subFilesIncludeDeleted(bool includeDeleted) const;
    QList<QGDocProxyPtr> subFoldersIncludeDeleted(bool includeDeleted) const;
    // Every document below this folder at any depth, folders only walked through.
    // A folder reached again (a cycle in the server's parent links) is not walked twice.
    QList<QGDocProxyPtr> recursiveContentIncludeDeleted(bool includeDeleted) const;

    // Drops the local copy and every trace of syncing for this document.
    void removeFromLocalCache();
    // Bracket a switch of the local cache format of the document's kind.
    void localCacheFormatWillChange(const QString &oldFormat, const QString &newFormat);
    void localCacheFormatDidChange(const QString &oldFormat, const QString &newFormat);

    // --- values of the document as a sync file that these operations read ---
    QDateTime syncedUpdatedDate() const { return persistentPropertyForKey(QStringLiteral("syncedUpdatedDate")).toDateTime(); }
    void setSyncedUpdatedDate(const QDateTime &date);
    QVariantMap syncedUpdatedDatesForCacheFormats() const;
    void setSyncedUpdatedDatesForCacheFormats(const QVariantMap &dates);
    // The worksheets feed's date for a spreadsheet whose feed was fetched, else the entry's.
    QDateTime serverUpdatedDate() const;
    // The run-time identifier when set, else the entry's title.
    QString identifier() const override;
    void setIdentifier(const QString &identifier) override;
    qint32 fileChange() const override { return persistentPropertyForKey(QStringLiteral("fileChange")).toInt(); }
    void setFileChange(qint32 change) override { setPersistentProperty(change, QStringLiteral("fileChange")); }

    // --- the document as a sync file ---
    // The document a sync file is; null for any other record.
    static QGDocProxyPtr fromSyncFile(const QCSyncFilePtr &file) { return qSharedPointerDynamicCast<QGDataEntryDocBaseProxy>(file); }
    QCSyncProvider *provider() const override;
    void setProvider(QCSyncProvider *provider) override;
    // path() without its file name: the document's own folder.
    QString parentPath() const override;
    // Kept for the synchroniser's records; parentPath() and path() do not read them.
    void setParentPath(const QString &parentPath) override;
    void setPath(const QString &path) override;
    // What the synchroniser knows of the document as a file; by default just
    // its type (a folder or a regular file), which is not stored.
    QVariantMap metaData() const override;
    void setMetaData(const QVariantMap &metaData) override;
    // The run-time size when set, else the server's count of bytes (0 when it gives none).
    qint64 fileSize() const override;
    void setFileSize(qint64 fileSize) override;

    // --- sync state ---
    enum SyncOption : unsigned { SyncOptionFollowPolicy = 0, SyncOptionNever = 1, SyncOptionAlways = 2 };
    // A stored legacy "manualSync" is turned into the option on first read.
    unsigned syncOption();
    // Stores the option (and tells the engine in remote mode), clears the
    // policy's mark, starts or stops syncing, and has the sync engine look at
    // the document again unless the document list is being refreshed.
    void setSyncOption(unsigned option);
    // The sync policy (not the user) chose the document.
    bool autoSync() const { return persistentPropertyForKey(QStringLiteral("autoSync")).toBool(); }
    void setAutoSync(bool autoSync);
    // The user cancelled the document's transfer; lasts until the process ends
    // or the policy changes.
    bool syncCanceled() const { return propertyForKey(QStringLiteral("syncCanceled")).toBool(); }
    void setSyncCanceled(bool canceled);
    // The upload may convert the file to a native document.
    bool allowConversion() const { return propertyForKey(QStringLiteral("allowConversion")).toBool(); }
    void setAllowConversion(bool allow);
    // The local file's size and modification date when the document was last in step.
    quint64 initialSize() const { return persistentPropertyForKey(QStringLiteral("initialSize")).toULongLong(); }
    void setInitialSize(quint64 size);
    QDateTime initialModificationDate() const { return persistentPropertyForKey(QStringLiteral("initialModificationDate")).toDateTime(); }
    void setInitialModificationDate(const QDateTime &date);
    // Whether the library keeps a local copy: the sync policies' answer
    // (installed with setShouldSyncSource; none installed: no).
    bool shouldSync();
    static void setShouldSyncSource(std::function<bool(QGDataEntryDocBaseProxy *)> source);
    // Status 0 becomes 2 for a document with a local copy, else 1; any other status stays.
    void startSync();
    // Status 0, and the document's queued transfer is withdrawn.
    void stopSync();
    // Status 0 when the document is no longer to be synced.
    void updateSyncStatus();

    // ":", "/" and the control characters (U+0000 to U+001F, U+007F).
    static QStringList fileNameIllegalCharacters();
    // "%3A", "%2F", and "%XX" for a control character; empty for any other text.
    static QString replacementForIllegalCharacter(const QString &character);
    // Every illegal character replaced.
    static QString fileNameByReplacingIllegalCharactersInName(const QString &name);

    // --- request queue ---
    void queueRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                    const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                    QGEntryRequest::EntryBuilder entrySelector, QGEntryRequest::URLBuilder URLSelector,
                                    QGEntryRequest::Finished didFinishedSelector, bool startNow);
    static void queueBatchRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                                const QList<QGDocProxyPtr> &batchedProxies,
                                                const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                                QGEntryRequest::EntryBuilder entrySelector,
                                                QGEntryRequest::Finished didFinishedSelector,
                                                const QUrl &destinationFeedURL, const QVariantMap &customParameters,
                                                bool startNow);
    // The class-wide request registry and its delegate (not kept alive; the last one set is told).
    static void setRequestQueueDelegate(QGRequestQueueDelegate *delegate);
    static int numberOfAllQueuedRequestsWithIdentifier(const QString &identifier);
    static void cancelAllQueuedRequestsWithIdentifier(const QString &identifier);
    bool hasRequests() const { return !seldom().requestsQueue.isEmpty(); }
    QGRequestTicketPtr currentRequestTicket() const;
    QString currentRequestIdentifier() const;
    QList<QGEntryRequestPtr> requestsQueue() const { return seldom().requestsQueue; }
    void setRequestsQueue(const QList<QGEntryRequestPtr> &queue);
    bool hasRequestWithIdentifier(const QString &identifier) const;
    void removeAllPendingRequestsWithIdentifier(const QString &identifier);
    void cancelAllQueuedRequests();

    // --- server operations ---
    // Fetches the entry again by its self link ("refreshEntryRequest"); at most one such fetch waits.
    void refreshEntryStartNow(bool startNow, bool refreshUserSetValues = true);
    void refreshEntry() { refreshEntryStartNow(false, true); }
    // Fetches the entry as a member of another feed (a folder's contents, the root).
    void refreshEntryFromFeedURL(const QUrl &feedURL, bool startNow = false);
    static void refreshEntriesForProxies(const QList<QGDocProxyPtr> &proxies, bool startNow = false, bool refreshUserSetValues = true);
    // An empty name changes nothing.
    void setName(const QString &name);
    void setName(const QString &name, QGDocumentCallback finished);
    // The name exactly as given: an uploaded file renamed without an
    // extension loses it (a file system's rename), where setName() keeps it.
    void setExactName(const QString &name, QGDocumentCallback finished);
    void setIsHidden(bool hidden) { setIsHidden(hidden, nullptr); }
    void setIsHidden(bool hidden, QGDocumentCallback finished);
    void setIsStarred(bool starred) { setIsStarred(starred, nullptr); }
    void setIsStarred(bool starred, QGDocumentCallback finished);
    // Many documents in one batch; each document's outcome reaches `finished`.
    static void setIsHiddenProxies(bool hidden, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished);
    static void setIsStarredProxies(bool starred, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished);
    void moveToRootWithDelegate(QGDocumentCallback finished);
    void removeFromRootWithDelegate(QGDocumentCallback finished);

    // The addresses its entry is fetched at (its own, and under the documents feed).
    QList<QUrl> entryFetchURLs() const;
    // Entry and URL builders and finish handlers of these requests (the queue calls them).
    QUrl URLForRefreshEntryRequest(const QString &identifier, const QVariantMap &userInfo) const;
    QUrl URLForRefreshEntryFromFeedRequest(const QString &identifier, const QVariantMap &userInfo) const;
    void refreshEntryRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                      const QCError &error);
    GDataEntryDocBasePtr entryForRenameRequest(const QString &identifier, const QVariantMap &userInfo) const;
    void renameRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                const QCError &error, const QGDocumentCallback &finished);
    QUrl URLForHideRequest(const QString &identifier, const QVariantMap &userInfo) const;
    QUrl URLForStarRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryDocBasePtr entryForHideRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryDocBasePtr entryForStarRequest(const QString &identifier, const QVariantMap &userInfo) const;
    void hideRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                              const QCError &error, const QGDocumentCallback &finished);
    void starRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                              const QCError &error, const QGDocumentCallback &finished);
    QUrl URLForMoveToRootRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryDocBasePtr entryForMoveToRootRequest(const QString &identifier, const QVariantMap &userInfo) const;
    void moveToRootRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                    const QCError &error, const QGDocumentCallback &finished);
    QUrl URLForRemoveFromRootRequest(const QString &identifier, const QVariantMap &userInfo) const;
    GDataEntryDocBasePtr entryForRemoveFromRootRequest(const QString &identifier, const QVariantMap &userInfo) const;
    void removeFromRootRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                        const QCError &error, const QGDocumentCallback &finished);

    // --- spreadsheets ---
    std::shared_ptr<GDataFeedBase> worksheetsFeed() const;
    void setWorksheetsFeed(const std::shared_ptr<GDataFeedBase> &feed);
    std::shared_ptr<GDataServiceTicket> worksheetsFeedFetchTicket() const;
    void setWorksheetsFeedFetchTicket(const std::shared_ptr<GDataServiceTicket> &ticket);
    QCError worksheetsFeedFetchError() const { return propertyForKey(QStringLiteral("worksheetsFeedFetchError")).value<QCError>(); }
    void setWorksheetsFeedFetchError(const QCError &error);
    // Fetches a spreadsheet's worksheets feed, whose date tells whether the document changed.
    void fetchWorksheetsFeed();
    void fetchWorksheetsFeedFetchTicket(const std::shared_ptr<GDataServiceTicket> &ticket, const std::shared_ptr<GDataFeedBase> &feed,
                                        const QCError &error);

    // --- local revisions ---
    // Dated snapshots of the local copy, each in a folder of its own,
    // "<document folder>/Revisions/<date>[_<count>]/<name>", and listed,
    // newest first, under "persistentRevisions" in the document's own
    // ".cordwyn" property list. Main thread only.
    bool supportsRevisions() const { return true; }
    // Whether a snapshot of the local copy is due: never for a document without
    // a local copy; always when dates are not compared or there is none yet;
    // otherwise only when the newest snapshot holds an older version.
    bool shouldCreateRevision(bool compareDates);
    // Snapshots the local copy, made by the signed-in user (true) or by the
    // entry's last modifier (false); null, with nothing changed, on any file error.
    QGDataDocRevisionPtr makeRevisionByCurrentUser(bool byCurrentUser);
    // The same, the file copied on a worker thread: `done` is called here on
    // the main thread with the revision, kept in the list by then, or null
    // on a file error or when the document went meanwhile. Revisions are
    // listed in the order they were begun, whichever copy ends first.
    void makeRevisionByCurrentUserInBackground(bool byCurrentUser, std::function<void(const QGDataDocRevisionPtr &)> done);
    // The snapshots newest first; read from the list file on first use, leaving
    // out those whose file is gone.
    QList<QGDataDocRevisionPtr> createdRevisions();
    // Keeps the list and writes its saved form to the list file.
    void setCreatedRevisions(const QList<QGDataDocRevisionPtr> &revisions);
    // The saved snapshots of the list file; empty when the file or the key is missing.
    QVariantList persistentRevisions() const;
    // Replaces the saved snapshots in the list file, leaving its other keys alone.
    bool setPersistentRevisions(const QVariantList &revisions);
    quint64 createdRevisionsCount();
    // The newest snapshot, or null.
    QGDataDocRevisionPtr lastRevision();
    // Removes the snapshot's folder and drops it from the list; a failed removal changes nothing.
    bool deleteRevision(const QGDataDocRevisionPtr &revision);
    // Lets go of the snapshots (each stops holding this document).
    void clearRevisions();
    // Forgets the list kept in memory, so the next createdRevisions() reads the file again.
    void clearRevisionsArray();
    // The server's revisions of the document (the entries of the revision feed).
    QList<std::shared_ptr<GDataEntryBase>> revisions() const;
    bool updatingRevisions() const { return revisionFetchTicket() != nullptr; }
    std::shared_ptr<GDataFeedBase> revisionFeed() const;
    void setRevisionFeed(const std::shared_ptr<GDataFeedBase> &feed);
    std::shared_ptr<GDataServiceTicket> revisionFetchTicket() const;
    void setRevisionFetchTicket(const std::shared_ptr<GDataServiceTicket> &ticket);
    QCError revisionFetchError() const { return propertyForKey(QStringLiteral("revisionFetchError")).value<QCError>(); }
    void setRevisionFetchError(const QCError &error);
    // Fetches the revision feed when the network may be used and the entry has one.
    void updateRevisions();
    // The revision feed fetch's callback.
    void revisionFetchTicket(const std::shared_ptr<GDataServiceTicket> &ticket, const std::shared_ptr<GDataFeedBase> &feed,
                             const QCError &error);

    // --- archived (zipped HTML) documents ---
    // A text document kept as zipped HTML: its export arrives as "<localPath>.zip"
    // and is unpacked into the document's folder ("index.html" and "images").
    static bool shouldUnarchiveZippedHTMLDocuments() { return true; }
    // A Google text document while the cache format of text documents is "zip".
    bool isArchivedDocument() const;
    // Bytes of the downloaded archive; 0 when it cannot be read.
    quint64 archiveSize() const;
    // The document's folder holds an "images" folder.
    bool archiveHasImages() const;
    // localPath() + ".zip".
    QString archiveTemporaryFilePath() const;
    // The document's folder.
    QString archiveContentCacheFolder() const;
    QString archiveIndexPageLocalPath() const;
    QString archiveImagesFolderLocalPath() const;
    static QString archiveImagesFolderName() { return QStringLiteral("images"); }
    using UnarchiveCallback = std::function<void(const QGDocProxyPtr &proxy)>;
    // Unpacks archiveTemporaryFilePath() into `destination` on a thread of its
    // own and returns at once. The archive is unpacked whole into a fresh
    // hidden folder inside `destination` first; only a clean, complete unpack
    // holding "index.html" replaces the items of the same names there. Exactly
    // one of the callbacks (when not empty) follows on the main thread;
    // after a failure `destination` is as it was.
    void unarchiveToPath(const QString &destination, UnarchiveCallback finished, UnarchiveCallback failed);

    // Queue internals, used by QGRequestsQueue.
    QGEntryRequestPtr firstRequest() const { return seldom().requestsQueue.value(0); }
    int queuedRequestsCount() const { return static_cast<int>(seldom().requestsQueue.size()); }
    void addRequest(const QGEntryRequestPtr &request);
    void insertRequest(const QGEntryRequestPtr &request, int index);
    void removeRequest(const QGEntryRequestPtr &request);
    void removeRequestAtIndex(int index);
    void removeFirstRequestAndCheckQueue();
    void checkRequestsQueue();
    // The head's ticket changed (it started, or waits again).
    void requestsQueueHeadChanged();

signals:
    void valueChanged(const QString &key);
    void representedObjectChanged();
    void resourceIDChanged();
    void propertiesChanged();
    void persistentPropertiesChanged();
    void restoringFromTrashChanged();
    void transferStatusChanged();
    void isLocalChanged();
    void isRunningTransferChanged();
    void showInTransfersListChanged();
    void openWhenDownloadCompletesChanged();
    void supportedFormatsChanged();
    void preferredServiceChanged();
    void sizeChanged();
    void individualPersistentPropertiesPathChanged();
    void transferProgressChanged();
    void transferProgress20Changed();
    void downloadFetcherChanged();
    void uploadTicketChanged();
    void activityIDChanged();
    void syncingUpdatedDateChanged();
    void preferredFormatChanged();
    void pathChanged();
    void localPathChanged();
    void isGoogleDocumentFormatChanged();
    void isOfficeDocumentFormatChanged();
    void isOpenOfficeDocumentFormatChanged();
    void wasViewedByMeLocallyChanged();
    void isRootFolderProxyChanged();
    void lastETagChanged();
    void wasViewedByMeOnlineChanged();
    void isSharedChanged();
    void isOwnedByMeChanged();
    void isSharedByMeChanged();
    void isRootItemChanged();
    void isFolderProxyChanged();
    void canEditContentChanged();
    void canEditNameChanged();
    void nameChanged();
    void isDeletedChanged();
    void isHiddenChanged();
    void isStarredChanged();
    void aclsChanged();
    void aclFeedChanged();
    void aclFetchTicketChanged();
    void aclFetchErrorChanged();
    void updatingACLsChanged();
    void ownerEmailChanged();
    void canEditACLsChanged();
    void syncStatusStringChanged();
    void smartSyncStatusChanged();
    void displayNameChanged();
    void displayIconChanged();
    void displaySizeChanged();
    void updatedDateChanged();
    void editedDateChanged();
    void publishedDateChanged();
    void editedDisplayDateChanged();
    void authorNamesStringChanged();
    void contributorNamesStringChanged();
    void folderNamesStringChanged();
    void syncedUpdatedDateChanged();
    void syncedUpdatedDatesForCacheFormatsChanged();
    void serverUpdatedDateChanged();
    void identifierChanged();
    void fileChangeChanged();
    void worksheetsFeedChanged();
    void worksheetsFeedFetchTicketChanged();
    void worksheetsFeedFetchErrorChanged();
    void requestsQueueChanged();
    void hasRequestsChanged();
    void currentRequestIdentifierChanged();
    void currentRequestTicketChanged();
    void transferErrorChanged();
    void systemEnteredInSleepWhileTransferringChanged();
    void conflictActionChanged();
    void syncOptionChanged();
    void autoSyncChanged();
    void syncCanceledChanged();
    void allowConversionChanged();
    void initialSizeChanged();
    void initialModificationDateChanged();
    void shouldSyncChanged();
    void metaDataChanged();
    // Local and server revisions.
    void createdRevisionsChanged();
    void createdRevisionsCountChanged();
    void lastRevisionChanged();
    void persistentRevisionsChanged();
    void revisionsChanged();
    void revisionFeedChanged();
    void updatingRevisionsChanged();
    void revisionFetchTicketChanged();
    void revisionFetchErrorChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    QGDataEntryDocBaseProxy();
    void didChange(const QString &key);
    void dictionaryKeyChanged(const QString &prefix, const QString &key);
    void requestsQueueDidChange();
    QString titleExtension() const;
    // Sets a label on the current entry at once and announces it.
    void setEntryFlag(const QString &key, bool on);
    // The sync state of a path the document no longer has.
    void purgeSyncStateForRelativePath(const QString &path);
    // Stops the document's download and transfers, and drops its pair.
    void stopTransfersForLocalCache();
    // Every other document whose entry lies in this one's (children), or in which this one's lies (parents).
    QList<QGDocProxyPtr> relativesIncludeDeleted(bool includeDeleted, bool children) const;
    void queueRootRequest(bool moveToRoot, QGDocumentCallback finished);
    // setName() (`keepExtension`) and setExactName().
    void renameTo(const QString &name, bool keepExtension, QGDocumentCallback finished);
    void setFlag(const QString &flagKey, bool on, QGDocumentCallback finished);
    GDataEntryDocBasePtr entryForFlagRequest(const QString &flagKey, const QVariantMap &userInfo) const;
    void flagRequestDidFinish(const QString &flagKey, const GDataEntryDocBasePtr &entry, const QCError &error, const QGDocumentCallback &finished);
    static void setFlagOfProxies(const QString &flagKey, bool on, const QList<QGDocProxyPtr> &proxies, const QGDocumentCallback &finished);
    // Posts a failure of a document operation through the sync manager.
    void postFailure(const QCError &error, const QString &message, int level, bool withItem = true);
    void acceptVersion(unsigned action);
    using SharingEntryBuilder = GDataEntryPtr (QGDataEntryDocBaseProxy::*)(const QString &, const QVariantMap &) const;
    void queueSharingRequest(const QString &identifier, int type, const QVariantMap &userInfo, SharingEntryBuilder entryBuilder,
                             bool toAccessListFeed, QGDocumentCallback finished);
    // Announces the revision keys that follow a change of the run-time key.
    void revisionKeysChanged(const QString &propertyKey);

    QString m_resourceID;
    GDataEntryDocBasePtr m_representedObject;
    static inline std::atomic<quint64> s_savedStateChanges {0};
    // The run-time values, made with the first one set: most documents of a
    // list never have any.
    std::unique_ptr<QGPropertyDictionary> m_properties;
    QGPropertyDictionary &runtimeProperties();
    QGPropertyDictionaryPtr m_persistentProperties;
    bool m_restoringFromTrash = false;
    // Something has been connected to one of the proxy's signals: until then
    // a change notice has nobody to reach (most documents during a refresh).
    bool m_hasObservers = false;
    QPointer<QObject> m_provider;
    // What only a document being worked on needs. A list holds many
    // thousands of proxies and most never get any of it, so it is made the
    // first time something is set in it.
    struct Seldom {
        // Persistent values set while the proxy had no dictionary yet.
        QVariantMap pendingPersistentProperties;
        QList<QGEntryRequestPtr> requestsQueue;
        // The callers waiting for the end of this document's next access-list fetch.
        QList<QGDocumentCallback> aclFetchCallers;
        // A change of sharing ended while this document's fetch ran: that answer
        // may be older than the change, so the list is fetched once more.
        bool aclFetchAgain = false;
        // Set while a rename's new entry is switched in.
        bool movingSyncStateToNewPath = false;
    };
    // To read: empty values when nothing was ever set.
    const Seldom &seldom() const { return m_seldom.soFar(); }
    // To write: made on first use.
    Seldom &seldomToChange() { return m_seldom.toChange(); }
    // Gives back the room of a part that holds nothing any more.
    void releaseSeldomWhenEmpty();
    MadeOnFirstNeed<Seldom> m_seldom;
    // path() as last worked out, with what it was worked out from: the entry,
    // its identifier and title, and the defaults' generation (the cache
    // formats). A new preferred format or persistent dictionary drops it.
    struct PathCache {
        bool valid = false;
        std::weak_ptr<GDataEntryDocBase> entry;
        QString resourceID;
        QString title;
        quint64 defaultsGeneration = 0;
        QString path;
        // parentPath() of that path, worked out on first request (null until
        // then): the sync side's tables, the manager's folder of the pair and
        // the library's placeholder record all keep it, and share this one
        // string rather than each keep a copy of its own.
        QString parentPath;
    };
    mutable PathCache m_pathCache;
};
