// Alerts with a check box or a text field, the flip transition, and the
// panels that paint their own background: what the user sets in an alert is
// read back after it ran, the transition's calls and end state, the panel's
// fill and stroke and its repaints, the info panel's fly-back, and where a
// popup opens and points its arrow.
#include "interfacekit/NSAlertCheckbox.h"
#include "interfacekit/NSAlertTextField.h"
#include "interfacekit/QCAnimator.h"
#include "interfacekit/QCCustomBackgroundPanel.h"
#include "interfacekit/QCInfoPanel.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCPopupWindow.h"
#include "interfacekit/QCWindowImageCapture.h"
#include "foundation/QCLogger.h"
#include "dataapi/tests/QtPrinters.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>

namespace {

// A custom panel of the kind a table row names: "popup", "info", or the plain
// panel for anything else.
std::unique_ptr<QCCustomBackgroundPanel> panelOfKind(const QString &kind)
{
    // Names are matched exactly and anything else falls through to the plain panel, so a misspelt
    // kind in a table tests the plain panel instead of failing.
    if (kind == QStringLiteral("popup"))
        return std::make_unique<QCPopupWindow>();
    if (kind == QStringLiteral("info"))
        return std::make_unique<QCInfoPanel>();
    return std::make_unique<QCCustomBackgroundPanel>();
}

// One flat colour makes a picture easy to recognise by a single pixel; size defaults to 40 by 40.
QImage filled(const QColor &color, int width = 40, int height = 40)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has uninitialised pixels, so the fill has to come before any use
    // of it.
    image.fill(color);
    return image;
}

// Colours compared with a little room for antialiasing and premultiplication.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    // Each channel is compared on its own, alpha included, so a clear pixel does not pass for
    // black. With the default tolerance a red of 200 matches anything from 192 to 208.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Used in failure messages. Alpha stands last, so a transparent pixel can be told from an opaque
// black one: rgba(0,0,0,0) against rgba(0,0,0,255).
std::string describe(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toStdString();
}

// The casts cut off the fraction, so (20.9, 5.2) reads pixel (20, 5). The point must lie within
// the image, since pixelColor has no valid colour to give outside it.
QColor pixelAt(const QImage &image, QPointF point)
{
    return image.pixelColor(static_cast<int>(point.x()), static_cast<int>(point.y()));
}

// The full screen, with any areas reserved by the desktop. Its top-left corner need not be (0, 0),
// which is why the tests add their offsets to it.
QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// ---- Alerts ---------------------------------------------------------------

TEST(AlertsTest, WithoutInformativeTextNoControlsAreAdded)
{
    // The last argument is the informative text and is left null here, which is the condition
    // under test. The second, also null, is the default button's title.
    std::unique_ptr<NSAlertCheckbox> checkboxAlert(
        NSAlertCheckbox::alertWithMessageText(QStringLiteral("Delete?"), {}, QStringLiteral("Cancel"), {}, {}));
    // These setters are called with real values on purpose: the getters checked after the run must
    // still report that there is no control, so a stored but unused value would be noticed.
    checkboxAlert->setShowsCheckbox(true);
    checkboxAlert->setCheckboxText(QStringLiteral("Do not ask again"));
    checkboxAlert->setCheckboxState(1);
    std::unique_ptr<NSAlertTextField> fieldAlert(
        NSAlertTextField::alertWithMessageText(QStringLiteral("Rename"), {}, {}, {}, {}));
    fieldAlert->setShowsTextField(true);
    fieldAlert->setStaticTextFieldText(QStringLiteral("Name:"));
    fieldAlert->setEditableTextFieldText(QStringLiteral("Plans"));

    // Starts as true so that the check below fails if the responder is not called at all.
    bool controlsWhileRunning = true;
    // The responder answers in the user's place with a button index. It captures this test's
    // locals by reference, so it must not be called after the test has returned.
    QCModalRunner::setResponder([&](const QCModalRequest &request) {
        EXPECT_EQ(request.kind, QCModalRequest::Kind::Alert);
        // Two ways to find a control: the accessors, which give null when there is none, and a
        // search of the children for a check box. isVisibleTo asks whether the box would show if
        // the alert were shown, so it works for an alert that is not on screen.
        controlsWhileRunning = checkboxAlert->checkbox() || fieldAlert->editableTextField()
            || (checkboxAlert->findChild<QCheckBox *>()
                && checkboxAlert->findChild<QCheckBox *>()->isVisibleTo(checkboxAlert.get()));
        return QCModalResponse{0, {}};
    });
    EXPECT_EQ(checkboxAlert->runModal(), 0);
    EXPECT_EQ(fieldAlert->runModal(), 0);
    EXPECT_FALSE(controlsWhileRunning);

    EXPECT_FALSE(checkboxAlert->showsCheckbox());
    // -1 means that there is no check box, as distinct from 0 for unticked and 1 for ticked.
    EXPECT_EQ(checkboxAlert->checkboxState(), -1);
    // isNull is stricter than isEmpty: an empty but non-null text would fail here, so null can
    // stand for "no control".
    EXPECT_TRUE(checkboxAlert->checkboxText().isNull());
    EXPECT_FALSE(fieldAlert->showsTextField());
    EXPECT_TRUE(fieldAlert->staticTextFieldText().isNull());
    EXPECT_TRUE(fieldAlert->editableTextFieldText().isNull());
    // The default button is there even when none was named.
    EXPECT_EQ(checkboxAlert->buttonTitles(), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
}

TEST(AlertsTest, WhatTheUserTickedAndTypedIsReadBackAfterTheRun)
{
    std::unique_ptr<NSAlertCheckbox> checkboxAlert(NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Delete \"Plans\"?"), QStringLiteral("Delete"), QStringLiteral("Cancel"),
        QStringLiteral("Keep a Copy"), QStringLiteral("The document goes to the trash.")));
    checkboxAlert->setShowsCheckbox(true);
    checkboxAlert->setCheckboxText(QStringLiteral("Do not ask again"));
    // Starts unticked, so a state of 1 after the run can only come from the tick made in the
    // responder.
    checkboxAlert->setCheckboxState(0);
    std::unique_ptr<NSAlertTextField> fieldAlert(NSAlertTextField::alertWithMessageText(
        QStringLiteral("New Folder"), QStringLiteral("Create"), QStringLiteral("Cancel"), {},
        QStringLiteral("Name the folder.")));
    fieldAlert->setShowsTextField(true);
    fieldAlert->setStaticTextFieldText(QStringLiteral("Name:"));
    fieldAlert->setEditableTextFieldText(QStringLiteral("Untitled"));

    // A copy of the latest request, kept so that it can be checked after runModal returns. The
    // second run overwrites it, so the checks on the first alert's buttons and texts have to stand
    // before that run.
    QCModalRequest seen;
    QCModalRunner::setResponder([&](const QCModalRequest &request) {
        seen = request;
        // One responder serves both runs and tells them apart by this box. While the check box
        // alert has its box the answer is 2; once the box is taken away checkbox() is null and
        // control goes on to the text field.
        if (QCheckBox *box = checkboxAlert->checkbox()) {
            EXPECT_TRUE(box->isVisibleTo(checkboxAlert.get()));
            box->setChecked(true);
            return QCModalResponse{2, {}};
        }
        if (QLineEdit *field = fieldAlert->editableTextField()) {
            // The text set before the run must already be in the control when the alert asks for
            // an answer.
            EXPECT_EQ(field->text(), QStringLiteral("Untitled"));
            field->setText(QStringLiteral("Receipts"));
        }
        return QCModalResponse{0, {}};
    });

    // The answer 2 is an index into the titles in the order they were passed: 0 is "Delete", 1 is
    // "Cancel", 2 is "Keep a Copy".
    EXPECT_EQ(checkboxAlert->runModal(), 2);
    EXPECT_EQ(seen.buttons,
              (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel"), QStringLiteral("Keep a Copy")}));
    EXPECT_EQ(seen.title, QStringLiteral("Delete \"Plans\"?"));
    EXPECT_EQ(seen.text, QStringLiteral("The document goes to the trash."));
    EXPECT_EQ(checkboxAlert->checkboxState(), 1);
    EXPECT_EQ(checkboxAlert->checkboxText(), QStringLiteral("Do not ask again"));

    // Besides checking that the state goes back to -1, this removes the box the shared responder
    // looks for. Without it the second run would take the first branch, answer 2 and leave the
    // text field untouched.
    checkboxAlert->setShowsCheckbox(false);
    EXPECT_FALSE(checkboxAlert->showsCheckbox());
    EXPECT_EQ(checkboxAlert->checkboxState(), -1);

    EXPECT_EQ(fieldAlert->runModal(), 0);
    // Read after the run has ended: the getter must give what was typed, not the "Untitled" that
    // was set beforehand.
    EXPECT_EQ(fieldAlert->editableTextFieldText(), QStringLiteral("Receipts"));
    EXPECT_EQ(fieldAlert->staticTextFieldText(), QStringLiteral("Name:"));
}

TEST(AlertsTest, WithoutResponderTheClickedButtonAndTickAreTheAnswer)
{
    std::unique_ptr<NSAlertCheckbox> alert(NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Delete?"), QStringLiteral("Delete"), QStringLiteral("Cancel"), QStringLiteral("Keep a Copy"),
        QStringLiteral("For good.")));
    alert->setShowsCheckbox(true);
    alert->setCheckboxText(QStringLiteral("Do not ask again"));
    // A responder left set would answer instead of the clicks, and the test would no longer
    // exercise the real dialog.
    ASSERT_FALSE(QCModalRunner::hasResponder());
    // Has to be arranged before runModal, which does not return until the alert is answered. The
    // clicks therefore happen inside the run, once the alert is on screen.
    whenShown(alert.get(), [&] {
        // Clicking the box toggles it from unticked to ticked and does not answer the alert; the
        // button click below does that, so the tick must come first.
        alert->checkbox()->click();
        // The button is found by its text because its place in buttons() need not match the order
        // in which the titles were passed.
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == QStringLiteral("Keep a Copy"))
                button->click();
        }
    });
    // "Keep a Copy" was passed as the third title, so its click must come back as 2, the same
    // number a responder would give for it.
    EXPECT_EQ(alert->runModal(), 2);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->checkboxState(), 1);
}

