// The small value classes: the smart date and seconds-to-days transformers
// and the registry that finds them by name, the text-length formatter, the
// INI and XML dictionary parsers, the info object's copies and archives, and
// the stand-ins for the media browser and the slideshow.
#include "dataapi/tests/QtPrinters.h"
#include "foundation/QCLogger.h"
#include "foundation/QCXMLElement.h"
#include "interfacekit/QCDictionaryParsers.h"
#include "interfacekit/QCMediaBrowserController.h"
#include "interfacekit/QCSecondsToDaysTransformer.h"
#include "interfacekit/QCSlideshow.h"
#include "interfacekit/QCSmartDateValueTransformer.h"
#include "interfacekit/QCTextLengthFormatter.h"
#include "interfacekit/QCValueTransformer.h"
#include "interfacekit/QKInfoObject.h"
#include "platform/Clock.h"
#include "platform/SingletonRegistry.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Builds a moment from text of the form "2024-03-10 00:30": the first ten characters are the date,
// and mid(11) skips the space to reach "00:30". Rows written any other way would give an invalid
// date or time.
QDateTime at(const QString &text, const QTimeZone &zone)
{
    return QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime::fromString(text.mid(11), QStringLiteral("hh:mm")), zone);
}

// One row of the table below. Both moments are read by at() in the same zone, and the expected
// text is compared whole, padding blanks included.
struct SmartDateCase {
    const char *name;
    const char *now;
    const char *date;
    bool showTodayAsTime;
    bool showTime;
    const char *expected;
};

// Covers the choice between "Today", "Yesterday", a clock time and a plain date. The zone and the
// two flags are set through static setters, so every row sets both flags afresh; a row that
// skipped one would inherit it from the row before.
TEST(SmartDateValueTransformerTest, ShowsTodayYesterdayOrADate)
{
    // A fixed offset of 3600 seconds, one hour east of UTC. It has no clock changes, so the rows
    // depend on calendar days alone.
    const QTimeZone plusOne(3600);
    // The choice goes by calendar day, not by elapsed time: 23:50 to 00:30 is 40 minutes, yet it
    // reads "Yesterday", and across New Year it reads "Dec 31". A moment later today gets a date
    // and not "Today", while the very same minute still counts as today. Without a time the month
    // is short, with a time it is written out, and a one-digit day is padded with a blank, as in
    // "Mar  5". The year is left out even for a date 366 days back.
    const SmartDateCase cases[] = {
        {"just after midnight", "2024-03-10 00:30", "2024-03-09 23:50", false, false, "Yesterday"},
        {"yesterday with time", "2024-03-10 00:30", "2024-03-09 23:50", false, true, "Yesterday, 11:50 PM"},
        {"yesterday ignores today-as-time", "2024-03-10 00:30", "2024-03-09 23:50", true, false, "Yesterday"},
        {"new year's eve from 1 January", "2024-01-01 00:30", "2023-12-31 23:50", false, false, "Dec 31"},
        {"a year and a day back", "2024-03-10 12:00", "2023-03-10 12:00", false, false, "Mar 10"},
        {"later today", "2024-03-10 12:00", "2024-03-10 15:00", false, false, "Mar 10"},
        {"tomorrow with time", "2024-03-10 12:00", "2024-03-11 09:05", false, true, "March 11, 09:05 AM"},
        {"today as time", "2024-03-10 23:50", "2024-03-10 00:30", true, false, "12:30 AM"},
        {"today as time wins over time", "2024-03-10 23:50", "2024-03-10 00:30", true, true, "12:30 AM"},
        {"today with time", "2024-03-10 23:50", "2024-03-10 00:30", false, true, "Today, 12:30 AM"},
        {"today", "2024-03-10 23:50", "2024-03-10 00:30", false, false, "Today"},
        {"this very minute", "2024-03-10 08:15", "2024-03-10 08:15", false, false, "Today"},
        {"days ago", "2024-03-10 12:00", "2024-03-05 09:05", false, false, "Mar  5"},
        {"days ago with time", "2024-03-10 12:00", "2024-03-05 21:05", false, true, "March  5, 09:05 PM"},
    };
    QCSmartDateValueTransformer::setTimeZone(plusOne);
    for (const SmartDateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = at(QLatin1String(c.now), plusOne);
        // The closure keeps its own copy of the moment, because the override stays installed after
        // this pass of the loop and its local variable have ended.
        Clock::setOverride([now] { return now; });
        QCSmartDateValueTransformer::setShowTodayAsTime(c.showTodayAsTime);
        QCSmartDateValueTransformer::setShowTime(c.showTime);
        EXPECT_EQ(QCSmartDateValueTransformer().transformedValue(at(QLatin1String(c.date), plusOne)), QLatin1String(c.expected));
    }
}

