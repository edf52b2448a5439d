#include "app/QGRevisionDateFormatter.h"

QString QGRevisionDateFormatter::stringFromDate(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    // %e pads the day with a space, %y is the year's last two digits, %I the 12-hour clock.
    return QStringLiteral("%1 %2 %3, %4:%5 %6")
        .arg(day.day(), 2, 10, QLatin1Char(' '))
        .arg(QLatin1String(kMonths[day.month() - 1]))
        .arg(qAbs(day.year()) % 100, 2, 10, QLatin1Char('0'))
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}
