#pragma once

#include <QList>

#include <functional>
#include <memory>

class PowerEventSource;
class QCSleepListener;

// The system's sleep and wake, passed on to registered targets in the order
// they registered. The first target opens the power-event source (logind's on
// this system); the last one to leave closes it. Where there is no source the
// registration is logged as failed and the target is kept all the same.
//
// Asked whether it may sleep, the system is refused at the first target that
// answers no (the targets after it are not asked); told it will sleep, every
// target hears it before sleep is allowed; woken, every target hears it.
class QCPower {
public:
    using SourceFactory = std::function<std::unique_ptr<PowerEventSource>()>;

    // Adds the target once (by identity). Not owned: a target unregisters
    // before it goes away.
    static void registerTargetForSleep(QCSleepListener *target);
    static void unregisterTargetForSleep(QCSleepListener *target);
    static QList<QCSleepListener *> targets();
    // Whether a power-event source is open now.
    static bool isRegisteredForSleepNotifications();

    // Where sources come from (logind by default); tests give their own.
    static void setSourceFactory(SourceFactory factory);

private:
    static void registerForSleepNotifications();
    static void unregisterForSleepNotifications();
    static void canSystemSleep();
    static void systemWillSleep();
    static void systemHasPoweredOn();
};
