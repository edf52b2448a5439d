#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// Image operations of the kit: drawing an image into a rectangle scaled to fit
// or cropped to fill, fitted copies, thumbnails, and file icons. Images are
// QImage throughout; everything runs on the main (GUI) thread.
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

} // namespace QCImageExtensions
