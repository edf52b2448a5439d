// The pass over every document's sync status. A large account holds a
// hundred thousand documents and more: the pass takes them in slices of a
// bounded time, the event loop turning between two, so the window never
// waits for the whole list.

#include "syncengine/QGSyncManager.h"

#include "datalayer/QGDataLayer.h"

#include <QElapsedTimer>
#include <QTimer>

// One pass: the documents there when it began, the next to take, and whether
// another pass was asked for meanwhile.
struct QGSyncManager::StatusPass {
    QList<QGDocProxyPtr> documents;
    qsizetype next = 0;
    bool again = false;
};

void QGSyncManager::updateSyncStatusOfAllDocuments()
{
    if (m_statusPass) {
        // What this request is about may concern documents the running pass
        // took already: a whole pass follows it.
        m_statusPass->again = true;
        return;
    }
    startStatusPass();
    // The first slice at once: a short list is done before this returns.
    runStatusPassSlice(m_statusPass);
}

void QGSyncManager::startStatusPass()
{
    m_statusPass = std::make_shared<StatusPass>();
    m_statusPass->documents = QGDataLayer::sharedDataLayer().docProxiesArray();
}

void QGSyncManager::runStatusPassSlice(const std::shared_ptr<StatusPass> &pass)
{
    // A pass cancelled, or followed by another, since this slice was due.
    if (!pass || pass != m_statusPass)
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QHash<QString, QGDocProxyPtr> &documents = dataLayer.docProxiesDictionary();
    QElapsedTimer slice;
    slice.start();
    // How many documents go between two looks at the clock.
    constexpr qsizetype kDocumentsPerLook = 16;
    const qsizetype count = pass->documents.size();
    while (pass->next < count) {
        const QGDocProxyPtr document = pass->documents.at(pass->next);
        // The list keeps each document until its turn; one the data layer
        // dropped since the pass began is left alone.
        pass->documents[pass->next] = {};
        ++pass->next;
        const bool present = documents.value(document->resourceID()) == document || activities().contains(document);
        if (present) {
            if (document->shouldSync())
                document->startSync();
            else
                document->stopSync();
        }
        // A document's change may have ended the pass (a stop, a cancel).
        if (pass != m_statusPass)
            return;
        if (pass->next % kDocumentsPerLook == 0 && pass->next < count && slice.elapsed() >= m_statusPassSliceMilliseconds) {
            QTimer::singleShot(0, this, [this, pass] { runStatusPassSlice(pass); });
            return;
        }
    }
    statusPassEnded();
}

void QGSyncManager::statusPassEnded()
{
    const bool again = m_statusPass && m_statusPass->again;
    m_statusPass.reset();
    if (again) {
        startStatusPass();
        QTimer::singleShot(0, this, [this, pass = m_statusPass] { runStatusPassSlice(pass); });
        return;
    }
    if (!m_reevaluateAfterStatusPass)
        return;
    m_reevaluateAfterStatusPass = false;
    if (!m_isRunning)
        return;
    QCSyncManager::verifyActiveTransfersList();
    documentsSyncProvider()->refreshFilesWithDocuments({});
}

void QGSyncManager::cancelStatusPass()
{
    m_statusPass.reset();
    m_reevaluateAfterStatusPass = false;
}
