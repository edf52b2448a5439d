// Folder operations: subfolders, folder membership of documents, the
// recursive delete and uploads into a folder.

#include "datalayer/QGFolderEntryExtensions.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQuery.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestService.h"
#include "datalayer/QGRequestsQueue.h"
#include "foundation/QCFileManagerExtensions.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

using FolderEntryPtr = QGFolderEntryExtensions::FolderEntryPtr;

// These names identify the requests in the queues. The single and the batch form of an operation
// use the same name.
const QString kCreateSubfolderRequest = QStringLiteral("createSubfolderRequest");
const QString kAddDocumentToFolder = QStringLiteral("addDocumentToFolder");
const QString kRemoveDocumentRequest = QStringLiteral("removeDocumentRequest");
// The user info key under which a single request carries its document; requestProxy reads it back
// when the entry is built and when the answer arrives.
const QString kFolderProxyKey = QStringLiteral("proxy");

QString creatingSubfolderFailed()
{
    return QCoreApplication::translate("QGFolderEntryExtensions", "Creating new subfolder failed.");
}

QString addingDocumentFailed()
{
    return QCoreApplication::translate("QGFolderEntryExtensions", "Adding document to folder failed.");
}

QString removingDocumentFailed()
{
    return QCoreApplication::translate("QGFolderEntryExtensions", "Removing document from folder failed.");
}

QString deletingDocumentsFailed()
{
    return QCoreApplication::translate("QGFolderEntryExtensions", "Deleting documents failed.");
}

// A request that cannot be formed: the server could not tell which document or folder is meant.
QCError refusal(const QString &text)
{
    return QCError(QGRequestsQueueErrorDomain, QGRequestsQueueErrorNoEntry, {{NSLocalizedDescriptionKey, text}});
}

// For the case where the server did answer but the answer cannot be used: no folder in it, a
// listing without end, or a batch that stopped early.
QCError badFolderAnswer(const QString &text)
{
    return QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {{NSLocalizedDescriptionKey, text}});
}

// Folder operations are actions the user started: posted at level 1.
void postError(const QCError &error, const QString &message, const QGDocProxyPtr &item)
{
    // Without a sync manager nothing is posted, so a caller that must know of the failure has to
    // be told through its callback as well. The item is attached only when there is one.
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
        manager->postError(error, QCError::userInfoWithMessage(message, item ? QVariant::fromValue(item) : QVariant()), 1);
}

// The caller hears about a document only; there is nobody to name without one.
void callBackFolder(const QGDocumentCallback &finished, const QGDocProxyPtr &document, const QCError &error)
{
    if (finished && document)
        finished(document, error);
}

// A null entry, an entry without a proxy and a proxy already released all come out as a null
// pointer, so callers need a single test. The shared pointer returned keeps the proxy alive while
// the caller works with it.
QGDocProxyPtr proxyOf(const GDataEntryDocBase *entry)
{
    QGDataEntryDocBaseProxy *proxy = entry ? QGEntryExtensions::proxy(*entry) : nullptr;
    return proxy ? proxy->sharedProxy() : QGDocProxyPtr();
}

// The document a request is about: "proxy" for a single request, the batch's own key otherwise.
QGDocProxyPtr requestProxy(const QVariantMap &userInfo)
{
    return QGRequestsQueue::proxyForUserInfo(userInfo, kFolderProxyKey);
}

// Requests get a copy, so that what is set on it for sending, such as a batch identifier, does not
// show up in the entry the proxy holds. The result is null without a proxy or an entry, or when
// the copy is not a document entry.
GDataEntryDocBasePtr copyOfEntry(const QGDocProxyPtr &proxy)
{
    const GDataEntryDocBasePtr entry = proxy ? proxy->representedObject() : nullptr;
    return entry ? std::dynamic_pointer_cast<GDataEntryDocBase>(entry->copy()) : nullptr;
}

QString folderContentString(const FolderEntryPtr &folder)
{
    return folder ? folder->contentSourceURLString() : QString();
}

QString titleOf(const GDataEntryDocBase *entry)
{
    return entry ? entry->title() : QString();
}

// ---------------------------------------------------------------- finish handlers

void createSubfolderRequestDidFinish(const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error,
                                     const QGDocumentCallback &finished)
{
    // The new folder is found again through the user info. If it cannot be found there is nothing
    // to update and nobody to name to the caller, so the answer is dropped.
    const QGDocProxyPtr proxy = requestProxy(userInfo);
    if (!proxy)
        return;
    QCError failure = error;
    // An answer without an error but also without an entry or resource identifier counts as a
    // failure: the identifier is about to become the proxy's identity and its key in the
    // dictionary.
    if (!failure && (!entry || entry->resourceID().isEmpty()))
        failure = badFolderAnswer(QStringLiteral("The server answered no folder"));
    if (failure) {
        QCLOG(2, QStringLiteral("Error occurred while creating subfolder with name: %1. Error: %2.")
                     .arg(proxy->identifier(), failure.localizedDescription()));
        postError(failure, creatingSubfolderFailed(), proxy);
        callBackFolder(finished, proxy, failure);
        return;
    }
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // The identifier first, so that the switch writes into the folder's own persistent state.
    proxy->setResourceID(entry->resourceID());
    proxy->switchRepresentedObject(entry);
    proxy->refreshEntryFromFeedURL(dataLayer.rootDocsFeedURL(), false);
    // The hash is edited as a local copy; the data layer sees the new folder only once
    // setDocProxiesDictionary is called with it.
    QHash<QString, QGDocProxyPtr> proxies = dataLayer.docProxiesDictionary();
    proxies.insert(entry->resourceID(), proxy);
    dataLayer.setDocProxiesDictionary(proxies);
    // Posted after the dictionary holds the folder, so that an observer looking up the new
    // identifier finds it. The caller's own callback comes last, when all of this is in place.
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
    NotificationCenter::defaultCenter().post(QGSyncManagerFolderCreatedNotification, proxy.data());
    callBackFolder(finished, proxy, QCError());
}

