#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QGDataDocRevision;
class QGEngineServerBatchWriter;

// Packs the engine's events for the main application and sends them in
// batches: each event becomes an entry naming the mirror's handler
// ("selector") and its argument ("param1"). Entries about one document (by
// resource identifier, else by activity identifier) merge while they wait, so
// a batch carries one entry per document with its newest packed state. A
// batch leaves 0.1 s after the first entry that found none scheduled; nothing
// runs while nothing happens. What waits then leaves in order, in batches of
// at most kMostEntriesPerBatch entries: the whole list of a large account
// never makes one huge message the mirror would have to read at once.
class QGEngineServerNotificationCenter : public QObject {
    Q_OBJECT
public:
    // What a proxy entry does to the mirror, by urgency: a removal outranks an
    // addition, which outranks a change of the transfer state or of the entry.
    enum Priority : unsigned { Removal = 1, Addition = 2, PropertyChange = 3, EntryChange = 4 };

    static constexpr qsizetype kMostEntriesPerBatch = 256;

    static QGEngineServerNotificationCenter &sharedServerNotificationCenter();
    static void resetSharedServerNotificationCenter();

    // Where batches go (the engine server sends them on the bus); without one they are dropped.
    using BatchSender = std::function<void(const QVariantList &entries)>;
    // With `offTheMainThread`, the documents' entries are written and the
    // batches sent by a thread of their own (the sender is called there), in
    // the order they leave. A new sender, or none, takes over once everything
    // handed to the last one has been sent.
    void setBatchSender(BatchSender sender, bool offTheMainThread = false);

    // --- packers: each answers a new entry ---
    static QVariantMap packDocumentProxyRemovedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packActivityRemovedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packDocumentProxyAddedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packActivityAddedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packProxyPropertiesChangedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packRepresentedObjectChangedNotification(QGDataEntryDocBaseProxy *proxy);
    static QVariantMap packRevisionCreatedNotification(const QGDataDocRevision *revision);
    static QVariantMap packActivitiesRemovedNotification(const QStringList &activityIDs);
    static QVariantMap packEmptyingTrashStatusChangedNotification(bool emptying);
    static QVariantMap packDocListFeedPostLinkAvailableChangedNotification(bool available);
    static QVariantMap packIsFirstFileListRefreshChangedNotification(bool first);
    static QVariantMap packRefreshingDocumentListStatusChangedNotification(bool refreshing);
    // An entry without a packer: a handler and at most one argument.
    static QVariantMap packedEntry(const QString &selector, const QVariant &param1 = QVariant());
    // The entry a packer makes, its document packed only when the batch
    // leaves: once however many entries of it merge meanwhile, in its state
    // then. A removal, and a proxy no shared pointer holds, are packed at once.
    static QVariantMap entryPackedWhenSent(QVariantMap (*packer)(QGDataEntryDocBaseProxy *), QGDataEntryDocBaseProxy *proxy);

    // Queues the entry (merging it with a waiting one of the same document)
    // and makes sure a batch is scheduled.
    void sendPackedNotification(const QVariantMap &entry);
    // Sends what waits now: the plain entries in their order, then the merged
    // document entries (those known by activity alone first), as one batch or
    // several in a row.
    void sendPackedNotifications();

    QVariantList queuedNotifications() const { return m_queuedNotifications; }
    QHash<QString, QVariantMap> queuedNotificationsByResourceID() const { return m_queuedNotificationsByResourceID; }
    QHash<QString, QVariantMap> queuedNotificationsByActivityID() const { return m_queuedNotificationsByActivityID; }
    bool sendingPackedNotifications() const { return m_sendingPackedNotifications; }

    // Merges a new entry for a document into the one waiting for it.
    static QVariantMap mergedEntry(const QVariantMap &queued, const QVariantMap &entry);

    ~QGEngineServerNotificationCenter() override;

private:
    QGEngineServerNotificationCenter() = default;
    static QVariantMap packProxy(const QString &selector, QGDataEntryDocBaseProxy *proxy, Priority priority);
    // The entry with its document packed, when that waited for the batch
    // (`packed` set), the slow parts of the packing left in `deferred`.
    static QVariantMap packedNow(QVariantMap entry, QGDataEntryDocBaseProxy::DeferredPacking *deferred, bool *packed);

    QVariantList m_queuedNotifications;
    QHash<QString, QVariantMap> m_queuedNotificationsByResourceID;
    QHash<QString, QVariantMap> m_queuedNotificationsByActivityID;
    bool m_sendingPackedNotifications = false;
    BatchSender m_sender;
    std::unique_ptr<QGEngineServerBatchWriter> m_writer;
};
