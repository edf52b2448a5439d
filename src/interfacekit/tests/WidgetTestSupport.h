#pragma once

// Waiting in the kit's widget tests: conditions get a generous bound (the
// tests run many at once on loaded machines), and a dialog's own modal loop
// is entered before anything acts on it.
#include "platform/tests/EventLoopWait.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs the event loop until `done` holds or `msec` passed; answers `done`.
inline bool spinUntil(const std::function<bool()> &done, int msec = 20000)
{
    return testwait::waitFor(done, msec);
}

// Does `act` once, from within the dialog's own modal loop, as soon as the
// dialog is shown: nothing happens before it is, so no timer races the loop.
inline void whenShown(QWidget *dialog, std::function<void()> act)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QPointer<QWidget> guard(dialog);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, guard, act] {
        if (guard && !guard->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        if (guard)
            act();
    });
    timer->start();
}
