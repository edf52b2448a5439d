// Housekeeping on the server: new folders, deletes (one or a batch), the
// trash emptied, documents restored from it, and every new upload dropped.

#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncManagerPrivate.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQuery.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "datalayer/QGRequestsQueue.h"
#include "foundation/QCLogger.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace QGSyncManagerPrivate;

namespace {

// Names the queued delete requests, single and batch alike.
const QString kDeleteRequest = QStringLiteral("deleteRequest");
// Carries the kind of delete through the request's user info, so that deleteRequestDidFinish knows
// which of the two has ended.
const QString kMoveToTrashKey = QStringLiteral("moveToTrash");
const QString kCreatingFolderFailed = QStringLiteral("Creating new folder failed.");
const QString kDeletingDocumentFailed = QStringLiteral("Deleting document failed.");
const QString kEmptyingTrashFailed = QStringLiteral("Emptying trash failed.");
const QString kUndeletingDocumentFailed = QStringLiteral("Undeleting document failed.");

// The document a delete request names: its own, or the batch's line.
QGDocProxyPtr deletedDocument(const QVariantMap &userInfo)
{
    return QGRequestsQueue::proxyForUserInfo(userInfo, kDocProxyKey);
}

} // namespace

// ---------------------------------------------------------------- folders

QGDocProxyPtr QGSyncManager::createFolderWithName(const QString &name, DocumentFinished finished)
{
    // The proxy returned on success is provisional: createFolderFinished gives it its resource ID
    // and adds it to the data layer once the server has confirmed the folder. A refusal calls
    // finished before this returns, with a null document, and returns null as well.
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer.docListFeed();
    const QUrl postURL = feed ? QUrl(feed->postLink().href()) : QUrl();
    // Without a feed the address is empty too, so a document list not yet loaded is reported in
    // the same way as being offline.
    if (!dataLayer.networkCommunicationAllowed() || postURL.isEmpty()) {
        const QCError error = QGErrorExtensions::offlineError(kCreatingFolderFailed);
        postError(error, QCError::userInfoWithMessage(kCreatingFolderFailed), 1);
        if (finished)
            finished({}, error);
        return {};
    }
    const QGDocProxyPtr folder = QGFolderEntryExtensions::newFolderProxy(name);
    // The answer may come after the manager is gone. The guarded pointer is then null, and neither
    // createFolderFinished nor finished is called.
    const QPointer<QGSyncManager> self(this);
    dataLayer.docsService()->fetchEntryByInsertingEntry(
        folder->representedObject(), postURL, this, [self, folder, finished](const GDataServiceTicketPtr &, const GDataEntryPtr &answer, const QCError &error) {
            if (self)
                self->createFolderFinished(folder, answer, error, finished);
        });
    return folder;
}

void QGSyncManager::createFolderFinished(const QGDocProxyPtr &folder, const std::shared_ptr<GDataEntryBase> &answer, const QCError &error,
                                         const DocumentFinished &finished)
{
    // Null for a missing answer as well as for an entry of another kind, so the one check below
    // covers both.
    const auto created = std::dynamic_pointer_cast<GDataEntryFolderDoc>(answer);
    // An answer without an error still counts as a failure when it holds no folder or a folder
    // without a resource ID, because the proxy would have no ID to be found by.
    QCError failure = error;
    if (failure.isNull() && (!created || created->resourceID().isEmpty()))
        failure = QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {{NSLocalizedDescriptionKey, QStringLiteral("The server answered no folder")}});
    if (!failure.isNull()) {
        QCLOG(2, QStringLiteral("Error occurred while creating folder with name: %1. Error: %2.").arg(folder->identifier(), failure.localizedDescription()));
        postError(failure, QCError::userInfoWithMessage(kCreatingFolderFailed, QVariant::fromValue(folder)), 1);
    } else {
        // The ID and the server's entry are set before the folder enters the data layer, and both
        // notifications come last, so an observer that looks the folder up finds it complete.
        folder->setResourceID(created->resourceID());
        folder->switchRepresentedObject(created);
        folder->setIsRootFolderProxy(true);
        QGDataLayer::sharedDataLayer().addDocProxy(folder);
        NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, folder.get());
        NotificationCenter::defaultCenter().post(QGSyncManagerFolderCreatedNotification, folder.get());
    }
    // Called on success and on failure. A failure here still passes the provisional folder, unlike
    // the offline refusal, which passes null.
    if (finished)
        finished(folder, failure);
}

