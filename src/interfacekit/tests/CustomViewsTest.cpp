// The small custom views: fills, bordered and rounded boxes, the gradient
// band (read back pixel by pixel), the mouse-event view's state, delegate
// calls and repaints, and the drag-delegate view's forwarding.
#include "interfacekit/QCBackgroundView.h"
#include "interfacekit/QCBlackView.h"
#include "interfacekit/QCBorderedView.h"
#include "interfacekit/QCColoredView.h"
#include "interfacekit/QCCustomBackgroundPanel.h"
#include "interfacekit/QCDragDelegateView.h"
#include "interfacekit/QCHorizontalGradientView.h"
#include "interfacekit/QCImageBackgroundView.h"
#include "interfacekit/QCMouseEventView.h"
#include "interfacekit/QCWhiteView.h"
#include "foundation/QCLogger.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

// Colours are written as 0xAARRGGBB, the layout QImage::pixel() returns for 32-bit images, so a
// constant and a pixel can be compared directly. An opaque colour needs ff in front: red is
// ffff0000, while kClear has alpha 0 and stands for a spot nothing was painted on.
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kBlue = 0xff0000ff;
constexpr QRgb kClear = 0x00000000;

// What the view paints by itself, on a transparent canvas: rendered without
// the window background that grab() would put under a top-level widget.
QImage painted(QWidget &view)
{
    // The canvas has the view's current size, so a test must resize the view before calling this.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels. Without this fill the checks for
    // kClear would read garbage.
    image.fill(Qt::transparent);
    // Passing empty render flags also leaves out DrawChildren, so only the view's own painting
    // lands in the image. The view need not be shown for this.
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Painting happens in premultiplied form, where a half-transparent red is stored as 80800000.
    // Converting back gives 80ff0000, so colour channels read later are independent of alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Eight digits with leading zeros, so a failed comparison shows alpha, red, green and blue in
// fixed places. A clear pixel becomes 00000000 instead of a bare 0.
std::string hex(QRgb pixel)
{
    return QString::number(pixel, 16).rightJustified(8, QLatin1Char('0')).toStdString();
}

struct PixelCheck {
    QPoint at;
    QRgb colour;
};

// Uses EXPECT, so a wrong pixel does not hide the ones after it; the context and coordinates tell
// table rows apart. Each point must lie inside the image, as pixel() has no meaningful answer
// outside it.
void expectPixels(const QImage &image, const std::vector<PixelCheck> &checks, const std::string &context)
{
    for (const PixelCheck &check : checks) {
        EXPECT_EQ(hex(image.pixel(check.at)), hex(check.colour))
            << context << " at (" << check.at.x() << ", " << check.at.y() << ")";
    }
}

// The one point serves as both local and global position, which is enough for tests that look at
// the view alone. The buttons argument is the state after the event: a press includes its own
// button, a release leaves it out, and a move has no button of its own but lists those held.
QMouseEvent mouseEvent(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    return QMouseEvent(type, at, at, button, buttons, Qt::NoModifier);
}

// A drag view whose move and drop handlers the test calls directly: Qt
// delivers neither to a widget that refused the drag's entry.
class DirectDropView : public QCDragDelegateView {
public:
    using QCDragDelegateView::dragMoveEvent;
    using QCDragDelegateView::dropEvent;
};

// A mouse-event view that counts its paints.
class CountingMouseView : public QCMouseEventView {
public:
    // Tests set this back to 0 before a change to count only the paints that follow.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QCMouseEventView::paintEvent(event);
    }
};

} // namespace

