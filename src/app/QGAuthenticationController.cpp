/*
 * Runs sign-in between the user and the authentication manager: it fills in the kept account,
 * shows the login sheet and the captcha panel, and stores or forgets the account in the user
 * defaults and the keychain. The manager does the logging in and answers through the
 * authenticationManager... methods at the end, which close the sheet, show it again or update what
 * is stored. Flags for an open sheet, a running captcha and a pending login tell these answers
 * what to do, so they are set before the call that may cause the answer. Logins from the sheet and
 * logouts are passed to the helper when the disk feature is on.
 */
#include "app/QGAuthenticationController.h"

#include "app/QGApplication.h"
#include "app/QGAuthenticationPanel.h"
#include "app/QGCaptchaPanel.h"
#include "app/QGMainConsoleController.h"
#include "auth/EMGenericKeychainItem.h"
#include "auth/EMKeychainProxy.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataServerSettings.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "foundation/QCLogger.h"
#include "foundation/QCUtils.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCURLImageView.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/AlertPresenter.h"
#include "platform/DelayedPerform.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QUrl>

namespace {

// Owned here; the reset registered at creation deletes it and sets it back to null, so the next
// request builds a new one.
QGAuthenticationController *g_shared = nullptr;

// Only the account name is kept under this defaults key; the password goes to the keychain under
// the same name.
const QString kUsernameKey = QStringLiteral("QGUsername");
const QString kLandingProduct = QStringLiteral("cordwyn-mac");

bool keepLoggedIn()
{
    return UserDefaults::standard().boolForKey(QGKeepLoggedIn);
}

} // namespace

// ---------------------------------------------------------------- creation

QGAuthenticationController &QGAuthenticationController::sharedAuthenticationController()
{
    // The default for "keep me logged in" is registered before the constructor runs, so whatever
    // reads the setting from then on finds true unless the user chose otherwise.
    if (!g_shared) {
        initialize();
        g_shared = new QGAuthenticationController;
        SingletonRegistry::registerReset([] { delete std::exchange(g_shared, nullptr); });
    }
    return *g_shared;
}

void QGAuthenticationController::initialize()
{
    UserDefaults::standard().registerDefaults({{QGKeepLoggedIn, true}});
}

QGAuthenticationController::QGAuthenticationController()
{
    QGAuthenticationManager *manager = authenticationManager();
    // Without a manager no panels are built and nothing is connected. The methods that need one
    // fetch it again and bind it then, so a scheme that turns up later still works.
    if (!manager) {
        QCLOG(2, QStringLiteral("No sign-in scheme for the authentication type \"%1\"").arg(QGAuthenticationManager::authenticationType()));
        return;
    }
    manager->setAuthenticationController(this);
    manager->setApplicationName(QStringLiteral("Cordwyn"));
    bindManager(manager);
    // The OAuth scheme brings its own sign-in window.
    if (!manager->hasDefaultUserInterface()) {
        ensureAuthenticationPanel();
        ensureCaptchaPanel();
    }
}

QGAuthenticationController::~QGAuthenticationController()
{
    // Delayed calls hold a plain pointer to this object, so they are cancelled before anything
    // else goes.
    DelayedPerform::cancelAll(this);
    // A sheet run still open ends here without reaching this object again.
    m_sheetActive = false;
    // Cleared only while the manager still points here; another controller may have taken the
    // place since.
    if (m_boundManager && m_boundManager->authenticationController() == this)
        m_boundManager->setAuthenticationController(nullptr);
    // The panels are made without a parent, so they are deleted here. Their signals are cut first,
    // so that closing during deletion calls nothing on this half-destroyed object.
    for (QDialog *dialog : {m_authenticationPanel.data(), m_captchaPanel.data()}) {
        if (!dialog)
            continue;
        disconnect(dialog, nullptr, this, nullptr);
        delete dialog;
    }
}

QGAuthenticationManager *QGAuthenticationController::authenticationManager() const
{
    return QGAuthenticationManager::sharedAuthenticationManager();
}

