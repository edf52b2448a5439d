/*
 * Packs the engine's events into variant maps, gathers them for a short interval and hands them as
 * one batch to the sender set with setBatchSender. The pack methods build an entry, or
 * entryPackedWhenSent builds one that holds the document until the batch leaves;
 * sendPackedNotification queues it, and the first entry after a batch starts the timer for the
 * next. Entries about the same document are merged by mergedEntry while they wait, so a burst of
 * changes to it travels as one. When the timer fires, sendPackedNotifications empties the queues,
 * packs what was put off and passes the batch to the writer's thread or sends it directly.
 */
#include "engineconnection/QGEngineServerNotificationCenter.h"

#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerBatchWriter.h"
#include "platform/SingletonRegistry.h"

#include <QTimer>

namespace {

// Null until the center is first asked for, and again after a reset.
QGEngineServerNotificationCenter *g_sharedCenter = nullptr;

// The keys travel inside the batch, so a changed spelling changes what the receiver gets.
const QString kSelector = QStringLiteral("selector");
const QString kParam1 = QStringLiteral("param1");
const QString kResourceID = QStringLiteral("resourceID");
const QString kActivityID = QStringLiteral("activityID");
const QString kPriority = QStringLiteral("priority");
const QString kProxyParameter = QStringLiteral("proxyParameter");
// The document of an entry packed when its batch leaves (never sent as such).
const QString kPackWhenSent = QStringLiteral("packWhenSent");

} // namespace

QGEngineServerNotificationCenter &QGEngineServerNotificationCenter::sharedServerNotificationCenter()
{
    if (!g_sharedCenter) {
        g_sharedCenter = new QGEngineServerNotificationCenter;
        // Registered at each creation, so a center made after a reset is registered anew.
        SingletonRegistry::registerReset(&QGEngineServerNotificationCenter::resetSharedServerNotificationCenter);
    }
    return *g_sharedCenter;
}

void QGEngineServerNotificationCenter::resetSharedServerNotificationCenter()
{
    // The pointer is cleared before the destructor runs, so nothing can reach a half-destroyed
    // center through it.
    delete std::exchange(g_sharedCenter, nullptr);
}

// An invalid variant leaves param1 out altogether. False and an empty string are valid variants
// and stay: the end of trash emptying is sent as param1 = false.
QVariantMap QGEngineServerNotificationCenter::packedEntry(const QString &selector, const QVariant &param1)
{
    QVariantMap entry{{kSelector, selector}};
    if (param1.isValid())
        entry.insert(kParam1, param1);
    return entry;
}

// Takes the document's state at the moment of the call. A null proxy gives an entry with selector
// and priority but no identifiers, which entryPackedWhenSent uses as its template and
// sendPackedNotification would drop.
QVariantMap QGEngineServerNotificationCenter::packProxy(const QString &selector, QGDataEntryDocBaseProxy *proxy, Priority priority)
{
    QVariantMap entry = packedEntry(selector, proxy ? QVariant(proxy->packToDictionary()) : QVariant());
    if (proxy) {
        if (!proxy->resourceID().isEmpty())
            entry.insert(kResourceID, proxy->resourceID());
        if (!proxy->activityID().isEmpty())
            entry.insert(kActivityID, proxy->activityID());
    }
    entry.insert(kPriority, unsigned(priority));
    // Marks the entry for the merging queues; without it sendPackedNotification appends the entry
    // to the plain list.
    entry.insert(kProxyParameter, true);
    return entry;
}

QVariantMap QGEngineServerNotificationCenter::entryPackedWhenSent(QVariantMap (*packer)(QGDataEntryDocBaseProxy *),
                                                                  QGDataEntryDocBaseProxy *proxy)
{
    const QGDocProxyPtr shared = proxy ? proxy->sharedProxy() : QGDocProxyPtr();
    // With no shared pointer to keep the document until the batch leaves, it has to be packed at
    // once.
    if (!shared)
        return packer(proxy);
    // Handed no document, a packer makes the entry's handler and priority alone.
    QVariantMap entry = packer(nullptr);
    // A removal is packed as the document was when it went.
    if (entry.value(kPriority).toUInt() == Removal)
        return packer(proxy);
    if (!proxy->resourceID().isEmpty())
        entry.insert(kResourceID, proxy->resourceID());
    if (!proxy->activityID().isEmpty())
        entry.insert(kActivityID, proxy->activityID());
    // The entry holds the document while it waits, and the identifiers set above let it be queued
    // and merged before it is packed.
    entry.insert(kPackWhenSent, QVariant::fromValue(shared));
    return entry;
}