// ---------------------------------------------------------------- deletes

void QGSyncManager::addFileDelete(const QGDocProxyPtr &document)
{
    // A document is in the list at most once, and adding it again announces nothing.
    if (m_activeFileDeletes.contains(document))
        return;
    m_activeFileDeletes.append(document);
    uploadListChanged(QStringLiteral("activeFileDeletes"));
}

void QGSyncManager::removeFileDelete(const QGDocProxyPtr &document)
{
    // The list is announced as changed only when something was taken out, so the end of a delete
    // that was not listed stays silent.
    if (m_activeFileDeletes.removeAll(document) > 0)
        uploadListChanged(QStringLiteral("activeFileDeletes"));
}

// Queues the delete of one document, to the trash or for good. The outcome comes through
// deleteRequestDidFinish. finished is called at once when offline, and not at all for a null
// document or one already being deleted, so a caller must not wait for it in those two cases.
void QGSyncManager::deleteFile(const QGDocProxyPtr &document, bool moveToTrash, DocumentFinished finished)
{
    if (!document)
        return;
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(kDeletingDocumentFailed);
        postError(error, QCError::userInfoWithMessage(kDeletingDocumentFailed, QVariant::fromValue(document)), 1);
        if (finished)
            finished(document, error);
        return;
    }
    if (isActiveFileDelete(document))
        return;
    // Taken before the request is queued and handed to it as the documents the delete affects;
    // parents that are themselves deleted are included.
    const QList<QGDocProxyPtr> parents = document->parentsIncludeDeleted(true);
    // The callbacks below get only this map back, so it holds what they need: the document and the
    // kind of delete.
    const QVariantMap userInfo = {{kDocProxyKey, QVariant::fromValue(document)}, {kMoveToTrashKey, moveToTrash}};
    const QPointer<QGSyncManager> self(this);
    QGEntryRequest::URLBuilder url;
    // Stays empty for a move to the trash. Only a delete for good needs an address of its own,
    // with the extra parameter that URLForDeleteRequest adds.
    if (!moveToTrash) {
        url = [self](const QString &identifier, const QVariantMap &info) { return self ? self->URLForDeleteRequest(identifier, info) : QUrl(); };
    }
    // Entry and address are passed as callbacks, so they are built from the document's entry as it
    // is when they are called, not as it is now. Once the manager is gone they give null and an
    // empty address.
    document->queueRequestWithIdentifier(
        kDeleteRequest, QGEntryRequest::Delete, userInfo, parents,
        [self](const QString &identifier, const QVariantMap &info) { return self ? self->entryForDeleteRequest(identifier, info) : nullptr; },
        url,
        [self, finished](const QString &, const GDataEntryDocBasePtr &, const QVariantMap &info, const QCError &error) {
            if (self)
                self->deleteRequestDidFinish(deletedDocument(info), info.value(kMoveToTrashKey).toBool(), error, finished);
        },
        false);
    // Only an unshared document moved to the trash keeps its proxy after the delete, so only then
    // is its own entry refreshed. In the other cases deleteRequestDidFinish removes the proxy.
    if (moveToTrash && !document->isShared())
        document->refreshEntryStartNow(false);
    addFileDelete(document);
}