void QGAuthenticationController::bindManager(QGAuthenticationManager *manager)
{
    // Safe to call before each use: the same manager returns at once, so its signals are never
    // connected twice. With a different one, the old manager's connections are dropped first, or
    // both would write into the same fields.
    if (m_boundManager == manager)
        return;
    if (m_boundManager)
        disconnect(m_boundManager, nullptr, this, nullptr);
    m_boundManager = manager;
    if (!manager)
        return;
    // The sheet's fields show the manager's values; what is typed goes back to it.
    connect(manager, &QGAuthenticationManager::usernameChanged, this, [this] {
        // Writing only when the text differs ends the round trip between field and manager: typing
        // "al" sets the manager to "al", its signal finds "al" already in the field, and the
        // cursor stays where it is.
        if (m_usernameTextField && m_boundManager && m_usernameTextField->text() != m_boundManager->username())
            m_usernameTextField->setText(m_boundManager->username());
    });
    connect(manager, &QGAuthenticationManager::passwordChanged, this, [this] {
        if (m_passwordTextField && m_boundManager && m_passwordTextField->text() != m_boundManager->password())
            m_passwordTextField->setText(m_boundManager->password());
    });
    connect(manager, &QGAuthenticationManager::errorStringChanged, this, [this] {
        if (auto *panel = qobject_cast<QGAuthenticationPanel *>(m_authenticationPanel.data()); panel && m_boundManager)
            panel->setErrorText(m_boundManager->errorString());
    });
    // Watches only for the end of a login made with a captcha answer. The pending flag is cleared
    // at once, so one answer leads to one look at the outcome.
    connect(manager, &QGAuthenticationManager::isAuthenticatingChanged, this, [this] {
        if (!m_boundManager || m_boundManager->isAuthenticating() || !m_captchaLoginPending)
            return;
        m_captchaLoginPending = false;
        // Looked at once the manager has told everything of this end.
        DelayedPerform::perform(this, QStringLiteral("captchaLoginEnded"), 0, [this] { captchaLoginEnded(); });
    });
}

QGAuthenticationPanel *QGAuthenticationController::ensureAuthenticationPanel()
{
    // Built once and used again, so what was typed survives closing and reopening the sheet.
    if (auto *existing = qobject_cast<QGAuthenticationPanel *>(m_authenticationPanel.data()))
        return existing;
    auto *panel = new QGAuthenticationPanel;
    m_authenticationPanel = panel;
    m_usernameTextField = panel->usernameField();
    m_passwordTextField = panel->passwordField();
    // The fields are filled before their textChanged signals are connected, so showing the
    // manager's values does not write them back to it.
    if (QGAuthenticationManager *manager = m_boundManager.data()) {
        panel->usernameField()->setText(manager->username());
        panel->passwordField()->setText(manager->password());
        panel->setErrorText(manager->errorString());
    }
    connect(panel->usernameField(), &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_boundManager)
            m_boundManager->setUsername(text);
    });
    connect(panel->passwordField(), &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_boundManager)
            m_boundManager->setPassword(text);
    });
    connect(panel, &QGAuthenticationPanel::loginClicked, this, &QGAuthenticationController::login);
    connect(panel, &QGAuthenticationPanel::learnMoreClicked, this, &QGAuthenticationController::learnMore);
    connect(panel, &QGAuthenticationPanel::forgotPasswordClicked, this, &QGAuthenticationController::forgotPassword);
    return panel;
}

QGCaptchaPanel *QGAuthenticationController::ensureCaptchaPanel()
{
    if (auto *existing = qobject_cast<QGCaptchaPanel *>(m_captchaPanel.data()))
        return existing;
    auto *panel = new QGCaptchaPanel;
    m_captchaPanel = panel;
    m_captchaTextField = panel->answerField();
    m_captchaImageView = panel->imageView();
    return panel;
}

// ---------------------------------------------------------------- the sheet

