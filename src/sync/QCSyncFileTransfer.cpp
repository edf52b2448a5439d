/*
 * Copies a regular file or symbolic link from one side of a pair to the other and reports the
 * outcome by notification. start() picks the route from the destination record's type: a link is
 * made at once, while a regular file goes through a queued stream operation when both providers
 * have streams and is otherwise read whole and saved. For regular files it first takes a snapshot
 * of the destination's attributes, which the later checks for outside changes rely on. Callbacks
 * from providers and from the stream operation lead back to postFinished() or fail(), which the
 * sync manager observes.
 */
#include "sync/QCSyncFileTransfer.h"

#include "platform/OperationQueue.h"
#include "sync/QCFMTransferOperation.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCInputStream.h"
#include "sync/QCOutputStream.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"

#include <utility>

OperationQueue &QCSyncFileTransfer::sharedTransferQueue()
{
    return OperationQueue::sharedQueue(QStringLiteral("QCSyncFileTransfer"), MaximumConcurrentCopies);
}

QCSyncFileTransferPtr QCSyncFileTransfer::fileTransfer()
{
    return QCSyncFileTransferPtr(new QCSyncFileTransfer);
}

QCSyncFileTransfer::QCSyncFileTransfer() = default;

QCSyncFileTransfer::~QCSyncFileTransfer()
{
    // The stream operation holds this object as a raw pointer, so it is cancelled before the
    // object goes. Called from a destructor, this runs this class's stop(), not a subclass's
    // override.
    stop();
}

// Either side of the pair can be the source, so the record is chosen by comparing its provider
// with m_source. The secondary record is the fallback without a check of its provider, and it may
// be null; start() tests for that.
QCSyncFilePtr QCSyncFileTransfer::sourceFile() const
{
    if (!m_filePair)
        return QCSyncFilePtr();
    const QCSyncFilePtr primary = m_filePair->primaryFile();
    if (primary && primary->provider() == m_source.data())
        return primary;
    return m_filePair->secondaryFile();
}

QCSyncFilePtr QCSyncFileTransfer::destinationFile() const
{
    if (!m_filePair)
        return QCSyncFilePtr();
    const QCSyncFilePtr primary = m_filePair->primaryFile();
    if (primary && primary->provider() == m_destination.data())
        return primary;
    return m_filePair->secondaryFile();
}

float QCSyncFileTransfer::progress() const
{
    if (m_totalLength == 0)
        return 0.0f;
    // Dividing as double keeps the fraction: 1 of 4 bytes gives 0.25, where integer division would
    // give 0.
    return static_cast<float>(static_cast<double>(m_transferredLength) / static_cast<double>(m_totalLength));
}

void QCSyncFileTransfer::start()
{
    // The manager retries a failed transfer with the same object. Attributes noted in an earlier
    // run would make its finished handler compare the destination with a stale version.
    m_writtenAttributes.clear();
    const QCSyncFilePtr from = sourceFile();
    const QCSyncFilePtr to = destinationFile();
    if (!m_source || !m_destination || !from || !to) {
        fail(transferError(IncompleteTransferError, QStringLiteral("The transfer has no source or destination.")));
        return;
    }
    // For a new pair the manager fills the missing side's record with the reported file's
    // metadata, so the type is known here before anything exists at the destination.
    const QString type = to->metaData().value(NSFileType).toString();
    if (type == NSFileTypeSymbolicLink) {
        startSymbolicLink(from, to);
    } else if (type == NSFileTypeRegular) {
        using Ops = QCSyncProviderFileOperationsProtocol;
        // What the destination is now: the copy replaces only that.
        m_destinationAttributes = m_destination->fileAttributesForFile(to);
        if (changedSinceLastSeen(to)) {
            fail(destinationChangedError(to));
            return;
        }
        if (m_source->respondsTo(Ops::InputStreamForFile) && m_destination->respondsTo(Ops::OutputStreamForFile))
            startStreamCopy(from, to);
        else
            startLoadAndSave(from, to);
    } else {
        // Nothing would ever end such a transfer, and the manager runs one at
        // a time: say so instead of blocking the queue.
        fail(transferError(UnsupportedItemTypeError,
                           QStringLiteral("Cannot copy %1: it is neither a file nor a symbolic link.").arg(to->path())));
    }
}

void QCSyncFileTransfer::startSymbolicLink(const QCSyncFilePtr &, const QCSyncFilePtr &to)
{
    m_destination->createFolderAtPath(QCPathUtils::stringByDeletingLastPathComponent(to->path()), QVariantMap());
    if (to->respondsToMetaDataExtension()) {
        const QString target = to->metaDataExtension().value(QCSyncFile_MetaDataExtension_SymbolicLinkDestination).toString();
        // A provider without this operation gives false as well, so lacking support and failing to
        // make the link end in the same error.
        const bool made = m_destination->respondsTo(QCSyncProviderFileOperationsProtocol::CreateSymbolicLinkAtPath)
                          && m_destination->createSymbolicLinkAtPath(to->path(), target);
        if (!made) {
            fail(transferError(SymbolicLinkError, QStringLiteral("Cannot make the symbolic link %1.").arg(to->path())));
            return;
        }
    }
    // This route posts no started notification, on which the manager would enter the record in the
    // destination's tables, so it is entered here.
    if (!m_destination->fileWithRelativePath(to->path()))
        m_destination->addFile(to);
    // A flag left at added or modified would make a later pass queue this pair again.
    if (m_filePair->primaryFile())
        m_filePair->primaryFile()->setFileChange(QCSyncFileProtocol::FileChangeNone);
    if (m_filePair->secondaryFile())
        m_filePair->secondaryFile()->setFileChange(QCSyncFileProtocol::FileChangeNone);
    postFinished();
}

