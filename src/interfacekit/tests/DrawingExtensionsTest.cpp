// The kit's drawing and geometry helpers: fitted image drawing and sizes,
// icons and their caches, path builders, colours, strings, file lists of
// drag data, widget geometry and the single selected row.
#include "interfacekit/QCAttributedString.h"
#include "interfacekit/QCCocoaStringExtensions.h"
#include "interfacekit/QCColorExtensions.h"
#include "interfacekit/QCImageExtensions.h"
#include "interfacekit/QCItemSelectionExtensions.h"
#include "interfacekit/QCMimeDataExtensions.h"
#include "interfacekit/QCPainterPathExtensions.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/SingletonRegistry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

namespace Img = QCImageExtensions;
namespace Paths = QCPainterPathExtensions;

// A transparent canvas whose pixels the tests read back.
QImage drawingCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage starts with uninitialised pixels. The fill is what lets an alpha of 0 mean
    // "nothing was drawn here" in the tests below.
    image.fill(Qt::transparent);
    return image;
}

// A picture whose top half is red and bottom half blue.
QImage redOverBlue(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // The halves meet at height / 2, an integer division: in a 20-row picture rows 0 to 9 are red
    // and rows 10 to 19 blue. Tests read pixels well away from that border, where scaling may
    // blend the two.
    painter.fillRect(QRect(0, 0, width, height / 2), Qt::red);
    return image;
}

bool isRed(QRgb pixel)
{
    // The colour channels have some slack for resampling, but alpha must be exactly 255. A
    // half-covered edge pixel, or a red and blue blend, therefore counts as neither red nor blue.
    return qAlpha(pixel) == 255 && qRed(pixel) > 240 && qBlue(pixel) < 15 && qGreen(pixel) < 15;
}

bool isBlue(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qBlue(pixel) > 240 && qRed(pixel) < 15 && qGreen(pixel) < 15;
}

std::string describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Compares the four numbers one by one with a tiny tolerance, since they come from divisions in
// floating point. The checks don't stop the test, so one wrong rectangle reports each side that is
// off, together with the context that names the table row.
void expectDrawnRect(const QRectF &actual, const QRectF &expected, const std::string &context)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << context << " got " << describe(actual);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << context << " got " << describe(actual);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << context << " got " << describe(actual);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << context << " got " << describe(actual);
}

} // namespace

TEST(ImageFitting, FittedRectsByMethod)
{
    // The destination is in the painter's coordinates, the source in image pixels. Method 3 keeps
    // the whole source and shrinks the destination: 200 × 100 in a 100 × 100 rect at (10, 20)
    // scales by 0.5 to 100 × 50, so y becomes 20 + (100 - 50) / 2 = 45. The others fill the whole
    // rect and cut the source: 400 × 200 scales by 0.5, so a 200 × 200 piece is visible, and
    // centring it starts at x = (400 - 200) / 2 = 100.
    const struct {
        QSizeF image;
        QRectF rect;
        int method;
        QRectF destination;
        QRectF source;
        const char *what;
    } cases[] = {
        {{200, 100}, {10, 20, 100, 100}, 3, {10, 45, 100, 50}, {0, 0, 200, 100}, "scale to fit, wide image"},
        {{100, 200}, {0, 0, 100, 100}, 3, {25, 0, 50, 100}, {0, 0, 100, 200}, "scale to fit, tall image"},
        {{200, 100}, {10, 20, 100, 100}, 0, {10, 20, 100, 100}, {50, 0, 100, 100}, "centred crop: middle half"},
        {{400, 200}, {0, 0, 100, 100}, 0, {0, 0, 100, 100}, {100, 0, 200, 200}, "centred crop of a larger image"},
        {{200, 100}, {0, 0, 100, 100}, 1, {0, 0, 100, 100}, {0, 0, 100, 100}, "keep left"},
        {{200, 100}, {0, 0, 100, 100}, 2, {0, 0, 100, 100}, {100, 0, 100, 100}, "keep right"},
        {{100, 200}, {0, 0, 100, 100}, 0, {0, 0, 100, 100}, {0, 50, 100, 100}, "centred crop, tall image"},
        {{100, 200}, {0, 0, 100, 100}, 1, {0, 0, 100, 100}, {0, 0, 100, 100}, "keep top (first rows)"},
        {{100, 200}, {0, 0, 100, 100}, 2, {0, 0, 100, 100}, {0, 100, 100, 100}, "keep bottom (last rows)"},
        {{200, 100}, {10, 20, 100, 100}, 7, {10, 20, 100, 100}, {50, 0, 100, 100}, "unknown method as centred crop"},
        {{200, 100}, {10, 20, 100, 100}, -1, {10, 20, 100, 100}, {50, 0, 100, 100}, "negative method as centred crop"},
    };
    for (const auto &c : cases) {
        const auto rects = Img::fittedDrawingRects(c.image, c.rect, c.method);
        // Stops the test here, because the next two lines dereference the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(rects.has_value()) << c.what;
        expectDrawnRect(rects->destination, c.destination, std::string(c.what) + " destination");
        expectDrawnRect(rects->source, c.source, std::string(c.what) + " source");
    }

    // A zero side in either the image or the rect leaves no usable scale, so the answer is an
    // empty optional for each of the four methods, not a rectangle of size zero.
    for (int method = 0; method <= 3; ++method) {
        EXPECT_FALSE(Img::fittedDrawingRects({0, 100}, {0, 0, 100, 100}, method)) << method;
        EXPECT_FALSE(Img::fittedDrawingRects({100, 0}, {0, 0, 100, 100}, method)) << method;
        EXPECT_FALSE(Img::fittedDrawingRects({100, 100}, {0, 0, 0, 100}, method)) << method;
        EXPECT_FALSE(Img::fittedDrawingRects({100, 100}, {0, 0, 100, 0}, method)) << method;
    }
}

