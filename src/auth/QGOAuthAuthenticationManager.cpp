/*
 * A login takes one of two paths. A usable kept token is handed to the services at once; otherwise
 * a browser sign-in starts, signInFinished stores its token, and accountMetadataFetched learns the
 * account's address before success is posted. The services share one authentication object, which
 * logging out relies on when it revokes the token. The keychain name worked out at the start of a
 * login is reused by the later steps, and their replies pass through loginContinuation(), so those
 * of an abandoned login do nothing.
 */
#include "auth/QGOAuthAuthenticationManager.h"

#include "auth/QGKeychainOAuthTokenStore.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataOAuthAuthentication.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"

#include <QDesktopServices>

QGOAuthAuthenticationManager::QGOAuthAuthenticationManager()
    : m_tokenStore(std::make_shared<QGKeychainOAuthTokenStore>())
{
    // The authorize page opens in the desktop's browser unless something else
    // (a test) shows it.
    if (!GDataOAuthAuthentication::hasBrowserHandler())
        GDataOAuthAuthentication::setBrowserHandler([](const QUrl &url) { QDesktopServices::openUrl(url); });
}

void QGOAuthAuthenticationManager::setAuthenticationValues(const std::shared_ptr<GDataOAuthAuthentication> &values)
{
    // Compares the pointers, not the tokens: a change inside the same object sends no signal.
    if (m_authenticationValues == values)
        return;
    m_authenticationValues = values;
    emit authenticationValuesChanged();
    emit hasAuthenticationValuesChanged();
}

void QGOAuthAuthenticationManager::setDefaultUserInterfaceIsVisible(bool visible)
{
    // Callers may pass false without checking whether a sign-in was up; the signal is sent only on
    // a real change.
    if (m_defaultUserInterfaceIsVisible == visible)
        return;
    m_defaultUserInterfaceIsVisible = visible;
    emit defaultUserInterfaceIsVisibleChanged();
}

QList<GDataServiceBase *> QGOAuthAuthenticationManager::servicesToAuthenticate() const
{
    return liveServices(m_servicesToAuthenticate);
}

// Login and logout must come to the same name, or logging out would miss the stored token. The
// name therefore depends on the application name and on the documents services in the list. A list
// without any still gives a name, such as "Cordwyn :" for the application "Cordwyn".
QString QGOAuthAuthenticationManager::appServiceNameForApplicationName(const QString &applicationName,
                                                                      const QList<GDataServiceBase *> &services) const
{
    if (applicationName.isEmpty() || services.isEmpty())
        return QString();
    QStringList classNames;
    for (const GDataServiceBase *service : services) {
        // Only the documents service has a root address of its own.
        if (dynamic_cast<const GDataServiceGoogleDocs *>(service))
            classNames.append(QString::fromLatin1(service->metaObject()->className()));
    }
    return QStringLiteral("%1 :%2").arg(applicationName, classNames.join(QStringLiteral(", ")));
}

// An empty result means the service is of none of the three known kinds;
// authorizationScopeForServices then leaves it out.
QString QGOAuthAuthenticationManager::authorizationScopeForService(const GDataServiceBase *service)
{
    if (dynamic_cast<const GDataServiceGoogleDocs *>(service))
        return GDataServiceGoogleDocs::authorizationScope();
    if (dynamic_cast<const GDataServiceGoogleSpreadsheet *>(service))
        return GDataServiceGoogleSpreadsheet::authorizationScope();
    if (dynamic_cast<const GDataServiceGoogleContact *>(service))
        return GDataServiceGoogleContact::authorizationScope();
    return QString();
}

QString QGOAuthAuthenticationManager::authorizationScopeForServices(const QList<GDataServiceBase *> &services)
{
    QStringList scopes;
    for (const GDataServiceBase *service : services) {
        const QString scope = authorizationScopeForService(service);
        if (!scope.isEmpty())
            scopes.append(scope);
    }
    return scopes.join(QLatin1Char(' '));
}

// Hands out whatever m_authenticationValues holds, so setAuthenticationValues has to run first.
// The services share the object rather than getting copies.
void QGOAuthAuthenticationManager::authorizeServices(const QList<GDataServiceBase *> &services)
{
    for (GDataServiceBase *service : services)
        service->setAuthorizer(m_authenticationValues);
}

void QGOAuthAuthenticationManager::loginToServices(const QList<GDataServiceBase *> &services)
{
    // Kept in a member because signInFinished and accountMetadataFetched save the token under the
    // same name.
    m_keychainName = appServiceNameForApplicationName(applicationName(), services);
    const QString scope = authorizationScopeForServices(services);
    std::shared_ptr<GDataOAuthAuthentication> stored;
    if (!m_keychainName.isEmpty())
        stored = GDataOAuthAuthentication::authForGoogleFromKeychainForName(m_keychainName, clientID(), clientSecret(), scope, m_tokenStore);
    // A null user name means the account is not known. The browser path is then taken even with a
    // good token, because it is the one that fetches the address.
    if (stored && stored->canAuthorize() && !username().isNull()) {
        setAuthenticationValues(stored);
        authorizeServices(services);
        postAuthenticationSucceeded();
        return;
    }

    m_servicesToAuthenticate.clear();
    for (GDataServiceBase *service : services)
        m_servicesToAuthenticate.append(service);
    // m_signIn marks the sign-in that is currently awaited; the callback compares against it.
    m_signIn = std::make_shared<GDataOAuthAuthentication>(clientID(), clientSecret(), scope);
    setDefaultUserInterfaceIsVisible(true);
    // The callback holds only a weak reference, so it does not keep the sign-in alive. An answer
    // counts only while its object is still m_signIn, which rules out one that was replaced or
    // given up.
    std::weak_ptr<GDataOAuthAuthentication> weak = m_signIn;
    m_signIn->signInWithDelegate(nullptr, [this, weak, continueLogin = loginContinuation()](GDataOAuthAuthentication *, const QCError &error) {
        continueLogin([this, weak, error] {
            if (auto auth = weak.lock(); auth && auth == m_signIn)
                signInFinished(auth, error);
        });
    });
}

