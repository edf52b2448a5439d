#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>

// Waiting for an asynchronous call from any thread: a worker thread sleeps on
// the condition; the network thread, which must deliver the answer itself,
// keeps its event loop turning instead.
class GDataBlockingWait {
public:
    // Waits until `done()` (read under `mutex`) or `msec` passed (negative: no
    // limit); answers `done()`. `condition` is woken by whoever makes it true.
    static bool waitUntil(QMutex &mutex, QWaitCondition &condition, const std::function<bool()> &done, int msec);
};