TEST(ImageFitting, DrawingShowsThePictureUpright)
{
    const QImage picture = redOverBlue(20, 20);

    // A usual top-down painter.
    QImage topDown = drawingCanvas(40, 40);
    {
        // The inner block ends the painter, and with it the drawing, before the pixels are read.
        // The other drawing tests use the same pattern.
        QPainter painter(&topDown);
        Img::drawImageInRect(&painter, picture, QRectF(0, 0, 40, 40), QPainter::CompositionMode_SourceOver, 1.0,
                             Img::ScaleToFit, true);
    }
    EXPECT_TRUE(isRed(topDown.pixel(20, 5)));
    EXPECT_TRUE(isBlue(topDown.pixel(20, 35)));

    // A painter turned bottom-up: the rect (0, 10, 40, 20) is screen rows 10
    // to 30, and the picture (scaled to 20 × 20, centred) still has red on top.
    QImage bottomUp = drawingCanvas(40, 40);
    {
        QPainter painter(&bottomUp);
        // Qt applies the later call to a point first, so y becomes -y and then 40 - y. Swapping
        // the two calls would move the drawing off the canvas. The last argument of the draw call
        // is false here and true for the ordinary painter: it has to match the painter's
        // direction, or the picture comes out upside down.
        painter.translate(0, 40);
        painter.scale(1, -1);
        Img::drawImageInRect(&painter, picture, QRectF(0, 10, 40, 20), QPainter::CompositionMode_SourceOver, 1.0,
                             Img::ScaleToFit, false);
    }
    // The scaled picture covers columns 10 to 30 and screen rows 10 to 30, with the colour change
    // at row 20. Rows 12 and 28 lie near its two ends, while row 5 and column 5 below fall outside
    // it.
    EXPECT_TRUE(isRed(bottomUp.pixel(20, 12)));
    EXPECT_TRUE(isBlue(bottomUp.pixel(20, 28)));
    EXPECT_EQ(qAlpha(bottomUp.pixel(20, 5)), 0) << "nothing above the destination";
    EXPECT_EQ(qAlpha(bottomUp.pixel(5, 20)), 0) << "margins of the scaled picture stay empty";

    // The fraction is the drawing's opacity.
    QImage faint = drawingCanvas(10, 10);
    {
        QPainter painter(&faint);
        Img::drawImageInRect(&painter, picture, QRectF(0, 0, 10, 10), QPainter::CompositionMode_SourceOver, 0.5,
                             Img::CropToFillCentred, true);
    }
    // Half of 255 is 127.5, so the tolerance leaves room for rounding either way.
    EXPECT_NEAR(qAlpha(faint.pixel(5, 2)), 128, 2);
}

TEST(ImageFitting, NothingToDrawIsHarmless)
{
    QImage target = drawingCanvas(20, 20);
    // This copy shares its pixels with the target until something writes to the target, which then
    // detaches. It keeps the blank state, so the comparison at the end is one of pixels.
    const QImage untouched = target;
    {
        QPainter painter(&target);
        // Each method gets three kinds of nothing: a null image, a rect without width, and an
        // image without width, which Qt also treats as null. The last runs with the other
        // orientation flag, so both drawing directions are covered.
        for (int method = 0; method <= 3; ++method) {
            Img::drawImageInRect(&painter, QImage(), QRectF(0, 0, 20, 20), QPainter::CompositionMode_SourceOver, 1.0,
                                 method, true);
            Img::drawImageInRect(&painter, redOverBlue(10, 10), QRectF(0, 0, 0, 20),
                                 QPainter::CompositionMode_SourceOver, 1.0, method, true);
            Img::drawImageInRect(&painter, QImage(0, 10, QImage::Format_ARGB32), QRectF(0, 0, 20, 20),
                                 QPainter::CompositionMode_SourceOver, 1.0, method, false);
        }
    }
    // With a null painter there is nowhere to draw, so the point is that the call returns at all.
    Img::drawImageInRect(nullptr, redOverBlue(10, 10), QRectF(0, 0, 20, 20), QPainter::CompositionMode_SourceOver, 1.0,
                         0, true);
    EXPECT_EQ(target, untouched);
    EXPECT_TRUE(Img::imageToFitSize(QImage(), QSize(10, 10), 0).isNull());
    EXPECT_TRUE(Img::imageToFitSize(redOverBlue(10, 10), QSize(0, 10), 0).isNull());
    EXPECT_TRUE(Img::thumbnailWithSize(QImage(), QSize(10, 10)).isNull());
}

TEST(ImageFitting, ConstrainSize)
{
    // One factor applies to both sides and is never above 1 in these rows: 1000 × 500 shrinks by
    // 0.1, while 50 × 40 stays as it is. 300 × 200 shrinks by a third to 100 × 66.67, which ends
    // as 66. A zero side must not spoil the factor: 0 × 300 is still limited by its height, and 0
    // × 0 comes back unchanged.
    const struct {
        QSizeF size, max, expected;
    } cases[] = {
        {{1000, 500}, {100, 100}, {100, 50}},
        {{50, 40}, {100, 100}, {50, 40}},
        {{300, 200}, {100, 100}, {100, 66}}, // truncated, not rounded
        {{100, 100}, {100, 100}, {100, 100}},
        {{0, 0}, {100, 100}, {0, 0}},
        {{0, 300}, {100, 100}, {0, 100}},
    };
    for (const auto &c : cases) {
        const QSizeF result = Img::constrainSize(c.size, c.max);
        EXPECT_EQ(result, c.expected) << c.size.width() << "x" << c.size.height() << " got " << result.width() << "x"
                                      << result.height();
    }
}

