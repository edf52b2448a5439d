// Uploads of dropped folders: the folder is made on the server, then its
// visible entries follow into it as uploads of their own, one level at a time.

#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncManagerPrivate.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace QGSyncManagerPrivate;

// An insert request creates the folder, and its answer decides what follows. setupFolder names the
// entry from the last part of the cleaned local path, uploadFolder sends it, and
// folderUploadFinished sorts the result into success, wait for retry, or failed. Only success
// leads on to uploadFolderContents, which needs the created entry as the parent for what it finds
// on disk. The document carries the local path between the steps as a property, so that must be
// set before uploadFolder runs.
bool QGSyncManager::setupFolder(const GDataEntryDocBasePtr &entry, const QString &path, QCError *)
{
    const QString name = QCPathUtils::lastPathComponent(QDir::cleanPath(path));
    entry->setTitleWithString(name);
    entry->setUploadSlug(name);
    return true;
}

// Returns once the request is started; the outcome reaches folderUploadFinished through the
// callback.
void QGSyncManager::uploadFolder(const QGDocProxyPtr &document, const QUrl &postURL)
{
    const QString path = document->propertyForKey(kUploadPathKey).toString();
    // A folder has no content: one plain insert, never the resumable session.
    QCLOG(1, QStringLiteral("Uploading document to post URL: %1").arg(postURL.toString()));
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString root = dataLayer.docListFeed() ? dataLayer.docListFeed()->postLink().href() : QString();
    const QString target = postURL.toString();
    // The top of the account is recognised by its post link, with or without a query: for a root
    // R, both R and R?x=1 match, but R/x does not. Without a loaded feed, root is empty and the
    // answer is false, where startsWith alone could mislead.
    const bool rootFolder = !root.isEmpty() && (target == root || target.startsWith(root + QLatin1Char('?')));

    const QPointer<QGSyncManager> self(this);
    // Held weakly so that the waiting callback does not itself keep the document alive; the
    // manager is guarded likewise, since either may be gone when the answer comes.
    const QWeakPointer<QGDataEntryDocBaseProxy> weakDocument = document;
    const GDataServiceTicketPtr ticket = dataLayer.docsService()->fetchEntryByInsertingEntry(
        document->representedObject(), postURL, this,
        [self, weakDocument, path, rootFolder](const GDataServiceTicketPtr &done, const GDataEntryPtr &answer, const QCError &failure) {
            if (!self)
                return;
            // The ticket names the upload; the document travels along for an
            // answer that would come before the ticket was labelled.
            const QGDocProxyPtr labelled = done ? done->propertyForKey(kDocProxyKey).value<QGDocProxyPtr>() : QGDocProxyPtr();
            const QGDocProxyPtr target = labelled ? labelled : weakDocument.toStrongRef();
            if (!target)
                return;
            if (labelled) {
                // Clearing the labels releases the ticket's hold on the document; the local
                // pointer keeps it alive for the call below.
                done->setProperty(QVariant(), kDocProxyKey);
                done->setProperty(QVariant(), kUploadPathKey);
                done->setProperty(QVariant(), kIsRootFolderUploadKey);
            }
            self->folderUploadFinished(target, path, rootFolder, answer, failure);
        });
    uploadSent(document, path, ticket);
    // A ticket that has already called back has had its labels cleared, and must not get this one
    // afterwards.
    if (ticket && !ticket->hasCalledCallback())
        ticket->setProperty(rootFolder, kIsRootFolderUploadKey);
}