TEST(AlertsTest, ReturnCodeFollowsThePressedButton)
{
    struct Case {
        int answer;
        int expected;
    };
    // Answers 0 to 2 name the three buttons and pass through unchanged. 3 lies past the last
    // button and -1 before the first, and both come back as 0, the default button.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const Case &c : cases) {
        // A new alert for each answer, so that a result left over from one run cannot pass for the
        // result of the next.
        std::unique_ptr<NSAlertTextField> alert(NSAlertTextField::alertWithMessageText(
            QStringLiteral("Rename"), QStringLiteral("Rename"), QStringLiteral("Cancel"), QStringLiteral("Other"),
            QStringLiteral("A new name.")));
        alert->setShowsTextField(true);
        QCModalRunner::setResponder([&](const QCModalRequest &) { return QCModalResponse{c.answer, {}}; });
        EXPECT_EQ(alert->runModal(), c.expected) << "answer " << c.answer;
    }
}

TEST(AlertsTest, ControlsSitUnderTheInformativeText)
{
    std::unique_ptr<NSAlertTextField> fieldAlert(NSAlertTextField::alertWithMessageText(
        QStringLiteral("New Folder"), QStringLiteral("Create"), QStringLiteral("Cancel"), {},
        QStringLiteral("Name the folder.")));
    fieldAlert->setShowsTextField(true);
    fieldAlert->setStaticTextFieldText(QStringLiteral("Name:"));
    // Shown without a modal run, because the positions measured below are settled only when the
    // window has been laid out, and the test needs control back to measure them.
    fieldAlert->show();
    ASSERT_TRUE(spinUntil([&] { return fieldAlert->isVisible(); }));
    QLabel *label = fieldAlert->staticTextField();
    QLineEdit *field = fieldAlert->editableTextField();
    ASSERT_TRUE(label && field);
    // Both rectangles are brought into the alert's coordinates, since a widget's own geometry is
    // relative to its direct parent and the two could not be compared otherwise.
    const QRect labelRect(label->mapTo(fieldAlert.get(), QPoint(0, 0)), label->size());
    const QRect fieldRect(field->mapTo(fieldAlert.get(), QPoint(0, 0)), field->size());
    // Uses left plus width instead of QRect::right(), which is one less. A label at 10 with width
    // 40 ends at 50, so a field at 56 gives a gap of 6; right() would be 49 and make it 7.
    EXPECT_EQ(fieldRect.left() - (labelRect.left() + labelRect.width()), 6);
    EXPECT_EQ(fieldAlert->width() - (fieldRect.left() + fieldRect.width()), 24);
    // One pixel of room, because the two differ in height and the centre of a QRect is rounded to
    // whole pixels.
    EXPECT_NEAR(fieldRect.center().y(), labelRect.center().y(), 1);
    // focusWidget gives the widget that has or would get the focus within this window, so the
    // check does not depend on the window being active.
    EXPECT_EQ(fieldAlert->focusWidget(), field);

    // This is the object name Qt's message box gives its informative label internally. It is not
    // part of the public interface, so a change in Qt would show up at the assertion that follows.
    auto *info = fieldAlert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(info, nullptr);
    // The label's bottom edge less its bottom margin, so the gap is measured from the area that
    // holds the text and not from the padding beneath it.
    const int textBottom = info->mapTo(fieldAlert.get(), QPoint(0, info->height())).y() - info->contentsMargins().bottom();
    // Label and field are centred on each other but differ in height, so the gap counts from
    // whichever reaches higher. With tops at 102 and 100 the 14 pixels are measured to 100.
    EXPECT_EQ(std::min(labelRect.top(), fieldRect.top()) - textBottom, 14);
    fieldAlert->hide();

    // An alert with the same texts and buttons but no box gives the height to compare with;
    // different texts could wrap differently and spoil the comparison.
    std::unique_ptr<NSAlertCheckbox> plain(NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Delete?"), QStringLiteral("Delete"), QStringLiteral("Cancel"), {}, QStringLiteral("For good.")));
    plain->show();
    ASSERT_TRUE(spinUntil([&] { return plain->isVisible(); }));
    const int plainHeight = plain->height();
    plain->hide();
    std::unique_ptr<NSAlertCheckbox> checkboxAlert(NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Delete?"), QStringLiteral("Delete"), QStringLiteral("Cancel"), {}, QStringLiteral("For good.")));
    checkboxAlert->setShowsCheckbox(true);
    checkboxAlert->setCheckboxText(QStringLiteral("Do not ask again"));
    checkboxAlert->show();
    ASSERT_TRUE(spinUntil([&] { return checkboxAlert->isVisible(); }));
    QCheckBox *box = checkboxAlert->checkbox();
    ASSERT_NE(box, nullptr);
    auto *checkboxInfo = checkboxAlert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(checkboxInfo, nullptr);
    // The box's top in the alert's coordinates, as with the text field above.
    const int boxTop = box->mapTo(checkboxAlert.get(), QPoint(0, 0)).y();
    const int infoBottom = checkboxInfo->mapTo(checkboxAlert.get(), QPoint(0, checkboxInfo->height())).y()
        - checkboxInfo->contentsMargins().bottom();
    EXPECT_EQ(boxTop - infoBottom, 14);
    // The box lines up with the left edge of the informative label itself, wherever the message
    // box puts that label.
    EXPECT_EQ(box->mapTo(checkboxAlert.get(), QPoint(0, 0)).x(), checkboxInfo->mapTo(checkboxAlert.get(), QPoint(0, 0)).x());
    // The window grew by the box and its gap.
    EXPECT_GE(checkboxAlert->height(), plainHeight + box->height() + 14 - 8);
    // The default button has the focus.
    auto *defaultButton = qobject_cast<QPushButton *>(checkboxAlert->focusWidget());
    ASSERT_NE(defaultButton, nullptr);
    EXPECT_EQ(defaultButton->text(), QStringLiteral("Delete"));
    checkboxAlert->hide();
}

TEST(AlertsTest, ControlsAddedWhileShownGrowTheWindowAtOnce)
{
    std::unique_ptr<NSAlertCheckbox> checkboxAlert(NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Delete?"), QStringLiteral("Delete"), QStringLiteral("Cancel"), {}, QStringLiteral("For good.")));
    std::unique_ptr<NSAlertTextField> fieldAlert(NSAlertTextField::alertWithMessageText(
        QStringLiteral("Rename"), QStringLiteral("Rename"), QStringLiteral("Cancel"), {}, QStringLiteral("A new name.")));
    // One table for two unrelated alert classes: the functions hide the differing setters and
    // accessors. The control is fetched through a function because it does not exist until it has
    // been asked for and is gone after it is taken away.
    struct Case {
        const char *name;
        QMessageBox *alert;
        std::function<void(bool)> setShown;
        std::function<QWidget *()> control;
        const char *focusText; // of the focused button; null: the control has the focus
    };
    const Case cases[] = {
        {"check box", checkboxAlert.get(), [&](bool on) { checkboxAlert->setShowsCheckbox(on); },
         [&]() -> QWidget * { return checkboxAlert->checkbox(); }, "Delete"},
        {"text field", fieldAlert.get(), [&](bool on) { fieldAlert->setShowsTextField(on); },
         [&]() -> QWidget * { return fieldAlert->editableTextField(); }, nullptr},
    };
    for (const Case &c : cases) {
        c.alert->show();
        ASSERT_TRUE(spinUntil([&] { return c.alert->isVisible(); })) << c.name;
        // Taken while the window is up and before the control is added; both the growth and the
        // later shrinking are measured against it.
        const int before = c.alert->height();
        // No events are processed between this call and the checks, so the setter itself must have
        // laid out and resized the window by the time it returns.
        c.setShown(true);
        QWidget *control = c.control();
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_TRUE(control->isVisibleTo(c.alert)) << c.name;
        // 14 is the gap above the control and 8 is slack for the layout's own spacing. A window
        // 150 high that gets a box 20 high must be at least 150 + 20 + 14 - 8 = 176.
        EXPECT_GE(c.alert->height(), before + control->height() + 14 - 8) << c.name;
        // Wholly inside the window, under the informative text.
        const QRect rect(control->mapTo(c.alert, QPoint(0, 0)), control->size());
        EXPECT_TRUE(c.alert->rect().contains(rect)) << c.name;
        // Adding a check box leaves the focus on the default button, so Return still answers the
        // alert; adding a text field moves the focus to the field, ready for typing.
        if (c.focusText) {
            auto *button = qobject_cast<QPushButton *>(c.alert->focusWidget());
            ASSERT_NE(button, nullptr) << c.name;
            EXPECT_EQ(button->text(), QString::fromLatin1(c.focusText)) << c.name;
        } else {
            EXPECT_EQ(c.alert->focusWidget(), control) << c.name;
        }
        // Taken away again, the window shrinks back.
        c.setShown(false);
        // The accessor must report the removal at once, not keep a pointer to a control that is no
        // longer part of the alert.
        EXPECT_EQ(c.control(), nullptr) << c.name;
        // An exact comparison, unlike the growth above: any leftover spacing would add up each
        // time the control is turned on and off.
        EXPECT_EQ(c.alert->height(), before) << c.name;
        c.alert->hide();
    }
}

// ---- Animator -------------------------------------------------------------

// An animator run with the transition's calls recorded.
struct Recorder {
    // The calls in the order they arrived; comparing the whole list catches a call that is
    // missing, repeated or out of order.
    QStringList calls;
    // The functions capture this recorder by address, so it must outlive the animator that is
    // given the delegate.
    QCAnimatorDelegate delegate()
    {
        QCAnimatorDelegate d;
        d.animatorWillStartAnimation = [this](QCAnimator *) { calls << QStringLiteral("willStart"); };
        d.animatorDidStartAnimation = [this](QCAnimator *) { calls << QStringLiteral("didStart"); };
        // The overlay's visibility is noted inside the call, since the animator deletes itself
        // afterwards and could not be asked later.
        d.animatorWillEndAnimation = [this](QCAnimator *a) {
            calls << QStringLiteral("willEnd");
            overlayShownAtWillEnd = a->fullScreenWindow()->isVisible();
        };
        d.animatorDidEndAnimation = [this](QCAnimator *a) {
            calls << QStringLiteral("didEnd");
            overlayShownAtDidEnd = a->fullScreenWindow()->isVisible();
        };
        return d;
    }
    // Both flags start as the opposite of what the test expects, so a call that is not made fails
    // the check instead of passing by default.
    bool overlayShownAtWillEnd = false;
    bool overlayShownAtDidEnd = true;
};

TEST(AnimatorTest, DelegateCallsComeInOrderAndTheAnimatorDeletesItself)
{
    Recorder recorder;
    // On the heap because the animator deletes itself when it is done; the QPointer turns null at
    // that moment, which is how the test sees the end.
    QPointer<QCAnimator> animator = new QCAnimator;
    animator->setDelegate(recorder.delegate());
    animator->setContext(QStringLiteral("test"));
    animator->setStartImage(filled(Qt::red));
    animator->setEndImage(filled(Qt::blue));
    animator->setStartFrame(QRectF(10, 10, 40, 40));
    animator->setEndFrame(QRectF(200, 100, 80, 60));
    // A short run keeps the wait below brief while still leaving the animation under way when
    // startAnimation returns.
    animator->setDuration(0.05);
    animator->startAnimation();
    // Both start calls are made within startAnimation, before any events are processed, and
    // neither end call has come yet.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("willStart"), QStringLiteral("didStart")}));
    ASSERT_TRUE(animator);
    EXPECT_TRUE(animator->isAnimating());

    ASSERT_TRUE(spinUntil([&] { return animator.isNull(); }));
    // The two end calls are checked after the animator is gone, so this also shows that it does
    // not delete itself before making them.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("willStart"), QStringLiteral("didStart"),
                                           QStringLiteral("willEnd"), QStringLiteral("didEnd")}));
    // The overlay is still up at will-end, so a delegate can put its real window in place beneath
    // it, and is down by did-end.
    EXPECT_TRUE(recorder.overlayShownAtWillEnd);
    EXPECT_FALSE(recorder.overlayShownAtDidEnd);
}

