#include "interfacekit/QCModalRunner.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCWindowController.h"
#include "platform/SingletonRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// Marks a dialog between the start of a run and its end, shown or not (a
// responder's answer may be a turn of the event loop away).
const char *const kRunningProperty = "qcModalRunnerRunning";

QCModalRunner::Responder &responderHook()
{
    static QCModalRunner::Responder responder;
    return responder;
}

bool isRunning(const QDialog *dialog)
{
    return dialog->isVisible() || dialog->property(kRunningProperty).toBool();
}

void setRunning(QDialog *dialog, bool running)
{
    dialog->setProperty(kRunningProperty, running ? QVariant(true) : QVariant());
}

// A responder's answer taken as the user's: the text typed into the field,
// then the dialog ended with the code, as its own button would end it.
void applyResponse(QDialog *dialog, QLineEdit *field, const QCModalResponse &response)
{
    if (field && response.text)
        field->setText(*response.text);
    dialog->done(response.returnCode);
}

// A window-modal dialog must be a (window) child of the window it blocks.
void attach(QDialog *dialog, QWidget *window)
{
    if (dialog->parentWidget() != window)
        dialog->setParent(window, dialog->windowFlags());
}

void detach(QDialog *dialog, QWidget *previousParent)
{
    if (dialog->parentWidget() != previousParent)
        dialog->setParent(previousParent, dialog->windowFlags());
}

// The kind stays as the caller gave it: a panel by default, an alert for an
// alert box that carries controls of its own.
void fillFromDialog(QCModalRequest &request, const QDialog *dialog, const QLineEdit *field)
{
    if (request.identifier.isEmpty())
        request.identifier = dialog->objectName();
    if (request.title.isEmpty())
        request.title = dialog->windowTitle();
    if (field)
        request.fieldText = field->text();
}

QStringList alertButtons(const Alert &alert)
{
    return alert.buttons.isEmpty() ? QStringList{QCWindowController::localizedString(QStringLiteral("OK"))} : alert.buttons;
}

QCModalRequest alertRequest(const Alert &alert, QWidget *parent, bool sheet)
{
    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Alert;
    request.identifier = QStringLiteral("alert");
    request.title = alert.title;
    request.text = alert.informativeText;
    request.buttons = alertButtons(alert);
    request.parent = parent;
    request.sheet = sheet;
    return request;
}

// A responder's answer for an alert: the index of a button, else the default.
int alertIndex(const QCModalResponse &response, const QStringList &buttons)
{
    return response.returnCode >= 0 && response.returnCode < buttons.size() ? response.returnCode : 0;
}

// The alert's box: the title as the message, the first button the default, a
// "Cancel" button the one Escape presses. Its buttons, in the alert's order,
// go to `made`.
QMessageBox *makeAlertBox(const Alert &alert, QWidget *parent, QList<QAbstractButton *> &made)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert"));
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setText(alert.title);
    box->setInformativeText(alert.informativeText);
    if (!qApp->windowIcon().isNull())
        box->setIconPixmap(qApp->windowIcon().pixmap(64, 64));
    const QStringList buttons = alertButtons(alert);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0                                      ? QMessageBox::AcceptRole
                                             : QCModalRunner::isCancelTitle(buttons.at(i)) ? QMessageBox::RejectRole
                                                                                           : QMessageBox::ActionRole;
        QPushButton *button = box->addButton(buttons.at(i), role);
        if (i == 0)
            box->setDefaultButton(button);
        if (role == QMessageBox::RejectRole)
            box->setEscapeButton(button);
        made.append(button);
    }
    return box;
}

int clickedIndex(const QMessageBox *box, const QList<QAbstractButton *> &made)
{
    const qsizetype index = made.indexOf(box->clickedButton());
    return index < 0 ? 0 : static_cast<int>(index);
}

} // namespace

void QCModalRunner::setResponder(Responder responder)
{
    SingletonRegistry::setResettable(responderHook(), std::move(responder));
}

bool QCModalRunner::hasResponder()
{
    return static_cast<bool>(responderHook());
}

int QCModalRunner::runAlert(const Alert &alert, QWidget *parent)
{
    // A copy, so a responder that installs another while it answers stays alive.
    const Responder responder = responderHook();
    if (responder) {
        const QCModalRequest request = alertRequest(alert, parent, false);
        return alertIndex(responder(request), request.buttons);
    }
    QList<QAbstractButton *> made;
    QPointer<QMessageBox> box = makeAlertBox(alert, parent, made);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // Destroyed with its parent while it ran: no button was pressed.
    if (!box)
        return NoButtonReturnCode;
    const int index = clickedIndex(box, made);
    delete box;
    return index;
}