// Fills in the state of an entry made by entryPackedWhenSent, as it is now rather than when the
// event happened. Other entries come back unchanged with packed untouched, so the caller sets it
// to false beforehand.
QVariantMap QGEngineServerNotificationCenter::packedNow(QVariantMap entry, QGDataEntryDocBaseProxy::DeferredPacking *deferred, bool *packed)
{
    // Handed over whole, the entry is changed in place, not copied.
    const auto found = entry.find(kPackWhenSent);
    if (found == entry.end())
        return entry;
    // Copied out before the erase, which invalidates the iterator and drops the entry's own hold
    // on the document.
    const QGDocProxyPtr proxy = found->value<QGDocProxyPtr>();
    entry.erase(found);
    if (proxy) {
        entry.insert(kParam1, proxy->packToDictionaryDeferring(deferred));
        *packed = true;
    }
    return entry;
}

QVariantMap QGEngineServerNotificationCenter::packDocumentProxyRemovedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("documentProxyRemoved:"), proxy, Removal);
}

QVariantMap QGEngineServerNotificationCenter::packActivityRemovedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("activityRemoved:"), proxy, Removal);
}

QVariantMap QGEngineServerNotificationCenter::packDocumentProxyAddedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("documentProxyAdded:"), proxy, Addition);
}

QVariantMap QGEngineServerNotificationCenter::packActivityAddedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("activityAdded:"), proxy, Addition);
}

QVariantMap QGEngineServerNotificationCenter::packProxyPropertiesChangedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("propertiesChangedForProxy:"), proxy, PropertyChange);
}

QVariantMap QGEngineServerNotificationCenter::packRepresentedObjectChangedNotification(QGDataEntryDocBaseProxy *proxy)
{
    return packProxy(QStringLiteral("representedObjectChangedForProxy:"), proxy, EntryChange);
}

QVariantMap QGEngineServerNotificationCenter::packRevisionCreatedNotification(const QGDataDocRevision *revision)
{
    const QGDocProxyPtr document = revision ? revision->document() : QGDocProxyPtr();
    // Carries just the identifier and no proxy mark, so revisions are listed one by one and not
    // merged. Without a revision or its document the entry has no param1.
    return packedEntry(QStringLiteral("revisionCreatedForProxyWithResourceID:"), document ? QVariant(document->resourceID()) : QVariant());
}

QVariantMap QGEngineServerNotificationCenter::packActivitiesRemovedNotification(const QStringList &activityIDs)
{
    return packedEntry(QStringLiteral("activitiesRemoved:"), activityIDs);
}

QVariantMap QGEngineServerNotificationCenter::packEmptyingTrashStatusChangedNotification(bool emptying)
{
    return packedEntry(QStringLiteral("emptyingTrashStatusChanged:"), emptying);
}

QVariantMap QGEngineServerNotificationCenter::packDocListFeedPostLinkAvailableChangedNotification(bool available)
{
    return packedEntry(QStringLiteral("docListFeedPostLinkAvailableChanged:"), available);
}

QVariantMap QGEngineServerNotificationCenter::packIsFirstFileListRefreshChangedNotification(bool first)
{
    return packedEntry(QStringLiteral("isFirstFileListRefreshChanged:"), first);
}

QVariantMap QGEngineServerNotificationCenter::packRefreshingDocumentListStatusChangedNotification(bool refreshing)
{
    return packedEntry(QStringLiteral("refreshingDocumentListStatusChanged:"), refreshing);
}

// Joins two entries for one document, the lower priority number deciding the handler. With 1
// waiting and 2 arriving, the waiting selector stays and takes the new state; with 2 waiting and 1
// arriving, or equal numbers, the new entry's selector and priority win.
QVariantMap QGEngineServerNotificationCenter::mergedEntry(const QVariantMap &queued, const QVariantMap &entry)
{
    const unsigned queuedPriority = queued.value(kPriority).toUInt();
    const unsigned newPriority = entry.value(kPriority).toUInt();
    // A document removed and then added again within one batch is present:
    // the addition replaces the removal, or the mirror would lose it.
    const bool addedAfterRemoval = queuedPriority == Removal && newPriority == Addition;
    QVariantMap merged = queued;
    if (queuedPriority < newPriority && !addedAfterRemoval) {
        // The waiting entry keeps its handler; it carries the newest state.
        merged.remove(kParam1);
        // Both forms of the state go before one is put back: a leftover document to pack would
        // overwrite a newer param1 in packedNow.
        merged.remove(kPackWhenSent);
        for (const QString &key : {kParam1, kPackWhenSent}) {
            if (entry.contains(key))
                merged.insert(key, entry.value(key));
        }
        return merged;
    }
    // The newest state is the new entry's, packed or to be packed.
    if (entry.contains(kPackWhenSent))
        merged.remove(kParam1);
    else
        merged.remove(kPackWhenSent);
    // Keys in both maps take the new entry's value; those the waiting entry alone has, such as an
    // activity identifier, remain.
    merged.insert(entry);
    return merged;
}

