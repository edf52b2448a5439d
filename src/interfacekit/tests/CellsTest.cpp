// Small cells and fields: the star rating and its control, the round
// progress cell, the blank cell, the shadowed button, the link field and the
// vertically aligned text cell. Drawing is checked by the pixels it leaves in
// an offscreen image.
#include "interfacekit/NSVTextFieldCell.h"
#include "interfacekit/PWLevelIndicator.h"
#include "interfacekit/PWLevelIndicatorCell.h"
#include "interfacekit/QCBlankCell.h"
#include "interfacekit/QCProgressLevelIndicatorCell.h"
#include "interfacekit/QCShadowedButtonCell.h"
#include "interfacekit/QCURLTextField.h"
#include "WidgetTestSupport.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// NaN is unequal to every number and to itself, so the tables below use it as input and put an
// ordinary expected value beside it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before a painter touches it. The alpha
    // checks below rely on an untouched pixel reading as 0.
    image.fill(Qt::transparent);
    return image;
}

// The number of pixels of `image` with any alpha.
int inkedPixels(const QImage &image)
{
    int count = 0;
    // An image with no rows or columns skips the loops and gives 0, the same answer as an image
    // nobody drew on.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) != 0 ? 1 : 0;
    return count;
}

// ---- Rating cell and control ----

enum class Star { On, Off };

// Which star image each of the five positions shows, told by the centre
// pixel of the position against the centres of the two images.
std::vector<Star> starsDrawn(const PWLevelIndicatorCell &cell, const QImage &image)
{
    // The probe point is measured in the star image's own pixels and reused as an offset in the
    // drawing, so the drawing must be made at a scale of one, with the first star at x = 0.
    const QSize size = cell.image().size();
    const QPoint centre(size.width() / 2, size.height() / 2);
    // Both star images go through the same premultiplied format as the drawing. The comparison
    // below is exact, so a difference in format alone could make equal stars look different.
    const QRgb on = cell.image().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(centre);
    const QRgb off = cell.dotImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(centre);
    std::vector<Star> stars;
    // A position that matches neither star adds no entry. The result is then shorter than five,
    // and comparing it with onThenOff fails on the length. If both centres had one colour, every
    // match would read as On, which is why StarImagesAreTheKitsOwnAndOfOneSize compares the
    // centres.
    for (int i = 0; i < PWLevelIndicatorCell::kStarCount; ++i) {
        // Star i begins at i times the step. With stars 16 wide the step would be 23, so star 2
        // begins at x = 46 and is probed at x = 54.
        const QRgb drawn = image.pixel(int(i * cell.step()) + centre.x(), centre.y());
        if (drawn == on)
            stars.push_back(Star::On);
        else if (drawn == off)
            stars.push_back(Star::Off);
    }
    return stars;
}

QImage drawRating(const PWLevelIndicatorCell &cell)
{
    QImage image = transparentImage(cell.cellSize().toSize());
    QPainter painter(&image);
    // The frame starts at the image's origin, which starsDrawn takes for granted when it turns a
    // star's number into an x position.
    cell.drawWithFrame(&painter, QRectF(image.rect()));
    return image;
}

// Builds the expected row: `on` entries of On, then resize pads with Off up to five, so
// onThenOff(3) is On, On, On, Off, Off. `on` must not be negative, since the cast to size_t would
// turn it into a huge length.
std::vector<Star> onThenOff(int on)
{
    std::vector<Star> stars(size_t(on), Star::On);
    stars.resize(PWLevelIndicatorCell::kStarCount, Star::Off);
    return stars;
}

TEST(RatingCell, StarImagesAreTheKitsOwnAndOfOneSize)
{
    const PWLevelIndicatorCell cell = PWLevelIndicatorCell::ratingCell();
    ASSERT_FALSE(cell.image().isNull());
    ASSERT_FALSE(cell.dotImage().isNull());
    EXPECT_EQ(cell.image().size(), cell.dotImage().size());
    const QSize star = cell.image().size();
    EXPECT_DOUBLE_EQ(cell.step(), star.width() + 7.0);
    // Five stars have four gaps of 7 between them and none after the last. Stars 16 wide would
    // give 5 * 16 + 28 = 108.
    EXPECT_EQ(cell.cellSize(), QSizeF(5 * star.width() + 4 * 7.0, star.height()));
    // The two stars must be told apart by their centres.
    const QPoint centre(star.width() / 2, star.height() / 2);
    EXPECT_NE(cell.image().pixel(centre), cell.dotImage().pixel(centre));
}

