/*
 * Holds one dialog per controller, runs it through QCModalRunner and reports how it ended. A
 * request for the window leads to loadWindow2, which creates the dialog, lets the subclass fill it
 * and translates its texts. Buttons, close box and destruction during a run lead to windowDidEnd,
 * which records the code, clears m_running and emits windowDidClose. m_running is set before a run
 * starts and makes a second run answer NoButtonReturnCode. Shared controllers sit in a table keyed
 * by class name, which windowDidEnd and the singleton reset empty.
 */
#include "interfacekit/QCWindowController.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/SingletonRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

namespace {

// The window of every controller: a close without one of its buttons (close
// box, Escape, close()) ends it with NoButtonReturnCode rather than
// QDialog's 0, which a panel may use for a button of its own.
class PanelWindow final : public QDialog {
public:
    using QDialog::QDialog;
    // done() emits finished(), which loadWindow2 connects to windowDidEnd, so this code arrives
    // there as the result.
    void reject() override { done(QCWindowController::NoButtonReturnCode); }
};

// The QPointer values turn null when a controller is deleted elsewhere, so a leftover entry reads
// like a missing one and sharedController makes a new instance.
QHash<QString, QPointer<QCWindowController>> &sharedInstances()
{
    static QHash<QString, QPointer<QCWindowController>> instances;
    return instances;
}

void registerSharedInstancesReset()
{
    SingletonRegistry::registerResetOnce(&sharedInstances(), [] {
        // The table is emptied before the first delete, so the loop walks its own copy and code
        // run by a destructor finds no half-deleted instance in the table.
        const QHash<QString, QPointer<QCWindowController>> instances = std::exchange(sharedInstances(), {});
        for (const QPointer<QCWindowController> &controller : instances)
            delete controller.data();
    });
}

QString localizedText(const QString &text)
{
    return text.isEmpty() ? text : QCWindowController::localizedString(text);
}

} // namespace

QCWindowController::QCWindowController(QObject *parent)
    : QObject(parent)
{
}

QCWindowController::~QCWindowController()
{
    if (m_window) {
        // Disconnected first, or deleting a running window would call windowDidEnd on a controller
        // that is already being destroyed. The dialog has no parent when made, so the controller
        // deletes it.
        disconnect(m_window, nullptr, this, nullptr);
        delete m_window.data();
    }
}

// "Kit::QCStringInputPanelController" loses its scope, finds its first lower-case letter at index
// 3, is cut from index 2 to "StringInputPanelController" and then loses the ten letters of
// "Controller".
QString QCWindowController::nibNameForClassName(const QString &className)
{
    const qsizetype scope = className.lastIndexOf(QStringLiteral("::"));
    QString name = scope < 0 ? className : className.mid(scope + 2);
    qsizetype firstLower = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i).isLower()) {
            firstLower = i;
            break;
        }
    }
    // With no lower-case letter (-1) or one at the very start (0) there is no capital before it to
    // cut at, so the name stays whole.
    if (firstLower > 0)
        name = name.mid(firstLower - 1);
    if (name.endsWith(QStringLiteral("Controller")))
        name.chop(static_cast<qsizetype>(qstrlen("Controller")));
    return name;
}

QString QCWindowController::nibName() const
{
    // metaObject() is virtual, so this gives the most derived class that declares Q_OBJECT; a
    // subclass without it gets its base's name.
    return nibNameForClassName(QString::fromLatin1(metaObject()->className()));
}

QCWindowController *QCWindowController::sharedInstance(const QString &className)
{
    return sharedInstances().value(className);
}

void QCWindowController::storeSharedInstance(const QString &className, QCWindowController *controller)
{
    registerSharedInstancesReset();
    // Replaces an earlier entry without deleting the controller it pointed to.
    sharedInstances().insert(className, controller);
}

bool QCWindowController::buildWindow(QDialog *window)
{
    Q_UNUSED(window);
    return false;
}