TEST(BackgroundView, FillsWithImageOrColour)
{
    // Two pixels of different colour are enough to tell stretching from tiling: stretched they
    // make two halves, tiled they make one-pixel stripes.
    QImage redBlue(2, 1, QImage::Format_ARGB32);
    redBlue.setPixel(0, 0, kRed);
    redBlue.setPixel(1, 0, kBlue);

    QCBackgroundView view;
    view.resize(20, 10);
    // Light grey from the start.
    expectPixels(painted(view), {{{10, 5}, qRgb(170, 170, 170)}}, "default colour");

    // An invalid QColor switches the fill off, which leaves the canvas clear instead of painting
    // black.
    view.setBackgroundColor(QColor());
    expectPixels(painted(view), {{{10, 5}, kClear}}, "no colour");

    // The image is stretched over the view, and wins over the colour.
    view.setBackgroundColor(Qt::green);
    // Two pixels across 20 columns give each colour ten. The probes at x 2 and x 17 stay well away
    // from the seam at x 10, so blending there cannot affect them.
    view.setBackgroundImage(redBlue);
    expectPixels(painted(view), {{{2, 5}, kRed}, {{17, 5}, kBlue}}, "stretched image");

    // As a pattern it is tiled at its own size.
    view.setUseAsPattern(true);
    // The tile repeats every two columns and every row, so even x is red and odd x is blue at any
    // height: x 2 is red, x 17 is blue.
    expectPixels(painted(view), {{{0, 0}, kRed}, {{1, 0}, kBlue}, {{2, 7}, kRed}, {{17, 3}, kBlue}}, "pattern");
}

TEST(BackgroundView, BlackAndWhiteViewsFillEverything)
{
    QCBlackView black;
    black.resize(8, 8);
    QCWhiteView white;
    white.resize(8, 8);
    // Opposite corners are probed, so a fill that falls one pixel short on any side shows up.
    expectPixels(painted(black), {{{0, 0}, 0xff000000}, {{7, 7}, 0xff000000}}, "black");
    expectPixels(painted(white), {{{0, 0}, 0xffffffff}, {{7, 7}, 0xffffffff}}, "white");
}

TEST(BorderedView, EdgesAndBackgroundByMask)
{
    // A 20 × 10 view, red background, blue border; edges as seen on screen.
    struct Case {
        const char *name;
        // One bit for each edge: 1 left, 2 right, 4 top, 8 bottom. So 6 is right and top, and 15
        // is the full frame.
        int mask;
        bool borderColour;
        // Each chosen edge takes one pixel off its side of the 20 × 10 view. For mask 6, the top
        // moves y to 1 and the height to 9, and the right edge cuts the width to 19, giving (0, 1,
        // 19, 9).
        QRectF backgroundBounds;
        std::vector<PixelCheck> pixels;
    };
    const std::vector<Case> cases = {
        {"all edges: one frame", 15, true, QRectF(1, 1, 18, 8),
         {{{0, 0}, kBlue}, {{19, 0}, kBlue}, {{0, 9}, kBlue}, {{19, 9}, kBlue}, {{10, 0}, kBlue}, {{10, 9}, kBlue},
          {{0, 5}, kBlue}, {{19, 5}, kBlue}, {{1, 1}, kRed}, {{18, 8}, kRed}, {{10, 5}, kRed}}},
        {"left only", 1, true, QRectF(1, 0, 19, 10),
         {{{0, 0}, kBlue}, {{0, 5}, kBlue}, {{0, 9}, kBlue}, {{1, 5}, kRed}, {{19, 5}, kRed}, {{10, 0}, kRed},
          {{10, 9}, kRed}}},
        {"top only", 4, true, QRectF(0, 1, 20, 9),
         {{{0, 0}, kBlue}, {{10, 0}, kBlue}, {{19, 0}, kBlue}, {{10, 1}, kRed}, {{10, 9}, kRed}, {{0, 5}, kRed}}},
        {"bottom only", 8, true, QRectF(0, 0, 20, 9),
         {{{0, 9}, kBlue}, {{10, 9}, kBlue}, {{19, 9}, kBlue}, {{10, 8}, kRed}, {{10, 0}, kRed}, {{19, 5}, kRed}}},
        {"right and top", 6, true, QRectF(0, 1, 19, 9),
         {{{19, 5}, kBlue}, {{19, 9}, kBlue}, {{10, 0}, kBlue}, {{0, 0}, kBlue}, {{18, 1}, kRed}, {{0, 5}, kRed},
          {{10, 9}, kRed}}},
        // Without a border colour no line is drawn, but the background still
        // keeps clear of the chosen edge.
        {"left without colour", 1, false, QRectF(1, 0, 19, 10), {{{0, 5}, kClear}, {{1, 5}, kRed}, {{19, 5}, kRed}}},
        {"no edges", 0, true, QRectF(0, 0, 20, 10), {{{0, 0}, kRed}, {{19, 9}, kRed}}},
    };
    for (const Case &c : cases) {
        // A fresh view for each case, since the case without a border colour relies on none ever
        // having been set.
        QCBorderedView view;
        view.resize(20, 10);
        view.setBackgroundColor(Qt::red);
        if (c.borderColour)
            view.setBorderColor(Qt::blue);
        view.setDrawnBorders(c.mask);
        // The reported rectangle is checked apart from the pixels, so a row fails if the geometry
        // and the painting disagree.
        EXPECT_EQ(view.backgroundBounds(), c.backgroundBounds) << c.name;
        expectPixels(painted(view), c.pixels, c.name);
    }
}