TEST(RatingCell, DrawsTheRoundedValueAsOnStarsThenOffStarsUpToFive)
{
    struct Case {
        double value;
        // What floatValue reports back: the value after clamping but before rounding. So 2.5 is
        // kept as 2.5 although three stars light up.
        double shown;
        int on;
    };
    // The range is 0 to 5. Infinity is cut to 5 just as 9.0 is, while NaN has no place in the
    // range and counts as 0. The pairs 2.49 and 2.5, and 0.49 and 0.0, pin down where rounding
    // starts to add a star.
    const std::vector<Case> cases = {
        {0.0, 0.0, 0},
        {0.49, 0.49, 0},
        {2.5, 2.5, 3},  // halves round away from zero
        {2.49, 2.49, 2},
        {4.5, 4.5, 5},
        {5.0, 5.0, 5},
        {-3.0, 0.0, 0},  // out of range: clamped
        {9.0, 5.0, 5},
        {kNaN, 0.0, 0},
        {std::numeric_limits<double>::infinity(), 5.0, 5},
    };
    // One cell serves the whole table, so a row also shows that nothing of the previous value is
    // left in the count or the drawing.
    PWLevelIndicatorCell cell = PWLevelIndicatorCell::ratingCell();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        cell.setFloatValue(c.value);
        EXPECT_DOUBLE_EQ(cell.floatValue(), c.shown);
        EXPECT_EQ(cell.onStarCount(), c.on);
        // The count and the pixels are checked apart, because a right onStarCount does not show
        // that drawWithFrame uses it.
        EXPECT_EQ(starsDrawn(cell, drawRating(cell)), onThenOff(c.on));
    }
}

TEST(RatingCell, LeavesTheGapsBetweenStarsEmpty)
{
    PWLevelIndicatorCell cell = PWLevelIndicatorCell::ratingCell();
    // With two stars on, the four gaps cover all the neighbours there are: on beside on, on beside
    // off, and off beside off.
    cell.setFloatValue(2.0);
    const QImage image = drawRating(cell);
    const int starWidth = cell.image().width();
    // The loop stops one short of the star count because the last star has no gap after it.
    for (int i = 0; i + 1 < PWLevelIndicatorCell::kStarCount; ++i) {
        // A gap runs from the right edge of star i up to the start of star i + 1, which is seven
        // columns. With stars 16 wide the first gap would be x = 16 to 22.
        for (int x = int(i * cell.step()) + starWidth; x < int((i + 1) * cell.step()); ++x)
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << "gap after star " << i << " at " << x << "," << y;
    }
}

// Holds a shown control and feeds it pointer events directly. sendEvent runs the handler before it
// returns, so a test can check the control's values straight after moveTo or leave without
// spinning the event loop.
struct RatingControlFixture {
    PWLevelIndicator control;

    RatingControlFixture()
    {
        // The control takes its preferred size before it is shown, so that the stars are laid out
        // in the size the cell asks for.
        control.resize(control.sizeHint());
        control.show();
    }

    void moveTo(const QPointF &position)
    {
        // No button is held, so this is a hover and not a drag. The global position is worked out
        // from the local one to keep the two in agreement.
        QMouseEvent move(QEvent::MouseMove, position, control.mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&control, &move);
    }

    void leave()
    {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(&control, &leaveEvent);
    }