// Does for a list what deleteFile does for one document, with as few requests as the batch limit
// allows. Each document still gets its own call of deleteRequestDidFinish, and through it of
// finished, as the batch reports line by line.
void QGSyncManager::deleteFiles(const QList<QGDocProxyPtr> &documents, bool moveToTrash, DocumentFinished finished)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(kDeletingDocumentFailed);
        postError(error, QCError::userInfoWithMessage(kDeletingDocumentFailed), 1);
        // Refused at once: the caller hears each document now, so nothing waits for an answer.
        if (finished) {
            for (const QGDocProxyPtr &document : documents) {
                if (document)
                    finished(document, error);
            }
        }
        return;
    }
    QList<QGDocProxyPtr> batch;
    QList<QGDocProxyPtr> affected;
    for (const QGDocProxyPtr &document : documents) {
        // Null, already running and repeated documents are left out without a call of finished:
        // the list A, A, null gives a batch of A alone.
        if (!document || isActiveFileDelete(document) || batch.contains(document))
            continue;
        batch.append(document);
        // Two documents in the same folder add that folder twice; the refresh list below takes the
        // repeats out.
        affected.append(document->parentsIncludeDeleted(true));
        addFileDelete(document);
    }
    // In a batch the kind of delete is a parameter of the whole request, not of each document's
    // address, so one batch cannot mix the two kinds.
    const QVariantMap customParameters = moveToTrash ? QVariantMap() : QVariantMap{{QStringLiteral("delete"), QStringLiteral("true")}};
    const QPointer<QGSyncManager> self(this);
    // The service takes a limited number of entries per batch: a larger
    // delete goes as several batches, each queued like the first.
    for (qsizetype start = 0; start == 0 || start < batch.size(); start += QGRequestsQueue::MaximumBatchEntries) {
        // With one document more than the maximum, the first turn takes the full maximum and the
        // second starts there and takes the one left, as mid stops at the end of the list. Each
        // batch is given the affected parents of the whole delete, not only those of its own part.
        QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
            kDeleteRequest, QGEntryRequest::Delete, {{kMoveToTrashKey, moveToTrash}}, batch.mid(start, QGRequestsQueue::MaximumBatchEntries), affected,
            [self](const QString &identifier, const QVariantMap &info) { return self ? self->entryForDeleteRequest(identifier, info) : nullptr; },
            [self, finished](const QString &, const GDataEntryDocBasePtr &, const QVariantMap &info, const QCError &error) {
                if (self)
                    self->deleteRequestDidFinish(deletedDocument(info), info.value(kMoveToTrashKey).toBool(), error, finished);
            },
            QUrl(), customParameters, false);
    }
    // Collects each proxy to refresh once: first the unshared documents going to the trash, then
    // the parents. A parent that is itself being trashed is already in the list and is not added
    // again.
    QList<QGDocProxyPtr> refresh;
    if (moveToTrash) {
        for (const QGDocProxyPtr &document : std::as_const(batch)) {
            if (!document->isShared())
                refresh.append(document);
        }
    }
    for (const QGDocProxyPtr &parent : std::as_const(affected)) {
        if (!refresh.contains(parent))
            refresh.append(parent);
    }
    QGDataEntryDocBaseProxy::refreshEntriesForProxies(refresh, false);
}

// Builds the entry to send for a delete, for single and batch requests. Gives null when the
// document or its entry is missing.
GDataEntryDocBasePtr QGSyncManager::entryForDeleteRequest(const QString &, const QVariantMap &userInfo) const
{
    const QGDocProxyPtr document = deletedDocument(userInfo);
    const GDataEntryDocBasePtr current = document ? document->representedObject() : nullptr;
    if (!current)
        return nullptr;
    // A copy, because the link added below must not end up in the entry the document itself shows.
    auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(current->copy());
    // Falls back on the entry's own address, the same choice that URLForDeleteRequest makes.
    if (entry && entry->editLink().href().isEmpty())
        entry->addLink(GDataLink(QStringLiteral("edit"), QString(), entry->selfLink().href()));
    return entry;
}

// Gives the address of a delete for good. The edit link comes first, then the self link; with
// neither, or without an entry, the result is an empty address.
QUrl QGSyncManager::URLForDeleteRequest(const QString &, const QVariantMap &userInfo) const
{
    const QGDocProxyPtr document = deletedDocument(userInfo);
    const GDataEntryDocBasePtr entry = document ? document->representedObject() : nullptr;
    if (!entry)
        return {};
    const QString href = entry->editLink().href().isEmpty() ? entry->selfLink().href() : entry->editLink().href();
    if (href.isEmpty())
        return {};
    // The delete parameter is the whole difference from a move to the trash; without it the
    // document would only be trashed.
    GDataQuery query = GDataQuery::queryWithFeedURL(QUrl(href));
    query.addCustomParameterWithName(QStringLiteral("delete"), QStringLiteral("true"));
    return query.URL();
}

