#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Work put off to a later turn of the target's event loop, as the old platform's
// delayed performs: a call tied to a target object and a key (the selector it
// stands for), cancellable by target, or by target and key, before it runs. A
// call whose target is destroyed never runs.
class DelayedPerform {
public:
    // Runs `fn` after `seconds` (0 = the next turn of the loop) on the target's thread.
    static void perform(QObject *target, const QString &key, double seconds, std::function<void()> fn);
    // Cancels every pending call of `target` with `key`.
    static void cancel(QObject *target, const QString &key);
    // Cancels every pending call of `target`.
    static void cancelAll(QObject *target);
    // Number of pending calls of `target` with `key` (any key when empty).
    static int pending(QObject *target, const QString &key = QString());
};