void QGAuthenticationController::attemptAutoLoginWithAttachmentWindow(QWidget *window)
{
    // Tries the kept account first and falls back to the sheet. With "alice" and her password
    // stored, the login starts without any window; with the password missing, the sheet opens with
    // "alice" filled in; with "keep me logged in" off, both values are null and the sheet opens
    // empty.
    QGAuthenticationManager *manager = authenticationManager();
    if (!manager)
        return;
    bindManager(manager);
    // A scheme with its own window gets just the name; it deals with the rest itself, and no sheet
    // is attached.
    if (manager->hasDefaultUserInterface()) {
        manager->setUsername(persistentUsername());
        manager->login();
        return;
    }
    // Remembered before login() so that a failed automatic login can bring up the sheet on this
    // window.
    m_attachmentWindow = window;
    const bool keep = keepLoggedIn();
    const QString username = keep ? persistentUsername() : QString();
    const QString password = keep ? persistentPassword() : QString();
    // Set even when null, so that nothing from an earlier attempt is left in the manager or,
    // through its signals, in the fields.
    manager->setUsername(username);
    manager->setPassword(password);
    if (!username.isEmpty() && !password.isEmpty()) {
        QCLOG(1, QStringLiteral("Logging in automatically as %1").arg(username));
        manager->login();
        return;
    }
    showAuthenticationPanelAttachedToWindow(window);
}

void QGAuthenticationController::showAuthenticationPanelAttachedToWindow(QWidget *window)
{
    QGAuthenticationManager *manager = authenticationManager();
    if (!manager)
        return;
    bindManager(manager);
    if (manager->hasDefaultUserInterface()) {
        manager->login();
        return;
    }
    m_attachmentWindow = window;
    QGAuthenticationPanel *panel = ensureAuthenticationPanel();
    // Set afresh on each showing, since a failed login reaches the user by way of this sheet being
    // shown again with the new error.
    panel->setErrorText(manager->errorString());
    panel->updateKeepLoggedInBox();
    setPanelIsDisplayed(true);
    if (m_sheetActive) {
        // Up already (a failed login shows it again): it stays as it is.
        panel->raise();
    } else {
        // Set before the sheet begins, because sheetDidEnd() ignores an end that arrives while
        // this is false.
        m_sheetActive = true;
        QCModalRequest request;
        request.kind = QCModalRequest::Kind::Panel;
        request.identifier = panel->objectName();
        request.title = panel->windowTitle();
        request.text = manager->errorString();
        request.buttons = {panel->loginButton()->text(), panel->cancelButton()->text(), panel->quitButton()->text()};
        request.parent = window;
        request.sheet = true;
        // The sheet can outlive this controller, so its end is delivered through a guarded pointer
        // instead of a bare one.
        QPointer<QGAuthenticationController> self(this);
        QCModalRunner::beginSheet(
            panel, request,
            [self](int code) {
                if (self)
                    self->sheetDidEnd(code);
            },
            panel->usernameField());
    }
    if (m_usernameTextField)
        m_usernameTextField->setFocus();
}

bool QGAuthenticationController::panelIsVisible() const
{
    const QGAuthenticationManager *manager = authenticationManager();
    if (manager && manager->hasDefaultUserInterface())
        return manager->defaultUserInterfaceIsVisible();
    // Counts the sheet as visible from the moment it is started, even if the widget itself is not
    // on screen yet.
    return m_authenticationPanel && (m_sheetActive || m_authenticationPanel->isVisible());
}

void QGAuthenticationController::sheetDidEnd(int code)
{
    // Ended from code: the caller does the rest.
    if (!m_sheetActive)
        return;
    // Cleared before the choice is carried out: login() can fail and show the sheet again, which
    // must then start a new run instead of raising the one that just ended.
    m_sheetActive = false;
    switch (code) {
    // The panel still counts as displayed after this choice, so
    // authenticationManagerLoginFailedWithError() brings the sheet back if the login fails.
    case QGAuthenticationPanel::LoginReturnCode:
        login();
        break;
    case QGAuthenticationPanel::QuitReturnCode:
        terminate();
        break;
    default:
        // Cancel, the close box, or the window it was attached to went away.
        cancel();
        break;
    }
}

void QGAuthenticationController::endSheet()
{
    // The flag is cleared before done(), so the end this causes returns early in sheetDidEnd().
    // Otherwise closing from code, as after a successful login, would be handled as the user
    // pressing Cancel.
    const bool wasActive = std::exchange(m_sheetActive, false);
    if (!m_authenticationPanel)
        return;
    if (wasActive)
        m_authenticationPanel->done(QGAuthenticationPanel::CancelReturnCode);
    m_authenticationPanel->hide();
}

