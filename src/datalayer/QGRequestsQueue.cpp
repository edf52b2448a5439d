/*
 * Decides when a queued server request may be sent, sends it through the data layer's service, and
 * hands the answer back to the documents concerned. A check on a document looks at the request
 * heading its queue; a single request goes to startSingleRequest, a batch to checkBatchRequest,
 * and their answers come back through queuedRequest and batchRequest. After an answer the request
 * leaves the queues it stands in, and each of those is checked again, which keeps the work moving.
 * The order of steps matters throughout: selectors and checks can change the queues, so lists are
 * copied first and conditions tested again afterwards. The registry of requests by identifier is
 * shared by all documents and kept apart from their queues.
 */
#include "datalayer/QGRequestsQueue.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGRequestQueueDelegate.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"
#include "platform/SingletonRegistry.h"

#include <QPointer>
#include <QSet>
#include <QUrlQuery>

namespace {

// Process-wide state. Requests are listed under their identifier; the delegate is only pointed at,
// so deleting the registry does not delete it.
struct Registry {
    QHash<QString, QList<QGEntryRequestPtr>> requests;
    QGRequestQueueDelegate *delegate = nullptr;
};

// Built on first use. The reset handler deletes the table and clears the pointer, so the next call
// builds an empty one and registers a new handler; the delegate must then be set again.
Registry &registry()
{
    static Registry *instance = nullptr;
    if (!instance) {
        instance = new Registry;
        SingletonRegistry::registerReset([] {
            delete instance;
            instance = nullptr;
        });
    }
    return *instance;
}

using WeakProxies = QList<QWeakPointer<QGDataEntryDocBaseProxy>>;

// The proxies of a list that still exist, in order.
QList<QGDocProxyPtr> alive(const WeakProxies &proxies)
{
    QList<QGDocProxyPtr> out;
    for (const auto &weak : proxies) {
        if (QGDocProxyPtr strong = weak.toStrongRef())
            out.append(strong);
    }
    return out;
}

// Compares addresses only. A reference whose document is gone yields null and so does not match a
// living proxy.
bool containsProxy(const WeakProxies &proxies, const QGDataEntryDocBaseProxy *proxy)
{
    for (const auto &weak : proxies) {
        if (weak.toStrongRef().data() == proxy)
            return true;
    }
    return false;
}

// Also sweeps out references whose documents are gone, so the list can shrink even when the given
// proxy is not found by address. cancelAllQueuedRequests relies on this.
void removeProxy(WeakProxies &proxies, const QGDataEntryDocBaseProxy *proxy)
{
    proxies.removeIf([proxy](const QWeakPointer<QGDataEntryDocBaseProxy> &weak) {
        const QGDocProxyPtr strong = weak.toStrongRef();
        return !strong || strong.data() == proxy;
    });
}

// May be null; callers test it before sending.
QGRequestService *service()
{
    return QGDataLayer::sharedDataLayer().requestService();
}

// Every proxy whose queue holds the request, the given one left out.
QList<QGDocProxyPtr> queuesHolding(const QGEntryRequestPtr &request, const QGDataEntryDocBaseProxy *except = nullptr)
{
    // Built from the request's own references (owner, then affected, then batched documents), each
    // document once. The strong pointers keep the documents alive while the caller changes their
    // queues.
    QList<QGDocProxyPtr> out;
    auto add = [&](const QGDocProxyPtr &proxy) {
        if (proxy && proxy.data() != except && !out.contains(proxy))
            out.append(proxy);
    };
    add(request->proxy.toStrongRef());
    for (const QGDocProxyPtr &proxy : alive(request->affectedProxies))
        add(proxy);
    for (const QGDocProxyPtr &proxy : alive(request->batchedProxies))
        add(proxy);
    return out;
}

// Works on a copy, so the request's shared user info does not pick up one document's proxy and
// pass it on to the next.
QVariantMap perProxyUserInfo(const QGEntryRequestPtr &request, const QGDocProxyPtr &proxy)
{
    QVariantMap userInfo = request->userInfo;
    userInfo.insert(QGDataEntryDocBaseProxy_BatchRequest_Proxy, QVariant::fromValue(proxy));
    return userInfo;
}

// Fetch, and any type not named here, becomes a query.
QString batchOperationForType(int type)
{
    switch (type) {
    case QGEntryRequest::Update:
        return kGDataBatchOperationUpdate;
    case QGEntryRequest::Insert:
        return kGDataBatchOperationInsert;
    case QGEntryRequest::Delete:
        return kGDataBatchOperationDelete;
    default:
        return kGDataBatchOperationQuery;
    }
}

QCError queueError(int code, const QString &text)
{
    return QCError(QGRequestsQueueErrorDomain, code, {{NSLocalizedDescriptionKey, text}});
}

// The ticket is taken out of the request before it is cancelled, so code reached from the
// cancelling already finds the request without one. Does nothing when there is no ticket.
void cancelTicket(const QGEntryRequestPtr &request)
{
    if (const QGRequestTicketPtr ticket = std::exchange(request->ticket, nullptr))
        ticket->cancelTicket();
}

} // namespace