TEST(ImageFitting, DrawingRectsForSize)
{
    // The origin is not zero, so a result that forgets to add the rect's own position fails.
    const QRectF canvasRect(10, 10, 100, 100);
    // Cropping takes the larger of the two factors, so the result overhangs the rect. For 200 ×
    // 100 the factor is 1 and x = 10 + (100 - 200) / 2 = -40. For 25 × 50 it is 4, giving 100 ×
    // 200 and y = -40.
    expectDrawnRect(Img::croppedDrawingRectForSize({200, 100}, canvasRect), {-40, 10, 200, 100}, "cropped wide");
    expectDrawnRect(Img::croppedDrawingRectForSize({25, 50}, canvasRect), {10, -40, 100, 200}, "cropped small tall");

    // Scaling takes the smaller factor, so the result stays within the rect. 50 × 25 doubles to
    // 100 × 50; with scaleDownOnly it keeps its size and is only centred, at x = 10 + (100 - 50) /
    // 2 = 35 and y = 10 + (100 - 25) / 2 = 47.5.
    const struct {
        QSizeF size;
        bool scaleDownOnly;
        QRectF expected;
    } cases[] = {
        {{200, 100}, false, {10, 35, 100, 50}},
        {{200, 100}, true, {10, 35, 100, 50}},
        {{50, 25}, false, {10, 35, 100, 50}},
        {{50, 25}, true, {35, 47.5, 50, 25}},
    };
    for (const auto &c : cases) {
        expectDrawnRect(Img::scaledDrawingRectForSize(c.size, canvasRect, c.scaleDownOnly), c.expected,
                   "scaled " + std::to_string(c.size.width()) + (c.scaleDownOnly ? " down only" : ""));
    }
    // An empty size collapses to a point at the rect's centre, 10 + 50 = 60 on both axes, so a
    // caller still gets a usable position.
    expectDrawnRect(Img::scaledDrawingRectForSize({0, 10}, canvasRect, false), {60, 60, 0, 0}, "empty size");
}

TEST(ImageFitting, FittedCopiesAndThumbnails)
{
    const QImage picture = redOverBlue(200, 100);

    // The result has the size asked for, not that of the scaled picture. 200 × 100 becomes 50 × 25
    // in the middle of a 50 × 50 image, from about row 12 to row 37 with the colour change at row
    // 25, and the rest stays transparent.
    const QImage scaled = Img::imageScaledToFitSize(picture, QSize(50, 50));
    ASSERT_EQ(scaled.size(), QSize(50, 50));
    EXPECT_EQ(qAlpha(scaled.pixel(25, 5)), 0) << "margin above the scaled picture";
    EXPECT_TRUE(isRed(scaled.pixel(25, 15)));
    EXPECT_TRUE(isBlue(scaled.pixel(25, 35)));

    // Cropping leaves no margins: the picture is scaled by 0.5 to 100 × 50 and its middle 50
    // columns are kept, so even the first and last columns are opaque.
    const QImage cropped = Img::imageCroppedToFitSize(picture, QSize(50, 50));
    ASSERT_EQ(cropped.size(), QSize(50, 50));
    EXPECT_TRUE(isRed(cropped.pixel(0, 5)));
    EXPECT_TRUE(isBlue(cropped.pixel(49, 45)));

    // Not enlarged unless asked.
    EXPECT_EQ(Img::imageScaledToFitSize(picture, QSize(400, 400), false).cacheKey(), picture.cacheKey());
    EXPECT_EQ(Img::imageCroppedToFitSize(picture, QSize(400, 400), false).cacheKey(), picture.cacheKey());
    EXPECT_EQ(Img::imageScaledToFitSize(picture, QSize(400, 400), true).size(), QSize(400, 400));
    // The picture is 100 high and the target only 50, so it has to shrink even though the target
    // is wider. It is returned as is only when neither side needs cutting down.
    EXPECT_EQ(Img::imageScaledToFitSize(picture, QSize(400, 50), false).size(), QSize(400, 50))
        << "larger in one side only is still fitted";

    // A thumbnail takes the size of the scaled picture, 50 × 25, without the transparent margins
    // imageScaledToFitSize adds. A larger limit leaves the picture at its own size.
    const QImage thumbnail = Img::thumbnailWithSize(picture, QSize(50, 50));
    EXPECT_EQ(thumbnail.size(), QSize(50, 25));
    EXPECT_TRUE(isRed(thumbnail.pixel(25, 3)));
    EXPECT_EQ(Img::thumbnailWithSize(picture, QSize(1000, 1000)).size(), picture.size());
}

