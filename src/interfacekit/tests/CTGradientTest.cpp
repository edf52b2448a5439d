// The multi-stop gradient: its element list, the three blending modes and
// their colour conversions, the presets, stop editing, the axis of an angled
// fill, axial and radial fills of rects and paths, the keyed archive, and the
// views that draw through it.
#include "interfacekit/CTGradient.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCHorizontalGradientView.h"
#include "interfacekit/QCSourceViewCellDelegate.h"
#include "platform/PropertyList.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Qt leaves a new QImage uninitialised, so the fill is needed: afterwards alpha 0 marks a pixel
// that nothing painted, which the clipping checks rely on. ARGB32 is not premultiplied, so pixel()
// gives straight colour channels that compare directly with qRgb values.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The components are fractions from 0 to 1. The tolerance of 1e-3 absorbs the rounding to QColor's
// own channel precision, yet is finer than one 8-bit level (about 0.004).
void expectColor(const QColor &actual, double r, double g, double b, double a, const std::string &context)
{
    EXPECT_NEAR(actual.redF(), r, 1e-3) << context;
    EXPECT_NEAR(actual.greenF(), g, 1e-3) << context;
    EXPECT_NEAR(actual.blueF(), b, 1e-3) << context;
    EXPECT_NEAR(actual.alphaF(), a, 1e-3) << context;
}

// Each channel, alpha included, must lie within the tolerance, so an unpainted pixel never passes
// for an opaque one. The slack is needed because a pixel is sampled at its centre: on a 100 pixel
// fill the first one sits at 0.005, already 1.3 levels off the start colour.
bool nearRgb(QRgb pixel, QRgb expected, int tolerance = 6)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance && std::abs(qAlpha(pixel) - qAlpha(expected)) <= tolerance;
}

// Alpha comes first and leading zeros are dropped: opaque red reads "ffff0000", a clear pixel just
// "0".
std::string gradientHex(QRgb pixel)
{
    return QString::number(pixel, 16).toStdString();
}

// Hue of a drawn pixel in degrees (GradientNaN for a grey).
double gradientPixelHue(QRgb pixel)
{
    // The hue is the first of the four components. The alpha passed in does not affect it, so 1.0
    // serves for any pixel.
    return CTGradient::transformRGB_HSV({qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0, 1.0})[0];
}

// The log lines written while it lives, in a file of its own.
class GradientLogCapture {
public:
    // Members are built before the constructor body runs, so m_dir already exists when the log
    // path inside it is made.
    GradientLogCapture()
    {
        QCLogger::sharedLogger().setLogFilePath(m_dir.filePath(QStringLiteral("gradient.log")));
        QCLogger::sharedLogger().setLogLevel(1);
    }
    // The logger is shared by the whole process, so it has to be reset or later tests would go on
    // logging here. The body runs before m_dir is destroyed, so the logger is reset before the
    // directory goes.
    ~GradientLogCapture() { QCLogger::resetSharedLogger(); }
    // Reads through the shared logger and not from the file, so it must be called while this
    // object is alive; after the destructor the logger has been reset.
    QString contents() const { return QCLogger::sharedLogger().logContents(); }

private:
    // Deletes the directory and the log in it when the capture ends.
    QTemporaryDir m_dir;
};

// NaN compares unequal even to itself, so results that may hold it are tested with std::isnan and
// not with EXPECT_EQ.
const double GradientNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(CTGradient, LinearEvaluation)
{
    // The later stop is added first, so the right answers depend on the list being kept in order
    // of position.
    const CTGradient gradient = CTGradient().addColorStop(Qt::blue, 0.8).addColorStop(Qt::red, 0.2);
    const struct {
        // Positions outside the stops take the nearest stop's colour, also between the range's end
        // and the first stop. Between them the blend runs over the gap: at 0.5 it is (0.5 - 0.2) /
        // 0.6 = 0.5, half red and half blue.
        double position, r, g, b;
    } cases[] = {
        {-1.0, 1, 0, 0}, {0.0, 1, 0, 0}, {0.2, 1, 0, 0}, {0.5, 0.5, 0, 0.5}, {0.8, 0, 0, 1}, {1.0, 0, 0, 1}, {3.0, 0, 0, 1},
    };
    for (const auto &c : cases)
        expectColor(gradient.colorAtPosition(c.position), c.r, c.g, c.b, 1.0, "at " + std::to_string(c.position));

    // An empty gradient is opaque white at every position tried, also outside 0 to 1.
    for (double p : {-1.0, 0.0, 0.5, 1.0})
        expectColor(CTGradient().colorAtPosition(p), 1, 1, 1, 1, "no stops: white");

    // Colours come back un-premultiplied; nothing visible is transparent.
    const CTGradient fading = CTGradient::gradientWithBeginningColor(QColor(255, 0, 0, 0), QColor(255, 0, 0, 255));
    // Both stops have full red and only alpha differs, so red must stay 1 while alpha is 0.5. A
    // premultiplied answer would give red 0.5.
    expectColor(fading.colorAtPosition(0.5), 1, 0, 0, 0.5, "half-transparent red");
    // The stop itself is clear red, yet the answer is Qt's transparent, which is clear black: once
    // alpha is 0 the colour components are dropped.
    EXPECT_EQ(fading.colorAtPosition(0.0), QColor(Qt::transparent));
}

