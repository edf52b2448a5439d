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

// A small window of its own whose repaints mark the passing of repaints: a
// check that a change repaints nothing asks it for a repaint after the change
// and looks once that has come (any window's repaint is put off alike, so one
// asked for before it is due first).
class RepaintMarker : public QWidget {
public:
    RepaintMarker() { resize(16, 16); }

    // Shows it and waits for its first paint.
    bool ready()
    {
        show();
        return spinUntil([this] { return isVisible() && m_paints > 0; });
    }

    // Asks for a repaint and waits for it, twice: the second is asked for
    // after the first came, well past the moment any repaint asked for
    // before the first was due.
    bool passPendingRepaints()
    {
        for (int i = 0; i < 2; ++i) {
            const int before = m_paints;
            update();
            if (!spinUntil([this, before] { return m_paints > before; }))
                return false;
        }
        return true;
    }

protected:
    void paintEvent(QPaintEvent *) override { ++m_paints; }

private:
    int m_paints = 0;
};
