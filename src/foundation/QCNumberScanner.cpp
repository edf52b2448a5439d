/*
 * Reads numbers from the front of a text by hand-written scanning. The integer path accumulates in
 * 64 bits, and the 32-bit form clamps that result; the real path just measures how far the number
 * reaches and leaves the conversion to Qt. `ok` tells whether a number was found, not whether it
 * fitted.
 */
#include "foundation/QCNumberScanner.h"

#include <QString>

#include <cmath>
#include <limits>

namespace {
qsizetype skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

// The bounds test lets the loops run to the end of the text without a check of their own. Digits
// of other scripts do not count, so subtracting u'0' gives 0 to 9.
bool isDigit(QStringView text, qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; }
} // namespace

int64_t QCNumberScanner::scanLongLong(QStringView text, bool *ok)
{
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    if (!isDigit(text, i)) {
        if (ok)
            *ok = false;
        return 0;
    }
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t value = 0;
    bool overflow = false;
    for (; isDigit(text, i); ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tests before multiplying. At -922337203685477580, a digit 8 still fits and gives
        // INT64_MIN, while for 9 the limit is -922337203685477579 and overflow is set. Later
        // digits are still consumed, but the flag stays.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            overflow = true;
        else
            value = value * 10 - digit;
    }
    if (ok)
        *ok = true;
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // INT64_MIN has no positive counterpart, so "9223372036854775808" gives INT64_MAX.
    if (!negative)
        return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
    return value;
}

int32_t QCNumberScanner::scanInt(QStringView text, bool *ok)
{
    const int64_t value = scanLongLong(text, ok);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

double QCNumberScanner::scanDouble(QStringView text, bool *ok)
{
    qsizetype start = skipBlanks(text);
    qsizetype i = start;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    const qsizetype digitsStart = i;
    while (isDigit(text, i))
        ++i;
    bool any = i > digitsStart;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (isDigit(text, i))
            ++i;
        any = any || i > fractionStart;
    }
    if (!any) {
        if (ok)
            *ok = false;
        return 0.0;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype e = i + 1;
        if (e < text.size() && (text[e] == u'-' || text[e] == u'+'))
            ++e;
        // An exponent counts only if a digit follows; "2em" reads as 2.
        if (isDigit(text, e)) {
            while (isDigit(text, e))
                ++e;
            i = e;
        }
    }
    if (ok)
        *ok = true;
    return text.mid(start, i - start).toString().toDouble();
}

float QCNumberScanner::scanFloat(QStringView text, bool *ok)
{
    return float(scanDouble(text, ok));
}
