/*
 * Works as a queue driven by replies: loginToServices fills it and starts the first service, and
 * serviceAuthenticated takes out the service that answered and starts the next. Once the queue is
 * empty, a user name that is not yet an e-mail address takes a detour through the documents feed
 * before success is posted. Every reply goes through loginContinuation(), so it acts on the main
 * thread and is dropped once a later login or logout has begun. The first error ends the login.
 */
#include "auth/QGClientLoginAuthenticationManager.h"

#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "platform/UserDefaults.h"

QList<GDataServiceBase *> QGClientLoginAuthenticationManager::servicesToAuthenticate() const
{
    return liveServices(m_servicesToAuthenticate);
}

void QGClientLoginAuthenticationManager::loginToServices(const QList<GDataServiceBase *> &services)
{
    // Entries left by an earlier login must go, or their services would be signed in along with
    // the new ones.
    m_servicesToAuthenticate.clear();
    // Nothing to send: the login fails now rather than waiting for ever.
    if (username().isEmpty() || password().isEmpty()) {
        postAuthenticationFailed(missingCredentialsError());
        return;
    }
    for (GDataServiceBase *service : services)
        m_servicesToAuthenticate.append(service);
    loginToNextService();
}

// Only looks at the head of the queue. The entry stays there until serviceAuthenticated removes
// it, so a service whose request is under way still counts as waiting.
GDataServiceBase *QGClientLoginAuthenticationManager::nextServiceToAuthenticate() const
{
    const QList<GDataServiceBase *> services = servicesToAuthenticate();
    return services.isEmpty() ? nullptr : services.first();
}

void QGClientLoginAuthenticationManager::loginToNextService()
{
    if (GDataServiceBase *service = nextServiceToAuthenticate())
        loginToService(service);
}

void QGClientLoginAuthenticationManager::loginToService(GDataServiceBase *service)
{
    service->setUserCredentialsWithUsername(username(), password());
    // Both halves are needed: a token whose picture has not been answered yet is not sent.
    if (!captchaToken().isEmpty() && !captchaAnswer().isEmpty()) {
        // The token is a credential of its own: the log names only the answer.
        QCLOG(1, QStringLiteral("Loging in with Captcha Token:<hidden> Answer: %1").arg(captchaAnswer()));
        service->setCaptchaToken(captchaToken(), captchaAnswer());
    }
    QPointer<GDataServiceBase> guard(service);
    // The continuation is made as the request starts, which ties the reply to this login. The
    // reply may come on another thread, so the outer callable only hands the work over. The guard
    // turns null if the service is destroyed in the meantime.
    service->authenticateWithDelegate(nullptr, [this, continueLogin = loginContinuation(), guard](const GDataServiceTicketPtr &, const QCError &error) {
        continueLogin([this, guard, error] { serviceAuthenticated(guard, error); });
    });
}

// The service is null when it was destroyed before its reply was handled, so it is only compared
// here and not used.
void QGClientLoginAuthenticationManager::serviceAuthenticated(GDataServiceBase *service, const QCError &error)
{
    if (error) {
        // The remaining services are not tried.
        m_servicesToAuthenticate.clear();
        postAuthenticationFailed(error);
        return;
    }
    // The answer has served its purpose. With both values empty, loginToService sends no captcha
    // to the next service.
    setCaptchaToken(QString());
    setCaptchaAnswer(QString());
    // Destroyed services are dropped too. With A and B queued and B already gone, A's reply
    // empties the queue and the login moves on instead of waiting for B.
    m_servicesToAuthenticate.removeIf([service](const QPointer<GDataServiceBase> &entry) { return !entry || entry == service; });
    if (!m_servicesToAuthenticate.isEmpty()) {
        loginToNextService();
        return;
    }
    if (QCStringExtensions::isValidEmail(username())) {
        postAuthenticationSucceeded();
        return;
    }
    fetchAccountAddress();
}

void QGClientLoginAuthenticationManager::fetchAccountAddress()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(dataLayer.rootDocsFeedURL());
    // The authors belong to the feed itself, so no documents are requested.
    query.setMaxResults(0);
    dataLayer.docsService()->fetchFeedWithQuery(query, nullptr, [this, continueLogin = loginContinuation()](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
        QList<QString> emails;
        if (feed) {
            for (const GDataPerson &author : feed->authors())
                emails.append(author.email());
        }
        // The request's own error wins. A reply with neither feed nor error becomes an error as
        // well, so accountAddressFetched sees an empty list only when a feed really arrived
        // without authors.
        QCError failure = error;
        if (!failure && !feed)
            failure = QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {{NSLocalizedDescriptionKey, tr("The documents feed answer is empty")}});
        continueLogin([this, emails, failure] { accountAddressFetched(emails, failure); });
    });
}

void QGClientLoginAuthenticationManager::accountAddressFetched(const QList<QString> &authorEmails, const QCError &error)
{
    if (error) {
        postAuthenticationFailed(error);
        return;
    }
    // The "@" makes the whole account name match: "alice" gives "alice@", which fits an address
    // starting "Alice@" but not one starting "alicia@". The first match is taken. Without a match
    // the bare name stays and the login still succeeds.
    const QString prefix = username() + QLatin1Char('@');
    for (const QString &email : authorEmails) {
        if (!email.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        setUsername(email);
        if (UserDefaults::standard().boolForKey(QGKeepLoggedIn)) {
            if (auto *controller = authenticationController())
                controller->authenticationManagerShouldPersistUsername(email);
        }
        break;
    }
    postAuthenticationSucceeded();
}

// Clears what the services hold. The user name and password kept in this manager are left alone.
void QGClientLoginAuthenticationManager::logoutFromServices(const QList<GDataServiceBase *> &services)
{
    m_servicesToAuthenticate.clear();
    for (GDataServiceBase *service : services) {
        service->setUserCredentialsWithUsername(QString(), QString());
        // Without its token the service can no longer speak for the account.
        service->setAuthToken(QString());
        service->setCaptchaToken(QString(), QString());
    }
}