void QGAuthenticationController::setPanelIsDisplayed(bool displayed)
{
    if (m_panelIsDisplayed == displayed)
        return;
    // Stored before the signal goes out, so a listener that asks for the state sees the new one.
    // Setting the same value again emits nothing.
    m_panelIsDisplayed = displayed;
    emit panelIsDisplayedChanged();
}

QWidget *QGAuthenticationController::consoleWindow() const
{
    // Null while there is no console. The captcha panel and the sheet use this window when no
    // attachment window is remembered.
    if (!QGMainConsoleController::hasSharedMainConsoleController())
        return nullptr;
    return QGMainConsoleController::sharedMainConsoleController().window();
}

void QGAuthenticationController::login()
{
    QGAuthenticationManager *manager = authenticationManager();
    if (!manager)
        return;
    bindManager(manager);
    // What the fields hold is what logs in.
    if (m_usernameTextField)
        manager->setUsername(m_usernameTextField->text());
    if (m_passwordTextField)
        manager->setPassword(m_passwordTextField->text());
    // The account is stored once the service took it (see authenticationManagerLoggedIn);
    // without "Keep me logged in" nothing of an earlier one stays behind.
    if (!keepLoggedIn())
        forgetStoredCredentials();
    // Marks this as a login the user made in the sheet. Automatic logins leave it unset, so when
    // they succeed the account is neither stored again nor sent to the helper. Set before login(),
    // whose answer may come before it returns.
    m_sheetLoginPending = true;
    // finishCaptcha() leaves captchas suppressed; a new login from the sheet may ask for one
    // again.
    manager->setSuppressCaptcha(false);
    manager->login();
}

void QGAuthenticationController::cancel()
{
    endSheet();
    setPanelIsDisplayed(false);
}

void QGAuthenticationController::terminate()
{
    // The sheet goes first, so that any question about running transfers is not asked behind or
    // beneath it.
    cancel();
    QCLOG(1, QStringLiteral("Quitting from the login sheet"));
    QGApplication::terminate();
}

void QGAuthenticationController::learnMore()
{
    AlertPresenter::openURL(QUrl(QCUtils::landingURLForPage(QStringLiteral("loginlearnmore"), kLandingProduct)));
}

void QGAuthenticationController::forgotPassword()
{
    AlertPresenter::openURL(QUrl(QCUtils::landingURLForPage(QStringLiteral("forgotpassword"), kLandingProduct)));
}

// ---------------------------------------------------------------- the captcha panel

QString QGAuthenticationController::captchaAddressForError(const QCError &error)
{
    // An absolute address is used as it is; a relative one is resolved against the accounts root.
    // With a root whose path is "/accounts/", "Captcha?x=1" becomes "/accounts/Captcha?x=1" on the
    // same host.
    const QUrl url(error.userInfo().value(kGDataServiceErrorCaptchaURLKey).toString());
    // A bare path is the sign-in service's own.
    if (url.isRelative())
        return QUrl(GDataServerSettings::accountsRootURLString()).resolved(url).toString();
    return url.toString();
}

void QGAuthenticationController::showCaptchaForError(const QCError &error)
{
    QGCaptchaPanel *panel = ensureCaptchaPanel();
    const QString address = captchaAddressForError(error);
    // A new address replaces the picture. The same address loads it again, unless a download is
    // already requested or under way, which is left to finish.
    if (m_captchaImageView->imageAddress() != address) {
        m_captchaImageView->setImageAddress(address);
    } else if (m_captchaImageView->downloadStatus() != QCURLImageView::DownloadRequested
               && m_captchaImageView->downloadStatus() != QCURLImageView::DownloadReceiving) {
        m_captchaImageView->beginDownload();
    }
    // Up already: the new picture is all that changes.
    if (m_captchaRunning)
        return;
    // Only a fresh run clears the answer; when the panel is already up, the early return above
    // keeps what the user has typed.
    m_captchaTextField->clear();
    m_captchaTextField->setFocus();
    QCWidgetExtensions::centerInWindow(panel, m_attachmentWindow ? m_attachmentWindow.data() : consoleWindow());

    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Panel;
    request.identifier = panel->objectName();
    request.title = panel->windowTitle();
    request.buttons = {panel->okButton()->text(), panel->cancelButton()->text()};
    // runPanel() below blocks while events go on, so another captcha error can arrive in the
    // meantime. This flag makes that call change only the picture instead of starting a second
    // run.
    m_captchaRunning = true;
    QPointer<QGAuthenticationController> self(this);
    const int code = QCModalRunner::runPanel(panel, request, m_captchaTextField);
    // The controller may have been deleted while the panel ran; no member may be touched before
    // this check.
    if (!self)
        return;
    m_captchaRunning = false;
    finishCaptcha(code == QGCaptchaPanel::OKReturnCode);
}

