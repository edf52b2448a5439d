// The window controller base, the string input panel and the modal runner:
// shared instances, codes of closed windows, the translation walk, and the
// answers of panels and alerts, given by a responder or by real key presses.
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCStringInputPanelController.h"
#include "interfacekit/QCWindowController.h"
#include "dataapi/tests/QtPrinters.h"
#include "foundation/QCLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A panel with one button that ends it with code 3.
class QCButtonPanelController : public QCWindowController {
    Q_OBJECT
public:
    using QCWindowController::QCWindowController;
    // Nonzero and different from the 0 that the sheet test passes to stopWithReturnCode, so a code
    // that came from the button can be told from one that was passed in.
    static constexpr int DoneCode = 3;

protected:
    // The controller hands in an empty dialog to fill, and returning true reports that there is a
    // window. The layout and the button are parented to the dialog and die with it, so nothing
    // here needs deleting.
    bool buildWindow(QDialog *window) override
    {
        window->setWindowTitle(QStringLiteral("Button Panel"));
        auto *layout = new QVBoxLayout(window);
        auto *done = new QPushButton(QStringLiteral("Done"), window);
        // click() finds the button by this object name, while a modal request lists it by its
        // visible text, "Done". The two can change independently.
        done->setObjectName(QStringLiteral("done"));
        layout->addWidget(done);
        // Passing this as the context drops the connection if the controller dies before its
        // window. The same slot ends a sheet and an application-modal run.
        connect(done, &QPushButton::clicked, this, [this] { stopWithReturnCode(DoneCode); });
        return true;
    }
};

// Same window and behaviour under a type of its own, so the tests can check that a derived class
// gets its own shared instance and not its base's.
class QCOtherPanelController : public QCButtonPanelController {
    Q_OBJECT
public:
    using QCButtonPanelController::QCButtonPanelController;
};

class QCTransientPanelController : public QCButtonPanelController {
    Q_OBJECT
public:
    using QCButtonPanelController::QCButtonPanelController;
    // Makes the shared instance disposable: after a close, sharedController is expected to hand
    // out a new one and the old one to be deleted later.
    bool doCleanupOnClose() const override { return true; }
};

// Every kind of text the translation walk reaches, nested, with one menu
// reachable three ways and a submenu reachable only through its action.
class QCLocalizedPanelController : public QCWindowController {
    Q_OBJECT
public:
    using QCWindowController::QCWindowController;
    // Set by the test before the first call of window(), because buildWindow uses it at once. It
    // stays owned by the test and has to outlive the window whose menu refers to it.
    QMenu *detachedSubmenu = nullptr;

protected:
    bool buildWindow(QDialog *window) override
    {
        window->setWindowTitle(QStringLiteral("Preferences"));
        auto *layout = new QVBoxLayout(window);
        // The button and the check box sit two widgets below the window, pane and then inner, each
        // with its own layout, so a walk that stops at direct children would miss them.
        auto *pane = new QWidget(window);
        auto *paneLayout = new QHBoxLayout(pane);
        auto *inner = new QWidget(pane);
        auto *innerLayout = new QVBoxLayout(inner);
        auto *apply = new QPushButton(QStringLiteral("Apply"), inner);
        apply->setObjectName(QStringLiteral("apply"));
        auto *remember = new QCheckBox(QStringLiteral("Remember me"), inner);
        remember->setObjectName(QStringLiteral("remember"));
        innerLayout->addWidget(apply);
        innerLayout->addWidget(remember);
        paneLayout->addWidget(inner);
        layout->addWidget(pane);

        auto *label = new QLabel(QStringLiteral("Name:"), window);
        label->setObjectName(QStringLiteral("label"));
        auto *editable = new QLineEdit(QStringLiteral("typed by the user"), window);
        editable->setObjectName(QStringLiteral("editable"));
        // Differs from the field above only in being read-only. That flag decides whether the text
        // counts as part of the interface, to be translated, or as the user's input, to be left
        // alone.
        auto *readOnly = new QLineEdit(QStringLiteral("Read only"), window);
        readOnly->setObjectName(QStringLiteral("readOnly"));
        readOnly->setReadOnly(true);
        layout->addWidget(label);
        layout->addWidget(editable);
        layout->addWidget(readOnly);

        auto *menu = new QMenu(QStringLiteral("Actions"), window);
        menu->setObjectName(QStringLiteral("actions"));
        // The name goes on the QAction that addAction returns, not on the menu, so the test can
        // look the action up by itself.
        menu->addAction(QStringLiteral("Open"))->setObjectName(QStringLiteral("open"));
        // A QMenu's title is the text of its menuAction. Translating the title and that action's
        // text as two separate things would therefore mark "More" twice.
        detachedSubmenu->setTitle(QStringLiteral("More"));
        detachedSubmenu->addAction(QStringLiteral("Delete"))->setObjectName(QStringLiteral("delete"));
        // addMenu takes no ownership, so the submenu does not become a child of this menu or of
        // the window. Searching child objects never meets it; the walk has to follow the action to
        // its menu.
        menu->addMenu(detachedSubmenu);
        auto *bar = new QMenuBar(window);
        // Together with the parent given above and the tool button below, this makes the same menu
        // turn up on three paths. A walk that does not remember what it has visited would
        // translate it again.
        bar->addMenu(menu);
        auto *tool = new QToolButton(window);
        tool->setMenu(menu);
        layout->addWidget(tool);

        // A child in the object tree but a window of its own on screen, so its title has to be
        // translated as well as its contents.
        auto *details = new QDialog(window);
        details->setObjectName(QStringLiteral("details"));
        details->setWindowTitle(QStringLiteral("Details"));
        auto *inside = new QLabel(QStringLiteral("Inside"), details);
        inside->setObjectName(QStringLiteral("inside"));
        return true;
    }
};

