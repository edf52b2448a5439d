/*
 * Holds the account's credentials and login state and runs the part of signing in and out that
 * both authentication schemes share. An attempt starts in loginToServices; its outcome is posted
 * as a notification, which the constructor's observers turn into authenticationSucceeded or
 * authenticationFailedWithError. Those update the state, inform the controller, and load, keep or
 * clear the document list in the data layer. m_loginGeneration grows with each login and logout,
 * so queued work of an earlier attempt can be recognised and dropped. The shared manager is
 * created on first use from the stored authentication type.
 */
#include "auth/QGAuthenticationManager.h"

#include "auth/QGClientLoginAuthenticationManager.h"
#include "auth/QGOAuthAuthenticationManager.h"
#include "dataapi/GDataServiceBase.h"
#include "dataapi/GDataDefines.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

namespace {

QGAuthenticationManager *g_sharedManager = nullptr;

// A user-info dictionary as a log line shows it, with every value that could
// be a password or a token left out (a captcha's address holds its token).
QString describeForLog(const QVariantMap &userInfo)
{
    // Matched against the key, not the value, anywhere in the name and in any case: a key
    // "CaptchaToken" is hidden, and so is "author", because it contains "auth". A new kind of
    // secret needs a key that matches here, or its value is logged.
    static const QRegularExpression secret(QStringLiteral("passw|token|auth|secret|sid|captcha"), QRegularExpression::CaseInsensitiveOption);
    QStringList parts;
    for (auto it = userInfo.constBegin(); it != userInfo.constEnd(); ++it) {
        QString value;
        // The raw answer of a sign-in holds its tokens: only its size is shown.
        if (it.key() == kGDataServerErrorDataKey)
            value = QStringLiteral("<%1 bytes>").arg(it.value().toByteArray().size());
        else if (secret.match(it.key()).hasMatch())
            value = QStringLiteral("<hidden>");
        else if (it.value().canConvert<QString>())
            value = it.value().toString();
        else
            value = QStringLiteral("<%1>").arg(QString::fromLatin1(it.value().typeName()));
        // Key and value go in through one arg call, so a "%1" inside the key is not mistaken for a
        // place to fill.
        parts.append(QStringLiteral("%1 = %2").arg(it.key(), value));
    }
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral("; ")));
}

} // namespace

QGAuthenticationManager::QGAuthenticationManager()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGAuthenticationManagerAuthenticationSucceededNotificationName, nullptr,
                       [this](const Notification &) { authenticationSucceeded(); });
    // The error travels as a QVariant under the key that postAuthenticationFailed uses; without
    // that entry value() yields a default-constructed QCError.
    center.addObserver(this, QGAuthenticationManagerAuthenticationFailedNotificationName, nullptr, [this](const Notification &notification) {
        authenticationFailedWithError(notification.userInfo.value(QGAuthenticationManagerAuthenticationErrorKeyName).value<QCError>());
    });
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    // Calls loginToServices and not login, because login would set the retry count back to zero
    // and the retries would never run out.
    connect(m_retryTimer, &QTimer::timeout, this, [this] { loginToServices(QGDataLayer::sharedDataLayer().usedServices()); });
}