void QGAuthenticationController::captchaOK()
{
    // While the panel runs, ending it does the rest.
    if (m_captchaRunning && m_captchaPanel) {
        // Ending the run makes runPanel() return in showCaptchaForError(), which calls
        // finishCaptcha() itself. Calling it here too would submit the answer twice.
        m_captchaPanel->done(QGCaptchaPanel::OKReturnCode);
        return;
    }
    finishCaptcha(true);
}

void QGAuthenticationController::captchaCanel()
{
    if (m_captchaRunning && m_captchaPanel) {
        m_captchaPanel->done(QGCaptchaPanel::CancelReturnCode);
        return;
    }
    finishCaptcha(false);
}

void QGAuthenticationController::finishCaptcha(bool answered)
{
    // The panel and any picture still loading are put away first, whether the user answered or
    // cancelled, and even when there is no manager to go on with.
    if (m_captchaPanel)
        m_captchaPanel->hide();
    if (m_captchaImageView)
        m_captchaImageView->cancelDownload();
    QGAuthenticationManager *manager = authenticationManager();
    if (!manager)
        return;
    if (answered) {
        manager->setCaptchaAnswer(m_captchaTextField ? m_captchaTextField->text() : QString());
        // Set before login(): if the attempt ends before that call returns, the handler for
        // isAuthenticatingChanged must already find it true.
        m_captchaLoginPending = true;
        manager->login();
        // A wrong answer is not asked about again: the user goes back to the sheet.
        manager->setSuppressCaptcha(true);
        return;
    }
    // After a cancelled captcha the user goes back to the sheet, on the window the login started
    // from or else the console. Captchas stay suppressed until login() allows them again.
    manager->setSuppressCaptcha(true);
    if (!panelIsVisible())
        showAuthenticationPanelAttachedToWindow(m_attachmentWindow ? m_attachmentWindow.data() : consoleWindow());
}

void QGAuthenticationController::captchaLoginEnded()
{
    const QGAuthenticationManager *manager = m_boundManager.data();
    // Runs a turn after the captcha login ended, so the state may have moved on. The sheet is
    // shown only if the login failed, no new attempt or captcha is running, and the failure report
    // has not already put it up.
    if (!manager || manager->isLoggedIn() || manager->isAuthenticating() || m_captchaRunning || panelIsVisible())
        return;
    showAuthenticationPanelAttachedToWindow(m_attachmentWindow ? m_attachmentWindow.data() : consoleWindow());
}

// ---------------------------------------------------------------- the stored account

QString QGAuthenticationController::persistentUsername() const
{
    const QString username = UserDefaults::standard().stringForKey(kUsernameKey);
    // An empty stored name is answered as null, which persistentPassword() relies on when it tests
    // isNull().
    return username.isEmpty() ? QString() : username;
}

QString QGAuthenticationController::persistentPassword() const
{
    const QString username = persistentUsername();
    if (username.isNull())
        return QString();
    const auto item = EMKeychainProxy::sharedProxy().genericKeychainItemForService(QGKeychainLoginServiceName, username);
    // A missing item and an empty password both come back as null, so callers have a single
    // "nothing stored" case.
    if (!item || item->password().isEmpty())
        return QString();
    return item->password();
}