// Marks every text looked up in the kit's context, so a text translated twice
// shows two marks.
class MarkingTranslator : public QTranslator {
public:
    // Returning a null string means "no translation", and Qt then falls back to the source text.
    // Within the kit's context "Apply" becomes "[Apply]", and passing that result through again
    // would give "[[Apply]]".
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // Empty texts are turned away too, so a widget without text does not come out as "[]".
        if (qstrcmp(context, QCWindowController::LocalizationContext) != 0 || !sourceText || !*sourceText)
            return QString();
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
    // No translation file is loaded, so the inherited answer would be true. This one presents the
    // object as a translator that has texts to give.
    bool isEmpty() const override { return false; }
};

// Ties the translator to a scope. The destructor takes it out again even when a failed ASSERT
// leaves the test early, so later tests see plain texts.
struct InstalledTranslator {
    MarkingTranslator translator;
    InstalledTranslator() { QCoreApplication::installTranslator(&translator); }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
};

// Finds a button by its exact text, for message boxes whose buttons the tests have not named. The
// first match wins, and the result is null if there is none.
QAbstractButton *buttonTitled(const QWidget *window, const char *title)
{
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        if (button->text() == QLatin1String(title))
            return button;
    }
    return nullptr;
}

// Clicks the push button of that object name.
void click(const QWidget *window, const char *name)
{
    // The name has to belong to a QPushButton somewhere below the window; a button of another
    // class would not be found.
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

void flushDeferredDeletes()
{
    // deleteLater only posts an event, which normally waits for control to return to the event
    // loop. A null receiver delivers these pending deletions for all objects at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PanelsTest, NibNameIsTheClassNameFromItsFirstWordLessController)
{
    // The expected names start at the last capital before the first small letter: in
    // "QCStringInputPanelController" that is the S. A namespace is dropped first, a trailing
    // "Controller" goes but "Window" stays, and "ABC", with no small letter, is kept whole.
    const struct {
        const char *className;
        const char *nibName;
    } cases[] = {
        {"QCStringInputPanelController", "StringInputPanel"},
        {"QGLoginSheetController", "LoginSheet"},
        {"QCWindowController", "Window"},
        {"PreferencesController", "Preferences"},
        {"QGDiagnosticsWindow", "DiagnosticsWindow"},
        {"cordwyn::QCAboutPanelController", "AboutPanel"},
        {"ABC", "ABC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCWindowController::nibNameForClassName(QString::fromLatin1(c.className)), QString::fromLatin1(c.nibName))
            << c.className;

    QCButtonPanelController controller;
    EXPECT_EQ(controller.nibName(), QStringLiteral("ButtonPanel"));
    ASSERT_NE(controller.window(), nullptr);
    // The window carries the nib name as its object name, and the modal request in
    // RunModalAnswersTheResponderOrTheRealDialogsEnd is identified by the same string.
    EXPECT_EQ(controller.window()->objectName(), QStringLiteral("ButtonPanel"));
    // The base alone has no window to build.
    QCWindowController base;
    EXPECT_EQ(base.window(), nullptr);
    // With no window there is nothing to run, so the call has to return at once with the code for
    // "no button" instead of waiting.
    EXPECT_EQ(base.runModal(), QCWindowController::NoButtonReturnCode);
}

TEST(PanelsTest, ControllerMakesANewInstanceWhoseWindowLoadsOnce)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    // Sends the log to a temporary file, so the check at the end of this test reads messages
    // written here.
    QCLogger::sharedLogger().setLogFilePath(logDir.filePath(QStringLiteral("test.log")));

    // The caller owns what controller() returns, hence the unique_ptr. Instances from
    // sharedController are held as plain or guarded pointers and not deleted by the tests.
    std::unique_ptr<QCButtonPanelController> first(QCWindowController::controller<QCButtonPanelController>());
    std::unique_ptr<QCButtonPanelController> second(QCWindowController::controller<QCButtonPanelController>());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), QCWindowController::sharedController<QCButtonPanelController>());
    EXPECT_EQ(first->panelReturnCode(), QCWindowController::NoButtonReturnCode);
    EXPECT_TRUE(first->localizedStringsTable().isNull());

    // Loaded once: a second load keeps the window.
    EXPECT_FALSE(first->isWindowLoaded());
    EXPECT_TRUE(first->loadWindow2());
    // A QPointer turns null when the dialog is destroyed, so it can follow a window that the
    // controller may lose.
    QPointer<QDialog> window = first->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(first->loadWindow2());
    EXPECT_EQ(first->window(), window.data());
    // Gone with its window, it is made again.
    delete window.data();
    // The dialog was deleted behind the controller's back. The controller has to notice this and
    // not go on holding the old address.
    EXPECT_FALSE(first->isWindowLoaded());
    EXPECT_TRUE(first->loadWindow2());
    // Checked only for being there. Comparing it with the old address would prove nothing, since
    // the allocator may hand out the same memory again.
    EXPECT_NE(first->window(), nullptr);

    // A controller with nothing to build reports it and has no window.
    QCLogger::sharedLogger().clearLog();
    QCWindowController base;
    EXPECT_FALSE(base.loadWindow2());
    EXPECT_FALSE(base.isWindowLoaded());
    // "Window" is the nib name that QCWindowController's own class name gives, as in the table of
    // the test above.
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QLatin1String("Could not load nib Window")));
}

