/*
 * Builds the login sheet's widgets in the constructor and wires them to the controller and the
 * stored defaults. The "Keep me logged in" box and its default follow each other: toggling the box
 * writes the default, and a change of the default makes the box read it again. Login and the two
 * links only emit signals, while Cancel and Quit end the dialog at once with their own codes. The
 * failure text comes in through setErrorText(), which also decides whether its line is visible.
 */
#include "app/QGAuthenticationPanel.h"

#include "auth/QGAuthenticationManager.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The "#" target is a dummy: what matters is that a click makes the label emit linkActivated. The
// text is escaped because it is placed in rich text, so a translation with "&" or "<" still shows
// as written.
QLabel *makeLink(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

QGAuthenticationPanel::QGAuthenticationPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AuthenticationPanel"));
    setWindowTitle(tr("Log In"));
    // Takes the sheet out of the windows whose closing can end the application, so that closing it
    // as the last visible window does not quit.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *heading = new QLabel(tr("Log in to Cordwyn with your Google Account."), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setWordWrap(true);

    m_usernameField = new QLineEdit(this);
    m_usernameField->setObjectName(QStringLiteral("usernameTextField"));
    m_usernameField->setMinimumWidth(260);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("passwordTextField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    fields->addRow(tr("Email:"), m_usernameField);
    fields->addRow(tr("Password:"), m_passwordField);

    m_keepLoggedInBox = new QCheckBox(tr("Keep me logged in"), this);
    m_keepLoggedInBox->setObjectName(QStringLiteral("keepLoggedIn"));
    // Loads the stored value before toggled is connected, so that filling in the box does not
    // write the default back.
    updateKeepLoggedInBox();
    connect(m_keepLoggedInBox, &QCheckBox::toggled, this, [](bool checked) { UserDefaults::standard().setValue(QGKeepLoggedIn, checked); });
    // With `this` as context the connection ends with the panel; the shared defaults object would
    // otherwise still call into a deleted one.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QGKeepLoggedIn)
            updateKeepLoggedInBox();
    });

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_errorLabel->hide();

    m_learnMoreLink = makeLink(tr("Learn more"), QStringLiteral("learnMore"), this);
    m_forgotPasswordLink = makeLink(tr("Forgot password?"), QStringLiteral("forgotPassword"), this);
    connect(m_learnMoreLink, &QLabel::linkActivated, this, &QGAuthenticationPanel::learnMoreClicked);
    connect(m_forgotPasswordLink, &QLabel::linkActivated, this, &QGAuthenticationPanel::forgotPasswordClicked);
    auto *links = new QHBoxLayout;
    links->addWidget(m_learnMoreLink);
    links->addStretch();
    links->addWidget(m_forgotPasswordLink);

    auto *buttons = new QDialogButtonBox(this);
    m_loginButton = buttons->addButton(tr("Login"), QDialogButtonBox::AcceptRole);
    m_loginButton->setObjectName(QStringLiteral("login"));
    m_loginButton->setDefault(true);
    m_cancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog become the default when focused. Switching that off keeps Return on
    // Login even while Cancel or Quit has the focus.
    m_cancelButton->setAutoDefault(false);
    m_quitButton = buttons->addButton(tr("Quit"), QDialogButtonBox::DestructiveRole);
    m_quitButton->setObjectName(QStringLiteral("quit"));
    m_quitButton->setAutoDefault(false);
    // Login keeps the sheet up while the login runs; the controller closes it.
    connect(m_loginButton, &QPushButton::clicked, this, &QGAuthenticationPanel::loginClicked);
    // Code 0 is also QDialog::Rejected, which Escape and the close box give, so these three ways
    // out look alike to the caller. Quit's 2 differs from both standard dialog results.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { done(CancelReturnCode); });
    connect(m_quitButton, &QPushButton::clicked, this, [this] { done(QuitReturnCode); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(fields);
    layout->addWidget(m_keepLoggedInBox);
    layout->addWidget(m_errorLabel);
    layout->addLayout(links);
    layout->addWidget(buttons);
    m_usernameField->setFocus();
}

QString QGAuthenticationPanel::errorText() const
{
    return m_errorLabel->text();
}

void QGAuthenticationPanel::setErrorText(const QString &text)
{
    m_errorLabel->setText(text);
    // A hidden label takes no room in the layout, so the links move up when there is no error.
    m_errorLabel->setVisible(!text.isEmpty());
}

void QGAuthenticationPanel::updateKeepLoggedInBox()
{
    const bool keep = UserDefaults::standard().boolForKey(QGKeepLoggedIn);
    // Ends the round trip between box and default. With the box on and the default changed to
    // false, setChecked(false) emits toggled, which writes false again; a further change signal
    // then finds both equal and stops here.
    if (m_keepLoggedInBox->isChecked() != keep)
        m_keepLoggedInBox->setChecked(keep);
}
