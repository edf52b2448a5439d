#pragma once

#include "foundation/QCError.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// The commands a mirror data layer (remote mode) sends to the engine that runs
// in the disk helper. The engine connection's client provides the object; while
// no connection exists the data layer has none and every command does nothing.
//
// Documents are named by resource identifier, uploads without one by activity
// identifier. Commands without an answer are one-way; the others wait for the
// engine. The defaults do nothing and answer NO, 0 or nothing, so an
// implementation carries what it needs.
class QGEngineServerCommands {
public:
    virtual ~QGEngineServerCommands() = default;

    // --- the document list and the engine's state ---
    virtual bool docListFeedPostLinkAvailable() = 0;
    virtual void refreshDocumentsList() {}
    virtual void reloadPersistenDocumentsList() {}
    virtual void savePersistentDocumentsList() {}
    virtual void emptyTrash() {}
    // The engine's usage counters (empty when it collects none).
    virtual QVariantMap phoneHomeAnalyticsDictionary() { return {}; }
    virtual void savePhoneHomeAnalyticsInfo() {}
    // Wait until the engine has saved its list and counters (and, for the second, is about to quit).
    virtual void savePersistentCaches() {}
    virtual void savePersistentCachesAndTerminate() {}

    // --- sync options, policies and formats ---
    virtual void setSyncOptionForDocumentWithResourceID(const QString &, unsigned /*syncOption*/) {}
    // The engine's sync decisions for its own document of that identifier (none: no).
    virtual bool shouldSyncDocumentWithResourceID(const QString &) { return false; }
    virtual bool shouldAutomaticallySyncDocumentWithResourceID(const QString &) { return false; }
    virtual unsigned syncPolicyIndex() { return 0; }
    virtual void setSyncPolicyIndex(unsigned) {}
    virtual unsigned syncPolicyFilesCount() { return 0; }
    virtual void setSyncPolicyFilesCount(unsigned) {}
    virtual void setLocalCacheFormatForGoogleDocuments(const QString &) {}
    virtual void setLocalCacheFormatForGoogleSpreadsheets(const QString &) {}
    virtual void setLocalCacheFormatForGooglePresentations(const QString &) {}
    virtual void setShouldUseResumableUploads(bool) {}

    // --- folders ---
    virtual void createFolderWithName(const QString &) {}
    virtual void createSubfolderWithName(const QString & /*name*/, const QString & /*parentResourceID*/) {}
    virtual void addDocumentWithResourcID(const QString & /*resourceID*/, const QString & /*folderResourceID*/) {}
    virtual void addDocumentsWithResourceIDs(const QStringList &, const QString & /*folderResourceID*/) {}
    virtual void removeDocumentWithResourcID(const QString & /*resourceID*/, const QString & /*folderResourceID*/) {}
    virtual void removeDocumentsWithResourceIDs(const QStringList &, const QString & /*folderResourceID*/) {}

    // --- one document's changes ---
    virtual void renameDocumentWithResourceID(const QString & /*resourceID*/, const QString & /*newName*/) {}
    // To the trash, as the document's own delete action does.
    virtual void deleteDocumentWithResourceID(const QString &) {}
    // To the trash once the sharing list says whether others lose the document.
    virtual void downloadAclsAndDeleteDocumentWithResourceID(const QString &) {}
    virtual void deleteDocumentWithResourceIDMoveToTrash(const QString &, bool /*moveToTrash*/) {}
    virtual void deleteDocumentsWithResourceIDs(const QStringList &, bool /*moveToTrash*/) {}
    virtual void undeleteDocumentWithResourceID(const QString &) {}
    virtual void setStarredFlagForDocumentWithResourceID(const QString &, bool) {}
    virtual void setStarredFlagForDocumentsWithResourceIDs(const QStringList &, bool) {}
    virtual void setHiddenFlagForDocumentWithResourceID(const QString &, bool) {}
    virtual void setHiddenFlagForDocumentsWithResourceIDs(const QStringList &, bool) {}

    // --- uploads and copies ---
    // Wait for the engine and answer the upload's error (null on success).
    virtual QCError uploadFilesAtPaths(const QStringList &, bool /*allowConversion*/, const QUrl & /*postURL*/) { return {}; }
    virtual QCError uploadFilesAtPathsDestinationFolderResourceID(const QStringList &, const QString & /*destinationFolderResourceID*/,
                                                                  bool /*allowConversion*/)
    {
        return {};
    }
    virtual QCError uploadFileAtPath(const QString &, bool /*allowConversion*/, const QUrl & /*postURL*/) { return {}; }
    virtual void createAsNewOfficeDocumentForDocumentWithResourceID(const QString &, const QString & /*destinationFolderResourceID*/,
                                                                    const QString & /*appendTitle*/)
    {
    }
    virtual void createAsNewGoogleDocumentForDocumentWithResourceID(const QString &, const QString & /*destinationFolderResourceID*/,
                                                                    const QString & /*appendTitle*/)
    {
    }

    // --- transfers and queues ---
    virtual void removeTransferForDocumentWithResourceID(const QString &resourceID) = 0;
    virtual void removeTransferForDocumentWithActivityID(const QString &activityID) = 0;
    virtual void removeNewDocumentUploads() {}
    virtual bool uploadQueuesAreEmpty() { return false; }
    virtual bool isFailedFileUploadPendingRetry(const QString & /*activityID*/) { return false; }
    virtual bool isFailedFolderUploadPendingRetry(const QString & /*activityID*/) { return false; }
    virtual int numberOfAllQueuedRequestsWithIdentifier(const QString &) { return 0; }
};
