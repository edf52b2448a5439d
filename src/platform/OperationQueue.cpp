/*
 * Runs operations on a thread pool and keeps its own list of them for counting and cancelling. An
 * operation is listed before its pool task starts and removed as that task ends, cancelled or not.
 * Named queues sit in one table, emptied by an exit routine or queue by queue through reset hooks.
 */
#include "platform/OperationQueue.h"

#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

namespace {
QHash<QString, OperationQueue *> *g_sharedQueues = nullptr;

void dropSharedQueues()
{
    if (!g_sharedQueues)
        return;
    // The table is emptied before the deletes, so a reset hook that runs later takes null from it
    // and deletes nothing.
    const QHash<QString, OperationQueue *> queues = std::exchange(*g_sharedQueues, {});
    qDeleteAll(queues);
}
} // namespace

OperationQueue &OperationQueue::sharedQueue(const QString &name, int maxConcurrentOperationCount)
{
    if (!g_sharedQueues) {
        g_sharedQueues = new QHash<QString, OperationQueue *>;
        qAddPostRoutine(&dropSharedQueues);
    }
    OperationQueue *&queue = (*g_sharedQueues)[name];
    if (!queue) {
        queue = new OperationQueue(maxConcurrentOperationCount);
        SingletonRegistry::registerReset([name] {
            if (g_sharedQueues)
                delete g_sharedQueues->take(name);
        });
    }
    return *queue;
}

OperationQueue::OperationQueue(int maxConcurrentOperationCount)
{
    if (maxConcurrentOperationCount > 0)
        m_pool.setMaxThreadCount(maxConcurrentOperationCount);
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    // Tasks lock m_mutex and edit m_operations, which are destroyed before m_pool, so they must
    // end here.
    m_pool.waitForDone();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    if (!operation)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Listed before the start: a quick task could otherwise erase first and leave a finished
        // operation listed.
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
        // Copied so that cancel() runs unlocked, as finishing tasks need this mutex.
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