// The common end of single and batch requests; a batch is told apart only by how requestProxy
// finds the document. A failure is logged and posted, a successful add may take over the returned
// entry, and a successful removal changes nothing here, leaving the new state to the refreshes.
void membershipRequestDidFinish(bool add, const FolderEntryPtr &folder, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr proxy = requestProxy(userInfo);
    if (error) {
        const QString documentTitle = proxy ? proxy->name() : QString();
        if (add)
            QCLOG(2, QStringLiteral("Error occurred while adding document %1 to folder %2").arg(documentTitle, titleOf(folder.get())));
        else
            QCLOG(2, QStringLiteral("Error occurred while removing document %1 from folder %2").arg(documentTitle, titleOf(folder.get())));
        postError(error, add ? addingDocumentFailed() : removingDocumentFailed(), proxy);
    } else if (add && proxy && entry) {
        // Only the document's own entry replaces its entry; the refreshes queued with the request show anything else.
        if (entry->resourceID() == proxy->resourceID()) {
            // The entry is switched before the dictionary is set again, so whoever reacts to the
            // dictionary already sees the new entry.
            proxy->switchRepresentedObject(entry);
            QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
            QHash<QString, QGDocProxyPtr> proxies = dataLayer.docProxiesDictionary();
            proxies.insert(entry->resourceID(), proxy);
            dataLayer.setDocProxiesDictionary(proxies);
        } else {
            QCLOG(2, QStringLiteral("The server answered the entry of %1 for the document %2; it is not taken")
                         .arg(entry->resourceID(), proxy->resourceID()));
        }
    }
    // The caller gets the request's own error. An entry that was not taken is only logged, so the
    // add still counts as done.
    callBackFolder(finished, proxy, error);
}

// ---------------------------------------------------------------- membership

// One document into or out of the folder.
void queueMembershipRequest(bool add, const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document, QGDocumentCallback finished)
{
    // The checks run in a fixed order: hand over to the engine, refuse when offline, refuse an
    // unknown document, refuse missing identifiers, and only then queue. An add of an unknown
    // document while offline therefore gets the offline error, not the empty answer.
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString message = add ? addingDocumentFailed() : removingDocumentFailed();
    const QString folderID = folder ? folder->resourceID() : QString();
    const QString documentID = document ? document->resourceID() : QString();
    // Only the two resource identifiers go to the engine, so both must exist. This branch returns
    // without calling the callback, whether or not the command was sent.
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (!server || folderID.isEmpty() || documentID.isEmpty()) {
            QCLOG(2, QStringLiteral("Not sent to the engine: the document %1 or the folder %2 has no resource identifier")
                         .arg(titleOf(document.get()), titleOf(folder.get())));
            return;
        }
        if (add)
            server->addDocumentWithResourcID(documentID, folderID);
        else
            server->removeDocumentWithResourcID(documentID, folderID);
        return;
    }
    const QGDocProxyPtr proxy = proxyOf(document.get());
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(message);
        postError(error, message, proxy);
        // Told even without a document: the refusal is the answer it waits for.
        if (finished)
            finished(proxy, error);
        return;
    }
    // A document unknown to the data layer cannot be filed: nothing is sent.
    // The caller of an add is told at once, with neither document nor error,
    // so that it does not wait for an answer that will never come; a removal
    // is refused with an error and no caller hears of a document that is not there.
    if (!proxy) {
        QCLOG(2, QStringLiteral("Refused: the document %1 has no proxy").arg(titleOf(document.get())));
        if (add) {
            if (finished)
                finished({}, QCError());
            return;
        }
        postError(refusal(QStringLiteral("The document \"%1\" is not in the documents list.").arg(titleOf(document.get()))), message, {});
        return;
    }
    const QGDocProxyPtr folderProxy = proxyOf(folder.get());
    // The folder's proxy is needed because the request stands in its queue, and the folder's
    // content address because both request URLs are derived from it. The document must have its
    // identifier in the given entry as well as in its proxy.
    if (documentID.isEmpty() || proxy->resourceID().isEmpty() || !folderProxy || folderContentString(folder).isEmpty()) {
        const QCError error = refusal(QStringLiteral("The document \"%1\" or the folder \"%2\" is not known to the server yet.")
                                          .arg(titleOf(document.get()), titleOf(folder.get())));
        QCLOG(2, error.localizedDescription());
        postError(error, message, proxy);
        callBackFolder(finished, proxy, error);
        return;
    }

    // An add posts the document's entry to the folder's content address. A removal deletes the
    // address made of that content address and the document's identifier.
    QGEntryRequest::URLBuilder urlBuilder;
    if (add) {
        urlBuilder = [folder](const QString &, const QVariantMap &) { return QGFolderEntryExtensions::folderContentURL(folder); };
    } else {
        urlBuilder = [folder](const QString &, const QVariantMap &userInfo) {
            // The document is read from the user info when the URL is built, not when the request
            // is queued, so the address follows the entry the proxy holds at that moment. Without
            // one the URL is empty.
            const QGDocProxyPtr member = requestProxy(userInfo);
            return QGFolderEntryExtensions::editLinkURLForDocument(folder, member ? member->representedObject() : nullptr);
        };
    }
    // The request belongs to the folder and names the document as the other proxy concerned. The
    // entry builder copies the document's entry only when it is called, so changes made to it
    // while the request waits are included.
    folderProxy->queueRequestWithIdentifier(
        add ? kAddDocumentToFolder : kRemoveDocumentRequest, add ? QGEntryRequest::Insert : QGEntryRequest::Delete,
        {{kFolderProxyKey, QVariant::fromValue(proxy)}}, {proxy},
        [](const QString &, const QVariantMap &userInfo) { return copyOfEntry(requestProxy(userInfo)); }, urlBuilder,
        [add, folder, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            membershipRequestDidFinish(add, folder, entry, userInfo, error, finished);
        },
        false);
    // Asked for only after the request has been queued, because a refresh answered ahead of it
    // would show the old membership.
    folderProxy->refreshEntryStartNow(false);
    proxy->refreshEntryFromFeedURL(dataLayer.rootDocsFeedURL(), false);
}

