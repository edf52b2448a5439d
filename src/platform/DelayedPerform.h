#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Work put off to a later turn of the target's event loop, as the old platform's
// delayed performs: a call tied to a target object and a key (the selector it
// stands for), cancellable by target, or by target and key, before it runs. A
// call whose target is destroyed never runs.
//
// The pending calls are kept in a table by target and key, so cancelling,
// counting and looking up cost the same however many calls a target has had;
// a cancelled call's timer goes at once (at the next turn of its loop when it
// is cancelled from another thread). Any thread may schedule and cancel; a
// call runs on its target's thread.
class DelayedPerform {
public:
    // Runs `fn` after `seconds` (0 = the next turn of the loop) on the target's thread.
    static void perform(QObject *target, const QString &key, double seconds, std::function<void()> fn);
    // As perform, unless a call of `target` with `key` is pending already: then
    // that call stays as it is (neither moved nor replaced) and nothing is
    // added. Answers whether a call was scheduled.
    static bool performOnce(QObject *target, const QString &key, double seconds, std::function<void()> fn);
    // Cancels every pending call of `target` with `key`.
    static void cancel(QObject *target, const QString &key);
    // Cancels every pending call of `target`.
    static void cancelAll(QObject *target);
    // Number of pending calls of `target` with `key` (any key when empty).
    static int pending(QObject *target, const QString &key = QString());
};
