/*
 * Checks text helpers that produce a language code, a landing page address, a hardware address,
 * and size and coordinate strings. The language and landing tests steer the helpers through the
 * process-wide UserDefaults and BundleInfo stores and leave their values behind, so a test has to
 * set what it relies on. The hardware address test instead builds a small directory tree shaped
 * like a Linux root and passes in its path. The size and coordinate tests are plain tables of
 * numbers and expected text.
 */
#include "foundation/QCUtils.h"

#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Parent directories come first because QFile does not create them on open. A failed ASSERT_TRUE
// returns from this helper only, so the calling test carries on. The file is flushed and closed
// when it goes out of scope, so the contents are on disk before the caller reads them.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Rows are appended to this header with the same tab-separated columns; used alone, it makes the
// empty table case.
const QByteArray kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(QCUtilsTest, LanguageCodeFollowsTheFirstPreferredLanguage)
{
    struct Case {
        QVariant languages;
        QVariant locale;
        const char *code;
    };
    // Only the first language counts: nl before fr gives en-US, not fr-FR. The locale matters only
    // for en, where it selects en-GB even with a suffix such as @currency=EUR; de_DE falls back to
    // en-US, and fr with en_GB stays fr-FR.
    const Case cases[] = {
        {QStringList({"fr", "en"}), {}, "fr-FR"},
        {QStringList({"de"}), {}, "de-DE"},
        {QStringList({"es"}), {}, "es-ES"},
        {QStringList({"it"}), {}, "it-IT"},
        {QStringList({"ja"}), {}, "ja-JA"},
        {QStringList({"pt"}), {}, "pt-BR"},
        {QStringList({"zh-Hans"}), {}, "zh-CN"},
        {QStringList({"zh-Hant"}), {}, "zh-TW"},
        {QStringList({"nl", "fr"}), {}, "en-US"},
        {QStringList(), {}, "en-US"},
        {QStringList({"en"}), QStringLiteral("en_US"), "en-US"},
        {QStringList({"en"}), QStringLiteral("GB"), "en-GB"},
        {QStringList({"en"}), QStringLiteral("en_GB"), "en-GB"},
        {QStringList({"en"}), QStringLiteral("en-GB@currency=EUR"), "en-GB"},
        {QStringList({"en"}), QStringLiteral("de_DE"), "en-US"},
        {QStringList({"fr"}), QStringLiteral("en_GB"), "fr-FR"},
    };
    UserDefaults &defaults = UserDefaults::standard();
    for (const Case &c : cases) {
        // Both keys are written on every pass, so a row without a locale overwrites the one left
        // by the row before it.
        defaults.setValue(QStringLiteral("AppleLanguages"), c.languages.toStringList());
        defaults.setValue(QStringLiteral("AppleLocale"), c.locale);
        EXPECT_EQ(QCUtils::langCode(), QString::fromLatin1(c.code)) << c.languages.toStringList().join(',').toStdString() << " "
                                                                    << c.locale.toString().toStdString();
    }
}

TEST(QCUtilsTest, LandingAddressCarriesItsParametersInOrder)
{
    UserDefaults::standard().setValue(QStringLiteral("AppleLanguages"), QStringList({"de"}));
    // The two bundle values are joined with a dot, so 1.2 and 345 appear as vers=1.2.345.
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2"));
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("345"));
    const QString expected = QStringLiteral("https://%1/landing.php?pg=support&lang=de-DE&vers=1.2.345&os=Mac&buildtype=%2&prod=cordwyn-mac")
                                 .arg(QCMakerWebHost, QCDefaultBuildType);
    EXPECT_EQ(QCUtils::landingURLForPage(QStringLiteral("support"), QStringLiteral("cordwyn-mac")), expected);

    // This has to follow the check above, which expects the default build type and so needs
    // buildType to be unset.
    BundleInfo::setValue(QStringLiteral("buildType"), QStringLiteral("beta"));
    const QString withType = QCUtils::landingURLForPage(QStringLiteral("forgotpassword"), QStringLiteral("cordwyn-mac"));
    EXPECT_TRUE(withType.contains(QStringLiteral("&buildtype=beta&prod=cordwyn-mac"))) << withType.toStdString();
    // Values go in unchanged, placeholders of their own included.
    const QString raw = QCUtils::landingURLForPage(QStringLiteral("a b%2"), QStringLiteral("p"));
    // Filling the template with chained single QString::arg calls would take the %2 in the page
    // name for a marker and replace it with a later value.
    EXPECT_TRUE(raw.contains(QStringLiteral("?pg=a b%2&lang=de-DE"))) << raw.toStdString();
}

