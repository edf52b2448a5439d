#pragma once

#include <QDateTime>

#include <functional>

// The current date and time, replaceable in tests so that time-dependent
// behaviour (level reverts, retries, schedules) runs without sleeping.
class Clock {
public:
    static QDateTime now();
    static void setOverride(std::function<QDateTime()> now);
    static void clearOverride();
};