TEST(CTGradient, StopsSharingAPositionMakeAHardEdge)
{
    // Added out of order, the stops end up as red, green, blue, white. White at 1.0 is added
    // before the two at 0.5, so both must be inserted ahead of it, and blue after green.
    const CTGradient gradient = CTGradient()
                                    .addColorStop(Qt::red, 0.0)
                                    .addColorStop(Qt::white, 1.0)
                                    .addColorStop(Qt::green, 0.5)
                                    .addColorStop(Qt::blue, 0.5);
    ASSERT_EQ(gradient.colorStopCount(), 4);
    EXPECT_EQ(gradient.colorStopAtIndex(1), QColor(Qt::green)) << "first added stays first";
    EXPECT_EQ(gradient.colorStopAtIndex(2), QColor(Qt::blue));

    expectColor(gradient.colorAtPosition(0.5), 0, 1, 0, 1, "exactly at the shared position: the earlier stop");
    expectColor(gradient.colorAtPosition(0.25), 0.5, 0.5, 0, 1, "before: towards the earlier stop");
    // The blend restarts from blue: 0.0001 past the edge over a gap of 0.5 is 0.0002 of the way to
    // white.
    expectColor(gradient.colorAtPosition(0.5001), 0.0002, 0.0002, 1, 1, "just after: from the later stop");
    expectColor(gradient.colorAtPosition(0.75), 0.5, 0.5, 1, 1, "after: from the later stop");

    // Drawn, the edge stays hard, also at the gradient's ends.
    const CTGradient edge =
        CTGradient().addColorStop(Qt::red, 0.0).addColorStop(Qt::red, 0.5).addColorStop(Qt::blue, 0.5).addColorStop(Qt::blue, 1.0);
    QImage image = canvas(100, 10);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read. The other drawing tests do the same.
        QPainter painter(&image);
        edge.fillRect(&painter, QRectF(0, 0, 100, 10), 0);
    }
    // The edge falls at x = 50. Pixels 48 and 51 lie close on either side, and with a tolerance of
    // 2 a soft transition reaching them would fail.
    EXPECT_TRUE(nearRgb(image.pixel(48, 5), qRgb(255, 0, 0), 2));
    EXPECT_TRUE(nearRgb(image.pixel(51, 5), qRgb(0, 0, 255), 2));

    // Qt replaces the colour when a stop is set again at the same position, so pairs at 0.0 and at
    // 1.0 would shrink to one stop each. The positions handed to Qt therefore have to differ
    // slightly.
    const CTGradient endEdges = CTGradient()
                                    .addColorStop(Qt::green, 0.0)
                                    .addColorStop(Qt::red, 0.0)
                                    .addColorStop(Qt::blue, 1.0)
                                    .addColorStop(Qt::green, 1.0);
    const QLinearGradient qtGradient = endEdges.linearGradient(QLineF(0, 0, 1, 0));
    ASSERT_EQ(qtGradient.stops().size(), 4) << "Qt keeps every stop";
    // Strictly rising, not merely in order: two equal positions would be one stop to Qt.
    for (qsizetype i = 1; i < qtGradient.stops().size(); ++i)
        EXPECT_LT(qtGradient.stops().at(i - 1).first, qtGradient.stops().at(i).first);
    // Moving the pairs apart must go inwards, since Qt accepts stop positions only from 0 to 1.
    EXPECT_GE(qtGradient.stops().first().first, 0.0);
    EXPECT_LE(qtGradient.stops().last().first, 1.0);
    // Red is the second stop added at 0.0, so finding it at index 1 shows that the pair was kept,
    // and in its order.
    EXPECT_EQ(qtGradient.stops().at(1).second, QColor(Qt::red));
}

TEST(CTGradient, EditingLeavesTheReceiverUnchanged)
{
    // A mode other than linear is chosen on purpose, so that a copy that loses the mode can be
    // told from one that keeps it.
    const CTGradient gradient =
        CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue).gradientWithBlendingMode(CTGradient::ChromaticBlendingMode);
    const CTGradient before = gradient;

    {
        GradientLogCapture log;
        // With two stops, index 2 is the first one past the end. Failed lookups and removals
        // answer an empty optional and log a line; they do not change the gradient.
        EXPECT_FALSE(gradient.removeColorStopAtIndex(2).has_value());
        EXPECT_FALSE(gradient.removeColorStopAtIndex(-1).has_value());
        EXPECT_FALSE(gradient.removeColorStopAtPosition(0.3).has_value());
        EXPECT_FALSE(gradient.colorStopAtIndex(7).has_value());
        EXPECT_EQ(gradient, before);
        // Read once, after all four calls and before the capture ends.
        const QString lines = log.contents();
        // The position is written with six decimals, so 0.3 appears as 0.300000. The line for
        // index 7 comes from colorStopAtIndex but carries the removal's name, and the test holds
        // the text to exactly that.
        for (const char *text : {"-[CTGradient removeColorStopAtIndex:]: index (2) beyond bounds",
                                 "-[CTGradient removeColorStopAtIndex:]: index (-1) beyond bounds",
                                 "-[CTGradient removeColorStopAtPosition:]: no such colorStop at position (0.300000)",
                                 "-[CTGradient removeColorStopAtIndex:]: index (7) beyond bounds"})
            EXPECT_TRUE(lines.contains(QLatin1String(text))) << text << "\n" << lines.toStdString();
    }

    // The removal answers a new gradient and leaves the receiver with both stops. That is why the
    // next removal, made on the same receiver, still finds blue at 1.0 and leaves red.
    const std::optional<CTGradient> withoutFirst = gradient.removeColorStopAtIndex(0);
    ASSERT_TRUE(withoutFirst.has_value());
    EXPECT_EQ(withoutFirst->colorStopCount(), 1);
    EXPECT_EQ(withoutFirst->colorStopAtIndex(0), QColor(Qt::blue));
    const std::optional<CTGradient> withoutLast = gradient.removeColorStopAtPosition(1.0);
    ASSERT_TRUE(withoutLast.has_value());
    EXPECT_EQ(withoutLast->colorStopAtIndex(0), QColor(Qt::red));

    // The result has to be used: addColorStop answers a longer copy, while addElement changes the
    // gradient in place.
    const CTGradient added = gradient.addColorStop(Qt::green, 0.5);
    EXPECT_EQ(added.colorStopCount(), 3);
    EXPECT_EQ(gradient, before);

    // The mode and alpha copies.
    const CTGradient inverse = gradient.gradientWithBlendingMode(CTGradient::InverseChromaticBlendingMode);
    EXPECT_EQ(inverse.blendingMode(), CTGradient::InverseChromaticBlendingMode);
    EXPECT_EQ(inverse.colorStops(), gradient.colorStops());
    // Only the alpha of each stop is replaced; colours and positions carry over. 0.25 has an exact
    // binary form, so the elements can be compared with plain equality.
    const CTGradient faded = gradient.gradientWithAlphaComponent(0.25);
    EXPECT_EQ(faded.blendingMode(), CTGradient::LinearBlendingMode) << "made afresh, so linear";
    ASSERT_EQ(faded.colorStopCount(), 2);
    EXPECT_EQ(faded.colorStops().at(0), (CTGradient::Element {1, 0, 0, 0.25, 0}));
    EXPECT_EQ(faded.colorStops().at(1), (CTGradient::Element {0, 0, 1, 0.25, 1}));
    // An alpha that is not a number gives back the gradient as it was, chromatic mode included,
    // whereas a valid alpha yields a linear one.
    EXPECT_EQ(gradient.gradientWithAlphaComponent(GradientNaN), before);
    EXPECT_EQ(gradient, before);

    // Bad stops are refused and lose nothing.
    EXPECT_EQ(gradient.addColorStop(QColor(), 0.5), before);
    EXPECT_EQ(gradient.addColorStop(Qt::green, std::nan("")), before);
    // A finite position out of range is not an error like NaN: 1.5 is held to 1.0, so no stop lies
    // beyond the end.
    EXPECT_EQ(gradient.addColorStop(Qt::green, 1.5).colorStops().last().position, 1.0);
}

