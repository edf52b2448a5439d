// The kit's image transformations, read back pixel by pixel: orientation,
// rotation, reflection, rounded corners, badges, centred and right-aligned
// copies, colour and border images; an icon's representations; pictures read
// from files; the device icons.
#include "interfacekit/QCImageExtensions.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

namespace Img = QCImageExtensions;

// The four corner colours differ from one another by a full channel or more, so a misplaced corner
// cannot pass for the right one.
const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Grey(128, 128, 128);

// A 3 × 2 picture with a colour of its own in each corner (red top-left,
// green top-right, blue bottom-left, yellow bottom-right) and grey between.
QImage imgExtCornersFixture()
{
    // The sides differ, so a turn that swaps width and height shows in the size. The format is not
    // premultiplied, so colours read back exactly as set.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Grey);
    image.setPixelColor(0, 0, Red);
    image.setPixelColor(2, 0, Green);
    image.setPixelColor(0, 1, Blue);
    image.setPixelColor(2, 1, Yellow);
    return image;
}

// Gives a picture of one colour. Tests paint on top of it or use it as a source whose pixels are
// known everywhere.
QImage imgExtFilled(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Compares channel by channel, alpha included, for results that smoothing or scaling may shift
// slightly. With the default tolerance a red of 252 passes for 255, and 251 does not.
bool imgExtNear(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

// Spells out a colour for failure messages, so that a failed comparison reports the channels and
// not just "false".
std::string imgExtDescribe(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toStdString();
}

} // namespace

TEST(ImageOrientation, EachOrientationPutsTheCornersWhereTheyShow)
{
    // Each row gives an orientation, the expected size and the expected corners. For 6, a
    // clockwise quarter turn brings blue from bottom-left to top-left and red from top-left to
    // top-right, and the size 3 × 2 becomes 2 × 3.
    const struct {
        int orientation;
        QSize size;
        QColor topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, {3, 2}, Red, Green, Blue, Yellow},
        {2, {3, 2}, Green, Red, Yellow, Blue},    // mirrored left to right
        {3, {3, 2}, Yellow, Blue, Green, Red},    // turned by 180
        {4, {3, 2}, Blue, Yellow, Red, Green},    // mirrored top to bottom
        {5, {2, 3}, Red, Blue, Green, Yellow},    // mirrored along the main diagonal
        {6, {2, 3}, Blue, Red, Yellow, Green},    // turned 90 clockwise
        {7, {2, 3}, Yellow, Green, Blue, Red},    // mirrored along the other diagonal
        {8, {2, 3}, Green, Yellow, Red, Blue},    // turned 90 anticlockwise
        {0, {3, 2}, Red, Green, Blue, Yellow},    // out of range: unchanged
        {9, {3, 2}, Red, Green, Blue, Yellow},
        {-6, {3, 2}, Red, Green, Blue, Yellow},
    };
    const QImage picture = imgExtCornersFixture();
    for (const auto &c : cases) {
        const QImage turned = Img::imageForOrientation(picture, c.orientation);
        // This one is an assertion because the corner coordinates below are taken from the size;
        // with a wrong size they would be misleading.
        ASSERT_EQ(turned.size(), c.size) << "orientation " << c.orientation;
        const int right = turned.width() - 1;
        const int bottom = turned.height() - 1;
        EXPECT_EQ(turned.pixelColor(0, 0), c.topLeft) << "orientation " << c.orientation << " top-left";
        EXPECT_EQ(turned.pixelColor(right, 0), c.topRight) << "orientation " << c.orientation << " top-right";
        EXPECT_EQ(turned.pixelColor(0, bottom), c.bottomLeft) << "orientation " << c.orientation << " bottom-left";
        EXPECT_EQ(turned.pixelColor(right, bottom), c.bottomRight) << "orientation " << c.orientation << " bottom-right";
    }
    // QImage shares its pixels between copies, so a transformation that wrote in place could alter
    // the source. A freshly made fixture is the reference.
    EXPECT_EQ(picture, imgExtCornersFixture()) << "the picture itself is left as it was";
    // A null picture gives a null result even for a valid orientation.
    EXPECT_TRUE(Img::imageForOrientation(QImage(), 6).isNull());
}

