#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A unit of work run once on a queue thread (see OperationQueue), as the old
// platform's operations. It can be cancelled from any thread: a cancelled
// operation that has not begun never runs main(), and a running one is
// expected to notice isCancelled() and end soon. Operations are shared objects
// (std::shared_ptr).
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    virtual void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const;

    // Runs main() unless the operation was cancelled first; marks it finished
    // either way. Called by the queue on its thread.
    void start();
    // Waits until the operation finished, at most `msecs` (-1: no limit);
    // true when it has.
    bool waitUntilFinished(int msecs = -1);

protected:
    virtual void main() = 0;

    // Runs `fn` on the main thread and waits until it has returned; `fn` is
    // skipped when the operation is cancelled before the main thread gets to
    // it, so nothing reaches the main thread after cancel() has been called
    // there. The wait also ends at cancellation or when the application shuts
    // down. Called on the main thread, it runs `fn` at once. True when `fn` ran.
    bool performOnMainThreadAndWait(std::function<void()> fn);

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
};