TEST(SmartDateValueTransformerTest, CountsDaysInItsTimeZone)
{
    // 23:30 and 00:10 UTC the next day: yesterday in UTC, both on 10 March an hour east.
    const QDateTime date(QDate(2024, 3, 9), QTime(23, 30), QTimeZone::utc());
    const QDateTime now(QDate(2024, 3, 10), QTime(0, 10), QTimeZone::utc());
    Clock::setOverride([now] { return now; });
    QCSmartDateValueTransformer::setTimeZone(QTimeZone::utc());
    EXPECT_EQ(QCSmartDateValueTransformer().transformedValue(date), QStringLiteral("Yesterday"));
    // The two moments stay the same and remain in UTC; only the transformer's zone changes. One
    // hour east they are 00:30 and 01:10 on 10 March, so the answer must turn from "Yesterday"
    // into "Today".
    QCSmartDateValueTransformer::setTimeZone(QTimeZone(3600));
    EXPECT_EQ(QCSmartDateValueTransformer().transformedValue(date), QStringLiteral("Today"));
}

// Guards against counting days by dividing elapsed seconds by 86400. On the long day 24 h 20 min
// must still be "Today", and on the short one only 22 h 40 min pass from 23:50 to 23:30 the next
// evening, which must still be "Yesterday".
TEST(SmartDateValueTransformerTest, DaysOfClockChangesCountAsOneDay)
{
    const QTimeZone berlin("Europe/Berlin");
    // A named zone needs time zone data on the machine. Stopping here tells a missing zone apart
    // from a wrong day count in the rows below.
    ASSERT_TRUE(berlin.isValid());
    QCSmartDateValueTransformer::setTimeZone(berlin);
    struct Case {
        const char *now;
        const char *date;
        const char *expected;
    } const cases[] = {
        // 27 October 2024 has 25 hours: 24 h 20 min pass from 00:10 to 23:30.
        {"2024-10-27 23:30", "2024-10-27 00:10", "Today"},
        {"2024-10-28 00:30", "2024-10-27 00:10", "Yesterday"},
        // 31 March 2024 has 23 hours.
        {"2024-03-31 23:30", "2024-03-30 23:50", "Yesterday"},
        {"2024-03-31 23:50", "2024-03-31 00:10", "Today"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now);
        const QDateTime now = at(QLatin1String(c.now), berlin);
        Clock::setOverride([now] { return now; });
        EXPECT_EQ(QCSmartDateValueTransformer().transformedValue(at(QLatin1String(c.date), berlin)), QLatin1String(c.expected));
    }
}

// The flags are expected to be off although an earlier test turns them on, so the static settings
// must be back at their defaults before this test, even when all tests share one process.
TEST(SmartDateValueTransformerTest, NonDatesGiveNothingAndFlagsStartOff)
{
    EXPECT_FALSE(QCSmartDateValueTransformer::showTodayAsTime());
    EXPECT_FALSE(QCSmartDateValueTransformer::showTime());
    const QCSmartDateValueTransformer transformer;
    // The type held by the variant decides: text that looks like a date is not parsed, and a QDate
    // without a time is refused as well. A variant that holds an invalid QDateTime also gives
    // nothing.
    for (const QVariant &value : {QVariant(), QVariant(QStringLiteral("2024-03-10")), QVariant(42), QVariant(QDateTime()),
                                  QVariant(QDate(2024, 3, 10))}) {
        // An empty QVariant has no type name, and a null pointer would make a poor trace, so a
        // word takes its place.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        EXPECT_TRUE(transformer.transformedValue(value).isNull());
    }
}