TEST(ColoredView, CornersFillAndStroke)
{
    // A 20 × 20 view with a 2-pixel blue border.
    struct Case {
        const char *name;
        double radius;
        // When false, no fill colour is set at all, and the inside has to stay clear.
        bool fill;
        std::vector<PixelCheck> pixels;
    };
    // The two shapes place the 2-pixel line differently. Centred on the bounds, half of it falls
    // outside and is cut off, so only pixel 0 is blue and (1, 1) is already fill. Inset by 1, the
    // line covers pixels 0 and 1, so (10, 1) is blue in the rounded case.
    const std::vector<Case> cases = {
        // The plain rect's stroke is centred on the bounds: its inner pixel shows.
        {"square, filled", 0.0, true,
         {{{0, 0}, kBlue}, {{19, 19}, kBlue}, {{10, 0}, kBlue}, {{0, 10}, kBlue}, {{1, 1}, kRed}, {{10, 10}, kRed}}},
        {"square, stroke only", 0.0, false, {{{0, 0}, kBlue}, {{19, 0}, kBlue}, {{1, 1}, kClear}, {{10, 10}, kClear}}},
        // The rounded rect is inset by half the line width and leaves the corner pixel alone.
        {"rounded, filled", 6.0, true,
         {{{0, 0}, kClear}, {{19, 19}, kClear}, {{10, 0}, kBlue}, {{10, 1}, kBlue}, {{0, 10}, kBlue}, {{10, 10}, kRed}}},
        {"rounded, stroke only", 6.0, false, {{{0, 0}, kClear}, {{10, 0}, kBlue}, {{10, 10}, kClear}}},
    };
    for (const Case &c : cases) {
        QCColoredView view;
        view.resize(20, 20);
        view.setBorderColor(Qt::blue);
        view.setBorderWidth(2.0);
        view.setBorderRadius(c.radius);
        if (c.fill)
            view.setFillColor(Qt::red);
        expectPixels(painted(view), c.pixels, c.name);
    }

    // Nothing set, nothing drawn.
    QCColoredView empty;
    empty.resize(20, 20);
    expectPixels(painted(empty), {{{0, 0}, kClear}, {{10, 10}, kClear}}, "nothing set");
}