TEST(AnimatorTest, TheOverlayCoversEveryScreenAndLetsInputThrough)
{
    // On the stack is fine here because this animator is not started, and it is the end of a run
    // that makes one delete itself.
    QCAnimator animator;
    EXPECT_DOUBLE_EQ(animator.duration(), QCAnimator::DefaultDuration);
    QWidget *overlay = animator.fullScreenWindow();
    ASSERT_NE(overlay, nullptr);
    // Asking twice gives the same window, so a caller may keep the pointer while the animator
    // lives.
    EXPECT_EQ(animator.fullScreenWindow(), overlay);
    // Starts empty, which united ignores, so the first screen sets it. Screens of (0, 0, 1920,
    // 1080) and (1920, 0, 1280, 1024) give (0, 0, 3200, 1080).
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    EXPECT_EQ(overlay->geometry(), desktop);
    EXPECT_TRUE(overlay->isWindow());
    EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Clicks go through to the windows underneath; without this flag an overlay over the whole
    // desktop would swallow them during the transition.
    EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(overlay->isVisible());

    // Nothing to draw before a transition: the overlay is clear.
    const QImage idle = overlay->grab().toImage();
    EXPECT_EQ(idle.pixelColor(idle.width() / 2, idle.height() / 2).alpha(), 0);
}

