#pragma once

#include "datalayer/QGEngineServerCommands.h"

#include <QDBusConnection>
#include <QVariant>

// The engine's commands sent over the session bus to the engine's service.
// One-way commands leave without waiting; the others block the caller until
// the engine answers or the wait runs out (longer for the commands that save
// the engine's caches). A failed call (no engine, an error, a time-out, an
// answer of the wrong type) answers NO, 0 or nothing, and is logged.
class QGEngineServerBusProxy : public QGEngineServerCommands {
public:
    explicit QGEngineServerBusProxy(const QDBusConnection &connection);

    // Milliseconds a waiting command waits for its answer.
    static constexpr int DefaultTimeout = 25000;
    static constexpr int SaveTimeout = 120000;

    bool docListFeedPostLinkAvailable() override;
    void refreshDocumentsList() override;
    void reloadPersistenDocumentsList() override;
    void savePersistentDocumentsList() override;
    void emptyTrash() override;
    QVariantMap phoneHomeAnalyticsDictionary() override;
    void savePhoneHomeAnalyticsInfo() override;
    void savePersistentCaches() override;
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

    // Sends the command of that bus name with the arguments (of the bus types
    // its signature names); answers the engine's answer, invalid when none came.
    QVariant send(const QString &busName, const QVariantList &arguments, int timeout = DefaultTimeout);

private:
    QCError errorAnswer(const QString &busName, const QVariantList &arguments);

    QDBusConnection m_connection;
};
