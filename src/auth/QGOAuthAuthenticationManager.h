#pragma once

#include "auth/QGAuthenticationManager.h"

#include <QPointer>

#include <memory>

class GDataEntryDocListMetadata;
class GDataOAuthAuthentication;
class GDataOAuthTokenStore;

// Signs the services in with OAuth 2: a token kept in the keychain is used
// when there is one and the account is known; otherwise the authorize page
// opens in the user's browser and its answer comes back on loopback. The
// account's e-mail address, read from its metadata entry, becomes the user
// name. Signing out forgets the token here and revokes it at the service.
class QGOAuthAuthenticationManager : public QGAuthenticationManager {
    Q_OBJECT
public:
    // This client's registration with the service's OAuth endpoints.
    static QString clientID() { return QStringLiteral("cordwyn-desktop"); }
    static QString clientSecret() { return QStringLiteral("cordwyn-desktop-secret"); }

    static QStringList keyPathsForValuesAffectingHasAuthenticationValues() { return {QStringLiteral("authenticationValues")}; }

    void loginToServices(const QList<GDataServiceBase *> &services) override;
    void logoutFromServices(const QList<GDataServiceBase *> &services) override;
    bool hasAuthenticationValues() const override { return m_authenticationValues && !username().isNull(); }
    bool hasDefaultUserInterface() const override { return true; }
    // True while the browser's sign-in is awaited.
    bool defaultUserInterfaceIsVisible() const override { return m_defaultUserInterfaceIsVisible; }

    std::shared_ptr<GDataOAuthAuthentication> authenticationValues() const { return m_authenticationValues; }
    void setAuthenticationValues(const std::shared_ptr<GDataOAuthAuthentication> &values);

    // The keychain name of the token: "<application name> :<service classes>",
    // over the services whose class has a service root; empty without an
    // application name or services.
    QString appServiceNameForApplicationName(const QString &applicationName, const QList<GDataServiceBase *> &services) const;
    static QString authorizationScopeForService(const GDataServiceBase *service);
    // The services' scopes joined by blanks; empty for no services.
    static QString authorizationScopeForServices(const QList<GDataServiceBase *> &services);

    // Where tokens are kept: the keychain unless another store is set.
    std::shared_ptr<GDataOAuthTokenStore> tokenStore() const { return m_tokenStore; }
    void setTokenStore(std::shared_ptr<GDataOAuthTokenStore> store) { m_tokenStore = std::move(store); }

    QList<GDataServiceBase *> servicesToAuthenticate() const;

signals:
    void authenticationValuesChanged();

private:
    friend class QGAuthenticationManager;
    QGOAuthAuthenticationManager();

    void setDefaultUserInterfaceIsVisible(bool visible);
    void signInFinished(const std::shared_ptr<GDataOAuthAuthentication> &auth, const QCError &error);
    void accountMetadataFetched(const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error);
    void authorizeServices(const QList<GDataServiceBase *> &services);

    QList<QPointer<GDataServiceBase>> m_servicesToAuthenticate;
    std::shared_ptr<GDataOAuthAuthentication> m_authenticationValues;
    // The browser sign-in under way.
    std::shared_ptr<GDataOAuthAuthentication> m_signIn;
    QString m_keychainName;
    bool m_defaultUserInterfaceIsVisible = false;
    std::shared_ptr<GDataOAuthTokenStore> m_tokenStore;
};