TEST(AnimatorTest, ShiftSlowsTheTransitionDown)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        double duration;
    };
    // Shift makes the transition ten times as long, 0.4 to 4.0, also when held with another key.
    // Alt alone changes nothing, so it is Shift that counts and not just any modifier.
    const Case cases[] = {{Qt::NoModifier, 0.4},
                          {Qt::ShiftModifier, 4.0},
                          {Qt::ShiftModifier | Qt::ControlModifier, 4.0},
                          {Qt::AltModifier, 0.4}};
    for (const Case &c : cases) {
        // Takes the place of the real keyboard, so a key held on the machine running the test has
        // no effect. It must be set before animateImage, which picks the duration.
        QCAnimator::setKeyboardModifiersSource([&c] { return c.modifiers; });
        QPointer<QCAnimator> animator = new QCAnimator;
        animator->animateImage(filled(Qt::red), QRectF(0, 0, 40, 40), filled(Qt::blue), QRectF(50, 50, 40, 40));
        EXPECT_DOUBLE_EQ(animator->duration(), c.duration) << "modifiers " << c.modifiers.toInt();
        EXPECT_TRUE(animator->isAnimating());
        // Ended by hand so the test need not sit through the slow runs. The overlay must be down
        // when this returns, without waiting for events.
        animator->endAnimation();
        EXPECT_FALSE(animator->fullScreenWindow()->isVisible());
        // Ended from outside any event handler, its deferred deletion waits
        // for a flush of deferred deletions.
        ASSERT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return animator.isNull();
        }));
    }
}

TEST(AnimatorTest, AtTheEndOnlyTheEndPictureIsShown)
{
    // The overlay is in screen coordinates, so both frames are placed relative to the primary
    // screen. They do not overlap, which lets each picture be looked for where the other is not.
    const QRect desktop = screenGeometry();
    const QRectF startFrame(desktop.left() + 20, desktop.top() + 20, 60, 60);
    const QRectF endFrame(desktop.left() + 200, desktop.top() + 150, 120, 80);
    // Both pictures are grabbed inside the delegate's calls, the last chance to see the overlay
    // before it is hidden and the animator deleted.
    QImage atStart;
    QImage atEnd;
    // The starting values differ from the expected ones, pi and 0, so they cannot pass if the
    // will-end call is not made.
    double startAngleAtEnd = 0.0;
    double endAngleAtEnd = 1.0;
    QCAnimatorDelegate delegate;
    delegate.animatorDidStartAnimation = [&](QCAnimator *a) { atStart = a->fullScreenWindow()->grab().toImage(); };
    delegate.animatorWillEndAnimation = [&](QCAnimator *a) {
        atEnd = a->fullScreenWindow()->grab().toImage();
        startAngleAtEnd = a->startAngle();
        endAngleAtEnd = a->endAngle();
    };
    QPointer<QCAnimator> animator = new QCAnimator;
    animator->setDelegate(delegate);
    animator->setStartImage(filled(Qt::red));
    // The start picture is a QImage and this one a QPixmap, so one run covers both kinds a picture
    // can hold.
    animator->setEndImage(QPixmap::fromImage(filled(Qt::blue)));
    animator->setStartFrame(startFrame);
    animator->setEndFrame(endFrame);
    animator->setDuration(0.05);
    animator->startAnimation();
    ASSERT_TRUE(spinUntil([&] { return animator.isNull(); }));

    // The frames are in screen coordinates and the grabs in the overlay's own, so the origin is
    // taken off each point. With the screen at (0, 0) the start frame's centre is (50, 50) and the
    // end frame's (260, 190).
    const QPointF origin = QPointF(desktop.topLeft());
    ASSERT_FALSE(atStart.isNull());
    ASSERT_FALSE(atEnd.isNull());
    // At the start only the start picture faces the viewer, at the start frame.
    EXPECT_TRUE(near(pixelAt(atStart, startFrame.center() - origin), QColor(Qt::red)))
        << describe(pixelAt(atStart, startFrame.center() - origin));
    // At the start the end picture is turned away, so its frame must be fully clear rather than
    // faintly drawn.
    EXPECT_EQ(pixelAt(atStart, endFrame.center() - origin).alpha(), 0);
    // At the end the end picture fills the end frame, the start one is gone.
    EXPECT_DOUBLE_EQ(startAngleAtEnd, std::numbers::pi);
    EXPECT_DOUBLE_EQ(endAngleAtEnd, 0.0);
    // Turned by pi, half a turn, the start picture shows its back and is not drawn.
    EXPECT_FALSE(QCAnimator::isFacingViewer(startAngleAtEnd));
    // Besides the centre, two opposite corners are tried 2 pixels inside the edge, to show that
    // the picture has reached its full size and is not still narrowed by the turn.
    for (const QPointF &inside : {endFrame.center(), endFrame.topLeft() + QPointF(2, 2), endFrame.bottomRight() - QPointF(2, 2)}) {
        EXPECT_TRUE(near(pixelAt(atEnd, inside - origin), QColor(Qt::blue))) << describe(pixelAt(atEnd, inside - origin));
    }
    EXPECT_EQ(pixelAt(atEnd, startFrame.center() - origin).alpha(), 0);
    // Four pixels outside the corner is clear, so the picture does not spill past its frame.
    EXPECT_EQ(pixelAt(atEnd, endFrame.topLeft() - QPointF(4, 4) - origin).alpha(), 0);
}

TEST(AnimatorTest, ADelegateAnsweringSomeCallsOrGoneIsSafe)
{
    // Only did-end answered, from an object that is gone before the end.
    auto *owner = new QObject;
    // Captured by value in the callback below. It turns null when the owner is deleted, so the
    // callback can still be called but then does nothing.
    QPointer<QObject> guard(owner);
    int endsSeen = 0;
    QCAnimatorDelegate delegate;
    delegate.animatorDidEndAnimation = [guard, &endsSeen](QCAnimator *) {
        if (guard)
            ++endsSeen;
    };
    QPointer<QCAnimator> animator = new QCAnimator;
    animator->setDelegate(delegate);
    animator->setStartImage(filled(Qt::red));
    // An empty picture: a transition with nothing to show at its end must still run to completion.
    animator->setEndImage(QCAnimator::Picture{});
    animator->setStartFrame(QRectF(0, 0, 30, 30));
    animator->setEndFrame(QRectF(40, 40, 30, 30));
    animator->setDuration(0.05);
    animator->startAnimation();
    // Deleted after the start and before events are processed, so the owner is already gone when
    // did-end is called.
    delete owner;
    ASSERT_TRUE(spinUntil([&] { return animator.isNull(); }));
    EXPECT_EQ(endsSeen, 0);

    // Only will-start answered, with the owner alive: the run still ends.
    int startsSeen = 0;
    QCAnimatorDelegate startsOnly;
    startsOnly.animatorWillStartAnimation = [&startsSeen](QCAnimator *) { ++startsSeen; };
    // The pointer is null by now, because the first animator has deleted itself, so it can be used
    // again for the second.
    animator = new QCAnimator;
    animator->setDelegate(startsOnly);
    // No length, pictures or frames at all: the shortest run there is must still end and delete
    // its animator.
    animator->setDuration(0.0);
    animator->startAnimation();
    ASSERT_TRUE(spinUntil([&] { return animator.isNull(); }));
    EXPECT_EQ(startsSeen, 1);
}