// The common end of single and batch deletes, called once for each document. On an error the proxy
// and its properties stay as they were; on success the document is either marked as trashed or
// removed from the data layer.
void QGSyncManager::deleteRequestDidFinish(const QGDocProxyPtr &document, bool moveToTrash, const QCError &error, const DocumentFinished &finished)
{
    if (!document)
        return;
    // Comes first, on success and failure alike: a document left in the list would make deleteFile
    // ignore the next attempt, even one started from finished.
    removeFileDelete(document);
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (!error.isNull()) {
        QCLOG(2, QStringLiteral("Error occurred while deleting file with name: %1. Error: %2.").arg(document->identifier(), error.localizedDescription()));
        postError(error, QCError::userInfoWithMessage(kDeletingDocumentFailed, QVariant::fromValue(document)), moveToTrash ? 1 : 0);
    } else {
        // An unshared document in the trash is still in the account, so its proxy stays and can be
        // restored or deleted for good later.
        if (moveToTrash && !document->isShared() && document->representedObject()) {
            document->representedObject()->setIsDeleted(true);
            // The entry was altered in place and not replaced, so the change has to be announced
            // by hand, after the mark is set.
            QGDataEntryDocBaseProxy::noteEntryChangedInPlace();
            NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, document.get());
        } else {
            // Gone from the account (or, someone else's document, from the user's list).
            document->removeTransfer();
            // Both removals go by the resource ID, which is read from the proxy that the caller's
            // pointer still holds.
            dataLayer.removePersistentPropertiesForDocumentWithID(document->resourceID());
            dataLayer.removeDocProxyWithResourceID(document->resourceID());
        }
        // Runs after either kind of success, when the data layer already shows the new state, so
        // the list and the files are rebuilt without the deleted document.
        documentsSyncProvider()->removeLastTrashedProxiesIfNecessary();
        dataLayer.updateDocumentList();
        documentsSyncProvider()->refreshFilesWithDocuments({});
    }
    if (finished)
        finished(document, error);
}

// ---------------------------------------------------------------- the trash

void QGSyncManager::setEmptyingTrash(bool emptying)
{
    // Announces real changes only. The flag is also the lock of the whole operation: emptyTrash
    // does not start while it is set, and emptyTrashBatchFinished drops an answer that comes when
    // it is not.
    if (m_emptyingTrash == emptying)
        return;
    m_emptyingTrash = emptying;
    emit valueChanged(QStringLiteral("emptyingTrash"));
    emit emptyingTrashChanged();
}

// Deletes the trashed documents for good in a chain of batches: sendEmptyTrashBatch sends one
// part, emptyTrashBatchFinished handles its answer and sends the next. The flag stays set from the
// first batch to the end of the chain.
void QGSyncManager::emptyTrash()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (!dataLayer.networkCommunicationAllowed()) {
        postError(QGErrorExtensions::offlineError(kEmptyingTrashFailed), QCError::userInfoWithMessage(kEmptyingTrashFailed), 1);
        return;
    }
    // A second request during a run is dropped without an error.
    if (m_emptyingTrash)
        return;
    const std::shared_ptr<GDataFeedDocList> feed = dataLayer.docListFeed();
    const QString batchHref = feed ? feed->batchLink().href() : QString();
    if (batchHref.isEmpty()) {
        postError(QCError(NSURLErrorDomain, QCURLErrorBadURL, {{NSLocalizedDescriptionKey, QStringLiteral("The document list gives no batch address")}}),
                  QCError::userInfoWithMessage(kEmptyingTrashFailed), 1);
        return;
    }
    QList<GDataEntryPtr> entries;
    for (const QGDocProxyPtr &proxy : dataLayer.allDeletedProxies()) {
        // The resource ID is what ties a line of the answer to its document, so a proxy without
        // one cannot take part.
        if (!proxy->representedObject() || proxy->resourceID().isEmpty())
            continue;
        // The batch ID goes on a copy, so the document's own entry does not keep it. The server
        // returns it with each result, and emptyTrashBatchFinished reads the resource ID from it.
        GDataEntryPtr entry = proxy->representedObject()->copy();
        entry->setBatchID(GDataBatchID::batchIDWithString(proxy->resourceID()));
        entries.append(entry);
    }
    GDataQuery query = GDataQuery::queryWithFeedURL(QUrl(batchHref));
    query.addCustomParameterWithName(QStringLiteral("delete"), QStringLiteral("true"));
    // Set before the first batch goes out, as an answer that finds the flag clear is ignored. With
    // no trashed documents one request without entries is still sent, and its answer clears the
    // flag.
    setEmptyingTrash(true);
    sendEmptyTrashBatch(query.URL(), entries);
}