// Takes the shared instance of T, runs and closes it through the given function, then checks
// whether the next request gives the same object or a replacement. The function has to end the run
// before it returns.
template <class T> void expectSharedInstanceAfterClose(bool cleansUp, const std::function<void(T *)> &runAndClose)
{
    QPointer<T> first = QCWindowController::sharedController<T>();
    ASSERT_EQ(QCWindowController::sharedController<T>(), first.data());
    runAndClose(first);
    ASSERT_FALSE(first.isNull()) << "deleted while its caller may still hold it";
    // Asked for before the pending deletions are delivered: the replacement has to be available
    // while the old instance still exists.
    T *next = QCWindowController::sharedController<T>();
    flushDeferredDeletes();
    if (cleansUp) {
        // Once the flush has destroyed the old instance, first is null, and this requires next to
        // be a real object. Had the old one survived, next would have to differ from it.
        EXPECT_NE(next, first.data());
        EXPECT_TRUE(first.isNull());
    } else {
        EXPECT_EQ(next, first.data());
    }
    // Getting a replacement must happen once per close and not on each request, so a further call
    // returns the same object.
    EXPECT_EQ(QCWindowController::sharedController<T>(), next);
}

TEST(PanelsTest, SharedControllerIsOnePerClassAndReplacedAfterCloseWhenItCleansUp)
{
    QCWindowController *button = QCWindowController::sharedController<QCButtonPanelController>();
    QCWindowController *other = QCWindowController::sharedController<QCOtherPanelController>();
    // The second class derives from the first, yet the two must not share an instance.
    EXPECT_NE(button, other);
    EXPECT_EQ(button, QCWindowController::sharedController<QCButtonPanelController>());
    EXPECT_EQ(other, QCWindowController::sharedController<QCOtherPanelController>());

    // Ended by a responder's answer, and by a real close of a shown sheet.
    const auto answered = [](QCWindowController *controller) {
        // The responder's code is taken as the outcome of the run, so this closes the panel
        // without any user input.
        QCModalRunner::setResponder(
            [](const QCModalRequest &) { return QCModalResponse{QCButtonPanelController::DoneCode, {}}; });
        EXPECT_EQ(controller->runModal(), QCButtonPanelController::DoneCode);
        // The responder is global to the runner. Left in place, it would also answer the sheets
        // that the other function wants to show for real.
        QCModalRunner::setResponder({});
    };
    const auto closed = [](QCWindowController *controller) {
        QWidget parent;
        parent.show();
        std::optional<int> code;
        controller->runAsSheetForWindow(&parent, [&code](int c) { code = c; });
        ASSERT_TRUE(controller->window()->isVisible());
        controller->window()->close();
        // The code may be delivered on a later turn of the event loop, so the test keeps the loop
        // going until it arrives. Without this, code could go out of scope before the callback
        // writes to it.
        ASSERT_TRUE(spinUntil([&code] { return code.has_value(); }));
        EXPECT_EQ(*code, QCWindowController::NoButtonReturnCode);
    };
    // The first two calls work on one object, because it survives its close. The last call starts
    // from the replacement that the call before it left behind.
    expectSharedInstanceAfterClose<QCButtonPanelController>(false, answered);
    expectSharedInstanceAfterClose<QCButtonPanelController>(false, closed);
    expectSharedInstanceAfterClose<QCTransientPanelController>(true, answered);
    expectSharedInstanceAfterClose<QCTransientPanelController>(true, closed);
}

