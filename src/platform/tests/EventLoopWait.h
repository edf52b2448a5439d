#pragma once

// Waiting in tests: the event loop runs until a condition holds or the time is up.
#include <QCoreApplication>
#include <QElapsedTimer>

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

} // namespace testwait
