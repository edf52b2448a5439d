/*
 * Turns dates, durations and byte counts into short texts. The date texts first ask the today and
 * yesterday tests, which drop the seconds and compare against the Clock in local time, and fall
 * back to a written-out date. The fixed words go through one lookup function, while dates and
 * times are formatted with a fixed US English locale. Nothing is kept between calls except that
 * locale.
 */
#include "foundation/QCConversionUtilities.h"

#include "foundation/QCUtils.h"
#include "platform/Clock.h"

#include <QLocale>

#include <cmath>

namespace {

// The locale is fixed so that month names and AM/PM do not change with the user's settings; it is
// built on first use.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The date in local time with its seconds dropped (rounded to the minute).
QDateTime roundedToMinute(const QDateTime &date)
{
    // Both sides of a day test must be in local time, because the calendar day depends on the time
    // zone.
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::LocalTime);
}

// Calendar difference from `from` to `to`: whole days, then hours, minutes and
// seconds of the rest; every part negative when `to` lies before `from`.
struct Difference {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

Difference difference(const QDateTime &from, const QDateTime &to)
{
    // Swapping the arguments keeps the arithmetic below on non-negative spans; the signs are put
    // back afterwards.
    if (to < from) {
        const Difference d = difference(to, from);
        return {-d.days, -d.hours, -d.minutes, -d.seconds};
    }
    qint64 days = from.date().daysTo(to.date());
    // The calendar count can be one too many. From 28 July 22:00 to 29 July 09:00 it says 1, but a
    // full day later is 22:00, past `to`, so days becomes 0 and the rest is 11 hours.
    if (from.addDays(days) > to)
        --days;
    const qint64 rest = from.addDays(days).secsTo(to);
    return {days, rest / 3600, (rest % 3600) / 60, rest % 60};
}

} // namespace

QString QCConversionUtilities::localized(const QString &english)
{
    return english;
}

bool QCConversionUtilities::isToday(const QDateTime &date)
{
    const QDateTime rounded = roundedToMinute(date);
    const QDateTime now = Clock::now().toLocalTime();
    const Difference d = difference(rounded, now);
    // Zero days alone is not enough: 22:00 last evening is also less than a day back, which the
    // day of the year rules out. A time later today gives zero days too, but a negative hour,
    // minute or second. Since the date's seconds were dropped, 09:05:50 still counts as today when
    // it is 09:05:30.
    return d.days == 0 && rounded.date().dayOfYear() == now.date().dayOfYear() && now.time().hour() >= d.hours && d.hours >= 0
        && d.minutes >= 0 && d.seconds >= 0;
}

bool QCConversionUtilities::isYesterday(const QDateTime &date)
{
    const QDateTime rounded = roundedToMinute(date);
    const QDateTime now = Clock::now().toLocalTime();
    // The day count may be 0 or 1 for yesterday: at 09:00 today, 22:00 yesterday is 0 whole days
    // back and 08:00 yesterday is 1. It therefore only serves to exclude later dates.
    const Difference d = difference(rounded, now);
    // The whole calendar date counts, not only the day of the year: a date a
    // year and a day back is not yesterday, and 31 December is on 1 January.
    return d.days >= 0 && rounded.date() == now.date().addDays(-1);
}

QString QCConversionUtilities::dateDescriptionFromDate(const QDateTime &date)
{
    return descriptionFromDate(date, localized(QStringLiteral("Today")), localized(QStringLiteral("Yesterday")));
}

QString QCConversionUtilities::descriptionFromDate(const QDateTime &date, const QString &todayString, const QString &yesterdayString)
{
    if (isToday(date))
        return todayString;
    if (isYesterday(date))
        return yesterdayString;
    return english().toString(date.toLocalTime(), QStringLiteral("MMMM d, yyyy"));
}

QString QCConversionUtilities::timeDescriptionFromTime(const QDateTime &date)
{
    return english().toString(date.toLocalTime(), QStringLiteral("hh:mm AP"));
}

QString QCConversionUtilities::convertDateToCompactedString(const QDateTime &date)
{
    const QString time = timeDescriptionFromTime(date);
    if (isToday(date))
        return localized(QStringLiteral("Today")) + localized(QStringLiteral(" at ")) + time;
    if (isYesterday(date))
        return localized(QStringLiteral("Yesterday")) + localized(QStringLiteral(" at ")) + time;
    // Both day tests have failed by now, so the description is the written-out date.
    return QStringLiteral("%1 %2").arg(dateDescriptionFromDate(date), time);
}

QString QCConversionUtilities::convertDateToCompactedStringPrefix(const QDateTime &date, const QString &prefix)
{
    const QDateTime rounded = roundedToMinute(date);
    const QString time = english().toString(rounded, QStringLiteral("h:mm AP"));
    // Stays empty when the date is neither today nor yesterday, which selects the " on " form
    // below.
    QString day;
    if (isToday(date))
        day = localized(QStringLiteral("today"));
    else if (isYesterday(date))
        day = localized(QStringLiteral("yesterday"));
    QString text = prefix;
    if (day.isEmpty()) {
        text += localized(QStringLiteral(" on ")) + english().toString(rounded, QStringLiteral("MMMM d, yyyy"));
    } else {
        // The day word needs the same blank after the prefix that " on " brings.
        if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        text += day;
    }
    return text + localized(QStringLiteral(" at ")) + time;
}

QString QCConversionUtilities::timeToString(double seconds)
{
    double value = seconds;
    QString unit = QStringLiteral("seconds");
    // Hours are the largest unit: 3599 seconds give "59 minutes", and 90000 give "25 hours".
    if (value >= 60.0) {
        value /= 60.0;
        unit = QStringLiteral("minutes");
        if (value >= 60.0) {
            value /= 60.0;
            unit = QStringLiteral("hours");
        }
    }
    // Converting a negative double to unsigned is undefined in C++, so negative input and NaN are
    // turned into 0 first.
    const unsigned whole = value > 0.0 ? unsigned(value) : 0u;
    return QStringLiteral("%1 %2").arg(whole).arg(localized(unit));
}

QString QCConversionUtilities::dataSizeToString(double bytes)
{
    const auto [value, unit] = QCUtils::scaledDataSize(bytes);
    const QString localUnit = localized(unit);
    // Both sides go through the same lookup, so the test still holds if the unit is translated.
    if (localUnit == localized(QStringLiteral("GB")))
        return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(localUnit);
    // Rounding up means that a started unit counts as whole: 1.2 in KB is shown as "2 KB".
    return QStringLiteral("%1 %2").arg(std::ceil(value), 0, 'f', 0).arg(localUnit);
}
