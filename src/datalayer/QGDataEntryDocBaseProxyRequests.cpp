// The per-document request queue: every server request of a document runs here, one at a time.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "datalayer/QGRequestsQueue.h"

// Builds requests and keeps each document's own queue, whose first element is the current request.
// A single request is one shared object placed in the queue of its document and of each affected
// one, then reported to the global queue before this document's queue is checked. Batch requests,
// cancellation and the checks themselves are handed to QGRequestsQueue. Changes to the list made
// here end in requestsQueueDidChange(), which tells observers.
void QGDataEntryDocBaseProxy::queueRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                                         const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                                         QGEntryRequest::EntryBuilder entrySelector,
                                                         QGEntryRequest::URLBuilder URLSelector,
                                                         QGEntryRequest::Finished didFinishedSelector, bool startNow)
{
    auto request = std::make_shared<QGEntryRequest>(identifier, type, userInfo, std::move(entrySelector), std::move(didFinishedSelector));
    request->URLSelector = std::move(URLSelector);
    request->proxy = sharedFromThis();
    // Null entries, this document and repeats are dropped, so that no queue receives the request
    // twice: null, this, B, B leaves just B.
    QList<QGDocProxyPtr> affected;
    for (const QGDocProxyPtr &proxy : additionalAffectedProxies) {
        if (proxy && proxy.data() != this && !affected.contains(proxy))
            affected.append(proxy);
    }
    for (const QGDocProxyPtr &proxy : affected)
        request->affectedProxies.append(proxy);

    // A head that holds a ticket keeps its place and the new request goes right behind it. With A
    // ticketed, the queue A, B becomes A, N, B; without a ticket it becomes N, A, B.
    if (startNow)
        insertRequest(request, currentRequestTicket() ? 1 : 0);
    else
        addRequest(request);
    // Affected documents get the request at the end of their queues, even with startNow.
    for (const QGDocProxyPtr &proxy : affected)
        proxy->addRequest(request);
    QGRequestsQueue::addRequestToGlobalQueue(request);
    // The check comes last, when the request already stands in all its queues.
    checkRequestsQueue();
}

// Unlike a single request, a batch is not put into any document's queue here and gets no proxy of
// its own; QGRequestsQueue receives it complete, with startNow passed along.
void QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(const QString &identifier, int type, const QVariantMap &userInfo,
                                                              const QList<QGDocProxyPtr> &batchedProxies,
                                                              const QList<QGDocProxyPtr> &additionalAffectedProxies,
                                                              QGEntryRequest::EntryBuilder entrySelector,
                                                              QGEntryRequest::Finished didFinishedSelector,
                                                              const QUrl &destinationFeedURL,
                                                              const QVariantMap &customParameters, bool startNow)
{
    auto request = std::make_shared<QGEntryRequest>(identifier, type, userInfo, std::move(entrySelector), std::move(didFinishedSelector));
    request->isBatchRequest = true;
    for (const QGDocProxyPtr &proxy : batchedProxies) {
        if (proxy && !request->batchedProxies.contains(proxy))
            request->batchedProxies.append(proxy);
    }
    for (const QGDocProxyPtr &proxy : additionalAffectedProxies) {
        // A document already in the batch is not also listed as affected. Batched A, B with
        // additional B, C, C gives the affected list C.
        if (proxy && !request->batchedProxies.contains(proxy) && !request->affectedProxies.contains(proxy))
            request->affectedProxies.append(proxy);
    }
    request->destinationFeedURL = destinationFeedURL;
    request->customParameters = customParameters;
    QGRequestsQueue::queueBatchRequest(request, startNow);
}

void QGDataEntryDocBaseProxy::setRequestQueueDelegate(QGRequestQueueDelegate *delegate)
{
    QGRequestsQueue::setRequestQueueDelegate(delegate);
}

int QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    return QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(identifier);
}

void QGDataEntryDocBaseProxy::cancelAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    QGRequestsQueue::cancelAllQueuedRequestsWithIdentifier(identifier);
}

// Null means either an empty queue or a head without a ticket; queueRequestWithIdentifier() treats
// both alike and inserts at the front.
QGRequestTicketPtr QGDataEntryDocBaseProxy::currentRequestTicket() const
{
    const QGEntryRequestPtr head = firstRequest();
    return head ? head->ticket : nullptr;
}

// Empty while the head is still waiting, even though hasRequestWithIdentifier() already finds it.
QString QGDataEntryDocBaseProxy::currentRequestIdentifier() const
{
    const QGEntryRequestPtr head = firstRequest();
    return head && head->isRunning() ? head->identifier : QString();
}

// Replaces the whole list and announces it, but does not check the queue.
void QGDataEntryDocBaseProxy::setRequestsQueue(const QList<QGEntryRequestPtr> &queue)
{
    seldomToChange().requestsQueue = queue;
    requestsQueueDidChange();
}

bool QGDataEntryDocBaseProxy::hasRequestWithIdentifier(const QString &identifier) const
{
    // The loop runs over its own copy of the list, which Qt shares until one side changes. The
    // head counts as well as the waiting requests.
    const QList<QGEntryRequestPtr> snapshot = seldom().requestsQueue;
    for (const QGEntryRequestPtr &request : snapshot) {
        if (request->identifier == identifier)
            return true;
    }
    return false;
}

void QGDataEntryDocBaseProxy::removeAllPendingRequestsWithIdentifier(const QString &identifier)
{
    QGRequestsQueue::removeAllPendingRequestsWithIdentifier(this, identifier);
}

void QGDataEntryDocBaseProxy::cancelAllQueuedRequests()
{
    QGRequestsQueue::cancelAllQueuedRequests(this);
}

// Only appends and announces; a caller that wants the queue looked at must call
// checkRequestsQueue() afterwards.
void QGDataEntryDocBaseProxy::addRequest(const QGEntryRequestPtr &request)
{
    seldomToChange().requestsQueue.append(request);
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::insertRequest(const QGEntryRequestPtr &request, int index)
{
    // An index equal to the size is valid and appends. Anything outside is ignored without a
    // notification, and the request is not queued.
    if (index < 0 || index > seldom().requestsQueue.size())
        return;
    seldomToChange().requestsQueue.insert(index, request);
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::removeRequest(const QGEntryRequestPtr &request)
{
    // A document without m_seldom has no queue to search. Every occurrence is removed, and
    // observers hear of it only if there was one.
    if (m_seldom && m_seldom->requestsQueue.removeAll(request) > 0)
        requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::removeRequestAtIndex(int index)
{
    // Here an index equal to the size is out of range, so removing from an empty queue does
    // nothing.
    if (index < 0 || index >= seldom().requestsQueue.size())
        return;
    seldomToChange().requestsQueue.removeAt(index);
    requestsQueueDidChange();
}

// The head must go before the check, so that the check finds the next request in first place. On
// an empty queue only the check runs.
void QGDataEntryDocBaseProxy::removeFirstRequestAndCheckQueue()
{
    removeRequestAtIndex(0);
    checkRequestsQueue();
}

void QGDataEntryDocBaseProxy::checkRequestsQueue()
{
    QGRequestsQueue::checkRequestsQueue(this);
}

// Leaves the list alone and only notifies, because what currentRequestTicket() and
// currentRequestIdentifier() answer also depends on the state of the head itself.
void QGDataEntryDocBaseProxy::requestsQueueHeadChanged()
{
    requestsQueueDidChange();
}

void QGDataEntryDocBaseProxy::requestsQueueDidChange()
{
    didChange(QStringLiteral("properties.requestsQueue"));
}
