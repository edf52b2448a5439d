#pragma once

#include "platform/AlertPresenter.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLineEdit;

// What is put before the user: an alert or a panel.
struct QCModalRequest {
    enum class Kind { Alert, Panel };

    Kind kind = Kind::Panel;
    // The panel's name (its window's object name, e.g. "StringInputPanel");
    // "alert" for alerts.
    QString identifier;
    QString title;
    // The alert's informative text, or the panel's prompt.
    QString text;
    // The buttons in order; for alerts the default first.
    QStringList buttons;
    // The text now in the panel's field (empty without one).
    QString fieldText;
    // The window the panel is centred over or attached to; null for none.
    QPointer<QWidget> parent;
    // Window-modal on `parent` (a sheet) rather than application-modal.
    bool sheet = false;
};

// The user's answer to a request.
struct QCModalResponse {
    // For alerts the index of the pressed button; for panels the panel's code.
    int returnCode = 0;
    // What the user typed into the panel's field; none leaves the field as it is.
    std::optional<QString> text;
};

// The one way alerts and modal panels reach the user. With a responder
// installed (tests) nothing is shown: the responder answers each request and
// its answer is applied as the user's would be. Without one the dialogs run for
// real: application-modal through QDialog::exec, window-modal (sheets) through
// QDialog::open and a completion callback. Main thread only.
class QCModalRunner {
public:
    // The code of a panel that ended without any button of its own (its window
    // was closed or destroyed).
    static constexpr int NoButtonReturnCode = -1000;

    using Responder = std::function<QCModalResponse(const QCModalRequest &request)>;

    // Goes back to none when the process's singletons are reset.
    static void setResponder(Responder responder);
    static bool hasResponder();

    // Shows the alert (title as the message, informative text below it, the
    // buttons with the first as default; "OK" when it has none) and answers
    // the index of the pressed button, 0 when the answer names no button.
    static int runAlert(const Alert &alert, QWidget *parent = nullptr);
    // The same alert window-modal on `window`; returns at once and hands the
    // pressed button's index to `didEnd` (on a later turn of the event loop
    // when a responder answers).
    static void runSheetAlert(const Alert &alert, QWidget *window, std::function<void(int)> didEnd = {});
    // Makes every AlertPresenter alert of the program (data layer, engine) run
    // through runAlert, over the application's active window.
    static void installAlertPresenter();
    // Whether a button titled so cancels: "Cancel", as written or localized.
    static bool isCancelTitle(const QString &title);

    // Runs `dialog` and waits for its end: application-modal, or window-modal
    // on request.parent when request.sheet. Answers the code the dialog ended
    // with (QDialog::done). A responder's text goes into `field` (when given)
    // and its code ends the dialog, as the panel's own button would. A dialog
    // that is already shown is not run again: NoButtonReturnCode.
    static int runPanel(QDialog *dialog, QCModalRequest request, QLineEdit *field = nullptr);
    // Shows `dialog` window-modal on request.parent (application-modal without
    // one) and returns at once; `didEnd` gets the dialog's code when it ends,
    // NoButtonReturnCode when it is destroyed first. A responder answers on a
    // later turn of the event loop, as a user would.
    static void beginSheet(QDialog *dialog, QCModalRequest request, std::function<void(int)> didEnd,
                           QLineEdit *field = nullptr);
};