// A day is 86400 seconds, so 172800 gives 2.0 and 43200 gives 0.5; the way back multiplies, and
// 1.5 days give 129600 seconds.
TEST(SecondsToDaysTransformerTest, ConvertsNumbersBothWaysAndRefusesOthers)
{
    const QCSecondsToDaysTransformer transformer;
    EXPECT_DOUBLE_EQ(transformer.transformedValue(QVariant(172800)).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(transformer.transformedValue(QVariant(qint64(43200))).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(transformer.reverseTransformedValue(QVariant(1.5)).toDouble(), 129600.0);
    // 90061 seconds are one day, one hour, one minute and one second. The quotient has no exact
    // binary form, so the round trip is compared with the few units of rounding that
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(transformer.reverseTransformedValue(transformer.transformedValue(QVariant(90061))).toDouble(), 90061.0);
    // A whole number goes in, yet a double must come out, since callers may rely on the type and
    // not only on the value.
    EXPECT_EQ(transformer.transformedValue(QVariant(7)).metaType(), QMetaType::fromType<double>());
    // The text "86400" is refused even though QVariant could convert it to a number. Both
    // directions must look at the type held and not at whether a conversion would succeed.
    for (const QVariant &value : {QVariant(), QVariant(QStringLiteral("86400")), QVariant(QDateTime::currentDateTime())}) {
        EXPECT_TRUE(transformer.transformedValue(value).isNull());
        EXPECT_TRUE(transformer.reverseTransformedValue(value).isNull());
    }
}

// A transformer of the program's own, registered beside the kit's.
class UpperCaseTransformer : public QCValueTransformer {
public:
    // Only the forward direction is overridden. The reverse one stays with the base class, which
    // is why this transformer is later expected to report that it cannot be reversed.
    QVariant transformedValue(const QVariant &value) const override { return value.toString().toUpper(); }
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }
};

TEST(ValueTransformerTest, FindsTheKitsTransformersByClassName)
{
    Clock::setOverride([] { return QDateTime(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc()); });
    QCSmartDateValueTransformer::setTimeZone(QTimeZone::utc());
    // Each row gives an input, the type the transformer should declare, whether it can be reversed
    // and the exact result. The clock is fixed at noon on 10 March, which makes the morning of 9
    // March "Yesterday".
    const struct {
        const char *name;
        QVariant value;
        QMetaType type;
        bool reversible;
        QVariant expected;
    } cases[] = {
        {"QCSecondsToDaysTransformer", QVariant(129600), QMetaType::fromType<double>(), true, QVariant(1.5)},
        {"QCSmartDateValueTransformer", QVariant(QDateTime(QDate(2024, 3, 9), QTime(8, 0), QTimeZone::utc())),
         QMetaType::fromType<QString>(), false, QVariant(QStringLiteral("Yesterday"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const QCValueTransformer> transformer = QCValueTransformer::valueTransformerForName(QLatin1String(c.name));
        ASSERT_NE(transformer, nullptr);
        // Compares the pointers and not the results: two lookups of one name must hand out the
        // same shared object.
        EXPECT_EQ(transformer, QCValueTransformer::valueTransformerForName(QLatin1String(c.name)));
        EXPECT_EQ(transformer->transformedValueClass(), c.type);
        EXPECT_EQ(transformer->allowsReverseTransformation(), c.reversible);
        const QVariant transformed = transformer->transformedValue(c.value);
        EXPECT_EQ(transformed, c.expected);
        // The declared class and the type of the value really returned must agree, so that a
        // caller can prepare for a result by asking for the class first.
        EXPECT_EQ(transformed.metaType(), transformer->transformedValueClass());
        if (c.reversible) {
            // 129600 seconds are exactly 1.5 days, which a double holds without rounding, so plain
            // equality is enough here.
            EXPECT_EQ(transformer->reverseTransformedValue(transformed).toDouble(), c.value.toDouble());
        } else {
            EXPECT_FALSE(transformer->reverseTransformedValue(transformed).isValid());
        }
    }
    // An unknown name and a null name both give a null pointer; neither falls back on some default
    // transformer.
    EXPECT_EQ(QCValueTransformer::valueTransformerForName(QStringLiteral("NSNegateBoolean")), nullptr);
    EXPECT_EQ(QCValueTransformer::valueTransformerForName(QString()), nullptr);
}

TEST(ValueTransformerTest, RegistersAndRemovesTransformersByName)
{
    auto upper = std::make_shared<UpperCaseTransformer>();
    QCValueTransformer::setValueTransformer(upper, QStringLiteral("UpperCase"));
    EXPECT_EQ(QCValueTransformer::valueTransformerForName(QStringLiteral("UpperCase")), upper);
    // The list comparison depends on order as well as content, and the expected names stand in
    // alphabetical order. The kit's two names are listed although nothing has looked them up here.
    EXPECT_EQ(QCValueTransformer::valueTransformerNames(),
              (QStringList {QStringLiteral("QCSecondsToDaysTransformer"), QStringLiteral("QCSmartDateValueTransformer"), QStringLiteral("UpperCase")}));
    EXPECT_EQ(upper->transformedValue(QStringLiteral("a")), QVariant(QStringLiteral("A")));
    EXPECT_FALSE(upper->allowsReverseTransformation());

    // A kit transformer can be replaced, and a name removed.
    QCValueTransformer::setValueTransformer(upper, QStringLiteral("QCSmartDateValueTransformer"));
    // Replacing changes the object behind an existing name, so a lookup by the kit's own class
    // name now returns the upper-case transformer.
    EXPECT_EQ(QCValueTransformer::valueTransformerForName(QStringLiteral("QCSmartDateValueTransformer")), upper);
    // Registering a null pointer under a name is how that name is removed.
    QCValueTransformer::setValueTransformer(nullptr, QStringLiteral("UpperCase"));
    EXPECT_EQ(QCValueTransformer::valueTransformerForName(QStringLiteral("UpperCase")), nullptr);

    // A fresh start brings back the kit's own and only those.
    SingletonRegistry::resetAll();
    EXPECT_EQ(QCValueTransformer::valueTransformerNames(),
              (QStringList {QStringLiteral("QCSecondsToDaysTransformer"), QStringLiteral("QCSmartDateValueTransformer")}));
    // The list of names alone would not prove the reset, because the replaced entry kept its name.
    // The cast shows that the object behind it is the kit's class again and not the upper-case
    // one.
    EXPECT_NE(dynamic_cast<const QCSmartDateValueTransformer *>(
                  QCValueTransformer::valueTransformerForName(QStringLiteral("QCSmartDateValueTransformer")).get()),
              nullptr);
}

TEST(TextLengthFormatterTest, RefusesTextPastTheLimit)
{
    QCTextLengthFormatter *formatter = QCTextLengthFormatter::textLengthFormatter();
    // The formatter is made without a parent, so no Qt object will delete it; the unique_ptr takes
    // that duty.
    std::unique_ptr<QCTextLengthFormatter> owner(formatter);
    // Zero is a real limit and does not mean "unlimited": with it, one letter is refused and only
    // empty text passes.
    EXPECT_EQ(formatter->maxLength(), 0);

    QString text = QStringLiteral("a");
    // validate() takes the text and the cursor position by reference, so both must be variables
    // and not literals.
    int position = 1;
    // Invalid, not Intermediate, is required: a line edit lets Intermediate text stand while
    // typing, but rejects an Invalid edit.
    EXPECT_EQ(formatter->validate(text, position), QValidator::Invalid);
    EXPECT_EQ(formatter->lastErrorDescription(), QStringLiteral("String too long."));
    QString empty;
    position = 0;
    EXPECT_EQ(formatter->validate(empty, position), QValidator::Acceptable);
    // A successful check must also clear the message left by the refusal just before it.
    EXPECT_TRUE(formatter->lastErrorDescription().isEmpty());

    // Two UTF-16 units: one character beyond the Basic Multilingual Plane.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The limit counts UTF-16 units and not visible characters. "a" and the clef make 1 + 2 = 3
    // units and fit; "ab" and the clef make 4 and do not, though a reader sees only three
    // characters.
    formatter->setMaxLength(3);
    QString edited;
    QString error;
    EXPECT_TRUE(formatter->isPartialStringValid(QStringLiteral("a") + clef, &edited, &error));
    EXPECT_EQ(edited, QStringLiteral("a") + clef);
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(formatter->isPartialStringValid(QStringLiteral("ab") + clef, &edited, &error));
    // The same variables are used for both calls, so this shows that a refusal overwrites the
    // accepted text of the previous call with a null string.
    EXPECT_TRUE(edited.isNull());
    EXPECT_EQ(error, QStringLiteral("String too long."));
}

TEST(TextLengthFormatterTest, KeepsALineEditWithinTheLimit)
{
    QLineEdit edit;
    // Here the line edit is the parent and deletes the formatter. setValidator() alone would not
    // hand over ownership.
    auto *formatter = QCTextLengthFormatter::textLengthFormatter(&edit);
    formatter->setMaxLength(4);
    edit.setValidator(formatter);
    edit.insert(QStringLiteral("abc"));
    // "abc" and "de" would make five units against a limit of four. The whole insertion is
    // refused, not cut down to "abcd", so the text stays "abc" until the single "d" fits.
    edit.insert(QStringLiteral("de"));
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    edit.insert(QStringLiteral("d"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcd"));

    EXPECT_EQ(formatter->stringForObjectValue(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_TRUE(formatter->stringForObjectValue(QVariant(3)).isNull());
    QVariant value;
    // Turning text into a value does not apply the limit: "typed" has five letters and the limit
    // is still four. A null error pointer is allowed.
    EXPECT_TRUE(formatter->getObjectValue(&value, QStringLiteral("typed"), nullptr));
    EXPECT_EQ(value, QVariant(QStringLiteral("typed")));
}

// One row of the INI table. An absent expected value means that parsing must fail, whereas an
// empty map means that it succeeds and finds nothing.
struct INICase {
    const char *name;
    QByteArray text;
    std::optional<QVariantMap> expected;
};

TEST(DictionaryParsersTest, ParsesINIFilesStrictly)
{
    const QVariantMap ab {{QStringLiteral("a"), QVariantMap {{QStringLiteral("k"), QStringLiteral("v")}}}};
    // Strictness differs by place: an empty first line is an error but an empty last one is not.
    // Blanks are skipped at the start of a line only, so "k = v w " gives the key "k " and the
    // value " v w ". A key needs a non-empty value, and a second equals sign or a bracket inside a
    // line fails the whole text. An unfinished last line is dropped without an error. A section
    // met twice is replaced and not merged, so the first "k" of "a" is lost.
    const INICase cases[] = {
        {"section and key", "[a]\nk=v\n", ab},
        {"carriage returns and leading blanks skipped", "[a]\r\n \tk=v\r\n\r\n", ab},
        {"top-level keys before any section", "top=1\n[a]\nk=v\n",
         QVariantMap {{QStringLiteral("top"), QStringLiteral("1")},
                      {QStringLiteral("a"), QVariantMap {{QStringLiteral("k"), QStringLiteral("v")}}}}},
        {"blanks around the equals sign kept", "k = v w \n", QVariantMap {{QStringLiteral("k "), QStringLiteral(" v w ")}}},
        {"repeated key: the later wins", "[a]\nk=1\nk=2\n",
         QVariantMap {{QStringLiteral("a"), QVariantMap {{QStringLiteral("k"), QStringLiteral("2")}}}}},
        {"repeated section replaces the earlier", "[a]\nk=1\n[b]\nj=2\n[a]\nm=3\n",
         QVariantMap {{QStringLiteral("a"), QVariantMap {{QStringLiteral("m"), QStringLiteral("3")}}},
                      {QStringLiteral("b"), QVariantMap {{QStringLiteral("j"), QStringLiteral("2")}}}}},
        {"last line without a line feed dropped", "[a]\nk=v\nx=y", ab},
        {"empty section", "[a]\n", QVariantMap {{QStringLiteral("a"), QVariantMap()}}},
        {"characters beyond the BMP kept", "k=\xF0\x9D\x84\x9E\x01\n", QVariantMap {{QStringLiteral("k"), QString::fromUtf8("\xF0\x9D\x84\x9E")}}},
        {"empty text", "", QVariantMap()},
        {"first line empty", "\n[a]\nk=v\n", std::nullopt},
        {"key without equals sign", "[a]\nk\n", std::nullopt},
        {"line ending after the equals sign", "[a]\nk=\n", std::nullopt},
        {"equals sign in a value", "k=a=b\n", std::nullopt},
        {"bracket inside a line", "k=[v]\n", std::nullopt},
        {"unfinished section", "[a\nk=v\n", std::nullopt},
        {"empty section name", "[]\n", std::nullopt},
    };
    for (const INICase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir::home().filePath(QStringLiteral("test.ini"));
        QFile file(path);
        // Every row reuses one path, so the file must start empty; otherwise a longer earlier text
        // could leave its tail behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing writes out buffered bytes. The parser opens the file by its path and would
        // otherwise see it empty or cut short.
        file.close();
        const std::optional<QVariantMap> parsed = QCDictionaryParsers::dictionaryWithINIFile(path);
        // Must stop the test on a mismatch, because the next check dereferences the expected value
        // as soon as parsing succeeded.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected);
        }
    }
}

TEST(DictionaryParsersTest, LogsWhereAnINIFileIsBrokenAndReadsAMissingOneAsEmpty)
{
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("test.log")));
    // The second argument is only a label for the message. The word "broken" has no equals sign
    // and stands on the third line, so lines are counted from one.
    EXPECT_FALSE(QCDictionaryParsers::parseINIText(QStringLiteral("[a]\nk=v\nbroken\n"), QStringLiteral("settings.ini")));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("settings.ini: line 3")));

    // A missing file counts as one without settings and gives an empty map, unlike a broken file,
    // which gives no map at all.
    const std::optional<QVariantMap> missing = QCDictionaryParsers::parseINIFile(QDir::home().filePath(QStringLiteral("none.ini")));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isEmpty());
}

TEST(DictionaryParsersTest, TurnsXMLIntoDictionaries)
{
    // The sample mixes attributes, text on both sides of child elements, a child that occurs once,
    // one that occurs twice, and an element with no text.
    const QByteArray xml = "<feed version=\"2\">head<entry id=\"1\">one</entry><title>T</title>"
                           "<entry id=\"2\"><link href=\"h\"/></entry>tail</feed>";
    const std::optional<QVariantMap> parsed = QCDictionaryParsers::dictionaryWithXMLData(xml);
    ASSERT_TRUE(parsed.has_value());
    // Attributes and child elements share one map. Text is gathered under "innerText", so "head"
    // and "tail" join across the children between them, and an element without text gets no such
    // key. A child that occurs once is a map; repeated ones become a list in document order, even
    // though "title" stands between the two entries. Only the root is wrapped in its own name.
    const QVariantMap expected {
        {QStringLiteral("feed"),
         QVariantMap {
             {QStringLiteral("version"), QStringLiteral("2")},
             {QStringLiteral("innerText"), QStringLiteral("headtail")},
             {QStringLiteral("title"), QVariantMap {{QStringLiteral("innerText"), QStringLiteral("T")}}},
             {QStringLiteral("entry"),
              QVariantList {
                  QVariantMap {{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("innerText"), QStringLiteral("one")}},
                  QVariantMap {{QStringLiteral("id"), QStringLiteral("2")},
                               {QStringLiteral("link"), QVariantMap {{QStringLiteral("href"), QStringLiteral("h")}}}},
              }},
         }},
    };
    EXPECT_EQ(*parsed, expected);

    // An element inside a tree is not wrapped in its name.
    const std::unique_ptr<QCXMLElement> root = QCXMLElement::elementWithXMLData(xml);
    ASSERT_TRUE(root);
    EXPECT_EQ(QCDictionaryParsers::dictionaryWithXML(*root->elementForName(QStringLiteral("title"))),
              (QVariantMap {{QStringLiteral("innerText"), QStringLiteral("T")}}));

    // The inner element is not closed, so the text is not well formed and there is no result, not
    // even a partial one.
    EXPECT_FALSE(QCDictionaryParsers::dictionaryWithXMLData("<feed><entry></feed>").has_value());
}

// A subclass with a field of its own, as the program's records are.
class NamedInfo : public QKInfoObject {
public:
    using QKInfoObject::QKInfoObject;
    QString label;
    // The copy constructor carries the label along with the base's data. Smart pointers cannot be
    // covariant return types, so the result is typed as the base class and a caller has to cast it
    // back.
    std::unique_ptr<QKInfoObject> copy() const override { return std::make_unique<NamedInfo>(*this); }
};

TEST(InfoObjectTest, CopiesKeepTheIdentifierAndTheClass)
{
    NamedInfo original(QVariantMap {{INFOOBJECT_ID, QStringLiteral("doc-1")}});
    original.label = QStringLiteral("label");
    // Copying through a reference to the base makes the virtual call pick the class. The cast
    // below fails if only the base part was copied.
    const QKInfoObject &base = original;
    const std::unique_ptr<QKInfoObject> copy = base.copy();
    auto *named = dynamic_cast<NamedInfo *>(copy.get());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->id(), QStringLiteral("doc-1"));
    EXPECT_EQ(named->label, QStringLiteral("label"));

    // A new object has no identifier until one is set or generated, and its dictionary then leaves
    // the key out instead of storing an empty value.
    QKInfoObject generated;
    EXPECT_TRUE(generated.id().isNull());
    EXPECT_TRUE(generated.toDictionary(false).isEmpty());
    generated.generateId();
    QKInfoObject other;
    other.generateId();
    EXPECT_FALSE(generated.id().isEmpty());
    EXPECT_NE(generated.id(), other.id());
    // The key is spelled out here and not taken from the constant, so a change to the key in
    // stored dictionaries shows up as a failure.
    EXPECT_EQ(generated.toDictionary(false), (QVariantMap {{QStringLiteral("id"), generated.id()}}));
    EXPECT_EQ(generated.description(), QStringLiteral("{\n    id = %1;\n}").arg(generated.id()));
}

TEST(InfoObjectTest, ArchivesRoundTrip)
{
    QKInfoObject original;
    original.setId(QStringLiteral("doc-7"));

    QVariantMap archive;
    original.encodeWithCoder(archive);
    QKInfoObject fromArchive;
    fromArchive.initWithCoder(archive);
    EXPECT_EQ(fromArchive.id(), QStringLiteral("doc-7"));
    EXPECT_EQ(QKInfoObject(original.toDictionary(false)).id(), QStringLiteral("doc-7"));

    // The null placeholder and a value that is not a string give no identifier.
    for (const QVariant &stored : {QVariant::fromValue(nullptr), QVariant(12)}) {
        QKInfoObject decoded;
        // Starts with an identifier on purpose: a decoder that merely skipped an unusable value
        // would leave "old" in place. The number 12 must not be turned into the text "12" either.
        decoded.setId(QStringLiteral("old"));
        decoded.initWithCoder(QVariantMap {{INFOOBJECT_ID, stored}});
        EXPECT_TRUE(decoded.id().isNull());
    }

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        original.encodeWithStream(out);
        // The second record comes from an object without an identifier. It must still take its
        // place in the stream, or the reader below would run out one record early.
        QKInfoObject().encodeWithStream(out);
    }
    QDataStream in(bytes);
    QKInfoObject first;
    QKInfoObject second;
    // A stream has no keys, so records are read back in the order they were written.
    EXPECT_TRUE(first.initWithStream(in));
    EXPECT_TRUE(second.initWithStream(in));
    EXPECT_EQ(first.id(), QStringLiteral("doc-7"));
    // Null, and not just empty, must survive the stream, because a null identifier marks an object
    // that has none.
    EXPECT_TRUE(second.id().isNull());
    QKInfoObject past;
    // Both records are used up by now, so a read past the end must report failure and not pass as
    // an object without an identifier.
    EXPECT_FALSE(past.initWithStream(in));
}

