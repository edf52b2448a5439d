#pragma once

#include "platform/Operation.h"
#include "sync/QCInputStream.h"
#include "sync/QCOutputStream.h"

#include <atomic>
#include <memory>
#include <mutex>

class QCFMTransferOperationDelegateProtocol;

// Copies everything an input stream yields into an output stream on an
// operation queue's thread, 256 KiB at a time, and tells its delegate (on the
// main thread) of the beginning, each step of progress, and then the end or
// one failure. A copy that fails or is cancelled closes its output stream
// incomplete, so nothing half-written is kept.
class QCFMTransferOperation : public Operation {
public:
    static constexpr qint64 BufferSize = 262144;

    QCFMTransferOperation(std::unique_ptr<QCInputStream> sourceStream, std::unique_ptr<QCOutputStream> destinationStream,
                          qint64 totalLength, QCFMTransferOperationDelegateProtocol *delegate);
    ~QCFMTransferOperation() override;

    // Not owned; forgotten at cancel.
    QCFMTransferOperationDelegateProtocol *delegate() const { return m_delegate.load(); }
    void setDelegate(QCFMTransferOperationDelegateProtocol *delegate) { m_delegate = delegate; }
    qint64 totalLength() const { return m_totalLength.load(); }
    void setTotalLength(qint64 length) { m_totalLength = length; }
    qint64 transferredLength() const { return m_transferredLength.load(); }

    // Forgets the delegate and stops the copy at its next step; no delegate
    // call follows.
    void cancel() override;

protected:
    void main() override;

private:
    // Closes and drops both streams; the destination keeps nothing.
    void stopTransfer();
    void relayFailure(const QCError &error);

    std::mutex m_streamsMutex;
    std::unique_ptr<QCInputStream> m_sourceStream;
    std::unique_ptr<QCOutputStream> m_destinationStream;
    std::atomic<qint64> m_transferredLength{0};
    std::atomic<qint64> m_totalLength{0};
    std::atomic<QCFMTransferOperationDelegateProtocol *> m_delegate{nullptr};
    std::atomic<bool> m_running{false};
};
