#include "foundation/QCDataExtensions.h"

#include <gtest/gtest.h>

using D = QCDataExtensions;

TEST(QCDataExtensions, TextEncodings)
{
    EXPECT_EQ(D::bin2TextEncodeHex(QByteArray("\x00\xff\x10", 3)), "00ff10");
    EXPECT_EQ(D::bin2TextEncodeBase64("a"), "YQ==");
    EXPECT_EQ(D::base64EncodedData("a"), QByteArray("YQ=="));
    EXPECT_EQ(D::bin2TextEncode("ab", 0), "6162");
    EXPECT_EQ(D::bin2TextEncode("ab", 1), "YWI=");
    EXPECT_TRUE(D::bin2TextEncode("ab", 2).isNull());
}

TEST(QCDataExtensions, Base64Decoding)
{
    const struct {
        QString text;
        QByteArray expected;
    } cases[] = {
        {"YWJj", "abc"},
        {"YW\nJj ZGVm", "abcdef"},   // line breaks and blanks are skipped
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWI=ZGVm", "ab"},          // decoding stops at the first "="
        {"YWJjZA", "abc"},           // an unfinished group without "=" is dropped
        {"Y=", ""},                  // one character makes no byte
        {"!!YWJj??", "abc"},
        {QString(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(D::dataWithBase64EncodedString(c.text), c.expected) << c.text.toStdString();
    const QByteArray binary("\x00\x01\xfe\xff\x80", 5);
    EXPECT_EQ(D::dataWithBase64EncodedString(D::bin2TextEncodeBase64(binary)), binary);
}

TEST(QCDataExtensions, Digests)
{
    EXPECT_EQ(D::hashMD5("").toHex(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(D::hashSHA1("").toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(D::hash("abc", 0), D::hashMD5("abc"));
    EXPECT_EQ(D::hash("abc", 1), D::hashSHA1("abc"));
    EXPECT_TRUE(D::hash("abc", -1).isNull());
}

TEST(QCDataExtensions, ParseRESTResponse)
{
    EXPECT_EQ(D::parseRESTResponse("a=1;b=\"2\"").value("b"), "2");
    EXPECT_TRUE(D::parseRESTResponse("a=\xff").isEmpty());
}
