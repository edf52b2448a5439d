// Deletes that wait for the documents' sharing lists: whether others lose a
// document with it is known only once its list is in, so the trash request
// is sent after the last list has answered, without the documents that may
// not go.

#include "syncengine/QGSyncManager.h"

#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"

#include <QPointer>

// One request: the documents still to be trashed, those of them whose
// sharing list has not answered yet, and the data layer's ticket that keeps
// the delete scheduled until its trash request is made.
struct QGSyncManager::SharingCheckedDelete {
    QList<QGDocProxyPtr> documents;
    QList<QGDocProxyPtr> pending;
    quint64 ticket = 0;
};

void QGSyncManager::downloadACLsAndDeleteFiles(const QList<QGDocProxyPtr> &documents)
{
    auto request = std::make_shared<SharingCheckedDelete>();
    for (const QGDocProxyPtr &document : documents) {
        if (document && !request->documents.contains(document))
            request->documents.append(document);
    }
    if (request->documents.isEmpty())
        return;
    // Every document waits before the first is asked for, so that a refusal
    // given at once cannot end the request early.
    request->pending = request->documents;
    request->ticket = QGDataLayer::sharedDataLayer().beginScheduledFileDelete();
    m_sharingCheckedDeletes.append(request);
    const QPointer<QGSyncManager> self(this);
    // A copy: a refusal takes its document out of the request's list.
    const QList<QGDocProxyPtr> asked = request->documents;
    for (const QGDocProxyPtr &document : asked) {
        QCError refusal;
        const bool scheduled = document->updateACLsWithDelegateOrRefuse(
            [self, request](const QGDocProxyPtr &answered, const QCError &error) {
                if (self)
                    self->sharingListArrived(request, answered, error);
            },
            &refusal);
        if (!scheduled)
            sharingListArrived(request, document, refusal);
    }
}

void QGSyncManager::sharingListArrived(const std::shared_ptr<SharingCheckedDelete> &request, const QGDocProxyPtr &document,
                                       const QCError &error)
{
    // A request dropped by a stop, or an answer heard already, changes nothing.
    if (!m_sharingCheckedDeletes.contains(request) || !request->pending.contains(document))
        return;
    bool goes = true;
    if (!error.isNull()) {
        QCLOG(2, QStringLiteral("Error occurred while downloading the sharing list of %1. Error: %2.")
                     .arg(document->identifier(), error.localizedDescription()));
        postError(error, QCError::userInfoWithMessage(QGDataEntryDocBaseProxy::sharingDownloadFailedMessage(), QVariant::fromValue(document)), 1);
        goes = false;
    } else {
        // The document stays pending while the user is asked, so that answers
        // heard meanwhile cannot send the request without this decision.
        goes = document->mayBeTrashedForEveryone();
        if (!goes)
            QCLOG(1, QStringLiteral("Not trashing %1: the user keeps it for the people it is shared with").arg(document->identifier()));
    }
    if (!m_sharingCheckedDeletes.contains(request))
        return;
    request->pending.removeAll(document);
    if (!goes)
        request->documents.removeAll(document);
    if (!request->pending.isEmpty())
        return;
    m_sharingCheckedDeletes.removeAll(request);
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Signing out took the request back while it waited: nothing goes.
    if (!dataLayer.scheduledFileDeleteWaits(request->ticket))
        QCLOG(1, QStringLiteral("Not trashing %1 documents: the account was signed out meanwhile").arg(request->documents.size()));
    else if (!request->documents.isEmpty())
        deleteFiles(request->documents, true, nullptr);
    // Ended once the trash request is queued: who waits for it finds one or the other.
    dataLayer.endScheduledFileDelete(request->ticket);
}

void QGSyncManager::dropSharingCheckedDeletes()
{
    const QList<std::shared_ptr<SharingCheckedDelete>> dropped = std::exchange(m_sharingCheckedDeletes, {});
    if (dropped.isEmpty())
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (const std::shared_ptr<SharingCheckedDelete> &request : dropped)
        dataLayer.endScheduledFileDelete(request->ticket);
}

QList<QGDocProxyPtr> QGSyncManager::filesScheduledForACLDownload() const
{
    QList<QGDocProxyPtr> out;
    for (const std::shared_ptr<SharingCheckedDelete> &request : m_sharingCheckedDeletes)
        out.append(request->pending);
    return out;
}