// ---------------------------------------------------------------- registry

void QGRequestsQueue::setRequestQueueDelegate(QGRequestQueueDelegate *delegate)
{
    registry().delegate = delegate;
}

QGRequestQueueDelegate *QGRequestsQueue::requestQueueDelegate()
{
    return registry().delegate;
}

// An unknown identifier counts as 0. A batch counts once, however many documents wait for it.
int QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    return static_cast<int>(registry().requests.value(identifier).size());
}

// This is the live table and not a copy: it changes with the next add or remove, and the reference
// ends when the registry is reset.
const QHash<QString, QList<QGEntryRequestPtr>> &QGRequestsQueue::queuedRequestsDictionary()
{
    return registry().requests;
}

void QGRequestsQueue::addRequestToGlobalQueue(const QGEntryRequestPtr &request)
{
    if (!request || request->identifier.isEmpty())
        return;
    // Appended before the delegate is told, so a count it asks for already includes this request.
    registry().requests[request->identifier].append(request);
    if (QGRequestQueueDelegate *delegate = registry().delegate)
        delegate->addedRequestWithIdentifier(request->identifier);
}

void QGRequestsQueue::removeRequestFromGlobalQueue(const QGEntryRequestPtr &request)
{
    if (!request || request->identifier.isEmpty())
        return;
    // The key stays in the table after its last request has left, so readers of the dictionary can
    // meet empty lists.
    auto it = registry().requests.find(request->identifier);
    // Heard once per request: a request already gone is not announced again.
    if (it == registry().requests.end() || it->removeAll(request) == 0)
        return;
    if (QGRequestQueueDelegate *delegate = registry().delegate)
        delegate->removedRequestWithIdentifier(request->identifier);
}

// ---------------------------------------------------------------- queue discipline

void QGRequestsQueue::checkRequestsQueue(QGDataEntryDocBaseProxy *proxy)
{
    // May be called at any time and repeatedly: an empty queue or a head that is already running
    // leaves everything as it is.
    if (!proxy)
        return;
    const QGEntryRequestPtr head = proxy->firstRequest();
    if (!head || head->isRunning())
        return;
    if (head->isBatchRequest) {
        checkBatchRequest(proxy, head);
        return;
    }
    const QList<QGDocProxyPtr> affected = alive(head->affectedProxies);
    if (!affected.isEmpty()) {
        // Example: a request of A also affects B and stands in both queues. A check on B lands
        // here and passes to A if the request heads A's queue too; the check on A then looks at
        // B's head and sends.
        if (containsProxy(head->affectedProxies, proxy)) {
            // Blocked by another document's request: wake its owner when it may start.
            const QGDocProxyPtr owner = head->proxy.toStrongRef();
            if (owner && owner->firstRequest() == head)
                owner->checkRequestsQueue();
            return;
        }
        // One affected document still busy with something else holds the request back. When that
        // document's queue moves on, its own check wakes the owner.
        for (const QGDocProxyPtr &other : affected) {
            if (other->firstRequest() != head)
                return;
        }
    }
    startSingleRequest(proxy, head);
}

