// The transfer lists the interface shows: queued and running transfers, the first fifty, their notice.

#include "datalayer/QGDataLayer.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/DelayedPerform.h"

#include <algorithm>

namespace {

// Scheduling and cancelling must use this same key, or a pending notice could not be taken back.
const QString kTransfersNoticeKey = QStringLiteral("delayedUpdateTransfersQueue");

} // namespace

void QGDataLayer::addToTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_transfersQueue.append(transfer);
    // The dictionary is an index by resource identifier; a transfer without one is found only
    // through the list.
    if (!transfer->resourceID().isEmpty())
        m_transfersQueueDictionary.insert(transfer->resourceID(), transfer);
    transfersListChanged();
}

void QGDataLayer::removeFromTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    // Adding does not check for duplicates, so every occurrence is taken out here.
    m_transfersQueue.removeAll(transfer);
    if (!transfer->resourceID().isEmpty())
        m_transfersQueueDictionary.remove(transfer->resourceID());
    transfersListChanged();
}

void QGDataLayer::addToRunningTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_runningTransfersQueue.append(transfer);
    transfersListChanged();
}

void QGDataLayer::removeFromRunningTransfersQueue(const QGDocProxyPtr &transfer)
{
    if (!transfer)
        return;
    m_runningTransfersQueue.removeAll(transfer);
    transfersListChanged();
}

// With a resource identifier the lookup goes by that identifier, so a different proxy object for
// the same document also counts as queued. Without one, only the very same proxy matches.
bool QGDataLayer::isInTransfersQueue(const QGDocProxyPtr &transfer) const
{
    if (!transfer)
        return false;
    if (!transfer->resourceID().isEmpty())
        return m_transfersQueueDictionary.contains(transfer->resourceID());
    return m_transfersQueue.contains(transfer);
}

bool QGDataLayer::isInRunningInTransfersQueue(const QGDocProxyPtr &transfer) const
{
    return transfer && m_runningTransfersQueue.contains(transfer);
}

void QGDataLayer::clearTransfersQueue()
{
    // All three containers are emptied before the first notice, so an observer that reads them in
    // response never sees one cleared and another still filled.
    m_transfersQueue.clear();
    m_runningTransfersQueue.clear();
    m_transfersQueueDictionary.clear();
    didChange(QStringLiteral("transfersQueue"));
    didChange(QStringLiteral("runningTransfersQueue"));
    // The lists are new ones, not a burst of changes: the first fifty are
    // announced at once, and a notice still pending for the old lists has
    // nothing left to tell.
    DelayedPerform::cancel(this, kTransfersNoticeKey);
    didChange(QStringLiteral("transfersQueue50"));
}

// The full lists are announced at once, the first fifty only after a quiet spell: each change
// cancels the pending notice and restarts the delay. Twenty changes in quick succession thus give
// one transfersQueue50 notice, after the last of them.
void QGDataLayer::transfersListChanged()
{
    didChange(QStringLiteral("transfersQueue"));
    didChange(QStringLiteral("runningTransfersQueue"));
    DelayedPerform::cancel(this, kTransfersNoticeKey);
    DelayedPerform::perform(this, kTransfersNoticeKey, m_transfersNoticeDelay, [this] { delayedUpdateTransfersQueue(); });
}

QList<QGDocProxyPtr> QGDataLayer::transfersQueue50() const
{
    // Sorting works on a copy, newest syncing date first, and equal dates keep their queue order.
    // The comparison dereferences both proxies, which relies on addToTransfersQueue() refusing
    // null.
    QList<QGDocProxyPtr> queued = m_transfersQueue;
    std::stable_sort(queued.begin(), queued.end(), [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) {
        return a->syncingUpdatedDate() > b->syncingUpdatedDate();
    });
    QList<QGDocProxyPtr> out = m_runningTransfersQueue;
    out.append(queued);
    // Running transfers come first, so 8 running and 60 queued give the 8 plus the 42 newest
    // queued. The size check matters because resize() would pad a shorter list with null proxies.
    if (out.size() > 50)
        out.resize(50);
    return out;
}

// No sorted order is stored; transfersQueue50() sorts on each call, so announcing the change is
// enough to have it read afresh.
void QGDataLayer::resortTransfersQueue()
{
    didChange(QStringLiteral("transfersQueueSortDescriptors"));
    didChange(QStringLiteral("transfersQueue50"));
}

void QGDataLayer::delayedUpdateTransfersQueue()
{
    didChange(QStringLiteral("transfersQueue50"));
}
