#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// Where each service lives. By default the public service; the private-server
// defaults ("QGUsePrivateServer" with "QGPrivateServerAddress", ending in
// "/feeds/", and "QGUsePrivateUploadServer" with "QGPrivateUploadServerAddress")
// move the feeds and the uploads elsewhere. The sign-in, contacts and
// spreadsheet roots follow the private feed server's host when it is on.
class GDataServerSettings {
public:
    // The feeds root, ending in "/feeds/".
    static QString serviceRootURLString();
    // The root uploads are posted under, ending in "/feeds/".
    static QString uploadServiceRootURLString();
    // The sign-in root, ending in "/accounts/".
    static QString accountsRootURLString();
    // The contacts root, ending in "/m8/feeds/".
    static QString contactsRootURLString();
    // The spreadsheets feeds root, ending in "/feeds/".
    static QString spreadsheetsRootURLString();
    // The OAuth 2 endpoints' root, ending in "/o/oauth2/".
    static QString OAuthRootURLString();

    // Whether the address lies on one of the servers set above (same scheme,
    // host and port as a root): the only places the account's credentials,
    // and any request the services make, may go.
    static bool isConfiguredOrigin(const QUrl &url);

    static bool usesPrivateServer();
    static bool usesPrivateUploadServer();

    // The feeds and uploads roots other values of the four settings give
    // (the ones above read the program's defaults), each value as `setting`
    // answers it by key: what a change of them would move.
    using SettingReader = std::function<QVariant(const QString &key)>;
    static QString serviceRootURLString(const SettingReader &setting);
    static QString uploadServiceRootURLString(const SettingReader &setting);
    static bool usesPrivateServer(const SettingReader &setting);
    static bool usesPrivateUploadServer(const SettingReader &setting);

    // The public service's roots (deployment values).
    static QString publicDocsRoot();
};