TEST(ImageIcons, FileTypeIconsAreCachedPerSizeByLowerCasedType)
{
    // The second argument is an index of a size, not a number of pixels. Indexes outside the
    // range, here 4 and -1, give a null image; 1 stays within 32 pixels and 3 within 128.
    EXPECT_TRUE(Img::imageForFileType(QStringLiteral("pdf"), 4).isNull());
    EXPECT_TRUE(Img::imageForFileType(QStringLiteral("pdf"), -1).isNull());

    const QImage upper = Img::imageForFileType(QStringLiteral("PDF"), 1);
    const QImage lower = Img::imageForFileType(QStringLiteral("pdf"), 1);
    ASSERT_FALSE(upper.isNull());
    // Two images built separately would have different keys, so equal keys show that the second
    // lookup was answered from the cache, and that both spellings share one entry.
    EXPECT_EQ(upper.cacheKey(), lower.cacheKey());
    EXPECT_LE(upper.width(), 32);
    EXPECT_LE(upper.height(), 32);

    const QImage large = Img::imageForFileType(QStringLiteral("pdf"), 3);
    ASSERT_FALSE(large.isNull());
    EXPECT_NE(large.cacheKey(), upper.cacheKey()) << "each size has its own cache";
    EXPECT_LE(large.width(), 128);

    // The caches outlive a single call and are shared by the whole process, so a test that needs a
    // fresh lookup has to reset the registry first. The variable upper still holds the old image,
    // which makes the comparison of keys meaningful.
    SingletonRegistry::resetAll();
    EXPECT_NE(Img::imageForFileType(QStringLiteral("pdf"), 1).cacheKey(), upper.cacheKey())
        << "the caches are emptied on reset";
}

TEST(ImageIcons, FileSystemIconsCacheExistingPathsOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("shot.png"));

    // This lookup has to come before the file is written. If the answer for a missing path were
    // kept, the size check further down would meet the extension's icon instead of the picture.
    const QImage before = Img::fileSystemIconForPath(path);
    EXPECT_FALSE(before.isNull()) << "a missing path gives its extension's icon";
    // Without an extension there is no type to look up, yet the caller still gets an icon and not
    // a null image.
    EXPECT_FALSE(Img::fileExtensionIconForPath(QStringLiteral("no-extension")).isNull());

    // Once the file exists, its own picture is the icon: the missing path was
    // not cached.
    QImage red(12, 7, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path, "PNG"));
    const QImage icon = Img::fileSystemIconForPath(path);
    // The icon has the file's own 12 × 7 pixels, so the picture is neither scaled nor padded to a
    // square. The check is fatal because the pixel read after it relies on that size.
    ASSERT_EQ(icon.size(), QSize(12, 7));
    EXPECT_TRUE(isRed(icon.pixel(3, 3)));

    // Existing paths are cached.
    QImage blue(12, 7, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path, "PNG"));
    // The file now holds blue pixels, but the red icon is returned: an entry is not compared with
    // the file again. A changed picture shows up only once the caches are emptied, as the reset
    // below does.
    EXPECT_EQ(Img::fileSystemIconForPath(path).cacheKey(), icon.cacheKey());

    SingletonRegistry::resetAll();
    EXPECT_TRUE(isBlue(Img::fileSystemIconForPath(path).pixel(3, 3)));

    // A file that is not a picture gets the platform's icon.
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    EXPECT_FALSE(Img::fileSystemIconForPath(text).isNull());
    // A broken picture too.
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    // The name promises a picture but the content can't be decoded, so the lookup has to fall back
    // to an icon after the failed load.
    brokenFile.write("not a png");
    brokenFile.close();
    EXPECT_FALSE(Img::fileSystemIconForPath(broken).isNull());

    // Equal keys show that the string helper and the image helper hand out the same cached image,
    // so emptying the cache affects both.
    EXPECT_EQ(QCCocoaStringExtensions::fileSystemIcon(path).cacheKey(), Img::fileSystemIconForPath(path).cacheKey());
}

TEST(PainterPaths, ProgressPie)
{
    // Angles are in degrees, counter-clockwise from three o'clock, so 90 is the top and a growing
    // progress lowers the end angle: 90 - 360 × 0.25 = 0. The end is cut to whole degrees: 0.999
    // gives 90 - 359.64 = -269.64 and so -269. Progress is limited to 0 to 1, and a NaN counts as
    // 0.
    const struct {
        double progress, start, end;
    } angles[] = {
        {0.25, 90, 0}, {0.999, 90, -269}, {1.0, 90, -270}, {0.0, 90, 90}, {-0.5, 90, 90}, {2.0, 90, -270},
        {std::numeric_limits<double>::quiet_NaN(), 90, 90},
    };
    for (const auto &a : angles) {
        const Paths::PieAngles result = Paths::progressPieAngles(a.progress);
        EXPECT_EQ(result.start, a.start) << a.progress;
        EXPECT_EQ(result.end, a.end) << a.progress;
    }

    const QRectF rect(0, 0, 40, 20);
    // No progress gives an empty path, not a thin line from the centre, and the same goes for
    // negative values and NaN.
    EXPECT_TRUE(Paths::bezierPathWithProgressInRect(0.0, rect).isEmpty());
    EXPECT_TRUE(Paths::bezierPathWithProgressInRect(-1.0, rect).isEmpty());
    EXPECT_TRUE(Paths::bezierPathWithProgressInRect(std::numeric_limits<double>::quiet_NaN(), rect).isEmpty());
    EXPECT_EQ(Paths::bezierPathWithProgressInRect(1.0, rect).boundingRect(), rect) << "the full ellipse";

    // A quarter runs clockwise from twelve o'clock: the top-right quadrant on screen.
    const QRectF square(0, 0, 40, 40);
    // The wedge runs from the centre (20, 20) up to (20, 0) and round to (40, 20). The three
    // points checked lie 8 to either side of the centre: one inside, one in the top-left quadrant
    // and one in the bottom-right.
    const QPainterPath quarter = Paths::bezierPathWithProgressInRect(0.25, square);
    expectDrawnRect(quarter.boundingRect(), QRectF(20, 0, 20, 20), "quarter pie bounds");
    EXPECT_TRUE(quarter.contains(QPointF(28, 12)));
    EXPECT_FALSE(quarter.contains(QPointF(12, 12)));
    EXPECT_FALSE(quarter.contains(QPointF(28, 28)));
    // Three quarters leave out just the last quadrant before twelve o'clock, the top-left one.
    const QPainterPath threeQuarters = Paths::bezierPathWithProgressInRect(0.75, square);
    EXPECT_TRUE(threeQuarters.contains(QPointF(12, 28)));
    EXPECT_FALSE(threeQuarters.contains(QPointF(12, 12)));
}

