/*
 * Builds the captcha dialog: the picture, the answer field and two buttons that end the run with
 * their own codes. It neither loads the picture nor checks the answer; the owner reaches both
 * widgets through the accessors.
 */
#include "app/QGCaptchaPanel.h"

#include "interfacekit/QCURLImageView.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QGCaptchaPanel::QGCaptchaPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptchaPanel"));
    setWindowTitle(tr("Verification"));
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *prompt = new QLabel(tr("Type the characters you see in the picture below."), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setWordWrap(true);

    m_imageView = new QCURLImageView(this);
    m_imageView->setObjectName(QStringLiteral("captchaImageView"));
    // Keeps room for the picture while the view is still empty, so the dialog does not open
    // collapsed.
    m_imageView->setMinimumSize(200, 70);

    m_answerField = new QLineEdit(this);
    m_answerField->setObjectName(QStringLiteral("captchaTextField"));

    auto *buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);
    m_cancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    // Return in the answer field, or with Cancel focused, still presses OK.
    m_cancelButton->setAutoDefault(false);
    connect(m_okButton, &QPushButton::clicked, this, [this] { done(OKReturnCode); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { done(CancelReturnCode); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    // The stretch of 1 gives extra height to the picture when the dialog is enlarged.
    layout->addWidget(m_imageView, 1);
    layout->addWidget(m_answerField);
    layout->addWidget(buttons);
    m_answerField->setFocus();
}