    std::vector<Star> shownStars()
    {
        // grab renders the widget afresh, so the stars reflect the control's current value. The
        // conversion gives the pixel format that starsDrawn compares in.
        return starsDrawn(control.cell(), control.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

TEST(RatingControl, PreviewsFiveTimesTheFractionOfTheWidthStrictlyInside)
{
    RatingControlFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.control));
    f.control.setChosenFloatValue(2.0);
    // The size is read after the window is exposed, because a window system may still change the
    // size of a top-level widget while showing it.
    const double w = f.control.width();
    const double h = f.control.height();
    ASSERT_GT(w, 0.0);
    ASSERT_GT(h, 0.0);

    struct Case {
        QPointF at;
        // The value a hover at this point should show, or nothing when the point is not strictly
        // inside and the chosen value of 2.0 should stay.
        std::optional<double> preview;
    };
    // The preview is 5 * x / w, so w / 2 gives 2.5 and w / 10 gives 0.5. The height plays no part
    // in the value, but a point on the top or bottom edge counts as outside just as one on the
    // left or right does.
    const std::vector<Case> cases = {
        {{w / 2.0, h / 2.0}, 2.5},
        {{w / 10.0, 1.0}, 0.5},
        {{0.0, h / 2.0}, std::nullopt},  // on the left edge
        {{w, h / 2.0}, std::nullopt},    // on the right edge
        {{w / 2.0, 0.0}, std::nullopt},
        {{w / 2.0, h}, std::nullopt},
        {{-4.0, h / 2.0}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        // Puts the shown value back to the choice, so that no preview carries over from the row
        // before.
        f.control.setFloatValue(2.0);
        f.moveTo(c.at);
        EXPECT_DOUBLE_EQ(f.control.floatValue(), c.preview.value_or(2.0));
        EXPECT_DOUBLE_EQ(f.control.chosenFloatValue(), 2.0) << "hovering chooses nothing";
    }
}

TEST(RatingControl, HoverAtTheRightEdgeShowsJustUnderFiveAndLeavingRestoresTheChoice)
{
    RatingControlFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.control));
    f.control.setChosenFloatValue(1.0);
    ASSERT_EQ(f.shownStars(), onThenOff(1));

    // Half a pixel inside the right edge gives 5 - 2.5 / w. That is above 4.9 for a width over 25,
    // which the four gaps of 7 already ensure, and it rounds to five stars.
    f.moveTo(QPointF(f.control.width() - 0.5, f.control.height() / 2.0));
    EXPECT_LT(f.control.floatValue(), 5.0);
    EXPECT_GT(f.control.floatValue(), 4.9);
    EXPECT_EQ(f.shownStars(), onThenOff(5));

    f.leave();
    // Leaving drops the preview and shows the chosen value again, so the hover must not have
    // overwritten the choice.
    EXPECT_DOUBLE_EQ(f.control.floatValue(), 1.0);
    EXPECT_DOUBLE_EQ(f.control.chosenFloatValue(), 1.0);
    EXPECT_EQ(f.shownStars(), onThenOff(1));
}

TEST(RatingControl, AClickChoosesTheRatingUnderItAndSendsTheActionOnce)
{
    RatingControlFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.control));
    // The spy has to be connected before the click, since it records just the signals sent after
    // its creation.
    QSignalSpy actions(&f.control, &PWLevelIndicator::action);
    const int w = f.control.width();
    // The last whole pixel before three fifths of the width. At a width of 100 it would be x = 59,
    // worth 2.95, which rounds to three stars while the stored choice stays unrounded.
    const QPoint third(w * 3 / 5 - 1, f.control.height() / 2);

    f.moveTo(third);
    QTest::mouseClick(&f.control, Qt::LeftButton, Qt::NoModifier, third);
    ASSERT_EQ(actions.count(), 1);
    // The action carries its sender as the argument, so one receiver can tell several controls
    // apart.
    EXPECT_EQ(actions.at(0).at(0).value<PWLevelIndicator *>(), &f.control);
    EXPECT_DOUBLE_EQ(f.control.chosenFloatValue(), 5.0 * third.x() / w);
    EXPECT_EQ(f.shownStars(), onThenOff(3));

    // The choice outlives the pointer leaving.
    f.leave();
    EXPECT_DOUBLE_EQ(f.control.floatValue(), 5.0 * third.x() / w);

    // Other buttons neither choose nor send.
    QTest::mouseClick(&f.control, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    // A right click at x = 2 would have chosen a value near 0 and raised the count to 2, so both
    // checks would notice it.
    EXPECT_EQ(actions.count(), 1);
    EXPECT_DOUBLE_EQ(f.control.chosenFloatValue(), 5.0 * third.x() / w);
}