TEST(CTGradient, AxialEndPoints)
{
    const QRectF square(0, 0, 100, 100);
    const struct {
        // Degrees, counted anticlockwise as seen on screen. Since y grows downwards in Qt, an
        // upward axis has a falling y.
        double angle;
        // Runs from position 0 to position 1. Colour depends only on the distance along this line,
        // so moving it sideways changes no pixel: angle 0 may lie on the bottom edge while 180
        // lies at half height.
        QLineF expected;
    } cases[] = {
        {0, {0, 100, 100, 100}},    // along the bottom edge, left to right
        {90, {0, 100, 0, 0}},       // up the left edge
        {45, {0, 100, 100, 0}},     // bottom-left corner to top-right corner
        {180, {100, 50, 0, 50}},    // right to left
        {270, {50, 0, 50, 100}},    // top to bottom
        {-45, {0, 0, 100, 100}},    // top-left to bottom-right
        {135, {100, 100, 0, 0}},
    };
    for (const auto &c : cases) {
        const QLineF line = CTGradient::axialEndPoints(square, c.angle);
        EXPECT_NEAR(line.x1(), c.expected.x1(), 1e-9) << c.angle;
        EXPECT_NEAR(line.y1(), c.expected.y1(), 1e-9) << c.angle;
        EXPECT_NEAR(line.x2(), c.expected.x2(), 1e-9) << c.angle;
        EXPECT_NEAR(line.y2(), c.expected.y2(), 1e-9) << c.angle;
    }

    // At any angle the axis points that way on screen and just spans the rect:
    // its ends project onto the nearest and farthest corners.
    const QRectF rect(10, 20, 200, 100);
    // None of these is a multiple of 45, and together they reach all four quadrants. The rect is
    // neither square nor at the origin, so an axis that ignores its proportions or its offset
    // would fail.
    for (double angle : {10.0, 30.0, 60.0, 80.0, 120.0, 200.0, 300.0, -20.0}) {
        const QLineF line = CTGradient::axialEndPoints(rect, angle);
        const double radians = angle * std::numbers::pi / 180.0;
        // The sine is negated because y grows downwards: 30 degrees gives (0.87, -0.5), to the
        // right and up.
        const QPointF direction(std::cos(radians), -std::sin(radians));
        const QPointF axis = line.p2() - line.p1();
        // The cross product of parallel vectors is 0. It is also 0 for opposite ones, hence the
        // dot product check that follows.
        EXPECT_NEAR(axis.x() * direction.y() - axis.y() * direction.x(), 0.0, 1e-6) << angle << ": parallel";
        EXPECT_GT(QPointF::dotProduct(axis, direction), 0.0) << angle << ": same way";
        // Starting values far outside any projection this rect can give, so the first corner
        // replaces both.
        double lowest = 1e9;
        double highest = -1e9;
        for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            // The corner's distance along the axis, measured from its start. At 30 degrees the 200
            // by 100 rect spans 200 * 0.866 + 100 * 0.5 = 223.2, so the corners must run from 0 to
            // 223.2 and the line must be that long.
            const double projection = QPointF::dotProduct(corner - line.p1(), direction);
            lowest = std::min(lowest, projection);
            highest = std::max(highest, projection);
        }
        EXPECT_NEAR(lowest, 0.0, 1e-6) << angle;
        EXPECT_NEAR(highest, line.length(), 1e-6) << angle;
    }
}

TEST(CTGradient, FillsRectsAndPaths)
{
    const CTGradient gradient = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);

    const struct {
        double angle;
        // Pixels where the axis begins and ends. At 90 degrees the start is in the bottom row, 99,
        // because the axis runs upwards.
        QPoint startPixel, endPixel;
    } rectCases[] = {
        {0, {0, 50}, {99, 50}},
        {90, {50, 99}, {50, 0}},
        {45, {0, 99}, {99, 0}},
    };
    for (const auto &c : rectCases) {
        // Larger than the 100 by 100 fill, so that pixel (110, 110) can show whether colour spills
        // past the rect.
        QImage image = canvas(120, 120);
        {
            QPainter painter(&image);
            gradient.fillRect(&painter, QRectF(0, 0, 100, 100), c.angle);
        }
        EXPECT_TRUE(nearRgb(image.pixel(c.startPixel), red)) << c.angle << " start " << std::hex << image.pixel(c.startPixel);
        EXPECT_TRUE(nearRgb(image.pixel(c.endPixel), blue)) << c.angle << " end " << std::hex << image.pixel(c.endPixel);
        EXPECT_EQ(qAlpha(image.pixel(110, 110)), 0) << "clipped to the rect";
    }

    QImage swatch = canvas(100, 100);
    {
        QPainter painter(&swatch);
        gradient.drawSwatchInRect(&painter, QRectF(0, 0, 100, 100));
    }
    // The swatch has to run like the 45 degree fill: red at the bottom left, blue at the top
    // right.
    EXPECT_TRUE(nearRgb(swatch.pixel(0, 99), red));
    EXPECT_TRUE(nearRgb(swatch.pixel(99, 0), blue));

    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, 100, 100));
    const struct {
        double angle;
        // Points just inside the ellipse near the two ends of the axis. At 90 degrees, row 96 is
        // 3.5 pixels from the start, so red is about 255 * 0.965 = 246, above the limit of 230.
        QPoint redder, bluer;
    } pathCases[] = {
        {90, {50, 96}, {50, 3}},
        {0, {3, 50}, {96, 50}},
        {180, {96, 50}, {3, 50}},
    };
    for (const auto &c : pathCases) {
        QImage image = canvas(100, 100);
        {
            QPainter painter(&image);
            gradient.fillBezierPath(&painter, ellipse, c.angle);
            // Drawn with the same painter after the fill, at a corner outside the ellipse. If the
            // fill left its clip set, this pixel would stay clear.
            painter.fillRect(QRect(0, 0, 1, 1), Qt::green);
        }
        EXPECT_GT(qRed(image.pixel(c.redder)), 230) << c.angle;
        EXPECT_GT(qBlue(image.pixel(c.bluer)), 230) << c.angle;
        // Inside the ellipse's bounds but outside the ellipse, so this tells clipping to the path
        // from clipping to its bounding rect.
        EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0) << c.angle << ": outside the path";
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0)) << c.angle << ": the painter's state is restored";
    }
}

