/*
 * Gathers facts about the machine and its user, turns numbers into display text, and builds two
 * kinds of web address. Both address builders take the language from langCode and join the version
 * from the program's information; launchMetricURL also needs macAddress and makerServiceAddress.
 * Stored preferences go before the system's own settings. A lookup that fails ends in a fallback
 * value or an empty result, not in an error.
 */
#include "foundation/QCUtils.h"

#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>
#include <QUrlQuery>

#include <cmath>

namespace {

// A blank already escaped for a query. launchMetricURL decodes it before encoding its values, so a
// replacement must be valid percent-encoding too.
constexpr const char *kNoAddress = "%20";

QString firstPreferredLanguage()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QStringLiteral("AppleLanguages"));
    // A list that is stored but empty gives an empty string, which langCode answers with "en-US";
    // the system's language is asked only when nothing is stored.
    if (stored.isValid()) {
        const QVariantList languages = stored.toList();
        return languages.isEmpty() ? QString() : languages.first().toString();
    }
    // Not set for this program: the system's language, written as the table expects.
    const QLocale system = QLocale::system();
    // languageToCode would give a plain "zh", which matches no entry in langCode's table, so the
    // script picks the name here.
    if (system.language() == QLocale::Chinese)
        return system.script() == QLocale::TraditionalChineseScript ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
    return QLocale::languageToCode(system.language());
}

// A British locale: "GB" itself, or a locale whose region is GB ("en_GB", "en-GB@calendar=..").
bool isBritishLocale()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QStringLiteral("AppleLocale"));
    if (!stored.isValid())
        return QLocale::system().territory() == QLocale::UnitedKingdom;
    QString locale = stored.toString();
    // Without an '@', indexOf gives -1, and left(-1) keeps the whole string.
    locale = locale.left(locale.indexOf(QLatin1Char('@')));
    if (locale == QLatin1String("GB"))
        return true;
    const QStringList parts = locale.split(QRegularExpression(QStringLiteral("[_-]")));
    return parts.size() > 1 && parts.last() == QLatin1String("GB");
}

QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The interface of the default route (destination 0) in a proc/net/route table;
// the last one listed wins.
QString defaultRouteInterface(const QString &routeTable)
{
    QFile file(routeTable);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString found;
    QTextStream in(&file);
    in.readLine(); // header
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() > 1 && fields.at(1).trimmed() == QLatin1String("00000000"))
            found = fields.at(0).trimmed();
    }
    return found;
}

QString coordinateText(double degrees, QChar hemisphere)
{
    // The sign is dropped because the hemisphere letter carries it. Each part is truncated, not
    // rounded, so minutes and seconds stay below 60: 10.515625 leaves 30.9375 minutes, and .9375
    // of a minute is 56.25 seconds, which gives 10.30'56".
    const double value = std::fabs(degrees);
    const double whole = std::trunc(value);
    const double minutes = (value - whole) * 60.0;
    const double wholeMinutes = std::trunc(minutes);
    const double seconds = std::trunc((minutes - wholeMinutes) * 60.0);
    return QStringLiteral("%1.%2'%3\" %4").arg(qint64(whole)).arg(qint64(wholeMinutes)).arg(qint64(seconds)).arg(hemisphere);
}

} // namespace

QString QCUtils::landingURLForPage(const QString &page, const QString &product)
{
    QString buildType = BundleInfo::value(QStringLiteral("buildType")).toString();
    if (buildType.isEmpty())
        buildType = QCDefaultBuildType;
    const QString version = BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString() + QLatin1Char('.')
        + BundleInfo::value(QStringLiteral("CFBundleVersion")).toString();
    // The arg() call with several strings fills all the places in one pass, so a "%1" inside a
    // value is not mistaken for a place to fill.
    return QStringLiteral("https://%1/landing.php?pg=%2&lang=%3&vers=%4&os=Mac&buildtype=%5&prod=%6")
        .arg(QCMakerWebHost, page, langCode(), version, buildType, product);
}