TEST(ColoredView, RefusesRadiiAndWidthsThatAreNoSize)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    // The logger is shared by the whole process, so it is pointed at a file of this test's own
    // before its contents are examined.
    QCLogger::sharedLogger().setLogFilePath(logDir.filePath(QStringLiteral("test.log")));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double radius;
        double width;
        // What the getters must report after the setters ran: the new value if it was accepted,
        // otherwise the 6 and 2 set beforehand.
        double keptRadius;
        double keptWidth;
    };
    // The view starts at radius 6, width 2 in every case.
    const std::vector<Case> cases = {
        {"NaN radius", nan, 2.0, 6.0, 2.0},
        {"infinite radius", -inf, 2.0, 6.0, 2.0},
        {"NaN width", 6.0, nan, 6.0, 2.0},
        {"infinite width", 6.0, inf, 6.0, 2.0},
        {"negative width", 6.0, -1.0, 6.0, 2.0},
        // A radius of 0 or less is a square box, a width of 0 the thinnest line.
        {"negative radius", -3.0, 0.0, -3.0, 0.0},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or a refusal logged by an earlier row would be found again in
        // this one.
        QCLogger::sharedLogger().clearLog();
        QCColoredView view;
        view.resize(20, 20);
        // Valid values go in first, so that a refused one has something recognisable to fall back
        // to. They must not log a refusal themselves, which the last row would notice.
        view.setBorderRadius(6.0);
        view.setBorderWidth(2.0);
        view.setBorderColor(Qt::blue);
        view.setFillColor(Qt::red);
        view.setBorderRadius(c.radius);
        view.setBorderWidth(c.width);
        EXPECT_EQ(view.borderRadius(), c.keptRadius) << c.name;
        EXPECT_EQ(view.borderWidth(), c.keptWidth) << c.name;
        // A value counts as refused when it differs from the one kept. This holds for NaN too,
        // since NaN compares unequal to everything. In the last row -3 and 0 are both kept, so no
        // refusal may be logged.
        const bool refused = c.keptRadius != c.radius || c.keptWidth != c.width;
        EXPECT_EQ(QCLogger::sharedLogger().logContents().contains(QLatin1String("QCColoredView refused")), refused)
            << c.name;
        // Still drawn: the middle is filled.
        expectPixels(painted(view), {{{10, 10}, kRed}}, c.name);
    }
}

TEST(HorizontalGradientView, PlainLeftThreeQuartersThenTheGradient)
{
    // At a width of 100 the last quarter starts at x 75, which makes 74 the last plain column and
    // gives the gradient 25 columns.
    QCHorizontalGradientView view;
    view.resize(100, 10);
    view.setLeftColor(Qt::red);
    view.setRightColor(Qt::blue);
    const QImage image = painted(view);
    for (int x : {0, 40, 74})
        EXPECT_EQ(hex(image.pixel(x, 5)), hex(kRed)) << "x " << x;
    // The right quarter runs from the left colour to the right one, opaque.
    int lastRed = 256;
    // Starting lastRed at 256 lets the first column pass even at full red. Red falls by about 10
    // for each column (255 / 25), so neighbours differ clearly and a strict comparison is fair.
    for (int x = 75; x < 100; ++x) {
        const QRgb pixel = image.pixel(x, 5);
        EXPECT_EQ(qAlpha(pixel), 255) << "x " << x;
        EXPECT_LT(qRed(pixel), lastRed) << "x " << x;
        // Mixing pure red with pure blue only shifts the share between the two channels, so their
        // sum stays at 255.
        EXPECT_EQ(qRed(pixel) + qBlue(pixel), 255) << "x " << x;
        lastRed = qRed(pixel);
    }
    // The ends are not quite pure, because a column is coloured for its centre: x 75.5 is 2% into
    // the band, giving a red of about 250. The limit of 240 leaves room for rounding.
    EXPECT_GT(qRed(image.pixel(75, 5)), 240);
    EXPECT_GT(qBlue(image.pixel(99, 5)), 240);

    // Without a left colour the left part stays clear and the gradient starts clear.
    view.setLeftColor(QColor());
    const QImage noLeft = painted(view);
    EXPECT_EQ(hex(noLeft.pixel(40, 5)), hex(kClear));
    // Here the alpha carries the gradient: about 2% of 255 in the first column of the band and
    // about 98% in the last.
    EXPECT_LT(qAlpha(noLeft.pixel(75, 5)), 16);
    EXPECT_GT(qAlpha(noLeft.pixel(99, 5)), 240);
}

