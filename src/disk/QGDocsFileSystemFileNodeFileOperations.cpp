// A document node's content: opened, read, written and closed through the
// volume. A document without a local copy is read from its download while
// the bytes arrive; the finished download becomes its library file.
#include "disk/QGDocsFileSystemFileNode.h"

#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "disk/GMUserFileSystem.h"
#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "foundation/QCLogger.h"
#include "platform/Places.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGSyncFileTransfer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

// --- opening, writing, closing ------------------------------------------------

bool QGDocsFileSystemFileNode::open(int flags, GMUserData *userData, QCError *error)
{
    if (!isLocal()) {
        // A download that failed is not the answer for good: this open starts afresh.
        QGDocsFileSystemAsynchronousFetcherPtr failed;
        {
            std::lock_guard lock(m_mutex);
            if (m_transfers && m_transfers->asynchronousDownloadFetcher
                && m_transfers->asynchronousDownloadFetcher->fetcherState() == QGDocsFileSystemAsynchronousFetcher::Failed)
                failed = std::move(m_transfers->asynchronousDownloadFetcher);
        }
    }
    // Never while a new file's content moves into the library: the handle
    // would be left on the copy that goes.
    std::lock_guard moving(m_contentMoveMutex);
    const QString tried = localPath();
    awaitLocalFileMoved(tried);
    QCError failure;
    bool opened = QGDocsFileSystemNode::open(flags, userData, &failure);
    if (!opened && failure.code() == ENOENT && awaitLocalFileMoved(tried)) {
        failure = QCError();
        opened = QGDocsFileSystemNode::open(flags, userData, &failure);
    }
    if (!opened) {
        setError(error, failure);
        return false;
    }
    if (userData && fileDescriptorOfHandle(*userData) >= 0) {
        std::lock_guard lock(m_mutex);
        ++m_openHandles;
    }
    return true;
}

void QGDocsFileSystemFileNode::noteContentChanged()
{
    {
        std::lock_guard lock(m_mutex);
        m_changeFlags |= Written;
        ++transfers().contentGeneration;
    }
    // A date set before the change is not the new content's.
    forgetVolumeModificationDate();
}

bool QGDocsFileSystemFileNode::exceedsAccountLimit(qint64 size, QCError *error) const
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    if (!volume || stagingPath().isEmpty())
        return false;
    // A new file the account would refuse fails now, not after its close.
    QString kind;
    QGDataLayer::getMIMEType(nullptr, &kind, QCPathUtils::pathExtension(nodeTitle()), changeFlagIsSet(AllowConversion));
    const qint64 limit = kind.isEmpty() ? 0 : volume->maxUploadSizeForKind(kind);
    if (limit <= 0 || size <= limit)
        return false;
    setError(error, QCErrorPOSIX::errorWithPOSIXCode(EFBIG, QStringLiteral("The account takes files of at most %1 bytes.").arg(limit)));
    return true;
}

bool QGDocsFileSystemFileNode::awaitLocalFileMoved(const QString &tried) const
{
    // The move and the news of it are one step on the main thread: the wait
    // is short, and bounded should that thread be held up.
    constexpr int kMoveWaitMsec = 5000;
    QElapsedTimer waited;
    waited.start();
    // Only a node whose server rename is in flight looks at the disk at all.
    while (isPendingNode() && !tried.isEmpty() && localPath() == tried && !QFileInfo::exists(tried) && waited.elapsed() < kMoveWaitMsec)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return localPath() != tried;
}

qint64 QGDocsFileSystemFileNode::write(const GMUserData &handle, const char *buffer, qint64 size, qint64 offset, QCError *error)
{
    if (size > 0 && offset >= 0 && exceedsAccountLimit(offset + size, error))
        return -1;
    const qint64 written = QGDocsFileSystemNode::write(handle, buffer, size, offset, error);
    if (written >= 0)
        noteContentChanged();
    return written;
}

bool QGDocsFileSystemFileNode::setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error)
{
    if (attributes.contains(NSFileSize) && exceedsAccountLimit(attributes.value(NSFileSize).toLongLong(), error))
        return false;
    if (attributes.contains(NSFileSize) && fileDescriptorOfHandle(handle) < 0)
        awaitLocalFileMoved(localPath());
    // The date stays with the node, off the local file: on a library file
    // the engine would take a new date for an edit, and a new file's
    // content moves to another file when it is uploaded.
    QVariantMap rest = attributes;
    const QVariant date = rest.take(NSFileModificationDate);
    if (!QGDocsFileSystemNode::setAttributes(rest, handle, error))
        return false;
    if (attributes.contains(NSFileSize))
        noteContentChanged();
    if (date.isValid())
        setVolumeModificationDate(date.toDateTime());
    return true;
}

