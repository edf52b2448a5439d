#pragma once

#include "interfacekit/QCModalRunner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <type_traits>

class QDialog;
class QLineEdit;
class QWidget;

// The base of the kit's panels: a QObject holding one window, a QDialog that
// subclasses fill in code (buildWindow). The window is made on first use,
// named after the class (nibName) and has its texts translated; it runs
// application-modal or as a sheet through QCModalRunner and reports a code:
// the one its button gave with stopWithReturnCode, or NoButtonReturnCode when
// it was closed otherwise (its close box, Escape, stop, closeWindow).
// One shared instance per class through sharedController<T>(). Main thread only.
class QCWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int NoButtonReturnCode = QCModalRunner::NoButtonReturnCode;
    // The one translation context of the kit's windows: the English text is the key.
    static constexpr const char *LocalizationContext = "Localizable";

    explicit QCWindowController(QObject *parent = nullptr);
    ~QCWindowController() override;

    // A class name from the character before its first lower-case letter
    // onward, less a trailing "Controller" ("QCStringInputPanelController" →
    // "StringInputPanel"); namespaces are dropped.
    static QString nibNameForClassName(const QString &className);
    // nibNameForClassName of this object's class; the window's object name.
    QString nibName() const;

    // A new instance of T, owned by the caller (its window is made on first
    // use, as for every controller).
    template <class T> static T *controller();
    // The instance shared under T's class name, made with controller<T>() on
    // first use. Every subclass used this way declares Q_OBJECT (checked at
    // compile time). The instances go away when the process's singletons are
    // reset.
    template <class T> static T *sharedController();

    // The translation table of the subclass's own texts; none (the default
    // table, LocalizationContext) here. The window's texts are always looked
    // up in the default table.
    virtual QString localizedStringsTable() const { return QString(); }

    // When true, the shared instance is dropped when its window closes (and
    // deleted on a later turn of the event loop), so the next
    // sharedController() makes a new one.
    virtual bool doCleanupOnClose() const { return false; }

    // The window, made and translated on first use (again after it was
    // destroyed); null when buildWindow fails.
    QDialog *window();
    // Makes the window when there is none: buildWindow, then the translation
    // of its texts. Nothing when it is loaded already. False (logged "Could
    // not load nib <name>") when buildWindow fails.
    bool loadWindow2();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    // The code of the last run; NoButtonReturnCode until a button sets it.
    int panelReturnCode() const { return m_panelReturnCode; }
    bool isRunning() const { return m_running; }

    // Runs the window application-modal, centred on the application's active
    // window; answers its code. NoButtonReturnCode when it is running already
    // or has no window.
    int runModal();
    // Shows the window window-modal on `window` and returns at once; `didEnd`
    // gets the code when it closes.
    void runAsSheetForWindow(QWidget *window, std::function<void(int)> didEnd);
    // Ends the run with `code` (what the panel's buttons call).
    void stopWithReturnCode(int code);
    // Ends the run with NoButtonReturnCode.
    void stop();
    // Closes the window as its close box does (NoButtonReturnCode).
    void closeWindow();

    // An alert with `title` as message, `text` below it and "OK", run
    // application-modal / as a sheet on this window through the runner.
    int runAlertWithText(const QString &text, const QString &title);
    void runSheetAlertWithText(const QString &text, const QString &title, std::function<void(int)> didEnd = {});

    // Translates the texts of `window` and of everything below it: window
    // titles (its own and its child windows'), non-editable text (labels,
    // read-only line edits), button texts, menu titles and the texts of their
    // actions, submenus included. Editable fields keep their text. Each object
    // is translated once.
    static void localizeWindow(QWidget *window);
    // `text` translated in LocalizationContext; itself without a translation.
    static QString localizedString(const QString &text);

signals:
    // The window closed with `code` (also when it was destroyed while running).
    void windowDidClose(int code);

protected:
    // Fills the new window (already named nibName()) with its contents and
    // connects its buttons to stopWithReturnCode. False when it cannot: the
    // window is dropped and the failure logged. The base has no contents.
    virtual bool buildWindow(QDialog *window);
    // The field a responder's text is typed into; none by default.
    virtual QLineEdit *modalField() const { return nullptr; }

private:
    static QCWindowController *sharedInstance(const QString &className);
    static void storeSharedInstance(const QString &className, QCWindowController *controller);

    QCModalRequest panelRequest(QWidget *parent, bool sheet) const;
    void windowDidEnd(int code);

    QPointer<QDialog> m_window;
    int m_panelReturnCode = NoButtonReturnCode;
    bool m_running = false;
};

template <class T> T *QCWindowController::controller()
{
    static_assert(std::is_base_of_v<QCWindowController, T>, "controller() makes window controllers only");
    return new T;
}

template <class T> T *QCWindowController::sharedController()
{
    static_assert(std::is_base_of_v<QCWindowController, T>, "sharedController() makes window controllers only");
    const QString className = QString::fromLatin1(T::staticMetaObject.className());
    if (T *existing = qobject_cast<T *>(sharedInstance(className)))
        return existing;
    T *made = controller<T>();
    storeSharedInstance(className, made);
    return made;
}
