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

} // namespace

bool GDataServerSettings::usesPrivateServer()
{
    return UserDefaults::standard().boolForKey(kUsePrivateServer)
        && !UserDefaults::standard().stringForKey(kPrivateServerAddress).isEmpty();
}

bool GDataServerSettings::usesPrivateUploadServer()
{
    return UserDefaults::standard().boolForKey(kUsePrivateUploadServer)
        && !UserDefaults::standard().stringForKey(kPrivateUploadServerAddress).isEmpty();
}

QString GDataServerSettings::publicDocsRoot()
{
    return QStringLiteral("https://docs.google.com/feeds/");
}

QString GDataServerSettings::serviceRootURLString()
{
    if (usesPrivateServer())
        return withSlash(UserDefaults::standard().stringForKey(kPrivateServerAddress));
    return publicDocsRoot();
}

QString GDataServerSettings::uploadServiceRootURLString()
{
    if (usesPrivateUploadServer())
        return withSlash(UserDefaults::standard().stringForKey(kPrivateUploadServerAddress));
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
