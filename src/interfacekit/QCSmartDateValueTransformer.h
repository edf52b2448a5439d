#pragma once

#include "interfacekit/QCValueTransformer.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariant>

// Shows a date the way lists of documents do: "Today" or its time,
// "Yesterday", or a short date. The look is set class-wide (both flags off
// until set; the main console shows today's dates as times). Texts are
// English with English month names, so they read the same on every machine;
// "Today", "Today, %@", "Yesterday" and "Yesterday, %@" are translated in the
// "Localizable" context. "Now" is Clock::now(); the zone the days are counted
// in is the system's unless a test sets one.
// It has no way back from a text to a date.
class QCSmartDateValueTransformer : public QCValueTransformer {
public:
    // A QDateTime as a string, as described above; a null QVariant for
    // anything else (including an invalid date).
    QVariant transformedValue(const QVariant &value) const override;
    // A string.
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }

    // With it, a date of today is shown as its time ("09:05 AM").
    static bool showTodayAsTime();
    static void setShowTodayAsTime(bool flag);
    // With it, "Today" and "Yesterday" get the time, other dates the time as
    // well ("March  5, 09:05 AM" instead of "Mar  5").
    static bool showTime();
    static void setShowTime(bool flag);

    // The zone the calendar days are counted in; the system's by default.
    static QTimeZone timeZone();
    static void setTimeZone(const QTimeZone &zone);

    // The date's texts: "%I:%M %p", "%B %e, %I:%M %p" and "%b %e" of strftime
    // in English ("09:05 AM", "March  5, 09:05 AM", "Mar  5").
    static QString timeString(const QDateTime &date);
    static QString longDateString(const QDateTime &date);
    static QString shortDateString(const QDateTime &date);
};