void QGRequestsQueue::startSingleRequest(QGDataEntryDocBaseProxy *proxy, const QGEntryRequestPtr &request)
{
    // The entry and address are asked for at the moment of sending, not when the request was
    // queued, so they reflect what earlier requests in the queue have changed.
    const GDataEntryPtr entry = request->entrySelector ? request->entrySelector(request->identifier, request->userInfo) : nullptr;
    const QUrl url = request->URLSelector ? request->URLSelector(request->identifier, request->userInfo) : QUrl();
    // The selectors may have changed the queue; start only what still heads it.
    if (proxy->firstRequest() != request || request->isRunning())
        return;

    QGRequestService *requests = service();
    // The callback holds the request weakly: one that has been withdrawn and freed simply gets no
    // answer delivered.
    std::weak_ptr<QGEntryRequest> weakRequest = request;
    auto finished = [weakRequest](const GDataEntryDocBasePtr &result, const QCError &error) {
        if (const QGEntryRequestPtr strong = weakRequest.lock())
            queuedRequest(strong, result, error);
    };

    QGRequestTicketPtr ticket;
    if (requests) {
        // What each type needs differs. A fetch needs an address and an insert both address and
        // entry. An update may have an empty address, since the service then uses the entry's edit
        // link. A delete goes by the entry alone, or by address together with the entry's ETag.
        switch (request->type) {
        case QGEntryRequest::Fetch:
            if (url.isValid() && !url.isEmpty())
                ticket = requests->fetchEntryWithURL(url, finished);
            break;
        case QGEntryRequest::Update:
            if (entry)
                ticket = requests->fetchEntryByUpdatingEntry(entry, url, finished);
            break;
        case QGEntryRequest::Insert:
            if (entry && url.isValid() && !url.isEmpty())
                ticket = requests->fetchEntryByInsertingEntry(entry, url, finished);
            break;
        case QGEntryRequest::Delete:
            if (entry)
                ticket = url.isEmpty() ? requests->deleteEntry(entry, finished) : requests->deleteResourceURL(url, entry->ETag(), finished);
            break;
        default:
            break;
        }
    }
    // No ticket means nothing was sent, so no answer will come. Left at the head, the request
    // would block its documents' queues.
    if (!ticket) {
        QCLOG(1, QStringLiteral("Dropping request %1 of %2: it cannot be sent").arg(request->identifier, proxy->resourceID()));
        dropRequest(request);
        return;
    }
    // Setting the ticket after the call is early enough, because the service answers on a later
    // turn of the main loop and not inside the call.
    request->ticket = ticket;
    proxy->requestsQueueHeadChanged();
}

// Ends a request without calling its finishedSelector. It leaves every queue before any of them is
// checked; otherwise a check could find it at the head again and try to send it once more.
void QGRequestsQueue::dropRequest(const QGEntryRequestPtr &request)
{
    cancelTicket(request);
    const QList<QGDocProxyPtr> holders = queuesHolding(request);
    for (const QGDocProxyPtr &holder : holders)
        holder->removeRequest(request);
    removeRequestFromGlobalQueue(request);
    for (const QGDocProxyPtr &holder : holders)
        holder->checkRequestsQueue();
}

void QGRequestsQueue::queuedRequest(const QGEntryRequestPtr &request, const GDataEntryDocBasePtr &entry, const QCError &error)
{
    const QGDocProxyPtr proxy = request->proxy.toStrongRef();
    // An answer for a request that no longer runs at the head of its queue
    // (withdrawn, cancelled, or its document dropped) belongs to nobody.
    if (!proxy || !request->isRunning() || proxy->firstRequest() != request)
        return;
    if (error && retryRequest(request, error))
        return;

    // Taken off the registry before the caller hears the result, so a count asked for in the
    // selector no longer includes it.
    removeRequestFromGlobalQueue(request);
    // The request still heads the queue while its caller hears the result.
    if (request->finishedSelector)
        request->finishedSelector(request->identifier, entry, request->userInfo, error);
    // The ticket is kept until the selector has returned. Up to then the head counts as running,
    // so anything the selector queues and checks here cannot start too early.
    request->ticket.reset();
    for (const QGDocProxyPtr &affected : alive(request->affectedProxies)) {
        affected->removeRequest(request);
        affected->checkRequestsQueue();
    }
    // The owner's queue moves on last, after the affected documents have been released.
    proxy->removeRequest(request);
    proxy->checkRequestsQueue();
}

