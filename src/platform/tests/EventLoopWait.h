#pragma once

// Waiting in tests: the event loop runs until a condition holds or the time is up.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testwait {

// Runs the event loop until `done` holds or `ms` passed; answers `done`.
inline bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for `ms`.
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

// Runs the event loop until a timer of `ms` started now has fired: every timer
// due before it has had its turn by then. A check that something did not
// happen waits for this first, with `ms` past the moment it would have
// happened. Answers whether the timer fired within `ms` plus ten seconds.
inline bool waitPast(int ms)
{
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&fired] { fired = true; });
    timer.start(ms);
    return waitFor([&fired] { return fired; }, ms + 10000);
}

// Runs the event loop until an event posted now to the application has been
// handled: every event posted before it on this thread (queued calls and
// signals included) has been handled by then. Answers whether that happened
// within `ms`.
inline bool waitThroughPosted(int ms = 10000)
{
    bool handled = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&handled] { handled = true; }, Qt::QueuedConnection);
    return waitFor([&handled] { return handled; }, ms);
}

} // namespace testwait
