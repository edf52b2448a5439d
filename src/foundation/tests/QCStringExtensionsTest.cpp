/*
 * Pins the exact results of a set of static string helpers and of the support folder paths,
 * including how failure is told apart from an empty answer. The tests share no fixture: each
 * passes literal input and compares the result, often through a table of cases whose message names
 * the row that broke. For several helpers a null string means that the input could not be used,
 * while an empty but non-null string is a real result, so isNull and isEmpty are not
 * interchangeable here. The bundle values and the environment variable have to be set before the
 * calls that read them.
 */
#include "foundation/QCCommonQuenloLocations.h"
#include "foundation/QCStringExtensions.h"

#include "platform/BundleInfo.h"
#include "platform/Places.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using S = QCStringExtensions;

TEST(QCStringExtensions, IdentifiersAndRandomDigits)
{
    // Upper-case hex in groups of 8, 4, 4, 4 and 12, anchored at both ends, so lower-case digits
    // or surrounding braces would fail.
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(form.match(S::generateGUID()).hasMatch()) << S::generateGUID().toStdString();
    EXPECT_TRUE(form.match(S::uuid()).hasMatch());
    EXPECT_NE(S::uuid(), S::uuid());
    EXPECT_TRUE(QRegularExpression("^[0-9]{16}$").match(S::generateRand()).hasMatch());
}

TEST(QCStringExtensions, URLEncode)
{
    // Characters beyond ASCII come out as a percent sign and the bare hex of their code point, not
    // as UTF-8 bytes: U+00E9 gives %e9, U+20AC gives %20ac, and a surrogate pair is joined first
    // to give %1f600. A line feed is widened to %0d%0a. In the last row the final a of %d83da is
    // the letter itself, not a hex digit.
    const struct {
        QString in;
        const char *out;
    } cases[] = {
        {"letters", "letters"},
        {"a b", "a+b"},
        {"a/b", "a%2fb"},
        {"x&y=z", "x%26y%3dz"},
        {"-._*", "-._*"},
        {"line\nnext", "line%0d%0anext"},
        {QString::fromUtf8("caf\xc3\xa9"), "caf%e9"},
        {QString::fromUtf8("\xe2\x82\xac"), "%20ac"},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), "%1f600"},
        {QString(QChar(0xD83D)), ""},                           // lone surrogate at the end is dropped
        {QString(QChar(0xDE00)) + QChar(0xD83D), "%1f600"},     // pair in the wrong order
        {QString(QChar(0xD83D)) + "a", "%d83da"},               // no pair: the unit alone
    };
    for (const auto &c : cases)
        EXPECT_EQ(S::URLEncode(c.in), c.out) << c.in.toStdString();
    // The string needs a name because isSharedWith compares the buffers of two live QStrings;
    // equal text alone would not pass.
    const QString plain = "letters";
    EXPECT_TRUE(S::URLEncode(plain).isSharedWith(plain)) << "nothing to encode answers the string itself";
}

TEST(QCStringExtensions, URLDecode)
{
    EXPECT_EQ(S::URLDecode("a+b%20c"), "a b c");
    EXPECT_EQ(S::URLDecode("caf%C3%A9"), QString::fromUtf8("caf\xc3\xa9"));
    // The round trip keeps to ASCII: the decoder reads escapes as UTF-8 bytes, which is not what
    // the encoder writes for characters such as U+00E9.
    EXPECT_EQ(S::URLDecode(S::URLEncode("x&y=z/w")), "x&y=z/w");
    // Malformed escapes give null for the whole string, not the part decoded so far.
    EXPECT_TRUE(S::URLDecode("bad%zz").isNull());
    EXPECT_TRUE(S::URLDecode("cut%4").isNull());
    EXPECT_TRUE(S::URLDecode("%ff%fe").isNull()) << "not UTF-8";
}