QGAuthenticationManager::~QGAuthenticationManager()
{
    // The observers captured this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---------------------------------------------------------------- class operations

QString QGAuthenticationManager::authenticationType()
{
    const QString type = UserDefaults::standard().stringForKey(QGAuthenticationType);
    return type.isEmpty() ? defaultAuthenticationType() : type;
}

void QGAuthenticationManager::setAuthenticationType(const QString &type)
{
    // Affects the next manager to be created. An existing shared manager stays as it is until
    // resetSharedAuthenticationManager has run.
    UserDefaults::standard().setValue(QGAuthenticationType, type);
}

bool QGAuthenticationManager::isClientLoginAuthentication()
{
    return authenticationType() == QLatin1String("ClientLogin");
}

bool QGAuthenticationManager::isOAuthAuthentication()
{
    return authenticationType() == QLatin1String("OAuth");
}

QGAuthenticationManager *QGAuthenticationManager::sharedAuthenticationManager()
{
    // The stored type is read only when there is no manager yet. An unknown type gives nullptr and
    // nothing is remembered, so the next call reads the setting again; callers have to expect
    // null.
    if (g_sharedManager)
        return g_sharedManager;
    if (isClientLoginAuthentication())
        g_sharedManager = new QGClientLoginAuthenticationManager;
    else if (isOAuthAuthentication())
        g_sharedManager = new QGOAuthAuthenticationManager;
    else
        return nullptr;
    SingletonRegistry::registerReset(&QGAuthenticationManager::resetSharedAuthenticationManager);
    // The engine asks who is signed in through the data layer. The hooks read
    // the current manager, so they never outlive it.
    QGDataLayer::setAccountNameSource([] { return g_sharedManager ? g_sharedManager->username() : QString(); });
    QGDataLayer::setLoggedInSource([] { return g_sharedManager && g_sharedManager->isLoggedIn(); });
    return g_sharedManager;
}

bool QGAuthenticationManager::sharedManagerHasAuthenticationValues()
{
    // Asking creates the shared manager if there is none yet.
    const QGAuthenticationManager *manager = sharedAuthenticationManager();
    return manager && manager->hasAuthenticationValues();
}

void QGAuthenticationManager::resetSharedAuthenticationManager()
{
    // The pointer is cleared before the destructor runs, so the data layer's hooks already see no
    // manager while it is being destroyed.
    delete std::exchange(g_sharedManager, nullptr);
}

// ---------------------------------------------------------------- properties

template <class T> static bool assign(T &field, const T &value)
{
    // Returns whether the value changed, so the setters emit only for real changes. QString treats
    // null and empty as equal, so going from one to the other counts as no change and leaves the
    // field as it was.
    if (field == value)
        return false;
    field = value;
    return true;
}

void QGAuthenticationManager::setApplicationName(const QString &name)
{
    if (assign(m_applicationName, name))
        emit applicationNameChanged();
}

void QGAuthenticationManager::setUsername(const QString &username)
{
    if (assign(m_username, username)) {
        emit usernameChanged();
        // Emitted on each change of the name, even if the combined answer stays the same;
        // listeners should read the value again.
        emit hasAuthenticationValuesChanged();
    }
}

void QGAuthenticationManager::setPassword(const QString &password)
{
    if (assign(m_password, password)) {
        emit passwordChanged();
        emit hasAuthenticationValuesChanged();
    }
}

void QGAuthenticationManager::setIsLoggedIn(bool loggedIn)
{
    if (assign(m_isLoggedIn, loggedIn))
        emit isLoggedInChanged();
}

void QGAuthenticationManager::setIsAuthenticating(bool authenticating)
{
    if (assign(m_isAuthenticating, authenticating))
        emit isAuthenticatingChanged();
}

void QGAuthenticationManager::setErrorString(const QString &text)
{
    // A null text (no error) and an empty one are told apart.
    if (m_errorString == text && m_errorString.isNull() == text.isNull())
        return;
    m_errorString = text;
    emit errorStringChanged();
}

void QGAuthenticationManager::setCaptchaToken(const QString &token)
{
    if (assign(m_captchaToken, token))
        emit captchaTokenChanged();
}

void QGAuthenticationManager::setCaptchaAnswer(const QString &answer)
{
    if (assign(m_captchaAnswer, answer))
        emit captchaAnswerChanged();
}

QGAuthenticationManagerControllerProtocol *QGAuthenticationManager::authenticationController() const
{
    // m_controllerIsObject tells a controller that was a QObject and is gone from one that never
    // was a QObject. The second kind cannot be checked, so it must be unset before it is
    // destroyed.
    if (m_controllerIsObject && !m_controllerObject)
        return nullptr;
    return m_controller;
}

void QGAuthenticationManager::setAuthenticationController(QGAuthenticationManagerControllerProtocol *controller)
{
    m_controller = controller;
    // The cast goes from the interface to a possible QObject side of the same object. It yields
    // null for a null controller too, and the getter then returns that null.
    m_controllerObject = dynamic_cast<QObject *>(controller);
    m_controllerIsObject = m_controllerObject != nullptr;
}

// ---------------------------------------------------------------- login and logout

void QGAuthenticationManager::login()
{
    // Continuations handed out for an earlier attempt carry the old number and will no longer run.
    ++m_loginGeneration;
    // A retry still waiting from the previous attempt would otherwise start a second login beside
    // this one.
    m_retryTimer->stop();
    setIsAuthenticating(true);
    setErrorString(QString());
    setIsLoggedIn(false);
    // Each login asked for anew gets the full number of retries; those started by the timer keep
    // counting.
    m_authenticationRetryCount = 0;
    loginToServices(QGDataLayer::sharedDataLayer().usedServices());
}

void QGAuthenticationManager::loginToServices(const QList<GDataServiceBase *> &)
{
}

void QGAuthenticationManager::logoutFromServices(const QList<GDataServiceBase *> &)
{
}

void QGAuthenticationManager::logoutRemovingCache(bool removeCache)
{
    // A login still under way ends here: its replies and retries are dropped.
    ++m_loginGeneration;
    m_retryTimer->stop();
    setIsAuthenticating(false);

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters())
        counters->savePhoneHomeAnalyticsInfo();
    // Must come before the list is cleared below. Nothing is saved when the cache is to be
    // removed, while the first list refresh is pending, or when there is no path to save to.
    if (!removeCache && !dataLayer.isFirstFileListRefresh() && !dataLayer.persistentDocListPath().isEmpty())
        dataLayer.saveDocList(dataLayer.persistentDocListPath());

    // Runs while the user name and password are still set; they are cleared only further down.
    logoutFromServices(dataLayer.usedServices());
    stopSyncManagerWhenLocal();
    dataLayer.clearDocListRemovingCache(removeCache);

    setUsername(QString());
    setPassword(QString());
    // The controller is fetched again before each call, since the call before may have led to its
    // destruction. The null text tells it that there is no user name to keep.
    if (auto *controller = authenticationController())
        controller->authenticationManagerShouldPersistUsername(QString());
    if (auto *controller = authenticationController())
        controller->authenticationManagerShouldPersistPassword(QString());
    setIsLoggedIn(false);
    if (auto *controller = authenticationController())
        controller->authenticationManagerLoggedOut();
    // Remembered in the settings so that a later offline login does not bring up the saved list of
    // an account that was logged out.
    UserDefaults::standard().setValue(QGLoggedOut, true);
}