QGDocProxyPtr QGRequestsQueue::proxyForUserInfo(const QVariantMap &userInfo, const QString &singleKey)
{
    if (const QGDocProxyPtr single = userInfo.value(singleKey).value<QGDocProxyPtr>())
        return single;
    return userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
}

// The number of retries an error deserves: 1 for a 412 from the service, 0 for all else. With
// retryCount 0 the first 412 is retried (0 < 1); after that the count is 1 and a second 412 goes
// to the caller as an error.
unsigned QGRequestsQueue::retryCountForError(const QCError &error)
{
    return error.domain() == kGDataServiceErrorDomain && error.code() == 412 ? 1 : 0;
}

bool QGRequestsQueue::retryRequest(const QGEntryRequestPtr &request, const QCError &error)
{
    if (!error || request->retryCount >= retryCountForError(error))
        return false;
    const QGDocProxyPtr proxy = request->proxy.toStrongRef();
    if (!proxy)
        return false;
    // The request stays in its queues; without its ticket it merely waits again, and the raised
    // count keeps it from being retried without end.
    request->retryCount += 1;
    request->ticket.reset();
    proxy->requestsQueueHeadChanged();
    // Fetch the entries again first; the refresh goes ahead of the waiting request.
    // A refresh that failed this way is simply sent again.
    if (request->identifier != QLatin1String("refreshEntryRequest")) {
        // Affected documents are refreshed as well as the owner, since the request touches their
        // entries too.
        for (const QGDocProxyPtr &affected : alive(request->affectedProxies))
            affected->refreshEntryStartNow(true, false);
        proxy->refreshEntryStartNow(true, false);
    }
    proxy->checkRequestsQueue();
    return true;
}

void QGRequestsQueue::removeAllPendingRequestsWithIdentifier(QGDataEntryDocBaseProxy *proxy, const QString &identifier)
{
    if (!proxy)
        return;
    // The other queues whose head may have changed are looked at on the next
    // turn, after the caller has queued what it withdrew these for.
    auto checkLater = [](const QList<QGDocProxyPtr> &proxies) {
        for (const QGDocProxyPtr &other : proxies) {
            QPointer<QGDataEntryDocBaseProxy> target(other.data());
            // The guarded pointer covers a document that is destroyed before the next turn.
            DelayedPerform::perform(other.data(), QStringLiteral("checkRequestsQueue"), 0, [target] {
                if (target)
                    target->checkRequestsQueue();
            });
        }
    };
    // A copy, because the loop takes requests out of the queue it walks. Running requests are left
    // alone; cancelAllQueuedRequests is the one that stops those too.
    const QList<QGEntryRequestPtr> snapshot = proxy->requestsQueue();
    for (const QGEntryRequestPtr &request : snapshot) {
        if (request->isRunning() || request->identifier != identifier)
            continue;
        proxy->removeRequest(request);
        if (request->isBatchRequest && containsProxy(request->batchedProxies, proxy)) {
            // Withdrawn for this document only; the others still wait for it.
            removeProxy(request->batchedProxies, proxy);
            // With no other living document left in the batch, it falls through and is withdrawn
            // as a whole.
            const QList<QGDocProxyPtr> remaining = alive(request->batchedProxies);
            if (!remaining.isEmpty()) {
                checkLater(remaining);
                continue;
            }
        }
        // Withdrawn as a whole: it leaves every queue it stands in, so that no
        // other document keeps waiting for it.
        const QList<QGDocProxyPtr> others = queuesHolding(request, proxy);
        for (const QGDocProxyPtr &other : others)
            other->removeRequest(request);
        // Affected documents also lose their other waiting requests with this identifier. This
        // request has left their queues by now, so they do not meet it again.
        for (const QGDocProxyPtr &affected : alive(request->affectedProxies)) {
            if (affected.data() != proxy)
                affected->removeAllPendingRequestsWithIdentifier(identifier);
        }
        removeRequestFromGlobalQueue(request);
        checkLater(others);
    }
}

