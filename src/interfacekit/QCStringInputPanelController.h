#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The shared panel that asks the user for one string (a new folder's name, a
// document's new name): a prompt, a field and OK (default) / Cancel, run
// through QCModalRunner under the name "StringInputPanel". Set the title,
// prompt and initial string before running; stringValue takes the edited text
// only when the panel ends with OK, so after Cancel it still holds the value
// it had. Main thread only.
class QCStringInputPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt)
    Q_PROPERTY(QString stringValue READ stringValue WRITE setStringValue)
public:
    static constexpr int OKReturnCode = 1;
    static constexpr int CancelReturnCode = 0;

    // One for the process; it goes away when the process's singletons are reset.
    static QCStringInputPanelController *sharedStringInputPanelController();

    explicit QCStringInputPanelController(QObject *parent = nullptr);
    ~QCStringInputPanelController() override;

    QString windowTitle() const { return m_windowTitle; }
    void setWindowTitle(const QString &title);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString &value);

    // The code of the last run: OKReturnCode or CancelReturnCode.
    int returnCode() const { return m_returnCode; }

    // Runs the panel application-modal, centred on the active window (on its
    // screen without one), with the field's text selected. Answers
    // OKReturnCode (stringValue is then the edited text) or CancelReturnCode
    // (Cancel, the close box, Escape; also when the panel is running already).
    int runModal();
    // The same, window-modal on `window` (application-modal without one).
    int runModalAttachedToWindow(QWidget *window);

    // The panel, made on first use.
    QDialog *window();
    QLineEdit *inputField();

public slots:
    // Set returnCode to OKReturnCode / CancelReturnCode and close the panel.
    void ok();
    void cancel();
    // Ends the run with the returnCode set last (the panel's own close box
    // and Escape end it as Cancel does).
    void closeWindow();

private:
    int run(QWidget *parent, bool sheet);
    void panelDidEnd(int code);

    QPointer<QDialog> m_window;
    QLabel *m_promptLabel = nullptr;
    QLineEdit *m_inputField = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QString m_windowTitle;
    QString m_prompt;
    QString m_stringValue;
    int m_returnCode = CancelReturnCode;
    bool m_running = false;
};
