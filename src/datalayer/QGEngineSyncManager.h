#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QGDataEntryDocBaseProxy;

// Posted with the new folder's proxy, after QGDataLayerDocumentProxyAddedNotification,
// when the server has made a folder asked for by the user.
CORDWYN_CONSTANT(QGSyncManagerFolderCreatedNotification);

// What the data layer asks of the sync engine's manager. The sync engine
// installs a factory for it (QGDataLayer::setSyncManagerFactory); the data layer
// makes the manager on first use in local mode and never in remote mode.
//
// Sync files, pairs and transfers belong to the sync engine; the data layer
// names them by a document's relative path in the library. Every operation
// beyond the first five has a default that does nothing (or answers "no"),
// so a manager implements what it keeps.
class QGEngineSyncManager {
public:
    using DocumentPtr = QSharedPointer<QGDataEntryDocBaseProxy>;
    // (document, error or null) when a copy or upload ends.
    using DocumentFinished = std::function<void(const DocumentPtr &document, const QCError &error)>;
    // (local path, document, error or null) when an upload ends.
    using UploadFinished = std::function<void(const QString &path, const DocumentPtr &document, const QCError &error)>;

    virtual ~QGEngineSyncManager() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void removeTransferForFile(const DocumentPtr &file) = 0;
    // Upload activities of the engine (placeholder proxies of uploads under way).
    virtual QList<DocumentPtr> activities() const = 0;
    virtual bool emptyingTrash() const = 0;
    // Checks the library folder against the document table (after a sign-in).
    virtual void verify() {}

    // --- errors ---
    // Hands the error, with the additional user info and at the level, to the error delegates.
    virtual void postError(const QCError &, const QVariantMap & /*additionalUserInfo*/, int /*errorLevel*/) {}

    // Starts the next queued transfer when none runs; true when one started.
    virtual bool verifyActiveTransfersList() { return false; }
    // Withdraws the document's queued or running transfer without starting the next one.
    virtual void removeFileTransferForFile(const DocumentPtr &) {}
    // The document has a transfer queued or running.
    virtual bool hasTransferForFile(const DocumentPtr &) const { return false; }
    // Moves the document's queued transfer to the index of the queue (0: next to start).
    virtual void moveTransferForFileToQueueIndex(const DocumentPtr &, int /*index*/) {}

    // --- the documents provider ---
    // Looks at these documents again (an empty list: at all of them).
    virtual void refreshFilesWithDocuments(const QList<DocumentPtr> &) {}
    // The document's file was renamed by a new preferred format: what was
    // kept under the old path goes, and the document comes back as new.
    virtual void preferredFormatChanged(const DocumentPtr &, const QString & /*oldPath*/) {}
    // Removes the document from the documents provider.
    virtual void removeDocumentFromDocumentsProvider(const DocumentPtr &) {}

    // --- sync state kept under a relative path ---
    // Removes every transfer of the path (running, queued and failed ones).
    virtual void removeFileTransfersWithRelativePath(const QString &) {}
    virtual void removeFilePairWithRelativePath(const QString &) {}
    // The documents provider's file of the path loses its synced date and leaves the provider.
    virtual void forgetDocumentsProviderFileWithRelativePath(const QString &) {}
    // After a rename: the pair and the library file move from the old path to
    // the new one, both sync files are marked added, the document is the pair's secondary file.
    virtual void rekeySyncFilesFromRelativePath(const QString & /*oldPath*/, const QString & /*newPath*/, const DocumentPtr &) {}

    // --- the library folder provider (paths relative to the library root) ---
    virtual bool libraryHasFileWithRelativePath(const QString &) const { return false; }
    virtual bool isFileReadOnly(const QString &) const { return false; }
    virtual bool isFileReadWrite(const QString &) const { return false; }
    virtual void makeFileReadOnly(const QString &) {}
    virtual void makeFileReadWrite(const QString &) {}
    virtual void moveFileAtPath(const QString & /*oldPath*/, const QString & /*newPath*/) {}
    // Removes the library file of the path from the provider and deletes it from the disk.
    virtual void removeLibraryFileAtPath(const QString &) {}

    // --- operations the interface asks for through the data layer ---
    virtual void cancelFileTransferInitializationOperations() {}
    // Queues the failed transfer kept for the path again; false when none is kept.
    virtual bool retryFailedTransferWithRelativePath(const QString &) { return false; }
    virtual bool isFailedFileUploadPendingRetry(const DocumentPtr &) const { return false; }
    virtual bool isFailedFolderUploadPendingRetry(const DocumentPtr &) const { return false; }
    virtual bool uploadQueuesAreEmpty() const { return true; }
    virtual void removeNewDocumentUploads() {}
    // The library file at the path changed outside the engine's sight: the
    // engine looks at its folder again soon.
    virtual void scheduleLibraryScanOfPath(const QString &) {}
    // The document's library file was just put there in step with the server
    // (a download made outside the engine): the engine takes it as its own.
    virtual void adoptLibraryFile(const DocumentPtr &) {}
    // The engine has taken in the document's library file as it is now and
    // has nothing of it left to send.
    virtual bool libraryFileIsSent(const DocumentPtr &) const { return true; }
    virtual void emptyTrash() {}
    // A new folder at the top of the account; null when refused at once (the
    // caller's `finished` has heard why). `finished` hears (folder, error or null).
    virtual DocumentPtr createFolderWithName(const QString &, DocumentFinished /*finished*/) { return {}; }
    // A trashed document comes back as a copy of itself; the trashed one is then deleted.
    virtual void restoreFromTrash(const DocumentPtr &) {}
    virtual bool createAsNewGoogleDocument(const DocumentPtr &, const DocumentPtr & /*destinationFolder*/, const QString & /*appendTitle*/,
                                           QCError * /*error*/)
    {
        return false;
    }
    virtual bool createAsNewOfficeDocument(const DocumentPtr &, const DocumentPtr & /*destinationFolder*/, const QString & /*appendTitle*/,
                                           QCError * /*error*/)
    {
        return false;
    }
    virtual bool uploadFileAtPath(const QString &, bool /*allowConversion*/, const QUrl & /*postURL*/, QCError * /*error*/,
                                  UploadFinished /*finished*/)
    {
        return false;
    }
    virtual bool uploadFilesAtPaths(const QStringList &, bool /*allowConversion*/, const QUrl & /*postURL*/, QCError * /*error*/,
                                    UploadFinished /*finished*/)
    {
        return false;
    }
    // `finished` hears (document, error or null) for each document.
    virtual void deleteFile(const DocumentPtr &, bool /*moveToTrash*/, DocumentFinished /*finished*/) {}
    virtual void deleteFiles(const QList<DocumentPtr> &, bool /*moveToTrash*/, DocumentFinished /*finished*/) {}
    // Fetches each document's sharing list, then trashes in one request those
    // that may go (a document the user owns and shares only when the user agrees).
    virtual void downloadACLsAndDeleteFiles(const QList<DocumentPtr> &) {}
};
