#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QGDocsFileSystemOperation;
using QGDocsFileSystemOperationPtr = std::shared_ptr<QGDocsFileSystemOperation>;

// One piece of network work a file-system thread waits for. The work itself
// runs on the network thread (the Data API layer's callbacks arrive there);
// the caller either waits for it with a time-out (blockUntilFinished, the
// default) or polls isRunning()/waitUntilFinished().
class QGDocsFileSystemOperation : public std::enable_shared_from_this<QGDocsFileSystemOperation> {
public:
    using Notice = std::function<void(QGDocsFileSystemOperation &operation)>;

    QGDocsFileSystemOperation();
    virtual ~QGDocsFileSystemOperation();

    QGDocsFileSystemOperation(const QGDocsFileSystemOperation &) = delete;
    QGDocsFileSystemOperation &operator=(const QGDocsFileSystemOperation &) = delete;

    bool isRunning() const;
    bool blockUntilFinished() const;
    void setBlockUntilFinished(bool block);
    // How long a blocking start waits before it cancels the work (ms; negative: no limit).
    int timeout() const;
    void setTimeout(int msec);
    // Told when the operation starts and when it ends (on the thread that ends it).
    void setWillStart(Notice notice);
    void setDidFinish(Notice notice);

    // Tells willStart, marks the operation running and runs it; a blocking
    // operation then waits until it ended or the time-out passed (the work is
    // cancelled then). On the network thread the event loop keeps running
    // while it waits. Answers whether the operation has ended. An operation
    // runs once: starting it again changes nothing.
    bool startOperation();
    // Cancels the work, marks the operation ended and tells didFinish (once).
    void stopOperation();
    // Waits until the operation ended, at most `msec` (negative: no limit).
    bool waitUntilFinished(int msec);

    // The work itself; the base class has none and only ends the operation.
    virtual void runOperation();
    virtual void cancelOperation();

    static constexpr int kDefaultTimeout = 60000;

protected:
    // Marks the operation ended and wakes the waiters; false when it had ended already.
    bool markFinished();
    // A blocking start waited its time-out out: ends the operation (subclasses
    // note the time-out as the outcome first).
    virtual void timedOut();

private:
    mutable QMutex m_mutex;
    QWaitCondition m_finished;
    bool m_isRunning = false;
    // An operation runs once: started, or stopped before it started.
    bool m_hasStarted = false;
    bool m_didFinishTold = false;
    bool m_blockUntilFinished = true;
    int m_timeout = kDefaultTimeout;
    Notice m_willStart;
    Notice m_didFinish;
};