TEST(PanelsTest, SheetReportsItsButtonsCodeAndNoButtonCodeWhenClosedOtherwise)
{
    using Act = std::function<void(QCButtonPanelController &, QWidget *parent)>;
    const int none = QCWindowController::NoButtonReturnCode;
    const struct {
        const char *name;
        Act act;
        int code;
    } cases[] = {
        {"its button", [](QCButtonPanelController &c, QWidget *) { click(c.window(), "done"); }, QCButtonPanelController::DoneCode},
        {"close box", [](QCButtonPanelController &c, QWidget *) { c.window()->close(); }, none},
        {"Escape", [](QCButtonPanelController &c, QWidget *) { QTest::keyClick(c.window(), Qt::Key_Escape); }, none},
        {"parent window destroyed", [](QCButtonPanelController &, QWidget *parent) { delete parent; }, none},
        {"closeWindow", [](QCButtonPanelController &c, QWidget *) { c.closeWindow(); }, none},
        {"stopWithReturnCode", [](QCButtonPanelController &c, QWidget *) { c.stopWithReturnCode(0); }, 0},
        {"stop", [](QCButtonPanelController &c, QWidget *) { c.stop(); }, none},
    };
    // One controller serves every row, so each run also shows that the previous ending left it
    // usable. After "parent window destroyed" the "closeWindow" row runs on a newly built window.
    QCButtonPanelController controller;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Guarded because one row deletes the parent itself; the branch at the end of the loop
        // depends on seeing it become null.
        QPointer<QWidget> parent = new QWidget;
        parent->show();
        std::optional<int> ended;
        controller.runAsSheetForWindow(parent, [&ended](int code) { ended = code; });
        // A plain pointer to a dialog that is destroyed along with its parent in one row. After
        // the act it is used only where the parent is still alive.
        QDialog *window = controller.window();
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        // Being a sheet includes being a child of the window it is attached to, which is why
        // destroying that window ends the run.
        EXPECT_EQ(window->parentWidget(), parent.data());
        EXPECT_TRUE(controller.isRunning());

        c.act(controller, parent);
        ASSERT_TRUE(spinUntil([&ended] { return ended.has_value(); }));
        EXPECT_EQ(*ended, c.code);
        EXPECT_EQ(controller.panelReturnCode(), c.code);
        EXPECT_FALSE(controller.isRunning());
        if (parent) {
            EXPECT_FALSE(window->isVisible());
            // Detached again: the panel outlives the window it was attached to.
            EXPECT_EQ(window->parentWidget(), nullptr);
            // Deleting the former parent must not take the panel with it, which would happen if
            // the panel were still its child.
            delete parent.data();
            EXPECT_TRUE(controller.isWindowLoaded());
        } else {
            // Went with its parent; the next run builds a new one.
            EXPECT_FALSE(controller.isWindowLoaded());
        }
    }
}

