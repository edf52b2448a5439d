#pragma once

#include "datalayer/QGPropertyDictionary.h"
#include "datalayer/QGEntryRequest.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class GDataEntryDocBase;
class GDataServiceBase;
class QGRequestQueueDelegate;
class QGDataEntryDocBaseProxy;
using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;
using QGDocProxyPtr = QSharedPointer<QGDataEntryDocBaseProxy>;

CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedOldStatusKey);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyTransferProgressChangedNotificationName);
CORDWYN_CONSTANT(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName);

// The system's object for one document or folder of the account: the current
// Data API entry (`representedObject`), a dictionary of run-time state
// (`properties`) and the store's dictionary of persistent state for its
// resource identifier (`persistentProperties`, shared with the store).
//
// Proxies are shared objects: make them with create(). Every observed key is
// announced by `valueChanged(key)` ("properties.transferStatus",
// "transferStatus", "isLocal", ...) and by a signal named after the key.
//
// The per-document request queue: every server request for the document runs
// through the proxy, one at a time (see QGRequestsQueue).
class QGDataEntryDocBaseProxy : public QObject, public QEnableSharedFromThis<QGDataEntryDocBaseProxy> {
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
    void setRepresentedObject(const GDataEntryDocBasePtr &entry);
    // The one way a newer entry replaces the current one: the entry is linked
    // back to this proxy and QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName is posted.
    void switchRepresentedObject(const GDataEntryDocBasePtr &entry);

    QVariantMap properties() const { return m_properties.toVariantMap(); }
    void setProperties(const QVariantMap &properties) { m_properties.replaceAll(properties); }
    QGPropertyDictionaryPtr persistentProperties() const { return m_persistentProperties; }
    void setPersistentProperties(const QGPropertyDictionaryPtr &dictionary);
    // Asks the data layer for this identifier's dictionary in the store.
    void loadPersistentProperties();

    using QObject::setProperty;
    QVariant propertyForKey(const QString &key) const { return m_properties.value(key); }
    // A null QVariant removes the key.
    void setProperty(const QVariant &value, const QString &key) { m_properties.setValue(key, value); }
    QVariant persistentPropertyForKey(const QString &key) const;
    // Does nothing when the stored value equals `value`; lost while there is no persistent dictionary.
    void setPersistentProperty(const QVariant &value, const QString &key);

    bool restoringFromTrash() const { return m_restoringFromTrash; }
    void setRestoringFromTrash(bool value);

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
    // Opens the local copy with the handler the interface installs (none: nothing opens).
    void openLocally();
    static void setOpenLocallyHandler(std::function<void(QGDataEntryDocBaseProxy *proxy)> handler);

    // Run-time keys of the sync engine that the data layer reads.
    QString activityID() const { return propertyForKey(QStringLiteral("activityID")).toString(); }
    void setActivityID(const QString &activityID);
    QDateTime syncingUpdatedDate() const { return propertyForKey(QStringLiteral("syncingUpdatedDate")).toDateTime(); }
    void setSyncingUpdatedDate(const QDateTime &date);

    // --- kind, format and size ---
    bool isGoogleDocumentFormat() const;
    bool isOfficeDocumentFormat() const;
    bool isOpenOfficeDocumentFormat() const;
    bool isFolder() const;
    bool isDeleted() const;
    QString preferredFormat() const;
    void setPreferredFormat(const QString &format);
    QStringList supportedFormats() const;
    // The spreadsheets service for spreadsheets, else the documents service.
    GDataServiceBase *preferredService() const;
    quint64 size() const;
    // The document's place relative to the library root: "/<resource id>/<name>[.<format>]".
    QString path() const;
    QString localPath() const;
    bool isLocal() const;
    QString individualPersistentPropertiesPath() const;
    bool savePersistentProperties() const;

    static QStringList fileNameIllegalCharacters();
    static QString replacementForIllegalCharacter(const QString &character);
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
    bool hasRequests() const { return !m_requestsQueue.isEmpty(); }
    QGRequestTicketPtr currentRequestTicket() const;
    QString currentRequestIdentifier() const;
    QList<QGEntryRequestPtr> requestsQueue() const { return m_requestsQueue; }
    void setRequestsQueue(const QList<QGEntryRequestPtr> &queue);
    bool hasRequestWithIdentifier(const QString &identifier) const;
    void removeAllPendingRequestsWithIdentifier(const QString &identifier);
    void cancelAllQueuedRequests();

    // Fetches the entry again through the queue ("refreshEntryRequest").
    void refreshEntryStartNow(bool startNow, bool refreshUserSetValues);
    static void refreshEntriesForProxies(const QList<QGDocProxyPtr> &proxies, bool startNow, bool refreshUserSetValues);

    // Queue internals, used by QGRequestsQueue.
    QGEntryRequestPtr firstRequest() const { return m_requestsQueue.value(0); }
    int queuedRequestsCount() const { return static_cast<int>(m_requestsQueue.size()); }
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
    void requestsQueueChanged();
    void hasRequestsChanged();
    void currentRequestIdentifierChanged();
    void currentRequestTicketChanged();

private:
    QGDataEntryDocBaseProxy();
    void didChange(const QString &key);
    void dictionaryKeyChanged(const QString &prefix, const QString &key);
    void requestsQueueDidChange();
    QString titleExtension() const;

    QString m_resourceID;
    GDataEntryDocBasePtr m_representedObject;
    QGPropertyDictionary m_properties;
    QGPropertyDictionaryPtr m_persistentProperties;
    QMetaObject::Connection m_persistentConnection;
    bool m_restoringFromTrash = false;
    QList<QGEntryRequestPtr> m_requestsQueue;
};
