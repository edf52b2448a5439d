// Sync operations: handed to the local sync manager, or to the engine in remote mode.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/UserDefaults.h"

// Needs both the user's preference and an upload link in the shared data layer's document list
// feed. While no feed is held the answer is false, whatever the preference says.
bool QGDataLayer::shouldUseResumableUploads()
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("QGShouldUseResumableUploads")))
        return false;
    const std::shared_ptr<GDataFeedDocList> feed = sharedDataLayer().docListFeed();
    return feed && !feed->uploadLink().href().isEmpty();
}

// Size can stand in for the preference but not for the upload link: a large file still gets false
// when the feed is missing or carries no link.
bool QGDataLayer::shouldUseResumableUploadsForSize(qint64 size)
{
    // The comparison is inclusive, so a file of exactly LargeUploadSize still depends on the
    // preference; one byte more and the preference is no longer read.
    if (size <= LargeUploadSize && !UserDefaults::standard().boolForKey(QStringLiteral("QGShouldUseResumableUploads")))
        return false;
    const std::shared_ptr<GDataFeedDocList> feed = sharedDataLayer().docListFeed();
    return feed && !feed->uploadLink().href().isEmpty();
}

bool QGDataLayer::isFailedFileUploadPendingRetry(const QGDocProxyPtr &transfer)
{
    return isFailedUploadPendingRetry(false, transfer);
}

bool QGDataLayer::isFailedFolderUploadPendingRetry(const QGDocProxyPtr &transfer)
{
    return isFailedUploadPendingRetry(true, transfer);
}

// Shared body of the file and folder variants; the folder flag only picks which question is put to
// the engine or the manager.
bool QGDataLayer::isFailedUploadPendingRetry(bool folder, const QGDocProxyPtr &transfer)
{
    if (isRemoteDataLayer()) {
        // The engine knows uploads by their activity identifier only.
        QGEngineServerCommands *server = serverProxy();
        // An upload without an activity identifier cannot be named to the engine, so it counts as
        // not pending. The local branch has no such condition, because the manager is handed the
        // proxy itself.
        if (!transfer || transfer->activityID().isEmpty() || !server)
            return false;
        return folder ? server->isFailedFolderUploadPendingRetry(transfer->activityID())
                      : server->isFailedFileUploadPendingRetry(transfer->activityID());
    }
    QGEngineSyncManager *manager = syncManager();
    if (!manager)
        return false;
    return folder ? manager->isFailedFolderUploadPendingRetry(transfer) : manager->isFailedFileUploadPendingRetry(transfer);
}

// Without an engine or manager to ask, the answer is false, so true means that the side in charge
// was reached and reported its queues empty.
bool QGDataLayer::uploadQueuesAreEmpty()
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        return server && server->uploadQueuesAreEmpty();
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadQueuesAreEmpty();
}

// Runs at most one of the two callbacks, chosen by the mode, and runs it before returning. That is
// why callers may capture their parameters by reference. When the engine or manager for the
// current mode is absent, neither callback runs and nothing is reported back, so commands that
// need a result do their own branching instead.
void QGDataLayer::forwardCommand(const std::function<void(QGEngineServerCommands &)> &remote,
                                 const std::function<void(QGEngineSyncManager &)> &local)
{
    if (isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = serverProxy())
            remote(*server);
    } else if (QGEngineSyncManager *manager = syncManager()) {
        local(*manager);
    }
}

void QGDataLayer::removeNewDocumentUploads()
{
    forwardCommand([](QGEngineServerCommands &server) { server.removeNewDocumentUploads(); },
                   [](QGEngineSyncManager &manager) { manager.removeNewDocumentUploads(); });
}

void QGDataLayer::emptyTrash()
{
    forwardCommand([](QGEngineServerCommands &server) { server.emptyTrash(); }, [](QGEngineSyncManager &manager) { manager.emptyTrash(); });
}

void QGDataLayer::createFolderWithName(const QString &name)
{
    forwardCommand([&name](QGEngineServerCommands &server) { server.createFolderWithName(name); },
                   [&name](QGEngineSyncManager &manager) { manager.createFolderWithName(name, nullptr); });
}

bool QGDataLayer::createAsNewGoogleDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                            const QString &appendTitle, QCError *error)
{
    return createAsNew(true, document, destinationFolder, appendTitle, error);
}

bool QGDataLayer::createAsNewOfficeDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                            const QString &appendTitle, QCError *error)
{
    return createAsNew(false, document, destinationFolder, appendTitle, error);
}

// The result means different things in the two modes. Remotely, true says that the command was
// handed to the engine, and error is left untouched; locally, both the result and error come from
// the manager.
bool QGDataLayer::createAsNew(bool googleDocument, const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                              const QString &appendTitle, QCError *error)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (!server || !document)
            return false;
        // The engine takes identifiers rather than proxies, so a missing destination folder is
        // passed as an empty string.
        const QString folder = destinationFolder ? destinationFolder->resourceID() : QString();
        if (googleDocument)
            server->createAsNewGoogleDocumentForDocumentWithResourceID(document->resourceID(), folder, appendTitle);
        else
            server->createAsNewOfficeDocumentForDocumentWithResourceID(document->resourceID(), folder, appendTitle);
        return true;
    }
    QGEngineSyncManager *manager = syncManager();
    if (!manager)
        return false;
    return googleDocument ? manager->createAsNewGoogleDocument(document, destinationFolder, appendTitle, error)
                          : manager->createAsNewOfficeDocument(document, destinationFolder, appendTitle, error);
}