TEST(CTGradient, ElementList)
{
    CTGradient gradient;
    EXPECT_EQ(gradient.elementAtIndex(0), nullptr);
    // The elements go in out of order, with two at 0.2, to check both the sorting and the rule
    // that a later one goes behind its equals.
    gradient.addElement({0, 0, 1, 1, 0.8});
    gradient.addElement({1, 0, 0, 1, 0.2});
    gradient.addElement({0, 1, 0, 1, 0.2}); // after the stop already at 0.2
    gradient.addElement({1, 1, 1, 1, 0.5});
    const struct {
        int index;
        double red, green, blue, position;
    } order[] = {{0, 1, 0, 0, 0.2}, {1, 0, 1, 0, 0.2}, {2, 1, 1, 1, 0.5}, {3, 0, 0, 1, 0.8}};
    for (const auto &o : order) {
        const CTGradient::Element *element = gradient.elementAtIndex(o.index);
        // Stops the test here on a null pointer, which the next line would dereference.
        ASSERT_NE(element, nullptr) << o.index;
        EXPECT_EQ(*element, (CTGradient::Element {o.red, o.green, o.blue, 1, o.position})) << o.index;
    }
    EXPECT_EQ(gradient.elementAtIndex(4), nullptr);
    EXPECT_EQ(gradient.elementAtIndex(-1), nullptr);

    // Removals that find nothing answer the not-found element and change nothing.
    const CTGradient before = gradient;
    // All four removals run before the first pass of the loop. Index 4 is one past the end, and a
    // NaN position matches nothing, since NaN equals no number.
    for (const CTGradient::Element &missing :
         {gradient.removeElementAtPosition(0.3), gradient.removeElementAtPosition(GradientNaN), gradient.removeElementAtIndex(4),
          gradient.removeElementAtIndex(-1)}) {
        // The NaN position is what marks the element as not found. The zeros alone could not,
        // because clear black at position 0 is a valid stop.
        EXPECT_TRUE(std::isnan(missing.position));
        EXPECT_TRUE(CTGradient::isNotFoundElement(missing));
        EXPECT_EQ(missing.red, 0.0);
        EXPECT_EQ(missing.green, 0.0);
        EXPECT_EQ(missing.blue, 0.0);
        EXPECT_EQ(missing.alpha, 0.0);
    }
    EXPECT_EQ(gradient, before);

    // The first element at the position goes, and its values come back.
    EXPECT_EQ(gradient.removeElementAtPosition(0.2), (CTGradient::Element {1, 0, 0, 1, 0.2}));
    // The removal above shifted the list to green, white, blue, so index 2 is now blue.
    EXPECT_EQ(gradient.removeElementAtIndex(2), (CTGradient::Element {0, 0, 1, 1, 0.8}));
    ASSERT_EQ(gradient.colorStopCount(), 2);
    // Green was the second element at 0.2. Its place at the front shows that only the first match
    // was taken.
    EXPECT_EQ(gradient.elementAtIndex(0)->green, 1.0);

    // Values that are not numbers are refused; the rest are held to [0, 1].
    CTGradient checked;
    // One bad number refuses the whole element, be it a NaN colour, a NaN position or an infinite
    // alpha. Infinity is refused here and not held to 1.
    checked.addElement({GradientNaN, 0, 0, 1, 0.5});
    checked.addElement({0, 0, 0, 1, GradientNaN});
    checked.addElement({0, 0, 0, std::numeric_limits<double>::infinity(), 0.5});
    EXPECT_EQ(checked.colorStopCount(), 0);
    // Finite values are clamped one by one: 2 becomes 1, -1 becomes 0, alpha 3 and position 1.5
    // become 1, and 0.5 stays.
    checked.addElement({2, -1, 0.5, 3, 1.5});
    ASSERT_EQ(checked.colorStopCount(), 1);
    EXPECT_EQ(checked.colorStops().first(), (CTGradient::Element {1, 0, 0.5, 1, 1}));

    // An unknown blending mode is taken as linear.
    checked.setBlendingMode(CTGradient::InverseChromaticBlendingMode);
    // Confirms a mode other than linear first, so that the fall back to linear below is a visible
    // change.
    EXPECT_EQ(checked.blendingMode(), CTGradient::InverseChromaticBlendingMode);
    for (int mode : {3, -1, 1000}) {
        checked.setBlendingMode(mode);
        EXPECT_EQ(checked.blendingMode(), CTGradient::LinearBlendingMode) << mode;
    }
}

TEST(CTGradient, ColourConversions)
{
    const struct {
        double r, g, b;
        // Hue in degrees, the others from 0 to 1. For (0.2, 0.4, 0.8) the spread is 0.6:
        // saturation is 0.6 / 0.8 = 0.75, and hue is 240 + 60 * (0.2 - 0.4) / 0.6 = 220. For (1,
        // 0, 0.25) the hue comes to -15 and is wrapped to 345.
        double hue, saturation, value;
    } toHsv[] = {
        {1, 0, 0, 0, 1, 1},       {1, 1, 0, 60, 1, 1},     {0, 1, 0, 120, 1, 1},       {0, 1, 1, 180, 1, 1},
        {0, 0, 1, 240, 1, 1},     {1, 0, 1, 300, 1, 1},    {1, 0, 0.25, 345, 1, 1},    {0.5, 0.25, 0.25, 0, 0.5, 0.5},
        {0.2, 0.4, 0.8, 220, 0.75, 0.8},
    };
    for (const auto &c : toHsv) {
        const CTGradient::Components hsv = CTGradient::transformRGB_HSV({c.r, c.g, c.b, 0.5});
        EXPECT_NEAR(hsv[0], c.hue, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsv[1], c.saturation, 1e-9);
        EXPECT_NEAR(hsv[2], c.value, 1e-9);
        // Alpha is no part of the conversion and passes through untouched.
        EXPECT_EQ(hsv[3], 0.5);
    }
    // Greys have no hue.
    for (double white : {0.0, 0.5, 1.0}) {
        const CTGradient::Components hsv = CTGradient::transformRGB_HSV({white, white, white, 1});
        // The hue is NaN and not 0, which would mean red. Chromatic blending needs the difference
        // to know when to borrow the other colour's hue.
        EXPECT_TRUE(std::isnan(hsv[0])) << white;
        EXPECT_EQ(hsv[1], 0.0);
        EXPECT_EQ(hsv[2], white);
    }

    const struct {
        // Hues outside the circle are allowed. 480 modulo 359 is 121, one degree past green, hence
        // the 1/60 of blue. A negative hue has 360 added, not 359: -60 becomes 300, pure magenta,
        // while 299 would leave red short of 1.
        double hue, saturation, value;
        double r, g, b;
    } toRgb[] = {
        {0, 1, 1, 1, 0, 0},        {60, 1, 1, 1, 1, 0},      {120, 1, 1, 0, 1, 0},  {240, 1, 1, 0, 0, 1},
        {300, 1, 1, 1, 0, 1},      {220, 0.75, 0.8, 0.2, 0.4, 0.8},                 {0, 0, 0.5, 0.5, 0.5, 0.5},
        // Modulo 359: a whole turn lands one degree further on.
        {359, 1, 1, 1, 0, 0},      {360, 1, 1, 1, 1.0 / 60, 0},                     {480, 1, 1, 0, 1, 1.0 / 60},
        // A GradientNaN hue counts as 0; a negative one from the top of the circle.
        {GradientNaN, 0, 0.3, 0.3, 0.3, 0.3}, {-60, 1, 1, 1, 0, 1},
    };
    for (const auto &c : toRgb) {
        const CTGradient::Components rgb = CTGradient::transformHSV_RGB({c.hue, c.saturation, c.value, 0.25});
        EXPECT_NEAR(rgb[0], c.r, 1e-9) << "hue " << c.hue;
        EXPECT_NEAR(rgb[1], c.g, 1e-9) << "hue " << c.hue;
        EXPECT_NEAR(rgb[2], c.b, 1e-9) << "hue " << c.hue;
        EXPECT_EQ(rgb[3], 0.25);
    }
}