TEST(MediaBrowserAndSlideshowTest, KeepTheirStateWithoutASystemService)
{
    QCMediaBrowserController &browser = QCMediaBrowserController::sharedMediaBrowserController();
    EXPECT_EQ(&browser, &QCMediaBrowserController::sharedMediaBrowserController());
    EXPECT_EQ(browser.browserSelection(), QCMediaBrowserController::ImageBrowser);
    browser.setBrowserSelection(QCMediaBrowserController::MovieBrowser);
    browser.togglePanel();
    // Toggling the panel must leave the chosen browser as it was.
    EXPECT_EQ(browser.browserSelection(), QCMediaBrowserController::MovieBrowser);

    QCSlideshow &slideshow = QCSlideshow::sharedSlideshow();
    const QStringList files {QStringLiteral("/a.png"), QStringLiteral("/b.png")};
    // Returns false as no slideshow is shown, but still stores the files and the start. The
    // negative start of -5 becomes 0.
    EXPECT_FALSE(slideshow.runSlideshowForFiles(files, -5));
    EXPECT_EQ(slideshow.startIndex(), 0);
    EXPECT_EQ(slideshow.numberOfSlideshowItems(), 2);
    EXPECT_EQ(slideshow.slideshowItemAtIndex(1), QStringLiteral("/b.png"));
    // With two items the valid indexes are 0 and 1. Both the index just past the end and a
    // negative one give a null string.
    EXPECT_TRUE(slideshow.slideshowItemAtIndex(2).isNull());
    EXPECT_TRUE(slideshow.slideshowItemAtIndex(-1).isNull());
    slideshow.runSlideshowForFiles(files, 1);
    EXPECT_EQ(slideshow.startIndex(), 1);
}

} // namespace