QDialog *QCWindowController::window()
{
    loadWindow2();
    return m_window;
}

// m_window is set only at the end, so buildWindow must work on the dialog it is given: calling
// window() from there would start another load.
bool QCWindowController::loadWindow2()
{
    if (m_window)
        return true;
    auto *dialog = new PanelWindow;
    dialog->setObjectName(nibName());
    // A panel closing is never the application's last window closing.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    // A failed build is deleted before the signals are connected, so windowDidClose is not emitted
    // for it.
    if (!buildWindow(dialog)) {
        QCLOG(2, QStringLiteral("Could not load nib %1").arg(nibName()));
        delete dialog;
        return false;
    }
    localizeWindow(dialog);
    connect(dialog, &QDialog::finished, this, &QCWindowController::windowDidEnd);
    // Destroyed while running (with the window it was attached to as a
    // sheet): the run ends without a button.
    connect(dialog, &QObject::destroyed, this, [this] {
        // An ordinary ending has already cleared m_running in windowDidEnd, so destroying an idle
        // window reports nothing.
        if (m_running)
            windowDidEnd(NoButtonReturnCode);
    });
    m_window = dialog;
    return true;
}

// Needs a loaded window, which both callers make sure of first. The title and button texts are
// read after translation, and findChildren also finds buttons nested in inner widgets.
QCModalRequest QCWindowController::panelRequest(QWidget *parent, bool sheet) const
{
    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Panel;
    request.identifier = m_window->objectName();
    request.title = m_window->windowTitle();
    const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
    for (const QPushButton *button : buttons)
        request.buttons.append(button->text());
    request.parent = parent;
    request.sheet = sheet;
    return request;
}

int QCWindowController::runModal()
{
    QDialog *dialog = window();
    if (!dialog)
        return NoButtonReturnCode;
    if (m_running) {
        QCLOG(2, QStringLiteral("%1 is running already").arg(nibName()));
        return NoButtonReturnCode;
    }
    QWidget *active = QApplication::activeWindow();
    // A dialog already shown by other means may be the active window itself; it can be neither
    // centred on itself nor its own parent.
    if (active == dialog)
        active = nullptr;
    QCWidgetExtensions::centerInWindow(dialog, active);
    m_panelReturnCode = NoButtonReturnCode;
    // Set before the call, because runPanel returns only after the run and the panel's own code
    // could call runModal meanwhile.
    m_running = true;
    const int code = QCModalRunner::runPanel(dialog, panelRequest(active, false), modalField());
    // Also when the runner refused the window (shown by other means).
    m_running = false;
    return code;
}

void QCWindowController::runAsSheetForWindow(QWidget *window, std::function<void(int)> didEnd)
{
    QDialog *dialog = this->window();
    if (!dialog || m_running) {
        if (dialog)
            QCLOG(2, QStringLiteral("%1 is running already").arg(nibName()));
        // A refused sheet still calls didEnd, synchronously and before this method returns, so
        // callers must be ready for that.
        if (didEnd)
            didEnd(NoButtonReturnCode);
        return;
    }
    m_panelReturnCode = NoButtonReturnCode;
    m_running = true;
    // The completion may run after the controller is gone; the QPointer then skips the flag, while
    // didEnd still gets its code.
    QPointer<QCWindowController> self(this);
    QCModalRunner::beginSheet(
        dialog, panelRequest(window, true),
        [self, didEnd = std::move(didEnd)](int code) {
            // Also when the runner refused the window (shown by other means).
            if (self)
                self->m_running = false;
            if (didEnd)
                didEnd(code);
        },
        modalField());
}

void QCWindowController::stopWithReturnCode(int code)
{
    // With a window, done() leads to windowDidEnd, which stores the same code again; without one,
    // this assignment is the only effect.
    m_panelReturnCode = code;
    if (m_window)
        m_window->done(code);
}