void QGSyncManager::sendEmptyTrashBatch(const QUrl &url, const QList<GDataEntryPtr> &entries)
{
    // The service takes a limited number of entries per batch: the rest
    // follows once this part is answered.
    auto request = GDataFeedDocList::feed();
    request->setBatchOperation(kGDataBatchOperationDelete);
    request->setEntries(entries.mid(0, QGRequestsQueue::MaximumBatchEntries));
    // Empty when everything fitted, which ends the chain. With five entries more than the maximum,
    // the first batch is full and leaves five; the second sends those and leaves none.
    const QList<GDataEntryPtr> rest = entries.mid(QGRequestsQueue::MaximumBatchEntries);
    const QPointer<QGSyncManager> self(this);
    QGDataLayer::sharedDataLayer().docsService()->fetchFeedWithBatchFeed(
        request, url, this, [self, url, rest](const GDataServiceTicketPtr &, const GDataFeedPtr &answer, const QCError &error) {
            if (self)
                self->emptyTrashBatchFinished(url, rest, answer, error);
        });
}

void QGSyncManager::emptyTrashBatchFinished(const QUrl &url, const QList<GDataEntryPtr> &rest, const std::shared_ptr<GDataFeedBase> &answer,
                                            const QCError &error)
{
    // The emptying has ended meanwhile, so this answer must neither change documents nor send
    // another batch.
    if (!m_emptyingTrash)
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Says whether the server broke off the batch as a whole; if so, the remaining entries are not
    // sent.
    const bool interrupted = answer && answer->batchInterrupted();
    // A failed request ends the chain: the rest is not sent, and those documents stay in the trash
    // for another try.
    if (!error.isNull() || !answer) {
        const QCError failure = !error.isNull() ? error : QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {{NSLocalizedDescriptionKey, QStringLiteral("The server answered no feed")}});
        QCLOG(2, QStringLiteral("Error occurred while emptying the trash. Error: %1").arg(failure.localizedDescription()));
        postError(failure, QCError::userInfoWithMessage(kEmptyingTrashFailed), 1);
    } else {
        for (const GDataEntryPtr &result : answer->entries()) {
            // Each line has a status of its own, so an answer without an error can still hold
            // failed deletes. Codes 200 to 299 count as deleted; any other leaves the proxy in
            // place, and only 412 is tried again.
            const int code = result->batchStatus().code();
            const QString reason = result->batchStatus().reason();
            const QString resourceID = result->batchID().stringValue();
            const QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(resourceID);
            if (code < 200 || code > 299) {
                QCLOG(1, QStringLiteral("Error occurred while deleting entry with ID: %1. Code: %2. Reason: %3.").arg(resourceID).arg(code).arg(reason));
                // Changed on the server since the list was fetched: fetched again and deleted on its own.
                if (code == 412 && proxy) {
                    // This delete goes through the ordinary queue and ends in
                    // deleteRequestDidFinish, so the emptying may be over before it is.
                    proxy->refreshEntryStartNow(false);
                    deleteFile(proxy, false);
                }
            } else {
                QCLOG(1, QStringLiteral("Entry deleted: %1. Resource ID: %2").arg(result->title(), resourceID));
                // The properties are removed by ID, even when the data layer no longer has a proxy
                // for the document.
                dataLayer.removePersistentPropertiesForDocumentWithID(resourceID);
                if (proxy) {
                    proxy->removeTransfer();
                    dataLayer.removeDocProxyWithResourceID(resourceID);
                }
            }
            // The server stopped at this line, so whatever follows is not read as a result.
            if (result->batchInterrupted())
                break;
        }
        // Returns with the flag still set, since the emptying goes on until the last part is
        // answered.
        if (!rest.isEmpty() && !interrupted) {
            sendEmptyTrashBatch(url, rest);
            return;
        }
    }
    // Reached after the last batch, an interruption or a failure. The files are refreshed in each
    // case, because earlier batches may have removed documents.
    setEmptyingTrash(false);
    documentsSyncProvider()->refreshFilesWithDocuments({});
    dataLayer.refreshAccountInfo();
}

// ---------------------------------------------------------------- restore