TEST(ImageTransforms, RotationTurnsClockwiseAboutTheCentre)
{
    // A red block in the top-left corner of a white square.
    QImage picture = imgExtFilled(20, 20, Qt::white);
    // The temporary painter ends with this statement, so the picture is no longer being painted on
    // when it is read.
    QPainter(&picture).fillRect(QRect(0, 0, 6, 6), Red);

    // The block covers columns and rows 0 to 5. After a clockwise quarter turn it covers columns
    // 14 to 19 of the same rows, so (17, 2) is red and (2, 2) white. An anticlockwise turn would
    // put it at the bottom-left.
    const QImage quarter = Img::imageRotatedByDegrees(picture, 90.0);
    ASSERT_EQ(quarter.size(), picture.size());
    EXPECT_TRUE(imgExtNear(quarter.pixelColor(17, 2), Red)) << imgExtDescribe(quarter.pixelColor(17, 2));
    EXPECT_TRUE(imgExtNear(quarter.pixelColor(2, 2), Qt::white)) << imgExtDescribe(quarter.pixelColor(2, 2));

    // A negative angle is accepted, and a half turn ends in the same place either way. (17, 17)
    // lies well inside the moved block, away from edges that smoothing may blur.
    const QImage half = Img::imageRotatedByDegrees(picture, -180.0);
    EXPECT_TRUE(imgExtNear(half.pixelColor(17, 17), Red)) << imgExtDescribe(half.pixelColor(17, 17));

    // Turned by 45 degrees the square's corners fall outside and are cut;
    // the uncovered corners of the result are clear.
    const QImage tilted = Img::imageRotatedByDegrees(picture, 45.0);
    ASSERT_EQ(tilted.size(), picture.size());
    // Turned about the centre, the square becomes a diamond reaching 14.1 pixels out along each
    // axis. The corner pixel is about 9.5 away both across and down, 19 in sum, so it lies
    // outside.
    EXPECT_EQ(tilted.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(tilted.pixelColor(19, 19).alpha(), 0);
    EXPECT_TRUE(imgExtNear(tilted.pixelColor(10, 10), Qt::white));

    // An angle that is not a finite number gives a null image, not an unturned copy.
    EXPECT_TRUE(Img::imageRotatedByDegrees(picture, std::nan("")).isNull());
    EXPECT_TRUE(Img::imageRotatedByDegrees(picture, std::numeric_limits<double>::infinity()).isNull());
    EXPECT_TRUE(Img::imageRotatedByDegrees(QImage(), 90.0).isNull());
}

TEST(ImageTransforms, ReflectionIsUpsideDownAndFades)
{
    // Red above, blue below: the reflection starts with the blue.
    QImage picture = imgExtFilled(10, 20, Blue);
    QPainter(&picture).fillRect(QRect(0, 0, 10, 10), Red);

    const QImage reflection = Img::reflectionImage(picture, 0.5);
    ASSERT_EQ(reflection.size(), picture.size());
    const QColor top = reflection.pixelColor(5, 0);
    // With 0.5 the fade starts at half of 255 and runs over 0.5 × 20 = 10 rows. The middle of row
    // 0 is 5% of the way down, which makes about 121, and the tolerance accepts 114 to 130.
    EXPECT_NEAR(top.alpha(), 122, 8) << "half opaque at the top row";
    // pixelColor() gives the colour without its alpha multiplied in, so blue should still be
    // strong in a half-transparent pixel.
    EXPECT_GT(top.blue(), 200) << imgExtDescribe(top);
    EXPECT_LT(top.red(), 40) << imgExtDescribe(top);
    // Starts above any possible alpha, so that the first row passes. From there each of the ten
    // rows must be strictly fainter than the one before.
    int previous = 256;
    for (int y = 0; y < 10; ++y) {
        const int alpha = reflection.pixelColor(5, y).alpha();
        EXPECT_LT(alpha, previous) << "fading at row " << y;
        previous = alpha;
    }
    // Row 10 is the first one past the fade, so an extent one row too long would show here.
    for (const int y : {10, 15, 19})
        EXPECT_EQ(reflection.pixelColor(5, y).alpha(), 0) << "clear below the fraction, row " << y;

    // The whole height fades with a fraction of 1; nothing shows with 0.
    const QImage full = Img::reflectionImage(picture, 1.0);
    // Row 15 of the reflection shows row 19 - 15 = 4 of the picture, which is in the red half.
    EXPECT_GT(full.pixelColor(5, 15).alpha(), 0);
    EXPECT_GT(full.pixelColor(5, 15).red(), 200) << "the picture's top shows at the reflection's bottom";
    const QImage none = Img::reflectionImage(picture, 0.0);
    // A fraction of 0 still gives an image of full size, just a clear one, and a negative fraction
    // acts like 0. Null is kept for a fraction that is not a number or a missing picture.
    ASSERT_EQ(none.size(), picture.size());
    EXPECT_EQ(none.pixelColor(5, 0).alpha(), 0);
    EXPECT_EQ(Img::reflectionImage(picture, -2.0).pixelColor(5, 0).alpha(), 0);

    EXPECT_TRUE(Img::reflectionImage(picture, std::nan("")).isNull());
    EXPECT_TRUE(Img::reflectionImage(QImage(), 0.5).isNull());
}

TEST(ImageTransforms, RoundedCornersClearTheCorners)
{
    // The shorter side is 16, so a radius of 100 is limited to 8. The top edge then stays straight
    // from column 8 to 12, which is why column 10 can be checked for each radius.
    const QImage picture = imgExtFilled(20, 16, Red);
    const struct {
        double radius;
        bool cornerClear;
    } cases[] = {
        {6.0, true},
        {100.0, true}, // at most half the shorter side: a capsule
        {0.0, false},
        {-4.0, false},
    };
    for (const auto &c : cases) {
        const QImage rounded = Img::imageWithRoundedCorners(picture, c.radius);
        ASSERT_EQ(rounded.size(), picture.size()) << c.radius;
        for (const QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 15), QPoint(19, 15)}) {
            // Compares two truth values, so a radius of 0 or less must leave the corner visible
            // just as a positive one must clear it. At radius 6 the corner pixel lies wholly
            // outside the arc, so its alpha is exactly 0.
            EXPECT_EQ(rounded.pixelColor(corner).alpha() == 0, c.cornerClear)
                << "radius " << c.radius << " corner " << corner.x() << "," << corner.y();
        }
        EXPECT_EQ(rounded.pixelColor(10, 8), Red) << c.radius;
        EXPECT_EQ(rounded.pixelColor(10, 0), Red) << "the middle of an edge stays, radius " << c.radius;
    }
    EXPECT_TRUE(Img::imageWithRoundedCorners(picture, std::nan("")).isNull());
    EXPECT_TRUE(Img::imageWithRoundedCorners(QImage(), 4.0).isNull());
}

