// The multi-stop gradient: evaluation, stop editing, the axis of an angled
// fill, and fills of rects and paths.
#include "interfacekit/CTGradient.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void expectColor(const QColor &actual, double r, double g, double b, double a, const std::string &context)
{
    EXPECT_NEAR(actual.redF(), r, 1e-3) << context;
    EXPECT_NEAR(actual.greenF(), g, 1e-3) << context;
    EXPECT_NEAR(actual.blueF(), b, 1e-3) << context;
    EXPECT_NEAR(actual.alphaF(), a, 1e-3) << context;
}

bool nearRgb(QRgb pixel, QRgb expected, int tolerance = 6)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance && std::abs(qAlpha(pixel) - qAlpha(expected)) <= tolerance;
}

} // namespace

TEST(CTGradient, LinearEvaluation)
{
    const CTGradient gradient = CTGradient().addColorStop(Qt::blue, 0.8).addColorStop(Qt::red, 0.2);
    const struct {
        double position, r, g, b;
    } cases[] = {
        {-1.0, 1, 0, 0}, {0.0, 1, 0, 0}, {0.2, 1, 0, 0}, {0.5, 0.5, 0, 0.5}, {0.8, 0, 0, 1}, {1.0, 0, 0, 1}, {3.0, 0, 0, 1},
    };
    for (const auto &c : cases)
        expectColor(gradient.colorAtPosition(c.position), c.r, c.g, c.b, 1.0, "at " + std::to_string(c.position));

    for (double p : {-1.0, 0.0, 0.5, 1.0})
        expectColor(CTGradient().colorAtPosition(p), 1, 1, 1, 1, "no stops: white");

    // Colours come back un-premultiplied; nothing visible is transparent.
    const CTGradient fading = CTGradient::gradientWithBeginningColor(QColor(255, 0, 0, 0), QColor(255, 0, 0, 255));
    expectColor(fading.colorAtPosition(0.5), 1, 0, 0, 0.5, "half-transparent red");
    EXPECT_EQ(fading.colorAtPosition(0.0), QColor(Qt::transparent));
}

TEST(CTGradient, StopsSharingAPositionMakeAHardEdge)
{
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
    expectColor(gradient.colorAtPosition(0.5001), 0.0002, 0.0002, 1, 1, "just after: from the later stop");
    expectColor(gradient.colorAtPosition(0.75), 0.5, 0.5, 1, 1, "after: from the later stop");

    // Drawn, the edge stays hard, also at the gradient's ends.
    const CTGradient edge =
        CTGradient().addColorStop(Qt::red, 0.0).addColorStop(Qt::red, 0.5).addColorStop(Qt::blue, 0.5).addColorStop(Qt::blue, 1.0);
    QImage image = canvas(100, 10);
    {
        QPainter painter(&image);
        edge.fillRect(&painter, QRectF(0, 0, 100, 10), 0);
    }
    EXPECT_TRUE(nearRgb(image.pixel(48, 5), qRgb(255, 0, 0), 2));
    EXPECT_TRUE(nearRgb(image.pixel(51, 5), qRgb(0, 0, 255), 2));

    const CTGradient endEdges = CTGradient()
                                    .addColorStop(Qt::green, 0.0)
                                    .addColorStop(Qt::red, 0.0)
                                    .addColorStop(Qt::blue, 1.0)
                                    .addColorStop(Qt::green, 1.0);
    const QLinearGradient qtGradient = endEdges.linearGradient(QLineF(0, 0, 1, 0));
    ASSERT_EQ(qtGradient.stops().size(), 4) << "Qt keeps every stop";
    for (qsizetype i = 1; i < qtGradient.stops().size(); ++i)
        EXPECT_LT(qtGradient.stops().at(i - 1).first, qtGradient.stops().at(i).first);
    EXPECT_GE(qtGradient.stops().first().first, 0.0);
    EXPECT_LE(qtGradient.stops().last().first, 1.0);
    EXPECT_EQ(qtGradient.stops().at(1).second, QColor(Qt::red));
}

TEST(CTGradient, EditingLeavesTheReceiverUnchanged)
{
    const CTGradient gradient = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
    const CTGradient before = gradient;

    EXPECT_FALSE(gradient.removeColorStopAtIndex(2).has_value());
    EXPECT_FALSE(gradient.removeColorStopAtIndex(-1).has_value());
    EXPECT_FALSE(gradient.removeColorStopAtPosition(0.3).has_value());
    EXPECT_FALSE(gradient.colorStopAtIndex(2).has_value());
    EXPECT_EQ(gradient, before);

    const std::optional<CTGradient> withoutFirst = gradient.removeColorStopAtIndex(0);
    ASSERT_TRUE(withoutFirst.has_value());
    EXPECT_EQ(withoutFirst->colorStopCount(), 1);
    EXPECT_EQ(withoutFirst->colorStopAtIndex(0), QColor(Qt::blue));
    const std::optional<CTGradient> withoutLast = gradient.removeColorStopAtPosition(1.0);
    ASSERT_TRUE(withoutLast.has_value());
    EXPECT_EQ(withoutLast->colorStopAtIndex(0), QColor(Qt::red));

    const CTGradient added = gradient.addColorStop(Qt::green, 0.5);
    EXPECT_EQ(added.colorStopCount(), 3);
    EXPECT_EQ(gradient, before);

    // Bad stops are refused and lose nothing.
    EXPECT_EQ(gradient.addColorStop(QColor(), 0.5), before);
    EXPECT_EQ(gradient.addColorStop(Qt::green, std::nan("")), before);
    EXPECT_EQ(gradient.addColorStop(Qt::green, 1.5).colorStops().last().position, 1.0);
}

TEST(CTGradient, AxialEndPoints)
{
    const QRectF square(0, 0, 100, 100);
    const struct {
        double angle;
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
    for (double angle : {10.0, 30.0, 60.0, 80.0, 120.0, 200.0, 300.0, -20.0}) {
        const QLineF line = CTGradient::axialEndPoints(rect, angle);
        const double radians = angle * std::numbers::pi / 180.0;
        const QPointF direction(std::cos(radians), -std::sin(radians));
        const QPointF axis = line.p2() - line.p1();
        EXPECT_NEAR(axis.x() * direction.y() - axis.y() * direction.x(), 0.0, 1e-6) << angle << ": parallel";
        EXPECT_GT(QPointF::dotProduct(axis, direction), 0.0) << angle << ": same way";
        double lowest = 1e9;
        double highest = -1e9;
        for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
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
        QPoint startPixel, endPixel;
    } rectCases[] = {
        {0, {0, 50}, {99, 50}},
        {90, {50, 99}, {50, 0}},
        {45, {0, 99}, {99, 0}},
    };
    for (const auto &c : rectCases) {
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
    EXPECT_TRUE(nearRgb(swatch.pixel(0, 99), red));
    EXPECT_TRUE(nearRgb(swatch.pixel(99, 0), blue));

    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, 100, 100));
    const struct {
        double angle;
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
            gradient.fillPath(&painter, ellipse, c.angle);
            painter.fillRect(QRect(0, 0, 1, 1), Qt::green);
        }
        EXPECT_GT(qRed(image.pixel(c.redder)), 230) << c.angle;
        EXPECT_GT(qBlue(image.pixel(c.bluer)), 230) << c.angle;
        EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0) << c.angle << ": outside the path";
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0)) << c.angle << ": the painter's state is restored";
    }
}
