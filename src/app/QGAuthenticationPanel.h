#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login sheet's window: e-mail and password fields, the "Keep me logged
// in" box (bound to the default QGKeepLoggedIn), the last failure's text, the
// buttons Login (default), Cancel and Quit, and the links "Learn more" and
// "Forgot password?". Login and the links only signal (the sheet stays up
// while the login runs); Cancel, Escape and the close box end the dialog with
// CancelReturnCode, Quit with QuitReturnCode. A responder answering the sheet
// ends it with LoginReturnCode for the Login button.
class QGAuthenticationPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelReturnCode = 0;
    static constexpr int LoginReturnCode = 1;
    static constexpr int QuitReturnCode = 2;

    explicit QGAuthenticationPanel(QWidget *parent = nullptr);

    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QCheckBox *keepLoggedInBox() const { return m_keepLoggedInBox; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *loginButton() const { return m_loginButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *quitButton() const { return m_quitButton; }
    QLabel *learnMoreLink() const { return m_learnMoreLink; }
    QLabel *forgotPasswordLink() const { return m_forgotPasswordLink; }

    // The failure line; hidden while empty.
    QString errorText() const;
    void setErrorText(const QString &text);
    // The box follows the default (it may change elsewhere too).
    void updateKeepLoggedInBox();

signals:
    void loginClicked();
    void learnMoreClicked();
    void forgotPasswordClicked();

private:
    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QCheckBox *m_keepLoggedInBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_quitButton = nullptr;
    QLabel *m_learnMoreLink = nullptr;
    QLabel *m_forgotPasswordLink = nullptr;
};
