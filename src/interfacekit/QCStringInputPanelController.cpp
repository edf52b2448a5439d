/*
 * Runs a small modal dialog that edits one string and reports whether it was accepted. Title,
 * prompt and value live in the controller and are copied into the dialog when it is built, when a
 * setter runs and, for the value, at the start of each run. Both public run methods lead to run(),
 * which blocks in QCModalRunner until the dialog finishes. The buttons go through closeWindow() to
 * the dialog's finished signal, and panelDidEnd() settles the return code and stores the accepted
 * text.
 */
#include "interfacekit/QCStringInputPanelController.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "interfacekit/QCWindowController.h"
#include "platform/SingletonRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCStringInputPanelController *s_sharedInputPanel = nullptr;

// Centred on `other`, or on the screen without one.
void centerPanel(QDialog *panel, QWidget *other)
{
    if (other && other != panel) {
        QCWidgetExtensions::centerInWindow(panel, other);
        return;
    }
    QCWidgetExtensions::centerOnScreen(panel);
}

} // namespace

QCStringInputPanelController *QCStringInputPanelController::sharedStringInputPanelController()
{
    // The pointer is nulled as the object is deleted, so a call after a reset builds a fresh
    // controller.
    SingletonRegistry::registerResetOnce(&s_sharedInputPanel, [] { delete std::exchange(s_sharedInputPanel, nullptr); });
    if (!s_sharedInputPanel)
        s_sharedInputPanel = new QCStringInputPanelController;
    return s_sharedInputPanel;
}

QCStringInputPanelController::QCStringInputPanelController(QObject *parent)
    : QObject(parent)
{
}

QCStringInputPanelController::~QCStringInputPanelController()
{
    // The dialog has no parent and is deleted here. Disconnecting first keeps its finished and
    // destroyed signals from reaching a controller that is being torn down.
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        delete m_window.data();
    }
}

QDialog *QCStringInputPanelController::window()
{
    // m_window turns null if the dialog is deleted elsewhere, and the next call then builds a new
    // one. The raw label, field and button pointers are valid only while m_window is set.
    if (m_window)
        return m_window;
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("StringInputPanel"));
    // Closing the panel must not count as closing the application's last window.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    m_promptLabel = new QLabel(dialog);
    m_promptLabel->setObjectName(QStringLiteral("prompt"));
    m_promptLabel->setWordWrap(true);
    m_inputField = new QLineEdit(dialog);
    m_inputField->setObjectName(QStringLiteral("inputField"));
    m_inputField->setMinimumWidth(300);
    auto *buttons = new QDialogButtonBox(dialog);
    m_okButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    // Without this, focus on Cancel would make it the default button and Return would cancel.
    m_cancelButton->setAutoDefault(false);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(m_promptLabel);
    layout->addWidget(m_inputField);
    layout->addWidget(buttons);
    // The button texts; the title and prompt are the caller's, set below.
    QCWindowController::localizeWindow(dialog);
    dialog->setWindowTitle(m_windowTitle);
    m_promptLabel->setText(m_prompt);
    m_inputField->setText(m_stringValue);
    connect(m_okButton, &QPushButton::clicked, this, &QCStringInputPanelController::ok);
    connect(m_cancelButton, &QPushButton::clicked, this, &QCStringInputPanelController::cancel);
    // Every end, by a button, the close box, Escape or a responder, passes here.
    connect(dialog, &QDialog::finished, this, &QCStringInputPanelController::panelDidEnd);
    // A dialog deleted in the middle of a run must not leave the controller marked as running,
    // which would refuse later runs.
    connect(dialog, &QObject::destroyed, this, [this] { m_running = false; });
    m_window = dialog;
    return dialog;
}

QLineEdit *QCStringInputPanelController::inputField()
{
    // Called for its side effect: it builds the field if there is none yet.
    window();
    return m_inputField;
}

void QCStringInputPanelController::setWindowTitle(const QString &title)
{
    m_windowTitle = title;
    // Without a dialog the title is only stored, and window() applies it later.
    if (m_window)
        m_window->setWindowTitle(title);
}

void QCStringInputPanelController::setPrompt(const QString &prompt)
{
    m_prompt = prompt;
    if (m_window)
        m_promptLabel->setText(prompt);
}

void QCStringInputPanelController::setStringValue(const QString &value)
{
    m_stringValue = value;
    if (m_window)
        m_inputField->setText(value);
}

int QCStringInputPanelController::runModal()
{
    return run(QApplication::activeWindow(), false);
}

int QCStringInputPanelController::runModalAttachedToWindow(QWidget *window)
{
    return run(window, window != nullptr);
}

int QCStringInputPanelController::run(QWidget *parent, bool sheet)
{
    QDialog *dialog = window();
    // The modal run processes events, so a second request can arrive before the first has ended;
    // it gets Cancel and leaves the first untouched.
    if (m_running) {
        QCLOG(2, QStringLiteral("The string input panel is running already"));
        return CancelReturnCode;
    }
    // The active window may be the panel itself, which can be neither its own parent nor its own
    // centring reference.
    if (parent == dialog)
        parent = nullptr;
    // The field starts from stringValue, whatever a cancelled run left in it.
    m_inputField->setText(m_stringValue);
    m_inputField->selectAll();
    m_inputField->setFocus();
    centerPanel(dialog, parent);
    // Preset so that a run that ends without the finished signal counts as cancelled.
    m_returnCode = CancelReturnCode;
    m_running = true;

    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Panel;
    request.identifier = dialog->objectName();
    request.title = m_windowTitle;
    request.text = m_prompt;
    // Read from the buttons, so the request carries the texts as localized.
    request.buttons = {m_okButton->text(), m_cancelButton->text()};
    request.parent = parent;
    request.sheet = sheet;
    // The controller may be deleted while the panel runs; no member may be touched afterwards
    // unless this pointer still holds.
    QPointer<QCStringInputPanelController> self(this);
    QCModalRunner::runPanel(dialog, request, m_inputField);
    if (!self)
        return CancelReturnCode;
    m_running = false;
    return m_returnCode;
}

void QCStringInputPanelController::ok()
{
    // Set before closing, because closeWindow() passes this code to the dialog.
    m_returnCode = OKReturnCode;
    closeWindow();
}

void QCStringInputPanelController::cancel()
{
    m_returnCode = CancelReturnCode;
    closeWindow();
}

void QCStringInputPanelController::closeWindow()
{
    if (m_window)
        m_window->done(m_returnCode);
}

void QCStringInputPanelController::panelDidEnd(int code)
{
    // Any code other than OK becomes Cancel, including 0 from Escape. If the value was "a" and the
    // field now reads "b", OK stores "b" and Cancel keeps "a".
    m_returnCode = code == OKReturnCode ? OKReturnCode : CancelReturnCode;
    if (m_returnCode == OKReturnCode)
        m_stringValue = m_inputField->text();
    m_running = false;
}
