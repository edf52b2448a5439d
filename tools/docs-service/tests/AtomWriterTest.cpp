/*
 * Checks how AtomWriter formats dates and escapes text. Dates are compared with Qt's own ISO
 * output, and escaped text with fixed bytes, for QString as well as UTF-8 input. The byte cases
 * are also parsed again, to show that the result is well-formed XML.
 */
#include "docs-service/AtomWriter.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

TEST(AtomWriterTest, DatesMatchRfc3339InUtc)
{
    // Covers the epoch, a leap day, a time before the epoch, milliseconds that need zero padding,
    // and 2100, which is no leap year. The last has an offset of 7200 seconds, so noon must come
    // out as 10:00 UTC.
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

TEST(AtomWriterTest, EscapesMarkupAndReplacesWhatXmlForbids)
{
    struct Case {
        QString in;
        QByteArray out;
    };
    const QByteArray fffd = "\xEF\xBF\xBD";
    // Tab, newline and return pass unchanged, while the bell character is replaced. A lone
    // surrogate becomes one replacement, but a proper pair becomes a four-byte sequence.
    const QList<Case> cases = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;"},
        {QStringLiteral("tab\tline\nreturn\rbell\x07."), "tab\tline\nreturn\rbell" + fffd + '.'},
        {QStringLiteral("Ünïcødé ✓"), QStringLiteral("Ünïcødé ✓").toUtf8()},
        {QString(), ""},
        {QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("b"), 'a' + fffd + fffd + 'b'},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00), 'x' + fffd + 'y' + fffd},
        {QString::fromUcs4(U"\U0001F600\U0010FFFD", 2), "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD"},
        {QStringLiteral("\uFFFD\uE000\uD7FF"), "\xEF\xBF\xBD\xEE\x80\x80\xED\x9F\xBF"},
    };
    for (const Case &c : cases) {
        QByteArray out;
        AtomWriter::escape(out, c.in);
        EXPECT_EQ(out, c.out) << c.in.toStdString();
    }
}

TEST(AtomWriterTest, BytesThatAreNoUtf8OfAnAllowedCharacterBecomeReplacements)
{
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray out;
    };
    const QByteArray fffd = "\xEF\xBF\xBD";
    // Ill-formed input gives one replacement per byte, so the three bytes of an encoded surrogate
    // give three. U+FFFE is well-formed but forbidden, so its three bytes give one. Some literals
    // are split because a following "b" would be read as a hex digit.
    const QList<Case> cases = {
        {"well-formed", "caf\xC3\xA9 <", "caf\xC3\xA9 &lt;"},
        {"U+FFFE encoded", "a\xEF\xBF\xBE" "b", 'a' + fffd + 'b'},
        {"U+FFFF encoded", "\xEF\xBF\xBF", fffd},
        {"a stray continuation byte", "a\x80" "b", 'a' + fffd + 'b'},
        {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"an overlong slash", "\xC0\xAF", fffd + fffd},
        {"a cut-off sequence at the end", "ok\xE2\x82", "ok" + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"a byte that starts nothing", "\xFF", fffd},
        {"a control character", "a\x1F", 'a' + fffd},
    };
    for (const Case &c : cases) {
        QByteArray out;
        AtomWriter::escape(out, c.in);
        EXPECT_EQ(out, c.out) << c.name;
        // Uses the output both as an attribute and as text, since each place has its own forbidden
        // characters.
        QXmlStreamReader reader("<a b=\"" + out + "\">" + out + "</a>");
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << c.name << ": " << reader.errorString().toStdString();
    }
}