void QGRequestsQueue::cancelAllQueuedRequests(QGDataEntryDocBaseProxy *proxy)
{
    // Withdraws running and waiting requests alike, without calling their finishedSelector. A
    // request that only affects this document goes too, and leaves its owner's queue as well.
    if (!proxy)
        return;
    const QList<QGEntryRequestPtr> snapshot = proxy->requestsQueue();
    // Emptied first, so that checks set off below find nothing of this document's to start.
    proxy->setRequestsQueue({});
    for (const QGEntryRequestPtr &request : snapshot) {
        // A batched document leaves its batch; the other documents go on
        // without it. (While the proxy is being destroyed its references are
        // already gone, which removeProxy also clears.)
        const qsizetype batchedBefore = request->batchedProxies.size();
        if (request->isBatchRequest)
            removeProxy(request->batchedProxies, proxy);
        if (request->batchedProxies.size() < batchedBefore) {
            // A running batch keeps its ticket and goes on for the others. A waiting one is
            // checked again, because this document may have been what held it up: with A, B and C
            // batched and B busy, cancelling B lets A and C start.
            if (!alive(request->batchedProxies).isEmpty()) {
                if (!request->isRunning()) {
                    for (const QGDocProxyPtr &other : alive(request->batchedProxies))
                        other->checkRequestsQueue();
                }
                continue;
            }
        }
        // Reached by single requests and by a batch whose last living document has just left.
        cancelTicket(request);
        removeRequestFromGlobalQueue(request);
        for (const QGDocProxyPtr &other : queuesHolding(request, proxy)) {
            other->removeRequest(request);
            other->checkRequestsQueue();
        }
    }
}

void QGRequestsQueue::cancelAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    // Copied, since each pass removes a request from the registry's own list. A batch is cancelled
    // here for all its documents at once.
    const QList<QGEntryRequestPtr> requests = registry().requests.value(identifier);
    for (const QGEntryRequestPtr &request : requests) {
        cancelTicket(request);
        const QList<QGDocProxyPtr> holders = queuesHolding(request);
        for (const QGDocProxyPtr &holder : holders) {
            holder->removeRequest(request);
            holder->checkRequestsQueue();
        }
        removeRequestFromGlobalQueue(request);
    }
}

// ---------------------------------------------------------------- batches

void QGRequestsQueue::queueBatchRequest(const QGEntryRequestPtr &request, bool startNow)
{
    const QList<QGDocProxyPtr> batched = alive(request->batchedProxies);
    for (const QGDocProxyPtr &proxy : batched) {
        // A request in flight must stay at the head, as its answer is only accepted there. So the
        // batch goes to position 1 when a ticket is open and to 0 otherwise.
        if (startNow)
            proxy->insertRequest(request, proxy->currentRequestTicket() ? 1 : 0);
        else
            proxy->addRequest(request);
    }
    for (const QGDocProxyPtr &proxy : alive(request->affectedProxies))
        proxy->addRequest(request);
    addRequestToGlobalQueue(request);
    // All documents of the batch are gone. Dropping it also frees the affected documents, which
    // have just queued it.
    if (batched.isEmpty()) {
        dropRequest(request);
        return;
    }
    // The first check that finds the batch heading every queue sends it; the later ones see it
    // running and return.
    for (const QGDocProxyPtr &proxy : batched)
        proxy->checkRequestsQueue();
}

