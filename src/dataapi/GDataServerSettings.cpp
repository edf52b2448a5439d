/*
 * Works out the root addresses that requests are built from, choosing at call time between fixed
 * public roots and a private server named in the defaults. Nothing is remembered between calls, so
 * a changed default shows in the next answer. The feeds and uploads roots can also be worked out
 * through a caller's reader, which applies the same rules to values not stored; their plain forms
 * pass a reader of the program's defaults. The remaining roots and the origin check go by the
 * stored defaults.
 */
#include "dataapi/GDataServerSettings.h"

#include "foundation/QCURLRequest.h"
#include "platform/UserDefaults.h"

namespace {

const QString kUsePrivateServer = QStringLiteral("QGUsePrivateServer");
const QString kPrivateServerAddress = QStringLiteral("QGPrivateServerAddress");
const QString kUsePrivateUploadServer = QStringLiteral("QGUsePrivateUploadServer");
const QString kPrivateUploadServerAddress = QStringLiteral("QGPrivateUploadServerAddress");

QString withSlash(QString address)
{
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address;
}

// "scheme://host:port/" of the private feed server.
QString privateHostRoot()
{
    const QUrl url(UserDefaults::standard().stringForKey(kPrivateServerAddress));
    return url.resolved(QUrl(QStringLiteral("/"))).toString();
}

// The program's own defaults.
QVariant standardSetting(const QString &key)
{
    return UserDefaults::standard().objectForKey(key);
}

} // namespace

bool GDataServerSettings::usesPrivateServer()
{
    return usesPrivateServer(standardSetting);
}

bool GDataServerSettings::usesPrivateServer(const SettingReader &setting)
{
    // The switch alone is not enough: with no address set, the public roots stay in use.
    return UserDefaults::boolValue(setting(kUsePrivateServer)) && !UserDefaults::stringValue(setting(kPrivateServerAddress)).isEmpty();
}

bool GDataServerSettings::usesPrivateUploadServer()
{
    return usesPrivateUploadServer(standardSetting);
}

bool GDataServerSettings::usesPrivateUploadServer(const SettingReader &setting)
{
    return UserDefaults::boolValue(setting(kUsePrivateUploadServer))
        && !UserDefaults::stringValue(setting(kPrivateUploadServerAddress)).isEmpty();
}

QString GDataServerSettings::publicDocsRoot()
{
    return QStringLiteral("https://docs.google.com/feeds/");
}

QString GDataServerSettings::serviceRootURLString()
{
    return serviceRootURLString(standardSetting);
}

QString GDataServerSettings::serviceRootURLString(const SettingReader &setting)
{
    if (usesPrivateServer(setting))
        return withSlash(UserDefaults::stringValue(setting(kPrivateServerAddress)));
    return publicDocsRoot();
}

QString GDataServerSettings::uploadServiceRootURLString()
{
    return uploadServiceRootURLString(standardSetting);
}

QString GDataServerSettings::uploadServiceRootURLString(const SettingReader &setting)
{
    if (usesPrivateUploadServer(setting))
        return withSlash(UserDefaults::stringValue(setting(kPrivateUploadServerAddress)));
    return publicDocsRoot();
}

QString GDataServerSettings::accountsRootURLString()
{
    if (usesPrivateServer())
        return privateHostRoot() + QStringLiteral("accounts/");
    return QStringLiteral("https://www.google.com/accounts/");
}

QString GDataServerSettings::contactsRootURLString()
{
    if (usesPrivateServer())
        return privateHostRoot() + QStringLiteral("m8/feeds/");
    return QStringLiteral("https://www.google.com/m8/feeds/");
}

QString GDataServerSettings::spreadsheetsRootURLString()
{
    // Unlike the sign-in and contacts roots, this is the private feeds address itself, not a path
    // of its own under that host.
    if (usesPrivateServer())
        return serviceRootURLString();
    return QStringLiteral("https://spreadsheets.google.com/feeds/");
}

QString GDataServerSettings::OAuthRootURLString()
{
    if (usesPrivateServer())
        return privateHostRoot() + QStringLiteral("o/oauth2/");
    return QStringLiteral("https://accounts.google.com/o/oauth2/");
}

bool GDataServerSettings::isConfiguredOrigin(const QUrl &url)
{
    // An address without a host, such as a relative one, has no origin to compare and is refused
    // before the roots are read.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString origin = QCURLRequest::originOf(url);
    // Each root is read from the defaults only when the ones before it did
    // not match: most requests go to the service root, the first.
    QString (*const roots[])() = {serviceRootURLString, uploadServiceRootURLString, accountsRootURLString, contactsRootURLString,
        spreadsheetsRootURLString, OAuthRootURLString};
    for (const auto root : roots) {
        if (QCURLRequest::originOf(QUrl(root())) == origin)
            return true;
    }
    return false;
}
