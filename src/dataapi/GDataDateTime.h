#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

// A date-time of the Atom feeds, read and written as RFC 3339.
class GDataDateTime {
public:
    GDataDateTime() = default;
    explicit GDataDateTime(const QDateTime &date) : m_date(date) {}

    // The date kept in the given zone (the zone only shapes how it is written back).
    static GDataDateTime dateTimeWithDate(const QDateTime &date, const QTimeZone &timeZone = QTimeZone());
    // Parses "2026-12-12T09:21:58.000Z" or "...+02:00"; an invalid date when the text is not RFC 3339.
    static QDateTime dateFromRFC3339(QStringView text);
    static QString RFC3339StringForDate(const QDateTime &date);

    QDateTime date() const { return m_date; }
    QString RFC3339String() const { return RFC3339StringForDate(m_date); }
    bool isValid() const { return m_date.isValid(); }

private:
    QDateTime m_date;
};
