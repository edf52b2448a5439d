#pragma once

#include <QDateTime>
#include <QString>

// Short date texts and parsing by a format.
class QCDateExtensions {
public:
    // The text read with `format` (Qt date-format letters); invalid when it
    // does not match.
    static QDateTime dateWithString(const QString &text, const QString &format);
    // Today or yesterday: the time only (short style); earlier this week: the
    // weekday name; otherwise the day and the full month name ("4 March").
    static QString smartDateString(const QDateTime &date);
};