// Many documents into or out of the folder, in one batch.
void queueMembershipBatch(bool add, const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString message = add ? addingDocumentFailed() : removingDocumentFailed();
    const QString folderID = folder ? folder->resourceID() : QString();
    if (QGDataLayer::isRemoteDataLayer()) {
        QStringList resourceIDs;
        // The engine is sent identifiers only, so null proxies and documents without an identifier
        // are left out. If none remains, nothing is sent.
        for (const QGDocProxyPtr &proxy : proxies) {
            if (proxy && !proxy->resourceID().isEmpty())
                resourceIDs.append(proxy->resourceID());
        }
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (!server || folderID.isEmpty() || resourceIDs.isEmpty())
            return;
        if (add)
            server->addDocumentsWithResourceIDs(resourceIDs, folderID);
        else
            server->removeDocumentsWithResourceIDs(resourceIDs, folderID);
        return;
    }
    // Nulls and repeats are removed while the order is kept: A, null, B, A becomes A, B. No
    // document is then refused twice or put into the batch twice.
    QList<QGDocProxyPtr> given;
    for (const QGDocProxyPtr &proxy : proxies) {
        if (proxy && !given.contains(proxy))
            given.append(proxy);
    }
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(message);
        // The user sees one posted error for the whole set, while the caller's callback is run
        // once for each document.
        postError(error, message, {});
        for (const QGDocProxyPtr &proxy : std::as_const(given))
            callBackFolder(finished, proxy, error);
        return;
    }
    const QGDocProxyPtr folderProxy = proxyOf(folder.get());
    // One address serves the whole batch, for adding and for removing; unlike a single removal, no
    // address per document is formed.
    const QUrl contentURL = QGFolderEntryExtensions::folderContentURL(folder);
    QList<QGDocProxyPtr> batched;
    QList<QGDocProxyPtr> refused;
    for (const QGDocProxyPtr &proxy : std::as_const(given)) {
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        // A missing folder proxy or content address is the same for each document, so in that case
        // all of them are refused. Otherwise only those without an entry or an identifier are.
        if (!folderProxy || contentURL.isEmpty() || !entry || proxy->resourceID().isEmpty() || entry->resourceID().isEmpty())
            refused.append(proxy);
        else
            batched.append(proxy);
    }
    if (!refused.isEmpty()) {
        // The refusal does not stop the others. With five documents of which two have no
        // identifier, one error naming the number 2 is posted, those two are called back with it,
        // and the other three are sent.
        const QCError error = refusal(QStringLiteral("%1 of the documents or the folder \"%2\" are not known to the server yet.")
                                          .arg(refused.size())
                                          .arg(titleOf(folder.get())));
        QCLOG(2, error.localizedDescription());
        postError(error, message, {});
        for (const QGDocProxyPtr &proxy : std::as_const(refused))
            callBackFolder(finished, proxy, error);
    }
    // Also reached when the list was empty to begin with; then nothing has been posted or called
    // back either.
    if (batched.isEmpty())
        return;
    // The user info is empty here because the batch puts each document under its own key, which
    // requestProxy falls back on. The finish handler can thus treat each answer as if it came from
    // a single request.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
        add ? kAddDocumentToFolder : kRemoveDocumentRequest, add ? QGEntryRequest::Insert : QGEntryRequest::Delete, {}, batched,
        {folderProxy}, nullptr,
        [add, folder, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            membershipRequestDidFinish(add, folder, entry, userInfo, error, finished);
        },
        contentURL, {}, false);
    // Queued after the batch for the same reason as with a single request. Refused documents are
    // not refreshed, since nothing was asked of the server for them.
    QGDataEntryDocBaseProxy::refreshEntriesForProxies(QList<QGDocProxyPtr>{folderProxy} + batched, false);
}