void QGSyncManager::restoreFromTrash(const QGDocProxyPtr &document)
{
    // A restore makes a new copy of the document and then deletes the trashed original for good. A
    // null document, or one whose restore is already running, is ignored without an error.
    if (!document || document->restoringFromTrash())
        return;
    const GDataEntryDocBasePtr entry = document->representedObject();
    // Either a default extension for the kind or an extension in the title is enough. With a kind
    // that has no default, a file titled report.pdf passes and one titled report is refused. The
    // entry is tested first because the later conditions read it.
    if (!entry || document->isFolderProxy()
        || (QGDataLayer::defaultExtensionForClass(entry->kindTerm()).isEmpty() && QCPathUtils::pathExtension(entry->title()).isEmpty())) {
        // A copy is made from an export; a document with no format to export cannot come back this way.
        const QCError error(QGSyncManagerErrorDomain, RestoreUnsupportedError,
                            {{NSLocalizedDescriptionKey, QStringLiteral("%1 cannot be restored: it has no format to copy it in").arg(document->identifier())}});
        QCLOG(2, error.localizedDescription());
        postError(error, QCError::userInfoWithMessage(kUndeletingDocumentFailed, QVariant::fromValue(document)), 1);
        return;
    }
    const QPointer<QGSyncManager> self(this);
    // Takes a refusal that duplicateDocument makes at once, which is why it is read right after
    // the call. Later failures reach documentRestoredFromTrash instead.
    QCError refused;
    duplicateDocument(
        document, ConvertGoogleDocuments, TitleExtension, {}, {}, &refused,
        [](const QGDocProxyPtr &trashed, const QGDocProxyPtr &copy) {
            // The marks stay until documentRestoredFromTrash clears them; the one on the original
            // makes a second restore of it return at the top.
            trashed->setRestoringFromTrash(true);
            copy->setRestoringFromTrash(true);
        },
        [self](const QGDocProxyPtr &trashed, const QGDocProxyPtr &copy, const QCError &error) {
            if (self)
                self->documentRestoredFromTrash(trashed, copy, error);
        });
    if (!refused.isNull())
        postError(refused, QCError::userInfoWithMessage(kUndeletingDocumentFailed, QVariant::fromValue(document)), 1);
}

// Ends a restore once the copy is made or has failed. The original is deleted only after the copy
// has a resource ID, so a failure at any earlier point loses nothing.
void QGSyncManager::documentRestoredFromTrash(const QGDocProxyPtr &trashed, const QGDocProxyPtr &copy, const QCError &error)
{
    // Each way out of this method has to call it, or the original would stay marked and could not
    // be restored again. The copy may be null after a failure.
    const auto restoreEnded = [&] {
        trashed->setRestoringFromTrash(false);
        if (copy)
            copy->setRestoringFromTrash(false);
    };
    // Withdrawn by the user: nothing to report.
    if (error.domain() == NSURLErrorDomain && error.code() == QCURLErrorCancelled) {
        restoreEnded();
        return;
    }
    // Without a confirmed copy the original stays in the trash, untouched.
    if (!error.isNull() || !copy || copy->resourceID().isEmpty()) {
        const QCError failure = !error.isNull() ? error : QCError(QGSyncManagerErrorDomain, RestoreUnsupportedError, {{NSLocalizedDescriptionKey, QStringLiteral("The copy was not made")}});
        QCLOG(2, QStringLiteral("Error occurred while restoring file from trash: %1. Error: %2.").arg(trashed->identifier(), failure.localizedDescription()));
        postError(failure, QCError::userInfoWithMessage(kUndeletingDocumentFailed, QVariant::fromValue(trashed)), 1);
        restoreEnded();
        return;
    }
    // Has to come before the delete: when that succeeds, deleteRequestDidFinish removes the
    // original's persistent properties.
    moveRevisions(trashed, copy);
    // For good and not to the trash, where the original already is.
    deleteFile(trashed, false);
    // Puts the copy into the folders that held the original, leaving out deleted ones.
    for (const QGDocProxyPtr &parent : trashed->parentsIncludeDeleted(false)) {
        const auto folder = std::dynamic_pointer_cast<GDataEntryFolderDoc>(parent->representedObject());
        if (folder && copy->representedObject())
            QGFolderEntryExtensions::addDocument(folder, copy->representedObject());
    }
    restoreEnded();
    // Null when no usage is being collected.
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters())
        counters->incrementNumberOfRestoredItemsFromTrash();
}

