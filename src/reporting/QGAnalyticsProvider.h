#pragma once

#include <QString>

// What the metrics request asks of the program that sends it: the version text
// it reports (the main application sets its application object).
class QGAnalyticsProvider {
public:
    virtual ~QGAnalyticsProvider() = default;
    virtual QString versionString() const = 0;
};