// ---------------------------------------------------------------- recursive delete

// What a recursive delete carries from one answer to the next.
struct RecursiveDelete {
    // The callbacks of the requests under way hold this state by shared pointer, so it lives as
    // long as an answer is awaited and goes with the last of them.
    FolderEntryPtr folder;
    QGDocProxyPtr folderProxy;
    bool moveToTrash = false;
    // The folder's parents as they were when the delete began; they are refreshed at the end, when
    // the folder itself may be gone from the dictionary.
    QList<QGDocProxyPtr> parents;
    // The resource identifiers listed at the top level, and the pages of that listing asked for.
    QSet<QString> topLevel;
    // Used to notice a listing whose next link leads back to a page already asked for.
    QSet<QString> requestedPages;
    // Consecutive slices of the bottom-up order. They must be sent in this order, or a folder
    // could be deleted ahead of its contents.
    QList<QList<QGDocProxyPtr>> batches;
    // The batch under way; it moves on only after each entry of that batch has been answered.
    qsizetype nextBatch = 0;
};
using RecursiveDeletePtr = std::shared_ptr<RecursiveDelete>;

const QString kRecursiveDeleteKey = QStringLiteral("deleteRecursively");

// Declared ahead because sending a batch and handling its answer call each other in turn.
void sendNextDeleteBatch(const RecursiveDeletePtr &state);

// The end, whatever came before: the folder's parents show the server's state again.
void finishRecursiveDelete(const RecursiveDeletePtr &state)
{
    for (const QGDocProxyPtr &parent : std::as_const(state->parents))
        parent->refreshEntry();
}

// A request that failed as a whole deleted nothing of its own, and the folder
// is always in the last batch: the parents are as they were and are not fetched again.
void failRecursiveDelete(const RecursiveDeletePtr &state, const QCError &error)
{
    QCLOG(2, QStringLiteral("Error occurred while deleting recursively the folder with name: %1").arg(titleOf(state->folder.get())));
    postError(error, deletingDocumentsFailed(), state->folderProxy);
}

// A failure found inside the starting call is reported on a later turn of the loop.
void failRecursiveDeleteLater(const RecursiveDeletePtr &state, const QCError &error)
{
    DelayedPerform::perform(&QGDataLayer::sharedDataLayer(), kRecursiveDeleteKey, 0, [state, error] { failRecursiveDelete(state, error); });
}

// The items that live only inside the folder, bottom-up: the documents, then
// the subfolders deepest first, then the folder itself. An item belongs to the
// folder when every one of its parents does and it is not also at the top
// level; what lies below an item that stays, stays as well.
QList<QGDocProxyPtr> itemsLivingOnlyInside(const RecursiveDelete &state)
{
    // Maps the self-link address of each folder known to go to its depth, starting with the
    // deleted folder at 0. Addresses are the keys because an entry names its parents by link.
    QHash<QString, int> depthOfFolder{{state.folder->selfLink().href(), 0}};
    QList<QGDocProxyPtr> candidates;
    const QList<QGDocProxyPtr> all = QGDataLayer::sharedDataLayer().docProxiesDictionary().values();
    for (const QGDocProxyPtr &proxy : all) {
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        // The folder itself is skipped here and added at the very end. Entries already deleted
        // need no second delete, and an item without an identifier could not be named to the
        // server.
        if (proxy == state.folderProxy || !entry || entry->isDeleted() || proxy->resourceID().isEmpty())
            continue;
        if (proxy->isRootItem() || proxy->isRootFolderProxy() || state.topLevel.contains(proxy->resourceID()))
            continue;
        candidates.append(proxy);
    }
    QList<QGDocProxyPtr> documents;
    QList<QPair<int, QGDocProxyPtr>> folders;
    // Each item joins once. As a further pass needs at least one newcomer and the candidates are
    // finite, the loop ends.
    QSet<const QGDataEntryDocBaseProxy *> taken;
    // Parents may be met after their children: repeat until nothing joins.
    for (bool joined = true; joined;) {
        joined = false;
        // Say folder A is in the deleted folder F, B is in A, and document d is in both F and B.
        // If d comes first, B is still unknown and d is passed over; A joins at depth 1, B at
        // depth 2, and the next pass takes d. A document in A and in some outside folder never
        // joins, as that second parent stays unknown.
        for (const QGDocProxyPtr &proxy : std::as_const(candidates)) {
            if (taken.contains(proxy.data()))
                continue;
            // An item in no folder at all lies outside this one too.
            const QList<GDataLink> parentLinks = proxy->representedObject()->parentLinks();
            int depth = 0;
            bool inside = !parentLinks.isEmpty();
            for (const GDataLink &parent : parentLinks) {
                const auto it = depthOfFolder.constFind(parent.href());
                if (it == depthOfFolder.constEnd()) {
                    inside = false;
                    break;
                }
                // One more than the deepest parent: a folder whose parents lie at 1 and 3 gets 4,
                // so sorting by depth puts it before both of them.
                depth = std::max(depth, *it + 1);
            }
            if (!inside)
                continue;
            taken.insert(proxy.data());
            joined = true;
            if (proxy->isFolderProxy()) {
                folders.append({depth, proxy});
                const QString selfLink = proxy->representedObject()->selfLink().href();
                // A subfolder without a self link is still deleted, but no item can be recognised
                // as lying in it.
                if (!selfLink.isEmpty())
                    depthOfFolder.insert(selfLink, depth);
            } else {
                documents.append(proxy);
            }
        }
    }
    // The dictionary's hash gives no fixed order; sorting by identifier makes the order of the
    // documents repeatable.
    std::sort(documents.begin(), documents.end(),
              [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) { return a->resourceID() < b->resourceID(); });
    // Deepest first: depths 1, 3, 2 become 3, 2, 1. Folders of equal depth cannot contain each
    // other, so their order does not matter.
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // With the folders A and B above and a document d, the result is d, B, A, F. It is never
    // empty, because the folder itself always closes it.
    QList<QGDocProxyPtr> ordered = documents;
    for (const auto &folder : std::as_const(folders))
        ordered.append(folder.second);
    ordered.append(state.folderProxy);
    return ordered;
}