bool QCSyncFileTransfer::isDestinationChangedError(const QCError &error)
{
    return error.domain() == QCSyncFileTransferErrorDomain && error.code() == DestinationChangedError;
}

QCError QCSyncFileTransfer::destinationChangedError(const QCSyncFilePtr &to) const
{
    return transferError(DestinationChangedError,
                         QStringLiteral("%1 was changed on its side; the copy was not saved over it.")
                             .arg(to ? to->path() : QString()));
}

bool QCSyncFileTransfer::sameVersion(const QVariantMap &a, const QVariantMap &b)
{
    // Emptiness is compared first because a missing size reads as 0 and a missing date as an
    // invalid one: without it, an absent item could match one whose attributes lack those values.
    return a.isEmpty() == b.isEmpty() && a.value(NSFileType) == b.value(NSFileType)
           && a.value(NSFileSize).toLongLong() == b.value(NSFileSize).toLongLong()
           && a.value(NSFileModificationDate).toDateTime() == b.value(NSFileModificationDate).toDateTime();
}

// Needs the snapshot that start() takes. If the record says 100 bytes and the snapshot 120, the
// answer is true; it is also true when the provider lists no record, or another one, for this
// path.
bool QCSyncFileTransfer::changedSinceLastSeen(const QCSyncFilePtr &to)
{
    // Nothing there: nothing to overwrite.
    if (m_destinationAttributes.isEmpty())
        return false;
    // Something its side has not reported yet, or not as it is now.
    return m_destination->fileWithRelativePath(to->path()) != to || !sameVersion(m_destinationAttributes, to->metaData());
}

// Reads the attributes again and compares them with the snapshot, not with the record, so a file
// that appeared where there was none counts as a change. On true the failure is already posted and
// the caller must just return.
bool QCSyncFileTransfer::failIfDestinationChanged(const QCSyncFilePtr &to)
{
    if (!m_destination || !to || sameVersion(m_destination->fileAttributesForFile(to), m_destinationAttributes))
        return false;
    fail(destinationChangedError(to));
    return true;
}

void QCSyncFileTransfer::startLoadAndSave(const QCSyncFilePtr &from, const QCSyncFilePtr &to)
{
    using Ops = QCSyncProviderFileOperationsProtocol;
    postStarted();
    // The error-reporting save is required here because transferFinishedWithData() uses that call
    // once the loaded data arrives.
    if (m_source->respondsTo(Ops::LoadContentsOfFile) && m_destination->respondsTo(Ops::SaveDataToFileFileChangeError)) {
        m_source->loadContentsOfFile(from, sharedFromThis());
        return;
    }
    if (!m_source->respondsTo(Ops::ContentsOfFile)) {
        fail(transferError(NoCopyMethodError, QStringLiteral("No way to read %1 from its side.").arg(from->path())));
        return;
    }
    QCError readError;
    const QByteArray data = m_source->contentsOfFile(from, &readError);
    // The error decides, not the size of the data: an empty file reads as an empty array and is
    // still copied.
    if (readError) {
        fail(readError);
        return;
    }
    // Checked after the read and right before the save, since the destination may have changed
    // while the source was being read.
    if (failIfDestinationChanged(to))
        return;
    if (m_destination->respondsTo(Ops::SaveDataToFileFileChangeDelegate)) {
        m_destination->saveDataToFileFileChangeDelegate(data, to, from->fileChange(), sharedFromThis());
        return;
    }
    if (!m_destination->respondsTo(Ops::SaveDataToFileFileChangeError)) {
        fail(transferError(NoCopyMethodError, QStringLiteral("No way to write %1 on its side.").arg(to->path())));
        return;
    }
    QCError writeError;
    m_destination->saveDataToFileFileChangeError(data, to, from->fileChange(), &writeError);
    if (writeError) {
        fail(writeError);
        return;
    }
    postFinished();
}

