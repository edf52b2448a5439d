/*
 * Holds the conversion between QVariant trees and property lists, in memory and in files, to two
 * rules: a value comes back equal, and input that is damaged, too deep, too large or not
 * representable gives an error and no value. Binary input is built by hand from bigEndian,
 * arrayObject and binaryList where a test needs exact bytes, and by libplist otherwise. Later
 * tests set the direct XML reader and writer against the results obtained through libplist, then
 * compare files written in pieces or entry by entry with whole ones.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <utility>

namespace {
// Files go below HOME. Names may be used by more than one test (dates.plist by two), so a test
// writes such a file before reading it.
QString tempPath(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + "/" + name;
}

// A head without encoding or document type; whoever uses it appends the closing plist tag.
const QByteArray kXmlHead = "<?xml version=\"1.0\"?><plist version=\"1.0\">";

// Fills the bytes from the last to the first, so bigEndian(0x1234, 2) gives 12 34. A greater width
// pads with zeros in front, and what does not fit the width is dropped.
QByteArray bigEndian(quint64 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

// A binary list of `objects` (object 0 is the root), whose references are
// already written `refWidth` bytes wide.
QByteArray binaryList(const QList<QByteArray> &objects, int refWidth)
{
    // The layout is an 8-byte header, the objects, the table of their offsets and a 32-byte
    // trailer. The first object therefore starts at offset 8.
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    // Every object starts before the table, so a width that holds the table's own position holds
    // each offset: a table at 300 needs 2 bytes.
    const int offsetWidth = table <= 0xFF ? 1 : table <= 0xFFFF ? 2 : 4;
    for (const quint64 offset : offsets)
        out += bigEndian(offset, offsetWidth);
    // The trailer: 6 unused bytes, the two widths, then object count, root index and table
    // position in 8 bytes each, 6 + 2 + 24 = 32. The test of binary lists pointing astray patches
    // fields by these positions.
    out += QByteArray(6, '\0');
    out += char(offsetWidth);
    out += char(refWidth);
    return out + bigEndian(quint64(objects.size()), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

QByteArray arrayObject(const QList<quint64> &refs, int refWidth)
{
    // The high half of the byte marks an array and the low half holds its count. A low half of 15
    // means that the count follows separately, so this works for up to 14 references.
    QByteArray object(1, char(0xA0 | refs.size()));
    for (const quint64 ref : refs)
        object += bigEndian(ref, refWidth);
    return object;
}

// `levels` arrays, one in another, around the string "x".
QByteArray nestedXml(int levels)
{
    return kXmlHead + QByteArray("<array>").repeated(levels) + "<string>x</string>" + QByteArray("</array>").repeated(levels)
           + "</plist>";
}

QByteArray nestedBinary(int levels)
{
    // There is one object more than levels, so the highest index equals `levels`: 254 fits one
    // byte, 512 takes two and 100000 takes four.
    const int refWidth = levels < 0xFF ? 1 : levels < 0xFFFF ? 2 : 4;
    QList<QByteArray> objects;
    // Object i is an array whose one element is object i + 1; the last object, 0x51 and x, is an
    // ASCII string of one character.
    for (int i = 0; i < levels; ++i)
        objects.append(arrayObject({quint64(i + 1)}, refWidth));
    objects.append(QByteArray("\x51x"));
    return binaryList(objects, refWidth);
}

// libplist's own binary form of a tree.
QByteArray toBinary(plist_t root)
{
    // Takes over the tree and frees it, so the caller must not use it afterwards. libplist
    // allocates the buffer, which is copied into the QByteArray before it is released.
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    const QByteArray binary(bytes, qsizetype(length));
    std::free(bytes);
    return binary;
}
} // namespace

TEST(PropertyList, RoundTripsEveryType)
{
    QVariantMap dict;
    dict["string"] = QStringLiteral("héllo <&> wörld");
    dict["true"] = true;
    dict["false"] = false;
    dict["integer"] = qint64(1234567890123);
    dict["negative"] = qint64(-42);
    dict["real"] = 3.25;
    dict["date"] = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 15), Qt::UTC);
    // The length is given because the data starts with a NUL, at which a plain C string would end.
    dict["data"] = QByteArray("\x00\x01\xfe\xff", 4);
    dict["array"] = QVariantList{1, "two", QVariantList{}, QVariantMap{}};
    dict["nested"] = QVariantMap{{"inner", QVariantMap{{"k", "v"}}}};

    QString error;
    const QByteArray xml = PropertyList::toXml(dict, &error);
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    EXPECT_TRUE(xml.startsWith("<?xml")) << "written in the XML format";

    const QVariant back = PropertyList::fromData(xml, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    const QVariantMap m = back.toMap();
    EXPECT_EQ(m["string"].toString(), dict["string"].toString());
    EXPECT_EQ(m["true"].toBool(), true);
    EXPECT_EQ(m["false"].toBool(), false);
    EXPECT_EQ(m["integer"].toLongLong(), 1234567890123);
    EXPECT_EQ(m["negative"].toLongLong(), -42);
    EXPECT_DOUBLE_EQ(m["real"].toDouble(), 3.25);
    EXPECT_EQ(m["date"].toDateTime(), dict["date"].toDateTime());
    EXPECT_EQ(m["data"].toByteArray(), dict["data"].toByteArray());
    // Empty containers count as elements: the empty list and map are still there after the
    // reading.
    EXPECT_EQ(m["array"].toList().size(), 4);
    EXPECT_EQ(m["array"].toList()[1].toString(), "two");
    EXPECT_EQ(m["nested"].toMap()["inner"].toMap()["k"].toString(), "v");
}

TEST(PropertyList, DamagedInputIsAnErrorNeverAPartialValue)
{
    QVariantMap dict{{"a", 1}, {"b", QVariantList{1, 2, 3}}, {"c", "text"}};
    const QByteArray xml = PropertyList::toXml(dict);
    ASSERT_FALSE(xml.isEmpty());

    // The two cut lists come from a good one. The second has every value complete and lacks only
    // the closing tag, yet must be refused like the rest.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", xml.left(xml.size() * 2 / 3)},
        {"cut before the end tag", xml.left(xml.lastIndexOf("</plist>"))},
        {"garbage", QByteArray("\x01\x02garbage")},
        {"html", QByteArray("<html><body>no</body></html>")},
        {"mismatched tags", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><string>x</dict></plist>")},
        {"binary header only", QByteArray("bplist00")},
    };
    for (const auto &c : cases) {
        QString error;
        const QVariant v = PropertyList::fromData(c.bytes, &error);
        EXPECT_FALSE(v.isValid()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PropertyList, UnsupportedValueIsRefused)
{
    QString error;
    EXPECT_TRUE(PropertyList::toXml(QVariantMap{{"p", QVariant::fromValue(static_cast<void *>(nullptr))}}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Cleared, or the message of the first refusal would satisfy the check of the second.
    error.clear();
    EXPECT_TRUE(PropertyList::toXml(QVariant(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, WriteReplacesTheFileWhole)
{
    const QString path = tempPath("sub/dir/file.plist");
    // The test makes no sub/dir, so writeFile has to make missing folders on the way.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"v", 1}}));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"v", 2}}));
    QString error;
    EXPECT_EQ(PropertyList::readFile(path, &error).toMap()["v"].toInt(), 2);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(tempPath("sub/dir")).entryList(QDir::Files).size(), 1);

    // A failed write (the target is a folder) leaves what was there.
    const QString folderPath = tempPath("afolder");
    // The child shows afterwards that the folder was neither replaced nor emptied.
    QDir().mkpath(folderPath + "/child");
    EXPECT_FALSE(PropertyList::writeFile(folderPath, QVariantMap{{"v", 3}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(folderPath + "/child").isDir());

    error.clear();
    EXPECT_FALSE(PropertyList::readFile(tempPath("missing.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, EveryTruncationOfAFileIsAnError)
{
    const QVariantMap dict{{"name", "Cordwyn"},
                           {"list", QVariantList{1, 2.5, true, QByteArray("bytes")}},
                           {"when", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)},
                           {"inner", QVariantMap{{"k", "v"}}}};
    const QByteArray xml = PropertyList::toXml(dict);
    ASSERT_FALSE(xml.isEmpty());
    const QString path = tempPath("cut.plist");
    // Cut at every byte before the closing tag's end (whitespace after it may go).
    const qsizetype complete = xml.lastIndexOf("</plist>") + qsizetype(sizeof("</plist>") - 1);
    // Length 0 is the empty file, which must be an error like any other cut.
    for (qsizetype length = 0; length < complete; ++length) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml.left(length));
        // Closed before the reading, so that the buffered bytes are in the file.
        f.close();
        QString error;
        const QVariant v = PropertyList::readFile(path, &error);
        EXPECT_FALSE(v.isValid()) << "cut at " << length;
        // Errors of readFile start with the path, so a message tells which file was damaged.
        EXPECT_TRUE(error.startsWith(path)) << "cut at " << length << ": " << error.toStdString();
    }
    QString error;
    // One byte more than the last cut is enough: the loop's bound is exact, and a missing final
    // newline is no damage.
    EXPECT_EQ(PropertyList::fromData(xml.left(complete), &error).toMap(), dict) << error.toStdString();
}

TEST(PropertyList, DatesOfTheYears1To9999AreKeptWhole)
{
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // libplist's own range is 32-bit seconds from 2001; these lie on both sides of its ends.
    const QDateTime last(QDate(2069, 1, 19), QTime(3, 14, 7), Qt::UTC);
    const QDateTime first(QDate(1901, 12, 13), QTime(20, 45, 52), Qt::UTC);
    const struct {
        QDateTime date;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), "0001-01-01T00:00:00Z"},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC), "1900-01-01T00:00:00Z"},
        {first.addSecs(-1), "1901-12-13T20:45:51Z"},
        {first, "1901-12-13T20:45:52Z"},
        {last, "2069-01-19T03:14:07Z"},
        {last.addMSecs(1500), "2069-01-19T03:14:08.500Z"},
        {QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC), "2100-01-01T00:00:00Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "9999-12-31T23:59:59.999Z"},
    };
    QVariantList all;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        // The second entry shows that the handling of a date leaves its neighbour alone.
        const QByteArray xml = PropertyList::toXml(QVariantMap{{"d", c.date}, {"k", "v"}}, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        EXPECT_TRUE(xml.contains(QByteArray("<date>") + c.text + "</date>")) << xml.toStdString();
        const QVariantMap read = PropertyList::fromData(xml, &error).toMap();
        EXPECT_EQ(read.value("d").toDateTime(), c.date) << error.toStdString();
        EXPECT_EQ(read.value("k").toString(), "v");
        // Binary lists hold the seconds as a real.
        const double seconds = double(c.date.toMSecsSinceEpoch() - epoch.toMSecsSinceEpoch()) / 1000;
        // 0x33 marks a date held as an 8-byte big-endian double, here the only element of the root
        // array. For the case 1.5 s past `last` that is 2147483648.5 seconds, beyond a signed
        // 32-bit count.
        const QByteArray binary = binaryList({arrayObject({1}, 1), QByteArray("\x33") + bigEndian(std::bit_cast<quint64>(seconds), 8)}, 1);
        EXPECT_EQ(PropertyList::fromData(binary, &error).toList().value(0).toDateTime(), c.date) << error.toStdString();
        all.append(c.date);
        // After each case comes a date 1, 3, 5 and so on seconds into 2001, which libplist can
        // hold, so the two kinds alternate in the list.
        all.append(epoch.addSecs(all.size()));
    }
    // Many of them in one list, among dates libplist holds itself, each keeps its own.
    const QString path = tempPath("dates.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"all", all}, {"again", all}}));
    QString error;
    const QVariantMap read = PropertyList::readFile(path, &error).toMap();
    EXPECT_EQ(read.value("all").toList(), all) << error.toStdString();
    EXPECT_EQ(read.value("again").toList(), all);

    // Past the four digits of a year, or no date at all: refused, and a file keeps what it held.
    for (const QDateTime &outside : {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(-1, 12, 31), QTime(0, 0), Qt::UTC),
                                     QDateTime()}) {
        // The first date is the millisecond after the latest accepted case. The second is the day
        // before 1 January of year 1, as QDate has no year 0, and the third is invalid.
        QString why;
        EXPECT_TRUE(PropertyList::toXml(QVariantMap{{"d", outside}}, &why).isEmpty()) << outside.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(why.contains("date")) << why.toStdString();
        EXPECT_FALSE(PropertyList::canHold(outside));
        EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"d", outside}}));
        EXPECT_EQ(PropertyList::readFile(path).toMap().value("all").toList(), all) << "the file keeps what it held";
    }
    for (const char *text : {"10000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "not a date", ""}) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>d</key><date>") + text
                               + "</date><key>k</key><string>v</string></dict></plist>";
        QString why;
        EXPECT_FALSE(PropertyList::fromData(xml, &why).isValid()) << text;
        EXPECT_TRUE(why.contains("date")) << text << ": " << why.toStdString();
    }
}

TEST(PropertyList, TextWithANulIsRefusedNeverCut)
{
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    const QString path = tempPath("nul.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"s", "kept"}}));
    // A NUL in a value, in a key and in a value deeper down. Passed on as a C string, "a", NUL,
    // "b" would be written as "a" without any error.
    const QVariant values[] = {QVariantMap{{"s", withNul}}, QVariantMap{{withNul, "v"}}, QVariantList{"x", QVariantMap{{"deep", withNul}}}};
    for (const QVariant &value : values) {
        QString error;
        EXPECT_TRUE(PropertyList::toXml(value, &error).isEmpty());
        EXPECT_TRUE(error.contains("NUL")) << error.toStdString();
        EXPECT_FALSE(PropertyList::writeFile(path, value));
        EXPECT_EQ(PropertyList::readFile(path).toMap().value("s").toString(), "kept");
    }
    EXPECT_FALSE(PropertyList::canHold(withNul));
    EXPECT_FALSE(PropertyList::canHoldKey(withNul));
    EXPECT_TRUE(PropertyList::canHold(QStringLiteral("a b")));
}

TEST(PropertyList, ValuesTheLibraryWouldMisreadAreErrors)
{
    // 18446744073709551615 is 2^64 - 1, the largest value of 64 bits; 99999999999999999999 is past
    // it. Text that begins like a number, such as 12abc, must not be read up to the letters.
    const struct {
        const char *element;
        bool accepted;
    } cases[] = {
        {"<integer>-5</integer>", true},
        {"<integer>18446744073709551615</integer>", true},
        {"<integer>0x10</integer>", true},
        {"<real>1e3</real>", true},
        {"<real>-2.5</real>", true},
        {"<data>\n\tAAEC\n\t/w==\n</data>", true},
        {"<date>2026-01-01T00:00:00Z</date>", true},
        {"<integer>abc</integer>", false},
        {"<integer>12abc</integer>", false},
        {"<integer></integer>", false},
        {"<integer>99999999999999999999</integer>", false},
        {"<real>x</real>", false},
        {"<data>!!!</data>", false},
        {"<date>garbage</date>", false},
        {"<integer><string>1</string></integer>", false},
    };
    for (const auto &c : cases) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>v</key>") + c.element
                               + "</dict></plist>";
        QString error;
        const QVariant v = PropertyList::fromData(xml, &error);
        // A reading gives a value or an error, not both and not neither.
        EXPECT_EQ(v.isValid(), c.accepted) << c.element << ": " << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.element;
    }
}

TEST(PropertyList, BinaryFilesReadAndEveryTruncationIsAnError)
{
    const QVariantMap dict{{"name", "Cordwyn"},
                           {"list", QVariantList{1, 2.5, true, QByteArray("bytes")}},
                           {"inner", QVariantMap{{"k", "v"}}}};
    const QByteArray xml = PropertyList::toXml(dict);
    plist_t root = nullptr;
    // The XML goes through libplist to become binary, so the binary reader is tested on the
    // library's own output and must give the same map.
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    ASSERT_NE(root, nullptr);
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    ASSERT_NE(bytes, nullptr);
    const QByteArray binary(bytes, qsizetype(length));
    std::free(bytes);

    QString error;
    EXPECT_EQ(PropertyList::fromData(binary, &error).toMap(), dict) << error.toStdString();
    // The trailer fills the last 32 bytes, so with each cut the reader would take wrong bytes for
    // it; the shortest cuts lack even the whole header.
    for (qsizetype cut = 0; cut < binary.size(); ++cut) {
        error.clear();
        EXPECT_FALSE(PropertyList::fromData(binary.left(cut), &error).isValid()) << "cut at " << cut;
        EXPECT_FALSE(error.isEmpty()) << "cut at " << cut;
    }
}

// Reading by recursion would use more of the stack at each level, so a list of 100,000 levels has
// to be turned away by its depth first, with an ordinary error.
TEST(PropertyList, DeepListsAreRefusedBeforeTheLibraryReadsThem)
{
    const struct {
        const char *what;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"XML, 512 levels", nestedXml(512), true},
        {"XML, 513 levels", nestedXml(513), false},
        {"XML, 200,000 levels", nestedXml(200000), false},
        {"binary, 512 levels", nestedBinary(512), true},
        {"binary, 513 levels", nestedBinary(513), false},
        {"binary, 100,000 levels", nestedBinary(100000), false},
    };
    for (const auto &c : cases) {
        QString error;
        QVariant v = PropertyList::fromData(c.bytes, &error);
        // An assertion, since the descent below would otherwise unwrap a value that is not there.
        ASSERT_EQ(v.isValid(), c.accepted) << c.what << ": " << error.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(error.contains("nested too deeply (more than 512 levels)")) << c.what << ": " << error.toStdString();
            continue;
        }
        // The string sits inside the 512th array.
        for (int level = 1; level < 512; ++level) {
            // The 511 rounds each take off one array and leave the innermost one, which holds the
            // string. The size is checked first because constFirst() needs an element.
            ASSERT_EQ(v.toList().size(), 1) << c.what << " at level " << level;
            v = QVariant(v.toList().constFirst());
        }
        EXPECT_EQ(v.toList(), QVariantList{"x"}) << c.what;
    }
}

TEST(PropertyList, BinaryListsPointingAstrayAreRefused)
{
    // A normal list: {k: "n", v: [7, the date 2^29 s after 2001]}.
    const QByteArray normal = binaryList({QByteArray("\xD2\x01\x03\x02\x04", 5), QByteArray("\x51k"), QByteArray("\x51n"),
                                          QByteArray("\x51v"), arrayObject({5, 6}, 1), QByteArray("\x10\x07"),
                                          QByteArray("\x33") + bigEndian(0x41C0000000000000, 8)},
                                         1);
    // In `normal` the dictionary byte 0xD2 is followed by the key references 1 and 3, then by the
    // value references 2 and 4. The byte at dict + 1 is thus the reference to the first key.
    const qsizetype dict = 8; // the root, right after the header
    // From here on, +6 is the offset width, +7 the reference width, +8 the object count, +16 the
    // root and +24 the table's position. The byte just before is the last table entry, the offset
    // of object 6.
    const qsizetype trailer = normal.size() - 32;
    // Overwrites as many bytes as it is given, in a copy, so everything else stays where it was.
    const auto patched = [&](qsizetype at, const QByteArray &bytes) { return QByteArray(normal).replace(at, bytes.size(), bytes); };
    // Each level an array holding the next one twice: about 2^41 values from 41 objects.
    QList<QByteArray> doubling;
    // The nesting is only 40 arrays, far below 512, so the depth limit does not catch it: the
    // values have to be counted as they expand.
    for (int i = 0; i < 40; ++i)
        doubling.append(arrayObject({quint64(i + 1), quint64(i + 1)}, 1));
    doubling.append(QByteArray("\x51x"));

    // Several numbers are so large that arithmetic on them could wrap: 2^63 - 1 objects, a table
    // at 2^64 - 4, a dictionary of 2^63 - 1 entries. Indexes start at 0, so root 7 of 7 is the
    // first past the end. The offset 0xF0 is 240 in a list of 72 bytes, and 0x02 lies in the
    // 8-byte header.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *expected; // in the error; null when the list reads
    } cases[] = {
        {"normal", normal, nullptr},
        {"two arrays holding each other", binaryList({arrayObject({1}, 1), arrayObject({0}, 1)}, 1), "nested too deeply"},
        {"an array holding itself", binaryList({arrayObject({0, 0}, 1)}, 1), "nested too deeply"},
        {"shared arrays expanding exponentially", binaryList(doubling, 1), "too many values"},
        {"trailer cut short", normal.left(normal.size() - 1), "malformed binary property list"},
        {"references 0 bytes wide", patched(trailer + 7, QByteArray(1, '\0')), "references of 0 bytes"},
        {"offsets 3 bytes wide", patched(trailer + 6, QByteArray(1, '\3')), "offsets of 3 bytes"},
        {"no objects", patched(trailer + 8, bigEndian(0, 8)), "root object"},
        {"more objects than the table holds", patched(trailer + 8, bigEndian(~quint64(0) / 2, 8)), "offset table"},
        {"root past the objects", patched(trailer + 16, bigEndian(7, 8)), "root object 7 of 7"},
        {"offset table past the data", patched(trailer + 24, bigEndian(~quint64(0) - 3, 8)), "offset table"},
        {"object offset past the data", patched(trailer - 1, QByteArray(1, '\xF0')), "outside the data"},
        {"object offset inside the header", patched(trailer - 1, QByteArray(1, '\x02')), "outside the data"},
        {"reference to a missing object", patched(dict + 1, QByteArray(1, '\x09')), "reference to object 9 of 7"},
        {"count running past the data", patched(dict, QByteArray("\xDF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)), "runs past the data"},
        {"string running past the data", binaryList({QByteArray("\x5F\x10\xF0x")}, 1), "runs past the data"},
        {"a key that is not a string", patched(dict + 1, QByteArray(1, '\x05')), "not a string"},
        {"an unknown kind of object", patched(normal.indexOf("\x51n"), QByteArray(1, '\x71')), "unknown object 0x71"},
        {"a date libplist cannot hold", patched(normal.indexOf('\x33'), QByteArray("\x33\x7F\xF0\0\0\0\0\0\0", 9)), "date"},
    };
    for (const auto &c : cases) {
        QString error;
        const QVariant v = PropertyList::fromData(c.bytes, &error);
        EXPECT_EQ(v.isValid(), c.expected == nullptr) << c.what << ": " << error.toStdString();
        if (c.expected) {
            EXPECT_TRUE(error.contains(c.expected)) << c.what << ": " << error.toStdString();
        }
    }
    QString error;
    // The list that was patched above reads in full, so a case made with patched() fails by its
    // patch alone.
    const QVariantMap read = PropertyList::fromData(normal, &error).toMap();
    EXPECT_EQ(read.value("k").toString(), "n");
    EXPECT_EQ(read.value("v").toList().value(0).toLongLong(), 7);
    EXPECT_EQ(read.value("v").toList().value(1).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(1 << 29));
}

TEST(PropertyList, ListsPastTheLimitsAreRefused)
{
    QVariantList numbers;
    for (int i = 0; i < 1000; ++i)
        numbers.append(i);
    const QByteArray xml = PropertyList::toXml(numbers);
    const QByteArray binary = nestedBinary(3);
    // The byte limit is inclusive: a list of exactly maxBytes reads, one byte more does not. The
    // 1000 numbers with their array are 1001 elements, so a limit of 1000 is already passed.
    const struct {
        const char *what;
        QByteArray bytes;
        PropertyListLimits limits;
        const char *expected; // in the error; null when the list reads
    } cases[] = {
        {"XML at the size limit", xml, {.maxBytes = xml.size()}, nullptr},
        {"XML past the size limit", xml, {.maxBytes = xml.size() - 1}, "property list too large"},
        {"binary past the size limit", binary, {.maxBytes = 16}, "property list too large"},
        {"XML within the element limit", xml, {.maxElements = 2000}, nullptr},
        {"XML past the element limit", xml, {.maxElements = 1000}, "too many elements (more than 1000)"},
    };
    for (const auto &c : cases) {
        QString error;
        const QVariant v = PropertyList::fromData(c.bytes, &error, c.limits);
        EXPECT_EQ(v.isValid(), c.expected == nullptr) << c.what << ": " << error.toStdString();
        if (c.expected) {
            EXPECT_TRUE(error.contains(c.expected)) << c.what << ": " << error.toStdString();
        }
    }

    const QString path = tempPath("numbers.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, numbers));
    QString error;
    // The limit applies to a file as well, and the message then starts with its path. Without the
    // argument the same file reads.
    EXPECT_FALSE(PropertyList::readFile(path, &error, {.maxBytes = 100}).isValid());
    EXPECT_TRUE(error.startsWith(path + ": property list too large")) << error.toStdString();
    EXPECT_EQ(PropertyList::readFile(path, &error).toList(), numbers) << error.toStdString();
}

TEST(PropertyList, DatesKeepTheirMilliseconds)
{
    const QDateTime second(QDate(2026, 12, 12), QTime(17, 14, 56), Qt::UTC);
    const QDateTime last(QDate(2069, 1, 19), QTime(3, 14, 7), Qt::UTC);
    const QDateTime first(QDate(1932, 12, 13), QTime(20, 45, 52), Qt::UTC);
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime dates[] = {
        second,
        second.addMSecs(1),
        second.addMSecs(789),
        second.addMSecs(999),
        epoch.addMSecs(-500),
        epoch.addMSecs(-1750),
        epoch.addMSecs(250),
        QDateTime(QDate(1999, 7, 1), QTime(12, 0, 0, 250), Qt::UTC),
        last.addMSecs(999),
        first,
        first.addMSecs(1),
    };
    QVariantList all;
    for (const QDateTime &date : dates) {
        // A date on a whole second is written without a fraction, so its expected text has none
        // either.
        const QString iso = date.toString(date.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs);
        QString error;
        const QByteArray xml = PropertyList::toXml(QVariantMap{{"d", date}}, &error);
        EXPECT_TRUE(xml.contains("<date>" + iso.toLatin1() + "</date>")) << xml.toStdString();
        EXPECT_EQ(PropertyList::fromData(xml, &error).toMap().value("d").toDateTime(), date) << iso.toStdString() << error.toStdString();

        // Binary lists hold the seconds as a real.
        const qint64 ms = date.toMSecsSinceEpoch() - epoch.toMSecsSinceEpoch();
        // Rounds down, also before 2001, so that the rest is not negative: -1750 ms gives -(2749 /
        // 1000) = -2 seconds and 250 ms over. Plain division would round toward zero and give -1
        // second and -750 ms.
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        plist_t array = plist_new_array();
        // libplist takes the rest in microseconds, 250 ms as 250000. The array takes over the new
        // date, so freeing the array in toBinary frees both.
        plist_array_append_item(array, plist_new_date(int32_t(seconds), int32_t((ms - seconds * 1000) * 1000)));
        EXPECT_EQ(PropertyList::fromData(toBinary(array), &error).toList().value(0).toDateTime(), date)
            << iso.toStdString() << " " << error.toStdString();
        all.append(date);
    }
    const QString path = tempPath("dates.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, all));
    EXPECT_EQ(PropertyList::readFile(path).toList(), all);

    // A file of whole seconds, as written before, reads and is written again as it was.
    const QByteArray older = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n\t<key>d</key>\n\t<date>2026-12-12T17:14:53Z</date>\n</dict>\n</plist>\n";
    const QVariant read = PropertyList::fromData(older);
    EXPECT_EQ(read.toMap().value("d").toDateTime(), QDateTime(QDate(2026, 12, 12), QTime(17, 14, 53), Qt::UTC));
    EXPECT_EQ(PropertyList::toXml(read), older);
}

TEST(PropertyList, EachOfManyDatesKeepsItsOwnMilliseconds)
{
    const QDateTime second(QDate(2026, 12, 12), QTime(17, 14, 56), Qt::UTC);
    QVariantList spread;
    // Steps of 37 ms put about 27 dates into each second, so whole seconds do not tell them apart.
    for (int i = 0; i < 300; ++i)
        spread.append(second.addMSecs(i * 37));
    // Text spelling a date element stays text and takes no date's milliseconds.
    const QVariantMap dict{
        {"a", second.addMSecs(100)},
        {"b", second.addMSecs(900)},
        {"c", second},
        {"<date>2026-12-12T17:14:56Z</date>", second.addMSecs(7)},
        {"list", QVariantList{second.addMSecs(100), "<date>2026-12-12T17:14:56Z</date>", QVariantMap{{"<date>x</date>", second.addMSecs(321)}},
                              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)}},
        {"spread", spread},
    };
    QString error;
    const QByteArray xml = PropertyList::toXml(dict, &error);
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    EXPECT_EQ(PropertyList::fromData(xml, &error).toMap(), dict) << error.toStdString();

    // A key given twice: the later value stands in the earlier one's place.
    const QByteArray twice = kXmlHead + "<dict><key>a</key><date>2026-12-12T17:14:10.100Z</date>"
                             "<key>b</key><date>2026-12-12T17:14:20.200Z</date>"
                             "<key>a</key><date>2026-12-12T17:14:30.300Z</date>"
                             "<key>c</key><date>2026-12-12T17:14:20.250Z</date></dict></plist>";
    // Four date elements give three values, and b and c lie in the same second. Milliseconds
    // matched to dates by count or by second would land on the wrong key.
    const QVariantMap read = PropertyList::fromData(twice, &error).toMap();
    EXPECT_EQ(read, (QVariantMap{{"a", QDateTime(QDate(2026, 12, 12), QTime(17, 14, 30, 300), Qt::UTC)},
                                 {"b", QDateTime(QDate(2026, 12, 12), QTime(17, 14, 20, 200), Qt::UTC)},
                                 {"c", QDateTime(QDate(2026, 12, 12), QTime(17, 14, 20, 250), Qt::UTC)}}))
        << error.toStdString();
}

namespace {

// A value at `depth` levels of arrays.
QVariant nested(const QVariant &value, int depth)
{
    // At depth 0 the value comes back as it is; each round wraps it in a list of one.
    QVariant out = value;
    for (int i = 0; i < depth; ++i)
        out = QVariantList{out};
    return out;
}

} // namespace

// The direct writer gives, byte for byte, the text libplist gives for the same
// value, so every reader of files written before reads what is written now.
TEST(PropertyList, TheDirectWriterWritesWhatTheLibraryWrites)
{
    // 7 and 256 share no factor, so i * 7 runs through all 256 byte values before it repeats; 300
    // bytes hold each at least once.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    QString every;
    // Starts at 1 because text with a NUL is refused. The line after the loop adds characters of
    // 2, 3 and 4 bytes in UTF-8, the last a surrogate pair in UTF-16.
    for (char16_t c = 1; c < 128; ++c)
        every.append(QChar(c));
    every += QStringLiteral("é€😀");
    const QDateTime whole = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5), Qt::UTC);
    QList<std::pair<const char *, QVariant>> cases = {
        {"string", every},
        {"empty string", QString()},
        {"key escapes", QVariantMap{{every, 1}, {QString(), 2}, {QStringLiteral("a&b<c>"), QStringLiteral("&<>")}}},
        {"booleans", QVariantList{true, false}},
        {"integers", QVariantList{0, -5, int(std::numeric_limits<int>::min()), qint64(std::numeric_limits<qint64>::max()),
                                  quint64(std::numeric_limits<quint64>::max()), QVariant::fromValue<short>(-3), QVariant::fromValue<uint>(7u)}},
        {"reals", QVariantList{0.1, 1.5, -3.0, 1e300, 5e-324, 123456789.125, 0.0, -0.0, 1e21, 1e-7, 2.0 / 3.0, QVariant::fromValue(1.1f)}},
        {"dates", QVariantList{whole, whole.addMSecs(250), QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::UTC),
                               QDateTime(QDate(2100, 6, 1), QTime(12, 0, 1), Qt::UTC), QDateTime(QDate(1933, 1, 1), QTime(0, 0), Qt::UTC)}},
        {"empty containers", QVariantList{QVariantList(), QVariantMap(), QStringList(), QVariantHash()}},
        {"string list", QStringList{QStringLiteral("a"), QStringLiteral("<b>")}},
        {"hash", QVariantHash{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QVariantMap{{QStringLiteral("m"), bytes}}}}},
        {"broken UTF-16 keys", QVariantMap{{QString(QChar(0xD800)), 1}, {QString(QChar(0xDC00)), 2}}},
    };
    // Base64 turns 3 bytes into 4 characters: lengths 0 to 3 cover each padding, and 44 to 46 lie
    // around 45 bytes, which make 60 characters. The depth changes the indentation of the lines.
    for (const int length : {0, 1, 2, 3, 44, 45, 46, 57, 300}) {
        for (const int depth : {0, 1, 2, 7, 8, 9, 12})
            cases.append({"data", nested(bytes.left(length), depth)});
    }
    // At this point the last case is the block of 300 bytes inside 12 arrays.
    cases.append({"all together", QVariantMap{{QStringLiteral("list"), cases.last().second}, {QStringLiteral("text"), every}, {QStringLiteral("when"), whole}}});
    for (const auto &[what, value] : cases) {
        SCOPED_TRACE(what);
        QString directError, libraryError;
        const QByteArray direct = PropertyList::toXml(value, &directError);
        const QByteArray library = PropertyList::toXmlThroughLibrary(value, &libraryError);
        // Without this, two failures would pass as equal empty texts.
        ASSERT_FALSE(library.isEmpty()) << libraryError.toStdString();
        EXPECT_EQ(QString::fromUtf8(direct).toStdString(), QString::fromUtf8(library).toStdString());
        EXPECT_TRUE(directError.isEmpty());
        EXPECT_EQ(PropertyList::fromData(direct), PropertyList::fromData(library));
    }

    // What neither can write is refused by both, for the same reason.
    for (const QVariant &refused : {QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantList{std::nan("")}}}),
                                    nested(1, 600), QVariant(QVariantMap{{QString::fromUtf16(u"k\0ey", 4), 1}}), QVariant(QVariantList{QPoint(1, 2)})}) {
        // In turn: a NaN after an entry that can be written, 600 arrays where 512 are the most, a
        // key holding a NUL (its length is given so that it is not cut there) and a type without a
        // property list form.
        QString directError, libraryError;
        EXPECT_TRUE(PropertyList::toXml(refused, &directError).isEmpty());
        EXPECT_TRUE(PropertyList::toXmlThroughLibrary(refused, &libraryError).isEmpty());
        EXPECT_FALSE(directError.isEmpty());
        EXPECT_EQ(directError, libraryError);
    }
}

// The direct reader reads every list as the checked reading through libplist
// does: the same value, or an error both ways (whichever of the two decides).
TEST(PropertyList, TheDirectReaderReadsWhatTheLibraryReads)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    // No result is noted beside a body. Good and bad ones stand together, and the reading through
    // the library says what each has to give.
    const QList<QByteArray> bodies = {
        "<dict><key>a</key><string>x &amp; y &lt;z&gt; &#233;&#x1F600;</string><key>b</key><integer>-42</integer></dict>",
        "<array><integer>18446744073709551615</integer><integer>9223372036854775808</integer><integer>0</integer>"
        "<integer>-9223372036854775808</integer></array>",
        "<array><integer>0x1F</integer><integer> 7 </integer><integer>+7</integer><integer>99999999999999999999</integer></array>",
        "<array><real>1.5</real><real>-0.25e3</real><real>1E-7</real><real>0.0</real><real>-3</real><real>.5</real><real>5.</real></array>",
        "<array><real>-inf</real></array>",
        "<array><real>1e999</real></array>",
        "<array><date>2026-12-16T09:30:05Z</date><date>2026-12-16T09:30:05.25Z</date><date>1800-01-01T00:00:00Z</date>"
        "<date>9999-12-31T23:59:59.999Z</date><date>0001-01-01T00:00:00Z</date></array>",
        "<array><date>2026-12-16T09:30:05+02:00</date><date> 2026-12-16T09:30:05Z</date></array>",
        "<array><date>2026-13-16T09:30:05Z</date></array>",
        "<array><data>AAEC\n\tAwQF</data><data></data><data>QQ==</data><data>Q Q = =</data></array>",
        "<array><data>A*B</data></array>",
        "<array><true/><false/><string/><dict/><array/><key>stray</key></array>",
        "<dict><key>a</key><true/><key>a</key><false/><key>b</key><dict><key>c</key><array><string>d</string></array></dict></dict>",
        "<dict><key>a</key></dict>",
        "<dict><string>no key</string></dict>",
        "<array><string><![CDATA[<kept>]]></string><!-- a note --><string>after</string></array>",
        "<string>line\r\nbreak</string>",
        "<string>   spaced   </string>",
        "<array><uid>1</uid></array>",
        "<array><string>unclosed</array>",
        "<integer>1</integer><integer>2</integer>",
        "",
        "<array><string>&#0;</string></array>",
        "<array><string>&unknown;</string></array>",
        "<array><string>&#xD800;</string></array>",
        "<array><string>&#x;</string></array>",
        "<array><string>a]]>b</string></array>",
        "<array><string>a]b&apos;&quot;</string></array>",
        "<array><string>\xC3\xA9t\xC3\xA9</string><string>\xEF\xBF\xBE</string></array>",
        "<array><string>\xC3(</string></array>",
        "<array><string>\x01</string></array>",
        "<array><string a=\"1\">x</string></array>",
        "<array><true></true><false></false><true>x</true></array>",
        "<dict/>",
        "<array><array><dict/><array/></array></array>",
        "<dict><key>a</key><integer>1</integer></array>",
        "text<array/>",
    };
    // Every body is put into every frame: the usual one, one without its closing tag, one naming
    // another encoding, one with a comment before the root, one whose root is already closed
    // before the body, and one with text after the end.
    const QList<std::pair<QByteArray, QByteArray>> frames = {
        {head, "\n</plist>\n"},
        {head, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist>", "</plist>"},
        {"<!-- a note --><plist>", "</plist>"},
        {"<plist version=\"1.0\"/>", ""},
        {"<plist>", "</plist> trailing"},
    };
    for (const QByteArray &body : bodies) {
        for (const auto &[opening, closing] : frames) {
            const QByteArray text = opening + body + closing;
            SCOPED_TRACE(text.toStdString());
            QString directError, libraryError;
            const QVariant direct = PropertyList::fromData(text, &directError);
            const QVariant library = PropertyList::fromDataThroughLibrary(text, &libraryError);
            EXPECT_EQ(direct.isValid(), library.isValid()) << directError.toStdString() << " / " << libraryError.toStdString();
            EXPECT_EQ(direct, library);
            EXPECT_EQ(directError, libraryError);
        }
    }

    // Past the limits: the same error either way.
    QByteArray many = head + "<array>";
    for (int i = 0; i < 20; ++i)
        many += "<integer>1</integer>";
    many += "</array></plist>";
    // 20 integers with their array are 21 elements, and 22 with the plist element, so these limits
    // lie around the bound and show whether both readers count alike.
    for (const qint64 most : {20, 21, 22}) {
        PropertyListLimits limits;
        limits.maxElements = most;
        QString directError, libraryError;
        EXPECT_EQ(PropertyList::fromData(many, &directError, limits), PropertyList::fromDataThroughLibrary(many, &libraryError, limits));
        EXPECT_EQ(directError, libraryError);
    }
}

// A large list goes to its file in pieces as it is written: the file holds
// what the library writes; a value refused after pieces were written leaves
// the earlier file as it was, with nothing else beside it.
TEST(PropertyList, ALargeListIsWrittenInPiecesAndARefusalLeavesTheFileAsItWas)
{
    const QString folder = tempPath(QStringLiteral("pieces"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/large.plist");
    QVariantList pages;
    // Each page has its own length and the letter changes from one to the next, so a page lost or
    // out of place shows. Together they are about 12 MB, or 16 MB in base64.
    for (int i = 0; i < 40; ++i)
        pages.append(QByteArray(300 * 1000 + i, char('a' + i % 26)));
    QVariantMap large{{QStringLiteral("pages"), pages}, {QStringLiteral("name"), QStringLiteral("<large & list>")}};
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, large, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    EXPECT_GT(written.size(), 8 << 20);
    EXPECT_EQ(written, PropertyList::toXmlThroughLibrary(large));
    EXPECT_EQ(PropertyList::readFile(path), QVariant(large));

    // The map is in key order, so zzz comes after all the pages and the refusal falls when much of
    // the list has been written.
    large.insert(QStringLiteral("zzz"), QVariantList{1, std::numeric_limits<double>::infinity()});
    EXPECT_FALSE(PropertyList::writeFile(path, large, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("non-finite"))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
    // Hidden files are listed too, so a temporary file with a leading dot would show.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("large.plist")});

    // A folder that cannot be made: an error, and nothing written.
    EXPECT_FALSE(PropertyList::writeFile(path + QStringLiteral("/inside.plist"), 1, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A dictionary written an entry at a time is the very file writeFile makes of
// the same QVariantMap, whether the direct writer or the library writes it;
// a refused value leaves the file as it was.
TEST(PropertyList, ADictionaryWrittenAnEntryAtATimeIsTheFileOfTheWholeMap)
{
    const QString folder = tempPath(QStringLiteral("entries"));
    QDir().mkpath(folder);
    const QString whole = folder + QStringLiteral("/whole.plist");
    const QString streamed = folder + QStringLiteral("/streamed.plist");
    const auto fileText = [](const QString &path) {
        QFile file(path);
        // An unreadable file gives a text that no property list has.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    };
    const auto sourceOf = [](const QVariantMap &map, int *passes = nullptr) {
        // Each call of the returned function is one pass over its own copy of the map, in key
        // order, and ends early once the visitor answers false. `passes` is counted through a
        // pointer, so the counter has to outlive the source.
        return [map, passes](const PropertyList::DictionaryVisit &visit) {
            if (passes)
                ++*passes;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!visit(it.key(), it.value()))
                    return;
            }
        };
    };
    QVariantMap many;
    // The etag holds an ampersand, which has to be escaped in XML. Keys sort as text, so doc10
    // comes before doc2.
    for (int i = 0; i < 2000; ++i)
        many.insert(QStringLiteral("doc%1").arg(i), QVariantMap{{QStringLiteral("etag"), QStringLiteral("\"e%1&\"").arg(i)}, {QStringLiteral("n"), i}});
    const QList<std::pair<const char *, QVariantMap>> cases = {
        {"empty", {}},
        {"one", {{QStringLiteral("a"), 1}}},
        {"many", many},
        {"an empty dictionary among them", {{QStringLiteral("a"), QVariantMap()}, {QStringLiteral("b"), QVariantMap{{QStringLiteral("x"), true}}}}},
        {"a key left to the library", {{QString(QChar(0xD800)), 1}, {QStringLiteral("plain"), QStringLiteral("<text>")}}},
    };
    for (const auto &[what, map] : cases) {
        SCOPED_TRACE(what);
        QString error;
        ASSERT_TRUE(PropertyList::writeFile(whole, map, &error)) << error.toStdString();
        ASSERT_TRUE(PropertyList::writeDictionaryFile(streamed, sourceOf(map), &error)) << error.toStdString();
        EXPECT_EQ(fileText(streamed), fileText(whole));
        EXPECT_EQ(PropertyList::readFile(streamed), PropertyList::readFile(whole));
    }

    // A value no list can hold, after many that it can: refused, for the
    // reason writeFile gives, with the file as it was and no pass beyond the first.
    const QByteArray before = fileText(streamed);
    QVariantMap refused = many;
    // zzz sorts after every doc key, so the 2000 good entries come before the refused one.
    refused.insert(QStringLiteral("zzz"), QVariantList{std::numeric_limits<double>::infinity()});
    QString wholeError, streamedError;
    EXPECT_FALSE(PropertyList::writeFile(whole, refused, &wholeError));
    int passes = 0;
    EXPECT_FALSE(PropertyList::writeDictionaryFile(streamed, sourceOf(refused, &passes), &streamedError));
    EXPECT_TRUE(streamedError.contains(QStringLiteral("non-finite"))) << streamedError.toStdString();
    // Each message names its own file, so both paths are replaced by the same word before the
    // comparison.
    EXPECT_EQ(QString(streamedError).replace(streamed, QStringLiteral("<list>")), QString(wholeError).replace(whole, QStringLiteral("<list>")));
    // A second pass would mean that the whole dictionary was tried again after the refusal.
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(fileText(streamed), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("streamed.plist"), QStringLiteral("whole.plist")}));
}