void markTrashed(const QGDocProxyPtr &proxy)
{
    // The flag is set on a copy, which then replaces the entry through switchRepresentedObject, so
    // the proxy goes through its normal change of entry instead of having its entry altered
    // underneath it.
    const GDataEntryDocBasePtr entry = copyOfEntry(proxy);
    if (!entry)
        return;
    entry->setIsDeleted(true);
    proxy->switchRepresentedObject(entry);
}

void deleteBatchAnswered(const RecursiveDeletePtr &state, const QList<QGDocProxyPtr> &batch, const QList<GDataEntryDocBasePtr> &results,
                         const QCError &error)
{
    // An error here concerns the request as a whole. Failures of single entries arrive as statuses
    // within the results and are dealt with below.
    if (error) {
        failRecursiveDelete(state, error);
        return;
    }
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Keyed by resource identifier, the same string sendNextDeleteBatch sent as each entry's batch
    // identifier.
    QHash<QString, QGDocProxyPtr> sent;
    for (const QGDocProxyPtr &proxy : batch)
        sent.insert(proxy->resourceID(), proxy);
    QSet<QString> answered;
    bool interrupted = false;
    bool trashed = false;
    for (const GDataEntryDocBasePtr &result : results) {
        if (!result)
            continue;
        // An interruption entry ends the reading of the results; entries after it count as not
        // answered.
        if (result->batchInterrupted()) {
            interrupted = true;
            break;
        }
        const QString batchID = result->batchID().stringValue();
        // The batch identifier is preferred because it is what was sent along to be matched; the
        // resource identifier serves when the answer lacks one.
        const QString key = batchID.isEmpty() ? result->resourceID() : batchID;
        const QGDocProxyPtr proxy = sent.value(key);
        // Only what was sent is acted on, each item once.
        if (!proxy || answered.contains(key)) {
            QCLOG(1, QStringLiteral("Ignored an answer for an entry that was not sent: %1").arg(key));
            continue;
        }
        // Counted for successes and failures alike. Only entries with no answer at all make the
        // batch look interrupted further down.
        answered.insert(key);
        const GDataBatchStatus status = result->batchStatus();
        // Each entry carries a status of its own in HTTP style, so one batch can hold both a 200
        // and a 404.
        if (status.code() >= 200 && status.code() <= 299) {
            const QString title = result->title().isEmpty() ? proxy->name() : result->title();
            QCLOG(1, QStringLiteral("Entry deleted: %1. Resource ID: %2").arg(title, key));
            // A trashed item keeps its proxy and is only marked as deleted; a permanently deleted
            // one leaves the dictionary.
            if (state->moveToTrash) {
                markTrashed(proxy);
                trashed = true;
            } else if (dataLayer.docProxyWithResourceID(key) == proxy) {
                // Reached only if the identifier still belongs to this very proxy, so another
                // proxy registered under it meanwhile is left in place.
                dataLayer.removeDocProxyWithResourceID(key);
            }
        } else {
            QCLOG(1, QStringLiteral("Error occurred while deleting entry with ID: %1. Code: %2. Reason: %3.")
                         .arg(key)
                         .arg(status.code())
                         .arg(status.reason()));
            // One entry's failure does not stop the batch: the item is handed to the sync manager
            // as a delete of its own, with the same choice between trash and permanent delete.
            if (QGEngineSyncManager *manager = dataLayer.syncManager())
                manager->deleteFile(proxy, state->moveToTrash, nullptr);
        }
    }
    // Trashing changes entries but no keys, so the same dictionary is set again, once for the
    // whole batch and not for each item.
    if (trashed)
        dataLayer.setDocProxiesDictionary(dataLayer.docProxiesDictionary());
    // A short answer means the service stopped early: what it did not answer was not done.
    if (interrupted || answered.size() < sent.size()) {
        // If 100 entries were sent and 60 answered, the delete ends here. Later batches hold the
        // folders above these items, and they must not go while contents remain.
        QCLOG(2, QStringLiteral("The recursive delete of the folder %1 was interrupted after %2 of %3 entries")
                     .arg(titleOf(state->folder.get()))
                     .arg(answered.size())
                     .arg(sent.size()));
        postError(badFolderAnswer(QStringLiteral("The server stopped before every item was deleted.")), deletingDocumentsFailed(),
                  state->folderProxy);
        // Unlike after a request that failed as a whole, some items may have been deleted, so the
        // parents are fetched again.
        finishRecursiveDelete(state);
        return;
    }
    ++state->nextBatch;
    sendNextDeleteBatch(state);
}