void QGEngineServerNotificationCenter::sendPackedNotification(const QVariantMap &entry)
{
    if (!entry.value(kProxyParameter).toBool()) {
        // Kept in order of arrival and not merged, so a status that turns true and then false
        // reaches the receiver as both changes.
        m_queuedNotifications.append(entry);
    } else {
        const QString resourceID = entry.value(kResourceID).toString();
        const QString activityID = entry.value(kActivityID).toString();
        QHash<QString, QVariantMap> *queue = nullptr;
        QString key;
        // The resource identifier comes first. A document that gains one while its activity entry
        // waits has an entry in each queue, and the two are not merged.
        if (!resourceID.isEmpty()) {
            queue = &m_queuedNotificationsByResourceID;
            key = resourceID;
        } else if (!activityID.isEmpty()) {
            queue = &m_queuedNotificationsByActivityID;
            key = activityID;
        }
        // An entry naming no document is dropped (it still schedules a batch).
        if (queue) {
            auto it = queue->find(key);
            if (it == queue->end())
                queue->insert(key, entry);
            else
                *it = mergedEntry(*it, entry);
        }
    }
    // Later entries join the batch already scheduled and do not push it back, so a steady stream
    // cannot hold it up.
    if (!m_sendingPackedNotifications) {
        m_sendingPackedNotifications = true;
        // The interval is in seconds and the timer takes milliseconds: 0.25 would give 250. With
        // this object as context, the timer does not fire once the center is gone.
        QTimer::singleShot(qRound(QGEngineNotificationSendTimeInterval * 1000), this, &QGEngineServerNotificationCenter::sendPackedNotifications);
    }
}

// Defined where the batch writer is a complete type, as its unique_ptr needs in order to delete
// it.
QGEngineServerNotificationCenter::~QGEngineServerNotificationCenter() = default;

void QGEngineServerNotificationCenter::setBatchSender(BatchSender sender, bool offTheMainThread)
{
    // The writer sends what it was handed before it goes.
    m_writer.reset();
    m_sender = std::move(sender);
    // Without a writer, batches are completed and sent on the thread that runs
    // sendPackedNotifications.
    if (m_sender && offTheMainThread)
        m_writer = std::make_unique<QGEngineServerBatchWriter>(m_sender, kMostEntriesPerBatch);
}

void QGEngineServerNotificationCenter::sendPackedNotifications()
{
    // The queues are taken over whole, so entries that arrive from here on belong to the next
    // batch.
    QVariantList batch = std::exchange(m_queuedNotifications, {});
    QHash<QString, QVariantMap> byActivity = std::exchange(m_queuedNotificationsByActivityID, {});
    QHash<QString, QVariantMap> byResource = std::exchange(m_queuedNotificationsByResourceID, {});
    // Cleared before the early return too; otherwise no later entry would start the timer again.
    m_sendingPackedNotifications = false;
    // Without a receiver nothing is packed.
    if (!m_sender)
        return;
    batch.reserve(batch.size() + byActivity.size() + byResource.size());
    // The slow parts of the packing (the entries' XML, a look for each local
    // file) are left to the writer's thread, when there is one.
    QList<QGEngineServerBatchWriter::Deferred> waiting;
    const auto pack = [&](QVariantMap &&entry) {
        QGDataEntryDocBaseProxy::DeferredPacking deferred;
        bool packed = false;
        batch.append(packedNow(std::move(entry), &deferred, &packed));
        // The index ties the unfinished parts to their entry, so the batch must keep its order
        // until the writer has completed it.
        if (packed)
            waiting.append({batch.size() - 1, std::move(deferred)});
    };
    // Plain entries lead the batch, then activities, then resources; arrival order between the
    // queues is not kept, nor within either hash.
    for (QVariantMap &entry : byActivity)
        pack(std::move(entry));
    for (QVariantMap &entry : byResource)
        pack(std::move(entry));
    if (m_writer)
        m_writer->write(std::move(batch), std::move(waiting));
    else
        QGEngineServerBatchWriter::completeAndSend(m_sender, std::move(batch), std::move(waiting), kMostEntriesPerBatch);
}
