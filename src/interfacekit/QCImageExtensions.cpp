/*
 * Fits pictures into rects, finds and caches file and device icons, draws altered copies of images
 * and picks representations by size. Scaled drawing runs through fittedDrawingRects(), which
 * computes source and destination, and drawImageInRect(), which paints them; the fit-size
 * functions wrap both around a transparent canvas of the exact size asked for. Thumbnails go
 * through constrainSize() instead and come out without margins. Icons become images in
 * iconImage(), and the results for paths and file types stay in static tables until a registered
 * reset empties them.
 */
#include "interfacekit/QCImageExtensions.h"

#include "platform/SingletonRegistry.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace QCImageExtensions {

namespace {

// Icons larger than this are drawn at this size: plenty for any cell, and it
// keeps cached icons small.
constexpr int MaximumIconSide = 512;
// Indexed by size code, so code 2 means 64 pixels. The number of type caches and the range check
// in imageForFileType() both follow this array's length.
constexpr std::array<int, 4> FileTypeIconSides = {16, 32, 64, 128};

// Icon by full path; emptied between tests through the registry.
QHash<QString, QImage> &fileSystemIconsCache()
{
    static QHash<QString, QImage> cache;
    // The reset empties the table but leaves the object in place, so references returned earlier
    // stay valid.
    SingletonRegistry::registerResetOnce(&cache, [] { cache.clear(); });
    return cache;
}

// Icon by lower-cased file type, one table per size code.
QHash<QString, QImage> &fileTypeIconsCache(int sizeCode)
{
    static std::array<QHash<QString, QImage>, FileTypeIconSides.size()> caches;
    SingletonRegistry::registerResetOnce(&caches, [] {
        for (QHash<QString, QImage> &cache : caches)
            cache.clear();
    });
    // The index is not checked here; imageForFileType() rejects codes out of range before it
    // calls.
    return caches[static_cast<size_t>(sizeCode)];
}

const QSet<QString> &readableImageSuffixes()
{
    // Built by the lambda on the first call only. The entries are lower-cased, so a suffix must be
    // lower-cased too before it is looked up.
    static const QSet<QString> suffixes = [] {
        QSet<QString> result;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            result.insert(QString::fromLatin1(format).toLower());
        return result;
    }();
    return suffixes;
}

QIcon iconForFileType(const QString &path)
{
    static const QMimeDatabase database;
    // MatchExtension looks at the name alone, so the file need not exist and imageForFileType()
    // can ask with a made-up name.
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // A theme may lack the exact type's icon, so the search widens to the type's generic family
    // and then to the provider's plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

// A transparent image of `size` to draw a result into.
QImage imageExtBlankImage(const QSize &size)
{
    // A new QImage starts with uninitialised pixels, so it must be filled before anything is
    // blended onto it.
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    return result;
}

// The index of the size of the smallest (or largest) area among `sizes`, the
// first of equal ones; -1 when none qualifies (the largest must have an area
// above 0).
qsizetype imageExtIndexOfExtremeArea(const QList<QSize> &sizes, bool largest)
{
    qsizetype found = -1;
    qint64 foundArea = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // Widening before the multiplication avoids int overflow: 50000 x 50000 is 2.5 billion.
        const qint64 area = qint64(sizes.at(i).width()) * qint64(sizes.at(i).height());
        // The comparisons are strict, so a later equal area does not replace an earlier one: for
        // 16x16, 32x32, 32x32 the largest search returns index 1.
        if (largest ? area > foundArea : (found < 0 || area < foundArea)) {
            found = i;
            foundArea = area;
        }
    }
    return found;
}

// The icon drawn at `side` pixels square at most, or at its largest size when
// `side` is 0.
QImage iconImage(const QIcon &icon, int side = 0)
{
    if (icon.isNull())
        return QImage();
    QSize size(side, side);
    if (side <= 0) {
        const QList<QSize> sizes = icon.availableSizes();
        const qsizetype largest = imageExtIndexOfExtremeArea(sizes, true);
        // Scalable icons report no sizes.
        size = largest < 0 ? QSize(128, 128) : sizes.at(largest);
        // The cap applies only to a size chosen here, so a 1024x1024 icon is drawn at 512x512; an
        // explicit side is used unchanged.
        size = size.boundedTo(QSize(MaximumIconSide, MaximumIconSide));
    }
    // A device pixel ratio of 1.0 keeps the result in plain pixels, so it does not grow on
    // high-density screens.
    return icon.pixmap(size, 1.0).toImage();
}

bool positive(double value)
{
    // NaN fails the first comparison and infinity the second, so both are refused along with zero
    // and negative values.
    return value > 0.0 && std::isfinite(value);
}

// The theme's icon of the name, else the style's standard icon.
QIcon imageExtDeviceIcon(const QString &themeName, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(themeName);
    // Styles need a QApplication. Under a plainer application object the cast gives null and the
    // icon may stay null.
    if (icon.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

// The representations that hold a picture (null ones are none).
QList<QImage> imageExtPicturesOf(const QList<QImage> &representations)
{
    // Null images have size 0x0 and would win the search for the smallest area, so they are
    // dropped first.
    QList<QImage> pictures;
    for (const QImage &representation : representations) {
        if (!representation.isNull())
            pictures.append(representation);
    }
    return pictures;
}

QList<QSize> imageExtSizesOf(const QList<QImage> &images)
{
    QList<QSize> sizes;
    sizes.reserve(images.size());
    for (const QImage &image : images)
        sizes.append(image.size());
    return sizes;
}

QImage imageExtRepresentation(const QIcon &icon, const QSize &size)
{
    return icon.pixmap(size, 1.0).toImage();
}

} // namespace

// Decides which part of the picture is shown and where. Fitting keeps the whole picture and
// shrinks the destination; cropping keeps the whole destination and shrinks the source. A side
// that is zero, negative, NaN or infinite gives no rects, and a method outside the range is
// treated as centred cropping.
std::optional<FittedRects> fittedDrawingRects(const QSizeF &imageSize, const QRectF &rect, int method)
{
    const double iw = imageSize.width();
    const double ih = imageSize.height();
    const double w = rect.width();
    const double h = rect.height();
    if (!positive(iw) || !positive(ih) || !positive(w) || !positive(h))
        return std::nullopt;
    if (method < CropToFillCentred || method > ScaleToFit)
        method = CropToFillCentred;

    const double aspect = iw / ih;
    const double rectAspect = w / h;
    // Picks the side that matches the rect exactly; the other follows from the aspect. A 400x200
    // picture in a 100x100 rect has aspects 2 and 1: fitting matches the width and gives 100x50,
    // cropping matches the height and gives 200x100.
    const bool fitWidth = method == ScaleToFit ? rectAspect < aspect : rectAspect >= aspect;
    const double fittedWidth = fitWidth ? w : std::round(aspect * h);
    const double fittedHeight = fitWidth ? std::round(w * (1.0 / aspect)) : h;
    // Rounding can bring a very thin picture to zero: 1000x1 fitted into 100x100 would be 0.1
    // high.
    if (fittedWidth <= 0.0 || fittedHeight <= 0.0)
        return std::nullopt;

    if (method == ScaleToFit) {
        return FittedRects {QRectF(rect.x() + (w - fittedWidth) * 0.5, rect.y() + (h - fittedHeight) * 0.5,
                                   fittedWidth, fittedHeight),
                            QRectF(0.0, 0.0, iw, ih)};
    }

    // Offsets into the fitted size, the vertical one measured up from the
    // picture's bottom edge.
    double offsetX = 0.0;
    double offsetY = 0.0;
    switch (method) {
    case CropToFillCentred:
        offsetX = std::round((fittedWidth - w) * 0.5);
        offsetY = std::round((fittedHeight - h) * 0.5);
        break;
    // When the width matches, only the height overflows. A 100x200 picture in a 100x100 rect gets
    // offsetY 100, which becomes a topDownY of 0 below, so its top half shows. When the height
    // matches, offsetX 0 already keeps the left side.
    case CropToFillKeepTopOrLeft:
        if (fitWidth)
            offsetY = std::round(fittedHeight - h);
        break;
    // Vertical offsets count up from the bottom, so 0 already keeps the bottom; only a sideways
    // overflow needs an offset.
    case CropToFillKeepBottomOrRight:
        if (!fitWidth)
            offsetX = std::round(fittedWidth - w);
        break;
    default:
        break;
    }
    // Dividing by the scale turns fitted units back into image pixels. For 400x200 cropped centred
    // into 100x100 the scale is 0.5 and offsetX is 50, so the source starts at x = 100 and
    // measures 200x200.
    const double scale = fittedHeight / ih;
    // The image's rows run top-down: the shown band starts (fitted height -
    // rect height - offset) below the picture's top edge.
    const double topDownY = fittedHeight - h - offsetY;
    return FittedRects {rect, QRectF(offsetX / scale, topDownY / scale, w / scale, h / scale)};
}

void drawImageInRect(QPainter *painter, const QImage &image, const QRectF &rect, QPainter::CompositionMode mode,
                     double fraction, int method, bool flipped)
{
    if (!painter || image.isNull())
        return;
    const std::optional<FittedRects> rects = fittedDrawingRects(QSizeF(image.size()), rect, method);
    if (!rects)
        return;
    // The mode, opacity, hint and transform set below are undone by restore(), so the caller's
    // painter keeps its own state.
    painter->save();
    painter->setCompositionMode(mode);
    // std::clamp() would pass NaN through, so NaN is caught first and drawn as fully opaque.
    painter->setOpacity(std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!flipped) {
        // The painter runs bottom-up: mirror the destination about its middle
        // so the picture's top row lands at the top on screen.
        const QRectF &d = rects->destination;
        QTransform mirror;
        // Maps y to height + 2 * top - y. For a destination at y 10 with height 50 the shift is
        // 70, so 10 and 60 change places and the rect covers the same area.
        mirror.translate(0.0, d.height() + 2.0 * d.y());
        mirror.scale(1.0, -1.0);
        // Passing true combines the mirror with the caller's transform instead of replacing it.
        painter->setTransform(mirror, true);
    }
    painter->drawImage(rects->destination, image, rects->source);
    painter->restore();
}

QImage imageToFitSize(const QImage &image, const QSize &size, int method)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    // The painter of a QImage runs top-down, so flipped is true and no mirroring takes place. Any
    // margins left by fitting stay transparent.
    drawImageInRect(&painter, image, QRectF(QPointF(0.0, 0.0), QSizeF(size)), QPainter::CompositionMode_SourceOver, 1.0,
                    method, true);
    painter.end();
    return result;
}

QImage imageScaledToFitSize(const QImage &image, const QSize &size)
{
    return imageToFitSize(image, size, ScaleToFit);
}

QImage imageCroppedToFitSize(const QImage &image, const QSize &size)
{
    return imageToFitSize(image, size, CropToFillCentred);
}

QImage imageScaledToFitSize(const QImage &image, const QSize &size, bool increaseSize)
{
    // Both sides must be larger for the image to come back as it is, in its own size and without
    // padding. A 50x50 image asked for at 100x40 is still scaled, to 40x40 centred on a 100x40
    // canvas.
    if (!increaseSize && size.width() > image.width() && size.height() > image.height())
        return image;
    return imageScaledToFitSize(image, size);
}

QImage imageCroppedToFitSize(const QImage &image, const QSize &size, bool increaseSize)
{
    // Here too the untouched image keeps its own size, so the result can be smaller than the size
    // asked for.
    if (!increaseSize && size.width() > image.width() && size.height() > image.height())
        return image;
    return imageCroppedToFitSize(image, size);
}

QSizeF constrainSize(const QSizeF &size, const QSizeF &max)
{
    // Infinity stands for no limit yet. A size without a positive side leaves it there and is
    // returned unchanged.
    double ratio = std::numeric_limits<double>::infinity();
    if (size.width() > 0.0)
        ratio = std::min(ratio, max.width() / size.width());
    if (size.height() > 0.0)
        ratio = std::min(ratio, max.height() / size.height());
    if (std::isnan(ratio) || ratio >= 1.0)
        return size;
    // Only shrinking gets this far. A negative maximum is raised to ratio 0, giving an empty size.
    // For 400x150 within 100x100 the ratio is 0.25, and 37.5 is cut to give 100x37, so the result
    // never exceeds the maximum through rounding.
    ratio = std::max(ratio, 0.0);
    return QSizeF(std::trunc(size.width() * ratio), std::trunc(size.height() * ratio));
}

QRectF croppedDrawingRectForSize(const QSizeF &size, const QRectF &canvas)
{
    // A size that cannot be scaled gives an empty rect at the canvas centre, which also keeps the
    // divisions below away from zero.
    if (!positive(size.width()) || !positive(size.height()))
        return QRectF(canvas.center(), QSizeF(0.0, 0.0));
    // The larger ratio covers the canvas and lets the rest hang over. A 400x200 size on a 100x100
    // canvas at the origin scales by 0.5 to 200x100, starting at x = -50.
    const double scale = std::max(canvas.width() / size.width(), canvas.height() / size.height());
    const QSizeF scaled = size * scale;
    return QRectF(canvas.center().x() - scaled.width() / 2.0, canvas.center().y() - scaled.height() / 2.0,
                  scaled.width(), scaled.height());
}

QRectF scaledDrawingRectForSize(const QSizeF &size, const QRectF &canvas, bool scaleDownOnly)
{
    if (!positive(size.width()) || !positive(size.height()))
        return QRectF(canvas.center(), QSizeF(0.0, 0.0));
    // The smaller ratio keeps everything inside: the same 400x200 size becomes 100x50, starting at
    // y = 25.
    double scale = std::min(canvas.width() / size.width(), canvas.height() / size.height());
    if (scaleDownOnly && scale > 1.0)
        scale = 1.0;
    const QSizeF scaled = size * scale;
    return QRectF(canvas.center().x() - scaled.width() / 2.0, canvas.center().y() - scaled.height() / 2.0,
                  scaled.width(), scaled.height());
}

QImage thumbnailWithSize(const QImage &image, const QSize &size)
{
    if (image.isNull())
        return QImage();
    const QSize target = constrainSize(QSizeF(image.size()), QSizeF(size)).toSize();
    // Truncation can leave a thin image with an empty side: 1000x5 within 100x100 becomes 100x0,
    // and the result is null.
    if (target.isEmpty())
        return QImage();
    QImage result = imageExtBlankImage(target);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(QPointF(0.0, 0.0), QSizeF(target)), image);
    painter.end();
    return result;
}

