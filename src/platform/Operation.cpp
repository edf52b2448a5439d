/*
 * Runs one piece of work with cancellation, lets other threads wait for its end, and lets the work
 * run a function on the main thread. Cancelling sets a flag that is checked at certain points; it
 * interrupts nothing already running.
 */
#include "platform/Operation.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

void Operation::cancel()
{
    m_cancelled = true;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void Operation::start()
{
    // A cancelled operation skips its work but is still marked finished, so that waiters wake.
    if (!isCancelled())
        main();
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_finishedCondition.notify_all();
}

bool Operation::waitUntilFinished(int msecs)
{
    std::unique_lock lock(m_mutex);
    if (msecs < 0) {
        m_finishedCondition.wait(lock, [this] { return m_finished; });
        return true;
    }
    // False means the time ran out first; a negative time waits without limit.
    return m_finishedCondition.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return m_finished; });
}

bool Operation::performOnMainThreadAndWait(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || isCancelled())
        return false;
    // Queuing to the thread that then waits here would keep the function from ever running.
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }

    struct Handshake {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        bool ran = false;
    };
    // Shared, because the waiter may give up and return before the queued call runs.
    auto handshake = std::make_shared<Handshake>();
    std::shared_ptr<Operation> self = shared_from_this();
    QMetaObject::invokeMethod(
        app,
        [self, handshake, fn = std::move(fn)] {
            // Checked again, as the operation may have been cancelled while the call was queued.
            const bool run = !self->isCancelled();
            if (run)
                fn();
            std::lock_guard lock(handshake->mutex);
            handshake->ran = run;
            handshake->done = true;
            handshake->condition.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(handshake->mutex);
    while (!handshake->done) {
        if (isCancelled() || QCoreApplication::closingDown())
            return false;
        // cancel() does not signal this condition, so the wait wakes every 20 ms to look.
        handshake->condition.wait_for(lock, std::chrono::milliseconds(20));
    }
    return handshake->ran;
}
