#pragma once

#include "foundation/QCError.h"

#include <QString>

// The one interface controller the authentication manager tells what
// happened: the login sheet in Cordwyn, the helper's own controller in the
// disk helper. Called on the main thread.
class QGAuthenticationManagerControllerProtocol {
public:
    virtual ~QGAuthenticationManagerControllerProtocol() = default;

    virtual void authenticationManagerLoggedIn() = 0;
    // The login failed for good (retries and fallbacks are over).
    virtual void authenticationManagerLoginFailedWithError(const QCError &error) = 0;
    virtual void authenticationManagerLoggedOut() = 0;
    // The service asks for a captcha: the error's user info holds its token
    // ("CaptchaToken") and picture address ("CaptchaUrl").
    virtual void authenticationManagerShouldDisplayCaptchaForError(const QCError &error) = 0;
    // Store the account name or password; a null string means forget it.
    virtual void authenticationManagerShouldPersistUsername(const QString &username) = 0;
    virtual void authenticationManagerShouldPersistPassword(const QString &password) = 0;
};