void QGAuthenticationManager::logoutAfterAuthenticationError()
{
    // The logout clears both values, so they are copied first and put back afterwards. Only the
    // members are restored: the controller has been told to persist null for both and hears
    // nothing of the old values.
    const QString username = m_username;
    const QString password = m_password;
    logoutRemovingCache(false);
    setUsername(username);
    setPassword(password);
    setErrorString(badCredentialsMessage());
}

// ---------------------------------------------------------------- scheme reports

void QGAuthenticationManager::postAuthenticationSucceeded()
{
    // Ends in authenticationSucceeded through the observer added in the constructor.
    NotificationCenter::defaultCenter().post(QGAuthenticationManagerAuthenticationSucceededNotificationName, this);
}

void QGAuthenticationManager::postAuthenticationFailed(const QCError &error)
{
    NotificationCenter::defaultCenter().post(QGAuthenticationManagerAuthenticationFailedNotificationName, this,
                                             {{QGAuthenticationManagerAuthenticationErrorKeyName, QVariant::fromValue(error)}});
}

QCError QGAuthenticationManager::missingCredentialsError()
{
    // Shaped like a refusal from the service, with the reason under kGDataServiceErrorKey, the
    // entry that authenticationFailedWithError checks for a captcha request.
    return QCError(kGDataServiceErrorDomain, 403,
                   {{kGDataServiceErrorKey, QStringLiteral("BadAuthentication")},
                    {NSLocalizedDescriptionKey, tr("The email address or the password is empty.")}});
}

