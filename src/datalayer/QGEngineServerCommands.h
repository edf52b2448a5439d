#pragma once

#include "foundation/QCError.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The commands a mirror data layer (remote mode) sends to the engine that runs
// in the disk helper. The engine connection's client provides the object; while
// no connection exists the data layer has none and every command does nothing.
//
// Documents are named by resource identifier. Commands without an answer are
// one-way; the defaults do nothing and answer NO, so a connection implements
// what it carries.
class QGEngineServerCommands {
public:
    virtual ~QGEngineServerCommands() = default;

    virtual bool docListFeedPostLinkAvailable() = 0;
    virtual void removeTransferForDocumentWithResourceID(const QString &resourceID) = 0;
    virtual void removeTransferForDocumentWithActivityID(const QString &activityID) = 0;

    virtual void refreshDocumentsList() {}
    virtual void renameDocumentWithResourceID(const QString & /*resourceID*/, const QString & /*newName*/) {}
    virtual void setHiddenFlagForDocumentWithResourceID(const QString &, bool) {}
    virtual void setStarredFlagForDocumentWithResourceID(const QString &, bool) {}
    virtual void setHiddenFlagForDocumentsWithResourceIDs(const QStringList &, bool) {}
    virtual void setStarredFlagForDocumentsWithResourceIDs(const QStringList &, bool) {}

    virtual bool uploadQueuesAreEmpty() { return false; }
    virtual void removeNewDocumentUploads() {}
    virtual void emptyTrash() {}
    virtual void createFolderWithName(const QString &) {}
    virtual void deleteDocumentWithResourceID(const QString &, bool /*moveToTrash*/) {}
    virtual void deleteDocumentsWithResourceIDs(const QStringList &, bool /*moveToTrash*/) {}
    virtual void createAsNewGoogleDocumentForDocumentWithResourceID(const QString &, const QString & /*destinationFolderResourceID*/,
                                                                    const QString & /*appendTitle*/)
    {
    }
    virtual void createAsNewOfficeDocumentForDocumentWithResourceID(const QString &, const QString & /*destinationFolderResourceID*/,
                                                                    const QString & /*appendTitle*/)
    {
    }
    // Wait for the engine; the second answers the upload's error (null on success).
    virtual void uploadFileAtPath(const QString &, bool /*allowConversion*/, const QUrl & /*postURL*/) {}
    virtual QCError uploadFilesAtPaths(const QStringList &, bool /*allowConversion*/, const QUrl & /*postURL*/) { return {}; }
    // Folder operations, the folder and the documents named by resource identifier.
    virtual void createSubfolderWithName(const QString & /*name*/, const QString & /*parentResourceID*/) {}
    virtual void addDocumentWithResourcID(const QString & /*resourceID*/, const QString & /*folderResourceID*/) {}
    virtual void removeDocumentWithResourcID(const QString & /*resourceID*/, const QString & /*folderResourceID*/) {}
    virtual void addDocumentsWithResourceIDs(const QStringList &, const QString & /*folderResourceID*/) {}
    virtual void removeDocumentsWithResourceIDs(const QStringList &, const QString & /*folderResourceID*/) {}
    // Waits for the engine and answers the error of the upload into the folder (null on success).
    virtual QCError uploadFilesAtPathsDestinationFolderResourceID(const QStringList &, const QString & /*destinationFolderResourceID*/,
                                                                  bool /*allowConversion*/)
    {
        return {};
    }
    virtual void undeleteDocumentWithResourceID(const QString &) {}
    virtual bool isFailedFileUploadPendingRetry(const QString & /*activityID*/) { return false; }
    virtual bool isFailedFolderUploadPendingRetry(const QString & /*activityID*/) { return false; }
    virtual void setLocalCacheFormatForGoogleDocuments(const QString &) {}
    virtual void setLocalCacheFormatForGoogleSpreadsheets(const QString &) {}
    virtual void setLocalCacheFormatForGooglePresentations(const QString &) {}
    virtual void setSyncOptionForDocumentWithResourceID(const QString &, unsigned /*syncOption*/) {}
    // The engine's sync decisions for its own document of that identifier (none: no).
    virtual bool shouldSyncDocumentWithResourceID(const QString &) { return false; }
    virtual bool shouldAutomaticallySyncDocumentWithResourceID(const QString &) { return false; }
};
