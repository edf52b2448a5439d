#pragma once

#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGRequestQueueDelegate.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QGEngineServerBusObject;

// The engine's end of the engine connection, made by the disk helper (the
// main application never starts one). It serves the engine's commands on the
// session bus, each run on this process's own data layer, sync manager and
// sync policies, and it turns the engine's notifications and state changes
// into packed events for the main application's mirror.
//
// Documents are named by resource identifier: an identifier this engine does
// not hold names nothing, and the command then does nothing (a question
// answers NO, 0 or nothing).
class QGEngineServerConnectionController : public QObject, public QGEngineServerCommands, public QGRequestQueueDelegate {
    Q_OBJECT
public:
    // The saves and the reload one-way commands ask for are done once the
    // asks stop coming: this long after the last of them, and no later than
    // the longest wait after the first. Asked again while it waits, the work
    // is done once, so a burst of any size costs one or two of it.
    static constexpr int kFoldedWorkQuietMsec = 1000;
    static constexpr int kFoldedWorkLongestWaitMsec = 10000;

    // Becomes the request queues' delegate, so that their requests reach the mirror.
    explicit QGEngineServerConnectionController(QObject *parent = nullptr);
    ~QGEngineServerConnectionController() override;

    // Registers the engine object and its service on the session bus and
    // starts forwarding events. False (and stopped) when the bus cannot be
    // reached or another process holds the service; a second call while
    // serving does nothing.
    bool start() { return start(QDBusConnection::sessionBus()); }
    bool start(const QDBusConnection &connection);
    void stop();
    bool isServing() const { return m_connection.has_value(); }

signals:
    // A call was refused before it reached the engine (too large, unknown,
    // of the wrong types): the memory it took is free again.
    void callRefused();

public:
    // What quitting the helper means (its application's orderly terminate);
    // by default the event loop is asked to quit.
    static void setTerminateHandler(std::function<void()> handler);

    // --- the commands ---
    bool docListFeedPostLinkAvailable() override;
    void refreshDocumentsList() override;
    void reloadPersistenDocumentsList() override;
    void savePersistentDocumentsList() override;
    void emptyTrash() override;
    QVariantMap phoneHomeAnalyticsDictionary() override;
    void savePhoneHomeAnalyticsInfo() override;
    void savePersistentCaches() override;
    // Answers once the caches are saved; the helper terminates right after the answer has left.
    void savePersistentCachesAndTerminate() override;
    void setSyncOptionForDocumentWithResourceID(const QString &resourceID, unsigned syncOption) override;
    bool shouldSyncDocumentWithResourceID(const QString &resourceID) override;
    bool shouldAutomaticallySyncDocumentWithResourceID(const QString &resourceID) override;
    unsigned syncPolicyIndex() override;
    void setSyncPolicyIndex(unsigned index) override;
    unsigned syncPolicyFilesCount() override;
    void setSyncPolicyFilesCount(unsigned count) override;
    void setLocalCacheFormatForGoogleDocuments(const QString &format) override;
    void setLocalCacheFormatForGoogleSpreadsheets(const QString &format) override;
    void setLocalCacheFormatForGooglePresentations(const QString &format) override;
    void setShouldUseResumableUploads(bool use) override;
    void createFolderWithName(const QString &name) override;
    void createSubfolderWithName(const QString &name, const QString &parentResourceID) override;
    void addDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID) override;
    void addDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID) override;
    void removeDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID) override;
    void removeDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID) override;
    void renameDocumentWithResourceID(const QString &resourceID, const QString &newName) override;
    void deleteDocumentWithResourceID(const QString &resourceID) override;
    void downloadAclsAndDeleteDocumentWithResourceID(const QString &resourceID) override;
    void deleteDocumentWithResourceIDMoveToTrash(const QString &resourceID, bool moveToTrash) override;
    void deleteDocumentsWithResourceIDs(const QStringList &resourceIDs, bool moveToTrash) override;
    void undeleteDocumentWithResourceID(const QString &resourceID) override;
    void setStarredFlagForDocumentWithResourceID(const QString &resourceID, bool starred) override;
    void setStarredFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool starred) override;
    void setHiddenFlagForDocumentWithResourceID(const QString &resourceID, bool hidden) override;
    void setHiddenFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool hidden) override;
    QCError uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL) override;
    QCError uploadFilesAtPathsDestinationFolderResourceID(const QStringList &paths, const QString &destinationFolderResourceID,
                                                          bool allowConversion) override;
    QCError uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL) override;
    void createAsNewOfficeDocumentForDocumentWithResourceID(const QString &resourceID, const QString &destinationFolderResourceID,
                                                            const QString &appendTitle) override;
    void createAsNewGoogleDocumentForDocumentWithResourceID(const QString &resourceID, const QString &destinationFolderResourceID,
                                                            const QString &appendTitle) override;
    void removeTransferForDocumentWithResourceID(const QString &resourceID) override;
    void removeTransferForDocumentWithActivityID(const QString &activityID) override;
    void removeNewDocumentUploads() override;
    bool uploadQueuesAreEmpty() override;
    bool isFailedFileUploadPendingRetry(const QString &activityID) override;
    bool isFailedFolderUploadPendingRetry(const QString &activityID) override;
    int numberOfAllQueuedRequestsWithIdentifier(const QString &identifier) override;

    // --- the request queues' delegate ---
    void addedRequestWithIdentifier(const QString &identifier) override;
    void removedRequestWithIdentifier(const QString &identifier) override;

private:
    // Work one-way commands ask for (see kFoldedWorkQuietMsec).
    enum PendingWork : unsigned { SaveDocumentsList = 1u << 0, SaveAnalytics = 1u << 1, ReloadDocumentsList = 1u << 2 };
    void performSoon(PendingWork work);
    void performPendingWork();
    static void saveDocumentsListNow();
    static void saveAnalyticsNow();
    static void reloadDocumentsListNow();
    void refusedAtTheDoor(const QString &why);

    void observeEngine();
    void stopObservingEngine();
    void observeSyncManager();
    // One batch as the bus signal; called on the batch writer's thread.
    static void sendBatch(QDBusConnection connection, const QVariantList &entries);
    // The proxy of a known identifier; null for an empty or unknown one.
    static QGDocProxyPtr knownDocument(const QString &resourceID);
    static QList<QGDocProxyPtr> knownDocuments(const QStringList &resourceIDs);
    static std::shared_ptr<class GDataEntryFolderDoc> knownFolderEntry(const QString &resourceID);
    void createAsNew(bool googleDocument, const QString &resourceID, const QString &destinationFolderResourceID, const QString &appendTitle);
    static void postError(const QCError &error, const QString &message, const QVariant &item);

    std::optional<QDBusConnection> m_connection;
    QGEngineServerBusObject *m_busObject = nullptr;
    QList<QMetaObject::Connection> m_engineConnections;
    QMetaObject::Connection m_emptyingTrashConnection;
    unsigned m_pendingWork = 0;
    QTimer m_pendingWorkTimer;
    QElapsedTimer m_pendingWorkSince;
};
