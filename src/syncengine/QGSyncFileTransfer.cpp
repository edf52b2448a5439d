/*
 * Carries one document's content between the library and the account and keeps the document's
 * status, error, progress and dates in step with it. A download held in memory is written to a
 * temporary file and then takes the path of one saved on disk: it is checked, unpacked when it is
 * an archive, tested against local changes, renamed over the copy and finished through
 * downloadInPlace(). Save, length and rename failures end in transferFailedWithErrorFile(), while
 * a failed unpacking ends the transfer on its own. Work that outlives a call holds a shared
 * pointer to the transfer.
 */
#include "syncengine/QGSyncFileTransfer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceTicket.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "foundation/QCLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"
#include "syncengine/QGSyncManager.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

namespace {

// One more document moved each way, for the usage counters (where they are collected).
void countTransfer(bool download, qint64 size)
{
    QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters();
    if (!counters)
        return;
    if (download) {
        counters->incrementTotalItemsDownloaded();
        // A negative size counts as 0 bytes: cast straight to quint64, -1 would add
        // 18446744073709551615 to the total.
        counters->incrementTotalSizeDownloaded(quint64(std::max<qint64>(size, 0)));
    } else {
        counters->incrementTotalItemsUploaded();
        counters->incrementTotalSizeUploaded(quint64(std::max<qint64>(size, 0)));
    }
    counters->setLastSyncDate(Clock::now());
}

QCError posixError(int code, const QString &message)
{
    return QCError(NSPOSIXErrorDomain, code, {{NSLocalizedDescriptionKey, message}});
}

} // namespace

QCSyncFileTransferPtr QGSyncFileTransfer::fileTransfer()
{
    return QCSyncFileTransferPtr(new QGSyncFileTransfer);
}

QGSyncFileTransfer::QGSyncFileTransfer()
{
    connect(this, &QCSyncFileTransfer::progressChanged, this, &QGSyncFileTransfer::progressDidChange);
}

QGDocProxyPtr QGSyncFileTransfer::sourceProxy() const
{
    return QGDataEntryDocBaseProxy::fromSyncFile(sourceFile());
}

QGDocProxyPtr QGSyncFileTransfer::destinationProxy() const
{
    return QGDataEntryDocBaseProxy::fromSyncFile(destinationFile());
}

QGDocProxyPtr QGSyncFileTransfer::sideProxy() const
{
    const QGDocProxyPtr source = sourceProxy();
    return source ? source : destinationProxy();
}

QGDocProxyPtr QGSyncFileTransfer::pairProxy() const
{
    const QCSyncFilePairPtr pair = filePair();
    if (!pair)
        return {};
    if (const QGDocProxyPtr primary = QGDataEntryDocBaseProxy::fromSyncFile(pair->primaryFile()))
        return primary;
    return QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
}

QString QGSyncFileTransfer::temporaryDownloadPathForDocument(const QGDocProxyPtr &document)
{
    const QString local = document ? document->localPath() : QString();
    if (local.isEmpty())
        return {};
    return temporaryPathBeside(local, QStringLiteral("download"));
}

QString QGSyncFileTransfer::temporaryPathBeside(const QString &localPath, const QString &purpose)
{
    // For "/lib/abc/Page.html" and "download" this gives "/lib/abc/.cordwyn-download-" and a
    // 64-bit random number in hex. The name stays in the document's own folder so that the later
    // replacement is a rename within one directory, and the random part keeps two attempts from
    // writing to the same file.
    return QCPathUtils::stringByDeletingLastPathComponent(localPath) + QLatin1Char('/') + TemporaryNamePrefix + purpose + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate64(), 16);
}

// ---------------------------------------------------------------- what the framework asks

void QGSyncFileTransfer::start()
{
    // The old error has to go before the new attempt: the manager's failure handler keeps an error
    // that is already set, so a stale one would hide the next.
    if (const QGDocProxyPtr document = sideProxy())
        document->setTransferError(QCError());
    QCSyncFileTransfer::start();
}

