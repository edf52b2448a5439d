#include "dataapi/GDataDateTime.h"

namespace {

// Reads `count` digits at `pos`; -1 when one is missing.
int digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

GDataDateTime GDataDateTime::dateTimeWithDate(const QDateTime &date, const QTimeZone &timeZone)
{
    if (!timeZone.isValid())
        return GDataDateTime(date);
    return GDataDateTime(date.toTimeZone(timeZone));
}

QDateTime GDataDateTime::dateFromRFC3339(QStringView text)
{
    text = text.trimmed();
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return QDateTime();
    const QDate date(year, month, day);
    if (!date.isValid())
        return QDateTime();
    if (text.size() == 10)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    if (text.size() < 19 || (text[10] != QLatin1Char('T') && text[10] != QLatin1Char('t')) || text[13] != QLatin1Char(':')
        || text[16] != QLatin1Char(':'))
        return QDateTime();
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (hour < 0 || minute < 0 || second < 0)
        return QDateTime();
    qsizetype pos = 19;
    int msec = 0;
    if (pos < text.size() && text[pos] == QLatin1Char('.')) {
        ++pos;
        int scale = 100;
        const qsizetype start = pos;
        while (pos < text.size() && text[pos].isDigit()) {
            msec += (text[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return QDateTime();
    }
    int offsetSeconds = 0;
    if (pos < text.size()) {
        const QChar sign = text[pos];
        if (sign == QLatin1Char('Z') || sign == QLatin1Char('z')) {
            ++pos;
        } else if (sign == QLatin1Char('+') || sign == QLatin1Char('-')) {
            const int oh = digits(text, pos + 1, 2), om = digits(text, pos + 4, 2);
            if (oh < 0 || om < 0 || text[pos + 3] != QLatin1Char(':'))
                return QDateTime();
            offsetSeconds = (oh * 3600 + om * 60) * (sign == QLatin1Char('-') ? -1 : 1);
            pos += 6;
        }
    }
    if (pos != text.size())
        return QDateTime();
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return QDateTime();
    const QDateTime utc(date, time, Qt::UTC);
    return offsetSeconds ? utc.addSecs(-offsetSeconds) : utc;
}

QString GDataDateTime::RFC3339StringForDate(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}