TEST(CTGradient, ChromaticBlending)
{
    const CTGradient redToBlue = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
    const CTGradient chromatic = redToBlue.gradientWithBlendingMode(CTGradient::ChromaticBlendingMode);
    const CTGradient inverse = redToBlue.gradientWithBlendingMode(CTGradient::InverseChromaticBlendingMode);
    // Red is hue 0, blue 240: chromatic climbs through yellow and green,
    // inverse comes down from 360 through magenta (360 is taken modulo 359,
    // so its red starts a degree towards orange).
    const struct {
        // The chromatic hue climbs 240 degrees in all, 60 a quarter. The inverse one falls from
        // 360 to 240, 30 a quarter, so 0.25 gives 330.
        double position, chromaticHue, inverseHue;
    } hues[] = {{0.0, 0, 1}, {0.25, 60, 330}, {0.5, 120, 300}, {0.75, 180, 270}, {1.0, 240, 240}};
    for (const auto &h : hues) {
        const QColor up = chromatic.colorAtPosition(h.position);
        const QColor down = inverse.colorAtPosition(h.position);
        // The gradient answers colours only, so the hue is recovered by converting back. The
        // tolerance of 0.5 is small enough to tell the inverse start, hue 1, from hue 0.
        EXPECT_NEAR(CTGradient::transformRGB_HSV({up.redF(), up.greenF(), up.blueF(), 1})[0], h.chromaticHue, 0.5)
            << h.position;
        EXPECT_NEAR(CTGradient::transformRGB_HSV({down.redF(), down.greenF(), down.blueF(), 1})[0], h.inverseHue, 0.5)
            << h.position;
    }
    expectColor(chromatic.colorAtPosition(0.5), 0, 1, 0, 1, "chromatic midpoint: green");
    expectColor(inverse.colorAtPosition(0.5), 1, 0, 1, 1, "inverse midpoint: magenta");
    expectColor(redToBlue.colorAtPosition(0.5), 0.5, 0, 0.5, 1, "linear midpoint");

    // A grey takes the other colour's hue, so only saturation and value move;
    // two greys blend as greys.
    const CTGradient toGrey = CTGradient::gradientWithBeginningColor(Qt::red, QColor::fromRgbF(0.5f, 0.5f, 0.5f))
                                  .gradientWithBlendingMode(CTGradient::ChromaticBlendingMode);
    // The grey has no hue and takes red's 0. Half-way, saturation is 0.5 and value 0.75, so red is
    // 0.75 and the other two are 0.75 * (1 - 0.5) = 0.375.
    expectColor(toGrey.colorAtPosition(0.5), 0.75, 0.375, 0.375, 1, "red to grey");
    const CTGradient greys =
        CTGradient::gradientWithBeginningColor(Qt::black, Qt::white).gradientWithBlendingMode(CTGradient::InverseChromaticBlendingMode);
    // With no hue on either side the saturation stays 0 and only the value moves, so the inverse
    // mode gives the same greys as a linear blend.
    expectColor(greys.colorAtPosition(0.25), 0.25, 0.25, 0.25, 1, "black to white");

    // Alpha blends along and comes back un-premultiplied; none at all is clear.
    const CTGradient fading = CTGradient::gradientWithBeginningColor(QColor(255, 0, 0, 255), QColor(0, 0, 255, 0))
                                  .gradientWithBlendingMode(CTGradient::ChromaticBlendingMode);
    // The hue path is the same as for opaque colours, 120 at the middle. Only alpha is halved;
    // green stays at full strength.
    expectColor(fading.colorAtPosition(0.5), 0, 1, 0, 0.5, "half-way, half-transparent green");
    EXPECT_EQ(fading.colorAtPosition(1.0), QColor(Qt::transparent));
    expectColor(CTGradient().gradientWithBlendingMode(CTGradient::ChromaticBlendingMode).colorAtPosition(0.3), 1, 1, 1, 1,
                "no stops: white");
}

