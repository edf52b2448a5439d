// Batches of dropped files: each accepted path waits as a record until a
// batch turns it into a queued upload, so that a drop of thousands of files
// does not make thousands of placeholders at once.

#include "syncengine/QGSyncManager.h"

#include "datalayer/QGDataLayer.h"
#include "platform/DelayedPerform.h"

namespace {

const QString kCheckDelayedFileUploadsKey = QStringLiteral("checkDelayedFileUploads");

} // namespace

void QGSyncManager::delayedUploadFileWithPath(const QString &path, const QUrl &postURL, bool allowConversion, UploadFinished finished)
{
    if (m_delayedFileUploadsBatchSize == 0) {
        uploadFileAtPath(path, postURLForPath(path, allowConversion, postURL), allowConversion, std::move(finished));
        return;
    }
    m_delayedFileUploads.append({path, postURL, allowConversion, std::move(finished)});
    if (!m_checkingDelayedFileUploads) {
        m_checkingDelayedFileUploads = true;
        // The first batch follows the first record almost at once.
        DelayedPerform::perform(this, kCheckDelayedFileUploadsKey, FirstDelayedFileUploadsBatchDelay, [this] { checkDelayedFileUploads(); });
    }
}

void QGSyncManager::checkDelayedFileUploads()
{
    const auto again = [this](double seconds) {
        DelayedPerform::perform(this, kCheckDelayedFileUploadsKey, seconds, [this] { checkDelayedFileUploads(); });
    };
    // No new placeholders while the queued ones wait for the network.
    if (m_networkWasDisconnectedWhileUploading) {
        again(m_delayedFileUploadsCheckTimeInterval);
        return;
    }
    // The first document list brings the links to post to.
    if (!QGDataLayer::sharedDataLayer().docListFeedPostLinkAvailable()) {
        again(m_postLinkCheckInterval);
        return;
    }
    for (unsigned made = 0; made < m_delayedFileUploadsBatchSize; ++made) {
        if (m_delayedFileUploads.isEmpty()) {
            m_checkingDelayedFileUploads = false;
            return;
        }
        DelayedFileUpload record = m_delayedFileUploads.takeFirst();
        uploadFileAtPath(record.path, postURLForPath(record.path, record.allowConversion, record.postURL), record.allowConversion,
                         std::move(record.finished));
    }
    again(m_delayedFileUploadsCheckTimeInterval);
}