QList<GDataServiceBase *> QGAuthenticationManager::liveServices(const QList<QPointer<GDataServiceBase>> &services)
{
    QList<GDataServiceBase *> live;
    for (const auto &service : services) {
        // A service destroyed in the meantime has left a null pointer and is skipped; the order of
        // the rest is kept.
        if (service)
            live.append(service);
    }
    return live;
}

QGAuthenticationManager::LoginContinuation QGAuthenticationManager::loginContinuation() const
{
    // The returned function may outlive the manager, so it holds a guarded pointer and the
    // generation of the attempt it was made for. It has to be requested after login has raised the
    // number, or its work is dropped.
    QPointer<const QGAuthenticationManager> self(this);
    const quint64 generation = m_loginGeneration;
    return [self, generation](std::function<void()> work) {
        // The application object lives on the main thread for the whole run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, work = std::move(work)] {
                // Checked when the queued call runs on the main thread, not when it is posted. If
                // the continuation was made at generation 3 and a logout has since made it 4, the
                // work is dropped.
                if (self && self->m_loginGeneration == generation)
                    work();
            },
            Qt::QueuedConnection);
    };
}

// ---------------------------------------------------------------- outcomes

void QGAuthenticationManager::authenticationSucceeded()
{
    // State and error text are settled before the controller is called, so it sees a finished
    // login.
    setIsLoggedIn(true);
    setIsAuthenticating(false);
    setErrorString(QString());
    if (auto *controller = authenticationController())
        controller->authenticationManagerLoggedIn();

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (!QGDataLayer::isRemoteDataLayer()) {
        // The saved list is loaded, or its loading begun, before the sync manager starts.
        loadPersistedDocumentList();
        dataLayer.startSyncManager();
        if (QGEngineSyncManager *manager = dataLayer.syncManager())
            manager->verify();
    }
    dataLayer.fetchContactsFeed();
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters()) {
        // Saved counters are loaded first, and the new login date is then set on top of them.
        counters->loadPhoneHomeAnalyticsInfo();
        counters->setLastLoginDate(QDateTime::currentDateTimeUtc());
    }
    dataLayer.refreshAccountInfo();
    UserDefaults::standard().setValue(QGLoggedOut, false);
}

void QGAuthenticationManager::loadPersistedDocumentList()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // A list already in memory is left alone, so calling this again does not load it twice.
    if (dataLayer.docProxiesDictionary().isEmpty() && dataLayer.persistentDocListExists())
        dataLayer.loadDocList(dataLayer.persistentDocListPath());
    // Tested again because the load above may have filled the list by now. If it is still empty,
    // the saved properties are needed.
    if (dataLayer.docProxiesDictionary().isEmpty() && dataLayer.persistentPropertiesExist()) {
        // Loading the list reads the properties first (or beside it); they are read only once.
        if (!dataLayer.persistentPropertiesStore().isLoaded() && !dataLayer.persistentPropertiesBeingRead())
            dataLayer.loadPersistentProperties(dataLayer.persistentPropertiesPath());
        dataLayer.startPeristentPropertiesPeriodicallySaveTimer();
    }
}

void QGAuthenticationManager::stopSyncManagerWhenLocal()
{
    if (!QGDataLayer::isRemoteDataLayer())
        QGDataLayer::sharedDataLayer().stopSyncManager();
}