TEST(ImageBadges, BadgeGoesInTheCornerAsSeen)
{
    const QImage picture = imgExtFilled(20, 20, Qt::white);
    const QImage badge = imgExtFilled(4, 4, Red);
    // The points are x, y, listed as top-left, bottom-left, top-right, bottom-right. The table's
    // badgedCorner indexes this array, so the two must keep the same order.
    const QPoint corners[] = {{1, 1}, {1, 18}, {18, 1}, {18, 18}};
    const struct {
        int location;
        int badgedCorner; // index in corners, -1 for none
    } cases[] = {
        {Img::BadgeTopLeft, 0}, {Img::BadgeBottomLeft, 1}, {Img::BadgeTopRight, 2}, {Img::BadgeBottomRight, 3},
        {4, -1},                {-1, -1},
    };
    for (const auto &c : cases) {
        const QImage badged = Img::putBadge(picture, badge, c.location, QSize(6, 6));
        ASSERT_EQ(badged.size(), picture.size()) << c.location;
        // All four corners are checked for each location, so a badge that also appears in a second
        // corner fails as well.
        for (int i = 0; i < 4; ++i) {
            const QColor expected = i == c.badgedCorner ? Red : QColor(Qt::white);
            EXPECT_EQ(badged.pixelColor(corners[i]), expected) << "location " << c.location << " corner " << i;
        }
        EXPECT_EQ(badged.pixelColor(10, 10), QColor(Qt::white)) << c.location;
    }
    // Drawn at the badge size: six pixels from the corner, not four.
    const QImage scaled = Img::putBadge(picture, badge, Img::BadgeTopLeft, QSize(6, 6));
    EXPECT_EQ(scaled.pixelColor(5, 5), Red);
    EXPECT_EQ(scaled.pixelColor(6, 6), QColor(Qt::white));

    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::white)) << "the picture itself is not badged";
    // Without a badge, or with a badge size that has a zero side, the picture comes back unbadged.
    // Without a picture there is nothing to return, so the result is null.
    EXPECT_EQ(Img::putBadge(picture, QImage(), Img::BadgeTopLeft, QSize(6, 6)).pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(Img::putBadge(picture, badge, Img::BadgeTopLeft, QSize(0, 6)).pixelColor(1, 1), QColor(Qt::white));
    EXPECT_TRUE(Img::putBadge(QImage(), badge, Img::BadgeTopLeft, QSize(6, 6)).isNull());
}