// Batches go one at a time: the next only once the previous one has answered.
void sendNextDeleteBatch(const RecursiveDeletePtr &state)
{
    if (state->nextBatch >= state->batches.size()) {
        finishRecursiveDelete(state);
        return;
    }
    const QList<QGDocProxyPtr> batch = state->batches.at(state->nextBatch);
    QList<GDataEntryDocBasePtr> entries;
    for (const QGDocProxyPtr &proxy : batch) {
        // An item whose entry is gone or cannot be copied is sent as a bare entry; the identifier
        // set below is enough to say which item is meant.
        GDataEntryDocBasePtr entry = copyOfEntry(proxy);
        if (!entry)
            entry = GDataEntryDocBase::documentEntryForKindTerm(QString());
        entry->setResourceID(proxy->resourceID());
        // The answer is matched by this value, so it has to be the same string deleteBatchAnswered
        // uses as its key.
        entry->setBatchID(GDataBatchID::batchIDWithString(proxy->resourceID()));
        entries.append(entry);
    }
    QGRequestService *requests = QGDataLayer::sharedDataLayer().requestService();
    QUrl url = requests ? requests->documentListBatchURL() : QUrl();
    // A permanent delete is asked for by adding delete=true to the batch address. Moving to the
    // trash uses the address as it is.
    if (!state->moveToTrash && !url.isEmpty()) {
        GDataQuery query = GDataQuery::queryWithFeedURL(url);
        query.addCustomParameterWithName(QStringLiteral("delete"), QStringLiteral("true"));
        url = query.URL();
    }
    QGRequestTicketPtr ticket;
    if (requests && !url.isEmpty()) {
        // The callback takes the batch along, so the results are compared with exactly what was
        // sent.
        ticket = requests->fetchFeedWithBatchFeed(entries, kGDataBatchOperationDelete, url,
                                                  [state, batch](const QList<GDataEntryDocBasePtr> &results, const QCError &error) {
                                                      deleteBatchAnswered(state, batch, results, error);
                                                  });
    }
    // No ticket means no answer will come, so the failure has to be reported from here. This also
    // covers a missing request service and an empty batch address.
    if (!ticket)
        failRecursiveDeleteLater(state, refusal(QStringLiteral("The delete could not be sent.")));
}

// Declared ahead because each page that names a next one asks for it through this function.
void fetchTopLevelPage(const RecursiveDeletePtr &state, const QUrl &url);

void topLevelPageArrived(const RecursiveDeletePtr &state, const std::shared_ptr<GDataFeedDocList> &page, const QCError &error)
{
    // Nothing has been deleted at this stage, so giving up leaves all items as they were.
    if (error || !page) {
        failRecursiveDelete(state, error ? error : badFolderAnswer(QStringLiteral("The top-level items could not be listed.")));
        return;
    }
    for (const GDataEntryPtr &listed : page->entries()) {
        // Pages add to one set. An item found in it is kept by itemsLivingOnlyInside even if all
        // its parents lie inside the folder.
        if (const auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(listed))
            state->topLevel.insert(entry->resourceID());
    }
    const QString next = page->nextLink().href();
    // A next link already asked for would go round in circles, and the page ceiling stops a
    // listing whose addresses keep changing. Either way the delete ends before anything is sent.
    if (!next.isEmpty()) {
        // Without the whole listing nothing can be told to live only inside the folder.
        if (state->requestedPages.contains(next) || state->requestedPages.size() >= GDataFeedBase::kPageCeiling) {
            failRecursiveDelete(state, badFolderAnswer(QStringLiteral("The listing of the top-level items does not end.")));
            return;
        }
        fetchTopLevelPage(state, QUrl(next));
        return;
    }
    const QList<QGDocProxyPtr> items = itemsLivingOnlyInside(*state);
    // mid shortens the last slice: if the limit were 100, 250 items would give batches of 100, 100
    // and 50. The folder is the last item and so stands in the last batch.
    for (qsizetype first = 0; first < items.size(); first += QGRequestsQueue::MaximumBatchEntries)
        state->batches.append(items.mid(first, QGRequestsQueue::MaximumBatchEntries));
    sendNextDeleteBatch(state);
}

// An entry does not say that its document is also at the top level: the top
// level's own listing does.
void fetchTopLevelPage(const RecursiveDeletePtr &state, const QUrl &url)
{
    // Recorded before the request goes out, so a page whose next link names itself is caught when
    // it arrives.
    state->requestedPages.insert(url.toString());
    QGRequestService *requests = QGDataLayer::sharedDataLayer().requestService();
    const QGRequestTicketPtr ticket =
        requests ? requests->fetchFeedWithURL(url, [state](const std::shared_ptr<GDataFeedDocList> &page,
                                                           const QCError &error) { topLevelPageArrived(state, page, error); })
                 : nullptr;
    if (!ticket)
        failRecursiveDeleteLater(state, refusal(QStringLiteral("The top-level items could not be listed.")));
}

} // namespace

// ---------------------------------------------------------------- subfolders

