#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// Image operations of the kit: drawing an image into a rectangle scaled to fit
// or cropped to fill, fitted copies, thumbnails, badges, orientation,
// rotation, reflection, rounded corners, and file and device icons. Pictures
// are QImage; an image with several representations (sizes) is a QIcon.
// Everything runs on the main (GUI) thread. Positions are as the user sees
// them: "top" is the top of the picture on screen.
//
// Every operation answers a null image (or icon) for a null image, an empty
// size or a NaN measure, and never draws outside its result.
namespace QCImageExtensions {

// Fit methods of the fitting operations.
enum FitMethod {
    CropToFillCentred = 0,
    CropToFillKeepTopOrLeft = 1,     // vertical excess keeps the top, horizontal the left side
    CropToFillKeepBottomOrRight = 2, // vertical excess keeps the bottom, horizontal the right side
    ScaleToFit = 3,                  // centred, with empty margins
};

// Where an image goes and which part of it is shown.
struct FittedRects {
    QRectF destination;
    QRectF source; // in the image's own (top-down) pixel coordinates
};

// The rects of a fitting draw of an image of `imageSize` into `rect`. Methods
// other than 0-3 count as 0. The fitted size is (w, round(w / aspect)) when the
// width is fitted and (round(aspect × h), h) otherwise; the width is fitted
// when the rect is narrower than the image (method 3) or at least as wide
// (methods 0-2). Method 3 centres the fitted size in the rect and shows the
// whole image; methods 0-2 fill the rect with the part of the image the method
// keeps. Crop offsets are rounded the way bottom-up drawing measured them, from
// the image's bottom edge, then turned into top-down rows, so "top" is the
// top of the picture. Nothing (nullopt) for an empty image size or rect.
std::optional<FittedRects> fittedDrawingRects(const QSizeF &imageSize, const QRectF &rect, int method);

// Draws the image into the rect as fittedDrawingRects() says, with the
// composition mode and an opacity of `fraction` (clamped to [0, 1]), smoothly
// scaled. `flipped` tells how the painter's y axis runs: true (the usual
// case) for Qt's top-down painters, where the image is drawn as it is; false
// for a painter that the caller turned bottom-up (scaled by (1, -1)), where the
// image is flipped back about the destination's middle so it still shows
// upright. A null painter, null image or empty rect draws nothing.
void drawImageInRect(QPainter *painter, const QImage &image, const QRectF &rect, QPainter::CompositionMode mode,
                     double fraction, int method, bool flipped = true);

// A new transparent image of exactly `size` with the image drawn into it by
// the method (smooth, source over, opaque). Null for a null image or empty size.
QImage imageToFitSize(const QImage &image, const QSize &size, int method);
QImage imageScaledToFitSize(const QImage &image, const QSize &size);
QImage imageCroppedToFitSize(const QImage &image, const QSize &size);
// With `increaseSize` false and a size larger than the image in both width and
// height, the image itself; otherwise as above.
QImage imageScaledToFitSize(const QImage &image, const QSize &size, bool increaseSize);
QImage imageCroppedToFitSize(const QImage &image, const QSize &size, bool increaseSize);

// The size shrunk to fit within `max` keeping its aspect: ratio = the smaller
// of max width / width and max height / height (a side of 0 gives no limit);
// a ratio of 1 or more keeps the size, else both sides are multiplied by it
// and truncated.
QSizeF constrainSize(const QSizeF &size, const QSizeF &max);

// The rect of `size`'s aspect that covers the canvas, centred on it.
QRectF croppedDrawingRectForSize(const QSizeF &size, const QRectF &canvas);
// The rect of `size`'s aspect that fits in the canvas, centred on it; with
// `scaleDownOnly` a size smaller than the canvas keeps its size. An empty size
// gives an empty rect at the canvas's centre.
QRectF scaledDrawingRectForSize(const QSizeF &size, const QRectF &canvas, bool scaleDownOnly);

// A new image of constrainSize(image size, size) with the whole image drawn
// into it smoothly. Never larger than the image. Null for a null image.
QImage thumbnailWithSize(const QImage &image, const QSize &size);

// The icon of files with the path's extension, at its largest size: the
// theme icon of the extension's MIME type, else the type's generic theme icon,
// else the platform's plain file icon. Not cached.
QImage fileExtensionIconForPath(const QString &path);
// The icon of the file at the path, cached by path for the process: a missing
// path gives the extension icon (not cached, so the file's own icon is used
// once it exists); an image file that loads gives the image itself; anything
// else the platform's icon for the file.
QImage fileSystemIconForPath(const QString &path);
// The icon of a file type (an extension such as "pdf", any case) at the size
// of the code: 0 → 16, 1 → 32, 2 → 64, 3 → 128 pixels square at most. Null
// for another code or when there is no icon. Cached per size by the
// lower-cased type.
QImage imageForFileType(const QString &type, int sizeCode);

// The picture file at the path made into thumbnailWithSize(size). Null when
// the file cannot be read as a picture.
QImage imageWithPath(const QString &path, const QSize &size);

// Icons of the desktop theme for devices and places ("folder-remote",
// "drive-harddisk", "drive-removable-media", "network-server", "folder",
// "computer"), else the application style's standard icon of the kind. Null
// without a widget application to ask.
QIcon appleGenericIDiskIcon();
QIcon appleGenericHardDiskIcon();
QIcon appleGenericRemovableMediaIcon();
QIcon appleGenericFileServerIcon();
QIcon appleGenericFolderIcon();
QIcon appleComputerIcon();

// Drawing into new images and into painters.

// Draws the image whole, centred in the rect, with the composition mode and
// an opacity of `fraction` (clamped to [0, 1]). An image wider or taller than
// the rect is first scaled to fit the rect's size.
void drawInCenterOfRect(QPainter *painter, const QImage &image, const QRectF &rect, QPainter::CompositionMode mode,
                        double fraction);
// A new transparent image of `size` with the image drawn unscaled at its
// centre, or at the right edge and centred vertically.
QImage imageDrawnInCenterOfSize(const QImage &image, const QSize &size);
QImage imageDrawnToRightOfSize(const QImage &image, const QSize &size);
// A copy of the image clipped to a rounded rect of its size with corner
// `radius` (at most half the shorter side; below 0 counts as 0). The clip's
// edge is antialiased.
QImage imageWithRoundedCorners(const QImage &image, double radius);
// A new image of the same size with the image turned clockwise by `degrees`
// about its centre; what falls outside is cut, the uncovered corners are
// transparent.
QImage imageRotatedByDegrees(const QImage &image, double degrees);
// The image upside down, as a reflection below it: at half opacity at its
// top row, fading to clear `fraction` of its height down, clear below (a fraction
// at or below 0 gives a clear image of the same size).
QImage reflectionImage(const QImage &image, double fraction);
// The image as a picture with EXIF orientation `orientation` is shown: 1 as
// it is, 2 mirrored left to right, 3 turned by 180 degrees, 4 mirrored top to
// bottom, 5 mirrored along its main diagonal, 6 turned 90 degrees clockwise,
// 7 mirrored along the other diagonal, 8 turned 90 degrees anticlockwise.
// Above 4 the result is as high as the image is wide and as wide as it is
// high. Other values give an unchanged copy.
QImage imageForOrientation(const QImage &image, int orientation);

// Corners a badge goes in.
enum BadgeLocation {
    BadgeTopLeft = 0,
    BadgeBottomLeft = 1,
    BadgeTopRight = 2,
    BadgeBottomRight = 3,
};
// A copy of the image with the badge drawn whole, scaled to `badgeSize`, in
// the corner `location`. Another location, a null badge or an empty badge
// size draws no badge.
QImage putBadge(const QImage &image, const QImage &badge, int location, const QSize &badgeSize);

// A new image of `size` filled with the colour (an invalid colour gives null).
QImage imageWithColor(const QColor &color, const QSize &size);
// A new image of `size` filled with the colour, whose inner rect (inset by
// `bezelThickness`) is cleared, framed by a one-pixel line of 20% white. A
// thickness below 0 counts as 0.
QImage borderImageOfSize(const QSize &size, const QColor &color, double bezelThickness);

// Representations: the pictures of one image at its several sizes.

// The first picture of exactly `size`, else null.
QImage imageRepMatchingSize(const QList<QImage> &representations, const QSize &size);
// The picture of the smallest area, the first of equal ones; null without
// pictures.
QImage smallestAvailableImageRep(const QList<QImage> &representations);
// The picture of the largest area, the first of equal ones; null when none
// has an area above 0.
QImage largestAvailableImageRep(const QList<QImage> &representations);

// The same for an icon's available sizes, each answered by the icon's
// picture at that size. Qt's icon keeps one picture per size, and of two
// sizes of equal area (16 × 32 and 32 × 16) draws from the one added later:
// where that matters, ask with the pictures themselves.
QImage imageRepMatchingSize(const QIcon &icon, const QSize &size);
QImage smallestAvailableImageRep(const QIcon &icon);
QImage largestAvailableImageRep(const QIcon &icon);

// An icon of the picture's size holding it (null for a null picture).
QIcon imageWithRepresentation(const QImage &representation);

} // namespace QCImageExtensions
