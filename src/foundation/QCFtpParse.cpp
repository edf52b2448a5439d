/*
 * Turns one line of an FTP directory listing into an ftpparse record. ftpparse clears the record
 * and picks a parser by the first character, or by a ';' in the line; a parser may fill some
 * fields before it refuses, so ftpparse clears the record again in that case. The name and id
 * point into the caller's line and are not terminated: the line must outlive the record, and the
 * lengths must be used. Dates go through totai, or through guesstai when the listing gives no
 * year, and no time zone is applied to them.
 */
#include "foundation/QCFtpParse.h"

#include "platform/Clock.h"

#include <QDate>

#include <cctype>
#include <climits>
#include <cstring>

namespace {
constexpr time_t kGuessWindow = 30240000; // 350 days

// A position in the line with the small steps the listing styles need.
class Cursor {
public:
    Cursor(const char *line, int length) : m_line(line), m_length(length) {}

    bool atEnd() const { return m_pos >= m_length; }
    int pos() const { return m_pos; }
    // Yields '\0' at the end of the line, so skip() and the parsers' comparisons with a printable
    // character fail there without a separate check.
    char peek() const { return atEnd() ? '\0' : m_line[m_pos]; }
    const char *here() const { return m_line + m_pos; }
    int remaining() const { return m_length - m_pos; }

    bool skip(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Skips blanks; false when the line ends.
    bool skipBlanks()
    {
        while (!atEnd() && m_line[m_pos] == ' ')
            ++m_pos;
        return !atEnd();
    }
    // Skips to the next blank; false when the line ends first.
    bool skipField()
    {
        while (!atEnd() && m_line[m_pos] != ' ')
            ++m_pos;
        return !atEnd();
    }
    // Reads decimal digits (at least one, at most `maxDigits`).
    bool number(long *value, int maxDigits = 9)
    {
        // Digits past the limit stay in the line for the next step: reading "123" with a limit of
        // 2 gives 12, and a following skip('-') then fails on the 3. The limit also keeps the sum
        // from overflowing.
        long v = 0;
        int digits = 0;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(m_line[m_pos])) && digits < maxDigits) {
            v = v * 10 + (m_line[m_pos++] - '0');
            ++digits;
        }
        *value = v;
        return digits > 0;
    }
    // Reads up to (not including) `stop`; false when the line ends first.
    bool until(char stop, const char **start, int *len)
    {
        *start = here();
        const int begin = m_pos;
        while (!atEnd() && m_line[m_pos] != stop)
            ++m_pos;
        *len = m_pos - begin;
        return !atEnd();
    }

private:
    const char *m_line;
    int m_length;
    int m_pos = 0;
};