TEST(AnimatorTest, OnlyImagesAndPixmapsAreDrawn)
{
    struct Case {
        const char *name;
        QCAnimator::Picture picture;
        bool draws;
    };
    const Case cases[] = {{"image", filled(Qt::green), true},
                          {"pixmap", QPixmap::fromImage(filled(Qt::green)), true},
                          {"none", QCAnimator::Picture{}, false},
                          {"null image", QImage(), false}};
    for (const Case &c : cases) {
        // A clear canvas makes any drawing visible through alpha alone, whatever its colour.
        QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        QCAnimator::drawPicture(&painter, c.picture, QRectF(0, 0, 20, 20));
        // Painting is finished before the pixels are read.
        painter.end();
        // A picture that holds a null image is treated like one that holds nothing: neither marks
        // the canvas.
        EXPECT_EQ(canvas.pixelColor(10, 10).alpha(), c.draws ? 255 : 0) << c.name;
    }
}

// ---- Custom background panel ----------------------------------------------

class CountingPanel : public QCCustomBackgroundPanel {
public:
    // Counts paint events received, whatever they change on screen; a test takes a reading and
    // compares later ones with it.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        // Passed on to the base class so that the panel still looks as it does in use, and
        // pictures taken of this subclass remain meaningful.
        QCCustomBackgroundPanel::paintEvent(event);
    }
};

TEST(CustomBackgroundPanelTest, BorderIsStrokedOnlyAboveZeroWidth)
{
    const QColor fill(200, 30, 30);
    const QColor border(30, 200, 30);
    struct Case {
        const char *kind;
        double borderWidth;
    };
    // A width above zero must show the border colour at the edge; zero must show the fill there. A
    // pen of width zero in Qt still draws a one-pixel line, so zero has to mean no stroke at all.
    const Case cases[] = {{"panel", 0.0}, {"panel", 4.0}, {"popup", 0.0}, {"popup", 4.0}, {"info", 0.0}};
    for (const Case &c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        const std::unique_ptr<QCCustomBackgroundPanel> panel = panelOfKind(kind);
        panel->resize(200, 120);
        panel->setFillColor(fill);
        panel->setBorderColor(border);
        panel->setBorderWidth(c.borderWidth);
        // The panel has not been shown; the capture renders it anyway, so the test needs no window
        // on screen.
        const QImage picture = QCWindowImageCapture::windowBitmapImageRep(panel.get());
        ASSERT_EQ(picture.size(), QSize(200, 120));

        // The drawn rectangle's right edge (the close widget, when there is
        // one, sits at the top-left corner), halfway down.
        QRectF drawn = panel->backgroundRect();
        // The popup's background rectangle is its whole window, and the bubble is drawn inside a
        // margin that leaves room for the arrow. The margin is taken off so that the points below
        // refer to the bubble.
        if (kind == QStringLiteral("popup"))
            drawn.adjust(QCPopupWindow::BubbleInset, QCPopupWindow::BubbleInset, -QCPopupWindow::BubbleInset,
                         -QCPopupWindow::BubbleInset);
        // The right side of a QRectF is left plus width, one past the last pixel: a rectangle from
        // 0 with width 200 ends at 200 while its last pixel is 199. Stepping back by one lands on
        // the edge itself.
        const QPointF edge(drawn.right() - 1.0, drawn.center().y());
        const QColor expected = c.borderWidth > 0.0 ? border : fill;
        EXPECT_TRUE(near(pixelAt(picture, edge), expected))
            << c.kind << " width " << c.borderWidth << ": " << describe(pixelAt(picture, edge));
        EXPECT_TRUE(near(pixelAt(picture, drawn.center()), fill)) << c.kind << " width " << c.borderWidth;
        // Outside the rounded corner nothing is drawn.
        EXPECT_EQ(pixelAt(picture, drawn.bottomRight() - QPointF(1, 1)).alpha(), 0) << c.kind;
        // The window's own last pixel lies outside the drawn shape for each kind, so it stays
        // clear.
        EXPECT_EQ(pixelAt(picture, QPointF(panel->width() - 1, panel->height() - 1)).alpha(), 0) << c.kind;
    }
}

TEST(CustomBackgroundPanelTest, CloseWidgetOverhangsTheTopLeftCorner)
{
    QCCustomBackgroundPanel panel;
    panel.resize(200, 120);
    // Polishes the panel without showing it, so its close widget can be looked at before the
    // window is up.
    panel.ensurePolished();
    QPushButton *closeWidget = panel.closeWidget();
    ASSERT_NE(closeWidget, nullptr);
    EXPECT_EQ(closeWidget->geometry(), QRect(QPoint(0, 0), QCCustomBackgroundPanel::closeWidgetSize()));
    const QSize size = QCCustomBackgroundPanel::closeWidgetSize();
    // The background is inset by half the close widget on each side, which puts its top-left
    // corner at the widget's centre. With a widget of 30 by 30 that gives (15, 15, 170, 90).
    EXPECT_EQ(panel.backgroundRect(), QRectF(size.width() / 2.0, size.height() / 2.0, 200 - size.width(),
                                             120 - size.height()));
    // The popup carries none and draws over its whole rect.
    QCPopupWindow popup;
    popup.ensurePolished();
    EXPECT_EQ(popup.closeWidget(), nullptr);
    EXPECT_EQ(popup.backgroundRect(), QRectF(popup.rect()));

    panel.show();
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }));
    // The click must hide the panel before it returns; no events are processed before the check.
    closeWidget->click();
    EXPECT_FALSE(panel.isVisible());
}

TEST(CustomBackgroundPanelTest, EscapePressesTheCloseWidget)
{
    constexpr int kButtonClickAnimationMs = 100;
    struct Case {
        const char *kind;
        bool hides;
    };
    // The popup has no close widget: Escape leaves it up.
    const Case cases[] = {{"panel", true}, {"info", true}, {"popup", false}};
    for (const Case &c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        const std::unique_ptr<QCCustomBackgroundPanel> panel = panelOfKind(kind);
        panel->resize(200, 120);
        panel->show();
        // A shortcut acts only in the active window, so Escape would do nothing before the panel
        // has become active.
        panel->activateWindow();
        ASSERT_TRUE(spinUntil([&] { return panel->isActiveWindow(); })) << c.kind;
        // The key goes to the panel and not to the button, so it is the button's shortcut that has
        // to pick it up.
        QTest::keyClick(panel.get(), Qt::Key_Escape);
        // A button's shortcut clicks it as the button's click animation
        // (100 ms) ends.
        if (c.hides) {
            EXPECT_TRUE(spinUntil([&] { return !panel->isVisible(); })) << c.kind;
        } else {
            // That nothing happens can only be seen by waiting. Three times the click animation,
            // 300 ms, is well past the moment a close widget would have acted.
            ASSERT_TRUE(testwait::waitPast(kButtonClickAnimationMs * 3));
            EXPECT_TRUE(panel->isVisible()) << c.kind;
        }
    }
}