TEST(PanelsTest, RunModalAnswersTheResponderOrTheRealDialogsEnd)
{
    QCButtonPanelController controller;
    std::optional<QCModalRequest> seen;
    QCModalRunner::setResponder([&seen](const QCModalRequest &request) {
        // Copies the request, because the reference is only good for the duration of the call and
        // the checks come afterwards.
        seen = request;
        return QCModalResponse{7, {}};
    });
    // 7 belongs to no button of this panel, so it can only have come from the responder, and it is
    // passed on unchanged.
    EXPECT_EQ(controller.runModal(), 7);
    EXPECT_EQ(controller.panelReturnCode(), 7);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->kind, QCModalRequest::Kind::Panel);
    EXPECT_EQ(seen->identifier, QStringLiteral("ButtonPanel"));
    EXPECT_EQ(seen->title, QStringLiteral("Button Panel"));
    EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("Done")});
    EXPECT_FALSE(seen->sheet);
    // The rows below need a dialog that is really shown. With the responder still set, runModal
    // would answer 7 and the acts would never be performed.
    QCModalRunner::setResponder({});

    // Real application-modal runs, ended from inside their modal loop.
    const struct {
        const char *name;
        std::function<void(QDialog *)> act;
        int code;
    } cases[] = {
        {"its button", [](QDialog *w) { click(w, "done"); }, QCButtonPanelController::DoneCode},
        {"close box", [](QDialog *w) { w->close(); }, QCWindowController::NoButtonReturnCode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *window = controller.window();
        bool wasModal = false;
        // Arranged before runModal, which does not return until the dialog has ended; the act has
        // to run from inside that call.
        whenShown(window, [&wasModal, window, act = c.act] {
            // Sampled before the act, while the dialog is certainly running.
            wasModal = window->windowModality() == Qt::ApplicationModal;
            act(window);
        });
        EXPECT_EQ(controller.runModal(), c.code);
        EXPECT_TRUE(wasModal);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST(PanelsTest, LocalizeWindowTranslatesEveryTextOnceAndLeavesEditableFields)
{
    // Installed before the window is first asked for, because the texts are looked up when the
    // window is loaded.
    InstalledTranslator installed;
    // Declared before the controller and so destroyed after it: the panel's menu still holds this
    // submenu's action while the window is torn down.
    QMenu detached;
    QCLocalizedPanelController controller;
    controller.detachedSubmenu = &detached;
    QDialog *window = controller.window();
    ASSERT_NE(window, nullptr);

    // Reads the visible text of a named object by its type. The generic QWidget branch has to come
    // last: menus, labels, fields and buttons are widgets too, and would otherwise answer with
    // their window title, which is empty here.
    const auto text = [window, &detached](const QString &name) -> QString {
        // The search covers all levels below the window. "delete" is not among them, as its menu
        // is no child of the window, so it is found by the second search.
        QObject *object = window->findChild<QObject *>(name);
        if (!object)
            object = detached.findChild<QObject *>(name);
        if (auto *menu = qobject_cast<QMenu *>(object))
            return menu->title();
        if (auto *action = qobject_cast<QAction *>(object))
            return action->text();
        if (auto *label = qobject_cast<QLabel *>(object))
            return label->text();
        if (auto *field = qobject_cast<QLineEdit *>(object))
            return field->text();
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return button->text();
        if (auto *widget = qobject_cast<QWidget *>(object))
            return widget->windowTitle();
        // A missing object yields a text that names it, so the comparison fails with a readable
        // message.
        return QStringLiteral("<no object %1>").arg(name);
    };
    const struct {
        const char *object;
        // Exactly one pair of brackets is wanted. "Actions" without brackets would mean the walk
        // missed the menu, and "[[Actions]]" that it came by a second time.
        const char *expected;
    } cases[] = {
        {"apply", "[Apply]"},             // a button in a widget in a layout in a child widget
        {"remember", "[Remember me]"},    // a check box beside it
        {"label", "[Name:]"},             // a label
        {"readOnly", "[Read only]"},      // a non-editable field
        {"editable", "typed by the user"}, // an editable field keeps its text
        {"actions", "[Actions]"},         // a menu reached as a child, a menu bar's and a tool button's menu
        {"open", "[Open]"},               // its action
        {"delete", "[Delete]"},           // the action of a submenu reached only through its action
        {"details", "[Details]"},         // a child window's title
        {"inside", "[Inside]"},           // and what it holds
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(QString::fromLatin1(c.object)), QString::fromUtf8(c.expected)) << c.object;
    // A search for children does not return the window itself, so its title is checked apart, as
    // is the submenu's below.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("[Preferences]"));
    EXPECT_EQ(detached.title(), QStringLiteral("[More]"));

    // The string panel's buttons go the same way; the caller's title does not.
    QCStringInputPanelController panel;
    // The translator would turn this title into "[Create New Folder]" if it were looked up, so the
    // plain text at the end shows that the caller's wording is left alone.
    panel.setWindowTitle(QStringLiteral("Create New Folder"));
    EXPECT_EQ(panel.window()->findChild<QPushButton *>(QStringLiteral("ok"))->text(), QStringLiteral("[OK]"));
    EXPECT_EQ(panel.window()->findChild<QPushButton *>(QStringLiteral("cancel"))->text(), QStringLiteral("[Cancel]"));
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("Create New Folder"));
}

TEST(PanelsTest, StringPanelAnswersFromTheResponder)
{
    QCStringInputPanelController *panel = QCStringInputPanelController::sharedStringInputPanelController();
    EXPECT_EQ(panel, QCStringInputPanelController::sharedStringInputPanelController());
    panel->setWindowTitle(QStringLiteral("Create New Folder"));
    panel->setPrompt(QStringLiteral("Name of the new folder:"));
    panel->setStringValue(QStringLiteral("New Folder"));
    QWidget parent;
    parent.show();

    // In order, on the one panel: a cancelled edit must not show up in the
    // next run's field nor in stringValue.
    const struct {
        const char *name;
        bool sheet;
        // The second part is the text to be typed into the field. Without a value the field stays
        // as it was shown, which is not the same as typing an empty text.
        QCModalResponse response;
        const char *shownText;
        // Codes other than OK's 1 count as Cancel: the responder's 42 comes out as 0 and its text
        // "Odd" is dropped.
        int code;
        // Each row shows the value the last OK stored. "Budget 2024" is accepted in the third row,
        // shown and kept in the fourth, and replaced by "Minutes" in the fifth.
        const char *value;
    } cases[] = {
        {"Cancel with typed text", false, {0, QStringLiteral("Discarded")}, "New Folder", 0, "New Folder"},
        {"OK without typing", true, {1, std::nullopt}, "New Folder", 1, "New Folder"},
        {"OK with typed text", false, {1, QStringLiteral("Budget 2024")}, "New Folder", 1, "Budget 2024"},
        {"an unknown code", true, {42, QStringLiteral("Odd")}, "Budget 2024", 0, "Budget 2024"},
        {"OK as a sheet", true, {1, QStringLiteral("Minutes")}, "Budget 2024", 1, "Minutes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QCModalRequest> seen;
        QString selected;
        QCModalRunner::setResponder([&](const QCModalRequest &request) {
            seen = request;
            // Read from inside the responder, when the field has been filled and selected but the
            // response's text has not yet been put in.
            selected = panel->inputField()->selectedText();
            return c.response;
        });
        // Both calls return the code directly, so the sheet form also waits for its end, unlike
        // runAsSheetForWindow with its callback.
        const int code = c.sheet ? panel->runModalAttachedToWindow(&parent) : panel->runModal();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(panel->returnCode(), c.code);
        if (code == QCStringInputPanelController::OKReturnCode) {
            EXPECT_EQ(panel->stringValue(), QString::fromUtf8(c.value));
        } else {
            // Callers read stringValue only after OK; it still holds the last value.
            EXPECT_EQ(panel->stringValue(), QString::fromUtf8(c.value));
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->kind, QCModalRequest::Kind::Panel);
        EXPECT_EQ(seen->identifier, QStringLiteral("StringInputPanel"));
        EXPECT_EQ(seen->title, QStringLiteral("Create New Folder"));
        EXPECT_EQ(seen->text, QStringLiteral("Name of the new folder:"));
        EXPECT_EQ(seen->buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(seen->fieldText, QString::fromUtf8(c.shownText));
        EXPECT_EQ(selected, QString::fromUtf8(c.shownText)) << "the field's text is selected";
        EXPECT_EQ(seen->sheet, c.sheet);
        // Only the sheet run names a parent; the plain modal run must report none, even though a
        // parent window exists.
        EXPECT_EQ(seen->parent.data(), c.sheet ? &parent : nullptr);
    }
}

TEST(PanelsTest, StringPanelRealKeysTypeOverTheSelectionAndEnd)
{
    QCStringInputPanelController panel;
    panel.setWindowTitle(QStringLiteral("Rename Document"));
    panel.setStringValue(QStringLiteral("Old name"));
    QWidget parent;
    parent.show();

    using End = std::function<void(QCStringInputPanelController &)>;
    const struct {
        const char *name;
        // Typed without clearing the field first. Because the old text is selected, "Report"
        // replaces "Old name"; otherwise the result would be "Old nameReport".
        const char *typed;
        End end;
        int code;
        // The stored value after the row. Endings with code 0 keep the earlier one: "Scrap" is
        // typed in five rows and never stored.
        const char *value;
    } cases[] = {
        {"Return presses OK", "Report", [](auto &p) { QTest::keyClick(p.inputField(), Qt::Key_Return); }, 1, "Report"},
        {"Escape cancels", "Scrap", [](auto &p) { QTest::keyClick(p.inputField(), Qt::Key_Escape); }, 0, "Report"},
        {"Cancel button", "Scrap", [](auto &p) { click(p.window(), "cancel"); }, 0, "Report"},
        {"close box", "Scrap", [](auto &p) { p.window()->close(); }, 0, "Report"},
        {"OK button", "Summary", [](auto &p) { click(p.window(), "ok"); }, 1, "Summary"},
        {"ok()", "Agenda", [](auto &p) { p.ok(); }, 1, "Agenda"},
        {"closeWindow ends as Cancel", "Scrap", [](auto &p) { p.closeWindow(); }, 0, "Agenda"},
        {"cancel()", "Scrap", [](auto &p) { p.cancel(); }, 0, "Agenda"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool wasSheet = false;
        // Set up first, since runModalAttachedToWindow blocks until the panel ends. The references
        // captured here stay valid because the run is over before the row is.
        whenShown(panel.window(), [&] {
            // Checked before the panel ends, because a sheet is detached from its parent once it
            // is closed.
            wasSheet = panel.window()->windowModality() == Qt::WindowModal && panel.window()->parentWidget() == &parent;
            QTest::keyClicks(panel.inputField(), QString::fromUtf8(c.typed));
            c.end(panel);
        });
        EXPECT_EQ(panel.runModalAttachedToWindow(&parent), c.code);
        EXPECT_TRUE(wasSheet);
        EXPECT_EQ(panel.stringValue(), QString::fromUtf8(c.value));
        EXPECT_FALSE(panel.window()->isVisible());
    }
}

TEST(PanelsTest, AlertsGoThroughTheResponderWithTheirTexts)
{
    std::optional<QCModalRequest> seen;
    // Captured by reference, so one responder serves the whole test and each step only sets the
    // number it should give.
    int answer = 0;
    QCModalRunner::setResponder([&](const QCModalRequest &request) {
        seen = request;
        return QCModalResponse{answer, {}};
    });
    const Alert confirm{QStringLiteral("Delete the folder?"), QStringLiteral("Its documents stay in the account."),
                        {QStringLiteral("Delete"), QStringLiteral("Cancel")}};
    QWidget parent;

    const struct {
        const char *name;
        std::function<int()> run;
        int answer;
        // Answers are positions in the button list. This alert has positions 0 and 1, so an answer
        // of 5 falls back to 0.
        int expected;
        // An alert without buttons could not be dismissed, so the last row expects a single "OK"
        // in the request.
        QStringList buttons;
    } cases[] = {
        {"runAlert", [&] { return QCModalRunner::runAlert(confirm, &parent); }, 1, 1, confirm.buttons},
        {"an index the alert lacks", [&] { return QCModalRunner::runAlert(confirm, &parent); }, 5, 0, confirm.buttons},
        {"AlertPresenter",
         [&] {
             // Routes alerts raised through the platform layer to the runner, so the same
             // responder sees them and its index comes back to the caller.
             QCModalRunner::installAlertPresenter();
             return AlertPresenter::runModal(confirm);
         },
         1, 1, confirm.buttons},
        {"no buttons", [&] { return QCModalRunner::runAlert(Alert{confirm.title, confirm.informativeText, {}}, &parent); },
         0, 0, {QStringLiteral("OK")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that an alert which never reaches the responder fails the check
        // below and does not pass on the previous row's request.
        seen.reset();
        answer = c.answer;
        EXPECT_EQ(c.run(), c.expected);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->kind, QCModalRequest::Kind::Alert);
        EXPECT_EQ(seen->identifier, QStringLiteral("alert"));
        EXPECT_EQ(seen->title, confirm.title);
        EXPECT_EQ(seen->text, confirm.informativeText);
        EXPECT_EQ(seen->buttons, c.buttons);
    }

    // A sheet alert's answer comes on a later turn, as a real sheet's does.
    answer = 1;
    std::optional<int> ended;
    QCModalRunner::runSheetAlert(confirm, &parent, [&ended](int index) { ended = index; });
    // Callers may finish their own work after starting a sheet, so the callback must not run
    // inside the call, even when a responder already has the answer.
    EXPECT_FALSE(ended.has_value());
    ASSERT_TRUE(spinUntil([&ended] { return ended.has_value(); }));
    EXPECT_EQ(*ended, 1);
    EXPECT_TRUE(seen->sheet);
    EXPECT_EQ(seen->parent.data(), &parent);

    // A controller's alert: its texts and "OK".
    answer = 0;
    QCButtonPanelController controller;
    // The message is the first argument and the title the second, the reverse of the order of
    // Alert's fields.
    EXPECT_EQ(controller.runAlertWithText(QStringLiteral("The folder was not found."), QStringLiteral("Cannot open")), 0);
    EXPECT_EQ(seen->title, QStringLiteral("Cannot open"));
    EXPECT_EQ(seen->text, QStringLiteral("The folder was not found."));
    EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("OK")});
}

TEST(PanelsTest, RealSheetAlertReportsThePressedButtonOrNoButtonWhenItsWindowGoes)
{
    // Three buttons give the endings different results: "Keep" is 1 and "Cancel" is 2, so neither
    // can be confused with a default of 0.
    const Alert confirm{QStringLiteral("Delete the folder?"), QString(),
                        {QStringLiteral("Delete"), QStringLiteral("Keep"), QStringLiteral("Cancel")}};
    const struct {
        const char *name;
        std::function<void(QWidget *parent, QMessageBox *box)> act;
        int expected;
    } cases[] = {
        {"second button", [](QWidget *, QMessageBox *box) { QTest::mouseClick(buttonTitled(box, "Keep"), Qt::LeftButton); }, 1},
        {"Escape presses Cancel", [](QWidget *, QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, 2},
        {"parent window destroyed", [](QWidget *parent, QMessageBox *) { delete parent; }, QCModalRunner::NoButtonReturnCode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> parent = new QWidget;
        parent->show();
        std::optional<int> ended;
        // No responder is set in this test, so a real message box appears and the call returns
        // while it is still open.
        QCModalRunner::runSheetAlert(confirm, parent, [&ended](int index) { ended = index; });
        // The box is a child of the parent window and is named "alert", the same string that
        // requests use as the identifier of an alert.
        auto *box = parent->findChild<QMessageBox *>(QStringLiteral("alert"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // The alert's title is shown as the main text of the box and not in its title bar.
        EXPECT_EQ(box->text(), confirm.title);
        c.act(parent, box);
        ASSERT_TRUE(spinUntil([&ended] { return ended.has_value(); }));
        EXPECT_EQ(*ended, c.expected);
        // In the row that destroyed the parent the pointer is already null, and deleting null does
        // nothing.
        delete parent.data();
    }
}

} // namespace

#include "PanelsTest.moc"