TEST(QCUtilsTest, HardwareAddressOfTheDefaultRouteInterface)
{
    struct Case {
        const char *name;
        QByteArray routes;
        QByteArray type;
        QByteArray address;
        const char *answer;
    };
    // A destination of 00000000 marks the default route, so the row with 0000A8C0 yields the %20
    // fallback. An empty address file still gives an address, all zeros, rather than the fallback.
    // In the garbled row, zz and 1ff each become 00 while the four good parts are kept.
    const Case cases[] = {
        {"ethernet", kRouteHeader + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "1\n", "00:1b:63:a4:5c:01\n",
         "00:1B:63:A4:5C:01"},
        {"no default route", kRouteHeader + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "1\n", "00:1b:63:a4:5c:01\n",
         "%20"},
        {"not ethernet", kRouteHeader + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "65534\n", "\n", "%20"},
        {"no address", kRouteHeader + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "1\n", "", "00:00:00:00:00:00"},
        {"garbled address", kRouteHeader + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "1\n", "zz:1b:63:a4:5c:1ff\n",
         "00:1B:63:A4:5C:00"},
        {"empty table", kRouteHeader, "1\n", "00:1b:63:a4:5c:01\n", "%20"},
    };
    for (const Case &c : cases) {
        // A new root for each row keeps files of one case out of the next.
        QTemporaryDir root;
        writeFile(root.path() + "/proc/net/route", c.routes);
        writeFile(root.path() + "/sys/class/net/eth0/type", c.type);
        writeFile(root.path() + "/sys/class/net/eth0/address", c.address);
        EXPECT_EQ(QCUtils::macAddressUnderRoot(root.path()), QString::fromLatin1(c.answer)) << c.name;
    }
    QTemporaryDir empty;
    EXPECT_EQ(QCUtils::macAddressUnderRoot(empty.path()), QStringLiteral("%20"));
    // The name depends on the host running the test, so only its presence can be checked.
    EXPECT_FALSE(QCUtils::machineName().isEmpty());
}

TEST(QCUtilsTest, DataSizeTexts)
{
    // The steps to KB and MB come just past the limit: 1024 stays in bytes and 1025 becomes 1.0
    // KB. GB starts exactly at 1073741824, and one byte less rounds to 1024.0 MB. GB is the
    // largest unit, so 5.5 times 1024 GB prints as 5632.0 GB.
    const std::pair<double, const char *> cases[] = {
        {0, "0.0 bytes"},
        {1024, "1024.0 bytes"},
        {1025, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1024.0 KB"},
        {1048577, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5.5 * 1099511627776.0, "5632.0 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(QCUtils::dataSizeToString(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(QCUtilsTest, CoordinateTexts)
{
    // Fractions are cut, not rounded: 0.4778 degrees is 28.668 minutes, and 0.668 minutes is 40.08
    // seconds, giving 28'40. The sign shows only in the letter, and zero counts as S and W.
    const std::tuple<double, const char *, const char *> cases[] = {
        {-33.5, "33.30'0\" S", "33.30'0\" W"},
        {51.4778, "51.28'40\" N", "51.28'40\" E"},
        {0.0, "0.0'0\" S", "0.0'0\" W"},
        {-0.25, "0.15'0\" S", "0.15'0\" W"},
        {179.999, "179.59'56\" N", "179.59'56\" E"},
    };
    for (const auto &[degrees, latitude, longitude] : cases) {
        EXPECT_EQ(QCUtils::latitudeToStr(degrees), QString::fromUtf8(latitude)) << degrees;
        EXPECT_EQ(QCUtils::longitudeToStr(degrees), QString::fromUtf8(longitude)) << degrees;
    }
}