void QCWindowController::stop()
{
    stopWithReturnCode(NoButtonReturnCode);
}

void QCWindowController::closeWindow()
{
    if (m_window)
        m_window->close();
}

// The state is updated before the signal goes out, so a slot of windowDidClose sees the new code
// and may start another run.
void QCWindowController::windowDidEnd(int code)
{
    m_panelReturnCode = code;
    m_running = false;
    if (doCleanupOnClose()) {
        const QString className = QString::fromLatin1(metaObject()->className());
        // Only the instance in the table is dropped; one made with controller<T>() belongs to its
        // caller, even if doCleanupOnClose answers true.
        if (sharedInstances().value(className) == this) {
            sharedInstances().remove(className);
            // The caller of runModal and the sheet's completion still hold it.
            deleteLater();
        }
    }
    emit windowDidClose(code);
}

int QCWindowController::runAlertWithText(const QString &text, const QString &title)
{
    const Alert alert{title, text, {localizedString(QStringLiteral("OK"))}};
    // Reads m_window rather than calling window(), so an alert does not create the panel's window.
    QWidget *parent = m_window && m_window->isVisible() ? m_window.data() : QApplication::activeWindow();
    return QCModalRunner::runAlert(alert, parent);
}

void QCWindowController::runSheetAlertWithText(const QString &text, const QString &title, std::function<void(int)> didEnd)
{
    const Alert alert{title, text, {localizedString(QStringLiteral("OK"))}};
    // window() makes the window if there is none, and passes null when buildWindow fails.
    QCModalRunner::runSheetAlert(alert, window(), std::move(didEnd));
}

QString QCWindowController::localizedString(const QString &text)
{
    return QCoreApplication::translate(LocalizationContext, text.toUtf8().constData());
}

// Walks breadth first through widgets, menus and actions. Run it once per window: a second call
// would look up the translated texts as if they were keys.
void QCWindowController::localizeWindow(QWidget *window)
{
    if (!window)
        return;
    // A work list that grows as it goes; `seen` keeps an object reached twice
    // (a menu that is both a child and an action's menu) from being
    // translated twice.
    QList<QObject *> work{window};
    QSet<QObject *> seen{window};
    const auto enqueue = [&work, &seen](QObject *object) {
        if (object && !seen.contains(object)) {
            seen.insert(object);
            work.append(object);
        }
    };
    // Goes by index and reads the size again on each pass, since enqueue appends to the list
    // during the loop.
    for (qsizetype i = 0; i < work.size(); ++i) {
        QObject *object = work.at(i);
        if (auto *action = qobject_cast<QAction *>(object)) {
            auto *menu = action->menu<QMenu *>();
            // A menu's own action carries the menu's title: the menu translates it.
            if (!menu || menu->menuAction() != action)
                action->setText(localizedText(action->text()));
            enqueue(menu);
            continue;
        }
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget)
            continue;
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            menu->setTitle(localizedText(menu->title()));
        } else {
            if (widget->isWindow())
                widget->setWindowTitle(localizedText(widget->windowTitle()));
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                label->setText(localizedText(label->text()));
            } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
                if (field->isReadOnly())
                    field->setText(localizedText(field->text()));
            } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                button->setText(localizedText(button->text()));
            }
        }
        // A button's menu need not be the button's child, so the walk over children below could
        // miss it.
        if (auto *button = qobject_cast<QPushButton *>(widget))
            enqueue(button->menu());
        else if (auto *toolButton = qobject_cast<QToolButton *>(widget))
            enqueue(toolButton->menu());
        const QList<QAction *> actions = widget->actions();
        for (QAction *action : actions)
            enqueue(action);
        // Only direct children are queued; deeper ones follow when their parent's turn comes.
        // Layouts and other non-widgets carry no text to translate.
        for (QObject *child : widget->children()) {
            if (child->isWidgetType())
                enqueue(child);
        }
    }
}