// The finished callback goes only to the local manager. In remote mode the outcome is told by the
// return value and by error.
bool QGDataLayer::uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL, QCError *error,
                                   std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (!server)
            return false;
        // The engine answers with an error object that tests true on failure, hence the negated
        // return. The caller's error is written only on failure and only if a pointer was given;
        // with no engine at all, false is returned and it stays as it was.
        const QCError answered = server->uploadFileAtPath(path, allowConversion, postURL);
        if (answered && error)
            *error = answered;
        return !answered;
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadFileAtPath(path, allowConversion, postURL, error, std::move(finished));
}

bool QGDataLayer::uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *error,
                                     std::function<void(const QString &, const QGDocProxyPtr &, const QCError &)> finished)
{
    if (isRemoteDataLayer()) {
        QGEngineServerCommands *server = serverProxy();
        if (!server)
            return false;
        // One answer covers the whole list, so a failure here does not say which path it concerns
        // unless the error itself does.
        const QCError answered = server->uploadFilesAtPaths(paths, allowConversion, postURL);
        if (answered && error)
            *error = answered;
        return !answered;
    }
    QGEngineSyncManager *manager = syncManager();
    return manager && manager->uploadFilesAtPaths(paths, allowConversion, postURL, error, std::move(finished));
}

void QGDataLayer::deleteFile(const QGDocProxyPtr &document, bool moveToTrash)
{
    // Both callbacks capture the document by reference and the remote one dereferences it, so null
    // has to be turned away before forwarding.
    if (!document)
        return;
    forwardCommand([&](QGEngineServerCommands &server) { server.deleteDocumentWithResourceIDMoveToTrash(document->resourceID(), moveToTrash); },
                   [&](QGEngineSyncManager &manager) { manager.deleteFile(document, moveToTrash, nullptr); });
}

void QGDataLayer::deleteFiles(const QList<QGDocProxyPtr> &documents, bool moveToTrash)
{
    // The engine gets identifiers only, so null documents and those without a resource identifier
    // drop out: of three documents, one null and one without an identifier, a single identifier is
    // sent. The local manager receives the list unfiltered.
    if (isRemoteDataLayer()) {
        QStringList resourceIDs;
        for (const QGDocProxyPtr &document : documents) {
            if (document && !document->resourceID().isEmpty())
                resourceIDs.append(document->resourceID());
        }
        if (QGEngineServerCommands *server = serverProxy())
            server->deleteDocumentsWithResourceIDs(resourceIDs, moveToTrash);
    } else if (QGEngineSyncManager *manager = syncManager()) {
        manager->deleteFiles(documents, moveToTrash, nullptr);
    }
}

void QGDataLayer::downloadACLsAndDeleteFiles(const QList<QGDocProxyPtr> &documents)
{
    // Remotely each proxy carries out its own download and delete, so there is no list command to
    // the engine here; locally the manager takes the whole list in one call.
    if (isRemoteDataLayer()) {
        for (const QGDocProxyPtr &document : documents) {
            if (document)
                document->downloadAclsAndDelete();
        }
    } else if (QGEngineSyncManager *manager = syncManager()) {
        manager->downloadACLsAndDeleteFiles(documents);
    }
}

// Marks a scheduled delete as outstanding and returns the ticket that endScheduledFileDelete()
// needs to close it. The counter is raised before use, so overlapping deletes hold different
// tickets.
quint64 QGDataLayer::beginScheduledFileDelete()
{
    const quint64 ticket = ++m_lastScheduledFileDeleteTicket;
    m_scheduledFileDeleteTickets.insert(ticket);
    setObserved(m_scheduledFileDeletesExist, true, QStringLiteral("scheduledFileDeletesExist"));
    return ticket;
}

// The flag falls only when the last ticket is gone: with 7 and 8 open, ending 7 leaves it true and
// ending 8 clears it. Because tickets sit in a set and are not merely counted, ending 7 twice
// cannot use up 8.
void QGDataLayer::endScheduledFileDelete(quint64 ticket)
{
    m_scheduledFileDeleteTickets.remove(ticket);
    if (m_scheduledFileDeleteTickets.isEmpty())
        setObserved(m_scheduledFileDeletesExist, false, QStringLiteral("scheduledFileDeletesExist"));
}

void QGDataLayer::clearSyncedFiles()
{
    // Transfers still being set up are cancelled before the properties and the store are emptied,
    // so that they do not go on working from state that is about to disappear. This asks for the
    // sync manager whatever the mode.
    if (QGEngineSyncManager *manager = syncManager())
        manager->cancelFileTransferInitializationOperations();
    removePersistentProperties(persistentPropertiesPath());
    m_store.makeEmpty();
    // The loop walks a separate list of the proxies, so it stays valid even if the dictionary
    // changes during a removal. The proxies stay registered here; only their local copies are
    // dropped.
    const QList<QGDocProxyPtr> proxies = m_docProxiesDictionary.values();
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->removeFromLocalCache();
    // The list is updated once the proxies have let go of their local copies, and the notification
    // comes last so that its receivers find the cleared state.
    updateDocumentList();
    NotificationCenter::defaultCenter().post(QGDataLayerSyncPolicyOptionsChangedNotificationName, this);
}