void QGSyncManager::folderUploadFinished(const QGDocProxyPtr &document, const QString &path, bool rootFolder, const GDataEntryPtr &answer,
                                         const QCError &error)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Done before the outcome is known, so that neither branch leaves the document listed as an
    // upload under way.
    document->setUploadTicket(QVariant());
    removeFileUpload(document);
    removeRunningFileUpload(document);
    const auto created = std::dynamic_pointer_cast<GDataEntryFolderDoc>(answer);
    QCError failure = error;
    // An answer that is missing, of another type or without a resource ID counts as a failure too,
    // but an error already reported is kept.
    if (failure.isNull() && (!created || created->resourceID().isEmpty()))
        failure = uploadRefusal(QStringLiteral("The server gave no folder for the upload of %1.").arg(path));

    if (failure.isNull()) {
        // The contents are still found through the path parameter. The failure branch leaves both
        // properties in place, and uploadFolder reads the path from there.
        document->setProperty(QVariant(), kUploadPathKey);
        document->setProperty(QVariant(), kPostURLKey);
        document->setTransferError(QCError());
        document->setResourceID(created->resourceID());
        document->setTransferStatus(QGDataEntryDocBaseProxy::Uploaded);
        document->switchRepresentedObject(created);
        if (rootFolder)
            document->setIsRootFolderProxy(true);
        // Added before the notification is posted, so that observers can already find the document
        // in the data layer.
        dataLayer.addDocProxy(document);
        dataLayer.delayedRefreshDocumentList();
        NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, document.get());
        uploadFolderContents(created, path, document->allowConversion());
        for (const QGDocProxyPtr &parent : document->parentsIncludeDeleted(true))
            parent->refreshEntryStartNow(false);
        document->refreshEntryFromFeedURL(dataLayer.rootDocsFeedURL(), false);
        checkUploadQueues();
        return;
    }

    QCLOG(2, QStringLiteral("Error occurred while uploading file with name: %1. Error: %2.").arg(document->identifier(), failure.localizedDescription()));
    // Sleep is noted on the document or on the manager; either one makes any error count as a
    // network loss, whatever its code.
    const bool sleepCaused = document->systemEnteredInSleepWhileTransferring() || m_systemIsSleeping;
    const bool networkLoss = isNetworkLoss(failure) || sleepCaused;
    document->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
    const QVariantMap userInfo = QCError::userInfoWithMessage(kFolderUploadFailed, QVariant::fromValue(document));
    // Set before the parking below, which hands this same error to the other active uploads.
    document->setTransferError(QCError::errorWithError(failure, userInfo, 0));
    if (networkLoss) {
        // Cleared once read, or a later, unrelated failure would be blamed on this sleep.
        document->setSystemEnteredInSleepWhileTransferring(false);
        // The folder goes again first, then whatever waited with it.
        parkActiveUploadsForRetry(document->transferError());
        // Removing first keeps the document in the list once: with A, B waiting and B failing
        // again, the order becomes B, A.
        m_failedFolderUploadsPendingRetry.removeAll(document);
        m_failedFolderUploadsPendingRetry.prepend(document);
        uploadListChanged(QStringLiteral("failedFolderUploadsPendingRetry"));
        scheduleUploadRetry();
        m_networkWasDisconnectedWhileUploading = true;
    } else if (!m_failedFolderUploads.contains(document)) {
        // Other errors schedule no retry here; the document is only kept in the failed list, once.
        m_failedFolderUploads.append(document);
        uploadListChanged(QStringLiteral("failedFolderUploads"));
    }
    postError(failure, userInfo, sleepCaused ? 0 : 1);
    checkUploadQueues();
}

void QGSyncManager::uploadFolderContents(const std::shared_ptr<GDataEntryFolderDoc> &folder, const QString &path, bool allowConversion)
{
    // Hidden entries stay behind; links are not followed, so nothing outside
    // the dropped tree is uploaded and a link to a parent cannot loop.
    const QFileInfoList listing =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    // Holds only what passes every check below: from a folder "a", a readable "b.txt" and a link
    // "c", at most "a" and "b.txt" remain, and "c" is reported.
    QStringList accepted;
    for (const QFileInfo &item : listing) {
        // The listing already omits what the platform calls hidden; this also drops dot names
        // where a leading dot does not hide a file.
        if (item.fileName().startsWith(QLatin1Char('.')))
            continue;
        const QString itemPath = item.absoluteFilePath();
        // The link test comes first because isDir() looks through a link, so a linked folder would
        // otherwise pass as a real one.
        QString message;
        if (item.isSymLink())
            message = QStringLiteral("Upload Failed: %1 is a link; links are not followed").arg(itemPath);
        else if (!item.isDir() && !item.isReadable())
            message = QStringLiteral("cannot read file %1").arg(itemPath);
        else
            message = uploadRefusalMessageForPath(itemPath);
        if (!message.isEmpty()) {
            // One item that cannot go does not hold back the others.
            QCLOG(2, message);
            postError(uploadRefusal(message), QCError::userInfoWithMessage(kFileUploadFailed), 1);
            continue;
        }
        // Folders skip the file check, which also depends on whether conversion is allowed.
        if (item.isDir() || !refuseArbitraryFile(itemPath, allowConversion))
            accepted.append(itemPath);
    }
    // An empty folder, or one with nothing acceptable, is still a finished upload.
    if (accepted.isEmpty())
        return;
    QCError error;
    // A failure here is only logged: the folder exists on the server by now and stays marked as
    // uploaded.
    if (!QGFolderEntryExtensions::uploadFilesFromLocalPaths(folder, accepted, allowConversion, nullptr, &error))
        QCLOG(2, QStringLiteral("The contents of %1 were not uploaded: %2").arg(path, error.localizedDescription()));
}