QImage fileExtensionIconForPath(const QString &path)
{
    return iconImage(iconForFileType(path));
}

QImage fileSystemIconForPath(const QString &path)
{
    QHash<QString, QImage> &cache = fileSystemIconsCache();
    const auto cached = cache.constFind(path);
    if (cached != cache.constEnd())
        return *cached;
    const QFileInfo info(path);
    // This returns before the insert below, so the icon of a missing file is not cached under its
    // path and a file created there later gets its own.
    if (path.isEmpty() || !info.exists())
        return fileExtensionIconForPath(path);
    QImage image;
    // A readable picture serves as its own icon, at full size. The suffix is only a hint: if
    // loading fails the image stays null and the provider's icon is used.
    if (info.isFile() && readableImageSuffixes().contains(info.suffix().toLower()))
        image = QImage(path);
    if (image.isNull())
        image = iconImage(QFileIconProvider().icon(info));
    // Null results are not stored, so the next call tries again.
    if (!image.isNull())
        cache.insert(path, image);
    return image;
}

QImage imageForFileType(const QString &type, int sizeCode)
{
    if (sizeCode < 0 || sizeCode >= static_cast<int>(FileTypeIconSides.size()))
        return QImage();
    const int side = FileTypeIconSides[static_cast<size_t>(sizeCode)];
    // Lower-casing lets PDF and pdf share one entry; the key then forms the name file.pdf, whose
    // extension selects the type.
    const QString key = type.toLower();
    QHash<QString, QImage> &cache = fileTypeIconsCache(sizeCode);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    // thumbnailWithSize() only shrinks, so an icon smaller than the side asked for keeps its size.
    const QImage image = thumbnailWithSize(iconImage(iconForFileType(QStringLiteral("file.") + key), side),
                                           QSize(side, side));
    if (!image.isNull())
        cache.insert(key, image);
    return image;
}