void QGDocsFileSystemFileNode::close(const GMUserData &handle)
{
    const bool withHandle = fileDescriptorOfHandle(handle) >= 0;
    if (!withHandle && !isLocal())
        return;
    QGDocsFileSystemNode::close(handle);

    int flags;
    bool uploadDue = false;
    bool intoLibrary = false;
    bool changesToSend = false;
    {
        std::lock_guard lock(m_mutex);
        if (withHandle && m_openHandles > 0)
            --m_openHandles;
        flags = m_changeFlags;
        const Transfers &sofar = transfersSoFar();
        if (!sofar.stagingPath.isEmpty()) {
            if (!sofar.uploaded) {
                // A new file goes to the server once closed, written or not
                // (an empty file is a file too). One closed while its upload
                // runs is looked at again when that upload ends.
                uploadDue = !sofar.uploadScheduled && !sofar.uploading;
                if (uploadDue) {
                    m_changeFlags &= ~NewUploadPending;
                    transfers().uploadScheduled = true;
                }
            } else {
                intoLibrary = m_openHandles == 0;
            }
        } else {
            changesToSend = flags & Written;
        }
        m_changeFlags &= ~(Read | Written);
    }
    if (intoLibrary)
        moveStagedContentIntoLibrarySoon();
    if (changesToSend)
        sendLibraryFileChangesSoon();
    if (!uploadDue)
        return;
    UploadOptions options;
    options.allowConversion = flags & AllowConversion;
    const QStringList parents = parentIDs();
    if (!parents.isEmpty()) {
        options.hadParent = true;
        if (QGDocsFileSystemHierarchy *tree = hierarchy())
            options.parentNode = tree->nodeWithID(parents.first());
    }
    startUploadWithOptionsAfterDelay(options);
}

// --- reading ------------------------------------------------------------------

QGDocsFileSystemAsynchronousFetcherPtr QGDocsFileSystemFileNode::asynchronousDownloadFetcher() const
{
    std::lock_guard lock(m_mutex);
    return transfersSoFar().asynchronousDownloadFetcher;
}

qint64 QGDocsFileSystemFileNode::read(const GMUserData &handle, char *buffer, qint64 size, qint64 offset, QCError *error)
{
    if (size < 0 || offset < 0) {
        setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
        return -1;
    }
    if (fileDescriptorOfHandle(handle) >= 0 || isLocal()) {
        setChangeFlag(Read);
        return QGDocsFileSystemNode::read(handle, buffer, size, offset, error);
    }
    const QGDocsFileSystemAsynchronousFetcherPtr fetcher = startDownloadFetcher(error);
    if (!fetcher) {
        // Saved and let go meanwhile: the library file answers.
        if (isLocal())
            return QGDocsFileSystemNode::read(handle, buffer, size, offset, error);
        return -1;
    }
    const int timeout = QGDocsFileSystemContext::timingOf(context()).readTimeout;
    QCError failure;
    const qint64 count =
        fetcher->readFetchedData(buffer, size, offset, timeout, [] { return GMUserFileSystem::currentRequestInterrupted(); }, &failure);
    if (count < 0) {
        // A download that outlasted the wait is given up. It stays, failed,
        // until the next open: the kernel may ask the same open once more
        // at once, and that read fails at once rather than waiting anew.
        if (failure.code() == EIO && fetcher->fetcherState() == QGDocsFileSystemAsynchronousFetcher::Running)
            fetcher->stopFetch();
        setError(error, failure);
    }
    return count;
}

