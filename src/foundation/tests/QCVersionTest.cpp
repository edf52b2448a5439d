/*
 * Checks how version text becomes four numeric fields, how two versions compare, and how versions
 * are built from bundle values and crash report strings. Parsing results are read back through
 * description(), which prints all four fields. Comparison answers -1, 0 or 1, with 0 also standing
 * for things that cannot be compared.
 */
#include "foundation/QCVersion.h"

#include "platform/BundleInfo.h"

#include <gtest/gtest.h>

TEST(QCVersion, ParsingFillsFieldsByPartCount)
{
    // With three parts the last goes to the fourth field, so 2.1.37 becomes 2.1.0.37. An empty
    // part still counts, which makes 1..5 three parts and gives 1.0.0.5. Each part is read up to
    // its first non-digit, too large a number stops at 2147483647, and parts after the fourth are
    // dropped.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", "0.0.0.0"},
        {"7", "7.0.0.0"},
        {"1.5", "1.5.0.0"},
        {"2.1.37", "2.1.0.37"},
        {"1.2.3.4", "1.2.3.4"},
        {"1.2.3.4.5.6", "1.2.3.4"},
        {"3b2.1", "3.1.0.0"},
        {" 4. -2", "4.-2.0.0"},
        {"x.9", "0.9.0.0"},
        {"1..5", "1.0.0.5"},
        {"99999999999.1", "2147483647.1.0.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCVersion(c.text).description(), c.expected) << c.text;
}

TEST(QCVersion, ComparesFieldByField)
{
    const struct {
        const char *left;
        const char *right;
        int expected;
    } cases[] = {
        {"1.5", "1.5.0", 0},
        {"1.5.3", "1.5.1.0", -1}, // 1.5.0.3 against 1.5.1.0
        {"2.0", "1.9.9.9", 1},
        {"1.10", "1.9", 1},
        {"1.2.3.4", "1.2.3.5", -1},
        {"1.2.4.0", "1.2.3.9", 1},
        {"-1", "0", -1},
        {"1.2.3.4", "1.2.3.4", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QCVersion(c.left).compare(QCVersion(c.right)), c.expected) << c.left << " vs " << c.right;
        EXPECT_EQ(QCVersion(c.left).compare(QString(c.right)), c.expected) << c.left << " vs string " << c.right;
        // Swapping the sides must flip the sign, or sorting by this comparison would be
        // inconsistent.
        EXPECT_EQ(QCVersion(c.right).compare(QCVersion(c.left)), -c.expected) << c.right << " vs " << c.left;
    }
}

TEST(QCVersion, CompareWithOtherThingsAnswersZero)
{
    const QCVersion v("3.0");
    EXPECT_EQ(v.compare(QVariant(42)), 0);
    EXPECT_EQ(v.compare(QVariant()), 0);
    EXPECT_EQ(v.compare(QString()), 0);
    EXPECT_EQ(v.compare(QVariant(QString("2.0"))), 1);
    EXPECT_EQ(v.compare(QVariant::fromValue(QCVersion("4.0"))), -1);
}

TEST(QCVersion, FromBundleAndCrashReports)
{
    EXPECT_EQ(QCVersion::versionWithBundleDictionary({{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "45"}}).description(),
              "1.2.0.45");
    EXPECT_EQ(QCVersion::versionWithBundleDictionary({{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", "45"}}).description(),
              "1.2.3.45");
    BundleInfo::setValue("CFBundleShortVersionString", "2.4");
    BundleInfo::setValue("CFBundleVersion", "310");
    EXPECT_EQ(QCVersion::versionWithBundle().description(), "2.4.0.310");
    EXPECT_EQ(QCVersion::versionWithCrashReporterString("1.2.3 (456)").description(), "1.2.3.456");
    EXPECT_EQ(QCVersion::versionWithCrashReporterString("2.0 (17)").description(), "2.0.0.17");
}