QString QCUtils::langCode()
{
    const QString language = firstPreferredLanguage();
    if (language == QLatin1String("en"))
        return isBritishLocale() ? QStringLiteral("en-GB") : QStringLiteral("en-US");
    static const QList<std::pair<QString, QString>> codes = {
        {QStringLiteral("de"), QStringLiteral("de-DE")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("ja"), QStringLiteral("ja-JA")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")},
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-CN")},
        {QStringLiteral("zh-Hant"), QStringLiteral("zh-TW")},
    };
    for (const auto &[name, code] : codes) {
        if (language == name)
            return code;
    }
    // Reached for an empty language or one whose name is not exactly in the table.
    return QStringLiteral("en-US");
}

QString QCUtils::macAddress()
{
    return macAddressUnderRoot(QStringLiteral("/"));
}

QString QCUtils::macAddressUnderRoot(const QString &root)
{
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QString interface = defaultRouteInterface(base + QStringLiteral("proc/net/route"));
    // The name becomes a folder in the path below, so one with a slash, which would lead to
    // another folder, is treated like a missing route.
    if (interface.isEmpty() || interface.contains(QLatin1Char('/')))
        return QString::fromLatin1(kNoAddress);
    const QString folder = base + QStringLiteral("sys/class/net/") + interface;
    // ARPHRD_ETHER: wired and wireless Ethernet.
    if (readLine(folder + QStringLiteral("/type")) != QLatin1String("1"))
        return QString::fromLatin1(kNoAddress);
    // An address that does not have six parts leaves all the bytes zero, and a part that is not
    // hexadecimal or exceeds 0xff becomes zero by itself. An Ethernet interface therefore always
    // yields six pairs of digits, "00:00:00:00:00:00" when nothing could be read.
    quint8 bytes[6] = {0, 0, 0, 0, 0, 0};
    const QStringList parts = readLine(folder + QStringLiteral("/address")).split(QLatin1Char(':'));
    if (parts.size() == 6) {
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            const uint byte = parts.at(i).toUInt(&ok, 16);
            bytes[i] = ok && byte <= 0xff ? quint8(byte) : 0;
        }
    }
    QStringList hex;
    for (quint8 byte : bytes)
        hex.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    return hex.join(QLatin1Char(':'));
}

QString QCUtils::machineName()
{
    QFile info(QStringLiteral("/etc/machine-info"));
    if (info.open(QIODevice::ReadOnly)) {
        QTextStream in(&info);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
                continue;
            QString name = line.mid(int(qstrlen("PRETTY_HOSTNAME=")));
            // Quotes are taken off only as a matching pair, and the size test keeps a lone quote
            // from counting as its own partner. A name left empty by this is passed over, and the
            // search goes on with the next line.
            if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\''))) && name.endsWith(name.front()))
                name = name.mid(1, name.size() - 2);
            if (!name.isEmpty())
                return name;
        }
    }
    return QSysInfo::machineHostName();
}

std::pair<double, QString> QCUtils::scaledDataSize(double bytes)
{
    double value = bytes;
    QString unit = QStringLiteral("bytes");
    if (value > 1024.0) {
        value /= 1024.0;
        unit = QStringLiteral("KB");
        if (value > 1024.0) {
            value /= 1024.0;
            unit = QStringLiteral("MB");
            // The first two steps need more than 1024, this one 1024 or more: 1048576 bytes stay
            // at 1024 KB, while 1073741824 bytes come down to 1 GB.
            if (value >= 1024.0) {
                value /= 1024.0;
                unit = QStringLiteral("GB");
            }
        }
    }
    return {value, unit};
}

QString QCUtils::dataSizeToString(double bytes)
{
    const auto [value, unit] = scaledDataSize(bytes);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(unit);
}

QString QCUtils::latitudeToStr(double degrees)
{
    return coordinateText(degrees, degrees > 0 ? QLatin1Char('N') : QLatin1Char('S'));
}

QString QCUtils::longitudeToStr(double degrees)
{
    return coordinateText(degrees, degrees > 0 ? QLatin1Char('E') : QLatin1Char('W'));
}

QString QCUtils::makerServiceAddress(const QString &configured)
{
    QString address = configured.trimmed();
    if (address.isEmpty())
        return address;
    if (!address.contains(QStringLiteral("://")))
        address.prepend(QStringLiteral("https://"));
    // Callers append a path that begins with a slash, so none may be left at the end.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QUrl QCUtils::launchMetricURL(const QString &configuredService, unsigned numJobs)
{
    const QString service = makerServiceAddress(configuredService);
    if (service.isEmpty())
        return {};
    const QUrl base(service + QStringLiteral("/updateMetric.php"), QUrl::StrictMode);
    // A service with a query or fragment is refused because the appended path would land inside
    // it: "host?a=1" would give the query "a=1/updateMetric.php". The host test catches input such
    // as a bare "/", which makerServiceAddress reduces to "https:".
    if (!base.isValid() || base.host().isEmpty() || !base.query().isEmpty() || !base.fragment().isEmpty())
        return {};
    // The hardware address comes escaped for a query already (a blank as "%20"):
    // each value is escaped here from its plain text, once.
    const QString uniqueID = QUrl::fromPercentEncoding(macAddress().toUtf8());
    const QString version = BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString() + QLatin1Char('.')
        + BundleInfo::value(QStringLiteral("CFBundleVersion")).toString();
    const QList<std::pair<const char *, QString>> query = {
        {"locale", langCode()},
        {"num_jobs", QString::number(numJobs)},
        {"unique_id", uniqueID},
        {"vers", version},
    };
    QByteArray encoded;
    for (const auto &[key, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += key;
        encoded += '=';
        // Encoding turns an '&' or '=' within a value into an escape, so it cannot split the
        // query. The blank that stands for no hardware address comes out as "%20"; had it not been
        // decoded above, it would be "%2520".
        encoded += QUrl::toPercentEncoding(value, ":");
    }
    QUrl url = base;
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}