TEST(CTGradient, Presets)
{
    using E = CTGradient::Element;
    // An opaque grey of level w at position p, for the presets without colour.
    const auto grey = [](double w, double p) { return E {w, w, w, 1, p}; };
    const struct {
        const char *name;
        CTGradient gradient;
        // Compared by exact equality below, so a preset and its row here must change together. Two
        // stops at 0.5 must also stand in the order in which they were added.
        QList<E> stops;
        int mode;
    } presets[] = {
        {"aquaSelected", CTGradient::aquaSelectedGradient(),
         {{0.58, 0.86, 0.98, 1, 0}, {0.42, 0.68, 0.90, 1, 0.5}, {0.64, 0.80, 0.94, 1, 0.5}, {0.56, 0.70, 0.90, 1, 1}},
         CTGradient::LinearBlendingMode},
        {"aquaNormal", CTGradient::aquaNormalGradient(), {grey(0.95, 0), grey(0.83, 0.5), grey(0.95, 0.5), grey(0.92, 1)},
         CTGradient::LinearBlendingMode},
        {"aquaPressed", CTGradient::aquaPressedGradient(), {grey(0.80, 0), grey(0.64, 0.5), grey(0.80, 0.5), grey(0.77, 1)},
         CTGradient::LinearBlendingMode},
        {"unifiedSelected", CTGradient::unifiedSelectedGradient(), {grey(0.85, 0), grey(0.95, 1)}, CTGradient::LinearBlendingMode},
        {"unifiedNormal", CTGradient::unifiedNormalGradient(), {grey(0.75, 0), grey(0.90, 1)}, CTGradient::LinearBlendingMode},
        {"unifiedPressed", CTGradient::unifiedPressedGradient(), {grey(0.60, 0), grey(0.75, 1)}, CTGradient::LinearBlendingMode},
        {"unifiedDark", CTGradient::unifiedDarkGradient(), {grey(0.68, 0), grey(0.83, 1)}, CTGradient::LinearBlendingMode},
        {"sourceListSelected", CTGradient::sourceListSelectedGradient(), {{0.06, 0.37, 0.85, 1, 0}, {0.30, 0.60, 0.92, 1, 1}},
         CTGradient::LinearBlendingMode},
        {"sourceListUnselected", CTGradient::sourceListUnselectedGradient(), {grey(0.43, 0), grey(0.60, 1)},
         CTGradient::LinearBlendingMode},
        {"rainbow", CTGradient::rainbowGradient(), {{1, 0, 0, 1, 0}, {0.54, 0, 1, 1, 1}}, CTGradient::ChromaticBlendingMode},
    };
    for (const auto &p : presets) {
        EXPECT_EQ(p.gradient.colorStops(), p.stops) << p.name;
        EXPECT_EQ(p.gradient.blendingMode(), p.mode) << p.name;
    }

    // The aqua presets' hard middle edge: at 0.5 the darker half's end, just
    // past it the lighter half's start.
    const CTGradient aqua = CTGradient::aquaSelectedGradient();
    // The two stops at 0.5 follow the shared position rule: exactly there the earlier one wins,
    // and any step beyond starts from the later one.
    expectColor(aqua.colorAtPosition(0.5), 0.42, 0.68, 0.90, 1, "aqua at the middle");
    expectColor(aqua.colorAtPosition(0.50001), 0.64, 0.80, 0.94, 1, "aqua just past the middle");
    QImage button = canvas(10, 100);
    {
        QPainter painter(&button);
        CTGradient::aquaNormalGradient().fillRect(&painter, QRectF(0, 0, 10, 100), 90);
    }
    // 90 degrees runs bottom to top: 0.83 just below the middle row, 0.95 just above.
    EXPECT_TRUE(nearRgb(button.pixel(5, 50), qRgb(212, 212, 212), 2)) << gradientHex(button.pixel(5, 50));
    // The grey levels are 0.83 * 255 = 211.7 and 0.95 * 255 = 242.3. The edge lies between rows 49
    // and 50, so neighbouring rows must differ by the full 30 levels.
    EXPECT_TRUE(nearRgb(button.pixel(5, 49), qRgb(242, 242, 242), 2)) << gradientHex(button.pixel(5, 49));

    // The hydrogen spectrum: three stops a line, dark either side, the line's
    // pure hue at its place.
    const CTGradient hydrogen = CTGradient::hydrogenSpectrumGradient();
    EXPECT_EQ(hydrogen.blendingMode(), CTGradient::ChromaticBlendingMode);
    const struct {
        // The width is the distance from the line to each dark neighbour, so the full band is
        // twice that. The first line has its stops at 0.135, 0.145 and 0.155.
        double hue, position, width;
    } lines[] = {{22, 0.145, 0.01}, {200, 0.71, 0.008}, {253, 0.885, 0.005}, {275, 0.965, 0.003}};
    // The loop below reads up to index 11, so a shorter list must stop the test here.
    ASSERT_EQ(hydrogen.colorStopCount(), 12);
    for (int i = 0; i < 4; ++i) {
        const auto &line = lines[i];
        const double positions[] = {line.position - line.width, line.position, line.position + line.width};
        // The dark stops lie slightly off the line's hue, by 180 times the width: 1.8 degrees for
        // the first line, giving 20.2, 22 and 23.8.
        const double hues[] = {line.hue - 180 * line.width, line.hue, line.hue + 180 * line.width};
        // The dark stops are nearly black but not quite. At value 0 all components would be equal,
        // and the hue tested below would be NaN.
        const double values[] = {0.001, 1, 0.001};
        for (int k = 0; k < 3; ++k) {
            const E &stop = hydrogen.colorStops().at(i * 3 + k);
            EXPECT_NEAR(stop.position, positions[k], 1e-12) << line.hue << " " << k;
            // Stops are stored as red, green and blue, so hue and value have to be worked back out
            // of them.
            const CTGradient::Components hsv = CTGradient::transformRGB_HSV({stop.red, stop.green, stop.blue, stop.alpha});
            EXPECT_NEAR(hsv[0], hues[k], 1e-6) << line.hue << " " << k;
            EXPECT_NEAR(hsv[1], 1, 1e-9);
            EXPECT_NEAR(hsv[2], values[k], 1e-12);
            EXPECT_EQ(stop.alpha, 1);
        }
    }
    // Hue 22 lies between red at 0 and yellow at 60, so red is full, blue is 0 and green is 22/60,
    // about 0.37.
    expectColor(hydrogen.colorAtPosition(0.145), 1, 22.0 / 60, 0, 1, "the first line");
    // 0.4 lies between the dark stops at 0.155 and 0.702, both of value 0.001, so no light from
    // either line reaches it.
    EXPECT_LT(hydrogen.colorAtPosition(0.4).valueF(), 0.01) << "dark between lines";
}

TEST(CTGradient, ChromaticFillsFollowTheHuePath)
{
    const CTGradient redToBlue = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
    const struct {
        int mode;
        QRgb middle;
        // In degrees: 240 degrees over 240 pixel steps is +1, and 120 degrees from 360 down to 240
        // is -0.5.
        double hueStep; // how the hue moves from one pixel to the next (0: not on the hue circle)
    } cases[] = {
        {CTGradient::ChromaticBlendingMode, qRgb(0, 255, 0), +1},
        {CTGradient::InverseChromaticBlendingMode, qRgb(255, 0, 255), -0.5},
        {CTGradient::LinearBlendingMode, qRgb(128, 0, 128), 0},
    };
    for (const auto &c : cases) {
        const CTGradient gradient = redToBlue.gradientWithBlendingMode(c.mode);
        // The odd width puts the centre of pixel 120 exactly at the gradient's middle, and the 240
        // steps between first and last pixel make the expected hue a simple multiple of x.
        QImage image = canvas(241, 4);
        {
            QPainter painter(&image);
            gradient.fillRect(&painter, QRectF(0, 0, 241, 4), 0);
        }
        EXPECT_TRUE(nearRgb(image.pixel(120, 2), c.middle, 4)) << c.mode << " " << gradientHex(image.pixel(120, 2));
        EXPECT_TRUE(nearRgb(image.pixel(0, 2), qRgb(255, 0, 0), 4)) << c.mode;
        EXPECT_TRUE(nearRgb(image.pixel(240, 2), qRgb(0, 0, 255), 4)) << c.mode;
        // The straight blend cuts through darker purples, where one constant hue step per pixel
        // does not apply.
        if (c.hueStep == 0)
            continue;
        // Every pixel is a pure colour on the hue circle: chromatic from 0 a
        // degree a pixel up to 240, inverse from 360 half a degree a pixel down.
        for (int x = 0; x < 241; x += 10) {
            const QRgb pixel = image.pixel(x, 2);
            const double expected = (c.hueStep > 0 ? 0.0 : 360.0) + c.hueStep * x;
            double hue = gradientPixelHue(pixel);
            // Hues just under 360 are taken modulo 359 and so drawn just above 0. Lifting those
            // readings by a whole turn lets them be compared with an expected value near 360.
            if (c.hueStep < 0 && hue < 2)
                hue += 360;
            // The slack covers up to one degree from the modulo, half a pixel of offset and the
            // 8-bit rounding, where one level is about a quarter of a degree.
            EXPECT_NEAR(hue, expected, 2.5) << c.mode << " x " << x;
            // A pure hue has one channel near full. A direct blend of red and blue would sink to
            // 128 at the middle, so this catches a fill with too few steps along the hue path.
            EXPECT_GE(std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}), 250) << c.mode << " x " << x << " " << gradientHex(pixel);
        }
    }
}

TEST(CTGradient, FillsBlendAlphaBeforePremultiplying)
{
    // Half-way from opaque red to clear (transparent black) is red at half
    // strength, half covered: the components blend, then alpha is applied.
    const CTGradient fade = CTGradient::gradientWithBeginningColor(Qt::red, QColor(Qt::transparent));
    expectColor(fade.colorAtPosition(0.5), 0.5, 0, 0, 0.5, "evaluated");
    // At a width of 101 the centre of pixel 50 lies exactly half-way.
    QImage image = canvas(101, 4);
    {
        QPainter painter(&image);
        fade.fillRect(&painter, QRectF(0, 0, 101, 4), 0);
    }
    const QRgb middle = image.pixel(50, 2);
    EXPECT_NEAR(qAlpha(middle), 128, 3) << gradientHex(middle);
    // Blending premultiplied colours would give full red, 255, at this alpha. The slack is needed
    // because at half alpha one stored premultiplied level is about two straight ones.
    EXPECT_NEAR(qRed(middle), 128, 4) << gradientHex(middle);
}