QGDocProxyPtr QGFolderEntryExtensions::newFolderProxy(const QString &name)
{
    // The new folder has a title and an upload slug but no resource identifier; that comes with
    // the server's answer in createSubfolderRequestDidFinish.
    const auto entry = GDataEntryFolderDoc::documentEntry();
    entry->setTitleWithString(name);
    entry->setUploadSlug(name);
    const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setRepresentedObject(entry);
    // Entry and proxy now lead to each other, but the entry's side is weak. The returned pointer
    // is what keeps the new proxy alive, so the caller must hold it or pass it on.
    QGEntryExtensions::setProxy(*entry, proxy.data());
    return proxy;
}

QGDocProxyPtr QGFolderEntryExtensions::createSubfolderWithName(const FolderEntryPtr &folder, const QString &name,
                                                               QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString message = creatingSubfolderFailed();
    // The engine makes the folder and its proxy, so there is none to return here. The callback is
    // not called on this path.
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (server && folder && !folder->resourceID().isEmpty())
            server->createSubfolderWithName(name, folder->resourceID());
        else
            QCLOG(2, QStringLiteral("Not sent to the engine: the folder %1 has no resource identifier").arg(titleOf(folder.get())));
        return {};
    }
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(message);
        postError(error, message, {});
        // Called directly because callBackFolder stays silent without a document, and no proxy has
        // been made yet.
        if (finished)
            finished({}, error);
        return {};
    }
    const QGDocProxyPtr folderProxy = proxyOf(folder.get());
    if (!folderProxy || folderContentString(folder).isEmpty()) {
        const QCError error = refusal(QStringLiteral("The folder \"%1\" is not known to the server yet.").arg(titleOf(folder.get())));
        QCLOG(2, error.localizedDescription());
        postError(error, message, {});
        if (finished)
            finished({}, error);
        return {};
    }

    // Returned before the server has answered: until then the folder has no resource identifier
    // and is not in the dictionary. If the request fails, the callback names this same proxy along
    // with the error.
    const QGDocProxyPtr proxy = newFolderProxy(name);

    // The request stands in the parent folder's queue and carries the new folder in its user info,
    // from which the entry to send and the finish handler both get it.
    folderProxy->queueRequestWithIdentifier(
        kCreateSubfolderRequest, QGEntryRequest::Insert, {{kFolderProxyKey, QVariant::fromValue(proxy)}}, {proxy},
        [](const QString &, const QVariantMap &userInfo) { return copyOfEntry(requestProxy(userInfo)); },
        [folder](const QString &, const QVariantMap &) { return folderContentURL(folder); },
        [finished](const QString &, const GDataEntryDocBasePtr &created, const QVariantMap &userInfo, const QCError &error) {
            createSubfolderRequestDidFinish(created, userInfo, error, finished);
        },
        false);
    // Only the parent is refreshed now. The new folder has nothing to fetch until it has an
    // identifier, and the finish handler then refreshes it.
    folderProxy->refreshEntryStartNow(false);
    return proxy;
}

// ---------------------------------------------------------------- membership

void QGFolderEntryExtensions::addDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document, QGDocumentCallback finished)
{
    queueMembershipRequest(true, folder, document, std::move(finished));
}

void QGFolderEntryExtensions::removeDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document,
                                             QGDocumentCallback finished)
{
    queueMembershipRequest(false, folder, document, std::move(finished));
}

void QGFolderEntryExtensions::addProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    queueMembershipBatch(true, folder, proxies, std::move(finished));
}

void QGFolderEntryExtensions::removeProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    queueMembershipBatch(false, folder, proxies, std::move(finished));
}

// ---------------------------------------------------------------- recursive delete

void QGFolderEntryExtensions::deleteRecursively(const FolderEntryPtr &folder, bool moveToTrash)
{
    // Runs in three stages, each started by the answer to the one before: list the top level page
    // by page, work out what lives only inside the folder, then delete that in batches. Problems
    // found here end it before any request is made.
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString message = deletingDocumentsFailed();
    if (!dataLayer.networkCommunicationAllowed()) {
        postError(QGErrorExtensions::offlineError(message), message, {});
        return;
    }
    const QGDocProxyPtr folderProxy = proxyOf(folder.get());
    // The resource identifier names the folder in the batch, and the self link is the root from
    // which its contents are recognised; without the link no item could be found to lie inside.
    if (!folderProxy || folderProxy->resourceID().isEmpty() || folder->selfLink().href().isEmpty()) {
        const QCError error = refusal(QStringLiteral("The folder \"%1\" is not known to the server yet.").arg(titleOf(folder.get())));
        QCLOG(2, QStringLiteral("Error occurred while deleting recursively the folder with name: %1").arg(titleOf(folder.get())));
        postError(error, message, folderProxy);
        return;
    }
    auto state = std::make_shared<RecursiveDelete>();
    state->folder = folder;
    state->folderProxy = folderProxy;
    state->moveToTrash = moveToTrash;
    // Taken now, because the folder's entry may be replaced or its proxy removed before the
    // parents are refreshed.
    state->parents = folderProxy->parentsIncludeDeleted(false);
    GDataQuery query(QUrl(dataLayer.rootDocsFeedURL().toString() + QStringLiteral("/folder:root/contents")));
    // Folders and hidden items must be listed as well: one missing from the listing could be taken
    // for living only inside the folder and be deleted.
    query.addCustomParameterWithName(QStringLiteral("showfolders"), QStringLiteral("true"));
    query.addCustomParameterWithName(QStringLiteral("showhidden"), QStringLiteral("true"));
    // The size of a page, not a limit on the whole: longer listings go on through their next
    // links.
    query.setMaxResults(1000);
    fetchTopLevelPage(state, query.URL());
}