TEST(PainterPaths, RoundRectWithTooLargeRadiusIsACapsule)
{
    const QRectF rect(0, 0, 100, 40);
    const QPainterPath capsule = Paths::bezierPathWithRoundRectInRect(rect, 50);
    expectDrawnRect(capsule.boundingRect(), rect, "capsule bounds");
    // A radius of 50 doesn't fit a height of 40, so it must give the same path as 20. Without the
    // cap the arcs at the two ends would be taller than the rect.
    EXPECT_EQ(capsule, Paths::bezierPathWithRoundRectInRect(rect, 20)) << "radius capped at half the height";

    QImage image = drawingCanvas(100, 40);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule, Qt::red);
    }
    // Pixel (1, 1) is about 26 from the centre of the round end at (20, 20), beyond the radius of
    // 20. Pixel (2, 20) lies level with that centre and is inside, as is (50, 1) under the
    // straight top edge.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "a corner lies outside the round end";
    EXPECT_EQ(qAlpha(image.pixel(98, 38)), 0);
    EXPECT_TRUE(isRed(image.pixel(2, 20)));
    EXPECT_TRUE(isRed(image.pixel(50, 1)));

    EXPECT_TRUE(Paths::bezierPathWithRoundRectInRect(QRectF(0, 0, 0, 10), 5).isEmpty());
    expectDrawnRect(Paths::bezierPathWithRoundRectInRect(rect, -3).boundingRect(), rect, "negative radius: plain rect");
}

TEST(PainterPaths, RoundedOutlineStaysInsideItsRect)
{
    const QRectF rect(0, 0, 100, 40);
    // The line width is passed in because a pen draws half its width on either side of the path.
    // With a width of 4 the path moves in by 2 on each side, leaving 96 × 36; the capsule below
    // has a width of 2 and moves in by 1.
    const QPainterPath outline = Paths::bezierPathWithRect(rect, 6, 4);
    expectDrawnRect(outline.boundingRect(), QRectF(2, 2, 96, 36), "inset by half the line width");
    const QPainterPath capsule = Paths::bezierPathWithHorizontalCapsuleInRect(rect, 2);
    expectDrawnRect(capsule.boundingRect(), QRectF(1, 1, 98, 38), "capsule outline");

    QImage image = drawingCanvas(100, 40);
    {
        QPainter painter(&image);
        // The pen must be as wide as the width given to the path. The stroke then covers x from 0
        // to 4, which ends exactly at the rect's edge; a wider pen would spill over it.
        painter.setPen(QPen(Qt::red, 4));
        painter.drawPath(outline);
    }
    EXPECT_TRUE(isRed(image.pixel(1, 20))) << "the stroke reaches the rect's edge";
    EXPECT_EQ(qAlpha(image.pixel(50, 20)), 0) << "an open outline, not filled";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "round corner";
}

TEST(PainterPaths, ArrowPointsUpAndIsFilled)
{
    const QRectF rect(0, 0, 20, 40);
    // The head spans the full width of 20 at y = 20 and narrows to the tip at (10, 0); the shaft
    // below is 10 wide, from x = 5 to 15. So x = 2 is inside at y = 19, near the base of the head,
    // but outside at y = 4 beside the tip and at y = 30 beside the shaft.
    const QPainterPath arrow = Paths::bezierPathWithArrowInRect(rect);
    EXPECT_TRUE(arrow.contains(QPointF(10, 4))) << "the tip at the top";
    EXPECT_TRUE(arrow.contains(QPointF(2, 19))) << "the wide head over the upper half";
    EXPECT_FALSE(arrow.contains(QPointF(2, 30))) << "the shaft is half as wide";
    EXPECT_TRUE(arrow.contains(QPointF(10, 36)));
    EXPECT_FALSE(arrow.contains(QPointF(2, 4)));

    QImage withBrush = drawingCanvas(20, 40);
    {
        QPainter painter(&withBrush);
        painter.setBrush(Qt::red);
        // Given a painter, the same function also fills the arrow at once, with the colour of the
        // painter's brush. Without one, as above, it only returns the path.
        Paths::bezierPathWithArrowInRect(rect, &painter);
    }
    EXPECT_TRUE(isRed(withBrush.pixel(10, 30)));
    EXPECT_EQ(qAlpha(withBrush.pixel(2, 30)), 0);

    QImage withPen = drawingCanvas(20, 40);
    {
        QPainter painter(&withPen);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::blue);
        Paths::bezierPathWithArrowInRect(rect, &painter);
    }
    EXPECT_TRUE(isBlue(withPen.pixel(10, 30))) << "no brush: the pen colour fills";
}

