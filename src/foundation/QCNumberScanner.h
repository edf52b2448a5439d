#pragma once

#include <QStringView>

#include <cstdint>

// Reads a number from the start of a text the way the old platform's number
// scanner did: leading blanks skipped, an optional sign, then the digits; text
// after the number is ignored. A text that does not begin with a number reads
// as 0 (and `ok`, when given, is false). Integers that do not fit are clamped.
class QCNumberScanner {
public:
    static int32_t scanInt(QStringView text, bool *ok = nullptr);
    static int64_t scanLongLong(QStringView text, bool *ok = nullptr);
    static double scanDouble(QStringView text, bool *ok = nullptr);
    static float scanFloat(QStringView text, bool *ok = nullptr);
};
