/*
 * Turns small XML documents into nested QVariantMaps and reads them back through slash-separated
 * paths. A child element is stored under its name beside the keys "attributes" and "innerText",
 * and a repeated name turns its value into a list. The other tests feed input that has to be
 * refused, from an empty document to nesting beyond QCXMLMaximumDepth, and expect an empty
 * optional together with a filled QCError.
 */
#include "foundation/QCDictionaryExtensions.h"
#include "foundation/QKDictionaryBuilder.h"

#include <gtest/gtest.h>

using X = QCDictionaryExtensions;

TEST(QKDictionaryBuilder, RepliesBecomeNestedDictionaries)
{
    const QByteArray reply = R"(<?xml version="1.0" encoding="UTF-8"?>
<response status="ok"><case id="7">Filed</case><item>one</item><item>two</item><empty/><note>a &amp; b <![CDATA[<raw>]]></note></response>)";
    // The error starts out set, so the isNull() check below shows that a successful parse resets
    // it.
    QCError error(NSXMLParserErrorDomain, 1);
    const auto result = QKDictionaryBuilder::dictionaryWithXMLData(reply, &error);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(error.isNull()) << "success clears the error";

    // Keys appear only where there is something to hold, so the empty element becomes an empty
    // map. Entity text and CDATA join into one string: "a & b " followed by "<raw>".
    const QVariantMap expected{
        {"response",
         QVariantMap{{"attributes", QVariantMap{{"status", "ok"}}},
                     {"case", QVariantMap{{"attributes", QVariantMap{{"id", "7"}}}, {"innerText", "Filed"}}},
                     {"item", QVariantList{QVariantMap{{"innerText", "one"}}, QVariantMap{{"innerText", "two"}}}},
                     {"empty", QVariantMap()},
                     {"note", QVariantMap{{"innerText", "a & b <raw>"}}}}}};
    EXPECT_EQ(*result, expected);

    EXPECT_EQ(X::innerTextForXMLPath(*result, "response/case"), "Filed");
    EXPECT_EQ(X::innerTextForXMLPath(*result, "/response/case/"), "Filed");
    // A path step that meets a list is applied to its members, which yields one text for each item
    // in document order.
    EXPECT_EQ(X::valueForXMLPath(*result, "response/item/innerText"), QVariantList({"one", "two"}));
    EXPECT_TRUE(X::innerTextForXMLPath(*result, "response/missing").isNull());
    EXPECT_EQ(X::valueForXMLPath(*result, "response/case/attributes/id"), "7");
}

TEST(QKDictionaryBuilder, DeepNestingAndWhiteSpace)
{
    const QByteArray xml = "<a>\n  <b>\n    <c>deep</c>\n  </b>\n  <b><c>x</c><c>y</c></b>\n</a>";
    const auto result = QKDictionaryBuilder().dictionaryForXMLData(xml);
    ASSERT_TRUE(result.has_value());
    const QVariantMap a = result->value("a").toMap();
    // Three runs of white space are joined here: "\n  " before the first b, "\n  " between the
    // two, and "\n" after the second.
    EXPECT_EQ(a.value("innerText"), "\n  \n  \n") << "white space between children counts as text";
    const QVariantList bs = a.value("b").toList();
    ASSERT_EQ(bs.size(), 2);
    EXPECT_EQ(X::innerTextForXMLPath(bs[0], "c"), "deep");
    EXPECT_EQ(X::valueForXMLPath(bs[1], "c/innerText"), QVariantList({"x", "y"}));
}

TEST(QKDictionaryBuilder, AddingUnderAKey)
{
    QVariantMap d;
    // The first value is stored bare, the second turns the entry into a list, and the third is
    // appended to that list instead of nesting it.
    QKDictionaryBuilder::addValue(d, "k", 1);
    EXPECT_EQ(d.value("k"), 1);
    QKDictionaryBuilder::addValue(d, "k", 2);
    EXPECT_EQ(d.value("k"), QVariantList({1, 2}));
    QKDictionaryBuilder::addValue(d, "k", 3);
    EXPECT_EQ(d.value("k"), QVariantList({1, 2, 3}));
}

TEST(QKDictionaryBuilder, MalformedInputGivesAnError)
{
    // In the last case a holds 10 characters and each later entity repeats the one before ten
    // times, so f stands for 1,000,000 and the four references for 4,000,000.
    const QByteArray cases[] = {
        "",
        "<a><b></a>",
        "<a>unclosed",
        "not xml at all",
        "<a>&undefined;</a>",
        "<a x='1' x='2'/>",
        "<a/><b/>",
        QByteArray("<a>\xff\xfe</a>"),
        // Entity expansion must stay bounded.
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><l>&f;&f;&f;&f;</l>",
    };
    for (const QByteArray &data : cases) {
        QCError error;
        const auto result = QKDictionaryBuilder::dictionaryWithXMLData(data, &error);
        EXPECT_FALSE(result.has_value()) << data.left(40).toStdString();
        EXPECT_EQ(error.domain(), NSXMLParserErrorDomain) << data.left(40).toStdString();
        EXPECT_FALSE(error.message().isEmpty());
    }
}

TEST(QCDictionaryExtensions, InnerText)
{
    EXPECT_EQ(X::innerText(QVariantMap{{"innerText", "t"}}), "t");
    // In a list the first string is taken, so the leading map is passed over.
    EXPECT_EQ(X::innerText(QVariantMap{{"innerText", QVariantList{QVariantMap(), "first", "second"}}}), "first");
    EXPECT_TRUE(X::innerText(QVariantMap{{"innerText", 5}}).isNull());
    EXPECT_TRUE(X::innerText(QVariant("not a dictionary")).isNull());
}

TEST(QKDictionaryBuilder, NestingIsBounded)
{
    const auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
    QCError error;
    const auto deepest = QKDictionaryBuilder::dictionaryWithXMLData(nested(QCXMLMaximumDepth), &error);
    ASSERT_TRUE(deepest.has_value()) << error.message().toStdString();
    // The path ends in a slash, which is ignored. It leads to the innermost element, which has no
    // text, attributes or children and so is an empty map.
    EXPECT_EQ(X::valueForXMLPath(*deepest, QStringLiteral("a/").repeated(QCXMLMaximumDepth)), QVariantMap());
    // Beyond the bound (and far beyond it, where freeing the result would overflow the stack): an error.
    for (const int depth : {QCXMLMaximumDepth + 1, 1000000}) {
        EXPECT_FALSE(QKDictionaryBuilder::dictionaryWithXMLData(nested(depth), &error).has_value()) << depth;
        EXPECT_EQ(error.domain(), NSXMLParserErrorDomain);
        EXPECT_TRUE(error.message().contains(QStringLiteral("nested too deeply"))) << error.message().toStdString();
    }
}