TEST(CustomBackgroundPanelTest, SettingTheCurrentValueDoesNotRepaint)
{
    CountingPanel panel;
    panel.show();
    // The count means something only when the panel has been painted at least once.
    ASSERT_TRUE(spinUntil([&] { return panel.paints > 0; }));
    RepaintMarker marker;
    ASSERT_TRUE(marker.ready());
    ASSERT_TRUE(marker.passPendingRepaints()); // the showing's own repaints are over
    const int before = panel.paints;
    panel.setCornerAmount(panel.cornerAmount());
    panel.setBorderColor(panel.borderColor());
    panel.setFillColor(panel.fillColor());
    panel.setBorderWidth(panel.borderWidth());
    // Qt queues repaints instead of doing them inside the setter, so those the four setters may
    // have asked for must be let through before the counts are compared.
    ASSERT_TRUE(marker.passPendingRepaints());
    EXPECT_EQ(panel.paints, before);

    // The counterpart: a value that differs does repaint. Without it the test above would also
    // pass for a panel whose setters had no effect on screen.
    panel.setCornerAmount(panel.cornerAmount() + 4.0);
    EXPECT_TRUE(spinUntil([&] { return panel.paints > before; }));
}

TEST(CustomBackgroundPanelTest, DefaultsOfEachKind)
{
    struct Case {
        const char *kind;
        QColor fill;
        double borderWidth;
        bool closesWhenResignedKey;
        bool movable;
        bool closeWidget;
    };
    // The kinds differ from each other here: the info panel has no border, closes when it resigns
    // key and cannot be dragged; the popup cannot be dragged either and has no close widget.
    const Case cases[] = {
        {"panel", QColor::fromRgbF(0.0, 0.0, 0.0, 0.85), 2.0, false, true, true},
        {"info", QColor::fromRgbF(0.13, 0.13, 0.13, 1.0), 0.0, true, false, true},
        {"popup", QColor::fromRgbF(0.0, 0.0, 0.0, 0.85), 2.0, false, false, false},
    };
    for (const Case &c : cases) {
        const QString kind = QString::fromLatin1(c.kind);
        const std::unique_ptr<QCCustomBackgroundPanel> panel = panelOfKind(kind);
        panel->ensurePolished();
        // QColor keeps 16 bits per channel, so the expected colour is built with fromRgbF as well.
        // An alpha of 0.85 is stored as 55705, while the 8-bit value 217 would be stored as 55769
        // and not compare equal.
        EXPECT_EQ(panel->fillColor(), c.fill) << c.kind;
        EXPECT_EQ(panel->borderColor(), QColor::fromRgbF(0.7, 0.7, 0.7, 1.0)) << c.kind;
        EXPECT_EQ(panel->borderWidth(), c.borderWidth) << c.kind;
        EXPECT_EQ(panel->cornerAmount(), 10.0) << c.kind;
        EXPECT_EQ(panel->closesWhenResignedKey(), c.closesWhenResignedKey) << c.kind;
        EXPECT_FALSE(panel->closesWhenResignedMain()) << c.kind;
        EXPECT_EQ(panel->isMovableByWindowBackground(), c.movable) << c.kind;
        EXPECT_EQ(panel->closeWidget() != nullptr, c.closeWidget) << c.kind;
        // A floating, frameless window that is no part of the application's
        // last-window count.
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint)) << c.kind;
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << c.kind;
        EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground)) << c.kind;
    }
}

TEST(CustomBackgroundPanelTest, ClosesWhenAnotherWindowBecomesActiveOnlyWhenAsked)
{
    struct Case {
        const char *name;
        bool whenResignedKey;
        bool whenResignedMain;
        bool closes;
    };
    // Both settings react to the same event, another window becoming active, and either one alone
    // is enough to close the panel.
    const Case cases[] = {
        {"neither", false, false, false},
        {"when it resigns key", true, false, true},
        {"when it resigns main", false, true, true},
    };
    for (const Case &c : cases) {
        QCCustomBackgroundPanel panel;
        panel.setClosesWhenResignedKey(c.whenResignedKey);
        panel.setClosesWhenResignedMain(c.whenResignedMain);
        panel.show();
        panel.activateWindow();
        // The panel must have been active first, or there is nothing for it to resign when the
        // other window takes over.
        ASSERT_TRUE(spinUntil([&] { return panel.isActiveWindow(); })) << c.name;
        QWidget other;
        other.resize(50, 50);
        other.show();
        other.activateWindow();
        // Activation is up to the window system and comes later than the call, so the panel is
        // checked only once the other window has it.
        ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); })) << c.name;
        EXPECT_EQ(panel.isVisible(), !c.closes) << c.name;
    }
}

TEST(CustomBackgroundPanelTest, RefusesWidthsAndCornersThatAreNoSize)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    // Sends the log to a temporary directory, so the test reads only what it caused and does not
    // touch a log in use. The directory is removed when the test ends.
    QCLogger::sharedLogger().setLogFilePath(logDir.filePath(QStringLiteral("test.log")));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A new panel has a border width of 2 and a corner amount of 10.
    struct Case {
        const char *name;
        double borderWidth;
        double cornerAmount;
        double keptWidth;
        double keptCorner;
    };
    // Each refused case has one bad value next to a good one, so a failure points at one setter.
    // The last row is the boundary: zero is accepted for both.
    const Case cases[] = {
        {"NaN width", nan, 10.0, 2.0, 10.0},
        {"infinite width", inf, 10.0, 2.0, 10.0},
        {"negative width", -2.0, 10.0, 2.0, 10.0},
        {"NaN corner", 2.0, nan, 2.0, 10.0},
        {"negative corner", 2.0, -1.0, 2.0, 10.0},
        {"infinite corner", 2.0, inf, 2.0, 10.0},
        {"no border, square corners", 0.0, 0.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or one refusal would still be in the log when the next case is
        // checked.
        QCLogger::sharedLogger().clearLog();
        CountingPanel panel;
        panel.resize(200, 120);
        panel.setFillColor(QColor(200, 30, 30));
        panel.setBorderWidth(c.borderWidth);
        panel.setCornerAmount(c.cornerAmount);
        EXPECT_EQ(panel.borderWidth(), c.keptWidth) << c.name;
        EXPECT_EQ(panel.cornerAmount(), c.keptCorner) << c.name;
        // A value that was not kept must have been refused. NaN compares unequal to everything, so
        // the NaN rows come out as refused without special treatment; for the last row 0 equals 0
        // twice and no message is expected.
        const bool refused = !(c.borderWidth == c.keptWidth && c.cornerAmount == c.keptCorner);
        EXPECT_EQ(QCLogger::sharedLogger().logContents().contains(QLatin1String("QCCustomBackgroundPanel refused")),
                  refused)
            << c.name;
        // The panel still draws its background.
        const QImage picture = QCWindowImageCapture::windowBitmapImageRep(&panel);
        EXPECT_TRUE(near(pixelAt(picture, panel.backgroundRect().center()), QColor(200, 30, 30))) << c.name;
    }
}

TEST(CustomBackgroundPanelTest, DraggingTheBackgroundMovesOnlyAMovablePanel)
{
    for (const bool movable : {true, false}) {
        QCCustomBackgroundPanel panel;
        panel.setMovableByWindowBackground(movable);
        panel.move(100, 100);
        panel.show();
        ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }));
        // Read back instead of assuming (100, 100), since the window system has a say in where a
        // window goes.
        const QPoint start = panel.pos();
        const QPointF local(100, 60);
        // The screen position belongs to the same point as the local one. A dragged window moves
        // under the pointer, so local positions shift with it while screen positions do not.
        const QPointF global = QPointF(panel.mapToGlobal(local.toPoint()));
        // The events are built by hand and delivered by sendEvent, which handles each before
        // returning, so the position can be checked without waiting.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &press);
        // In a move event no button changed, hence NoButton, while the held one is given in the
        // second argument. For the release below it is the other way round: the left button
        // changed and none is held.
        QMouseEvent drag(QEvent::MouseMove, local + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &drag);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 20), global + QPointF(30, 20),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &release);
        // A movable panel follows the pointer by the same distance: from (100, 100) it goes to
        // (130, 120).
        EXPECT_EQ(panel.pos(), movable ? start + QPoint(30, 20) : start) << "movable " << movable;
    }
}

