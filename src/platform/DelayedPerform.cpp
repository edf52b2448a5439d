#include "platform/DelayedPerform.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// The pending calls of every target, by key: a call is pending while its
// timer is listed here. A timer leaves the table when it fires (before its
// call runs, so the call may schedule or cancel freely), when it is
// cancelled, or with its target.
struct PerformTable {
    QMutex mutex;
    // Guarded: a target's timers may go with it before the table hears of it.
    QHash<QObject *, QHash<QString, QList<QPointer<QTimer>>>> targets;
};

PerformTable &performTable()
{
    static PerformTable table;
    return table;
}

// Takes `timer` out of the table; false when it was not there (cancelled).
bool unlistTimer(QObject *target, const QString &key, QTimer *timer)
{
    PerformTable &table = performTable();
    QMutexLocker locker(&table.mutex);
    auto target_it = table.targets.find(target);
    if (target_it == table.targets.end())
        return false;
    auto key_it = target_it->find(key);
    if (key_it == target_it->end() || !key_it->removeOne(QPointer<QTimer>(timer)))
        return false;
    if (key_it->isEmpty())
        target_it->erase(key_it);
    return true;
}

// Disposes of timers already taken out of the table.
void disposeOfTimers(const QList<QPointer<QTimer>> &timers)
{
    for (QTimer *timer : timers) {
        if (!timer)
            continue;
        if (timer->thread() == QThread::currentThread()) {
            delete timer;
        } else {
            // Its call cannot run any more (it is not listed); the timer goes
            // on its own thread.
            timer->deleteLater();
        }
    }
}

// Takes the calls of `target` with `key` (all when empty) out of the table.
QList<QPointer<QTimer>> unlistTimers(QObject *target, const QString &key)
{
    PerformTable &table = performTable();
    QList<QPointer<QTimer>> out;
    QMutexLocker locker(&table.mutex);
    auto target_it = table.targets.find(target);
    if (target_it == table.targets.end())
        return out;
    if (key.isEmpty()) {
        for (const QList<QPointer<QTimer>> &timers : std::as_const(*target_it))
            out += timers;
        target_it->clear();
    } else {
        out = target_it->take(key);
    }
    return out;
}

bool schedule(QObject *target, const QString &key, double seconds, std::function<void()> fn, bool onlyIfNotPending)
{
    QTimer *timer = nullptr;
    {
        PerformTable &table = performTable();
        QMutexLocker locker(&table.mutex);
        auto target_it = table.targets.find(target);
        if (target_it == table.targets.end()) {
            target_it = table.targets.insert(target, {});
            // The target's calls leave with it (its children, the timers, are
            // deleted with it).
            QObject::connect(target, &QObject::destroyed, [target] {
                PerformTable &t = performTable();
                QMutexLocker destroyedLocker(&t.mutex);
                t.targets.remove(target);
            });
        }
        QList<QPointer<QTimer>> &timers = (*target_it)[key];
        // A timer deleted with its target behind the table's back (scheduled
        // while the target was being destroyed, at an address a new object
        // may have now) is not pending.
        timers.removeIf([](const QPointer<QTimer> &timer) { return timer.isNull(); });
        if (onlyIfNotPending && !timers.isEmpty())
            return false;
        timer = new QTimer;
        timers.append(timer);
    }
    timer->setSingleShot(true);
    // A delayed call never runs before its delay is over; a coarse timer
    // may fire up to 5% early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->moveToThread(target->thread());
    timer->setParent(target);
    QObject::connect(timer, &QTimer::timeout, timer, [target, key, timer, fn = std::move(fn)] {
        // Unlisted first so the call can schedule or cancel freely; a timer
        // no longer listed was cancelled from another thread meanwhile.
        const bool listed = unlistTimer(target, key, timer);
        timer->deleteLater();
        if (listed)
            fn();
    });
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    QMetaObject::invokeMethod(timer, [timer, ms] { timer->start(ms); }, Qt::AutoConnection);
    return true;
}

} // namespace

void DelayedPerform::perform(QObject *target, const QString &key, double seconds, std::function<void()> fn)
{
    if (!target)
        return;
    schedule(target, key, seconds, std::move(fn), false);
}

bool DelayedPerform::performOnce(QObject *target, const QString &key, double seconds, std::function<void()> fn)
{
    if (!target)
        return false;
    return schedule(target, key, seconds, std::move(fn), true);
}

void DelayedPerform::cancel(QObject *target, const QString &key)
{
    if (!target)
        return;
    disposeOfTimers(unlistTimers(target, key));
}

void DelayedPerform::cancelAll(QObject *target)
{
    cancel(target, QString());
}

int DelayedPerform::pending(QObject *target, const QString &key)
{
    if (!target)
        return 0;
    PerformTable &table = performTable();
    QMutexLocker locker(&table.mutex);
    const auto target_it = table.targets.constFind(target);
    if (target_it == table.targets.constEnd())
        return 0;
    const auto live = [](const QList<QPointer<QTimer>> &timers) {
        return int(std::count_if(timers.cbegin(), timers.cend(), [](const QPointer<QTimer> &timer) { return !timer.isNull(); }));
    };
    if (!key.isEmpty())
        return live(target_it->value(key));
    int count = 0;
    for (const QList<QPointer<QTimer>> &timers : *target_it)
        count += live(timers);
    return count;
}