void QGSyncManager::moveRevisions(const QGDocProxyPtr &from, const QGDocProxyPtr &to)
{
    // Hands the revisions on only after their folder was moved. If there is no list, no path or no
    // folder, or the move fails, the copy gets no list and so does not name files that stayed
    // behind.
    const QVariantList revisions = from->persistentRevisions();
    if (revisions.isEmpty())
        return;
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    const auto revisionsFolder = [&root](const QGDocProxyPtr &document) {
        const QString path = document->path();
        return path.isEmpty() ? QString() : QDir::cleanPath(root + QCPathUtils::stringByDeletingLastPathComponent(path) + QLatin1Char('/') + QGDataDocRevision::basePath());
    };
    const QString source = revisionsFolder(from);
    const QString destination = revisionsFolder(to);
    if (source.isEmpty() || destination.isEmpty() || !QFileInfo(source).isDir())
        return;
    // The order matters: the parent folder is made first, as a rename does not create it, and an
    // existing destination stops the move before the rename is tried.
    const bool moved = QDir().mkpath(QFileInfo(destination).path()) && !QFileInfo::exists(destination) && QDir().rename(source, destination);
    if (!moved) {
        QCLOG(2, QStringLiteral("Error occurred while moving revisions from %1 to %2").arg(source, destination));
        return;
    }
    to->setPersistentRevisions(revisions);
}

// ---------------------------------------------------------------- dropping every new upload

void QGSyncManager::removeNewDocumentUploads()
{
    // Posted before anything changes, so observers can still read the full lists.
    NotificationCenter::defaultCenter().post(QGSyncManagerAllNewDocumentUploadsWillBeRemovedNotification, nullptr);
    // The sum of the lists is a temporary of its own, so a status change that alters one of them
    // does not disturb the loop.
    for (const QGDocProxyPtr &upload : m_activeFileUploads + m_activeFolderUploads + m_failedFileUploads + m_failedFileUploadsPendingRetry
                                           + m_failedFolderUploads + m_failedFolderUploadsPendingRetry)
        upload->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
    // Ties each list to the key it is announced under; a new list of uploads needs a line here and
    // a place in the loop above.
    const std::pair<QList<QGDocProxyPtr> *, QString> lists[] = {
        {&m_activeFileUploads, QStringLiteral("activeFileUploads")},
        {&m_failedFileUploads, QStringLiteral("failedFileUploads")},
        {&m_failedFileUploadsPendingRetry, QStringLiteral("failedFileUploadsPendingRetry")},
        {&m_activeFolderUploads, QStringLiteral("activeFolderUploads")},
        {&m_failedFolderUploads, QStringLiteral("failedFolderUploads")},
        {&m_failedFolderUploadsPendingRetry, QStringLiteral("failedFolderUploadsPendingRetry")},
    };
    for (const auto &[list, key] : lists) {
        if (!list->isEmpty()) {
            // Emptied before it is announced, so a listener reads the new state. A list that was
            // empty already is not announced.
            list->clear();
            uploadListChanged(key);
        }
    }
    // Taken out of the member first: whatever a cancelled ticket sets off finds no running
    // uploads, and cannot change the list being walked.
    const QList<QGDocProxyPtr> running = std::exchange(m_runningFileUploads, {});
    for (const QGDocProxyPtr &upload : running) {
        if (const GDataServiceTicketPtr ticket = ticketOf(upload))
            ticket->cancelTicket();
        upload->setUploadTicket(QVariant());
    }
    // Announced once, after the last ticket is cancelled, and not for each upload.
    if (!running.isEmpty())
        uploadListChanged(QStringLiteral("runningFileUploads"));
    // Parked uploads being looked up on the server are dropped with the rest.
    for (const QGDocProxyPtr &upload : std::exchange(m_confirmingFileUploads, {})) {
        if (const GDataServiceTicketPtr ticket = ticketOf(upload))
            ticket->cancelTicket();
        upload->setUploadTicket(QVariant());
    }
    // Dropped without being called, so whoever asked for these uploads learns of their end from
    // the notification above and the list changes.
    m_uploadFinished.clear();
    m_delayedFileUploads.clear();
}
