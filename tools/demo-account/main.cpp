// Remembers an account as Cordwyn does when the user signs in with "Keep me
// logged in": the account name and the server in Cordwyn's settings, the
// server in the helper's settings and the password in the keychain (the
// desktop's Secret Service, else the private file under the data folder).
// The demo runs it in its own home before it starts the programs.
#include "auth/EMKeychainProxy.h"
#include "platform/UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Remembers an account for Cordwyn and Cordwyn Tarndisk."));
    parser.addHelpOption();
    const QCommandLineOption feeds(QStringLiteral("feeds"), QStringLiteral("The server's feeds root (http://host:port/feeds/)."),
                                   QStringLiteral("url"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("The account name."), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("The account's password."), QStringLiteral("password"));
    parser.addOptions({feeds, account, password});
    parser.process(app);

    const QUrl feedsURL(parser.value(feeds));
    if (!feedsURL.isValid() || !feedsURL.scheme().startsWith(QLatin1String("http")) || parser.value(account).isEmpty()
        || parser.value(password).isEmpty()) {
        std::fputs("cordwyn-demo-account: --feeds http(s)://..., --account and --password are required\n", stderr);
        return 2;
    }

    const QVariantMap server = {
        {QStringLiteral("QGUsePrivateServer"), true},
        {QStringLiteral("QGPrivateServerAddress"), feedsURL.toString()},
        {QStringLiteral("QGUsePrivateUploadServer"), true},
        {QStringLiteral("QGPrivateUploadServerAddress"), feedsURL.toString()},
    };
    UserDefaults &cordwyn = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    UserDefaults &helper = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain));
    for (auto it = server.cbegin(); it != server.cend(); ++it) {
        cordwyn.setValue(it.key(), it.value());
        helper.setValue(it.key(), it.value());
    }
    // Feedback and crash reports go to the same service, which records them.
    QUrl service = feedsURL;
    service.setPath(QString());
    cordwyn.setValue(QStringLiteral("QCScoutSubmitHost"), service.toString(QUrl::RemoveQuery | QUrl::RemoveFragment));
    cordwyn.setValue(QStringLiteral("QGUsername"), parser.value(account));
    cordwyn.setValue(QStringLiteral("QGKeepLoggedIn"), true);
    // The demo shows the window at once: the agreement counts as read.
    cordwyn.setValue(QStringLiteral("QGAccpetedEULAVersion"), CORDWYN_EULA_VERSION);
    cordwyn.synchronize();
    helper.synchronize();

    if (!EMKeychainProxy::sharedProxy().addGenericKeychainItemForService(QGKeychainLoginServiceName, parser.value(account),
                                                                         parser.value(password))) {
        std::fputs("cordwyn-demo-account: the password could not be stored in the keychain\n", stderr);
        return 1;
    }
    return 0;
}
