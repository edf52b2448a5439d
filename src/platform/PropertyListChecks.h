#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What PropertyList checks before libplist builds a tree, and what those checks
// hand on to the conversion. libplist reads recursively and trusts the offsets
// of a binary list, so nothing reaches it unchecked. Used by PropertyList only.
namespace PropertyListCheck {

// Deepest value (the root is at depth 0), for the checks and the conversion alike.
constexpr int kMaxDepth = 512;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kPlistEpochOffset = 978307200;

// libplist reports a date as 32-bit seconds from 2001 (about 1933 to 2069):
// the dates outside, which it reads and writes whole but reports at one of the
// two ends, and the dates at those ends, are filed under this key, in order.
constexpr qint64 kEdgeDatesKey = qint64(-1) << 40;

// The key under which a date libplist reports with these seconds is filed.
constexpr qint64 dateKey(qint64 reportedSeconds)
{
    return reportedSeconds <= -2147483647LL - 1 || reportedSeconds >= 2147483647LL ? kEdgeDatesKey : reportedSeconds;
}

// The dates a property list holds: years 1 to 9999, as its text form spells
// them, in milliseconds from 2001.
constexpr qint64 kFirstDateMillis = -63113904000000LL; // 0001-01-01T00:00:00Z
constexpr qint64 kLastDateMillis = 252423993599999LL;  // 9999-12-31T23:59:59.999Z

// Dates whose milliseconds libplist loses, by the whole seconds libplist reports
// for them, in the order they appear. libplist keeps that order in its tree (a
// duplicate dict key replaces the earlier value in place), so each date takes
// the first value left under its seconds.
class DateMillis {
public:
    // `millis`: the date's milliseconds since the property-list epoch.
    void add(qint64 reportedSeconds, qint64 millis);
    std::optional<qint64> take(qint64 reportedSeconds);
    bool isEmpty() const { return m_queues.isEmpty(); }

private:
    struct Queue {
        QList<qint64> millis;
        qsizetype next = 0;
    };
    QHash<qint64, Queue> m_queues;
};

// Checks a binary ("bplist00") list without recursion: the trailer, every offset
// and reference reached from the root, the depth and the number of values reached
// (shared containers count once per use). Records the dates libplist would report
// with an ambiguous sign (within a second of the epoch) in `dates`.
bool checkBinary(const QByteArray &data, DateMillis *dates, QString *error);

} // namespace PropertyListCheck