TEST(PainterPaths, VerticalGradientFill)
{
    QImage image = drawingCanvas(10, 100);
    {
        QPainter painter(&image);
        // The start colour belongs to the bottom edge even though y grows downwards here, so code
        // that expects the first colour on top has to swap the two.
        Paths::linearGradientFillFromColor(&painter, QRectF(0, 0, 10, 100), Qt::red, Qt::blue);
    }
    EXPECT_GT(qRed(image.pixel(5, 99)), 240) << "start colour at the bottom";
    EXPECT_GT(qBlue(image.pixel(5, 0)), 240) << "end colour at the top";
    // Each row changes a channel by about 2.5, so the tolerance of 8 covers the half-row offset of
    // pixel centres and rounding in the gradient.
    EXPECT_NEAR(qRed(image.pixel(5, 50)), 128, 8);
}

TEST(DrawingColors, HexAndContrastingColors)
{
    // The number is read as 0xRRGGBB: FF is 255, 80 is 128 and 00 is 0. Alpha comes from the
    // second argument alone and gets a wider tolerance, since QColor keeps it in 16 bits and can't
    // hold 0.5 exactly.
    const QColor orange = QCColorExtensions::hexColor(0xFF8000, 0.5);
    EXPECT_DOUBLE_EQ(orange.redF(), 1.0);
    EXPECT_NEAR(orange.greenF(), 128.0 / 255.0, 1e-6);
    EXPECT_EQ(orange.blueF(), 0.0);
    EXPECT_NEAR(orange.alphaF(), 0.5, 1e-4);
    EXPECT_EQ(QCColorExtensions::hexColor(0xAB123456, 1.0).rgb(), qRgb(0x12, 0x34, 0x56)) << "bits above 23 ignored";
    EXPECT_EQ(QCColorExtensions::hexColor(0x000000, 7.0).alphaF(), 1.0f) << "alpha clamped";

    // The plain mean of red, green and blue decides, with black chosen from 0.5 upwards. Yellow
    // has (1 + 1 + 0) / 3 = 0.67 and gets black, while pure red has 0.33 and gets white. An
    // invalid colour gets black.
    const struct {
        QColor color;
        Qt::GlobalColor expected;
    } cases[] = {
        {Qt::white, Qt::black},
        {Qt::black, Qt::white},
        {QColor::fromRgba64(32768, 32768, 32768), Qt::black}, // mean just at or above 0.5
        {QColor::fromRgba64(32767, 32767, 32767), Qt::white}, // just below
        {QColor::fromRgbF(1.0f, 1.0f, 0.0f), Qt::black},
        {QColor::fromRgbF(1.0f, 0.0f, 0.0f), Qt::white},
        {QColor::fromHsvF(0.0f, 0.0f, 0.9f), Qt::black},     // converted to RGB first
        {QColor(), Qt::black},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCColorExtensions::contrastingColor(c.color), QColor(c.expected)) << c.color.name().toStdString();
}

TEST(DrawingStrings, RemovingNewLinesAndMimeTypes)
{
    // Each line-break character turns into one space, so "\r\n" leaves two and the length stays
    // the same. The Unicode line and paragraph separators count as breaks; a tab does not.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("a\nb\rc"), QStringLiteral("a b c")},
        {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029), QStringLiteral("a b ")},
        {QStringLiteral("plain\ttext"), QStringLiteral("plain\ttext")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCCocoaStringExtensions::stringByRemovingNewLines(c.in), c.out) << c.in.toStdString();

    // An unknown extension is put behind "application/x-" with its capitals kept, so a caller gets
    // a type in either case.
    EXPECT_EQ(QCCocoaStringExtensions::mimeTypeForExtension(QStringLiteral("CordwynUnknownExt")),
              QStringLiteral("application/x-CordwynUnknownExt"));
    EXPECT_EQ(QCCocoaStringExtensions::mimeTypeForExtension(QStringLiteral("png")), QStringLiteral("image/png"));
}

TEST(DrawingStrings, HeightConstrainedToWidth)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the layout independent of the screen's resolution. The checks below
    // compare heights with each other, so they don't depend on the exact metrics of the font.
    font.setPixelSize(12);
    const QCAttributedString text = QCAttributedString::attributedString(
        QStringLiteral("A rather long sentence that has to wrap over several lines in a narrow column."), font,
        Qt::black);
    const double narrow = text.heightWhenConstrainedToWidth(60);
    const double wide = text.heightWhenConstrainedToWidth(2000);
    EXPECT_GT(wide, 0.0);
    // At a width of 2000 the text fits on one line, so more than twice that height shows that it
    // really wrapped at 60.
    EXPECT_GT(narrow, 2 * wide);
    // Empty text has a height of exactly 0, not that of one blank line.
    EXPECT_EQ(QCAttributedString::attributedString(QString(), font, Qt::black).heightWhenConstrainedToWidth(60), 0.0);
}

