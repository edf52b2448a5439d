#include "interfacekit/QCSmartDateValueTransformer.h"

#include "interfacekit/QCWindowController.h"
#include "platform/Clock.h"
#include "platform/SingletonRegistry.h"

#include <QLocale>

#include <optional>

namespace {

// Class-wide settings; back to their defaults when the singletons are reset.
bool s_showTodayAsTime = false;
bool s_showTime = false;
std::optional<QTimeZone> s_timeZone;

QString dayPadded(const QDateTime &date)
{
    return QStringLiteral("%1").arg(date.date().day(), 2, 10, QLatin1Char(' '));
}

} // namespace

bool QCSmartDateValueTransformer::showTodayAsTime()
{
    return s_showTodayAsTime;
}

void QCSmartDateValueTransformer::setShowTodayAsTime(bool flag)
{
    SingletonRegistry::setResettable(s_showTodayAsTime, flag);
}

bool QCSmartDateValueTransformer::showTime()
{
    return s_showTime;
}

void QCSmartDateValueTransformer::setShowTime(bool flag)
{
    SingletonRegistry::setResettable(s_showTime, flag);
}

QTimeZone QCSmartDateValueTransformer::timeZone()
{
    return s_timeZone.value_or(QTimeZone::systemTimeZone());
}

void QCSmartDateValueTransformer::setTimeZone(const QTimeZone &zone)
{
    SingletonRegistry::setResettable(s_timeZone, std::optional<QTimeZone>(zone));
}

QString QCSmartDateValueTransformer::timeString(const QDateTime &date)
{
    return QLocale::c().toString(date.time(), QStringLiteral("hh:mm AP"));
}

QString QCSmartDateValueTransformer::longDateString(const QDateTime &date)
{
    return QStringLiteral("%1 %2, %3")
        .arg(QLocale::c().monthName(date.date().month(), QLocale::LongFormat), dayPadded(date), timeString(date));
}

QString QCSmartDateValueTransformer::shortDateString(const QDateTime &date)
{
    return QStringLiteral("%1 %2").arg(QLocale::c().monthName(date.date().month(), QLocale::ShortFormat), dayPadded(date));
}

QVariant QCSmartDateValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.metaType() != QMetaType::fromType<QDateTime>() || !value.toDateTime().isValid())
        return {};
    const QTimeZone zone = timeZone();
    const QDateTime date = value.toDateTime().toTimeZone(zone);
    const QDateTime now = Clock::now().toTimeZone(zone);
    // Not later than now (to the second).
    const bool past = date.secsTo(now) >= 0;

    // Today: since midnight of now's day in the zone. (Counting the hours
    // elapsed against now's hour of the day instead would fail on the day the
    // clocks go back, which has 25 hours.)
    if (past && date.date() == now.date()) {
        if (s_showTodayAsTime)
            return timeString(date);
        if (s_showTime)
            return QCWindowController::localizedString(QStringLiteral("Today, %@")).replace(QLatin1String("%@"), timeString(date));
        return QCWindowController::localizedString(QStringLiteral("Today"));
    }
    // Yesterday: the day before now's day of the year, in the same year; so
    // on 1 January a date of 31 December is shown as a date, and a date a
    // year back never reads as yesterday.
    if (past && date.date().year() == now.date().year() && date.date().dayOfYear() == now.date().dayOfYear() - 1) {
        if (s_showTime)
            return QCWindowController::localizedString(QStringLiteral("Yesterday, %@")).replace(QLatin1String("%@"), timeString(date));
        return QCWindowController::localizedString(QStringLiteral("Yesterday"));
    }
    return s_showTime ? longDateString(date) : shortDateString(date);
}