QImage imageWithPath(const QString &path, const QSize &size)
{
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    // The pixels are returned as stored, without applying any orientation recorded in the file;
    // imageForOrientation() does that as a separate step.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    return thumbnailWithSize(image, size);
}

QIcon appleGenericIDiskIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder-remote"));
    // The folder icon is tried before the helper's own two steps, so three sources are asked in
    // turn.
    return icon.isNull() ? imageExtDeviceIcon(QStringLiteral("network-server"), QStyle::SP_DriveNetIcon) : icon;
}

QIcon appleGenericHardDiskIcon()
{
    return imageExtDeviceIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon);
}

QIcon appleGenericRemovableMediaIcon()
{
    return imageExtDeviceIcon(QStringLiteral("drive-removable-media"), QStyle::SP_DriveFDIcon);
}

QIcon appleGenericFileServerIcon()
{
    return imageExtDeviceIcon(QStringLiteral("network-server"), QStyle::SP_DriveNetIcon);
}

QIcon appleGenericFolderIcon()
{
    return imageExtDeviceIcon(QStringLiteral("folder"), QStyle::SP_DirIcon);
}

QIcon appleComputerIcon()
{
    return imageExtDeviceIcon(QStringLiteral("computer"), QStyle::SP_ComputerIcon);
}