void QGAuthenticationController::setPersistentUsername(const QString &username)
{
    // An empty name removes the key instead of storing an empty value.
    if (username.isEmpty())
        UserDefaults::standard().removeObjectForKey(kUsernameKey);
    else
        UserDefaults::standard().setValue(kUsernameKey, username);
}

void QGAuthenticationController::setPersistentPassword(const QString &password)
{
    // An empty password never erases a stored one; removal goes through the forget... methods.
    if (password.isEmpty())
        return;
    // The password is filed under the manager's current name, not the one in the defaults, so the
    // manager must still hold the account when this is called.
    const QGAuthenticationManager *manager = authenticationManager();
    const QString account = manager ? manager->username() : QString();
    if (account.isEmpty()) {
        QCLOG(2, QStringLiteral("No account name to keep the password under"));
        return;
    }
    EMKeychainProxy &keychain = EMKeychainProxy::sharedProxy();
    // An existing item is updated in place, so the account does not end up with two. If the
    // defaults hold a different name, the item is moved to that name, because persistentPassword()
    // looks it up there.
    if (const auto item = keychain.genericKeychainItemForService(QGKeychainLoginServiceName, account)) {
        item->setPassword(password);
        const QString stored = persistentUsername();
        if (!stored.isEmpty() && stored != account)
            item->setUsername(stored);
        return;
    }
    keychain.addGenericKeychainItemForService(QGKeychainLoginServiceName, account, password);
}

void QGAuthenticationController::storeCredentials(const QString &username, const QString &password)
{
    // Read before the name is overwritten. Changing from "alice" to "bob" removes alice's
    // password, which would otherwise stay in the keychain with no stored name leading to it.
    const QString previous = persistentUsername();
    if (previous != username)
        forgetStoredPasswordOf(previous);
    setPersistentUsername(username);
    setPersistentPassword(password);
}

void QGAuthenticationController::forgetStoredPasswords()
{
    SecretStore::Attributes match = EMGenericKeychainItem::attributesFor(QGKeychainLoginServiceName, QString());
    // With the account taken out, the match covers the service as a whole, so the passwords of all
    // accounts kept for it are removed, not just the current one.
    match.remove(EMKeychainItem::accountTag());
    QString error;
    if (!EMKeychainProxy::sharedProxy().store()->removeItems(match, &error))
        EMKeychainItem::logError("forgetStoredPasswords", error);
}

void QGAuthenticationController::forgetStoredPasswordOf(const QString &account)
{
    // No account means nothing to remove; the method must not go on to search with an empty name.
    if (account.isEmpty())
        return;
    QString error;
    if (!EMKeychainProxy::sharedProxy().store()->removeItems(EMGenericKeychainItem::attributesFor(QGKeychainLoginServiceName, account), &error))
        EMKeychainItem::logError("forgetStoredPasswordOf", error);
}

void QGAuthenticationController::forgetStoredCredentials()
{
    // Wider than a logout, which forgets one account: this clears every login password kept for
    // the service, and the name as well.
    forgetStoredPasswords();
    setPersistentUsername(QString());
}

// ---------------------------------------------------------------- the helper

void QGAuthenticationController::tellHelper(const QString &method, const QVariantList &arguments, const QString &what)
{
    // A bus set on this controller takes the place of the session bus.
    QDBusConnection bus = m_helperBus ? *m_helperBus : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QCLOG(2, QStringLiteral("Could not tell the helper of the %1: no session bus").arg(what));
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGDocsFileSystemHelperObjectPath,
                                                          QGDocsFileSystemHelperInterfaceName, method);
    // The arguments can hold a password, so they are never logged; the log lines use only the
    // description in `what`, which callers must keep free of secrets.
    message.setArguments(arguments);
    // Cordwyn starts the helper itself; a call never does.
    message.setAutoStartService(false);
    // Sent without waiting for a reply; the helper alone receives it.
    if (bus.send(message))
        QCLOG(1, QStringLiteral("Told the helper of the %1").arg(what));
    else
        QCLOG(2, QStringLiteral("Could not tell the helper of the %1: %2").arg(what, bus.lastError().message()));
}

// ---------------------------------------------------------------- the manager's calls

