#pragma once

#include "auth/EMKeychainProxy.h"
#include "auth/QGAuthenticationManagerControllerProtocol.h"
#include "interfacekit/QCURLImageView.h"

#include <QDBusConnection>
#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

class QGAuthenticationManager;
class QGAuthenticationPanel;
class QGCaptchaPanel;
class QWidget;

// Cordwyn's sign-in: the login sheet on the console window, the captcha
// panel, the automatic login at start-up, and the remembered account (the
// user name in the defaults, the password in the keychain) when the user
// chose to stay logged in. The authentication manager's controller. With the
// disk feature on it tells the helper of each login made in the sheet and
// of each logout, by calls on the helper's own bus name (never a broadcast).
// Process-wide singleton; main thread only.
class QGAuthenticationController : public QObject, public QGAuthenticationManagerControllerProtocol {
    Q_OBJECT
    Q_PROPERTY(bool panelIsDisplayed READ panelIsDisplayed NOTIFY panelIsDisplayedChanged)
public:
    // Makes the controller, installs it as the manager's controller and names
    // the application "Cordwyn" to the manager.
    static QGAuthenticationController &sharedAuthenticationController();
    // Registers "QGKeepLoggedIn" = YES.
    static void initialize();

    QGAuthenticationManager *authenticationManager() const;

    // Logs in with the remembered account when there is one (and the user
    // chose to stay logged in), else shows the sheet on `window`.
    void attemptAutoLoginWithAttachmentWindow(QWidget *window);
    // Shows the sheet window-modal on `window`, the user name field focused.
    void showAuthenticationPanelAttachedToWindow(QWidget *window);
    bool panelIsVisible() const;
    bool panelIsDisplayed() const { return m_panelIsDisplayed; }
    QWidget *attachmentWindow() const { return m_attachmentWindow; }

    // The sheet's and the captcha panel's buttons. login() stores the account
    // only once the service has taken it, and only with "Keep me logged in";
    // without it, it forgets the stored one at once.
    void login();
    void cancel();
    void terminate();
    void learnMore();
    void forgotPassword();
    void captchaOK();
    void captchaCanel();

    // "QGUsername", null when empty; the keychain's password for it, null when none or empty.
    QString persistentUsername() const;
    QString persistentPassword() const;
    void setPersistentUsername(const QString &username);
    // Null or empty: the stored password is left as it is.
    void setPersistentPassword(const QString &password);

    void showCaptchaForError(const QCError &error);

    // The bus the helper is told on: the session bus unless another is set
    // (tests give a private one).
    void setHelperBusConnection(const QDBusConnection &connection) { m_helperBus = connection; }

    // The windows, while they exist (tests fill them in as a user would).
    QDialog *authenticationPanel() const { return m_authenticationPanel; }
    QLineEdit *usernameTextField() const { return m_usernameTextField; }
    QLineEdit *passwordTextField() const { return m_passwordTextField; }
    QDialog *captchaPanel() const { return m_captchaPanel; }
    QLineEdit *captchaTextField() const { return m_captchaTextField; }
    QCURLImageView *captchaImageView() const { return m_captchaImageView; }

    // The authentication manager's calls.
    void authenticationManagerLoggedIn() override;
    void authenticationManagerLoginFailedWithError(const QCError &error) override;
    void authenticationManagerLoggedOut() override;
    void authenticationManagerShouldDisplayCaptchaForError(const QCError &error) override;
    void authenticationManagerShouldPersistUsername(const QString &username) override;
    // A null password (the manager's logout) forgets the stored one.
    void authenticationManagerShouldPersistPassword(const QString &password) override;

signals:
    void panelIsDisplayedChanged();

private:
    QGAuthenticationController();
    ~QGAuthenticationController() override;

    QGAuthenticationPanel *ensureAuthenticationPanel();
    QGCaptchaPanel *ensureCaptchaPanel();
    void bindManager(QGAuthenticationManager *manager);
    // The sheet's run ended (a button, the close box, a responder's answer).
    void sheetDidEnd(int code);
    // Ends the sheet's run from code and orders it out.
    void endSheet();
    void setPanelIsDisplayed(bool displayed);
    QWidget *consoleWindow() const;

    // Stores the account of a login just made: the name in the defaults, the
    // password in the keychain; another account's stored password goes.
    void storeCredentials(const QString &username, const QString &password);
    // Removes "QGUsername" and every password kept under the keychain service.
    void forgetStoredCredentials();
    void forgetStoredPasswords();
    // Removes the password kept for that account (nothing for an empty name).
    void forgetStoredPasswordOf(const QString &account);

    void tellHelper(const QString &method, const QVariantList &arguments, const QString &what);
    void finishCaptcha(bool answered);
    // After a captcha answer whose login ended without success and unseen by
    // the user (a further captcha is suppressed), the sheet comes back.
    void captchaLoginEnded();
    static QString captchaAddressForError(const QCError &error);

    QPointer<QWidget> m_attachmentWindow;
    bool m_panelIsDisplayed = false;
    QPointer<QDialog> m_authenticationPanel;
    QPointer<QLineEdit> m_usernameTextField;
    QPointer<QLineEdit> m_passwordTextField;
    QPointer<QDialog> m_captchaPanel;
    QPointer<QLineEdit> m_captchaTextField;
    QPointer<QCURLImageView> m_captchaImageView;

    QPointer<QGAuthenticationManager> m_boundManager;
    std::optional<QDBusConnection> m_helperBus;
    // The sheet's run is open (shown, or waiting for a responder's answer).
    bool m_sheetActive = false;
    // A login started with the sheet's Login and not yet ended: its success
    // closes the sheet, stores the account and tells the helper.
    bool m_sheetLoginPending = false;
    bool m_captchaRunning = false;
    bool m_captchaLoginPending = false;
    // The account whose name the manager just had forgotten (at logout).
    QString m_forgottenUsername;
};
