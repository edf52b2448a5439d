/*
 * Runs one piece of work behind a few state flags guarded by one mutex. startOperation() calls
 * runOperation() and, when blocking, waits on the condition until markFinished() clears the
 * running flag; a time-out ends in stopOperation() as well. The mutex is held only to read or
 * write fields and is released before a notice or virtual method is called, since those may call
 * back into methods that lock it.
 */
#include "disk/QGDocsFileSystemOperation.h"

#include "dataapi/GDataBlockingWait.h"

QGDocsFileSystemOperation::QGDocsFileSystemOperation() = default;

QGDocsFileSystemOperation::~QGDocsFileSystemOperation() = default;

bool QGDocsFileSystemOperation::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_isRunning;
}

bool QGDocsFileSystemOperation::blockUntilFinished() const
{
    QMutexLocker lock(&m_mutex);
    return m_blockUntilFinished;
}

void QGDocsFileSystemOperation::setBlockUntilFinished(bool block)
{
    QMutexLocker lock(&m_mutex);
    m_blockUntilFinished = block;
}

int QGDocsFileSystemOperation::timeout() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeout;
}

void QGDocsFileSystemOperation::setTimeout(int msec)
{
    QMutexLocker lock(&m_mutex);
    m_timeout = msec;
}

void QGDocsFileSystemOperation::setWillStart(Notice notice)
{
    QMutexLocker lock(&m_mutex);
    m_willStart = std::move(notice);
}

void QGDocsFileSystemOperation::setDidFinish(Notice notice)
{
    QMutexLocker lock(&m_mutex);
    m_didFinish = std::move(notice);
}

bool QGDocsFileSystemOperation::startOperation()
{
    Notice willStart;
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasStarted)
            return !m_isRunning;
        // Set under the same lock as the test above, so that of two threads starting at once only
        // one goes on.
        m_hasStarted = true;
        willStart = m_willStart;
    }
    if (willStart)
        willStart(*this);
    bool block;
    int timeout;
    {
        QMutexLocker lock(&m_mutex);
        m_isRunning = true;
        block = m_blockUntilFinished;
        timeout = m_timeout;
    }
    runOperation();
    if (!block)
        return !isRunning();
    if (!GDataBlockingWait::waitUntil(m_mutex, m_finished, [this] { return !m_isRunning; }, timeout))
        timedOut();
    return !isRunning();
}

void QGDocsFileSystemOperation::stopOperation()
{
    {
        QMutexLocker lock(&m_mutex);
        // Stopped before it started: it never runs.
        m_hasStarted = true;
    }
    // The base version already marks the end; markFinished() then finds the running flag down and
    // changes nothing.
    cancelOperation();
    markFinished();
    Notice didFinish;
    {
        QMutexLocker lock(&m_mutex);
        if (m_didFinishTold)
            return;
        // Whoever sets this first tells didFinish, so a stop that follows a time-out stays silent.
        m_didFinishTold = true;
        didFinish = m_didFinish;
    }
    if (didFinish)
        didFinish(*this);
}

bool QGDocsFileSystemOperation::waitUntilFinished(int msec)
{
    return GDataBlockingWait::waitUntil(m_mutex, m_finished, [this] { return !m_isRunning; }, msec);
}

void QGDocsFileSystemOperation::runOperation()
{
    // With no work to do the operation ends here, so a blocking start has nothing to wait for.
    stopOperation();
}

void QGDocsFileSystemOperation::cancelOperation()
{
    markFinished();
}

bool QGDocsFileSystemOperation::markFinished()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_isRunning)
            return false;
        m_isRunning = false;
    }
    m_finished.wakeAll();
    return true;
}

void QGDocsFileSystemOperation::timedOut()
{
    stopOperation();
}