void QGSyncFileTransfer::cancel()
{
    // The document holds its fetcher or ticket in a QVariant, which yields a null pointer when
    // nothing is under way. The network work is stopped before the framework's cancel, and only on
    // one side: the upload ticket is looked at only when the source is no document.
    if (const QGDocProxyPtr document = sourceProxy()) {
        if (const GDataHTTPFetcherPtr fetcher = document->downloadFetcher().value<GDataHTTPFetcherPtr>())
            fetcher->stopFetching();
    } else if (const QGDocProxyPtr document = destinationProxy()) {
        if (const GDataServiceTicketPtr ticket = document->uploadTicket().value<GDataServiceTicketPtr>())
            ticket->cancelTicket();
    }
    QCSyncFileTransfer::cancel();
}

float QGSyncFileTransfer::progress() const
{
    // A negative total length means it is unknown, so the framework's fraction is asked for only
    // from 0 upwards.
    return totalLength() < 0 ? 0.0f : QCSyncFileTransfer::progress();
}

QDateTime QGSyncFileTransfer::queueSortDate() const
{
    const QDateTime set = QCSyncFileTransfer::queueSortDate();
    if (set.isValid())
        return set;
    if (const QGDocProxyPtr document = sourceProxy())
        return document->serverUpdatedDate();
    const QCSyncFilePtr source = sourceFile();
    return source ? source->metaData().value(NSFileModificationDate).toDateTime() : QDateTime();
}

double QGSyncFileTransfer::retryTimeInterval() const
{
    const QGDocProxyPtr document = sideProxy();
    return document ? document->retryTimeInterval() : -1.0;
}

// ---------------------------------------------------------------- what the providers report

void QGSyncFileTransfer::transferProgressed(qint64 bytes, qint64 totalBytes, const QCSyncFilePtr &file)
{
    if (const QGDocProxyPtr document = sourceProxy())
        document->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    else if (const QGDocProxyPtr document = destinationProxy())
        document->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
    QCSyncFileTransfer::transferProgressed(bytes, totalBytes, file);
}

void QGSyncFileTransfer::progressDidChange()
{
    if (const QGDocProxyPtr document = pairProxy())
        document->setTransferProgress(progress());
}

void QGSyncFileTransfer::transferFinishedWithData(const QByteArray &data, const QCSyncFilePtr &file)
{
    const QGDocProxyPtr document = sourceProxy();
    if (!document) {
        // With no document as the source there is no library copy to replace, so the data stays
        // with the framework.
        QCSyncFileTransfer::transferFinishedWithData(data, file);
        return;
    }
    // An archive is written straight to its own path, which spares
    // transferFinishedWithDownloadedFile() the extra rename. Any other document gets a fresh
    // temporary name, or an empty one when it has no local path.
    const QString temporary = document->isArchivedDocument() ? document->archiveTemporaryFilePath()
                                                              : temporaryDownloadPathForDocument(document);
    QString why = QStringLiteral("the document has no place in the library");
    // An empty path skips the write, so the message preset above is the one reported; a failing
    // write can put its own reason there instead.
    if (temporary.isEmpty() || !AtomicFile::write(temporary, data, &why)) {
        transferFailedWithErrorFile(posixError(EIO, QStringLiteral("Cannot save the download of %1: %2").arg(document->path(), why)), file);
        return;
    }
    // The file on disk is measured against the bytes in memory: 5000 bytes received must be 5000
    // bytes saved before anything is replaced.
    transferFinishedWithDownloadedFile(temporary, data.size(), file);
}