TEST(RatingControl, TakesTheFocusWhenThePointerEnters)
{
    QWidget window;
    auto *control = new PWLevelIndicator(&window);
    auto *other = new QCURLTextField(QStringLiteral("elsewhere"), &window);
    // The link field refuses focus by default, as the URLTextField test shows. It needs this
    // policy to be the widget that loses focus to the rating control.
    other->setFocusPolicy(Qt::StrongFocus);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    // A widget has keyboard focus only while its window is active, so without this wait the
    // hasFocus checks could fail for reasons outside the control.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(spinUntil([other] { return other->hasFocus(); }));
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);

    // The enter event is made by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(control, &enter);
    EXPECT_TRUE(spinUntil([control] { return control->hasFocus(); }));
}

TEST(RatingControl, ClampsChosenValuesOutOfRange)
{
    PWLevelIndicator control;
    // Both setters clamp to 0 to 5, with NaN counting as 0. Choosing 12.0 also moves the shown
    // value to 5.0, since a choice sets both.
    control.setChosenFloatValue(kNaN);
    EXPECT_DOUBLE_EQ(control.chosenFloatValue(), 0.0);
    control.setChosenFloatValue(12.0);
    EXPECT_DOUBLE_EQ(control.chosenFloatValue(), 5.0);
    EXPECT_DOUBLE_EQ(control.floatValue(), 5.0);
    control.setFloatValue(-1.0);
    EXPECT_DOUBLE_EQ(control.floatValue(), 0.0);
}

// ---- Progress cell ----

// What the pie covers at a few probe points of a 40 x 40 cell.
struct PieProbes {
    bool centre;
    bool upperRight;
    bool lowerRight;
    bool lowerLeft;
    bool upperLeft;
};

QImage drawProgressCell(const QVariant &value, const QSize &size = QSize(40, 40))
{
    QStandardItemModel model(1, 1);
    // setData without a role writes the edit role, which QStandardItemModel keeps as one with the
    // display role, so the cell can read the value through either.
    model.setData(model.index(0, 0), value);
    QCProgressLevelIndicatorCell cell;
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    // The cell is drawn as selected, so the checks for empty pixels around the circle also show
    // that no highlight is painted behind it.
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    QImage image = transparentImage(size);
    QPainter painter(&image);
    cell.paint(&painter, option, model.index(0, 0));
    return image;
}

// Accepts a pixel that is fully opaque, has three equal channels and lies within 1 of the cell's
// grey. The 1 leaves room for rounding; a half-covered edge pixel fails on its alpha.
bool opaqueDarkGrey(QRgb pixel)
{
    const QColor grey = QCProgressLevelIndicatorCell::darkGrayColor();
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - grey.red()) <= 1 && qRed(pixel) == qGreen(pixel)
        && qGreen(pixel) == qBlue(pixel);
}

