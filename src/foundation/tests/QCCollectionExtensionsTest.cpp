#include "foundation/QCCoderExtensions.h"
#include "foundation/QCCollectionExtensions.h"
#include "foundation/QCNumberExtensions.h"
#include "foundation/QCObjectExtensions.h"

#include <QBuffer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

using C = QCCollectionExtensions;
using O = QCObjectExtensions;

namespace {
class Prefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int count MEMBER m_count NOTIFY countChanged)
public:
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on)
    {
        m_enabled = on;
        emit enabledChanged(); // always, as key-value observation did
    }
    int m_count = 0;
signals:
    void enabledChanged();
    void countChanged();

private:
    bool m_enabled = false;
};

struct Item {
    int n;
    QVariantMap toDictionary() const { return {{"n", n}}; }
    QVariantMap toDictionary(bool flag) const { return {{"n", n}, {"flag", flag}}; }
};
} // namespace

TEST(QCNumberExtensions, SizeTexts)
{
    const struct {
        uint64_t value;
        const char *size;
        const char *fileSize;
    } cases[] = {
        {0, "0 MB", "0 MB"},
        {999, "999 B", "999 B"},
        {1000, "1 KB", "1.0 KB"},
        {1500, "1.5 KB", "1.5 KB"},
        {2000000, "2 MB", "2.0 MB"},
        {2500000, "2.5 MB", "2.5 MB"},
        {999999999, "1000 MB", "1000.0 MB"},
        {1000000000, "1 GB", "1.00 GB"},
        {1230000000, "1.23 GB", "1.23 GB"},
        {5000000000000ull, "5000 GB", "5000.00 GB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QCNumberExtensions::formattedSize(c.value), c.size) << c.value;
        EXPECT_EQ(QCNumberExtensions::formattedFileSize(c.value), c.fileSize) << c.value;
    }
}

TEST(QCNumberExtensions, KilobyteSizeIsProcessWide)
{
    EXPECT_EQ(QCNumberExtensions::formatterKbSize(), 1000) << "every test starts from the default";
    QCNumberExtensions::setFormatterKbSize(1024);
    EXPECT_EQ(QCNumberExtensions::formattedSize(1536), "1.5 KB");
    EXPECT_EQ(QCNumberExtensions::formattedSize(1000), "1000 B");
    EXPECT_EQ(QCNumberExtensions::formattedFileSize(1024 * 1024 * 3), "3.0 MB");
}

TEST(QCNumberExtensions, DurationTexts)
{
    EXPECT_EQ(QCNumberExtensions::formattedTime(3600), "60 minutes");
    EXPECT_EQ(QCNumberExtensions::formattedTime(3661), "1 hours 1 minutes");
    EXPECT_EQ(QCNumberExtensions::formattedTime(60), "60 seconds");
    EXPECT_EQ(QCNumberExtensions::formattedTime(61.9), "1 minutes");
    EXPECT_EQ(QCNumberExtensions::formattedTime(0.5), "0 seconds");
}

TEST(QCNumberExtensions, NumbersFromTypeCodes)
{
    const struct {
        const char *code;
        const char *text;
        QVariant expected;
    } cases[] = {
        {"c", "5", QVariant(true)},
        {"c", "0", QVariant(false)},
        {"C", "300", QVariant::fromValue<unsigned char>(44)},
        {"s", " -7x", QVariant::fromValue<short>(-7)},
        {"i", "42", QVariant(42)},
        {"I", "42", QVariant(42u)},
        {"q", "9000000000", QVariant(qint64(9000000000))},
        {"Q", "-1", QVariant(qint64(-1))},
        {"d", "2.5e3", QVariant(2500.0)},
        {"f", "0.25", QVariant(0.25f)},
        {"i", "abc", QVariant(0)},
    };
    for (const auto &c : cases) {
        const QVariant v = QCNumberExtensions::numberWithString(c.text, c.code);
        EXPECT_EQ(v.metaType(), c.expected.metaType()) << c.code << " " << c.text;
        EXPECT_EQ(v, c.expected) << c.code << " " << c.text;
    }
    EXPECT_FALSE(QCNumberExtensions::numberWithString("1", "v").isValid());
    EXPECT_FALSE(QCNumberExtensions::numberWithString("1", "ii").isValid());

    const double d = 1.75;
    const short s = -3;
    EXPECT_EQ(QCNumberExtensions::numberWithBytes(&d, "d"), QVariant(1.75));
    EXPECT_EQ(QCNumberExtensions::numberWithBytes(&s, "s"), QVariant::fromValue<short>(-3));
    EXPECT_FALSE(QCNumberExtensions::numberWithBytes(&d, "v").isValid());
    EXPECT_FALSE(QCNumberExtensions::numberWithBytes(nullptr, "d").isValid());
}

TEST(QCCollectionExtensions, IdentityAndOrder)
{
    std::string a = "same", b = "same";
    const QList<std::string *> list{&a};
    EXPECT_TRUE(C::containsObjectIdenticalTo(list, &a));
    EXPECT_FALSE(C::containsObjectIdenticalTo(list, &b)) << "equal but distinct";

    const QList<int> numbers{1, 2, 3};
    EXPECT_EQ(C::reversedArray(numbers), QList<int>({3, 2, 1}));
    EXPECT_EQ(C::objectAtReversedIndex(numbers, 0), 3);
    EXPECT_EQ(C::objectAtReversedIndex(numbers, 2), 1);

    QList<int> merged{1, 2};
    C::mergeWithArray(merged, QList<int>{2, 3, 1, 4});
    EXPECT_EQ(merged, QList<int>({1, 2, 3, 4}));

    EXPECT_EQ(C::objectsIntersectingWithSet(QSet<int>{1, 2, 3}, QSet<int>{2, 3, 4}), QSet<int>({2, 3}));
}

TEST(QCCollectionExtensions, SortingMappingAndLookups)
{
    const QVariantList people{QVariantMap{{"name", "bob"}, {"info", QVariantMap{{"age", 30}}}},
                              QVariantMap{{"name", "Alice"}, {"info", QVariantMap{{"age", 25}}}},
                              QVariantMap{{"name", "carol"}, {"info", QVariantMap{{"age", 41}}}}};
    auto names = [](const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out << v.toMap().value("name").toString();
        return out;
    };
    EXPECT_EQ(names(C::arraySortedByKey(people, "name")), QStringList({"Alice", "bob", "carol"}));
    EXPECT_EQ(names(C::arraySortedByKey(people, "info.age")), QStringList({"Alice", "bob", "carol"}));

    const QVariantList lengths = C::resultArrayByMakingObjectsPerformSelector(
        QList<QString>{"a", "", "abc"}, [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s.size()); });
    EXPECT_EQ(lengths, QVariantList({1, 3}));
    EXPECT_EQ(C::resultArrayByMakingObjectsPerformSelectorWithObject(
                  QList<int>{1, 2}, [](int n, int k) { return QVariant(n * k); }, 10),
              QVariantList({10, 20}));

    EXPECT_EQ(C::firstItemWithValue(people, "carol", "name").toMap().value("name"), "carol");
    EXPECT_FALSE(C::firstItemWithValue(people, "dave", "name").isValid());

    const QList<Item> items{{1}, {2}};
    EXPECT_EQ(C::toDictionary(items), QVariantList({QVariantMap{{"n", 1}}, QVariantMap{{"n", 2}}}));
    EXPECT_EQ(C::toDictionary(items, true).value(0).toMap().value("flag"), true);
}

