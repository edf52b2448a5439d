#pragma once

#include "auth/QGAuthenticationManager.h"

#include <QPointer>

// Signs the services in with the user name and password, one service after
// the other, sending the captcha answer when the service asked for one. A
// bare account name ("alice") becomes the account's e-mail address, found
// among the authors of the documents feed.
class QGClientLoginAuthenticationManager : public QGAuthenticationManager {
    Q_OBJECT
public:
    static QStringList keyPathsForValuesAffectingHasAuthenticationValues()
    {
        return {QStringLiteral("username"), QStringLiteral("password")};
    }

    void loginToServices(const QList<GDataServiceBase *> &services) override;
    // Forgets each service's credentials and token.
    void logoutFromServices(const QList<GDataServiceBase *> &services) override;
    bool hasAuthenticationValues() const override { return !username().isEmpty() && !password().isEmpty(); }

    // The services still to sign in, in order.
    QList<GDataServiceBase *> servicesToAuthenticate() const;

private:
    friend class QGAuthenticationManager;
    QGClientLoginAuthenticationManager() = default;

    void loginToNextService();
    GDataServiceBase *nextServiceToAuthenticate() const;
    void loginToService(GDataServiceBase *service);
    void serviceAuthenticated(GDataServiceBase *service, const QCError &error);
    // Completes a bare account name from the documents feed's authors.
    void fetchAccountAddress();
    void accountAddressFetched(const QList<QString> &authorEmails, const QCError &error);

    QList<QPointer<GDataServiceBase>> m_servicesToAuthenticate;
};
