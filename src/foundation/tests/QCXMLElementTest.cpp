/*
 * Exercises an XML element tree: parsing, typed reads and writes by path, conversion to a
 * dictionary, and writing back to bytes. Paths are slash-separated child names that start below
 * the element they are called on. Parents own their children through unique_ptr, so elements are
 * moved in and lookups hand back plain pointers. Failed parses return null and fill in a QCError.
 */
#include "foundation/QCXMLElement.h"

#include "foundation/QCLogger.h"
#include "foundation/QKDictionaryBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The check on the error does not stop the test, so the result can be null; callers that go on to
// use it should assert it first.
std::unique_ptr<QCXMLElement> parseXML(const QByteArray &xml)
{
    QCError error;
    auto root = QCXMLElement::elementWithXMLData(xml, &error);
    EXPECT_TRUE(error.isNull()) << error.message().toStdString();
    return root;
}
} // namespace

TEST(QCXMLElement, TypedValuesByPath)
{
    auto root = parseXML("<settings><window><width>640</width><ratio>1.5</ratio><visible>yes</visible></window>"
                      "<empty></empty><flag>true</flag><two>2</two><one> 1</one></settings>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->stringForPath("window/width"), "640");
    EXPECT_EQ(root->intForPath("window/width"), 640);
    EXPECT_FLOAT_EQ(root->floatForPath("window/ratio"), 1.5f);
    EXPECT_TRUE(root->boolForPath("window/visible"));
    EXPECT_TRUE(root->stringForPath("empty").isNull()) << "an empty value is nil";
    EXPECT_TRUE(root->stringForPath("window/missing").isNull());
    // A missing path reads as 0 or false, so these getters cannot tell an absent value from a
    // stored zero.
    EXPECT_EQ(root->intForPath("missing/deeper"), 0);
    EXPECT_FALSE(root->boolForPath("missing"));

    // Text decides the flag: true, yes and 1 after a leading space count as set, while 2 and an
    // empty element do not.
    const struct {
        const char *path;
        bool expected;
    } bools[] = {{"flag", true}, {"two", false}, {"one", true}, {"empty", false}};
    for (const auto &b : bools)
        EXPECT_EQ(root->boolForPath(b.path), b.expected) << b.path;
}

TEST(QCXMLElement, WritingValues)
{
    QCXMLElement root("prefs");
    // Each setter creates the named child or replaces its value, which is why the second name
    // leaves one element holding second. Floats are written with six decimals and true as YES.
    root.setInt(42, "count");
    root.setFloat(0.5f, "ratio");
    root.setBool(true, "on");
    root.setString("first", "name");
    root.setString("second", "name");
    EXPECT_EQ(root.XMLData(), "<prefs><count>42</count><ratio>0.500000</ratio><on>YES</on><name>second</name></prefs>");

    // Setting a null string removes the child instead of leaving it empty.
    root.setString(QString(), "ratio");
    EXPECT_EQ(root.elementForName("ratio"), nullptr);
    root.setString(QString(), "absent"); // nothing to remove

    EXPECT_EQ(root.elementForPath("a/b"), nullptr);
    EXPECT_EQ(root.elementForPathCreateNew("a/b", true), nullptr) << "the first name is never created";
    // Creation works here because count already exists; x and y are then added beneath it.
    QCXMLElement *deep = root.elementForPathCreateNew("count/x/y", true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->name(), "y");
    EXPECT_EQ(root.elementForPath("count/x/y"), deep);

    auto payload = std::make_unique<QCXMLElement>("payload");
    payload->setStringValue("p");
    // The payload is moved in and becomes a child of holder, which is created on the way. Passing
    // null below removes holder itself.
    root.setElement(std::move(payload), "holder");
    EXPECT_EQ(root.stringForPath("holder/payload"), "p");
    root.setElement(nullptr, "holder");
    EXPECT_EQ(root.elementForName("holder"), nullptr);

    root.addChild(std::make_unique<QCXMLElement>("item"));
    root.addChild(std::make_unique<QCXMLElement>("item"));
    auto replacement = std::make_unique<QCXMLElement>("item");
    replacement->setStringValue("only");
    // addChild allowed two items with the same name; this call must drop both, not just the first,
    // before adding the new one.
    root.addChildReplaceExisting(std::move(replacement), false);
    ASSERT_EQ(root.elementsForName("item").size(), 1);
    EXPECT_EQ(root.stringForPath("item"), "only");
}

TEST(QCXMLElement, FirstOfSeveralIsUsedWithAWarning)
{
    QTemporaryDir tmp;
    // The log is redirected before the lookup because the warning is written during it and then
    // read back from the shared logger.
    QCLogger::sharedLogger().setLogFilePath(tmp.filePath("test.log"));
    auto root = parseXML("<r><n>1</n><n>2</n></r>");
    EXPECT_EQ(root->intForPath("n"), 1);
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains("Warning: element r has multiple children with name n, the first will be used"));
}

