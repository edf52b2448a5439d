#pragma once

#include <QString>
#include <QVariantMap>

// Product settings read from the program's own information keys.
class QCBundleExtensions {
public:
    // "QCCrashReporter": the crash reporter's settings; empty when absent.
    static QVariantMap crashReporterDict();
    // "QCScoutArea", else "Mac".
    static QString feedbackArea();
    // "QCScoutProject", else "Feedback - All Products".
    static QString feedbackProject();
    // "QCScoutUsername", else "RadeRiv".
    static QString scoutUsername();
    // "QCSimulatedEventTimerInterval", else 10.0.
    static double simulatedEventTimerInterval();
    // "<CFBundleShortVersionString>.<CFBundleVersion>", the one present alone,
    // or null when both are absent.
    static QString fullVersion();
};