TEST(CTGradient, RadialFills)
{
    const CTGradient gradient = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
    const QRgb blue = qRgb(0, 0, 255);

    // A square: red at the middle, blue at half the side and beyond.
    QImage square = canvas(120, 120);
    {
        QPainter painter(&square);
        gradient.radialFillRect(&painter, QRectF(10, 10, 100, 100));
    }
    const QRgb centre = square.pixel(60, 60);
    // The start circle has radius -1: the middle is already 1/51 of the way.
    EXPECT_GT(qRed(centre), 245) << gradientHex(centre);
    // With a radius running from -1 to 50, the centre of this pixel, 0.7 from the middle, lies at
    // 1.7 / 51 = 0.033, which is about 8.5 levels of blue. The limits on both sides thus pin the
    // offset start: a little blue must already show.
    EXPECT_LT(qBlue(centre), 10) << gradientHex(centre);
    EXPECT_GT(qBlue(centre), 0) << gradientHex(centre);
    // The side pixels lie just inside the radius of 50, the corners beyond it. The end colour has
    // to extend outwards, or the corners would stay clear.
    for (const QPoint edge : {QPoint(10, 60), QPoint(109, 60), QPoint(60, 10), QPoint(60, 109), QPoint(10, 10), QPoint(109, 109)})
        EXPECT_TRUE(nearRgb(square.pixel(edge), blue, 8)) << edge.x() << "," << edge.y() << " " << gradientHex(square.pixel(edge));
    // Half-way out, half-way along.
    EXPECT_NEAR(qRed(square.pixel(85, 60)), 128, 8) << gradientHex(square.pixel(85, 60));
    EXPECT_EQ(qAlpha(square.pixel(5, 60)), 0) << "clipped to the rect";

    // A wide rect away from the origin: an ellipse of its proportions, centred.
    QImage wide = canvas(260, 100);
    {
        QPainter painter(&wide);
        gradient.radialFillRect(&painter, QRectF(30, 20, 200, 50));
    }
    EXPECT_GT(qRed(wide.pixel(130, 45)), 245) << "middle " << gradientHex(wide.pixel(130, 45));
    // Half of each half-axis from the middle (130, 45): 50 pixels sideways but only about 12 up or
    // down. A circular fill could not give the same colour at all four.
    const QPoint halfWay[] = {{180, 45}, {80, 45}, {130, 32}, {130, 57}};
    for (const QPoint p : halfWay)
        EXPECT_NEAR(qRed(wide.pixel(p)), 128, 14) << p.x() << "," << p.y() << " " << gradientHex(wide.pixel(p));
    EXPECT_TRUE(nearRgb(wide.pixel(229, 45), blue, 8)) << gradientHex(wide.pixel(229, 45));
    EXPECT_TRUE(nearRgb(wide.pixel(130, 20), blue, 8)) << gradientHex(wide.pixel(130, 20));
    EXPECT_EQ(qAlpha(wide.pixel(130, 75)), 0) << "clipped to the rect";

    // A path: its bounds filled radially, clipped to it.
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, 100, 100));
    QImage round = canvas(100, 100);
    {
        QPainter painter(&round);
        gradient.radialFillBezierPath(&painter, ellipse);
        // Again through the same painter and outside the ellipse, so a clip left behind would hide
        // it.
        painter.fillRect(QRect(0, 0, 1, 1), Qt::green);
    }
    EXPECT_GT(qRed(round.pixel(50, 50)), 245);
    // 47.5 pixels from the middle gives 48.5 / 51 = 0.95, about 242 of blue, just above the limit.
    EXPECT_GT(qBlue(round.pixel(50, 2)), 240);
    EXPECT_EQ(qAlpha(round.pixel(4, 4)), 0) << "outside the path";
    EXPECT_EQ(round.pixel(0, 0), qRgb(0, 255, 0)) << "the painter's state is restored";

    // Nothing to fill: nothing drawn, no crash.
    QImage untouched = canvas(10, 10);
    {
        QPainter painter(&untouched);
        // The refused inputs are an empty rect, a NaN width, a NaN corner, an empty path and a
        // null painter. The last can only be checked by the call returning, as there is no image
        // behind it.
        gradient.radialFillRect(&painter, QRectF(0, 0, 0, 10));
        gradient.radialFillRect(&painter, QRectF(0, 0, GradientNaN, 10));
        gradient.fillRect(&painter, QRectF(GradientNaN, 0, 10, 10), 0);
        gradient.radialFillBezierPath(&painter, QPainterPath());
        gradient.radialFillRect(nullptr, QRectF(0, 0, 10, 10));
    }
    // Compares the whole image with a fresh one, so a single stray pixel fails.
    EXPECT_EQ(untouched, canvas(10, 10));
}

TEST(CTGradient, ArchiveRoundTrip)
{
    // The stops are added out of order with two at 0.3, so the archive has to keep the order of
    // equal positions as well as the values.
    const CTGradient original = CTGradient()
                                    .addColorStop(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f), 0.3)
                                    .addColorStop(Qt::red, 0.0)
                                    .addColorStop(Qt::green, 0.3)
                                    .addColorStop(Qt::blue, 1.0)
                                    .gradientWithBlendingMode(CTGradient::InverseChromaticBlendingMode);
    QVariantMap archive;
    original.encodeWithCoder(archive);
    EXPECT_EQ(archive.value(QStringLiteral("CTGradientElementCount")), QVariant(qint64(4)));
    // The inverse chromatic mode is archived as the integer 2.
    EXPECT_EQ(archive.value(QStringLiteral("CTGradientBlendingMode")), QVariant(qint64(2)));
    // The five numbers of each element in list order: the second is the
    // first stop added at 0.3.
    EXPECT_EQ(archive.value(QStringLiteral("$5")).toDouble(), original.colorStops().at(1).red);
    EXPECT_EQ(archive.value(QStringLiteral("$9")).toDouble(), 0.3);
    EXPECT_EQ(archive.value(QStringLiteral("$14")).toDouble(), 0.3);

    // Through an XML property list and back.
    QString error;
    const QByteArray xml = PropertyList::toXml(archive, &error);
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    const QVariant read = PropertyList::fromData(xml, &error);
    ASSERT_TRUE(read.isValid()) << error.toStdString();
    CTGradient copy;
    ASSERT_TRUE(copy.initWithCoder(read.toMap(), &error)) << error.toStdString();
    // Exact equality, so each real number has to survive being written as text and read back
    // without losing a digit.
    EXPECT_EQ(copy, original);

    for (const CTGradient &preset : {CTGradient(), CTGradient::hydrogenSpectrumGradient(), CTGradient::aquaPressedGradient()}) {
        QVariantMap presetArchive;
        preset.encodeWithCoder(presetArchive);
        // Starts with four stops and the inverse mode, so a successful read has to replace what is
        // there. The empty preset shows this best: its copy must end with no stops at all.
        CTGradient presetCopy = original;
        ASSERT_TRUE(presetCopy.initWithCoder(presetArchive));
        EXPECT_EQ(presetCopy, preset);
    }
}

