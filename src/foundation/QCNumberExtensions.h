#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

// Size and duration texts for the interface, and numbers made from the old
// platform's one-letter type codes.
class QCNumberExtensions {
public:
    // The kilobyte size of the size texts: 1000 until set (the main
    // application sets 1024 at start-up). A megabyte is its square, a gigabyte
    // its cube.
    static int32_t formatterKbSize();
    static void setFormatterKbSize(int32_t size);

    // A short size text: "999 B", "1.5 KB", "2 MB", "1 GB" (trailing zeros trimmed).
    static QString formattedSize(uint64_t value);
    // A fixed size text: "999 B", "1.5 KB", "2.0 MB", "1.00 GB".
    static QString formattedFileSize(uint64_t value);
    // A duration: "1 hours 1 minutes", "60 minutes", "42 seconds" (translatable).
    static QString formattedTime(double seconds);

    // The text read as a number of the type code ("c" bool, "C" unsigned char,
    // "s", "S", "i", "I", "l", "L", "q", "Q", "f", "d"); invalid for other codes.
    static QVariant numberWithString(const QString &string, const char *objCType);
    // The value of that type read from `bytes`; invalid for a null pointer or an unknown code.
    static QVariant numberWithBytes(const void *bytes, const char *objCType);

    // The value holds a number: an integer of any width, or a real. Strings,
    // booleans and everything else do not count, however they would convert.
    static bool isIntegral(const QVariant &value);
    static bool isFloatingPoint(const QVariant &value);
    static bool isNumber(const QVariant &value) { return isIntegral(value) || isFloatingPoint(value); }
};
