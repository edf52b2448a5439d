#pragma once

#include <QDateTime>
#include <QString>

// Short interface texts for dates, durations and byte counts, with "Today" and
// "Yesterday" in place of the current and the previous day. Dates are shown in
// local time; "now" is the injectable Clock.
class QCConversionUtilities {
public:
    QCConversionUtilities() = delete;

    // "Today", "Yesterday" or "July 29, 2010".
    static QString dateDescriptionFromDate(const QDateTime &date);
    // The given texts for today and yesterday, else "July 29, 2010".
    static QString descriptionFromDate(const QDateTime &date, const QString &todayString, const QString &yesterdayString);
    // "09:05 AM".
    static QString timeDescriptionFromTime(const QDateTime &date);
    // "Today at 09:05 AM", "Yesterday at 09:05 AM", else "July 29, 2010 09:05 AM".
    static QString convertDateToCompactedString(const QDateTime &date);
    // "<prefix> today at 9:05 AM", "<prefix> yesterday at ..", or "<prefix> on July 29, 2010 at 9:05 AM".
    static QString convertDateToCompactedStringPrefix(const QDateTime &date, const QString &prefix);
    // "59 seconds", "1 minutes", "2 hours" (whole units, truncated).
    static QString timeToString(double seconds);
    // "1024 bytes", "2 KB" (rounded up), "1.0 GB" (one decimal for GB).
    static QString dataSizeToString(double bytes);

    // The day test shared by the date texts.
    static bool isToday(const QDateTime &date);
    static bool isYesterday(const QDateTime &date);

private:
    // The word for the interface, from the program's string table (English here).
    static QString localized(const QString &english);
};