// Sends a batch once it heads the queue of each living document in it and of each affected one.
// Example: A, B and C are batched and C has another request ahead. Checks on A and B return here;
// when C's earlier request ends, the check on C sends the batch.
void QGRequestsQueue::checkBatchRequest(QGDataEntryDocBaseProxy *proxy, const QGEntryRequestPtr &request)
{
    const QList<QGDocProxyPtr> batched = alive(request->batchedProxies);
    for (const QGDocProxyPtr &other : batched) {
        if (other->firstRequest() != request)
            return;
    }
    const QList<QGDocProxyPtr> affected = alive(request->affectedProxies);
    if (!affected.isEmpty()) {
        // An affected document does not send the batch itself but passes the check to the batched
        // ones, stopping in effect once one of them has started it.
        if (containsProxy(request->affectedProxies, proxy)) {
            for (const QGDocProxyPtr &other : batched) {
                if (other->firstRequest() == request && !request->isRunning())
                    other->checkRequestsQueue();
            }
            return;
        }
        for (const QGDocProxyPtr &other : affected) {
            if (other->firstRequest() != request)
                return;
        }
    }
    if (batched.isEmpty()) {
        dropRequest(request);
        return;
    }

    // One entry per document; each carries its resource identifier as batch
    // identifier so that the answers can be matched to their documents.
    QList<GDataEntryDocBasePtr> entries;
    QList<QGDocProxyPtr> withoutEntry;
    for (const QGDocProxyPtr &other : batched) {
        GDataEntryPtr source;
        if (request->entrySelector)
            source = request->entrySelector(request->identifier, perProxyUserInfo(request, other));
        else
            source = other->representedObject();
        // Batch tags and changed links are put on a copy, not on the entry the document holds. An
        // entry of another class fails the cast and is treated as no entry.
        auto entry = source ? std::dynamic_pointer_cast<GDataEntryDocBase>(source->copy()) : nullptr;
        if (!entry) {
            withoutEntry.append(other);
            continue;
        }
        const QString resourceID = entry->resourceID().isEmpty() ? other->resourceID() : entry->resourceID();
        // Tagged with the document's own identifier, which is what the answer is matched by.
        entry->setBatchID(GDataBatchID::batchIDWithString(other->resourceID().isEmpty() ? resourceID : other->resourceID()));
        // Deleting with a destination feed addresses the entry inside that feed, so the copy's
        // links are pointed there.
        if (request->type == QGEntryRequest::Delete && request->destinationFeedURL.isValid() && !request->destinationFeedURL.isEmpty())
            makeLinksRelativeToFeedURL(request->destinationFeedURL, *entry, resourceID);
        entries.append(entry);
    }
    // The selectors may have changed the queues.
    if (request->isRunning() || proxy->firstRequest() != request)
        return;

    // Documents for which there is nothing to send end at once with an error.
    for (const QGDocProxyPtr &other : withoutEntry) {
        // Removed from the batch before its selector runs, so neither the answer nor a retry will
        // deal with this document a second time.
        removeProxy(request->batchedProxies, other.data());
        other->removeRequest(request);
        if (request->finishedSelector)
            request->finishedSelector(request->identifier, nullptr, perProxyUserInfo(request, other),
                                      queueError(QGRequestsQueueErrorNoEntry, QStringLiteral("No entry to send for %1").arg(other->resourceID())));
        other->checkRequestsQueue();
    }
    // Nothing is left to send, but affected documents may still hold the request; dropping it
    // releases them.
    if (entries.isEmpty()) {
        dropRequest(request);
        return;
    }

    QUrl url;
    if (request->destinationFeedURL.isValid() && !request->destinationFeedURL.isEmpty())
        url = QUrl(QStringLiteral("%1/batch").arg(request->destinationFeedURL.toString()));
    else if (QGRequestService *requests = service())
        url = requests->documentListBatchURL();
    if (!request->customParameters.isEmpty() && url.isValid()) {
        // Starts from the address's own query, so parameters already there are kept: an address
        // ending in ?a=1 with b set to 2 ends in ?a=1&b=2. Parameters with an empty name or value
        // are skipped.
        QUrlQuery query(url);
        for (auto it = request->customParameters.constBegin(); it != request->customParameters.constEnd(); ++it) {
            const QString value = it.value().toString();
            if (!it.key().isEmpty() && !value.isEmpty())
                query.addQueryItem(it.key(), value);
        }
        url.setQuery(query);
    }

    QGRequestTicketPtr ticket;
    QGRequestService *requests = service();
    if (requests && url.isValid() && !url.isEmpty()) {
        std::weak_ptr<QGEntryRequest> weakRequest = request;
        ticket = requests->fetchFeedWithBatchFeed(entries, batchOperationForType(request->type), url,
                                                  [weakRequest](const QList<GDataEntryDocBasePtr> &results, const QCError &error) {
                                                      if (const QGEntryRequestPtr strong = weakRequest.lock())
                                                          batchRequest(strong, results, error);
                                                  });
    }
    if (!ticket) {
        QCLOG(1, QStringLiteral("Dropping batch request %1: it cannot be sent").arg(request->identifier));
        dropRequest(request);
        return;
    }
    request->ticket = ticket;
    // Read again from the request, since documents without an entry have left the batch in the
    // meantime.
    for (const QGDocProxyPtr &other : alive(request->batchedProxies))
        other->requestsQueueHeadChanged();
}

