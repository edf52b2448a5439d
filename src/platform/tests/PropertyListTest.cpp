#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>

namespace {
QString tempPath(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + "/" + name;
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
    EXPECT_EQ(m["array"].toList().size(), 4);
    EXPECT_EQ(m["array"].toList()[1].toString(), "two");
    EXPECT_EQ(m["nested"].toMap()["inner"].toMap()["k"].toString(), "v");
}

TEST(PropertyList, DamagedInputIsAnErrorNeverAPartialValue)
{
    QVariantMap dict{{"a", 1}, {"b", QVariantList{1, 2, 3}}, {"c", "text"}};
    const QByteArray xml = PropertyList::toXml(dict);
    ASSERT_FALSE(xml.isEmpty());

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
    error.clear();
    EXPECT_TRUE(PropertyList::toXml(QVariant(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, WriteReplacesTheFileWhole)
{
    const QString path = tempPath("sub/dir/file.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"v", 1}}));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"v", 2}}));
    QString error;
    EXPECT_EQ(PropertyList::readFile(path, &error).toMap()["v"].toInt(), 2);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(tempPath("sub/dir")).entryList(QDir::Files).size(), 1);

    // A failed write (the target is a folder) leaves what was there.
    const QString folderPath = tempPath("afolder");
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
    for (qsizetype length = 0; length < complete; ++length) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml.left(length));
        f.close();
        QString error;
        const QVariant v = PropertyList::readFile(path, &error);
        EXPECT_FALSE(v.isValid()) << "cut at " << length;
        EXPECT_TRUE(error.startsWith(path)) << "cut at " << length << ": " << error.toStdString();
    }
    QString error;
    EXPECT_EQ(PropertyList::fromData(xml.left(complete), &error).toMap(), dict) << error.toStdString();
}

TEST(PropertyList, DatesOutsideTheStorableRangeAreRefusedNotWrapped)
{
    const QDateTime last(QDate(2069, 1, 19), QTime(3, 14, 7), Qt::UTC);
    const QDateTime first(QDate(1932, 12, 13), QTime(20, 45, 52), Qt::UTC);
    for (const QDateTime &edge : {last, first}) {
        QString error;
        const QByteArray xml = PropertyList::toXml(QVariantMap{{"d", edge}}, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        EXPECT_EQ(PropertyList::fromData(xml).toMap().value("d").toDateTime(), edge);
    }
    const QString path = tempPath("dates.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"d", last}}));
    for (const QDateTime &outside : {last.addSecs(1), first.addSecs(-1), QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC)}) {
        QString error;
        EXPECT_TRUE(PropertyList::toXml(QVariantMap{{"d", outside}}, &error).isEmpty()) << outside.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(error.contains("date")) << error.toStdString();
        EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"d", outside}}));
        EXPECT_EQ(PropertyList::readFile(path).toMap().value("d").toDateTime(), last) << "the file keeps what it held";
    }

    // Read back: a date the library would misread makes the file an error.
    for (const char *text : {"2100-01-01T00:00:00Z", "1900-01-01T00:00:00Z", "not a date", ""}) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>d</key><date>") + text
                               + "</date><key>k</key><string>v</string></dict></plist>";
        QString error;
        EXPECT_FALSE(PropertyList::fromData(xml, &error).isValid()) << text;
        EXPECT_TRUE(error.contains("date")) << text << ": " << error.toStdString();
    }
}

TEST(PropertyList, ValuesTheLibraryWouldMisreadAreErrors)
{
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
    for (qsizetype cut = 0; cut < binary.size(); ++cut) {
        error.clear();
        EXPECT_FALSE(PropertyList::fromData(binary.left(cut), &error).isValid()) << "cut at " << cut;
        EXPECT_FALSE(error.isEmpty()) << "cut at " << cut;
    }
}