void drawInCenterOfRect(QPainter *painter, const QImage &image, const QRectF &rect, QPainter::CompositionMode mode,
                        double fraction)
{
    if (!painter || image.isNull() || !positive(rect.width()) || !positive(rect.height()))
        return;
    QImage drawn = image;
    // Only a picture too large for the rect is scaled; a smaller one is drawn at its own size.
    if (image.width() > rect.width() || image.height() > rect.height()) {
        // A rect side below 1 would truncate to 0 and give a null image, so each side is kept at 1
        // or more.
        const QSize fitted(std::max(1, int(rect.width())), std::max(1, int(rect.height())));
        drawn = imageScaledToFitSize(image, fitted);
        if (drawn.isNull())
            return;
    }
    painter->save();
    painter->setCompositionMode(mode);
    painter->setOpacity(std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0));
    painter->drawImage(QPointF(rect.x() + (rect.width() - drawn.width()) / 2.0,
                               rect.y() + (rect.height() - drawn.height()) / 2.0),
                       drawn);
    painter->restore();
}

QImage imageDrawnInCenterOfSize(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    // An image larger than the canvas gets negative offsets: at 200 wide on a canvas 100 wide it
    // starts at x = -50, so its middle shows and both edges are cut.
    painter.drawImage(QPointF((size.width() - image.width()) / 2.0, (size.height() - image.height()) / 2.0), image);
    painter.end();
    return result;
}