TEST(MimeDataFiles, FileListsKeepOrderAndIgnoreCase)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString text = folder.filePath(QStringLiteral("a.txt"));
    const QString picture = folder.filePath(QStringLiteral("b.PNG"));
    const QString missing = folder.filePath(QStringLiteral("missing.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    ASSERT_TRUE(redOverBlue(4, 4).save(picture, "PNG"));

    QMimeData data;
    // Of the four URLs two survive: the missing file and the web address are dropped, though both
    // end in .png. The picture stands before the text, so a result sorted by name would fail the
    // order check.
    data.setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(missing), QUrl(QStringLiteral("https://127.0.0.1/x.png")),
                  QUrl::fromLocalFile(text)});
    EXPECT_EQ(QCMimeDataExtensions::filenames(&data), (QStringList {picture, text}));
    EXPECT_TRUE(QCMimeDataExtensions::containsFilenames(&data));
    EXPECT_EQ(QCMimeDataExtensions::imageFilenames(&data), QStringList {picture});
    EXPECT_TRUE(QCMimeDataExtensions::containsImageFilenames(&data));

    QMimeData onlyText;
    onlyText.setUrls({QUrl::fromLocalFile(text)});
    EXPECT_TRUE(QCMimeDataExtensions::containsFilenames(&onlyText));
    EXPECT_FALSE(QCMimeDataExtensions::containsImageFilenames(&onlyText));

    QMimeData plain;
    // The text is the path of a file that exists, but plain text doesn't count as a file list;
    // files are taken from the URLs.
    plain.setText(text);
    EXPECT_FALSE(QCMimeDataExtensions::containsFilenames(&plain));
    EXPECT_TRUE(QCMimeDataExtensions::filenames(nullptr).isEmpty());
    EXPECT_FALSE(QCMimeDataExtensions::containsImageFilenames(nullptr));

    // The last extension decides: "four.png.txt" is a text file, and a file merely called "png"
    // has no extension at all. No file is created for these paths, as this filter goes by name
    // only.
    const QStringList paths = {QStringLiteral("/x/one.PNG"), QStringLiteral("/x/two.txt"), QStringLiteral("/x/three.png"),
                               QStringLiteral("/x/png"), QStringLiteral("/x/four.png.txt")};
    EXPECT_EQ(QCMimeDataExtensions::filenamesFromArray(paths, {QStringLiteral("pNg")}),
              (QStringList {QStringLiteral("/x/one.PNG"), QStringLiteral("/x/three.png")}));
    // An empty list of extensions matches nothing; it does not mean "any type".
    EXPECT_TRUE(QCMimeDataExtensions::filenamesFromArray(paths, {}).isEmpty());
    // This filter goes by existence alone, so the text file stays while the missing path and the
    // null string are dropped. The input order is kept.
    EXPECT_EQ(QCMimeDataExtensions::filenamesFromArrayCheckingExistance({missing, text, QString(), picture}),
              (QStringList {text, picture}));
}

TEST(WidgetExtensions, AddSubviewAndFitFollowsTheParent)
{
    // A shown child widget as the parent, so resizes reach it at once.
    QWidget window;
    window.resize(400, 300);
    auto *parent = new QWidget(&window);
    parent->resize(200, 100);
    window.show();
    auto *view = new QWidget;
    // The view is created without a parent, so this call also hands it over: from here on the
    // parent deletes it. Qt doesn't show a widget added to a visible parent by itself, which is
    // why isVisible is checked below.
    EXPECT_TRUE(QCWidgetExtensions::addSubviewAndFit(parent, view));
    EXPECT_EQ(view->parentWidget(), parent);
    EXPECT_EQ(view->geometry(), parent->rect());
    EXPECT_TRUE(view->isVisible());

    parent->resize(300, 150);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 150));

    // Already a child: left where the caller put it.
    view->setGeometry(10, 10, 20, 20);
    // The result is true because the view is where it should be, but nothing is fitted again. A
    // repeated call therefore can't undo a geometry set by the caller.
    EXPECT_TRUE(QCWidgetExtensions::addSubviewAndFit(parent, view));
    EXPECT_EQ(view->geometry(), QRect(10, 10, 20, 20));

    // Refusals.
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(parent, nullptr));
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(nullptr, view));
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(view, parent)) << "a parent cannot go inside its child";
    // The window is the view's grandparent, so the refusal has to consider the whole chain of
    // ancestors, not just the direct parent. Otherwise the widgets would form a loop.
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(view, &window));
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(view, view));
    EXPECT_EQ(view->parentWidget(), parent);

    // A view the caller hid stays hidden, and still follows.
    auto *hidden = new QWidget;
    // An explicit hide marks the widget as hidden by choice, which Qt tells apart from one that
    // was simply never shown. The helper has to respect that mark.
    hidden->hide();
    EXPECT_TRUE(QCWidgetExtensions::addSubviewAndFit(parent, hidden));
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(hidden->geometry(), parent->rect());

    // Moved to another parent, a view no longer follows the first.
    QWidget other;
    view->setParent(&other);
    // The first resize shows that the view has been let go while its former sibling still follows.
    // The second one checks that this remains so on later resizes.
    parent->resize(320, 160);
    EXPECT_EQ(hidden->geometry(), QRect(0, 0, 320, 160));
    EXPECT_EQ(view->geometry(), QRect(10, 10, 20, 20));
    parent->resize(330, 170);
    EXPECT_EQ(view->geometry(), QRect(10, 10, 20, 20));
}