TEST(ImageBackgroundView, DrawsTheImageFittedAndCentred)
{
    QImage wide(4, 2, QImage::Format_ARGB32);
    wide.fill(kRed);
    QCImageBackgroundView view;
    view.resize(20, 20);
    expectPixels(painted(view), {{{10, 10}, kClear}}, "no image");
    // The scale is the smaller of 20 / 4 and 20 / 2, so 5, and the image fills rows 5 to 14. The
    // probes at y 6 and y 13 lie just inside that band, those at 2 and 17 outside it.
    view.setBackgroundImage(wide);
    // A 2:1 image in a square: 20 × 10 in the middle, clear above and below.
    expectPixels(painted(view), {{{10, 2}, kClear}, {{10, 17}, kClear}, {{0, 6}, kRed}, {{19, 13}, kRed}}, "fitted");
    EXPECT_TRUE(view.acceptDrops());
}

TEST(ImageBackgroundView, APressOnItNeverMovesItsWindow)
{
    // In a panel movable by its background: a press on a plain drag view
    // reaches the panel and drags it; one on the image background view stays
    // with the view, which still keeps its mouse state.
    struct Case {
        const char *name;
        // Returns the common base class so that both kinds run through the same steps. The panel
        // is the parent and deletes the child.
        std::function<QCMouseEventView *(QWidget *parent)> make;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"drag view", [](QWidget *parent) { return new QCDragDelegateView(parent); }, true},
        {"image background view", [](QWidget *parent) { return new QCImageBackgroundView(parent); }, false},
    };
    for (const Case &c : cases) {
        QCCustomBackgroundPanel panel;
        panel.resize(200, 120);
        panel.move(100, 100);
        QCMouseEventView *child = c.make(&panel);
        child->setGeometry(40, 30, 100, 60);
        panel.show();
        ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); })) << c.name;
        // Read only after the panel is visible, so that being placed on screen does not count as
        // having been dragged.
        const QPoint start = panel.pos();

        const QPointF local(50, 30);
        // Real screen positions are used here, not the shortcut of mouseEvent(), because the
        // window itself may move during the drag.
        const QPointF global = QPointF(child->mapToGlobal(local.toPoint()));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sent through QApplication, which passes a mouse event on to the parent when the child
        // leaves it unaccepted. That is the way a press on the drag view gets to the panel.
        QApplication::sendEvent(child, &press);
        EXPECT_TRUE(child->mouseDown()) << c.name;
        QMouseEvent drag(QEvent::MouseMove, local + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(child, &drag);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 20), global + QPointF(30, 20),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(child, &release);
        EXPECT_FALSE(child->mouseDown()) << c.name;
        // The panel must follow by exactly the pointer's distance of (30, 20), or not move at all.
        EXPECT_EQ(panel.pos(), c.moves ? start + QPoint(30, 20) : start) << c.name;
    }
    EXPECT_FALSE(QCImageBackgroundView().mouseDownCanMoveWindow());
}