TEST(QCObjectExtensions, TypedAccessAndSetIfChanged)
{
    Prefs prefs;
    QSignalSpy enabledSpy(&prefs, &Prefs::enabledChanged);
    O::setBoolValue(&prefs, true, "enabled");
    EXPECT_TRUE(O::boolValueForKey(&prefs, "enabled"));
    EXPECT_EQ(enabledSpy.count(), 1);

    EXPECT_FALSE(O::testAndSetBoolValue(&prefs, true, "enabled"));
    EXPECT_EQ(enabledSpy.count(), 1) << "no change notice when the value is already stored";
    EXPECT_TRUE(O::testAndSetBoolValue(&prefs, false, "enabled"));
    EXPECT_EQ(enabledSpy.count(), 2);

    EXPECT_TRUE(O::testAndSetIntValue(&prefs, 5, "count"));
    EXPECT_FALSE(O::testAndSetIntValue(&prefs, 5, "count"));
    EXPECT_EQ(O::intValueForKey(&prefs, "count"), 5);
    EXPECT_FALSE(O::testAndSetValue(&prefs, QVariant("not a number"), "count")) << "a declared property refusing the value";

    O::setDoubleValue(&prefs, 2.5, "ratio"); // dynamic property
    EXPECT_DOUBLE_EQ(O::doubleValueForKey(&prefs, "ratio"), 2.5);
    EXPECT_TRUE(O::testAndSetLongLongValue(&prefs, 1LL << 40, "big"));
    EXPECT_EQ(O::longLongValueForKey(&prefs, "big"), 1LL << 40);
    EXPECT_EQ(O::intValueForKey(&prefs, "missing"), 0);
    EXPECT_FALSE(O::boolValueForKey(nullptr, "enabled"));
}