TEST(WidgetExtensions, SubviewsAndGeometry)
{
    QWidget parent;
    parent.resize(400, 300);
    EXPECT_EQ(QCWidgetExtensions::firstSubview(&parent), nullptr);
    EXPECT_EQ(QCWidgetExtensions::firstSubview(nullptr), nullptr);
    auto *first = new QWidget(&parent);
    auto *second = new QWidget(&parent);
    // A plain QObject is among the parent's children as well. Code that walks the children must
    // skip it, or it would treat something that isn't a widget as one.
    new QObject(&parent); // not a widget
    EXPECT_EQ(QCWidgetExtensions::firstSubview(&parent), first);

    // Centring and cascading between siblings.
    second->setGeometry(100, 100, 200, 100);
    first->resize(50, 20);
    // The first widget is centred on the second: x = 100 + (200 - 50) / 2 = 175 and y = 100 + (100
    // - 20) / 2 = 140. Without a reference widget it stays where it is.
    QCWidgetExtensions::centerInWindow(first, second);
    EXPECT_EQ(first->pos(), QPoint(175, 140));
    QCWidgetExtensions::centerInWindow(first, nullptr);
    EXPECT_EQ(first->pos(), QPoint(175, 140));
    // The offset counts from the reference's top-left corner, (100, 100), so the earlier position
    // of the moved widget plays no part.
    QCWidgetExtensions::cascadeTopLeftWithOffset(first, QPoint(5, 6), second);
    EXPECT_EQ(first->pos(), QPoint(105, 106));

    // Vertical centring, only when the parent is high enough.
    first->setGeometry(7, 0, 50, 31);
    // (300 - 31) / 2 = 134.5 becomes 134, and x stays 7. In the next case the widget is one pixel
    // higher than its parent, so it is not moved at all, which avoids a negative y.
    QCWidgetExtensions::verticallyCenterInParent(first);
    EXPECT_EQ(first->geometry(), QRect(7, 134, 50, 31)) << "truncated half";
    first->setGeometry(7, 3, 50, 301);
    QCWidgetExtensions::verticallyCenterInParent(first);
    EXPECT_EQ(first->geometry(), QRect(7, 3, 50, 301));

    // The widgets are detached, not deleted, and come back in their former order. They have no
    // parent afterwards, so the caller owns them, and the loop below has to delete them.
    const QList<QWidget *> removed = QCWidgetExtensions::removeAllSubviews(&parent);
    EXPECT_EQ(removed, (QList<QWidget *> {first, second}));
    EXPECT_EQ(QCWidgetExtensions::firstSubview(&parent), nullptr);
    for (QWidget *widget : removed) {
        EXPECT_EQ(widget->parentWidget(), nullptr);
        delete widget;
    }
}

TEST(WidgetExtensions, ScreensAndScreenRects)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(QCWidgetExtensions::screenForPoint(primary->geometry().center()), primary);
    // A point outside every screen gives null, not the nearest screen, so callers must check the
    // result.
    EXPECT_EQ(QCWidgetExtensions::screenForPoint(QPoint(-1000000, -1000000)), nullptr);

    QWidget window;
    window.setGeometry(40, 50, 200, 100);
    auto *child = new QWidget(&window);
    child->setGeometry(10, 20, 30, 30);
    window.show();
    // The rect is relative to the child, which sits at (10, 20) in the window, so its corner is at
    // (11, 22) there. The expected value goes through mapToGlobal instead of adding 40 and 50, as
    // the platform may place the window elsewhere. The size isn't changed.
    const QRect onScreen = QCWidgetExtensions::convertRectToScreen(child, QRect(1, 2, 5, 6));
    EXPECT_EQ(onScreen.size(), QSize(5, 6));
    EXPECT_EQ(onScreen.topLeft(), window.mapToGlobal(QPoint(11, 22)));
}

// What Qt says while a window is brought to the front, kept instead of printed.
class QtWarnings {
public:
    // Qt's handler is a plain function pointer for the whole process, so the handler and its
    // storage are static. Just one object may exist at a time: a second would overwrite the saved
    // handler with this class's own, and the original would not be put back.
    QtWarnings() { s_previous = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings() { qInstallMessageHandler(s_previous); }
    // Stays filled after the object is gone, so a test can read it once the old handler is back.
    // Nothing here empties it, so each use has to clear it first.
    static inline QStringList said;

private:
    // Messages of every type are kept, debug output included, and none is passed on to the
    // previous handler.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { said.append(message); }
    static inline QtMessageHandler s_previous = nullptr;
};

TEST(WidgetExtensions, BringingAWindowToTheFrontOffScreenShowsItWithoutAWord)
{
    // The expectation of silence holds for the offscreen platform, so the test stops on another
    // one.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    QtWarnings::said.clear();
    {
        // The handler is active for just these two calls. Both run under it, so a message caused
        // by the null window would also fail the test.
        QtWarnings warnings;
        QCWidgetExtensions::bringToFront(&window);
        QCWidgetExtensions::bringToFront(nullptr);
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QtWarnings::said.isEmpty()) << QtWarnings::said.join(QLatin1Char('\n')).toStdString();
}

TEST(ItemSelection, PrimarySelectionIsTheOneSelectedRow)
{
    // Two columns are needed to tell a selected row from a selected cell.
    QStandardItemModel model(3, 2);
    QItemSelectionModel selection(&model);
    EXPECT_FALSE(QCItemSelectionExtensions::primarySelection(&selection).isValid()) << "nothing selected";
    EXPECT_FALSE(QCItemSelectionExtensions::primarySelection(nullptr).isValid());

    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Selecting the row selects both of its cells, but they count as one row, and the answer is
    // the index in its first column.
    EXPECT_EQ(QCItemSelectionExtensions::primarySelection(&selection), model.index(1, 0));

    // Clears the full row first, so only the cell in column 1 remains selected. The result still
    // points to column 0, so callers can rely on the first column whichever cell was clicked.
    selection.select(model.index(1, 1), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(QCItemSelectionExtensions::primarySelection(&selection), model.index(1, 0)) << "one cell of the row";

    // Adds to the selection without clearing it, so rows 1 and 2 are now both selected. The answer
    // is then an invalid index and not the first of the two, so callers must check it before use.
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(QCItemSelectionExtensions::primarySelection(&selection).isValid()) << "two rows";
}