bool QGAuthenticationManager::shouldRetryAuthenticationAfterError(const QCError &error) const
{
    // Only a host that cannot be found is worth another try; other network errors end the login at
    // once. The count is compared before it is raised: with a maximum of 3, the first three
    // failures each start a retry and the fourth is final.
    return m_authenticationRetryCount < maxAuthenticationRetryCount() && error.domain() == NSURLErrorDomain
        && error.code() == QCURLErrorCannotFindHost;
}

QString QGAuthenticationManager::badCredentialsMessage()
{
    return tr("Login failed - Check your email and password");
}

QString QGAuthenticationManager::messageForError(const QCError &error)
{
    // Network errors are sorted out first, so their own description never reaches the user.
    if (error.domain() == NSURLErrorDomain)
        return tr("Login failed - Check your internet connection");
    const QVariantMap userInfo = error.userInfo();
    QString reason = userInfo.value(QStringLiteral("error")).toString();
    // The reason may stand under either spelling of the key; the lower-case one wins when it has
    // text.
    if (reason.isEmpty())
        reason = userInfo.value(QStringLiteral("Error")).toString();
    // Compared in lower case and as a part of the text, so "BadAuthentication" matches as well as
    // a longer reason containing it.
    if (reason.toLower().contains(QLatin1String("badauthentication")))
        return badCredentialsMessage();
    return tr("Login failed - %1").arg(error.localizedDescription());
}

void QGAuthenticationManager::authenticationFailedWithError(const QCError &error)
{
    QCLOG(2, QStringLiteral("Login Error: %1 UserInfo: %2")
                 .arg(QStringLiteral("%1 %2 \"%3\"").arg(error.domain()).arg(error.code()).arg(error.localizedDescription()),
                      describeForLog(error.userInfo())));

    if (shouldRetryAuthenticationAfterError(error)) {
        ++m_authenticationRetryCount;
        // Tries again after two seconds. Returning here leaves isAuthenticating true and the error
        // text unset, so the login still counts as running during the wait.
        m_retryTimer->start(2000);
        return;
    }
    setIsLoggedIn(false);
    setIsAuthenticating(false);

    const QVariantMap userInfo = error.userInfo();
    if (userInfo.value(kGDataServiceErrorKey).toString() == kGDataServiceErrorCaptchaRequired) {
        // With captchas suppressed the attempt ends quietly: the flags above are already reset,
        // but no error text is set and the controller is not called.
        if (m_suppressCaptcha)
            return;
        // The answer given was for the previous picture: the next attempt waits for a new one.
        setCaptchaAnswer(QString());
        // Kept so that it can go out together with the user's answer on the next attempt.
        setCaptchaToken(userInfo.value(kGDataServiceErrorCaptchaTokenKey).toString());
        if (auto *controller = authenticationController()) {
            // The document list stays untouched here, because the login is expected to go on once
            // the picture is answered.
            controller->authenticationManagerShouldDisplayCaptchaForError(error);
            return;
        }
        // Nobody can show the picture: the login ends with the service's reason.
    }

    // Set before the offline case is decided, so the message appears even when the saved list is
    // shown.
    setErrorString(messageForError(error));

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // All three conditions are needed: a network error, a saved list, and no logout since the last
    // successful login. A refusal by the service never shows the saved list.
    if (error.domain() == NSURLErrorDomain && dataLayer.persistentDocListExists()
        && !UserDefaults::standard().boolForKey(QGLoggedOut)) {
        // Offline: the saved list stands in until the network is back.
        if (!QGDataLayer::isRemoteDataLayer())
            loadPersistedDocumentList();
        // The controller is not told of a failed login in this case, and the contacts are kept.
        return;
    }

    // Synchronising stops before the list is emptied, in the same order as in logoutRemovingCache.
    stopSyncManagerWhenLocal();
    // False keeps the cache, so a failed login does not cost the user the saved data.
    dataLayer.clearDocListRemovingCache(false);
    dataLayer.clearContacts();
    // Called last, when flags, message and lists already show the failure.
    if (auto *controller = authenticationController())
        controller->authenticationManagerLoginFailedWithError(error);
}