void QGOAuthAuthenticationManager::signInFinished(const std::shared_ptr<GDataOAuthAuthentication> &auth, const QCError &error)
{
    // The caller's locked pointer keeps auth alive past this reset.
    m_signIn.reset();
    // Whatever the outcome, nothing waits for the browser any more.
    setDefaultUserInterfaceIsVisible(false);
    // Read before the queue is cleared, because the services still have to be authorized below.
    const QList<GDataServiceBase *> services = servicesToAuthenticate();
    m_servicesToAuthenticate.clear();
    if (error) {
        postAuthenticationFailed(error);
        return;
    }
    // The order matters: authorizeServices reads the member set here, and the metadata request
    // below comes after the services have their authorizer.
    setAuthenticationValues(auth);
    authorizeServices(services);
    // The address is not known yet; accountMetadataFetched saves the token again once it is.
    if (!m_keychainName.isEmpty())
        auth->saveParamsToKeychainForName(m_keychainName, m_tokenStore);

    QGDataLayer::sharedDataLayer().docsService()->fetchEntryWithURL(
        GDataServiceGoogleDocs::metadataEntryURLForUserID(kGDataServiceDefaultUser), nullptr,
        [this, continueLogin = loginContinuation()](const GDataServiceTicketPtr &, const GDataEntryPtr &entry, const QCError &fetchError) {
            // The cast gives null for a missing entry and for one of another type. Both become an
            // error below, so accountMetadataFetched can use the entry without a null check once
            // it has ruled out an error.
            auto metadata = std::dynamic_pointer_cast<GDataEntryDocListMetadata>(entry);
            QCError failure = fetchError;
            if (!failure && !metadata)
                failure = QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                  {{NSLocalizedDescriptionKey, tr("The account metadata answer is empty")}});
            continueLogin([this, metadata, failure] { accountMetadataFetched(metadata, failure); });
        });
}

void QGOAuthAuthenticationManager::accountMetadataFetched(const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error)
{
    if (error) {
        postAuthenticationFailed(error);
        return;
    }
    const QList<GDataPerson> authors = entry->authors();
    const QString email = authors.isEmpty() ? QString() : authors.first().email();
    // Without the account's address there is no library folder to keep.
    if (email.isEmpty()) {
        postAuthenticationFailed(QCError(kGDataServiceErrorDomain, kGDataCouldNotParseError,
                                         {{NSLocalizedDescriptionKey, tr("The account metadata names no e-mail address")}}));
        return;
    }
    QGDataLayer::sharedDataLayer().setAccountMetadataEntry(entry);
    setUsername(email);
    // The second save adds the address to the token stored by signInFinished.
    if (m_authenticationValues && !m_keychainName.isEmpty()) {
        m_authenticationValues->setUserEmail(email);
        m_authenticationValues->saveParamsToKeychainForName(m_keychainName, m_tokenStore);
    }
    // Done whatever QGKeepLoggedIn says, unlike in the ClientLogin scheme.
    if (auto *controller = authenticationController())
        controller->authenticationManagerShouldPersistUsername(email);
    postAuthenticationSucceeded();
}

// Gives up a pending sign-in even when there are no services. The rest needs the list, both for
// the keychain name and for the authorizer to revoke.
void QGOAuthAuthenticationManager::logoutFromServices(const QList<GDataServiceBase *> &services)
{
    // A browser sign-in still awaited is given up.
    m_signIn.reset();
    m_servicesToAuthenticate.clear();
    setDefaultUserInterfaceIsVisible(false);
    if (services.isEmpty())
        return;
    const QString name = appServiceNameForApplicationName(applicationName(), services);
    if (!name.isEmpty())
        GDataOAuthAuthentication::removeParamsFromKeychainForName(name, m_tokenStore);
    // Has to be read before the loop below clears the authorizers. Asking the first service is
    // enough, since authorizeServices gives them all the same object.
    if (auto auth = std::dynamic_pointer_cast<GDataOAuthAuthentication>(services.first()->authorizer())) {
        // The authentication stays alive until the service has heard of the revocation.
        GDataOAuthAuthentication::revokeTokenForGoogleAuthentication(auth.get(), [auth](GDataOAuthAuthentication *, const QCError &) {});
    }
    for (GDataServiceBase *service : services)
        service->setAuthorizer(nullptr);
    setAuthenticationValues(nullptr);
}
