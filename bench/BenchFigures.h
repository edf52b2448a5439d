#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>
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

// How long the event loop is kept from turning: a precise timer due every
// millisecond records each gap between two of its turns (made by the work
// measured or by anything else). Its clock runs from construction; gaps are
// counted from `start`. `onTurn` runs at each turn, after the gap is counted.
class LoopGaps {
public:
    explicit LoopGaps(std::function<void()> onTurn = {}, qint64 countOverNs = 50'000'000)
        : m_onTurn(std::move(onTurn)), m_countOverNs(countOverNs)
    {
        m_clock.start();
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_lastTurn);
            if (now - m_lastTurn > m_countOverNs)
                ++m_over;
            m_lastTurn = now;
            if (m_onTurn)
                m_onTurn();
        });
    }

    void start()
    {
        m_lastTurn = m_clock.nsecsElapsed();
        m_ticker.start();
    }
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    qint64 lastTurnNs() const { return m_lastTurn; }
    qint64 longestNs() const { return m_longest; }
    // Gaps longer than the `countOverNs` given.
    int over() const { return m_over; }

private:
    std::function<void()> m_onTurn;
    qint64 m_countOverNs;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTurn = 0;
    qint64 m_longest = 0;
    int m_over = 0;
};
} // namespace BenchFigures