void QCSyncFileTransfer::startStreamCopy(const QCSyncFilePtr &from, const QCSyncFilePtr &to)
{
    // Both streams are obtained before the folder and file are created below, so a missing stream
    // ends the copy without those two steps.
    std::unique_ptr<QCInputStream> input = m_source->inputStreamForFile(from);
    std::unique_ptr<QCOutputStream> output = m_destination->outputStreamForFile(to, false);
    if (!input || !output) {
        fail(transferError(NoStreamError, QStringLiteral("Cannot copy %1: no stream for it.").arg(from->path())));
        return;
    }
    m_destination->createFolderAtPath(QCPathUtils::stringByDeletingLastPathComponent(to->path()), QVariantMap());
    // The creation call stands first so that it runs in every case; with the operands swapped it
    // would be skipped when a file exists. The flag becomes true just when the snapshot was empty,
    // so a file that was there before is not removed later.
    m_createdDestination = m_destination->createFileAtPath(to->path(), to->metaData()) && m_destinationAttributes.isEmpty();
    // Whatever is saved at the destination from now on wins over this copy.
    output->guardDestination(destinationChangedError(to));
    auto operation = std::make_shared<QCFMTransferOperation>(std::move(input), std::move(output), from->fileSize(), this);
    // Stored before it is queued, so that stop() can find it and a callback's reset is not undone
    // by a later assignment.
    m_transferOperation = operation;
    sharedTransferQueue().addOperation(operation);
}

void QCSyncFileTransfer::stop()
{
    if (m_transferOperation) {
        m_transferOperation->cancel();
        m_transferOperation.reset();
        removeCreatedDestination();
    }
}

void QCSyncFileTransfer::removeCreatedDestination()
{
    // The exchange clears the flag as it reads it, so one created file is considered for removal
    // once.
    if (!std::exchange(m_createdDestination, false) || !m_destination)
        return;
    const QCSyncFilePtr to = destinationFile();
    if (!to)
        return;
    // The attributes are read afresh: a file that now holds even one byte stays, as it may be
    // something saved there meanwhile.
    const QVariantMap attributes = m_destination->fileAttributesForFile(to);
    if (attributes.value(NSFileType).toString() == NSFileTypeRegular && attributes.value(NSFileSize).toLongLong() == 0)
        m_destination->removeFileAtPath(to->path());
}

void QCSyncFileTransfer::cancel()
{
    stop();
}

void QCSyncFileTransfer::transferProgressed(qint64 bytes, qint64 totalBytes, const QCSyncFilePtr &)
{
    setLengths(bytes, totalBytes);
}

void QCSyncFileTransfer::transferFinishedWithData(const QByteArray &data, const QCSyncFilePtr &file)
{
    if (failIfDestinationChanged(destinationFile()))
        return;
    QCError writeError;
    if (m_destination)
        m_destination->saveDataToFileFileChangeError(data, file, QCSyncFileProtocol::FileChangeNone, &writeError);
    else
        writeError = transferError(IncompleteTransferError, QStringLiteral("The transfer has no destination."));
    if (writeError)
        fail(writeError);
    else
        postFinished();
}

void QCSyncFileTransfer::transferFinishedForFile(const QCSyncFilePtr &)
{
    postFinished();
}

void QCSyncFileTransfer::transferFailedWithErrorFile(const QCError &error, const QCSyncFilePtr &)
{
    fail(error);
}

void QCSyncFileTransfer::transferWillBeginForOperation(QCFMTransferOperation *)
{
    postStarted();
}

void QCSyncFileTransfer::transferDidFinishForOperation(QCFMTransferOperation *)
{
    m_transferOperation.reset();
    // A copy of an empty source has zero bytes too; with the flag still set it would look like a
    // leftover to removeCreatedDestination().
    m_createdDestination = false;
    postFinished();
}

void QCSyncFileTransfer::transferFailedWithErrorOperation(const QCError &error, QCFMTransferOperation *)
{
    m_transferOperation.reset();
    // Done before the failure is posted: the manager then checks whether anything exists at the
    // destination, and an empty leftover would keep the placeholder record in that side's tables.
    removeCreatedDestination();
    fail(error);
}

void QCSyncFileTransfer::transferredBytes(qint64 bytes, qint64 totalLength, QCFMTransferOperation *)
{
    setLengths(bytes, totalLength);
}

void QCSyncFileTransfer::postStarted()
{
    NotificationCenter::defaultCenter().post(QCSyncFileTransferStartedNotification, this);
}

void QCSyncFileTransfer::noteDestinationWritten()
{
    const QCSyncFilePtr to = destinationFile();
    if (m_destination && to)
        m_writtenAttributes = m_destination->fileAttributesForFile(to);
}

void QCSyncFileTransfer::postFinished()
{
    NotificationCenter::defaultCenter().post(QCSyncFileTransferFinishedNotification, this);
}

void QCSyncFileTransfer::fail(const QCError &error)
{
    // Set before posting, because observers read the error from the transfer itself.
    m_error = error;
    NotificationCenter::defaultCenter().post(QCSyncFileTransferFailedNotification, this);
}

void QCSyncFileTransfer::setLengths(qint64 transferred, qint64 total)
{
    // Both lengths are stored before the signal, so a listener calling progress() gets a matching
    // pair.
    m_transferredLength = transferred;
    m_totalLength = total;
    emit progressChanged();
}

QCError QCSyncFileTransfer::transferError(int code, const QString &message)
{
    return QCError(QCSyncFileTransferErrorDomain, code, QCError::userInfoWithMessage(message));
}
