/*
 * Parses dates by a given format and shortens a date to a time, a weekday or a day and month,
 * depending on how far it lies before the Clock's current day. Parsing uses the fixed C locale, so
 * month names in the input must be English, while the short texts follow the program's default
 * locale.
 */
#include "foundation/QCDateExtensions.h"

#include "platform/Clock.h"

#include <QLocale>

QDateTime QCDateExtensions::dateWithString(const QString &text, const QString &format)
{
    return QLocale::c().toDateTime(text, format);
}

QString QCDateExtensions::smartDateString(const QDateTime &date)
{
    const QDateTime now = Clock::now().toLocalTime();
    const QDateTime startOfToday(now.date(), QTime(0, 0), Qt::LocalTime);
    const QDateTime startOfYesterday = startOfToday.addSecs(-86400);
    // Qt counts Monday as 1 and Sunday as 7, so Sunday becomes 1 and Wednesday 4. On a Wednesday
    // the limit below thus lies four days before today's start.
    const int weekday = now.date().dayOfWeek() % 7 + 1; // 1 for Sunday
    const QDateTime startOfWeek = startOfToday.addSecs(-qint64(weekday) * 86400);

    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    // The limits are tested from the latest to the earliest. On a Sunday both are the same moment,
    // so the weekday case cannot occur.
    if (local > startOfYesterday)
        return locale.toString(local.time(), QLocale::ShortFormat);
    if (local > startOfWeek)
        return locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
    return QStringLiteral("%1 %2").arg(local.date().day()).arg(locale.monthName(local.date().month(), QLocale::LongFormat));
}
