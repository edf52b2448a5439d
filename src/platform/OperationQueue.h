#pragma once

#include "platform/Operation.h"

#include <QString>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <vector>

// Runs operations on a pool of threads, at most `maxConcurrentOperationCount`
// at a time, in the order they were added. Destroying the queue cancels every
// operation and waits for the running ones to end.
class OperationQueue {
public:
    // -1: as many at once as the machine has cores.
    explicit OperationQueue(int maxConcurrentOperationCount = -1);
    // The process-wide queue of that name, made on first use. It goes (its
    // operations cancelled and waited for) when the application does, or when
    // the singletons are reset.
    static OperationQueue &sharedQueue(const QString &name, int maxConcurrentOperationCount = -1);
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void addOperation(const std::shared_ptr<Operation> &operation);
    void cancelAllOperations();
    // Waits until no operation is queued or running, at most `msecs` (-1: no limit).
    bool waitUntilAllOperationsAreFinished(int msecs = -1);

    int maxConcurrentOperationCount() const { return m_pool.maxThreadCount(); }
    // Operations queued or running.
    int operationCount() const;

private:
    QThreadPool m_pool;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Operation>> m_operations;
};
