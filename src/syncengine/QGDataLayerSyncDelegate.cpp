/*
 * Turns the sync manager's questions into accept or refuse answers. Reported changes are judged by
 * the network status first and, for new and changed files, by which provider reports them.
 * Conflicts and pair syncs look instead at the document behind the pair's secondary file. Most
 * answers only read state, but filePairSync() also changes the document, so asking it has effects.
 */
#include "syncengine/QGDataLayerSyncDelegate.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCSyncManager.h"

namespace {

constexpr qint32 kAccept = QCSyncManager::PolicyAccept;
constexpr qint32 kRefuse = QCSyncManager::PolicySkipPair;

} // namespace

QGDataLayerSyncDelegate::QGDataLayerSyncDelegate(const QCSyncProvider *localSyncProvider, const QCSyncProvider *documentsSyncProvider)
    : m_localSyncProvider(localSyncProvider), m_documentsSyncProvider(documentsSyncProvider)
{
}

bool QGDataLayerSyncDelegate::serverUnreachable()
{
    return QGDataLayer::sharedDataLayer().networkConnectionMonitor().networkConnectionStatus() == QCNetworkConnectionMonitor::Unreachable;
}

// Accepts new files from the documents side only, and only while the server is not known to be
// unreachable.
qint32 QGDataLayerSyncDelegate::newFile(const QCSyncFilePtr &, QCSyncProvider *provider)
{
    // A file that appears in the library is not uploaded by the pass: uploads are asked for.
    if (serverUnreachable() || provider != m_documentsSyncProvider)
        return kRefuse;
    return kAccept;
}

qint32 QGDataLayerSyncDelegate::deletedFile(const QCSyncFilePtr &, QCSyncProvider *)
{
    return serverUnreachable() ? kRefuse : kAccept;
}

qint32 QGDataLayerSyncDelegate::fileChanged(const QCSyncFilePtr &file, QCSyncProvider *provider)
{
    if (serverUnreachable())
        return kRefuse;
    if (provider == m_localSyncProvider)
        return kAccept;
    if (provider == m_documentsSyncProvider) {
        const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(file);
        // A change on the documents side needs a document that is known and not deleted.
        return document && !document->isDeleted() ? kAccept : kRefuse;
    }
    return kRefuse;
}

qint32 QGDataLayerSyncDelegate::filePairConflict(const QCSyncFilePairPtr &pair)
{
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
    const QDateTime local = pair->primaryFile() ? pair->primaryFile()->metaData().value(NSFileModificationDate).toDateTime() : QDateTime();
    // The secondary side wins only when the local date is valid and strictly earlier. A local file
    // of 10:00 loses to a server date of 10:05; with equal dates, no date or no document, the
    // primary side wins.
    if (document && local.isValid() && local < document->serverUpdatedDate())
        return QCSyncManager::ConflictSecondaryWins;
    return QCSyncManager::ConflictPrimaryWins;
}

qint32 QGDataLayerSyncDelegate::filePairSync(const QCSyncFilePairPtr &pair)
{
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
    if (!document)
        return kRefuse;
    // Gone from the account: its pair goes whatever the policy, or the
    // records of every document ever removed would stay for good.
    if (document->fileChange() == QCSyncFileProtocol::FileChangeRemoved)
        return kAccept;
    if (document->shouldSync()) {
        // The document is told to start before the manager gets its answer.
        document->startSync();
        return kAccept;
    }
    // A refused document is marked as not synced.
    document->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
    return kRefuse;
}

void QGDataLayerSyncDelegate::encounteredError(const QCError &error)
{
    QGDataLayer::sharedDataLayer().encounteredError(error);
}