TEST(MouseEventView, TracksStateWithoutADelegate)
{
    QCMouseEventView view;
    view.resize(50, 40);
    EXPECT_FALSE(view.mouseInside());
    EXPECT_FALSE(view.mouseDown());
    // Tracking has to be on without any setup, since Qt otherwise sends moves only while a button
    // is held and hovering would go unnoticed.
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_TRUE(view.redrawOnMouseInsideChange());
    EXPECT_TRUE(view.redrawOnMouseDownChange());
    EXPECT_FALSE(view.redrawOnMouseLocationChange());

    QEnterEvent enter(QPointF(3, 4), QPointF(3, 4), QPointF(3, 4));
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.mouseInside());

    auto move = mouseEvent(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.mouseLocation(), QPointF(5, 6));

    auto press = mouseEvent(QEvent::MouseButtonPress, QPointF(7, 8), Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_TRUE(view.mouseDown());
    EXPECT_EQ(view.mouseDownPoint(), QPointF(7, 8));

    // A move with the button held is a drag, not a hover: the location stays.
    auto drag = mouseEvent(QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&view, &drag);
    EXPECT_EQ(view.mouseLocation(), QPointF(5, 6));

    auto release = mouseEvent(QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_FALSE(view.mouseDown());
    // The point of the last press outlives the release; only the down state is reset.
    EXPECT_EQ(view.mouseDownPoint(), QPointF(7, 8));

    // Another button is not the mouse being down.
    auto rightPress = mouseEvent(QEvent::MouseButtonPress, QPointF(9, 9), Qt::RightButton, Qt::RightButton);
    QCoreApplication::sendEvent(&view, &rightPress);
    EXPECT_FALSE(view.mouseDown());
    EXPECT_EQ(view.mouseDownPoint(), QPointF(7, 8));

    // A wheel turn also carries a position, and the view takes it as the mouse location.
    QWheelEvent wheel(QPointF(11, 12), QPointF(11, 12), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.mouseLocation(), QPointF(11, 12));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.mouseInside());
    // Leaving puts the location back to the origin, so (0, 0) alone does not tell whether the
    // mouse is in the corner or gone; mouseInside() does.
    EXPECT_EQ(view.mouseLocation(), QPointF(0, 0));
}

TEST(MouseEventView, RealClicksThroughTheWindow)
{
    QCMouseEventView view;
    view.resize(50, 40);
    view.show();
    // These clicks travel through the window, so it has to be exposed before the first one is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy downs(&view, &QCMouseEventView::mouseDownChanged);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_TRUE(view.mouseDown());
    EXPECT_EQ(view.mouseDownPoint(), QPointF(10, 12));
    // The release reaches the view although it left the press unaccepted.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_FALSE(view.mouseDown());
    // ASSERT rather than EXPECT, because the next lines index both entries. Two signals are due:
    // true for the press, then false for the release.
    ASSERT_EQ(downs.size(), 2);
    EXPECT_TRUE(downs.at(0).at(0).toBool());
    EXPECT_FALSE(downs.at(1).at(0).toBool());
}