TEST(QCStringExtensions, AppendingURLComponents)
{
    // Exactly one slash ends up at the join, whether neither, one or both sides bring one, and an
    // empty side leaves the other unchanged.
    const struct {
        const char *base, *component, *expected;
    } cases[] = {
        {"", "/x", "/x"}, {"http://h/a", "", "http://h/a"}, {"http://h/a/", "/b", "http://h/a/b"},
        {"http://h/a/", "b", "http://h/a/b"}, {"http://h/a", "/b", "http://h/a/b"}, {"http://h/a", "b", "http://h/a/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S::stringByAppendingURLComponent(c.base, c.component), c.expected) << c.base << " + " << c.component;
}

TEST(QCStringExtensions, DigestsAsDataAndText)
{
    // The first number picks the digest, 0 for MD5 (16 bytes) and 1 for SHA-1 (20 bytes); the
    // second picks the text form, 0 for lower-case hex and 1 for Base64. Other values of either
    // give null.
    EXPECT_EQ(S::hashEncoding("abc", 0, 0), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(S::hashEncoding("abc", 1, 0), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(S::hashEncoding("abc", 0, 1), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(S::hash("abc", 1).size(), 20);
    EXPECT_TRUE(S::hash("abc", 2).isNull());
    EXPECT_TRUE(S::hashEncoding("abc", 0, 2).isNull());
    EXPECT_TRUE(S::hashEncoding("abc", 5, 0).isNull());
}

TEST(QCStringExtensions, ParseRESTResponse)
{
    // Parts are cut at semicolons and quotes are removed, even unbalanced ones, so the part with
    // three quotes yields the key q. The part without an equals sign is skipped like the one with
    // two, which leaves four keys: SID, Auth, q and the one with blanks.
    const QVariantMap parsed = S::parseRESTResponse("SID=\"abc\";LSID=x=y;Auth=tok; spaced = v ;\"\"q\"=1;junk;SID=second");
    EXPECT_EQ(parsed.value("SID"), "second") << "a later key replaces an earlier one";
    EXPECT_FALSE(parsed.contains("LSID")) << "two \"=\" is not a pair";
    EXPECT_EQ(parsed.value("Auth"), "tok");
    EXPECT_EQ(parsed.value(" spaced "), " v ") << "blanks are kept";
    EXPECT_EQ(parsed.value("q"), "1");
    EXPECT_EQ(parsed.size(), 4);
}

TEST(QCStringExtensions, PathTests)
{
    // The match has to end at a path separator: /a/bc starts with the text /a/b but is not inside
    // it.
    EXPECT_FALSE(S::isDescendantOfPath("/a/bc", "/a/b"));
    EXPECT_TRUE(S::isDescendantOfPath("/a/b/c", "/a/b"));
    EXPECT_TRUE(S::isDescendantOfPath("/a/b", "/a/b"));
    EXPECT_FALSE(S::isDescendantOfPath("/a", "/a/b"));

    EXPECT_TRUE(S::isSubpathOf("/a/b/c", "/a/b"));
    EXPECT_TRUE(S::isSubpathOf("/a/b/", "/a/b"));
    EXPECT_TRUE(S::isSubpathOf("/a/b", "/a/b"));
    EXPECT_FALSE(S::isSubpathOf("/a/bc", "/a/b"));
    EXPECT_FALSE(S::isSubpathOf("a/b", "/a"));
}

TEST(QCStringExtensions, SubstringBetween)
{
    EXPECT_EQ(S::substringBetweenString("<b>bold</b>", "<b>", "</b>"), "bold");
    // Adjacent markers give an empty, non-null string; null is kept for a marker that was not
    // found.
    const QString empty = S::substringBetweenString("[]", "[", "]");
    EXPECT_TRUE(!empty.isNull() && empty.isEmpty());
    // A null end marker means up to the end of the text.
    EXPECT_EQ(S::substringBetweenString("key: value", "key: ", QString()), "value");
    EXPECT_TRUE(S::substringBetweenString("abc", "x", "c").isNull());
    EXPECT_TRUE(S::substringBetweenString("abc", "a", "x").isNull());
    EXPECT_TRUE(S::substringBetweenString("]a[", "[", "]").isNull()) << "the end must follow the start";
}

TEST(QCStringExtensions, EmailAddresses)
{
    // The domain is given for an invalid address too, as long as there is exactly one at sign,
    // while the user name needs the whole address to be valid. A nullptr becomes a null QString,
    // which compares equal to an empty one, so these checks do not tell the two apart.
    const struct {
        const char *text;
        bool valid;
        const char *user;
        const char *domain;
    } cases[] = {
        {"jo@example.com", true, "jo", "example.com"},
        {"jo@ex@ample.com", false, nullptr, nullptr},
        {"j o@example.com", false, nullptr, "example.com"},
        {"jo@examplecom", false, nullptr, "examplecom"},
        {"jo@.example.com", false, nullptr, ".example.com"},
        {"@example.com", false, nullptr, "example.com"},
        {"jo;x@example.com", false, nullptr, "example.com"},
        {"jo,x@example.com", false, nullptr, "example.com"},
        {"nobody", false, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S::isValidEmail(c.text), c.valid) << c.text;
        EXPECT_EQ(S::emailUsername(c.text), c.user ? QString(c.user) : QString()) << c.text;
        EXPECT_EQ(S::emailDomainName(c.text), c.domain ? QString(c.domain) : QString()) << c.text;
    }
    EXPECT_EQ(S::parsedAsEmailAddress("Jo Smith <jo@example.com>"), "jo@example.com");
    // When the brackets hold no valid address the input comes back whole.
    EXPECT_EQ(S::parsedAsEmailAddress("Jo Smith <not an address>"), "Jo Smith <not an address>");
    EXPECT_EQ(S::parsedAsEmailAddress("plain@example.com"), "plain@example.com");
}

TEST(QCStringExtensions, SmallHelpers)
{
    EXPECT_TRUE(S::isNilOrEmpty(QString()));
    EXPECT_TRUE(S::isNilOrEmpty(""));
    EXPECT_FALSE(S::isNilOrEmpty(" "));
    EXPECT_TRUE(S::startsWithString("Hello", "HEL", false));
    EXPECT_FALSE(S::startsWithString("Hello", "HEL", true));
    EXPECT_FALSE(S::startsWithString("He", "Hello", false));
    EXPECT_EQ(S::replaceAll("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(S::replaceAll("abc", "", "+"), "abc");
    EXPECT_EQ(S::stringWithUTF8Data(QByteArray("\xc3\xa9")), QString::fromUtf8("\xc3\xa9"));
    // A lone 0xC3 is the first half of a two-byte UTF-8 sequence, so it is rejected, whereas no
    // bytes at all are valid and give a non-null string.
    EXPECT_TRUE(S::stringWithUTF8Data(QByteArray("\xc3")).isNull());
    EXPECT_FALSE(S::stringWithUTF8Data(QByteArray()).isNull());
    EXPECT_EQ(S::stringWithData(QByteArray("\xe9"), QStringConverter::Latin1), QString::fromUtf8("\xc3\xa9"));
    // Null here means that the character can stay as it is.
    EXPECT_TRUE(S::URLEncodeChar(u'a').isNull());
    EXPECT_TRUE(S::doNotNeedEncode(u'*'));
    EXPECT_FALSE(S::doNotNeedEncode(u'/'));
    BundleInfo::setValue("CFBundleShortVersionString", "1.0");
    BundleInfo::setValue("CFBundleVersion", "77");
    EXPECT_EQ(S::version(), "1.0.77");
}

TEST(QCStringExtensions, QueryAndPropertyAppenders)
{
    QString query;
    // The query is changed in place. Name and value are both encoded, the ampersand is put in only
    // between pairs, and a null value adds nothing.
    S::appendURLQueryProperty(query, "a", "1 2");
    EXPECT_EQ(query, "a=1+2");
    S::appendURLQueryProperty(query, "b&", "x");
    EXPECT_EQ(query, "a=1+2&b%26=x");
    S::appendURLQueryProperty(query, "c", QString());
    EXPECT_EQ(query, "a=1+2&b%26=x");

    // No ampersand follows a trailing question mark.
    QString url = "http://h/p?";
    EXPECT_EQ(S::appendURLQueryProperty(url, "q", "v"), "http://h/p?q=v");

    QString text;
    // The nesting works because the inner call returns the string it extended, by reference. The
    // last argument asks for a newline after the pair, so only the first pair gets one.
    S::appendProperty(S::appendProperty(text, "Name", "Jo", true), "Age", "7", false);
    EXPECT_EQ(text, "Name: Jo\nAge: 7");
    S::appendProperty(text, QString(), "x", true);
    EXPECT_EQ(text, "Name: Jo\nAge: 7");
}

TEST(QCCommonQuenloLocations, Folders)
{
    EXPECT_EQ(QCCommonQuenloLocations::companyUserSupportFolder(), Places::applicationSupportDir() + "/Quenlo");
    // The first entry of the colon-separated list is the one used. The variable stays set for the
    // rest of the process.
    qputenv("XDG_DATA_DIRS", "/opt/data:/usr/share");
    EXPECT_EQ(QCCommonQuenloLocations::companySupportFolder(), "/opt/data/Quenlo");
    EXPECT_EQ(QCCommonQuenloLocations::quenloSharedSupportFolder(), "/opt/data/Quenlo2/Shared");
}