void QGSyncFileTransfer::transferFinishedWithDownloadedFile(const QString &temporaryPath, qint64 expectedLength,
                                                            const QCSyncFilePtr &file)
{
    const QGDocProxyPtr document = sourceProxy();
    const QFileInfo downloaded(temporaryPath);
    QCError problem;
    // The order matters: the later branches read the document's path for their message, so a
    // missing document is ruled out first, and the size is compared only for a file that exists.
    // An expected length of 1200 with 1000 bytes on disk fails with EIO; a length of -1 skips the
    // comparison, and any regular file passes.
    if (!document)
        problem = transferError(IncompleteTransferError, QStringLiteral("The download has no document."));
    else if (!downloaded.isFile())
        problem = posixError(ENOENT, QStringLiteral("The download of %1 was not saved.").arg(document->path()));
    else if (expectedLength >= 0 && downloaded.size() != expectedLength)
        problem = posixError(EIO, QStringLiteral("The download of %1 is incomplete: %2 of %3 bytes arrived.")
                                      .arg(document->path())
                                      .arg(downloaded.size())
                                      .arg(expectedLength));
    if (!problem.isNull()) {
        QFile::remove(temporaryPath);
        transferFailedWithErrorFile(problem, file);
        return;
    }

    if (document->isArchivedDocument()) {
        // The archive is unpacked beside the document and checked there; the
        // document's own file is replaced only when that went well.
        QString why;
        const QString archive = document->archiveTemporaryFilePath();
        // A download made directly at the archive's path is left where it is; one saved elsewhere
        // is moved there first, because the unpacking reads from that path.
        if (temporaryPath != archive && !AtomicFile::replace(temporaryPath, archive, &why)) {
            QFile::remove(temporaryPath);
            transferFailedWithErrorFile(posixError(EIO, QStringLiteral("Cannot keep the archive of %1: %2").arg(document->path(), why)), file);
            return;
        }
        // Both callbacks hold this pointer, so the transfer lives until the unpacking has ended
        // one way or the other, even if the queue has let go of it.
        const QSharedPointer<QCSyncFileTransfer> self = sharedFromThis();
        document->unarchiveToPath(
            document->archiveContentCacheFolder(),
            [self](const QGDocProxyPtr &proxy) { static_cast<QGSyncFileTransfer *>(self.get())->unarchiveFinishedForProxy(proxy); },
            [self](const QGDocProxyPtr &proxy) { static_cast<QGSyncFileTransfer *>(self.get())->unarchiveFailedForProxy(proxy); });
        // The transfer is still open here; one of the two callbacks ends it.
        return;
    }

    // Whatever was saved over the local copy since the library last looked wins.
    if (failIfDestinationChanged(destinationFile())) {
        QFile::remove(temporaryPath);
        return;
    }
    QString why;
    if (!AtomicFile::replace(temporaryPath, document->localPath(), &why)) {
        QFile::remove(temporaryPath);
        transferFailedWithErrorFile(posixError(EIO, QStringLiteral("Cannot save %1: %2").arg(document->path(), why)), file);
        return;
    }
    downloadInPlace(document, downloaded.size());
}

void QGSyncFileTransfer::unarchiveFinishedForProxy(const QGDocProxyPtr &proxy)
{
    const QString archive = proxy->archiveTemporaryFilePath();
    const QString indexPage = proxy->archiveIndexPageLocalPath();
    // The archive's size, not that of the unpacked page, is what the download counters receive,
    // and it is read before the archive is deleted.
    const qint64 archiveSize = qint64(proxy->archiveSize());
    QFile::remove(archive);
    // Local changes are looked for here rather than before the unpacking, since a program may save
    // over the copy while the archive is being unpacked.
    if (failIfDestinationChanged(destinationFile())) {
        // The index page may have been unpacked at the document's local path itself. It is then
        // the local copy, and removing it as a leftover would delete the document.
        if (indexPage != proxy->localPath())
            QFile::remove(indexPage);
        return;
    }
    QString why;
    // Nothing needs to be renamed when the index page already lies at the local path; the test
    // keeps the file from being replaced by itself.
    if (indexPage != proxy->localPath() && !AtomicFile::replace(indexPage, proxy->localPath(), &why)) {
        QFile::remove(indexPage);
        transferFailedWithErrorFile(posixError(EIO, QStringLiteral("Cannot save %1: %2").arg(proxy->path(), why)), proxy);
        return;
    }
    downloadInPlace(proxy, archiveSize);
}

void QGSyncFileTransfer::unarchiveFailedForProxy(const QGDocProxyPtr &proxy)
{
    QFile::remove(proxy->archiveTemporaryFilePath());
    const QCError plain(QGSyncManagerErrorDomain, QGSyncManager::UnarchivingFailedError,
                        {{NSLocalizedDescriptionKey, QStringLiteral("Unarchiving document failed.")}});
    // Only downloads are unpacked, so the status is a download error. It is set with the wrapped
    // error, which carries the document, before fail() ends the transfer with the plain one; the
    // manager's handler then finds an error present and leaves it.
    proxy->setTransferStatus(QGDataEntryDocBaseProxy::DownloadError);
    proxy->setTransferError(QCError::errorWithError(
        plain, QCError::userInfoWithMessage(QStringLiteral("File transfer failed."), QVariant::fromValue(proxy)), 0));
    // The unpacking's failure is the transfer's own: the error delegates are not told.
    fail(plain);
}