TEST(WindowImageCaptureTest, TheWholeWindowAsImageAndPixmap)
{
    QWidget window;
    window.resize(60, 40);
    auto *child = new QWidget(&window);
    child->setGeometry(10, 10, 20, 20);
    // A plain child widget does not fill itself with its palette's window colour unless asked to,
    // and the green would not appear.
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, Qt::green);
    child->setPalette(palette);
    // From any widget of the window, shown or not, the window's picture.
    const QImage bitmap = QCWindowImageCapture::windowBitmapImageRep(child);
    // The picture has the size of the window, 60 by 40, although the widget passed in is the 20 by
    // 20 child.
    ASSERT_EQ(bitmap.size(), QSize(60, 40));
    EXPECT_TRUE(near(pixelAt(bitmap, QPointF(20, 20)), QColor(Qt::green))) << describe(pixelAt(bitmap, QPointF(20, 20)));
    const QPixmap pixmap = QCWindowImageCapture::windowImageNS(&window);
    ASSERT_EQ(pixmap.size(), QSize(60, 40));
    // Images in different formats do not compare equal even with the same pixels, so the pixmap's
    // image is first brought to the bitmap's format.
    EXPECT_EQ(pixmap.toImage().convertToFormat(bitmap.format()), bitmap);

    // Nothing to picture: null.
    EXPECT_TRUE(QCWindowImageCapture::windowBitmapImageRep(nullptr).isNull());
    EXPECT_TRUE(QCWindowImageCapture::windowImageNS(nullptr).isNull());
    // A window without any area is treated like no window at all.
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_TRUE(QCWindowImageCapture::windowImageNS(&empty).isNull());
}

// ---- Info panel -----------------------------------------------------------

TEST(InfoPanelTest, ClosedBeforeAnyOpeningClosesAtOnce)
{
    QCInfoPanel panel;
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }));
    EXPECT_TRUE(panel.close());
    EXPECT_FALSE(panel.isVisible());
    // Without an origin to fly back to, no transition is made, so there is no animator to wait
    // for.
    EXPECT_EQ(panel.animator(), nullptr);
    EXPECT_DOUBLE_EQ(panel.borderWidth(), 0.0);
    EXPECT_TRUE(panel.closesWhenResignedKey());
    EXPECT_FALSE(panel.isMovableByWindowBackground());
}

TEST(InfoPanelTest, AfterOpeningItFliesBackAndClosesAsThatStarts)
{
    // Keeps a Shift key held on the machine from making both flights ten times as long.
    QCAnimator::setKeyboardModifiersSource([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
    const QRect desktop = screenGeometry();
    const QRectF originFrame(desktop.left() + 10, desktop.top() + 10, 32, 32);
    QCInfoPanel panel;
    panel.setGeometry(desktop.left() + 300, desktop.top() + 200, 220, 140);

    panel.animateOpeningWithOriginImage(filled(Qt::yellow, 32, 32), originFrame);
    // Held weakly, since the animator deletes itself at the end and the test waits for just that.
    QPointer<QCAnimator> opening = panel.animator();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->context(), QCInfoPanel::DisplayAnimatorContext);
    EXPECT_EQ(opening->startFrame(), originFrame);
    EXPECT_EQ(opening->endFrame(), QRectF(panel.geometry()));
    // Shown as the opening ends, not before.
    EXPECT_FALSE(panel.isVisible());
    ASSERT_TRUE(spinUntil([&] { return opening.isNull(); }));
    EXPECT_TRUE(panel.isVisible());

    // close returns at once and the panel is hidden right away; only the picture of it flies back,
    // in an animator that goes on after the window is gone.
    EXPECT_TRUE(panel.close());
    EXPECT_FALSE(panel.isVisible());
    QPointer<QCAnimator> closing = panel.animator();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->context(), QCInfoPanel::CloseAnimatorContext);
    EXPECT_TRUE(closing->isAnimating());
    // The closing flight is the opening one reversed: from the panel's frame to the origin's.
    EXPECT_EQ(closing->startFrame(), QRectF(panel.geometry()));
    EXPECT_EQ(closing->endFrame(), originFrame);
    // The flight is let finish, so that the null animator checked at the end is the result of the
    // second close and not of this one.
    ASSERT_TRUE(spinUntil([&] { return closing.isNull(); }));

    // The origin is used once: the next close is immediate.
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }));
    EXPECT_TRUE(panel.close());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.animator(), nullptr);
}

TEST(InfoPanelTest, ClosingEndsTheEditOfItsField)
{
    // The two ways of closing take different paths, with and without an animator, and both must
    // end the edit.
    for (const bool withOrigin : {false, true}) {
        SCOPED_TRACE(withOrigin ? "flying back" : "closing at once");
        QCAnimator::setKeyboardModifiersSource([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
        QCInfoPanel panel;
        panel.resize(220, 140);
        auto *field = new QLineEdit(&panel);
        field->setGeometry(40, 40, 120, 24);
        QPointer<QCAnimator> opening;
        if (withOrigin) {
            panel.animateOpeningWithOriginImage(filled(Qt::yellow, 32, 32), QRectF(0, 0, 32, 32));
            // The panel appears only as its opening ends, so it cannot become active or take the
            // focus before that.
            opening = panel.animator();
            ASSERT_TRUE(spinUntil([&] { return opening.isNull(); }));
        } else {
            panel.show();
        }
        // A field gets the keyboard focus only in the active window, so activation is waited for
        // first.
        ASSERT_TRUE(spinUntil([&] { return panel.isActiveWindow(); }));
        field->setFocus();
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
        QTest::keyClicks(field, QStringLiteral("Budget"));
        int finished = 0;
        // Connected after the typing, so only what closing the panel causes is counted.
        QObject::connect(field, &QLineEdit::editingFinished, field, [&finished] { ++finished; });

        EXPECT_TRUE(panel.close());
        // Exactly once: the typed text must be committed, and a second signal would make a
        // listener handle the same edit twice.
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(field->text(), QStringLiteral("Budget"));
        EXPECT_FALSE(panel.isVisible());
        QPointer<QCAnimator> closing = panel.animator();
        EXPECT_EQ(!closing.isNull(), withOrigin);
        if (closing) {
            // The flight is let finish before the panel goes out of scope at the end of the round.
            ASSERT_TRUE(spinUntil([&] { return closing.isNull(); }));
        }
    }
}

TEST(InfoPanelTest, ClosedWhileItsOpeningRunsNeverAppears)
{
    QCInfoPanel panel;
    panel.resize(200, 100);
    panel.animateOpeningWithOriginImage(filled(Qt::yellow, 32, 32), QRectF(0, 0, 32, 32));
    QPointer<QCAnimator> opening = panel.animator();
    ASSERT_TRUE(opening);
    // The panel is not visible yet, and closing it must still count: it cancels the showing that
    // would come as the opening ends.
    EXPECT_TRUE(panel.close());
    // The end of the opening is the moment the panel would appear, so looking earlier would prove
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return opening.isNull(); }));
    EXPECT_FALSE(panel.isVisible());
}

// ---- Popup window ---------------------------------------------------------