QImage imageDrawnToRightOfSize(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    // The right edges line up, so an image that is too wide loses pixels on its left.
    painter.drawImage(QPointF(size.width() - image.width(), (size.height() - image.height()) / 2.0), image);
    painter.end();
    return result;
}

QImage imageWithRoundedCorners(const QImage &image, double radius)
{
    if (image.isNull() || std::isnan(radius))
        return QImage();
    // Half the shorter side is the largest radius the corners can share: a 100x40 image is limited
    // to 20, which makes its short ends semicircles.
    const double limit = std::min(image.width(), image.height()) / 2.0;
    const double r = std::clamp(radius, 0.0, limit);
    QImage result = imageExtBlankImage(image.size());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(result.rect()), r, r);
    // Filling the path with the image as a brush lets antialiasing smooth the corners, and since
    // both start at the origin the pixels stay in place.
    painter.fillPath(clip, QBrush(image));
    painter.end();
    return result;
}

QImage imageRotatedByDegrees(const QImage &image, double degrees)
{
    if (image.isNull() || !std::isfinite(degrees))
        return QImage();
    // The canvas keeps the image's size, so at 45 degrees the picture's corners are cut off.
    QImage result = imageExtBlankImage(image.size());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moving the origin to the centre, rotating and moving back turns the picture about its middle
    // instead of its top-left corner.
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    // With y growing downward a positive angle turns clockwise on screen.
    painter.translate(centre);
    painter.rotate(std::fmod(degrees, 360.0));
    painter.translate(-centre);
    painter.drawImage(QPointF(0.0, 0.0), image);
    painter.end();
    return result;
}

