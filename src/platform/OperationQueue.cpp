#include "platform/OperationQueue.h"

#include <algorithm>

OperationQueue::OperationQueue(int maxConcurrentOperationCount)
{
    if (maxConcurrentOperationCount > 0)
        m_pool.setMaxThreadCount(maxConcurrentOperationCount);
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    m_pool.waitForDone();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    if (!operation)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_operations.push_back(operation);
    }
    m_pool.start([this, operation] {
        operation->start();
        std::lock_guard lock(m_mutex);
        std::erase(m_operations, operation);
    });
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard lock(m_mutex);
        operations = m_operations;
    }
    for (const auto &operation : operations)
        operation->cancel();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(int msecs)
{
    return m_pool.waitForDone(msecs);
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_operations.size());
}
