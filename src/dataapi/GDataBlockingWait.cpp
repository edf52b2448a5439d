/*
 * Blocks the caller until a predicate holds or a time limit passes. The network thread polls
 * between short event loop runs, while other threads sleep on the condition.
 */
#include "dataapi/GDataBlockingWait.h"

#include "dataapi/GDataHTTPFetcher.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

bool GDataBlockingWait::waitUntil(QMutex &mutex, QWaitCondition &condition, const std::function<bool()> &done, int msec)
{
    const QDeadlineTimer deadline = msec < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msec);
    if (QThread::currentThread() == GDataHTTPFetcher::networkThread()) {
        while (true) {
            {
                // The lock ends with this block, so handlers run by the loop below can take the
                // mutex and make `done()` true.
                QMutexLocker lock(&mutex);
                if (done())
                    return true;
            }
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    QMutexLocker lock(&mutex);
    while (!done()) {
        if (!condition.wait(&mutex, deadline))
            return done();
    }
    return true;
}