// The leading decimal digits of a field as a number, clamped; 0 without digits.
long leadingNumber(const char *text, int length)
{
    long value = 0;
    for (int i = 0; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because overflow of a signed long is undefined.
        if (value > (LONG_MAX - digit) / 10)
            return LONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

bool allDigits(const char *text, int length)
{
    // An empty field is not a number, so a bare "s" or "m" fact in parseEplf sets nothing.
    if (length <= 0)
        return false;
    for (int i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Checks the range only, not the length of the month; totai carries surplus days into the next
// month.
bool validDay(long mday) { return mday >= 1 && mday <= 31; }
bool validClock(long hour, long minute) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; }

// Reads facts separated by commas up to a tab, after which the rest is the name.
// "+r,s42,<tab>a.txt" gives a file of 42 bytes named "a.txt". A line without a tab, or with
// nothing after it, is refused.
bool parseEplf(struct ftpparse *fp, const char *line, int length)
{
    int factStart = 1;
    for (int j = 1; j < length; ++j) {
        if (line[j] != ',' && line[j] != '\t')
            continue;
        const char *fact = line + factStart;
        const int factLength = j - factStart;
        if (factLength > 0) {
            switch (fact[0]) {
            case '/':
                fp->mayBeFolder = 1;
                break;
            case 'r':
                fp->mayBeFile = 1;
                break;
            case 's':
                // A size that is not all digits is passed over without refusing the line, and
                // sizeKind stays zero.
                if (allDigits(fact + 1, factLength - 1)) {
                    fp->sizeKind = FtpSizeBinary;
                    fp->size = leadingNumber(fact + 1, factLength - 1);
                }
                break;
            case 'm':
                if (allDigits(fact + 1, factLength - 1)) {
                    fp->timeKind = FtpTimeAbsolute;
                    fp->time = time_t(leadingNumber(fact + 1, factLength - 1));
                }
                break;
            case 'i':
                fp->idKind = FtpIdFull;
                fp->id = fact + 1;
                fp->idLength = factLength - 1;
                break;
            default:
                break;
            }
        }
        factStart = j + 1;
        if (line[j] == '\t') {
            fp->name = line + j + 1;
            fp->nameLength = length - j - 1;
            return fp->nameLength > 0;
        }
    }
    return false;
}

bool parseUnix(struct ftpparse *fp, const char *line, int length)
{
    switch (line[0]) {
    case 'd':
        fp->mayBeFolder = 1;
        break;
    case '-':
        fp->mayBeFile = 1;
        break;
    case 'l':
        // The listing does not tell what a link leads to, so both flags are set.
        fp->mayBeFolder = 1;
        fp->mayBeFile = 1;
        break;
    default:
        break;
    }

    // The state names the field expected next: 1 mode, 2 link count, 3 owner, 4 group or size, 5
    // size or month, 6 day, 7 clock or year, 8 done. In "-rw-r--r-- 1 ftp ftp 512 Jan 5 2020
    // a.txt" the second "ftp" is read as size 0 in state 4, 512 replaces it in state 5, and "Jan"
    // moves on to state 6. Without a group, 512 is already taken in state 4.
    int state = 1;
    long size = 0;
    long month = 0;
    long mday = 0;
    int fieldStart = 0;
    for (int j = 1; j < length && state != 8; ++j) {
        // Acts only on the blank that ends a field; further blanks of a run are passed over.
        if (line[j] != ' ' || line[j - 1] == ' ')
            continue;
        const char *field = line + fieldStart;
        const int fieldLength = j - fieldStart;
        switch (state) {
        case 1:
            state = 2;
            break;
        case 2:
            // Lines with a word such as "folder" in place of the link count have no owner column,
            // so state 3 is skipped. Only the length and the first letter are compared.
            state = (fieldLength == 6 && field[0] == 'f') ? 4 : 3;
            break;
        case 3:
            state = 4;
            break;
        case 4:
            size = leadingNumber(field, fieldLength);
            state = 5;
            break;
        case 5: {
            const int m = getmonth(field, fieldLength);
            if (m >= 0) {
                month = m;
                state = 6;
            } else {
                // Each field that is not a month overwrites the size, so the last one before the
                // month counts.
                size = leadingNumber(field, fieldLength);
            }
            break;
        }
        case 6:
            if (!allDigits(field, fieldLength))
                return false;
            mday = leadingNumber(field, fieldLength);
            if (!validDay(mday))
                return false;
            state = 7;
            break;
        case 7: {
            // The clock forms, "9:05" and "14:30", must be tested before the year, because they
            // too are at least four characters long.
            const bool shortClock = fieldLength == 4 && field[1] == ':';
            const bool longClock = fieldLength == 5 && field[2] == ':';
            if (shortClock || longClock) {
                const int colon = shortClock ? 1 : 2;
                if (!allDigits(field, colon) || !allDigits(field + colon + 1, 2))
                    return false;
                const long hour = leadingNumber(field, colon);
                const long minute = leadingNumber(field + colon + 1, 2);
                if (!validClock(hour, minute))
                    return false;
                // A clock stands in place of the year, so the year is guessed. For 14:30 the day
                // start gains 14 * 3600 + 30 * 60 = 52200 seconds.
                const time_t day = guesstai(month, mday);
                fp->timeKind = FtpTimeLocalMinute;
                fp->time = day ? day + hour * 3600 + minute * 60 : 0;
            } else if (fieldLength >= 4) {
                if (!allDigits(field, fieldLength))
                    return false;
                fp->timeKind = FtpTimeLocalDay;
                fp->time = totai(leadingNumber(field, fieldLength), month, mday);
            } else {
                return false;
            }
            // Starts right after a single blank, so further blanks stay part of the name; the
            // NetWare check below depends on that.
            fp->name = line + j + 1;
            fp->nameLength = length - j - 1;
            state = 8;
            break;
        }
        default:
            break;
        }
        fieldStart = j + 1;
        while (fieldStart < length && line[fieldStart] == ' ')
            ++fieldStart;
    }
    if (state != 8)
        return false;

    fp->sizeKind = FtpSizeBinary;
    fp->size = size;
    if (line[0] == 'l') {
        // Cuts the name at the first " -> ", so "a -> b" is reported as "a" and the target is
        // dropped.
        for (int i = 0; i + 4 <= fp->nameLength; ++i) {
            if (std::memcmp(fp->name + i, " -> ", 4) == 0) {
                fp->nameLength = i;
                break;
            }
        }
    }
    // NetWare listings pad the name with three blanks.
    if ((line[1] == ' ' || line[1] == '[') && fp->nameLength > 3 && std::memcmp(fp->name, "   ", 3) == 0) {
        fp->name += 3;
        fp->nameLength -= 3;
    }
    return fp->nameLength > 0;
}

// Reads lines such as "A.DIR;1 1 5-JAN-2020 10:30", which gives the folder "A". The blocks field
// is skipped and sizeKind stays zero; whatever follows the minutes is ignored.
bool parseVms(struct ftpparse *fp, const char *line, int length)
{
    Cursor c(line, length);
    const char *name;
    int nameLength;
    if (!c.until(';', &name, &nameLength) || nameLength == 0)
        return false;
    fp->name = name;
    fp->nameLength = nameLength;
    // The length must exceed 4, so an item called just ".DIR" keeps its name and counts as a file.
    if (nameLength > 4 && std::memcmp(name + nameLength - 4, ".DIR", 4) == 0) {
        fp->mayBeFolder = 1;
        fp->nameLength -= 4;
    } else {
        fp->mayBeFile = 1;
    }

    // ";version", a field (blocks used), then "dd-MMM-yyyy hh:mm".
    long mday, year, hour, minute;
    const char *monthText;
    int monthLength;
    // The cursor still stands on the ';', so the first skipField passes over the version and the
    // second over the blocks.
    if (!c.skipField() || !c.skipBlanks() || !c.skipField() || !c.skipBlanks())
        return false;
    if (!c.number(&mday, 2) || !c.skip('-') || !c.until('-', &monthText, &monthLength) || !c.skip('-'))
        return false;
    const int month = getmonth(monthText, monthLength);
    if (month < 0 || !validDay(mday))
        return false;
    if (!c.number(&year, 4) || !c.skipBlanks() || !c.number(&hour, 2) || !c.skip(':') || !c.number(&minute, 2))
        return false;
    if (!validClock(hour, minute))
        return false;
    fp->timeKind = FtpTimeLocalMinute;
    fp->time = totai(year, month, mday) + hour * 3600 + minute * 60;
    return true;
}

// Reads lines such as "01-05-20 12:30AM 42 a.txt": month, day, year, a twelve-hour clock, then a
// size or a "<...>" mark for a folder, then the name.
bool parseMsdos(struct ftpparse *fp, const char *line, int length)
{
    Cursor c(line, length);
    long month, mday, year, hour, minute;
    if (!c.number(&month, 2) || !c.skip('-') || !c.number(&mday, 2) || !c.skip('-') || !c.number(&year, 4))
        return false;
    if (!c.skipBlanks() || !c.number(&hour, 2) || !c.skip(':') || !c.number(&minute, 2))
        return false;
    // Looked at before the skips below consume the letter.
    const bool pm = c.peek() == 'P';
    if (!c.skip('A') && !c.skip('P'))
        return false;
    if (!c.skip('M') || !c.skipBlanks())
        return false;
    if (month < 1 || month > 12 || !validDay(mday) || hour > 12 || minute > 59)
        return false;

    if (c.peek() == '<') {
        fp->mayBeFolder = 1;
        if (!c.skipField())
            return false;
    } else {
        long size;
        // At most 18 digits are read and a blank must follow, so a longer number is refused rather
        // than cut short.
        if (!c.number(&size, 18) || c.peek() != ' ')
            return false;
        fp->mayBeFile = 1;
        fp->sizeKind = FtpSizeBinary;
        fp->size = size;
    }
    if (!c.skipBlanks())
        return false;
    // The name takes everything up to `length`, so the caller must not count the line ending.
    fp->name = c.here();
    fp->nameLength = c.remaining();

    // Years 0 to 49 become 2000 to 2049, 50 to 99 become 1950 to 1999, and three digits count from
    // 1900, so 120 is 2020. Four-digit years stay as they are.
    if (year < 50)
        year += 2000;
    else if (year < 1000)
        year += 1900;
    // Twelve must become 0 before the afternoon is added: 12:30AM is 00:30, and 12:30PM is 0 + 12,
    // thus 12:30.
    if (hour == 12)
        hour = 0;
    if (pm)
        hour += 12;
    fp->timeKind = FtpTimeLocalMinute;
    fp->time = totai(year, month - 1, mday) + hour * 3600 + minute * 60;
    return true;
}
} // namespace

int getmonth(const char *text, int length)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Full names such as "January" are refused. parseUnix relies on -1 to tell a size or group
    // field from the month.
    if (!text || length != 3)
        return -1;
    char lower[3];
    for (int i = 0; i < 3; ++i)
        lower[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    for (int m = 0; m < 12; ++m) {
        if (std::memcmp(lower, months[m], 3) == 0)
            return m;
    }
    return -1;
}

// Seconds from 1 January 1970 to the start of the day; `month` counts from 0, `mday` from 1. For
// (1970, 0, 1) y is 1969 and m is 10, giving era 4, year of era 369, day of year 306 and day of
// era 135080; 4 * 146097 + 135080 - 719468 is 0.
time_t totai(long year, long month, long mday)
{
    // Days from the civil date, counting years from March so leap days fall last.
    const long y = year - (month < 2 ? 1 : 0);
    const long m = month < 2 ? month + 10 : month - 2; // March is 0
    // Division truncates towards zero, so negative years are shifted first to round down: -1
    // belongs to era -1.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    const long dayOfYear = (153 * m + 2) / 5 + mday - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = era * 146097 + dayOfEra - 719468;
    return time_t(days) * 86400;
}

time_t guesstai(long month, long mday)
{
    const QDateTime now = Clock::now().toUTC();
    const time_t nowSeconds = time_t(now.toSecsSinceEpoch());
    const long currentYear = now.date().year();
    // Takes the earliest year that puts the date less than 350 days in the past. On 10 January
    // 2024, "Dec 20" is 21 days old in 2023 and stays there, while "Jan 5" would be 370 days old
    // in 2023 and so becomes 2024. "Jan 30" gives 2023, 345 days back.
    for (long year = currentYear - 1; year <= currentYear + 99; ++year) {
        const time_t t = totai(year, month, mday);
        if (nowSeconds - t < kGuessWindow)
            return t;
    }
    return 0;
}

int ftpparse(struct ftpparse *fp, const char *line, int length)
{
    if (!fp)
        return 0;
    std::memset(fp, 0, sizeof *fp);
    // At least two characters are required because parseUnix reads line[1] unchecked. The record
    // is already zeroed when this refuses.
    if (!line || length < 2)
        return 0;

    bool recognised = false;
    switch (line[0]) {
    case '+':
        recognised = parseEplf(fp, line, length);
        break;
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        recognised = parseUnix(fp, line, length);
        break;
    default:
        // The ';' is looked for before the digit, because a VMS name may itself begin with a
        // digit.
        if (std::memchr(line, ';', size_t(length)))
            recognised = parseVms(fp, line, length);
        else if (std::isdigit(static_cast<unsigned char>(line[0])))
            recognised = parseMsdos(fp, line, length);
        break;
    }
    if (!recognised) {
        std::memset(fp, 0, sizeof *fp);
        return 0;
    }
    return 1;
}