TEST(ProgressCell, DrawsTheCircleAndThePieOfItsValue)
{
    struct Case {
        QVariant value;
        PieProbes pie;
    };
    // The pie grows clockwise from twelve, so the quadrants fill in the order of the fields: upper
    // right, lower right, lower left, upper left. At 0.5 the sweep is 180 degrees and the right
    // half is covered. Values that are no number at all are drawn as 0.
    const std::vector<Case> cases = {
        {0.0, {false, false, false, false, false}},   // only the circle
        {0.25, {false, true, false, false, false}},   // a quarter, clockwise from twelve
        {0.5, {false, true, true, false, false}},
        {0.75, {false, true, true, true, false}},
        {1.0, {true, true, true, true, true}},        // a full disc
        {kNaN, {false, false, false, false, false}},  // counts as 0
        {-0.5, {false, false, false, false, false}},
        {3.0, {true, true, true, true, true}},        // counts as 1
        {QStringLiteral("half"), {false, false, false, false, false}},
        {QVariant(), {false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value.toString().toStdString());
        const QImage image = drawProgressCell(c.value);
        // The circle's top, left and bottom lie on the inset square's edges.
        EXPECT_GT(qAlpha(image.pixel(20, 0)), 100);
        EXPECT_GT(qAlpha(image.pixel(0, 20)), 100);
        EXPECT_GT(qAlpha(image.pixel(20, 39)), 100);
        // The circle's centre is at 20, 20 and its radius about 19.5, while this corner pixel is
        // about 26 away.
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "outside the circle";
        // The four quadrant probes lie about 11 from the centre on the diagonals, well inside the
        // circle and as far as possible from the pie's straight edges at the quarter values. The
        // centre of a 40 pixel cell falls where pixels 19 and 20 meet, so both are read.
        const PieProbes drawn {
            opaqueDarkGrey(image.pixel(20, 20)) && opaqueDarkGrey(image.pixel(19, 19)),
            opaqueDarkGrey(image.pixel(28, 12)),
            opaqueDarkGrey(image.pixel(28, 28)),
            opaqueDarkGrey(image.pixel(12, 28)),
            opaqueDarkGrey(image.pixel(12, 12)),
        };
        EXPECT_EQ(drawn.upperRight, c.pie.upperRight);
        EXPECT_EQ(drawn.lowerRight, c.pie.lowerRight);
        EXPECT_EQ(drawn.lowerLeft, c.pie.lowerLeft);
        EXPECT_EQ(drawn.upperLeft, c.pie.upperLeft);
        // For a part-filled pie the centre is left unchecked, because the tip of the pie lies
        // there and may cover those pixels in part. An empty upper right quadrant means no pie at
        // all, so then the centre must be clear.
        if (c.pie.centre) {
            EXPECT_TRUE(drawn.centre);
        } else if (!c.pie.upperRight) {
            EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0) << "an empty circle";
        }
    }
}

TEST(ProgressCell, CentresTheSquareOfTheSmallerSideAndSkipsFramesTooSmall)
{
    const QImage wide = drawProgressCell(1.0, QSize(60, 20));
    // The square runs from x = 20 to 40.
    EXPECT_TRUE(opaqueDarkGrey(wide.pixel(30, 10)));
    // The points 18 and 42 lie just outside the square on either side; the others reach out to the
    // ends of the frame.
    for (const int x : {0, 10, 18, 42, 50, 59})
        EXPECT_EQ(qAlpha(wide.pixel(x, 10)), 0) << x;

    // The smaller side is 20, so the square starts at (60 - 20) / 2 = 20. Half a pixel is then
    // taken off all round, giving 20.5, 0.5 and a side of 19.
    EXPECT_EQ(QCProgressLevelIndicatorCell::indicatorSquare(QRectF(0, 0, 60, 20)), QRectF(20.5, 0.5, 19, 19));
    // A side of 1 loses half a pixel at both ends and leaves nothing, so the answer is a null
    // rectangle. A NaN side gives the same, and the last check shows that painting then leaves no
    // ink.
    EXPECT_TRUE(QCProgressLevelIndicatorCell::indicatorSquare(QRectF(0, 0, 1, 30)).isNull());
    EXPECT_TRUE(QCProgressLevelIndicatorCell::indicatorSquare(QRectF(0, 0, kNaN, 30)).isNull());
    EXPECT_EQ(inkedPixels(drawProgressCell(1.0, QSize(1, 30))), 0);
}

TEST(ProgressCell, EditsNothing)
{
    QStandardItemModel model(1, 1);
    QCProgressLevelIndicatorCell cell;
    QWidget parent;
    // A null editor tells an item view that there is nothing to open for editing.
    EXPECT_EQ(cell.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)), nullptr);
}

// ---- Blank cell ----

TEST(BlankCell, DrawsNothingEvenWhenSelected)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("hidden text"));
    // Text, a red background, selection and focus are all things an ordinary delegate would paint.
    // Any one of them coming through would leave ink.
    model.setData(model.index(0, 0), QColor(Qt::red), Qt::BackgroundRole);
    QCBlankCell cell;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 80, 20);
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_HasFocus;
    QImage image = transparentImage(option.rect.size());
    {
        // The block closes the painter before the image is read, so that all drawing has reached
        // the pixels.
        QPainter painter(&image);
        cell.paint(&painter, option, model.index(0, 0));
    }
    EXPECT_EQ(inkedPixels(image), 0);
    QWidget parent;
    EXPECT_EQ(cell.createEditor(&parent, option, model.index(0, 0)), nullptr);
}

