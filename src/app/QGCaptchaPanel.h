#pragma once

#include <QDialog>

class QCURLImageView;
class QLabel;
class QLineEdit;
class QPushButton;

// The captcha panel: the service's picture (downloaded by the image view), a
// field for what it shows, OK (default) and Cancel. OK ends the dialog with
// OKReturnCode; Cancel, Escape and the close box with CancelReturnCode.
class QGCaptchaPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelReturnCode = 0;
    static constexpr int OKReturnCode = 1;

    explicit QGCaptchaPanel(QWidget *parent = nullptr);

    QCURLImageView *imageView() const { return m_imageView; }
    QLineEdit *answerField() const { return m_answerField; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    QCURLImageView *m_imageView = nullptr;
    QLineEdit *m_answerField = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