QImage reflectionImage(const QImage &image, double fraction)
{
    if (image.isNull() || std::isnan(fraction))
        return QImage();
    QImage result = imageExtBlankImage(image.size());
    // The upper cap turns an infinite fraction into a finite height, and negative fractions become
    // 0, which returns a fully transparent image. A 200-pixel-high image with fraction 0.25 fades
    // out over 50 rows.
    const double fadeHeight = std::max(0.0, image.height() * std::min(fraction, 1e6));
    if (fadeHeight <= 0.0)
        return result;
    QPainter painter(&result);
    // The mask: half-opaque white at the top edge, clear `fadeHeight` down.
    QLinearGradient fade(0.0, 0.0, 0.0, fadeHeight);
    // Only the alpha matters: SourceIn later replaces the white with the picture's pixels,
    // weakened by this alpha.
    fade.setColorAt(0.0, QColor::fromRgbF(1.0, 1.0, 1.0, 0.5));
    fade.setColorAt(1.0, QColor::fromRgbF(1.0, 1.0, 1.0, 0.0));
    painter.fillRect(QRectF(0.0, 0.0, image.width(), std::min<double>(fadeHeight, image.height())), fade);
    // The picture upside down, kept only where the mask is.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Maps y to height - y, so the picture's bottom row comes out at the top, where the mask is
    // strongest.
    painter.setTransform(QTransform(1.0, 0.0, 0.0, -1.0, 0.0, image.height()));
    painter.drawImage(QPointF(0.0, 0.0), image);
    painter.end();
    return result;
}

QImage imageForOrientation(const QImage &image, int orientation)
{
    if (image.isNull())
        return QImage();
    // Value 1 and anything outside 1 to 8 mean no change, so a plain copy is returned.
    if (orientation < 2 || orientation > 8)
        return image.copy();
    const double w = image.width();
    const double h = image.height();
    // Where the picture's point (x, y) goes: x' = m11 x + m21 y + dx,
    // y' = m12 x + m22 y + dy.
    QTransform transform;
    // The shifts bring turned or mirrored points back into positive coordinates. Case 6 sends (x,
    // y) to (h - y, x): in a 300x200 picture the top-left corner moves to (200, 0), the new top
    // right, which is a clockwise quarter turn. After the range check the default case can only be
    // 8.
    switch (orientation) {
    case 2: transform = QTransform(-1.0, 0.0, 0.0, 1.0, w, 0.0); break;
    case 3: transform = QTransform(-1.0, 0.0, 0.0, -1.0, w, h); break;
    case 4: transform = QTransform(1.0, 0.0, 0.0, -1.0, 0.0, h); break;
    case 5: transform = QTransform(0.0, 1.0, 1.0, 0.0, 0.0, 0.0); break;
    case 6: transform = QTransform(0.0, 1.0, -1.0, 0.0, h, 0.0); break;
    case 7: transform = QTransform(0.0, -1.0, -1.0, 0.0, h, w); break;
    default: transform = QTransform(0.0, -1.0, 1.0, 0.0, 0.0, w); break;
    }
    // Values 5 to 8 swap the axes, so 300x200 becomes 200x300.
    const QSize size = orientation > 4 ? QSize(image.height(), image.width()) : image.size();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setTransform(transform);
    painter.drawImage(QPointF(0.0, 0.0), image);
    painter.end();
    return result;
}