void QCModalRunner::runSheetAlert(const Alert &alert, QWidget *window, std::function<void(int)> didEnd)
{
    const Responder responder = responderHook();
    if (responder) {
        const QCModalRequest request = alertRequest(alert, window, true);
        // Answered on a later turn, as a user would: the caller's code after
        // this call runs before its completion, as with a real sheet.
        QTimer::singleShot(0, qApp, [responder, request, didEnd] {
            const int index = alertIndex(responder(request), request.buttons);
            if (didEnd)
                didEnd(index);
        });
        return;
    }
    QList<QAbstractButton *> made;
    QMessageBox *box = makeAlertBox(alert, window, made);
    auto ended = std::make_shared<bool>(false);
    QObject::connect(box, &QDialog::finished, box, [box, made, didEnd, ended](int) {
        *ended = true;
        const int index = clickedIndex(box, made);
        box->deleteLater();
        if (didEnd)
            didEnd(index);
    });
    // A window that goes away takes its sheet with it: no button was pressed.
    QObject::connect(box, &QObject::destroyed, qApp, [didEnd, ended] {
        if (!*ended && didEnd)
            didEnd(NoButtonReturnCode);
    });
    if (window) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void QCModalRunner::installAlertPresenter()
{
    AlertPresenter::setPresenter([](const Alert &alert) { return runAlert(alert, QApplication::activeWindow()); });
}

int QCModalRunner::runPanel(QDialog *dialog, QCModalRequest request, QLineEdit *field)
{
    if (!dialog)
        return NoButtonReturnCode;
    if (isRunning(dialog)) {
        QCLOG(2, QStringLiteral("The panel %1 is running already").arg(dialog->objectName()));
        return NoButtonReturnCode;
    }
    fillFromDialog(request, dialog, field);
    QPointer<QDialog> guard(dialog);
    const Responder responder = responderHook();
    if (responder) {
        setRunning(dialog, true);
        const QCModalResponse response = responder(request);
        if (!guard)
            return NoButtonReturnCode;
        setRunning(dialog, false);
        applyResponse(dialog, field, response);
        return guard ? guard->result() : response.returnCode;
    }
    QPointer<QWidget> previousParent = dialog->parentWidget();
    const bool attached = request.sheet && request.parent;
    if (attached)
        attach(dialog, request.parent);
    dialog->setWindowModality(attached ? Qt::WindowModal : Qt::ApplicationModal);
    const int code = dialog->exec();
    // Destroyed while it ran (with the window it was attached to): no button.
    if (!guard)
        return NoButtonReturnCode;
    if (attached)
        detach(guard, previousParent);
    return code;
}

void QCModalRunner::beginSheet(QDialog *dialog, QCModalRequest request, std::function<void(int)> didEnd, QLineEdit *field)
{
    if (!dialog || isRunning(dialog)) {
        if (dialog)
            QCLOG(2, QStringLiteral("The panel %1 is running already").arg(dialog->objectName()));
        if (didEnd)
            didEnd(NoButtonReturnCode);
        return;
    }
    fillFromDialog(request, dialog, field);
    request.sheet = true;
    const Responder responder = responderHook();

    // One run of the sheet: it ends once, by the dialog's end or its destruction.
    struct Session {
        bool ended = false;
        bool attached = false;
        QPointer<QWidget> previousParent;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        std::function<void(int)> didEnd;
    };
    auto session = std::make_shared<Session>();
    session->didEnd = std::move(didEnd);
    session->previousParent = dialog->parentWidget();
    session->attached = !responder && request.parent;
    QPointer<QDialog> guard(dialog);
    auto end = [session, guard](int code, bool dialogGone) {
        if (session->ended)
            return;
        session->ended = true;
        QObject::disconnect(session->finished);
        QObject::disconnect(session->destroyed);
        if (!dialogGone && guard) {
            setRunning(guard, false);
            if (session->attached)
                detach(guard, session->previousParent);
        }
        const std::function<void(int)> callback = std::move(session->didEnd);
        if (callback)
            callback(code);
    };
    session->finished = QObject::connect(dialog, &QDialog::finished, dialog, [end](int code) { end(code, false); });
    session->destroyed = QObject::connect(dialog, &QObject::destroyed, qApp, [end] { end(NoButtonReturnCode, true); });
    setRunning(dialog, true);

    if (responder) {
        QPointer<QLineEdit> fieldGuard(field);
        // Answered on a later turn, as a user would: the caller's code after
        // this call runs before the completion, as with a real sheet.
        QTimer::singleShot(0, dialog, [responder, request, guard, fieldGuard, session] {
            // Ended meanwhile from code (the panel was stopped): nothing to answer.
            if (session->ended)
                return;
            const QCModalResponse response = responder(request);
            if (!guard || session->ended)
                return;
            setRunning(guard, false);
            applyResponse(guard, fieldGuard, response);
        });
        return;
    }
    if (session->attached) {
        attach(dialog, request.parent);
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setResult(0);
        dialog->show();
    }
}

bool QCModalRunner::isCancelTitle(const QString &title)
{
    return title == QStringLiteral("Cancel") || title == QCWindowController::localizedString(QStringLiteral("Cancel"));
}