TEST(ImageCopies, PlacedUnscaledInTheCentreOrAtTheRight)
{
    const QImage square = imgExtFilled(4, 4, Red);

    // The margins are (10 - 4) / 2 = 3 and (8 - 4) / 2 = 2, so the square covers columns 3 to 6
    // and rows 2 to 5. The checks take two opposite corners and then points just outside.
    const QImage centred = Img::imageDrawnInCenterOfSize(square, QSize(10, 8));
    ASSERT_EQ(centred.size(), QSize(10, 8));
    EXPECT_EQ(centred.pixelColor(3, 2), Red);
    EXPECT_EQ(centred.pixelColor(6, 5), Red);
    EXPECT_EQ(centred.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(centred.pixelColor(7, 5).alpha(), 0);
    EXPECT_EQ(centred.pixelColor(3, 6).alpha(), 0);

    // Against the right edge the square covers columns 6 to 9. It is still centred vertically, in
    // rows 2 to 5, so row 1 is clear.
    const QImage right = Img::imageDrawnToRightOfSize(square, QSize(10, 8));
    ASSERT_EQ(right.size(), QSize(10, 8));
    EXPECT_EQ(right.pixelColor(9, 2), Red);
    EXPECT_EQ(right.pixelColor(6, 5), Red);
    EXPECT_EQ(right.pixelColor(5, 3).alpha(), 0);
    EXPECT_EQ(right.pixelColor(9, 1).alpha(), 0);

    // A picture larger than the size is cut, not scaled.
    const QImage cut = Img::imageDrawnInCenterOfSize(imgExtFilled(20, 20, Blue), QSize(4, 4));
    EXPECT_EQ(cut.size(), QSize(4, 4));
    // The source is larger than the result on both axes, so even the corner pixel is covered; a
    // picture shrunk with a margin would leave it clear.
    EXPECT_EQ(cut.pixelColor(0, 0), Blue);

    // A null source or a size with a zero or negative side gives a null image.
    EXPECT_TRUE(Img::imageDrawnInCenterOfSize(QImage(), QSize(4, 4)).isNull());
    EXPECT_TRUE(Img::imageDrawnInCenterOfSize(square, QSize(0, 4)).isNull());
    EXPECT_TRUE(Img::imageDrawnToRightOfSize(square, QSize(4, -1)).isNull());
}

TEST(ImageCopies, DrawInCenterOfRectScalesOnlyWhatDoesNotFit)
{
    QImage canvas = imgExtFilled(20, 20, Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the canvas before the
        // pixels are read.
        QPainter painter(&canvas);
        // Fits: drawn as it is, centred.
        Img::drawInCenterOfRect(&painter, imgExtFilled(4, 2, Red), QRectF(0, 0, 20, 10), QPainter::CompositionMode_SourceOver,
                                1.0);
        // Too wide: scaled to the rect's size keeping its aspect.
        Img::drawInCenterOfRect(&painter, imgExtFilled(40, 10, Blue), QRectF(0, 10, 20, 10),
                                QPainter::CompositionMode_SourceOver, 1.0);
        // A null picture and a rectangle of zero width must both draw nothing. Had either left
        // marks, the points checked as clear below could show it.
        Img::drawInCenterOfRect(&painter, QImage(), QRectF(0, 0, 20, 20), QPainter::CompositionMode_SourceOver, 1.0);
        Img::drawInCenterOfRect(&painter, imgExtFilled(4, 2, Red), QRectF(0, 0, 0, 20), QPainter::CompositionMode_SourceOver,
                                1.0);
    }
    // With no painter the call has no visible result to compare; the test is that it returns.
    Img::drawInCenterOfRect(nullptr, imgExtFilled(4, 2, Red), QRectF(0, 0, 20, 20), QPainter::CompositionMode_SourceOver, 1.0);
    // The 4 × 2 picture sits at (20 - 4) / 2 = 8 across and (10 - 2) / 2 = 4 down, so it covers
    // columns 8 to 11 and rows 4 and 5. Columns and rows just outside must stay clear.
    EXPECT_EQ(canvas.pixelColor(8, 4), Red);
    EXPECT_EQ(canvas.pixelColor(11, 5), Red);
    EXPECT_EQ(canvas.pixelColor(7, 4).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(8, 3).alpha(), 0);
    // 40 × 10 in 20 × 10 is 20 × 5, rows 12 to 16.
    EXPECT_TRUE(imgExtNear(canvas.pixelColor(0, 14), Blue)) << imgExtDescribe(canvas.pixelColor(0, 14));
    // Blue at both column 0 and column 19 shows that the scaled picture takes the full width. The
    // clear rows 11 and 18 show that its height was not stretched to fill the rectangle.
    EXPECT_TRUE(imgExtNear(canvas.pixelColor(19, 14), Blue)) << imgExtDescribe(canvas.pixelColor(19, 14));
    EXPECT_EQ(canvas.pixelColor(10, 11).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(10, 18).alpha(), 0);
}

TEST(ImageCopies, ColourAndBorderImages)
{
    const QImage colour = Img::imageWithColor(Green, QSize(5, 3));
    ASSERT_EQ(colour.size(), QSize(5, 3));
    EXPECT_EQ(colour.pixelColor(0, 0), Green);
    EXPECT_EQ(colour.pixelColor(4, 2), Green);
    // An invalid colour is refused in the same way as an empty size, with a null image.
    EXPECT_TRUE(Img::imageWithColor(QColor(), QSize(5, 3)).isNull());
    EXPECT_TRUE(Img::imageWithColor(Green, QSize(0, 3)).isNull());

    // The outermost ring has a fixed dark grey, 0.2 × 255 = 51 per channel, whatever bezel colour
    // is passed. The tolerance of 1 allows for rounding.
    const QColor frame = QColor::fromRgbF(0.2, 0.2, 0.2);
    // A bezel of 3 counts the grey ring: pixel 0 is grey, 1 and 2 are red, and the inside is clear
    // from 3 on. In this 12 × 10 image the clear part is columns 3 to 8 and rows 3 to 6.
    const QImage border = Img::borderImageOfSize(QSize(12, 10), Red, 3.0);
    ASSERT_EQ(border.size(), QSize(12, 10));
    for (const QPoint edge : {QPoint(0, 0), QPoint(11, 0), QPoint(0, 9), QPoint(11, 9), QPoint(6, 0), QPoint(0, 5)})
        EXPECT_TRUE(imgExtNear(border.pixelColor(edge), frame, 1)) << edge.x() << "," << edge.y();
    EXPECT_EQ(border.pixelColor(1, 1), Red);
    EXPECT_EQ(border.pixelColor(2, 5), Red);
    EXPECT_EQ(border.pixelColor(10, 8), Red);
    EXPECT_EQ(border.pixelColor(3, 3).alpha(), 0) << "the inner rect is cleared";
    EXPECT_EQ(border.pixelColor(8, 6).alpha(), 0);

    // A bezel as thick as half the image leaves nothing to clear.
    EXPECT_EQ(Img::borderImageOfSize(QSize(12, 10), Red, 5.0).pixelColor(6, 5), Red);
    // A negative thickness is not an error: an image is still made, with a clear centre.
    EXPECT_EQ(Img::borderImageOfSize(QSize(12, 10), Red, -1.0).pixelColor(6, 5).alpha(), 0);
    EXPECT_TRUE(Img::borderImageOfSize(QSize(12, 10), Red, std::nan("")).isNull());
    EXPECT_TRUE(Img::borderImageOfSize(QSize(0, 10), Red, 2.0).isNull());
    EXPECT_TRUE(Img::borderImageOfSize(QSize(12, 10), QColor(), 2.0).isNull());
}

TEST(ImageRepresentations, SmallestAndLargestByAreaFirstOnTies)
{
    // The sizes are chosen to tie by area: wide and tall both have 512 pixels, wideSmall and
    // tallSmall both 32, and small has 64. In a tie the one listed first wins, so reordering a
    // list changes the expected answer.
    const QImage wide = imgExtFilled(32, 16, Red);
    const QImage tall = imgExtFilled(16, 32, Green);
    const QImage small = imgExtFilled(8, 8, Blue);
    const QImage wideSmall = imgExtFilled(8, 4, Yellow);
    const QImage tallSmall = imgExtFilled(4, 8, Grey);
    const struct {
        const char *what;
        QList<QImage> reps;
        QImage smallest, largest;
    } cases[] = {
        {"tie for the largest", {wide, tall, small}, small, wide},
        {"tie for the largest, other order", {tall, small, wide}, small, tall},
        {"tie for the smallest", {wide, wideSmall, tallSmall}, wideSmall, wide},
        {"one representation", {small}, small, small},
        {"null pictures are none", {QImage(), small, QImage()}, small, small},
        {"none", {}, QImage(), QImage()},
    };
    for (const auto &c : cases) {
        // Cache keys tell whether the very same image came back, which comparing pixels would not.
        // Copies that share data share the key, and a null image has key 0, so the empty case
        // compares correctly too.
        EXPECT_EQ(Img::smallestAvailableImageRep(c.reps).cacheKey(), c.smallest.cacheKey()) << c.what;
        EXPECT_EQ(Img::largestAvailableImageRep(c.reps).cacheKey(), c.largest.cacheKey()) << c.what;
        for (const QImage &rep : c.reps) {
            if (!rep.isNull()) {
                // Each picture is found again by its own size. This holds because no list contains
                // two pictures of equal size; a case with such a pair would need its own
                // expectation.
                EXPECT_EQ(Img::imageRepMatchingSize(c.reps, rep.size()).cacheKey(), rep.cacheKey()) << c.what;
            }
        }
        EXPECT_TRUE(Img::imageRepMatchingSize(c.reps, QSize(20, 20)).isNull()) << c.what << ": no such size";
    }
    // A list with nothing but null pictures counts as empty.
    EXPECT_TRUE(Img::smallestAvailableImageRep(QList<QImage>{QImage()}).isNull());
}

TEST(ImageRepresentations, AnIconsSizesAreItsRepresentations)
{
    QIcon icon;
    // The sizes are added out of order, 32, 16, 64, so neither the first nor the last picture
    // added is the smallest. The colours show which one was really returned.
    icon.addPixmap(QPixmap::fromImage(imgExtFilled(32, 32, Red)));
    icon.addPixmap(QPixmap::fromImage(imgExtFilled(16, 16, Green)));
    icon.addPixmap(QPixmap::fromImage(imgExtFilled(64, 64, Blue)));
    const QImage smallest = Img::smallestAvailableImageRep(icon);
    EXPECT_EQ(smallest.size(), QSize(16, 16));
    EXPECT_EQ(smallest.pixelColor(0, 0), Green);
    const QImage largest = Img::largestAvailableImageRep(icon);
    EXPECT_EQ(largest.size(), QSize(64, 64));
    EXPECT_EQ(largest.pixelColor(0, 0), Blue);
    const QImage matching = Img::imageRepMatchingSize(icon, QSize(32, 32));
    EXPECT_EQ(matching.size(), QSize(32, 32));
    EXPECT_EQ(matching.pixelColor(0, 0), Red);
    // QIcon itself would shrink a larger picture to 24 × 24 on request, so the lookup has to check
    // the sizes the icon really holds.
    EXPECT_TRUE(Img::imageRepMatchingSize(icon, QSize(24, 24)).isNull()) << "no picture scaled to a size it lacks";

    const QIcon empty;
    EXPECT_TRUE(Img::smallestAvailableImageRep(empty).isNull());
    EXPECT_TRUE(Img::largestAvailableImageRep(empty).isNull());
    EXPECT_TRUE(Img::imageRepMatchingSize(empty, QSize(16, 16)).isNull());

    const QIcon held = Img::imageWithRepresentation(imgExtFilled(12, 6, Green));
    // The icon lists exactly the one size it was given, without being squared or scaled.
    ASSERT_EQ(held.availableSizes(), QList<QSize>({QSize(12, 6)}));
    EXPECT_EQ(Img::largestAvailableImageRep(held).pixelColor(0, 0), Green);
    EXPECT_TRUE(Img::imageWithRepresentation(QImage()).isNull());
}

TEST(ImageFiles, ImageWithPathIsAThumbnailOrNothing)
{
    QTemporaryDir folder;
    // The rest of the test writes into this folder, so there is no point in going on without it.
    // It is deleted with the object at the end.
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(imgExtFilled(40, 20, Red).save(path, "PNG"));

    // Fitting 40 × 20 into 10 × 10 while keeping the proportions takes a factor of 10 / 40, which
    // gives 10 × 5.
    const QImage thumbnail = Img::imageWithPath(path, QSize(10, 10));
    EXPECT_EQ(thumbnail.size(), QSize(10, 5));
    EXPECT_TRUE(imgExtNear(thumbnail.pixelColor(5, 2), Red));
    EXPECT_EQ(Img::imageWithPath(path, QSize(100, 100)).size(), QSize(40, 20)) << "never enlarged";

    const QString text = folder.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes the buffered text to disk before the file is read back.
    file.close();
    // The name ends in .png but the contents are plain text, so this shows that a file that cannot
    // be decoded gives a null image. A missing file and an empty path do the same.
    EXPECT_TRUE(Img::imageWithPath(text, QSize(10, 10)).isNull());
    EXPECT_TRUE(Img::imageWithPath(folder.filePath(QStringLiteral("missing.png")), QSize(10, 10)).isNull());
    EXPECT_TRUE(Img::imageWithPath(QString(), QSize(10, 10)).isNull());
}

TEST(ImageIcons, DeviceAndPlaceIconsAreThere)
{
    const struct {
        QIcon icon;
        const char *what;
    } cases[] = {
        {Img::appleGenericIDiskIcon(), "remote folder"},
        {Img::appleGenericHardDiskIcon(), "hard disk"},
        {Img::appleGenericRemovableMediaIcon(), "removable media"},
        {Img::appleGenericFileServerIcon(), "file server"},
        {Img::appleGenericFolderIcon(), "folder"},
        {Img::appleComputerIcon(), "computer"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(c.icon.isNull()) << c.what;
        // An icon can be non-null and still have nothing to draw, for example when its file is
        // missing, so a pixmap is requested as well.
        EXPECT_FALSE(c.icon.pixmap(QSize(32, 32)).isNull()) << c.what;
    }
}