void QGAuthenticationController::authenticationManagerLoggedIn()
{
    QGAuthenticationManager *manager = authenticationManager();
    // Read and cleared in one step, so a later login that did not come from the sheet is not taken
    // for one that did.
    const bool fromSheet = std::exchange(m_sheetLoginPending, false);
    if (m_panelIsDisplayed || m_sheetActive) {
        endSheet();
        setPanelIsDisplayed(false);
    }
    if (fromSheet && manager) {
        if (keepLoggedIn())
            storeCredentials(manager->username(), manager->password());
        // The helper logs in with the stored account at its start; a login
        // made here is handed to it, over the bus to the helper alone.
        if (QGApplication::docsFileSystemEnabled())
            tellHelper(QGDocsFileSystemLogInMethodName, {manager->username(), manager->password()},
                       QStringLiteral("login of %1").arg(manager->username()));
    }
    // Forgotten once signed in, so that a later failure does not bring up the sheet on its own:
    // authenticationManagerLoginFailedWithError() shows it only when a window is remembered or the
    // panel counts as displayed.
    m_attachmentWindow = nullptr;
}

void QGAuthenticationController::authenticationManagerLoginFailedWithError(const QCError &)
{
    // A failed attempt must not leave its mark behind, or the next automatic login would be stored
    // and sent to the helper as if typed in the sheet.
    m_sheetLoginPending = false;
    // The manager's errorString says why; the sheet shows it.
    if (m_attachmentWindow || m_panelIsDisplayed)
        showAuthenticationPanelAttachedToWindow(m_attachmentWindow);
}

void QGAuthenticationController::authenticationManagerLoggedOut()
{
    // Cleared whether or not there is a helper to tell.
    m_sheetLoginPending = false;
    if (QGApplication::docsFileSystemEnabled())
        tellHelper(QGDocsFileSystemLogOutMethodName, {}, QStringLiteral("logout"));
}

void QGAuthenticationController::authenticationManagerShouldDisplayCaptchaForError(const QCError &error)
{
    // Run once the manager's report is over, not inside it.
    DelayedPerform::perform(this, QStringLiteral("showCaptchaForError"), 0, [this, error] { showCaptchaForError(error); });
}

void QGAuthenticationController::authenticationManagerShouldPersistUsername(const QString &username)
{
    // Read before the new name replaces it; both the forgotten name and the completion check below
    // need the old one.
    const QString previous = persistentUsername();
    // A forgotten account's password is forgotten next, under this name.
    m_forgottenUsername = username.isEmpty() ? previous : QString();
    setPersistentUsername(username);
    // The manager completed a bare account name ("alice" → "alice@…"): the
    // password kept under the bare name follows, or it would never be found.
    if (previous.isEmpty() || username.isEmpty() || !username.startsWith(previous + QLatin1Char('@'), Qt::CaseInsensitive))
        return;
    EMKeychainProxy &keychain = EMKeychainProxy::sharedProxy();
    if (keychain.genericKeychainItemForService(QGKeychainLoginServiceName, username))
        return;
    if (const auto item = keychain.genericKeychainItemForService(QGKeychainLoginServiceName, previous))
        item->setUsername(username);
}

void QGAuthenticationController::authenticationManagerShouldPersistPassword(const QString &password)
{
    // Null: the manager forgets the account (logout), and so does the keychain,
    // for that account alone: passwords kept for other accounts stay.
    if (password.isNull()) {
        // The account is looked for in three places: the manager, the name just forgotten, then
        // the defaults. If the manager has cleared its name and had "alice" forgotten first, the
        // first and last are empty and the remembered "alice" still finds the password to remove.
        const QGAuthenticationManager *manager = authenticationManager();
        QString account = manager ? manager->username() : QString();
        if (account.isEmpty())
            account = !m_forgottenUsername.isEmpty() ? m_forgottenUsername : persistentUsername();
        // Used for one removal only, so that a later logout cannot pick up an old name.
        m_forgottenUsername.clear();
        forgetStoredPasswordOf(account);
        return;
    }
    // An empty password that is not null also arrives here, and setPersistentPassword() ignores
    // it, so only null makes the keychain forget.
    setPersistentPassword(password);
}