TEST(QCObjectExtensions, MergeArrayValue)
{
    Prefs prefs;
    EXPECT_TRUE(O::testAndMergeArrayValue(&prefs, {"a", "b"}, "list"));
    EXPECT_FALSE(O::testAndMergeArrayValue(&prefs, {"b"}, "list")) << "nothing new";
    EXPECT_TRUE(O::testAndMergeArrayValue(&prefs, {"b", "c"}, "list"));
    EXPECT_EQ(prefs.property("list").toList(), QVariantList({"a", "b", "c"}));
    prefs.setProperty("scalar", 3);
    EXPECT_FALSE(O::testAndMergeArrayValue(&prefs, {"x"}, "scalar"));
    EXPECT_EQ(prefs.property("scalar"), 3);
}

TEST(QCObjectExtensions, DictionariesAnswerTheSameWay)
{
    QVariantMap prefs;
    EXPECT_FALSE(O::boolValueForKey(prefs, "enabled")) << "absent is NO";
    O::setBoolValue(prefs, true, "enabled");
    EXPECT_EQ(prefs.value("enabled"), QVariant(true));
    EXPECT_TRUE(O::boolValueForKey(prefs, "enabled"));
    EXPECT_FALSE(O::testAndSetBoolValue(prefs, true, "enabled"));
    EXPECT_TRUE(O::testAndSetIntValue(prefs, 3, "count"));
    EXPECT_FALSE(O::testAndSetIntValue(prefs, 3, "count"));
    EXPECT_TRUE(O::testAndSetValue(prefs, QVariant(), "count")) << "setting nothing over a value is a change";
    O::setLongLongValue(prefs, 1LL << 40, "big");
    O::setDoubleValue(prefs, 0.25, "ratio");
    O::setLongValue(prefs, -7L, "small");
    EXPECT_EQ(O::longLongValueForKey(prefs, "big"), 1LL << 40);
    EXPECT_DOUBLE_EQ(O::doubleValueForKey(prefs, "ratio"), 0.25);
    EXPECT_EQ(O::longValueForKey(prefs, "small"), -7L);

    EXPECT_TRUE(O::testAndMergeArrayValue(prefs, {"a"}, "list"));
    EXPECT_FALSE(O::testAndMergeArrayValue(prefs, {"a"}, "list"));
    EXPECT_FALSE(O::testAndMergeArrayValue(prefs, {"x"}, "ratio")) << "not a list";
    EXPECT_EQ(prefs.value("list"), QVariantList({"a"}));
    EXPECT_DOUBLE_EQ(prefs.value("ratio").toDouble(), 0.25);
}

TEST(QCCoderExtensions, NullPlaceholderDecodesAsNothing)
{
    const QVariantMap archive{{"none", QVariant::fromValue(nullptr)}, {"some", 4}};
    EXPECT_FALSE(QCCoderExtensions::decodeSafeObjectForKey(archive, "none").isValid());
    EXPECT_EQ(QCCoderExtensions::decodeSafeObjectForKey(archive, "some"), 4);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant(QString("x")) << QVariant::fromValue(nullptr);
    }
    QDataStream in(bytes);
    EXPECT_EQ(QCCoderExtensions::decodeSafeObject(in), "x");
    EXPECT_FALSE(QCCoderExtensions::decodeSafeObject(in).isValid());
    EXPECT_FALSE(QCCoderExtensions::decodeSafeObject(in).isValid()) << "past the end";
}

#include "QCCollectionExtensionsTest.moc"
