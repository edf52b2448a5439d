#pragma once

#include "datalayer/QGDataLayer.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QDBusServiceWatcher;
class QGEngineServerCommands;
class QThread;
class QTimer;

// The main application's end of the engine connection, used while its data
// layer mirrors the engine in the disk helper. It finds the engine's service
// on the session bus, tries again every 5 seconds while it is missing and
// at once when it appears, and reconnects when the helper goes away and comes
// back; each new connection pushes this application's settings and asks for
// the document list.
//
// The engine's batched events are run against the mirror here, and only
// here: the document table, the activities and the caches of the mirror
// change in these handlers. Batches are taken only from the service's owner.
//
// The batches that come over the bus wait in one queue and are run in their
// order, in slices of a few milliseconds with the event loop turning between
// them: the whole list of a large account never holds this thread up. The
// document list's change notice, on which whatever shows the list rebuilds
// it, is given at most once per kListNoticeIntervalMsec: at once for a lone
// change, at the end of the interval for the rest of a burst.
class QGEngineClientConnectionController : public QObject {
    Q_OBJECT
public:
    static QGEngineClientConnectionController &sharedClientConnectionController();
    static void resetSharedClientConnectionController();

    // Connects when not connected; always true (a missing engine is retried).
    bool connectToServer();
    // The data layer works here again: the connection is dropped, and the
    // engine is no longer looked for until connectToServer() is called.
    void disconnectFromServer();
    bool isConnectedToServer() const { return m_serverProxy != nullptr; }
    // The engine's commands; null while not connected.
    QGEngineServerCommands *serverProxy() const { return m_serverProxy.get(); }
    void setServerProxy(std::unique_ptr<QGEngineServerCommands> proxy);
    bool reconnectTimerRunning() const;

    // Runs a batch's entries in order, now, after those still waiting;
    // entries that name no handler, or that concern documents while no
    // account is signed in, are skipped.
    void handleServerNotifications(const QVariantList &entries);
    // Queues a batch behind those still waiting, to be run in slices.
    void takeServerNotifications(const QVariantList &entries);
    bool hasWaitingServerNotifications() const { return !m_waitingBatches.isEmpty() || m_batchesDecoding > 0; }
    // The longest a slice runs entries before the event loop has its turn.
    static constexpr int kSliceMsec = 20;
    void setSliceMilliseconds(int msec) { m_sliceMsec = msec; }
    // At most one change notice of the document list per this long.
    static constexpr int kListNoticeIntervalMsec = 2000;
    // A change waits for the end of the interval to be announced.
    bool documentListNoticePending() const { return m_documentListChanged; }

    // --- the handlers, each taking the entry's "param1" ---
    void documentProxyAdded(const QVariant &packedProxy);
    void documentProxyRemoved(const QVariant &packedProxy);
    void activityAdded(const QVariant &packedProxy);
    void activityRemoved(const QVariant &packedProxy);
    void activitiesRemoved(const QVariant &activityIDs);
    void propertiesChangedForProxy(const QVariant &packedProxy);
    void representedObjectChangedForProxy(const QVariant &packedProxy);
    void revisionCreatedForProxyWithResourceID(const QVariant &resourceID);
    void isFirstFileListRefreshChanged(const QVariant &first);
    void docListFeedPostLinkAvailableChanged(const QVariant &available);
    void refreshingDocumentListStatusChanged(const QVariant &refreshing);
    void emptyingTrashStatusChanged(const QVariant &emptying);
    void requestAddedWithIdentifier(const QVariant &identifier);
    void requestRemovedWithIdentifier(const QVariant &identifier);
    void authenticationFailed(const QVariant &unused = QVariant());

signals:
    void isConnectedToServerChanged();
    void serverProxyChanged();
    // A batch has been run against the mirror (its last entry is in).
    void serverNotificationsHandled();

private slots:
    void serverNotification(const QByteArray &packedUserInfo);

private:
    QGEngineClientConnectionController();
    ~QGEngineClientConnectionController() override;
    void pushSettings();
    void startReconnectTimer();
    void stopReconnectTimer();
    void engineServerStarted();
    void engineServerConnectionDied();
    // Runs waiting entries in order: for at most `budgetNsec`, or all of them when negative.
    void runWaitingNotifications(qint64 budgetNsec);
    void runEntry(const QVariant &value);
    void scheduleSlice();
    // The mirror changed in a way that shows in the document list: a notice is due.
    void documentListChanged();
    void announceDocumentListIfDue();
    void listNoticeGiven();
    // A proxy of the mirror found for a packed proxy: by activity, else by resource identifier.
    QGDocProxyPtr mirrorProxyFor(const QGDocProxyPtr &unpacked, bool *foundByActivity) const;
    // A change of a mirrored document or upload: its entry and properties, re-cached after a new entry.
    void takeChange(const QVariant &packedProxy, bool entryChanged);
    static void takeEntry(const QGDocProxyPtr &proxy, const QGDocProxyPtr &unpacked);
    static void takeProperties(const QGDocProxyPtr &proxy, const QVariantMap &packed);
    static void cacheMirrorProxy(const QGDocProxyPtr &proxy);
    static void uncacheMirrorProxy(const QGDocProxyPtr &proxy, bool folder);
    static void forgetActivity(const QString &activityID);

    QDBusConnection m_connection;
    std::unique_ptr<QGEngineServerCommands> m_serverProxy;
    QTimer *m_connectionTimer = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_waitingForServerStart = false;

    // The batches not yet run, the first from its entry m_nextEntry on.
    QList<QVariantList> m_waitingBatches;
    qsizetype m_nextEntry = 0;
    bool m_running = false;
    QTimer *m_sliceTimer = nullptr;
    // The bus's batches are decoded on a thread of their own, one after the
    // other in the order they came, and come back here in that order: the
    // loop stays free for the window meanwhile.
    QThread *m_decodeThread = nullptr;
    QObject *m_decodeContext = nullptr;
    int m_batchesDecoding = 0;
    void takeDecodedBatch(const QVariantList &entries, const QString &problem);
    // On the batch reader's thread: the entry of the document a notification
    // carries, read ahead.
    static void readPackedEntryAhead(QVariant &entry);
    int m_sliceMsec = kSliceMsec;
    bool m_documentListChanged = false;
    QElapsedTimer m_lastListNotice;
    QTimer *m_listNoticeTimer = nullptr;
    // The mirror held documents after the last slice (its first ones are logged).
    bool m_mirroredDocuments = false;
};
