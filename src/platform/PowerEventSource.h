#pragma once

#include <QObject>

// Where the system's sleep and wake events come from, in place of the old
// platform's power-management notifications. The system may ask whether it
// can sleep (answered by allowPowerChange or cancelPowerChange), announce that
// it will sleep (it waits for allowPowerChange), and tell that it has woken.
// Tests drive a source of their own.
class PowerEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    enum class Start {
        Listening,
        // This system offers no power events at all (no power manager runs).
        Absent,
        // The power manager is there but listening to it failed.
        Failed,
    };
    // Starts listening.
    virtual Start start() = 0;
    virtual void stop() = 0;
    // Answers the question or the announcement in progress.
    virtual void allowPowerChange() = 0;
    virtual void cancelPowerChange() = 0;

signals:
    void canSystemSleep();
    void systemWillSleep();
    void systemHasPoweredOn();
};