// ---------------------------------------------------------------- addresses

QUrl QGFolderEntryExtensions::folderContentURL(const FolderEntryPtr &folder)
{
    // An empty address stands for a folder that cannot be used, null or without a content address.
    // Callers test for it before sending.
    const QString content = folderContentString(folder);
    return content.isEmpty() ? QUrl() : QUrl(content);
}

QUrl QGFolderEntryExtensions::editLinkURLForDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document)
{
    const QString content = folderContentString(folder);
    if (content.isEmpty() || !document || document->resourceID().isEmpty())
        return {};
    // The content address followed by the identifier, so document:42 in a folder ending in
    // /contents gives /contents/document:42 at the end.
    return QUrl(QStringLiteral("%1/%2").arg(content, document->resourceID()));
}

QUrl QGFolderEntryExtensions::resumableUploadURLForFolder(const FolderEntryPtr &folder)
{
    const QString content = folderContentString(folder);
    const std::shared_ptr<GDataFeedDocList> feed = QGDataLayer::sharedDataLayer().docListFeed();
    // Without the feed the upload address cannot be derived, and the folder's plain content
    // address is used instead.
    if (content.isEmpty() || !feed)
        return folderContentURL(folder);
    // The scheme's letters go; the colon, the slashes and the rest stay.
    auto withoutScheme = [](const QString &address) { return address.mid(QUrl(address).scheme().size()); };
    // Schemes are left out of the comparison, so it works when the addresses differ in them. With
    // the post part ://h/p and the upload part ://h/u, a folder address ending in ://h/p/x ends in
    // ://h/u/x and keeps its own scheme.
    const QString post = withoutScheme(feed->postLink().href());
    const QString upload = withoutScheme(feed->uploadLink().href());
    // An empty post part would be found at position 0 and an empty upload part would cut the host
    // out of the address, so both count as no match.
    const qsizetype at = post.isEmpty() || upload.isEmpty() ? -1 : content.indexOf(post);
    if (at < 0)
        return folderContentURL(folder);
    return QUrl(content.left(at) + upload + content.mid(at + post.size()));
}

// ---------------------------------------------------------------- uploads

bool QGFolderEntryExtensions::uploadFilesFromLocalPaths(const FolderEntryPtr &folder, const QStringList &paths, bool allowConversion,
                                                        UploadFinished finished, QCError *error)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Logs the reason, stores it if the caller gave a place for it, and answers false, so each
    // refusal can be returned in one statement.
    auto refuse = [error](const QCError &reason) {
        QCLOG(2, QStringLiteral("Upload into folder refused: %1").arg(reason.localizedDescription()));
        if (error)
            *error = reason;
        return false;
    };
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (!server)
            return refuse(refusal(QStringLiteral("The engine is not connected.")));
        if (!folder || folder->resourceID().isEmpty())
            return refuse(refusal(QStringLiteral("The folder \"%1\" is not known to the server yet.").arg(titleOf(folder.get()))));
        // The engine's answer is waited for as a return value: a null error means it accepted the
        // uploads. The callback is not passed on.
        const QCError answered = server->uploadFilesAtPathsDestinationFolderResourceID(paths, folder->resourceID(), allowConversion);
        return answered ? refuse(answered) : true;
    }
    const QUrl contentURL = folderContentURL(folder);
    // Checked before the files are sorted, since both upload addresses start from this one.
    if (contentURL.isEmpty())
        return refuse(refusal(QStringLiteral("The folder \"%1\" is not known to the server yet.").arg(titleOf(folder.get()))));
    auto upload = [&](const QStringList &list, const QUrl &postURL) {
        // An empty list counts as accepted, so a call with only one kind of file does not start an
        // empty upload, and one without paths succeeds.
        if (list.isEmpty())
            return true;
        QCError failure;
        if (dataLayer.uploadFilesAtPaths(list, allowConversion, postURL, &failure, finished))
            return true;
        // The data layer may refuse without filling in an error; a general one is then given, so
        // that the caller never gets false with no reason.
        return refuse(failure ? failure : refusal(QStringLiteral("The uploads were refused.")));
    };
    // A file goes through the folder's upload session, streamed from disk a
    // chunk at a time, when resumable uploads are on and whenever it is too
    // large to be sent whole; folders are never sent to the upload link:
    // they are made by a plain insert.
    const bool resumable = QGDataLayer::shouldUseResumableUploads();
    QStringList whole;
    QStringList streamed;
    for (const QString &path : paths) {
        // The folder test comes first, so a folder's size is never asked for. With resumable
        // uploads on, every file is streamed; with them off, only one whose size calls for it.
        const bool session = !QCFileManagerExtensions::isFolderAtPath(path)
                             && (resumable || QGDataLayer::shouldUseResumableUploadsForSize(QFileInfo(path).size()));
        (session ? streamed : whole).append(path);
    }
    // If the whole files are refused, the streamed ones are not tried. If only the streamed ones
    // are refused, the answer is false although the whole files have already been accepted.
    return upload(whole, contentURL) && upload(streamed, resumableUploadURLForFolder(folder));
}