// ---- Shadowed button ----

QPixmap blackSquare(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::black);
    return pixmap;
}

TEST(ShadowedButtonCell, DrawsItsShadowOnePixelBelowTheImageOnlyWhenEnabled)
{
    QCShadowedButtonCell button;
    // Stops the test here if there is no shadow, because the next lines dereference the optional.
    ASSERT_TRUE(button.shadow().has_value());
    EXPECT_EQ(button.shadow()->color, QColor::fromRgbF(0.85, 0.85, 0.85, 1.0));
    EXPECT_EQ(button.shadow()->offset, QPointF(0.0, 1.0));
    EXPECT_EQ(button.shadow()->blurRadius, 0.0);

    const QPixmap image = blackSquare(8);
    // The image covers pixels 4 to 11. Its shadow, one lower, covers rows 5 to 12, and the image
    // hides all of that but row 12.
    const QRectF frame(4, 4, 8, 8);
    const QRgb shadowGrey = QColor::fromRgbF(0.85, 0.85, 0.85).rgb();
    struct Case {
        bool enabled;
        bool withShadow;
        bool shadowDrawn;
    };
    const std::vector<Case> cases = {
        {true, true, true},
        {false, true, false},
        {true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", shadow " << c.withShadow);
        button.setEnabled(c.enabled);
        // The optional is spelled out because a plain shadow and std::nullopt have no common type
        // for the conditional to yield.
        button.setShadow(c.withShadow ? std::optional<QCShadow>(QCShadowedButtonCell::defaultShadow())
                                      : std::nullopt);
        QImage canvas = transparentImage(QSize(16, 16));
        {
            QPainter painter(&canvas);
            button.drawImage(&painter, image, frame);
        }
        // The image itself, whole and in place.
        EXPECT_EQ(canvas.pixel(4, 4), qRgb(0, 0, 0));
        EXPECT_EQ(canvas.pixel(11, 11), qRgb(0, 0, 0));
        // The row below the image is the shadow's; nothing above or beside.
        for (int x = 4; x < 12; ++x)
            EXPECT_EQ(canvas.pixel(x, 12), c.shadowDrawn ? shadowGrey : qRgba(0, 0, 0, 0)) << x;
        EXPECT_EQ(qAlpha(canvas.pixel(8, 3)), 0);
        EXPECT_EQ(qAlpha(canvas.pixel(12, 8)), 0);
        // The image is 8 * 8 = 64 pixels and the visible shadow row adds 8. The total of 72 also
        // rules out stray ink at places not probed above.
        EXPECT_EQ(inkedPixels(canvas), 64 + (c.shadowDrawn ? 8 : 0));
    }
}

TEST(ShadowedButtonCell, PaintsTheShadowUnderItsIconOnScreen)
{
    QCShadowedButtonCell button;
    button.setIcon(QIcon(blackSquare(8)));
    button.setIconSize(QSize(8, 8));
    // The width of 40 puts the middle of the icon at column 20, the column that the search below
    // reads.
    button.resize(40, 30);

    // The icon's lowest black row, and the row under it.
    auto rowUnderIcon = [&button]() -> std::optional<QRgb> {
        const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Searches upwards, so the first black pixel met is the icon's lowest. It starts one row
        // above the bottom so that y + 1 stays within the image.
        for (int y = shot.height() - 2; y >= 0; --y) {
            if (shot.pixel(20, y) == qRgb(0, 0, 0))
                return shot.pixel(20, y + 1);
        }
        return std::nullopt;
    };
    const std::optional<QRgb> enabled = rowUnderIcon();
    ASSERT_TRUE(enabled.has_value());
    EXPECT_EQ(*enabled, QColor::fromRgbF(0.85, 0.85, 0.85).rgb());

    button.setShadow(std::nullopt);
    const std::optional<QRgb> plain = rowUnderIcon();
    ASSERT_TRUE(plain.has_value());
    // Without a shadow this row shows the button's own background, whose colour depends on the
    // style, so the test asks just for a difference.
    EXPECT_NE(*plain, *enabled);
}

