/*
 * Copies a source stream to a destination stream in blocks on the operation's thread and reports
 * the start, progress and result to the delegate on the main thread. Each way out of the copy
 * closes both streams, and the destination is told to keep its data only after the source was read
 * to its end. The mutex makes that last step and cancel() exclude each other.
 */
#include "sync/QCFMTransferOperation.h"

#include "sync/QCFMTransferOperationDelegateProtocol.h"

#include <vector>

QCFMTransferOperation::QCFMTransferOperation(std::unique_ptr<QCInputStream> sourceStream,
                                             std::unique_ptr<QCOutputStream> destinationStream, qint64 totalLength,
                                             QCFMTransferOperationDelegateProtocol *delegate)
    : m_sourceStream(std::move(sourceStream))
    , m_destinationStream(std::move(destinationStream))
    , m_totalLength(totalLength)
    , m_delegate(delegate)
{
}

QCFMTransferOperation::~QCFMTransferOperation()
{
    // The delegate is dropped first, then an unfinished destination is closed without keeping the
    // copy.
    m_delegate = nullptr;
    stopTransfer();
}

void QCFMTransferOperation::cancel()
{
    // Never while the copy is being put in place: once cancel() returns,
    // the destination is either complete or as it was.
    std::lock_guard lock(m_streamsMutex);
    m_delegate = nullptr;
    m_running = false;
    Operation::cancel();
}

void QCFMTransferOperation::main()
{
    m_running = true;
    performOnMainThreadAndWait([this] {
        if (auto *delegate = m_delegate.load())
            delegate->transferWillBeginForOperation(this);
    });
    if (!m_sourceStream || !m_sourceStream->open()) {
        // A missing stream has no error of its own, so an empty one is passed and relayFailure()
        // puts a general message in its place.
        relayFailure(m_sourceStream ? m_sourceStream->streamError() : QCError());
        return;
    }
    if (!m_destinationStream || !m_destinationStream->open()) {
        relayFailure(m_destinationStream ? m_destinationStream->streamError() : QCError());
        return;
    }
    m_transferredLength = 0;

    std::vector<char> buffer(static_cast<size_t>(BufferSize));
    while (m_running && !isCancelled()) {
        const qint64 count = m_sourceStream->read(buffer.data(), BufferSize);
        if (count < 0) {
            relayFailure(m_sourceStream->streamError());
            return;
        }
        if (count == 0) {
            // The end: the destination keeps the copy only if it can be saved whole.
            bool kept = false;
            QCError error;
            {
                // cancel() marks the operation under this same lock. It therefore comes either
                // before the close, which then discards the copy, or after it, when the file is
                // already in place.
                std::lock_guard lock(m_streamsMutex);
                m_sourceStream->close();
                m_sourceStream.reset();
                kept = m_destinationStream->close(!isCancelled());
                // Read before the reset below, which destroys the stream that holds the error.
                error = m_destinationStream->streamError();
                m_destinationStream.reset();
            }
            m_running = false;
            if (!kept) {
                relayFailure(error);
                return;
            }
            // The lock is released by now. A delegate that calls cancel() from here needs it, and
            // holding it while waiting for the main thread would block both.
            performOnMainThreadAndWait([this] {
                if (auto *delegate = m_delegate.load())
                    delegate->transferDidFinishForOperation(this);
            });
            return;
        }
        // A short write counts as a failure too, since going on would leave a gap in the copy.
        if (m_destinationStream->write(buffer.data(), count) != count) {
            relayFailure(m_destinationStream->streamError());
            return;
        }
        m_transferredLength += count;
        performOnMainThreadAndWait([this] {
            if (auto *delegate = m_delegate.load())
                delegate->transferredBytes(m_transferredLength.load(), m_totalLength.load(), this);
        });
    }
    // Cancelled: the destination is left as it was.
    stopTransfer();
}

void QCFMTransferOperation::stopTransfer()
{
    // Streams already closed are null by now, so this may run again, as it does when the
    // destructor follows a finished or failed copy.
    std::lock_guard lock(m_streamsMutex);
    if (m_sourceStream) {
        m_sourceStream->close();
        m_sourceStream.reset();
    }
    if (m_destinationStream) {
        m_destinationStream->close(false);
        m_destinationStream.reset();
    }
}

void QCFMTransferOperation::relayFailure(const QCError &error)
{
    // The streams are closed before the delegate hears of the failure, so it finds the destination
    // already released.
    stopTransfer();
    m_running = false;
    const QCError reported = error ? error
                                   : QCError(NSPOSIXErrorDomain, 5,
                                             QCError::userInfoWithMessage(QStringLiteral("The copy failed.")));
    performOnMainThreadAndWait([this, reported] {
        if (auto *delegate = m_delegate.load())
            delegate->transferFailedWithErrorOperation(reported, this);
    });
}
