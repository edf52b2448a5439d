#include "docs-service/AtomWriter.h"

#include <gtest/gtest.h>

TEST(AtomWriterTest, DatesMatchRfc3339InUtc)
{
    const QList<QDateTime> times = {
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
        QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2026, 12, 12), QTime(9, 21, 58, 7), Qt::UTC),
        QDateTime(QDate(1969, 12, 31), QTime(0, 0, 0, 1), Qt::UTC),
        QDateTime(QDate(2100, 3, 1), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200),
    };
    for (const QDateTime &time : times) {
        SCOPED_TRACE(qPrintable(time.toString(Qt::ISODateWithMs)));
        EXPECT_EQ(AtomWriter::date(time), time.toUTC().toString(Qt::ISODateWithMs).toLatin1());
    }
}

TEST(AtomWriterTest, EscapesMarkupAndDropsControlCharacters)
{
    struct Case {
        QString in;
        QByteArray out;
    };
    const QList<Case> cases = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;"},
        {QStringLiteral("tab\tline\nbell\x07."), "tab\tline\nbell."},
        {QStringLiteral("Ünïcødé ✓"), QStringLiteral("Ünïcødé ✓").toUtf8()},
        {QString(), ""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        AtomWriter::escape(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}