TEST(ShadowedButtonCell, BlurredAndUnusableShadowsDrawWithoutHarm)
{
    const QPixmap image = blackSquare(8);
    // The frame leaves 8 pixels free on all sides of the 24 pixel canvas, room for a blur of 3 to
    // spread.
    const QRectF frame(8, 8, 8, 8);
    struct Case {
        QCShadow shadow;
        bool spreadsBeyondTheOffset;
    };
    // A NaN blur, a NaN offset and an invalid colour each make a shadow that must not spread,
    // while the image itself must still be drawn.
    const std::vector<Case> cases = {
        {QCShadow {Qt::black, QPointF(0.0, 1.0), 3.0}, true},
        {QCShadow {Qt::black, QPointF(0.0, 1.0), kNaN}, false},
        {QCShadow {Qt::black, QPointF(kNaN, 1.0), 0.0}, false},
        {QCShadow {QColor(), QPointF(0.0, 1.0), 2.0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "blur " << c.shadow.blurRadius);
        QImage canvas = transparentImage(QSize(24, 24));
        {
            QPainter painter(&canvas);
            QCShadowedButtonCell::drawImageWithShadow(&painter, image, frame, c.shadow);
        }
        EXPECT_EQ(canvas.pixel(8, 8), qRgb(0, 0, 0));
        // This point is two pixels left of the image. The offset moves the shadow straight down,
        // so ink here can come from blurring alone.
        EXPECT_EQ(qAlpha(canvas.pixel(6, 12)) > 0, c.spreadsBeyondTheOffset);
    }
}

// ---- Link field ----

TEST(URLTextField, LooksLikeALinkAndSendsItsActionOnAClick)
{
    QCURLTextField field(QStringLiteral("www.example.invalid"));
    field.resize(field.sizeHint() + QSize(4, 4));
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
    // With no text interaction the label does not start a selection on a press, which the
    // hasSelectedText check after the click confirms.
    EXPECT_EQ(field.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(field.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(field.font().underline());
    EXPECT_EQ(field.textColor(), QColor::fromRgbF(0.0, 0.0, 1.0, 1.0));

    QSignalSpy actions(&field, &QCURLTextField::action);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(3, field.height() / 2));
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<QCURLTextField *>(), &field);
    // The click sends the action and leaves the text as it was.
    EXPECT_EQ(field.stringValue(), QStringLiteral("www.example.invalid"));
    EXPECT_FALSE(field.hasSelectedText());
    QTest::mouseClick(&field, Qt::RightButton, Qt::NoModifier, QPoint(3, field.height() / 2));
    EXPECT_EQ(actions.count(), 1);
}

TEST(URLTextField, DrawsTheTextAndItsUnderlineInTheGivenColour)
{
    struct Case {
        QColor given;
        QColor shown;
    };
    const std::vector<Case> cases = {
        {QColor(), QColor(0, 0, 255)},  // no colour: the link blue
        {QColor(200, 0, 0), QColor(200, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.name().toStdString());
        QCURLTextField field;
        field.setStringValue(QStringLiteral("Open the shared folder"), c.given);
        // Filling the background gives the text a plain ground, so that pixels of exactly the
        // text's colour can be counted.
        field.setAutoFillBackground(true);
        field.resize(field.sizeHint() + QSize(8, 8));
        EXPECT_EQ(field.textColor(), c.shown);
        const QImage shot = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The underline: a row of the text's colour across most of the text.
        int longestRow = 0;
        // Keeps the largest count of exactly matching pixels in one row. Letters leave spaces
        // between them, so a row filled across most of the text points to the underline.
        for (int y = 0; y < shot.height(); ++y) {
            int row = 0;
            for (int x = 0; x < shot.width(); ++x)
                row += shot.pixel(x, y) == c.shown.rgb() ? 1 : 0;
            longestRow = std::max(longestRow, row);
        }
        // The row must be longer than 80 percent of the text's width: for a text 150 wide, more
        // than 120 pixels.
        EXPECT_GT(longestRow, field.fontMetrics().horizontalAdvance(field.stringValue()) * 8 / 10);
    }
}

// ---- Vertically aligned text cell ----

TEST(VTextFieldCell, LowersAndShortensTheFrameByHalfTheRoomLeftByTheFont)
{
    struct Case {
        double frameHeight;
        double fontSize;
        // How far the top moves down: half of the frame height less the font size, cut towards
        // zero. For 10 and 13 that is -1.5, which becomes -1 and not -2. A font size that is not
        // finite moves nothing.
        double lowered;
    };
    const std::vector<Case> cases = {
        {20.0, 13.0, 3.0},   // trunc(3.5)
        {17.0, 13.0, 2.0},
        {13.0, 13.0, 0.0},
        {40.0, 12.0, 14.0},
        {10.0, 13.0, -1.0},  // trunc(-1.5): the frame moves up and grows
        {20.0, kNaN, 0.0},
        {20.0, std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameHeight << " / " << c.fontSize);
        const QRectF frame(5.0, 30.0, 90.0, c.frameHeight);
        const QRectF aligned = NSVTextFieldCell::verticallyAlignedFrame(frame, c.fontSize);
        // The top moves and the bottom stays. With a height of 20 and a size of 13 the top goes
        // from 30 to 33, the height from 20 to 17, and the bottom remains at 50.
        EXPECT_DOUBLE_EQ(aligned.top(), frame.top() + c.lowered);
        EXPECT_DOUBLE_EQ(aligned.height(), frame.height() - c.lowered);
        EXPECT_DOUBLE_EQ(aligned.bottom(), frame.bottom());
        EXPECT_DOUBLE_EQ(aligned.left(), frame.left());
        EXPECT_DOUBLE_EQ(aligned.width(), frame.width());
    }
    QFont pixels(QStringLiteral("DejaVu Sans"));
    // A font sized in pixels reports a point size of -1 in Qt, so fontPointSize has to turn to the
    // pixel size here.
    pixels.setPixelSize(11);
    EXPECT_DOUBLE_EQ(NSVTextFieldCell::fontPointSize(pixels), 11.0);
}

// The first row with ink.
int topInkRow(const QImage &image)
{
    // Rows are scanned from the top, so the first hit is the highest ink. An image without ink
    // gives -1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return y;
    return -1;
}

TEST(VTextFieldCell, DrawsTheTextLoweredOnlyWhileAligned)
{
    NSVTextFieldCell cell;
    EXPECT_TRUE(cell.isVerticalAligned());
    QStyleOptionViewItem option;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    option.font = font;
    option.rect = QRect(0, 0, 160, 40);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.palette.setColor(QPalette::Text, Qt::black);
    // The lambda captures by reference, so the second call sees the changed alignment flag of the
    // same cell.
    auto draw = [&] {
        QImage image = transparentImage(option.rect.size());
        QPainter painter(&image);
        cell.drawInteriorWithFrame(&painter, QRectF(option.rect), QStringLiteral("Budget"), option);
        return image;
    };
    const int aligned = topInkRow(draw());
    cell.setVerticalAlignment(false);
    EXPECT_FALSE(cell.isVerticalAligned());
    const int top = topInkRow(draw());
    // Rules out the -1 of an empty drawing, which would make the difference below meaningless.
    ASSERT_GE(top, 0);
    // The full 14 also shows that the text hangs from the top of its frame. Were it centred in the
    // frame, lowering the top by 14 with the bottom fixed would move the text by 7.
    EXPECT_EQ(aligned - top, 14) << "trunc((40 - 12) / 2)";

    // Through the delegate, with the style's background, in a model's row.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Budget"));
    cell.setVerticalAlignment(true);
    QImage painted = transparentImage(option.rect.size());
    {
        QPainter painter(&painted);
        cell.paint(&painter, option, model.index(0, 0));
    }
    // Through paint the test asks just that the text sits lower than the unaligned one, not that
    // it moves by exactly 14.
    EXPECT_GT(topInkRow(painted), top);
}

} // namespace