QImage putBadge(const QImage &image, const QImage &badge, int location, const QSize &badgeSize)
{
    if (image.isNull())
        return QImage();
    // Drawing on the copy leaves the caller's image as it is.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (badge.isNull() || badgeSize.isEmpty())
        return result;
    // With a 100x100 image and a 32x32 badge both are 68. A badge larger than the image makes them
    // negative, and it is cut at the opposite edge.
    const int right = image.width() - badgeSize.width();
    const int bottom = image.height() - badgeSize.height();
    QPoint origin;
    switch (location) {
    case BadgeTopLeft: origin = QPoint(0, 0); break;
    case BadgeBottomLeft: origin = QPoint(0, bottom); break;
    case BadgeTopRight: origin = QPoint(right, 0); break;
    case BadgeBottomRight: origin = QPoint(right, bottom); break;
    // An unknown location returns the converted copy without a badge.
    default: return result;
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(origin, badgeSize), badge);
    painter.end();
    return result;
}

QImage imageWithColor(const QColor &color, const QSize &size)
{
    if (!color.isValid() || size.isEmpty())
        return QImage();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

QImage borderImageOfSize(const QSize &size, const QColor &color, double bezelThickness)
{
    if (!color.isValid() || size.isEmpty() || std::isnan(bezelThickness))
        return QImage();
    QImage result = imageExtBlankImage(size);
    QPainter painter(&result);
    painter.fillRect(result.rect(), color);
    // Limiting the thickness to the longer side keeps an infinite value finite. On a 100x50 image
    // a thickness of 5 leaves a 90x40 opening, while 25 or more leaves none and the image stays
    // filled.
    const double t = std::max(0.0, std::min(bezelThickness, double(std::max(size.width(), size.height()))));
    const QRectF inner = QRectF(result.rect()).adjusted(t, t, -t, -t);
    if (inner.width() > 0.0 && inner.height() > 0.0) {
        // Clear erases the middle back to transparent, whatever the fill colour. The mode must
        // return to SourceOver before the frame is drawn, or the pen would erase as well.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(inner, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // A one-pixel frame just inside the image's edge.
    painter.setPen(QPen(QColor::fromRgbF(0.2, 0.2, 0.2), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(result.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.end();
    return result;
}

QImage imageRepMatchingSize(const QList<QImage> &representations, const QSize &size)
{
    // Only an exact size counts, and the first match wins when several are equal.
    for (const QImage &representation : representations) {
        if (!representation.isNull() && representation.size() == size)
            return representation;
    }
    return QImage();
}

QImage smallestAvailableImageRep(const QList<QImage> &representations)
{
    const QList<QImage> pictures = imageExtPicturesOf(representations);
    const qsizetype index = imageExtIndexOfExtremeArea(imageExtSizesOf(pictures), false);
    // The index belongs to the filtered list, so it must be read from pictures and not from
    // representations.
    return index < 0 ? QImage() : pictures.at(index);
}

QImage largestAvailableImageRep(const QList<QImage> &representations)
{
    const QList<QImage> pictures = imageExtPicturesOf(representations);
    const qsizetype index = imageExtIndexOfExtremeArea(imageExtSizesOf(pictures), true);
    return index < 0 ? QImage() : pictures.at(index);
}

QImage imageRepMatchingSize(const QIcon &icon, const QSize &size)
{
    if (icon.isNull() || size.isEmpty())
        return QImage();
    const QList<QSize> sizes = icon.availableSizes();
    // pixmap() could answer another size with a scaled picture, so the size must be listed first.
    // An icon that reports no sizes therefore gives a null image.
    return sizes.contains(size) ? imageExtRepresentation(icon, size) : QImage();
}

QImage smallestAvailableImageRep(const QIcon &icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    // With no reported sizes the index is -1 and the result is null, unlike iconImage(), which
    // falls back to 128x128.
    const qsizetype index = imageExtIndexOfExtremeArea(sizes, false);
    return index < 0 ? QImage() : imageExtRepresentation(icon, sizes.at(index));
}

QImage largestAvailableImageRep(const QIcon &icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    const qsizetype index = imageExtIndexOfExtremeArea(sizes, true);
    return index < 0 ? QImage() : imageExtRepresentation(icon, sizes.at(index));
}

QIcon imageWithRepresentation(const QImage &representation)
{
    if (representation.isNull())
        return QIcon();
    QIcon icon;
    // QPixmap needs a running GUI application, unlike the helpers that work on QImage alone.
    icon.addPixmap(QPixmap::fromImage(representation));
    return icon;
}

} // namespace QCImageExtensions