QGDocsFileSystemAsynchronousFetcherPtr QGDocsFileSystemFileNode::startDownloadFetcher(QCError *error)
{
    if (QGDocsFileSystemAsynchronousFetcherPtr running = asynchronousDownloadFetcher())
        return running;
    // The download is saved into the library before it is let go: found gone,
    // it may have been saved since the caller looked, and the file answers.
    if (isLocal())
        return nullptr;

    // What the download needs, read before the node's lock is taken.
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    const QString cls = nodeClass();
    const QUrl source = sourceURL();
    const QString local = localPath();
    GDataServiceBase *service = nullptr;
    if (volume) {
        if (cls == QGDocsFileSystemGDataEntrySpreadsheetDocClass)
            service = volume->spreadsheetsService();
        else
            service = volume->docsService();
    }
    if (!service || !source.isValid() || source.isEmpty()) {
        setError(error, QCErrorPOSIX::posixErrorInputOutputError());
        QCLOG(2, QStringLiteral("No way to download %1").arg(nodeTitle()));
        return nullptr;
    }
    // The library's file name decides the export format.
    QUrl url = source;
    const QString format = QCPathUtils::pathExtension(local);
    if (!format.isEmpty()) {
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("exportFormat"));
        query.addQueryItem(QStringLiteral("exportFormat"), format);
        url.setQuery(query);
    }
    QString scratch;
    if (!local.isEmpty() && QDir().mkpath(QCPathUtils::stringByDeletingLastPathComponent(local)))
        scratch = QGSyncFileTransfer::temporaryPathBeside(local, QStringLiteral("volume"));
    else
        scratch = Places::temporarySubdir(QStringLiteral("Quenlo/Cordwyn/Filesystem/Downloads")) + QStringLiteral("/download-")
                  + QString::number(QRandomGenerator::global()->generate64(), 16);

    QGDocsFileSystemAsynchronousFetcherPtr fetcher;
    {
        // One download per node: the first reader makes it, every other one shares it.
        std::lock_guard lock(m_mutex);
        if (transfersSoFar().asynchronousDownloadFetcher)
            return transfersSoFar().asynchronousDownloadFetcher;
        fetcher = QGDocsFileSystemAsynchronousFetcher::asynchronousFetcherWithFetchURL(url, service, nullptr,
                                                                                      QGDocsFileSystemAsynchronousFetcher::Download);
        transfers().asynchronousDownloadFetcher = fetcher;
    }
    fetcher->setScratchPath(scratch);
    const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
    fetcher->setFinished([weakSelf](const QGDocsFileSystemAsynchronousFetcherPtr &done) {
        const auto self = std::static_pointer_cast<QGDocsFileSystemFileNode>(weakSelf.lock());
        if (!self || done->fetcherState() != QGDocsFileSystemAsynchronousFetcher::Finished)
            return;
        // The library is the main thread's: the file goes into place there,
        // in the same turn as the document learns it is in step.
        self->performWorker<QGDocsFileSystemFileNode>(QStringLiteral("saveFetchedData"), 0, [done](QGDocsFileSystemFileNode &node) {
            node.saveFetchedDataAndReleaseDownloadFetcher(done);
        });
    });
    if (volume)
        volume->addDownload(fetcher);
    QCLOG(1, QStringLiteral("Downloading %1").arg(url.toString()));
    fetcher->startFetch();
    return fetcher;
}

void QGDocsFileSystemFileNode::releaseDownloadFetcher(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher)
{
    std::lock_guard lock(m_mutex);
    if (m_transfers && m_transfers->asynchronousDownloadFetcher == fetcher)
        m_transfers->asynchronousDownloadFetcher.reset();
}

void QGDocsFileSystemFileNode::cancelDownload()
{
    QGDocsFileSystemAsynchronousFetcherPtr fetcher;
    {
        std::lock_guard lock(m_mutex);
        if (m_transfers)
            fetcher = std::move(m_transfers->asynchronousDownloadFetcher);
    }
    if (fetcher)
        fetcher->stopFetch();
}

void QGDocsFileSystemFileNode::saveFetchedDataAndReleaseDownloadFetcher(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher)
{
    if (asynchronousDownloadFetcher() != fetcher)
        return;
    const QString target = localPath();
    if (target.isEmpty()) {
        // Nowhere to keep it: the readers go on reading the download.
        return;
    }
    const QString scratch = fetcher->scratchPath();
    if (QCPathUtils::stringByDeletingLastPathComponent(scratch) != QCPathUtils::stringByDeletingLastPathComponent(target)) {
        return;
    }
    const QByteArray from = QFile::encodeName(scratch);
    const QByteArray to = QFile::encodeName(target);
    ::chmod(from.constData(), isReadOnly() ? 0444 : 0644);
    // Never over a copy that arrived meanwhile (the engine's own download
    // or the user's file): that one is newer than ours or the user's.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST) {
            QCLOG(2, QStringLiteral("Cannot save the download of %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    } else {
        fetcher->takeFetchedFile();
        tellProxyDownloadSaved(target);
    }
    releaseDownloadFetcher(fetcher);
}

void QGDocsFileSystemFileNode::tellProxyDownloadSaved(const QString &path)
{
    const std::shared_ptr<QGDocsFileSystemContext> volume = context();
    QGDataLayer *dataLayer = volume ? volume->dataLayer() : nullptr;
    const QGDocProxyPtr proxy = dataLayer ? dataLayer->docProxiesDictionary().value(nodeID()) : QGDocProxyPtr();
    if (!proxy || proxy->localPath() != path)
        return;
    // As the engine's own downloads leave a document: in step with the
    // server, the file's date and size the ones it was synced with, so the
    // engine does not take the new file for a local edit.
    const QFileInfo saved(path);
    proxy->setSyncedUpdatedDate(proxy->serverUpdatedDate());
    proxy->setInitialModificationDate(saved.lastModified());
    proxy->setInitialSize(quint64(saved.size()));
    proxy->setTransferStatus(QGDataEntryDocBaseProxy::Local);
    // The engine's record of the library file too: a later edit is then a
    // change of a file it knows, not a stranger in the library.
    if (QGEngineSyncManager *manager = dataLayer->syncManager())
        manager->adoptLibraryFile(proxy);
}
