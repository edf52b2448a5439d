#include "platform/DelayedPerform.h"

#include <QTimer>
#include <QVariant>

namespace {
constexpr const char *kPerformTimerName = "cordwyn.delayedPerform";
constexpr const char *kKeyProperty = "cordwyn.delayedPerformKey";

QList<QTimer *> timersOf(QObject *target, const QString &key)
{
    QList<QTimer *> out;
    if (!target)
        return out;
    const auto timers = target->findChildren<QTimer *>(QString::fromLatin1(kPerformTimerName), Qt::FindDirectChildrenOnly);
    for (QTimer *t : timers) {
        if (key.isEmpty() || t->property(kKeyProperty).toString() == key)
            out.append(t);
    }
    return out;
}
} // namespace

void DelayedPerform::perform(QObject *target, const QString &key, double seconds, std::function<void()> fn)
{
    if (!target)
        return;
    auto *timer = new QTimer;
    timer->setObjectName(QString::fromLatin1(kPerformTimerName));
    timer->setProperty(kKeyProperty, key);
    timer->setSingleShot(true);
    // A delayed call never runs before its delay is over; a coarse timer
    // may fire up to 5% early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->moveToThread(target->thread());
    timer->setParent(target);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        // Detach first so the call can schedule or cancel freely.
        timer->setObjectName(QString());
        timer->deleteLater();
        fn();
    });
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    QMetaObject::invokeMethod(timer, [timer, ms] { timer->start(ms); }, Qt::AutoConnection);
}

void DelayedPerform::cancel(QObject *target, const QString &key)
{
    for (QTimer *t : timersOf(target, key)) {
        t->setObjectName(QString());
        t->stop();
        t->deleteLater();
    }
}

void DelayedPerform::cancelAll(QObject *target)
{
    cancel(target, QString());
}

int DelayedPerform::pending(QObject *target, const QString &key)
{
    return static_cast<int>(timersOf(target, key).size());
}