void QGRequestsQueue::batchRequest(const QGEntryRequestPtr &request, const QList<GDataEntryDocBasePtr> &results, const QCError &error)
{
    // An answer that arrives after the batch was cancelled or dropped is ignored.
    if (!request->isRunning())
        return;
    const bool hasDestination = request->destinationFeedURL.isValid() && !request->destinationFeedURL.isEmpty();

    // Answers are matched by batch identifier, else by resource identifier;
    // never by position, so a short or reordered answer cannot hand one
    // document another document's entry.
    QHash<QString, GDataEntryDocBasePtr> byBatchID;
    // One result can stand in both tables, and a later result with the same identifier replaces an
    // earlier one.
    QHash<QString, GDataEntryDocBasePtr> byResourceID;
    for (const GDataEntryDocBasePtr &result : results) {
        if (!result)
            continue;
        if (!result->batchID().isNull() && !result->batchID().stringValue().isEmpty())
            byBatchID.insert(result->batchID().stringValue(), result);
        if (!result->resourceID().isEmpty())
            byResourceID.insert(result->resourceID(), result);
    }

    const QList<QGDocProxyPtr> batched = alive(request->batchedProxies);
    QList<QGDocProxyPtr> retryList;
    // Each result goes to one document at most: batch identifiers first, then
    // resource identifiers for the documents still without one, so that an
    // answer naming one document by batch identifier and another by resource
    // identifier cannot serve both.
    QHash<const QGDataEntryDocBaseProxy *, GDataEntryDocBasePtr> matched;
    // Example: a result carries A's batch identifier and B's resource identifier. The first pass
    // gives it to A; the second finds it already handed out, so B ends with the no-result error.
    QSet<const GDataEntryDocBase *> handedOut;
    for (const QGDocProxyPtr &proxy : batched) {
        const GDataEntryDocBasePtr result = byBatchID.value(proxy->resourceID());
        if (result && !handedOut.contains(result.get())) {
            matched.insert(proxy.data(), result);
            handedOut.insert(result.get());
        }
    }
    for (const QGDocProxyPtr &proxy : batched) {
        if (matched.contains(proxy.data()))
            continue;
        const GDataEntryDocBasePtr result = byResourceID.value(proxy->resourceID());
        if (result && !handedOut.contains(result.get())) {
            matched.insert(proxy.data(), result);
            handedOut.insert(result.get());
        }
    }
    for (const QGDocProxyPtr &proxy : batched) {
        const GDataEntryDocBasePtr result = matched.value(proxy.data());
        // An error of the whole batch applies to each document; only without one does the
        // document's own status count, where any code above 299 is a failure.
        QCError proxyError = error;
        if (result) {
            const GDataBatchStatus status = result->batchStatus();
            // The document's own line of the answer: its entry answered.
            if (!proxyError && status.code() > 299)
                proxyError = QGErrorExtensions::errorConcerningDocumentEntry(
                    QCError(kGDataServiceErrorDomain, status.code(), {{NSLocalizedDescriptionKey, status.reason()}}));
            // Answers from a folder's feed carry that feed's links; the document's own are put
            // back before the caller sees the entry.
            if (hasDestination && proxy->representedObject())
                fixEntryLinks(*result, *proxy->representedObject());
            // Batch marks belong to this exchange only. They are cleared after the status was read
            // and before the entry is handed on.
            result->setBatchID(GDataBatchID());
            result->setBatchStatus(GDataBatchStatus());
            result->setBatchOperation(QString());
        } else if (!proxyError) {
            proxyError = queueError(QGRequestsQueueErrorNoResult,
                                    QStringLiteral("The batch answer holds no result for %1").arg(proxy->resourceID()));
        }
        // The count belongs to the whole batch and is raised only after this loop, so each
        // document is judged by the same value.
        if (proxyError && request->retryCount < retryCountForError(proxyError)) {
            retryList.append(proxy);
            continue;
        }
        if (request->finishedSelector)
            request->finishedSelector(request->identifier, result, perProxyUserInfo(request, proxy), proxyError);
        // The batch keeps its ticket during the loop, so checks made here cannot send it again
        // while other documents still wait for their results.
        proxy->removeRequest(request);
        proxy->checkRequestsQueue();
    }

    if (retryList.isEmpty()) {
        request->ticket.reset();
        // Affected documents are released only when no retry remains; until then the batch still
        // concerns them.
        for (const QGDocProxyPtr &affected : alive(request->affectedProxies)) {
            affected->removeRequest(request);
            affected->checkRequestsQueue();
        }
        removeRequestFromGlobalQueue(request);
        return;
    }

    request->retryCount += 1;
    request->ticket.reset();
    // Narrowed to the documents to retry. If A succeeds while B and C answer 412, A has already
    // left and the next sending carries only B and C.
    request->batchedProxies.clear();
    for (const QGDocProxyPtr &proxy : retryList) {
        request->batchedProxies.append(proxy);
        proxy->requestsQueueHeadChanged();
    }
    // The entries are fetched again first, as they were stale. A batch that is itself a refresh,
    // or one met while the network is not allowed, goes straight back to the queue check.
    if (request->identifier != QLatin1String("refreshEntryRequest") && QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        QGDataEntryDocBaseProxy::refreshEntriesForProxies(retryList, true, false);
    } else {
        for (const QGDocProxyPtr &proxy : retryList)
            proxy->checkRequestsQueue();
    }
}

