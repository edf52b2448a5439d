#include "interfacekit/QCImageExtensions.h"

#include "platform/SingletonRegistry.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSet>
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
constexpr std::array<int, 4> FileTypeIconSides = {16, 32, 64, 128};

// Icon by full path; emptied between tests through the registry.
QHash<QString, QImage> &fileSystemIconsCache()
{
    static QHash<QString, QImage> cache;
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
    return caches[static_cast<size_t>(sizeCode)];
}

const QSet<QString> &readableImageSuffixes()
{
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
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

// The icon drawn at `side` pixels square at most, or at its largest size when
// `side` is 0.
QImage iconImage(const QIcon &icon, int side = 0)
{
    if (icon.isNull())
        return QImage();
    QSize size(side, side);
    if (side <= 0) {
        size = QSize();
        for (const QSize &available : icon.availableSizes()) {
            if (!size.isValid() || available.width() * available.height() > size.width() * size.height())
                size = available;
        }
        // Scalable icons report no sizes.
        if (!size.isValid() || size.isEmpty())
            size = QSize(128, 128);
        size = size.boundedTo(QSize(MaximumIconSide, MaximumIconSide));
    }
    return icon.pixmap(size, 1.0).toImage();
}

bool positive(double value)
{
    return value > 0.0 && std::isfinite(value);
}

} // namespace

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
    const bool fitWidth = method == ScaleToFit ? rectAspect < aspect : rectAspect >= aspect;
    const double fittedWidth = fitWidth ? w : std::round(aspect * h);
    const double fittedHeight = fitWidth ? std::round(w * (1.0 / aspect)) : h;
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
    case CropToFillKeepTopOrLeft:
        if (fitWidth)
            offsetY = std::round(fittedHeight - h);
        break;
    case CropToFillKeepBottomOrRight:
        if (!fitWidth)
            offsetX = std::round(fittedWidth - w);
        break;
    default:
        break;
    }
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
    painter->save();
    painter->setCompositionMode(mode);
    painter->setOpacity(std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!flipped) {
        // The painter runs bottom-up: mirror the destination about its middle
        // so the picture's top row lands at the top on screen.
        const QRectF &d = rects->destination;
        QTransform mirror;
        mirror.translate(0.0, d.height() + 2.0 * d.y());
        mirror.scale(1.0, -1.0);
        painter->setTransform(mirror, true);
    }
    painter->drawImage(rects->destination, image, rects->source);
    painter->restore();
}

QImage imageToFitSize(const QImage &image, const QSize &size, int method)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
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
    if (!increaseSize && size.width() > image.width() && size.height() > image.height())
        return image;
    return imageScaledToFitSize(image, size);
}

QImage imageCroppedToFitSize(const QImage &image, const QSize &size, bool increaseSize)
{
    if (!increaseSize && size.width() > image.width() && size.height() > image.height())
        return image;
    return imageCroppedToFitSize(image, size);
}

QSizeF constrainSize(const QSizeF &size, const QSizeF &max)
{
    double ratio = std::numeric_limits<double>::infinity();
    if (size.width() > 0.0)
        ratio = std::min(ratio, max.width() / size.width());
    if (size.height() > 0.0)
        ratio = std::min(ratio, max.height() / size.height());
    if (std::isnan(ratio) || ratio >= 1.0)
        return size;
    ratio = std::max(ratio, 0.0);
    return QSizeF(std::trunc(size.width() * ratio), std::trunc(size.height() * ratio));
}

QRectF croppedDrawingRectForSize(const QSizeF &size, const QRectF &canvas)
{
    if (!positive(size.width()) || !positive(size.height()))
        return QRectF(canvas.center(), QSizeF(0.0, 0.0));
    const double scale = std::max(canvas.width() / size.width(), canvas.height() / size.height());
    const QSizeF scaled = size * scale;
    return QRectF(canvas.center().x() - scaled.width() / 2.0, canvas.center().y() - scaled.height() / 2.0,
                  scaled.width(), scaled.height());
}

QRectF scaledDrawingRectForSize(const QSizeF &size, const QRectF &canvas, bool scaleDownOnly)
{
    if (!positive(size.width()) || !positive(size.height()))
        return QRectF(canvas.center(), QSizeF(0.0, 0.0));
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
    if (target.isEmpty())
        return QImage();
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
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
    if (path.isEmpty() || !info.exists())
        return fileExtensionIconForPath(path);
    QImage image;
    if (info.isFile() && readableImageSuffixes().contains(info.suffix().toLower()))
        image = QImage(path);
    if (image.isNull())
        image = iconImage(QFileIconProvider().icon(info));
    if (!image.isNull())
        cache.insert(path, image);
    return image;
}

QImage imageForFileType(const QString &type, int sizeCode)
{
    if (sizeCode < 0 || sizeCode >= static_cast<int>(FileTypeIconSides.size()))
        return QImage();
    const int side = FileTypeIconSides[static_cast<size_t>(sizeCode)];
    const QString key = type.toLower();
    QHash<QString, QImage> &cache = fileTypeIconsCache(sizeCode);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    const QImage image = thumbnailWithSize(iconImage(iconForFileType(QStringLiteral("file.") + key), side),
                                           QSize(side, side));
    if (!image.isNull())
        cache.insert(key, image);
    return image;
}

} // namespace QCImageExtensions
