#pragma once

#include <QDateTime>
#include <QString>

// The date format of local revisions, as the inspector's revision list and
// Quick Look's revision titles show it: "%e %b %y, %I:%M %p" in local time,
// English month names whatever the locale (" 3 Dec 26, 04:05 PM").
class QGRevisionDateFormatter {
public:
    QGRevisionDateFormatter() = delete;

    // Empty for an invalid date.
    static QString stringFromDate(const QDateTime &date);
};