// Points the first self link and the first edit link at the feed's address, a slash and the
// resource identifier. Further links of these kinds stay as they are, and a missing one is not
// added.
void QGRequestsQueue::makeLinksRelativeToFeedURL(const QUrl &feedURL, GDataEntryBase &entry, const QString &resourceID)
{
    const QString address = QStringLiteral("%1/%2").arg(feedURL.toString(), resourceID);
    QList<GDataLink> links = entry.links();
    bool selfDone = false;
    bool editDone = false;
    for (GDataLink &link : links) {
        if (link.rel() == kGDataLinkRelSelf && !selfDone) {
            link.setHref(address);
            selfDone = true;
        } else if (link.rel() == kGDataLinkRelEdit && !editDone) {
            link.setHref(address);
            editDone = true;
        }
    }
    entry.setLinks(links);
}

// Replaces the first edit, self and edit-media link of the entry with the original's link of the
// same kind. A kind the original lacks is left untouched, and one the entry lacks is not added.
void QGRequestsQueue::fixEntryLinks(GDataEntryBase &entry, const GDataEntryBase &originalEntry)
{
    QList<GDataLink> links = entry.links();
    for (const QString &rel : {kGDataLinkRelEdit, kGDataLinkRelSelf, kGDataLinkRelEditMedia}) {
        const GDataLink original = originalEntry.linkWithRel(rel);
        if (original.href().isEmpty())
            continue;
        for (GDataLink &link : links) {
            if (link.rel() == rel) {
                link = original;
                break;
            }
        }
    }
    entry.setLinks(links);
}
