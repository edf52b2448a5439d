#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

// Small pieces the benchmarks share: turning their samples into counters,
// and waiting on what they drive.
namespace BenchFigures {
// The value at `fraction` (0 to 1) of `sorted`, nearest rank; 0 when empty.
inline double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// A positive whole number from the environment variable `name`, else `fallback`.
inline int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The heap malloc has handed out and not had back (all arenas).
inline size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The process's resident memory, in bytes (0 when it cannot be read).
inline size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toULongLong() * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Polls `done` every 20 ms until it holds or `msec` passed; answers `done`.
inline bool pollUntil(const std::function<bool()> &done, int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msec)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
} // namespace BenchFigures
