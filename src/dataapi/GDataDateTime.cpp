/*
 * Converts between RFC 3339 text and QDateTime. Parsing works by fixed positions through date,
 * time, fraction and offset, and answers an invalid date at the first part that does not fit. The
 * helpers turn a checked date into a day count, from which the instant is worked out in UTC.
 */
#include "dataapi/GDataDateTime.h"

namespace {

// Reads `count` digits at `pos`; -1 when one is missing.
int digits(QStringView text, qsizetype pos, int count)
{
    // Text that is too short also gives -1, so the parser may ask for digits before it has checked
    // the length.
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

constexpr qint64 kMSecsPerDay = 86400000;

bool isLeapYear(int year)
{
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the Gregorian calendar (year > 0).
qint64 daysSinceEpoch(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = y / 400;
    const qint64 yearOfEra = y - era * 400;
    // With March as month 0, 1 March gives day 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the era is 4 and the day of the era 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

GDataDateTime GDataDateTime::dateTimeWithDate(const QDateTime &date, const QTimeZone &timeZone)
{
    // Without a valid zone the date keeps the zone it came with; `toTimeZone` would need a valid
    // one.
    if (!timeZone.isValid())
        return GDataDateTime(date);
    return GDataDateTime(date.toTimeZone(timeZone));
}

QDateTime GDataDateTime::dateFromRFC3339(QStringView text)
{
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        text = text.trimmed();
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // The length test stands before the indexing of `text`, so short text fails without being read
    // past its end.
    if (year < 0 || month < 0 || day < 0 || text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return QDateTime();
    // The Gregorian calendar has no year 0.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return QDateTime();
    const qint64 days = daysSinceEpoch(year, month, day);
    // A date alone stands for midnight UTC.
    if (text.size() == 10)
        return QDateTime::fromMSecsSinceEpoch(days * kMSecsPerDay, Qt::UTC);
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
        // Only three digits count: ".5" adds 500, and ".1234" adds 123 because the scale has
        // dropped to 0 by the fourth digit.
        while (pos < text.size() && text[pos].isDigit()) {
            msec += (text[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return QDateTime();
    }
    int offsetSeconds = 0;
    // Text that ends here has no offset and is read as UTC.
    if (pos < text.size()) {
        const QChar sign = text[pos];
        if (sign == QLatin1Char('Z') || sign == QLatin1Char('z')) {
            ++pos;
        } else if (sign == QLatin1Char('+') || sign == QLatin1Char('-')) {
            const int oh = digits(text, pos + 1, 2), om = digits(text, pos + 4, 2);
            // Two minute digits at `pos + 4` prove that `pos + 3` exists, so the colon has to be
            // tested last.
            if (oh < 0 || om < 0 || text[pos + 3] != QLatin1Char(':'))
                return QDateTime();
            offsetSeconds = (oh * 3600 + om * 60) * (sign == QLatin1Char('-') ? -1 : 1);
            pos += 6;
        }
    }
    // Leftover characters, or an unknown one where the offset should be, make the whole text
    // invalid.
    if (pos != text.size())
        return QDateTime();
    if (hour > 23 || minute > 59 || second > 59)
        return QDateTime();
    // Worked out here rather than through QDate and QTime: a feed holds
    // several dates an entry.
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // The offset was subtracted to reach UTC: 09:00:00+02:00 becomes 07:00:00.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + msec, Qt::UTC);
}

QString GDataDateTime::RFC3339StringForDate(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    // Converting to UTC first is what makes the appended Z true; the zone the date carried is not
    // written.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}
