#pragma once

#include <QString>
#include <QUrl>

#include <utility>

// The maker's web service: landing pages, metrics and problem reports all go to this host.
inline const QString QCMakerWebHost = QStringLiteral("www.quenlo.com");
// The build type sent with landing-page requests when the program's information has none.
inline const QString QCDefaultBuildType = QStringLiteral("release");

// Facts about the machine and the user's language, and the maker's landing-page
// addresses, for the landing pages, usage metrics and problem reports.
class QCUtils {
public:
    QCUtils() = delete;

    // The base address of a configured maker's service ("host", "host:port"
    // or an address with its scheme): a bare host is reached over https, and
    // trailing slashes are dropped. Empty when nothing is configured.
    static QString makerServiceAddress(const QString &configured);
    // The launch metric's address on the configured maker's service:
    // "<service>/updateMetric.php?locale=<langCode>&num_jobs=<jobs>&unique_id=<hardware
    // address>&vers=<short version>.<build>", each value percent-encoded as UTF-8
    // (':' kept). Empty when no service is configured or its address is not valid.
    static QUrl launchMetricURL(const QString &configuredService, unsigned numJobs);
    // "https://<maker host>/landing.php?pg=..&lang=..&vers=..&os=Mac&buildtype=..&prod=..";
    // the values go in as given (callers may append further parameters).
    static QString landingURLForPage(const QString &page, const QString &product);
    // The language-and-region code of the maker's web service, from the first
    // preferred language ("AppleLanguages") and, for English, the locale.
    static QString langCode();
    // The primary network interface's hardware address ("00:1B:63:A4:5C:01"),
    // or "%20" (a blank for query strings) when there is none.
    static QString macAddress();
    // The same, read from a system tree rooted at `root` ("/" for this machine):
    // the interface of the default route in proc/net/route, when it is Ethernet
    // (sys/class/net/<if>/type 1), with the address in sys/class/net/<if>/address.
    static QString macAddressUnderRoot(const QString &root);
    // The computer's name: the pretty host name when one is set, else the host name.
    static QString machineName();
    // "<value> <unit>" with one decimal, units bytes, KB, MB, GB.
    static QString dataSizeToString(double bytes);
    // Degrees, minutes and seconds with the hemisphere: 33.30'0" S.
    static QString latitudeToStr(double degrees);
    static QString longitudeToStr(double degrees);

    // A byte count stepped down by 1024 while it exceeds 1024 (bytes, KB, MB),
    // and once more to GB at 1024 or more: the value and the English unit.
    static std::pair<double, QString> scaledDataSize(double bytes);
};