TEST(MouseEventView, DelegateIsToldAfterTheStateChanged)
{
    QCMouseEventView view;
    view.resize(50, 40);
    // Each handler notes what the view reports at the moment of the call. A handler called too
    // early would therefore leave the old state in the text.
    QStringList calls;
    QCMouseEventDelegate delegate;
    delegate.mouseEntered = [&](QCMouseEventView *v, QEnterEvent *) {
        calls << QStringLiteral("entered inside=%1").arg(v->mouseInside());
    };
    delegate.mouseExited = [&](QCMouseEventView *v, QEvent *) {
        calls << QStringLiteral("exited inside=%1 x=%2").arg(v->mouseInside()).arg(v->mouseLocation().x());
    };
    delegate.mouseMoved = [&](QCMouseEventView *v, QMouseEvent *) {
        calls << QStringLiteral("moved x=%1").arg(v->mouseLocation().x());
    };
    delegate.mouseDown = [&](QCMouseEventView *v, QMouseEvent *e) {
        calls << QStringLiteral("down down=%1 x=%2").arg(v->mouseDown()).arg(e->position().x());
    };
    delegate.mouseUp = [&](QCMouseEventView *v, QMouseEvent *) {
        calls << QStringLiteral("up down=%1").arg(v->mouseDown());
    };
    view.setMouseEventDelegate(delegate);

    QEnterEvent enter(QPointF(3, 4), QPointF(3, 4), QPointF(3, 4));
    QCoreApplication::sendEvent(&view, &enter);
    auto move = mouseEvent(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendEvent(&view, &move);
    auto press = mouseEvent(QEvent::MouseButtonPress, QPointF(7, 8), Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&view, &press);
    auto release = mouseEvent(QEvent::MouseButtonRelease, QPointF(7, 8), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(&view, &release);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);

    // The states are the new ones: inside is 1 on entering, down is 0 on release, and the exit
    // finds the location already back at 0, not at the 5 of the last move.
    EXPECT_EQ(calls, (QStringList {QStringLiteral("entered inside=1"), QStringLiteral("moved x=5"),
                                   QStringLiteral("down down=1 x=7"), QStringLiteral("up down=0"),
                                   QStringLiteral("exited inside=0 x=0")}));

    // A delegate answering only presses hears only of presses; the rest
    // still updates the view.
    int downs = 0;
    // The other handlers stay unset, and the view has to pass over them without calling anything.
    QCMouseEventDelegate onlyDown;
    onlyDown.mouseDown = [&](QCMouseEventView *v, QMouseEvent *) {
        EXPECT_EQ(v, &view);
        ++downs;
    };
    view.setMouseEventDelegate(onlyDown);
    // The first delegate's handlers write to this list, so its staying empty shows that the second
    // delegate replaced the first and was not added to it.
    calls.clear();
    QCoreApplication::sendEvent(&view, &enter);
    QCoreApplication::sendEvent(&view, &move);
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &release);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(view.mouseInside());
    EXPECT_FALSE(view.mouseDown());
}