TEST(QCXMLElement, ToDictionary)
{
    auto root = parseXML("<feed version=\"2\"><entry id=\"a\">x</entry><entry id=\"b\"><title>T</title></entry>"
                      "<version>dup</version></feed>");
    // Attributes become plain strings and element text goes under innerText. Names that repeat are
    // gathered into a list, and that includes an attribute clashing with a child: version holds
    // the attribute 2 first, then the map for the child element.
    const QVariantMap expected{
        {"feed",
         QVariantMap{{"version", QVariantList{"2", QVariantMap{{"innerText", "dup"}}}},
                     {"entry", QVariantList{QVariantMap{{"id", "a"}, {"innerText", "x"}},
                                            QVariantMap{{"id", "b"}, {"title", QVariantMap{{"innerText", "T"}}}}}}}}};
    EXPECT_EQ(root->toDictionary(), expected);
    // A child answers its own contents, not wrapped in its name.
    EXPECT_EQ(root->elementForName("version")->toDictionary(), QVariantMap({{"innerText", "dup"}}));
}

TEST(QCXMLElement, RoundTripAndBadInput)
{
    // The bytes must match exactly, so entities decoded while parsing have to be escaped again on
    // output, and the childless c has to keep its short form.
    const QByteArray xml = "<a k=\"v &amp; w\"><b>t &lt; u</b><c/></a>";
    auto root = parseXML(xml);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->XMLData(), xml);
    EXPECT_EQ(root->attributeForName("k"), "v & w");

    // In turn: no data, mismatched tags, an undefined entity, and a byte that is not valid UTF-8.
    for (const QByteArray &bad : {QByteArray(""), QByteArray("<a><b></a>"), QByteArray("<a>&nope;</a>"), QByteArray("\xff<a/>")}) {
        QCError error;
        EXPECT_EQ(QCXMLElement::elementWithXMLData(bad, &error), nullptr) << bad.toStdString();
        EXPECT_EQ(error.domain(), NSXMLParserErrorDomain);
    }
}

TEST(QCXMLElement, NestingIsBounded)
{
    const auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
    const auto deepest = parseXML(nested(QCXMLMaximumDepth));
    ASSERT_TRUE(deepest);
    // The root is the first level and is not named in the path, so reaching the deepest element
    // takes one name fewer than the limit. With a limit of 5 the path would be a/a/a/a.
    EXPECT_NE(deepest->elementForPath(QStringLiteral("a/").repeated(QCXMLMaximumDepth - 2) + QStringLiteral("a")), nullptr);
    // One level past the limit pins the exact boundary; a million levels would risk exhausting the
    // stack if each level were handled by recursion.
    for (const int depth : {QCXMLMaximumDepth + 1, 1000000}) {
        QCError error;
        EXPECT_EQ(QCXMLElement::elementWithXMLData(nested(depth), &error), nullptr) << depth;
        EXPECT_EQ(error.domain(), NSXMLParserErrorDomain);
    }
}