TEST(PopupWindowTest, OpensBesideThePointWithItsArrowTowardIt)
{
    const QRect screen = screenGeometry();
    const QColor fill(20, 20, 160);
    struct Case {
        const char *name;
        QPoint point;
        bool opensLeft;
    };
    // Halfway down, where the window lies well within the screen above and below and only the side
    // is in question.
    const int middle = screen.top() + screen.height() / 2;
    const Case cases[] = {{"near the right edge", QPoint(screen.right() - 10, middle), true},
                          {"near the left edge", QPoint(screen.left() + 10, middle), false}};
    for (const Case &c : cases) {
        QCPopupWindow popup;
        popup.resize(200, 100);
        popup.setFillColor(fill);
        // Without a stroke the fill reaches the outline, so the arrow and the bubble can be
        // checked against one colour.
        popup.setBorderWidth(0.0);
        popup.makeKeyAndOrderFrontWithAttachPoint(c.point);
        ASSERT_TRUE(spinUntil([&] { return popup.isVisible(); }));
        const QRect frame = popup.geometry();
        EXPECT_EQ(popup.attachPoint(), c.point);
        // The window keeps 20 pixels from the point on either side. A point at x = 1909 puts the
        // left edge at 1909 - 20 - 200 = 1689; a point at x = 10 puts it at 30.
        EXPECT_EQ(frame.left(), c.opensLeft ? c.point.x() - 20 - 200 : c.point.x() + 20) << c.name;
        EXPECT_EQ(popup.arrowSide(), c.opensLeft ? QCPopupWindow::ArrowSide::Right : QCPopupWindow::ArrowSide::Left)
            << c.name;
        // The point's height lies within the window, so the arrow points at it.
        EXPECT_TRUE(frame.top() < c.point.y() && c.point.y() < frame.bottom()) << c.name;

        // The arrow is drawn on the edge toward the point, at its height;
        // the other edge's margin stays empty there.
        const QImage picture = QCWindowImageCapture::windowBitmapImageRep(&popup);
        // The point's height in the window's own coordinates, where the picture is read.
        const double y = c.point.y() - frame.top();
        // The margin beside the bubble is 15 wide. Eight pixels out from the bubble is x = 193 on
        // the right and x = 7 on the left, about half the margin: inside the arrow, short of its
        // tip.
        const QPointF towardTip(c.opensLeft ? 200 - 15 + 8 : 15 - 8, y);
        const QPointF awayMargin(c.opensLeft ? 15 - 8 : 200 - 15 + 8, y);
        EXPECT_TRUE(near(pixelAt(picture, towardTip), fill)) << c.name << " " << describe(pixelAt(picture, towardTip));
        EXPECT_EQ(pixelAt(picture, awayMargin).alpha(), 0) << c.name;
        // Above the arrow's base the margin is empty on that side too.
        EXPECT_EQ(pixelAt(picture, QPointF(towardTip.x(), y - 20)).alpha(), 0) << c.name;
    }
}

TEST(PopupWindowTest, DisplayedForTheCurrentEventItAttachesToTheMouse)
{
    const QRect screen = screenGeometry();
    QCPopupWindow popup;
    popup.resize(200, 100);
    // Opened somewhere else first, so the attach point checked below can only come from the mouse.
    popup.makeKeyAndOrderFrontWithAttachPoint(screen.topLeft() + QPoint(400, 300));
    ASSERT_TRUE(spinUntil([&] { return popup.isActiveWindow(); }));

    const QPoint mouse = screen.topLeft() + QPoint(150, 200);
    QCursor::setPos(mouse);
    // The move may take effect later than the call, and displayForCurrentEvent reads the position
    // as it is at that moment.
    ASSERT_TRUE(spinUntil([&] { return QCursor::pos() == mouse; }));
    popup.displayForCurrentEvent();
    EXPECT_EQ(popup.attachPoint(), mouse);
    EXPECT_EQ(popup.geometry(), QCPopupWindow::frameForAttachPoint(mouse, QSize(200, 100), popup.cornerAmount(), screen));
    // From x = 150 the window needs 20 + 200 pixels and ends at 370, which fits, so it opens to
    // the right with its arrow on the left.
    EXPECT_EQ(popup.arrowSide(), QCPopupWindow::ArrowSide::Left);
    // Shown again (whether a window shown again becomes active is the
    // window system's to say).
    EXPECT_TRUE(popup.isVisible());
}

TEST(PopupWindowTest, FrameSlidesAlongTheArrowAsThePointMovesUp)
{
    const QSize size(200, 100);
    const double corner = 10.0;
    struct Case {
        const char *name;
        QRect screen;
        QPoint point;
        QPoint topLeft;
    };
    // Bottom of the screen: the window's bottom is 15 + 1.25c below the
    // point; top: its top 22.5 + 0.75c above it; halfway in between.
    const Case cases[] = {
        {"bottom", QRect(0, 0, 800, 600), QPoint(100, 600), QPoint(120, 528)},
        {"top", QRect(0, 0, 800, 600), QPoint(100, 0), QPoint(120, -30)},
        {"middle", QRect(0, 0, 800, 600), QPoint(100, 300), QPoint(120, 249)},
        {"just fits right", QRect(0, 0, 800, 600), QPoint(580, 300), QPoint(600, 249)},
        {"one short on the right", QRect(0, 0, 800, 600), QPoint(581, 300), QPoint(361, 249)},
        {"other screen, its bottom", QRect(800, -200, 1024, 768), QPoint(900, 568), QPoint(920, 496)},
    };
    // With c = 10 the window's top is 100 - 27.5 = 72.5 above the point at the bottom, 30 at the
    // top and 51.25 halfway, so 300 gives 248.75, rounded to 249. Sideways 580 + 20 + 200 = 800
    // just fits; 581 would reach 801, so the window goes left, to 581 - 220 = 361.
    for (const Case &c : cases) {
        const QRect frame = QCPopupWindow::frameForAttachPoint(c.point, size, corner, c.screen);
        EXPECT_EQ(frame, QRect(c.topLeft, size)) << c.name;
    }
    // Anywhere up the screen the point's height stays within the bubble,
    // clear of its corners and with room for the arrow.
    const QRect screen(0, 0, 800, 600);
    // Steps of 25 cover both ends and the heights between, where the offset changes gradually and
    // a mistake would not show in the table's few points.
    for (int y = 0; y <= 600; y += 25) {
        const QRect frame = QCPopupWindow::frameForAttachPoint(QPoint(100, y), size, corner, screen);
        // How far below the window's top the point lies, which is also where the arrow has to be
        // drawn.
        const double inside = y - frame.top();
        EXPECT_GE(inside, QCPopupWindow::BubbleInset + QCPopupWindow::ArrowHalfHeight) << y;
        EXPECT_LE(inside, size.height() - QCPopupWindow::BubbleInset - QCPopupWindow::ArrowHalfHeight) << y;
    }

    // Spans 100 to 300 across and 100 to 200 down. 80 is left of it and 320 right of it, so the
    // arrow goes on that side; (200, 20) is above it but within its width, so neither side faces
    // the point and there is no arrow.
    const QRect frame(100, 100, 200, 100);
    EXPECT_EQ(QCPopupWindow::arrowSideForAttachPoint(QPoint(80, 150), frame), QCPopupWindow::ArrowSide::Left);
    EXPECT_EQ(QCPopupWindow::arrowSideForAttachPoint(QPoint(320, 150), frame), QCPopupWindow::ArrowSide::Right);
    EXPECT_EQ(QCPopupWindow::arrowSideForAttachPoint(QPoint(200, 20), frame), QCPopupWindow::ArrowSide::None);
}

} // namespace