TEST(MouseEventView, RepaintsOnlyForChangesWhoseFlagIsSet)
{
    CountingMouseView view;
    view.resize(50, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Waits for the first paint, so that it cannot be mistaken later for an answer to a change.
    ASSERT_TRUE(spinUntil([&] { return view.paints > 0; }));
    RepaintMarker marker;
    ASSERT_TRUE(marker.ready());
    ASSERT_TRUE(marker.passPendingRepaints()); // the showing's own repaints are over

    struct Change {
        const char *name;
        std::function<void()> apply;
        bool repaints;
    };
    // The rows share one view and build on each other, so their order matters. The first leaves
    // the location at (4, 4), which the fourth repeats; the second and third set inside and down
    // to true, so that setting false later is a real change. Moving a row can turn its change into
    // a repeat that paints nothing.
    const std::vector<Change> changes = {
        // The location's flag is off from the start.
        {"location, flag off", [&] { view.setMouseLocation(QPointF(4, 4)); }, false},
        {"inside, flag off",
         [&] {
             view.setRedrawOnMouseInsideChange(false);
             view.setMouseInside(true);
         },
         false},
        {"down, flag off",
         [&] {
             view.setRedrawOnMouseDownChange(false);
             view.setMouseDown(true);
         },
         false},
        // The same value again changes nothing, flag or not.
        {"same location, flag on",
         [&] {
             // The flag is switched on inside the step, so turning it on must not cause a repaint
             // either.
             view.setRedrawOnMouseLocationChange(true);
             view.setMouseLocation(QPointF(4, 4));
         },
         false},
        {"location, flag on", [&] { view.setMouseLocation(QPointF(6, 6)); }, true},
        {"inside, flag on",
         [&] {
             view.setRedrawOnMouseInsideChange(true);
             view.setMouseInside(false);
         },
         true},
        {"down, flag on",
         [&] {
             view.setRedrawOnMouseDownChange(true);
             view.setMouseDown(false);
         },
         true},
    };
    for (const Change &change : changes) {
        view.paints = 0;
        change.apply();
        if (change.repaints) {
            // The paint arrives through the event loop after the change, so it has to be waited
            // for.
            EXPECT_TRUE(spinUntil([&] { return view.paints > 0; })) << change.name;
        } else {
            // A paint that must not come cannot be waited for. Pending repaints are let through
            // first, and only then does a count of 0 mean something; hence the ASSERT.
            ASSERT_TRUE(marker.passPendingRepaints());
            EXPECT_EQ(view.paints, 0) << change.name;
        }
    }
}

TEST(DragDelegateView, RefusesWithoutADelegate)
{
    DirectDropView view;
    view.resize(50, 40);
    EXPECT_TRUE(view.acceptDrops());
    QMimeData data;
    data.setText(QStringLiteral("dragged"));

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt creates drag events unaccepted. Marking them accepted beforehand makes the later false
    // prove that the view itself refused.
    enter.setAccepted(true);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());

    QDragMoveEvent moveEvent(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    moveEvent.setAccepted(true);
    // Called directly, because after the refused entry Qt would not deliver the move and the check
    // would pass without running the handler.
    view.dragMoveEvent(&moveEvent);
    EXPECT_FALSE(moveEvent.isAccepted());

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(true);
    view.dropEvent(&drop);
    EXPECT_FALSE(drop.isAccepted());

    // A delegate that lets the drag in but performs nothing refuses the drop.
    QCDragDelegate entryOnly;
    // Only the entry handler is set. Entry and drop are answered separately, so a welcome on
    // entering is no promise that the drop succeeds.
    entryOnly.draggingEntered = [](QWidget *, QDropEvent *) { return Qt::CopyAction; };
    view.setDragDelegate(entryOnly);
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &again);
    EXPECT_TRUE(again.isAccepted());
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(true);
    view.dropEvent(&refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(DragDelegateView, TheDelegateAnswersAndADropRunsInOrder)
{
    QCDragDelegateView view;
    view.resize(50, 40);
    QMimeData data;
    data.setText(QStringLiteral("dragged"));

    QStringList calls;
    QCDragDelegate delegate;
    // The operation returned here becomes the event's drop action, as checked below: copy is
    // chosen although move is offered too.
    delegate.draggingEntered = [&](QWidget *v, QDropEvent *) {
        EXPECT_EQ(v, &view);
        calls << QStringLiteral("entered");
        return Qt::CopyAction;
    };
    delegate.draggingUpdated = [&](QWidget *, QDropEvent *) {
        calls << QStringLiteral("updated");
        return Qt::IgnoreAction;
    };
    // Returning true from this step and from the next lets the sequence run on to its end, so that
    // all three drop handlers are heard.
    delegate.prepareForDragOperation = [&](QWidget *, QDropEvent *) {
        calls << QStringLiteral("prepare");
        return true;
    };
    delegate.performDragOperation = [&](QWidget *, QDropEvent *e) {
        calls << QStringLiteral("perform ") + e->mimeData()->text();
        return true;
    };
    delegate.concludeDragOperation = [&](QWidget *, QDropEvent *) { calls << QStringLiteral("conclude"); };
    view.setDragDelegate(delegate);
    EXPECT_TRUE(static_cast<bool>(view.dragDelegate().performDragOperation));

    // The entry has to come first and be accepted, since this view gets its move and drop through
    // Qt's normal delivery.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // No operation from the delegate refuses the move.
    QDragMoveEvent moveEvent(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    moveEvent.setAccepted(true);
    QCoreApplication::sendEvent(&view, &moveEvent);
    EXPECT_FALSE(moveEvent.isAccepted());

    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The refused move before it does not decide the drop, which asks the delegate anew and is
    // accepted.
    QCoreApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The single list fixes the order across all events: the drop alone adds prepare, perform and
    // conclude. The text in the perform entry shows that the handler received the dragged data.
    EXPECT_EQ(calls, (QStringList {QStringLiteral("entered"), QStringLiteral("updated"), QStringLiteral("prepare"),
                                   QStringLiteral("perform dragged"), QStringLiteral("conclude")}));
}
