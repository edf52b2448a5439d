#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"
#include "sync/QCFMTransferOperationDelegateProtocol.h"
#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QObject>
#include <QSharedPointer>

#include <functional>
#include <memory>

class OperationQueue;
class QCFMTransferOperation;
class QCInputStream;
class QCOutputStream;

// Posted with the transfer as object and no user info.
CORDWYN_CONSTANT(QCSyncFileTransferStartedNotification);
CORDWYN_CONSTANT(QCSyncFileTransferFinishedNotification);
CORDWYN_CONSTANT(QCSyncFileTransferFailedNotification);
// Domain of the failures a transfer finds by itself (codes below).
CORDWYN_CONSTANT(QCSyncFileTransferErrorDomain);

class QCSyncFileTransfer;
using QCSyncFileTransferPtr = QSharedPointer<QCSyncFileTransfer>;
// Makes a new, empty transfer of a given kind (the manager's `syncFileTransferClass`).
using QCSyncFileTransferClass = std::function<QCSyncFileTransferPtr()>;

// Copies one pair's file from a source provider to a destination provider and
// tells how that went by notification: started, then finished or failed (with
// `error` set). Failures are never thrown. Between two providers with streams
// the copy runs on the shared transfer queue; otherwise the providers load and
// save. A copy replaces only the version of its destination that the
// destination's record describes, and only while it stays so: anything saved
// there before its side reported it, or while the copy ran, stays, and the
// transfer fails with DestinationChangedError. Transfers are shared objects (QCSyncFileTransferPtr);
// everything but the stream copy happens on the main thread.
class QCSyncFileTransfer : public QObject,
                           public QEnableSharedFromThis<QCSyncFileTransfer>,
                           public QCFMTransferOperationDelegateProtocol {
    Q_OBJECT
public:
    enum ErrorCode {
        // The pair, a provider or a record is missing.
        IncompleteTransferError = 1,
        // The item is neither a regular file nor a symbolic link.
        UnsupportedItemTypeError = 2,
        // The destination could not make the symbolic link.
        SymbolicLinkError = 3,
        // No way of copying between the two providers.
        NoCopyMethodError = 4,
        // A provider could not give a stream for the copy.
        NoStreamError = 5,
        // The destination changed while the copy ran; it was left as it was.
        DestinationChangedError = 6,
    };

    // At most this many stream copies run at once in the process.
    static constexpr int MaximumConcurrentCopies = 10;
    // The queue that runs every transfer's stream copy.
    static OperationQueue &sharedTransferQueue();

    // A new, empty transfer of this class.
    static QCSyncFileTransferPtr fileTransfer();
    QCSyncFileTransfer();
    // Cancels a running copy first.
    ~QCSyncFileTransfer() override;

    QCSyncFilePairPtr filePair() const { return m_filePair; }
    void setFilePair(const QCSyncFilePairPtr &pair) { m_filePair = pair; }
    QCSyncProviderPtr source() const { return m_source; }
    void setSource(const QCSyncProviderPtr &source) { m_source = source; }
    QCSyncProviderPtr destination() const { return m_destination; }
    void setDestination(const QCSyncProviderPtr &destination) { m_destination = destination; }
    qint64 transferredLength() const { return m_transferredLength; }
    qint64 totalLength() const { return m_totalLength; }
    QCError error() const { return m_error; }
    void setError(const QCError &error) { m_error = error; }
    // Held for subclasses; the base never sets them.
    std::shared_ptr<QCInputStream> sourceStream() const { return m_sourceStream; }
    void setSourceStream(const std::shared_ptr<QCInputStream> &stream) { m_sourceStream = stream; }
    std::shared_ptr<QCOutputStream> destinationStream() const { return m_destinationStream; }
    void setDestinationStream(const std::shared_ptr<QCOutputStream> &stream) { m_destinationStream = stream; }
    // The stream copy while it runs.
    std::shared_ptr<QCFMTransferOperation> transferOperation() const { return m_transferOperation; }
    void setTransferOperation(const std::shared_ptr<QCFMTransferOperation> &operation) { m_transferOperation = operation; }
    // The date by which the manager orders its queue (newest first).
    virtual QDateTime queueSortDate() const { return m_queueSortDate; }
    void setQueueSortDate(const QDateTime &date) { m_queueSortDate = date; }
    // Seconds after a failure at which the manager tries again; 0 or less: not
    // at all. The base answers 0.
    virtual double retryTimeInterval() const { return 0.0; }
    // Failures the manager has retried on its own so far.
    int automaticRetryCount() const { return m_automaticRetryCount; }
    void setAutomaticRetryCount(int count) { m_automaticRetryCount = count; }

    // The pair's record on the source side, and on the destination side.
    QCSyncFilePtr sourceFile() const;
    QCSyncFilePtr destinationFile() const;
    // transferredLength / totalLength; 0 while totalLength is 0.
    virtual float progress() const;
    // Whether the transfer failed because its destination changed while it ran.
    static bool isDestinationChangedError(const QCError &error);
    // Whether two attribute dictionaries describe the same version of an item
    // (type, size and modification date).
    static bool sameVersion(const QVariantMap &a, const QVariantMap &b);
    // The destination's attributes as the copy left them, noted by a transfer
    // that had more to do once its copy was in place; empty otherwise (the
    // transfer ended as its copy did). Anything else found there when the
    // transfer ends was saved over the copy afterwards.
    QVariantMap writtenDestinationAttributes() const { return m_writtenAttributes; }

    // Begins the copy. The manager calls it on a later turn of the event loop.
    virtual void start();
    // Cancels a running copy; nothing is reported afterwards.
    virtual void stop();
    virtual void cancel();

    // --- what a provider's asynchronous load or save reports ---
    virtual void transferProgressed(qint64 bytes, qint64 totalBytes, const QCSyncFilePtr &file);
    // Saves the loaded data on the destination (file change 0), then finished or failed.
    virtual void transferFinishedWithData(const QByteArray &data, const QCSyncFilePtr &file);
    virtual void transferFinishedForFile(const QCSyncFilePtr &file);
    virtual void transferFailedWithErrorFile(const QCError &error, const QCSyncFilePtr &file);

    // --- what the stream copy reports ---
    void transferWillBeginForOperation(QCFMTransferOperation *operation) override;
    void transferDidFinishForOperation(QCFMTransferOperation *operation) override;
    void transferFailedWithErrorOperation(const QCError &error, QCFMTransferOperation *operation) override;
    void transferredBytes(qint64 bytes, qint64 totalLength, QCFMTransferOperation *operation) override;

signals:
    void progressChanged();

protected:
    void postStarted();
    void postFinished();
    // Notes the destination as the copy left it. A transfer with more to do
    // once its copy is in place (and so more time for a program to save over
    // it) calls this as soon as the copy is there.
    void noteDestinationWritten();
    // Sets `error` and posts the failed notification.
    void fail(const QCError &error);
    void setLengths(qint64 transferred, qint64 total);
    static QCError transferError(int code, const QString &message);
    // True (with the failure reported) when the destination is no longer
    // what start() found.
    bool failIfDestinationChanged(const QCSyncFilePtr &destinationFile);

private:
    void startSymbolicLink(const QCSyncFilePtr &sourceFile, const QCSyncFilePtr &destinationFile);
    void startLoadAndSave(const QCSyncFilePtr &sourceFile, const QCSyncFilePtr &destinationFile);
    void startStreamCopy(const QCSyncFilePtr &sourceFile, const QCSyncFilePtr &destinationFile);
    // Removes the empty file a stream copy made at its destination, when the
    // copy did not fill it.
    void removeCreatedDestination();
    // Whether the destination, as start() found it, holds something other
    // than the version its record describes (a change its side has not
    // reported yet).
    bool changedSinceLastSeen(const QCSyncFilePtr &destinationFile);
    QCError destinationChangedError(const QCSyncFilePtr &destinationFile) const;

    QCSyncFilePairPtr m_filePair;
    QCSyncProviderPtr m_source;
    QCSyncProviderPtr m_destination;
    qint64 m_transferredLength = 0;
    qint64 m_totalLength = 0;
    QCError m_error;
    std::shared_ptr<QCInputStream> m_sourceStream;
    std::shared_ptr<QCOutputStream> m_destinationStream;
    std::shared_ptr<QCFMTransferOperation> m_transferOperation;
    QDateTime m_queueSortDate;
    int m_automaticRetryCount = 0;
    bool m_createdDestination = false;
    // The destination's attributes when the copy started; empty: nothing there.
    QVariantMap m_destinationAttributes;
    // The destination's attributes once the copy was in place, when noted.
    QVariantMap m_writtenAttributes;
};