void QGSyncFileTransfer::downloadInPlace(const QGDocProxyPtr &document, qint64 size)
{
    // The copy is in place: a program may save over it before the revision
    // below is kept, and that save is the library's own change.
    noteDestinationWritten();
    // With both dates equal, the manager's next pass finds no newer version on the server. Were
    // the older date left here, the same version would be flagged as modified and downloaded
    // again.
    document->setSyncedUpdatedDate(document->serverUpdatedDate());
    document->setTransferStatus(QGDataEntryDocBaseProxy::Local);
    countTransfer(true, size);
    if (!document->shouldCreateRevision(true)) {
        // With no revision due nothing is left to wait for, and the transfer ends at once.
        postFinished();
        return;
    }
    // The local copy is whole and in place; its revision is a copy of a file
    // that may be large, made off the main thread. The transfer ends once
    // the revision is kept.
    const QSharedPointer<QCSyncFileTransfer> self = sharedFromThis();
    // The callback ends the transfer even when no revision came of it: logRevision() accepts null,
    // and a failed copy of the history does not undo a download that is already in place.
    document->makeRevisionByCurrentUserInBackground(false, [self](const QGDataDocRevisionPtr &revision) {
        logRevision(revision);
        static_cast<QGSyncFileTransfer *>(self.get())->postFinished();
    });
}

void QGSyncFileTransfer::makeRevision(const QGDocProxyPtr &document, bool compareDates, bool byCurrentUser)
{
    // Made within the call, unlike the revision of a download, so the caller goes on only after
    // the revision exists or was found not to be due.
    if (document->shouldCreateRevision(compareDates))
        logRevision(document->makeRevisionByCurrentUser(byCurrentUser));
}

void QGSyncFileTransfer::logRevision(const QGDataDocRevisionPtr &revision)
{
    if (revision)
        QCLOG(1, QStringLiteral("New revision created: %1").arg(revision->relativePath()));
}

void QGSyncFileTransfer::transferFinishedForFile(const QCSyncFilePtr &file)
{
    if (const QGDocProxyPtr document = sourceProxy()) {
        // The document's status and the counters are settled before the framework hears of the
        // end. The size counted is the document's own, as no byte count reaches this method.
        document->setTransferStatus(QGDataEntryDocBaseProxy::Local);
        countTransfer(true, document->size());
    }
    if (const QGDocProxyPtr document = destinationProxy()) {
        document->setTransferStatus(QGDataEntryDocBaseProxy::Uploaded);
        countTransfer(false, document->size());
        // The user's own change is kept as a revision of the new version.
        makeRevision(document, false, true);
    }
    QCSyncFileTransfer::transferFinishedForFile(file);
}

void QGSyncFileTransfer::transferFailedWithErrorFile(const QCError &error, const QCSyncFilePtr &file)
{
    if (const QGDocProxyPtr document = sideProxy()) {
        // sideProxy() prefers the source, so it equals sourceProxy() just when the source is a
        // document, which makes this a download. An upload finds a null source and compares
        // unequal.
        const bool download = document == sourceProxy();
        const QCError wrapped = QCError::errorWithError(
            error, QCError::userInfoWithMessage(QStringLiteral("File transfer failed."), QVariant::fromValue(document)), 0);
        // Status and error are on the document before the manager's delegates and the framework
        // are told, so whoever reacts to the failure reads the new state.
        document->setTransferStatus(download ? QGDataEntryDocBaseProxy::DownloadError : QGDataEntryDocBaseProxy::UploadError);
        document->setTransferError(wrapped);
        if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
            manager->postError(wrapped, {}, 0);
    }
    // The framework gets the plain error, not the wrapped one, and gets it for a transfer without
    // a document too; otherwise such a transfer would never be marked as failed.
    QCSyncFileTransfer::transferFailedWithErrorFile(error, file);
}