TEST(CTGradient, BrokenArchivesAreRefused)
{
    QVariantMap good;
    // The sound archive has two elements, so its values run from $0 to $9. Each case below differs
    // from it in one entry.
    CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue).gradientWithBlendingMode(1).encodeWithCoder(good);
    // Works on a copy, so the cases do not affect one another. An invalid QVariant as the value
    // means that the key is to be removed.
    const auto with = [&good](const QString &key, const QVariant &value) {
        QVariantMap archive = good;
        if (value.isValid())
            archive.insert(key, value);
        else
            archive.remove(key);
        return archive;
    };
    const struct {
        const char *what;
        // The types are strict: a count given as text or as 2.0 is refused even though it could be
        // converted, and so is a truth as a component. A count of 3 asks for $10 to $14, which are
        // absent, and the largest qint64 would overflow if multiplied by five.
        QVariantMap archive;
    } cases[] = {
        {"no count", with(QStringLiteral("CTGradientElementCount"), QVariant())},
        {"no mode", with(QStringLiteral("CTGradientBlendingMode"), QVariant())},
        {"count as text", with(QStringLiteral("CTGradientElementCount"), QStringLiteral("2"))},
        {"count as a real", with(QStringLiteral("CTGradientElementCount"), 2.0)},
        {"mode as text", with(QStringLiteral("CTGradientBlendingMode"), QStringLiteral("1"))},
        {"negative count", with(QStringLiteral("CTGradientElementCount"), qint64(-1))},
        {"count past the data", with(QStringLiteral("CTGradientElementCount"), qint64(3))},
        {"huge count", with(QStringLiteral("CTGradientElementCount"), std::numeric_limits<qint64>::max())},
        {"a value missing", with(QStringLiteral("$7"), QVariant())},
        {"a value as text", with(QStringLiteral("$2"), QStringLiteral("0.5"))},
        {"a value as a truth", with(QStringLiteral("$3"), true)},
        {"a GradientNaN position", with(QStringLiteral("$4"), GradientNaN)},
        {"an infinite red", with(QStringLiteral("$5"), std::numeric_limits<double>::infinity())},
    };
    // Differs from the archive in its stops and its mode, so anything a failed read leaves behind
    // would show.
    const CTGradient receiver = CTGradient::aquaSelectedGradient();
    for (const auto &c : cases) {
        CTGradient gradient = receiver;
        QString error;
        EXPECT_FALSE(gradient.initWithCoder(c.archive, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        // A refusal must be complete. With $5 or $7 bad, the first element is sound and may
        // already have been read, yet none of it may reach the gradient.
        EXPECT_EQ(gradient, receiver) << c.what << ": unchanged";
    }

    // An unknown mode reads as linear; values out of range are held to [0, 1].
    CTGradient gradient;
    // These deviations are tolerated, unlike those above: the entries have usable types and finite
    // values, so mode 9 becomes linear and a red of 4.0 becomes 1.0.
    QVariantMap odd = with(QStringLiteral("CTGradientBlendingMode"), qint64(9));
    odd.insert(QStringLiteral("$0"), 4.0);
    ASSERT_TRUE(gradient.initWithCoder(odd));
    EXPECT_EQ(gradient.blendingMode(), CTGradient::LinearBlendingMode);
    EXPECT_EQ(gradient.colorStops().first().red, 1.0);
}

TEST(CTGradient, HorizontalGradientViewFadesToAMissingColour)
{
    // The left three quarters plain, the right quarter a gradient to the
    // right colour; a missing right colour is clear, so the band darkens as
    // it fades.
    QCHorizontalGradientView view;
    view.resize(101, 8);
    view.setLeftColor(Qt::red);
    // Renders the view into a clear image. The empty render flags leave out the window background,
    // which would otherwise be painted behind the fading band. The result is converted to straight
    // alpha so that the channels can be compared one by one.
    const auto paint = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    QImage image = paint();
    // 74 is the last column before the band. Comparing hex strings makes a failure readable.
    for (int x : {0, 50, 74})
        EXPECT_EQ(gradientHex(image.pixel(x, 4)), gradientHex(qRgb(255, 0, 0))) << x;
    // The quarter is 25.25 wide at 75.75, rounded out to 75..101.
    const QRgb middle = image.pixel(88, 4);
    // The centre of pixel 88 is 13.5 into a band 26 wide, so 0.52 of the way. Alpha is about 123,
    // and straight red the same, because both fall towards clear black together.
    EXPECT_NEAR(qAlpha(middle), 128, 8) << gradientHex(middle);
    EXPECT_NEAR(qRed(middle), 128, 10) << gradientHex(middle);
    EXPECT_LT(qAlpha(image.pixel(100, 4)), 8);

    // A chromatic look is not the view's: with both colours set the band
    // blends straight from one to the other.
    view.setRightColor(Qt::blue);
    image = paint();
    // The hue path from red to blue would pass through green or magenta at full strength. No green
    // here rules out the chromatic one.
    EXPECT_EQ(qGreen(image.pixel(88, 4)), 0) << gradientHex(image.pixel(88, 4));
    EXPECT_GT(qBlue(image.pixel(100, 4)), 245);
}

TEST(CTGradient, SourceListSelectionLook)
{
    // The focused selection: lighter blue at the top of the row, darker at
    // the bottom, framed in a lighter blue.
    QImage image = canvas(40, 22);
    {
        QPainter painter(&image);
        // The last argument picks the focused look, the one whose colours are expected below.
        QCSourceViewCellDelegate::drawSelectionBackground(&painter, QRectF(0, 0, 40, 22), true);
    }
    const QColor top = QColor::fromRgbF(0.411f, 0.585f, 0.751f);
    const QColor bottom = QColor::fromRgbF(0.349f, 0.525f, 0.692f);
    const QColor frame = QColor::fromRgbF(0.445f, 0.602f, 0.752f);
    // Rows 1 and 20 are the first and last inside the frame, which takes the outermost pixels.
    // They lie slightly inside the gradient's ends, which the tolerance of 3 allows for.
    EXPECT_TRUE(nearRgb(image.pixel(20, 1), top.rgb(), 3)) << gradientHex(image.pixel(20, 1));
    EXPECT_TRUE(nearRgb(image.pixel(20, 20), bottom.rgb(), 3)) << gradientHex(image.pixel(20, 20));
    EXPECT_TRUE(nearRgb(image.pixel(0, 11), frame.rgb(), 1)) << gradientHex(image.pixel(0, 11));
    // The blues of the two ends are only about 15 levels apart, so this also checks the direction
    // inside the row, where a flat or reversed fill would fail.
    EXPECT_GT(qBlue(image.pixel(20, 5)), qBlue(image.pixel(20, 16)));
}
