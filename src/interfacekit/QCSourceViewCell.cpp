/*
 * Lays out and draws one row from its represented source item: icon, title, annotation, right-end
 * image and room for a spinner. Drawing, editing and spinner placement share one path, in which
 * frameInputs() measures the item's parts and framesForCell() turns those sizes into rectangles.
 * The icon and the spinner flag are stored in the cell and refreshed when the item reports itself
 * dirty, while texts, annotation and right-end image are asked of the item anew each time. Changes
 * reach the screen through reloadItem() on the control view, so a cell without one reloads
 * nothing.
 */
#include "interfacekit/QCSourceViewCell.h"

#include "interfacekit/QCImageExtensions.h"
#include "interfacekit/QCPainterPathExtensions.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCVerticallyCenteredTextFieldCell.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

// Geometry: Qt's views are top-down, the row's y is its top edge. Every part
// of a row is centred vertically or spans the row's whole height, so the
// frames read the same top-down as they would bottom-up.

namespace {

constexpr double kImageMargin = 3.0;
constexpr double kCapsuleShadowBlur = 2.5;

// The smallest rectangle of whole pixels that holds `rect`; an empty
// rectangle gives the null rectangle.
QRectF integralRect(const QRectF &rect)
{
    if (rect.width() <= 0.0 || rect.height() <= 0.0)
        return QRectF();
    // Edges are rounded outwards one by one, which can add more than a pixel to a side: x 1.2 with
    // width 3.1 runs to 4.3 and becomes 1 to 5, a width of 4.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    const double right = std::ceil(rect.right());
    const double bottom = std::ceil(rect.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

QSizeF imageSize(const QImage &image)
{
    // Sizes are in logical pixels: a 32 pixel wide image with a device pixel ratio of 2 counts as
    // 16. The default QSizeF for a null image is -1 by -1, which isEmpty() catches but isNull()
    // does not.
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

// A black copy of the image's shape at `dest`'s size (device pixels).
QImage silhouette(const QImage &image, const QRectF &dest, double devicePixelRatio)
{
    // At least one pixel each way, since a QImage with a zero side is null and cannot be painted
    // on. A 16 by 16 destination at ratio 2 gives 32 by 32.
    const QSize pixels(std::max(1, int(std::ceil(dest.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(dest.height() * devicePixelRatio))));
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    // SourceIn keeps the alpha already painted and replaces the colour, so the black fill takes on
    // the image's shape, soft edges included.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), Qt::black);
    painter.end();
    // Set only after painting, because the drawing above counts in device pixels; set earlier, it
    // would scale those coordinates up.
    shape.setDevicePixelRatio(devicePixelRatio);
    return shape;
}

// Draws the image scaled to fit in `frame`; with a blur radius above 0 a soft
// black shadow (no offset) goes under it. The shadow is the image's shape
// drawn a few times around its place with falling opacity: cheap, and close
// enough to a blur for icons of a row's size.
void drawImageInFrame(QPainter *painter, const QImage &image, const QRectF &frame, double shadowBlur)
{
    const std::optional<QCImageExtensions::FittedRects> fitted =
        QCImageExtensions::fittedDrawingRects(imageSize(image), frame, QCImageExtensions::ScaleToFit);
    if (!fitted || fitted->destination.isEmpty())
        return;
    const QRectF dest = fitted->destination;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (shadowBlur > 0.0) {
        // Built once at the screen's resolution and then stamped 17 times: 8 places on each of 2
        // rings and once in the centre.
        const QImage shape = silhouette(image, dest, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        constexpr int kSpokes = 8;
        const std::array<double, 2> rings {0.5, 1.0};
        const std::array<double, 2> opacities {0.22, 0.1};
        for (std::size_t ring = 0; ring < rings.size(); ++ring) {
            painter->setOpacity(opacities[ring]);
            // A blur of 4 puts the rings at 2 and 4 pixels from the icon's place, with the spokes
            // 45 degrees apart; the outer ring is the fainter one.
            const double radius = shadowBlur * rings[ring];
            for (int spoke = 0; spoke < kSpokes; ++spoke) {
                const double angle = spoke * 2.0 * M_PI / kSpokes;
                painter->drawImage(dest.translated(radius * std::cos(angle), radius * std::sin(angle)), shape);
            }
        }
        painter->setOpacity(0.5);
        painter->drawImage(dest, shape);
        // Back to full opacity, or the centre stamp's 0.5 would still be set on the painter when
        // the icon is drawn.
        painter->setOpacity(1.0);
    }
    QCImageExtensions::drawImageInRect(painter, image, frame, QPainter::CompositionMode_SourceOver, 1.0,
                                       QCImageExtensions::ScaleToFit);
    painter->restore();
}

void drawTextCapsule(QPainter *painter, const QCAttributedString &text, const QRectF &frame, bool selected)
{
    const QPainterPath path = QCPainterPathExtensions::bezierPathWithHorizontalCapsuleInRect(frame, 1.0);
    if (path.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A small dark shadow: the capsule grown in two steps at low opacity.
    const std::array<double, 2> grow {kCapsuleShadowBlur * 0.8, kCapsuleShadowBlur * 0.4};
    const std::array<double, 2> alpha {0.10, 0.18};
    for (std::size_t step = 0; step < grow.size(); ++step) {
        const QPainterPath halo = QCPainterPathExtensions::bezierPathWithHorizontalCapsuleInRect(frame.adjusted(-grow[step], -grow[step], grow[step], grow[step]), 1.0);
        painter->fillPath(halo, QColor::fromRgbF(0.0f, 0.0f, 0.0f, float(alpha[step])));
    }
    const float white = selected ? 0.33f : 0.66f;
    painter->fillPath(path, QColor::fromRgbF(white, white, white, 1.0f));
    painter->restore();

    const QSizeF size = text.size();
    // Centring undoes the growth framesForCell() added. A 14 by 14 text has a 32 by 18 capsule, so
    // it starts 9 pixels in and 2 down.
    const QRectF textRect(frame.x() + (frame.width() - size.width()) * 0.5,
                          frame.y() + (frame.height() - size.height()) * 0.5, size.width(), size.height());
    text.drawInRect(painter, textRect);
}

} // namespace

QCSourceViewCell::QCSourceViewCell(QObject *parent) : QObject(parent) { }

QCSourceViewCell::~QCSourceViewCell()
{
    // Cut here, while the cell's members still exist; the QObject base would do it only after they
    // are destroyed.
    disconnect(m_childrenConnection);
    disconnect(m_dirtyConnection);
}

QObject *QCSourceViewCell::representedObject() const
{
    return m_representedObject.data();
}

// The old item's connections go first, so a reused cell no longer reacts to the item it showed
// before. The refresh comes after the assignment because it reads m_representedObject. Null and
// objects that are not source items are accepted: the cell then has no icon or spinner and listens
// to nothing.
void QCSourceViewCell::setRepresentedObject(QObject *item)
{
    disconnect(m_childrenConnection);
    disconnect(m_dirtyConnection);
    m_childrenConnection = {};
    m_dirtyConnection = {};
    m_representedObject = item;
    representedObjectChanged();
    if (QCSourceItemProtocol *sourceItem = qcSourceItem(item)) {
        m_childrenConnection = connect(sourceItem, &QCSourceItemProtocol::sourceViewChildrenChanged, this,
                                       &QCSourceViewCell::itemChildrenChanged);
        m_dirtyConnection = connect(sourceItem, &QCSourceItemProtocol::sourceViewDirtyChanged, this,
                                    &QCSourceViewCell::itemDirtyChanged);
    }
}

void QCSourceViewCell::representedObjectChanged()
{
    const QCSourceItemProtocol *item = qcSourceItem(m_representedObject.data());
    setImage(item ? item->sourceViewImage() : QImage());
    setShowProgressIndicator(item ? item->sourceViewShowProgressIndicator() : false);
}

void QCSourceViewCell::itemChildrenChanged()
{
    // The flag passed to reloadItem() is true here, for changed children, and false where just the
    // row's own look has changed.
    if (m_controlView && m_representedObject)
        m_controlView->reloadItem(m_representedObject.data(), true);
}

void QCSourceViewCell::itemDirtyChanged()
{
    // The stored icon and spinner flag are renewed before the reload, so that the redraw does not
    // use the old ones.
    representedObjectChanged();
    if (m_controlView && m_representedObject)
        m_controlView->reloadItem(m_representedObject.data(), false);
}

QString QCSourceViewCell::title() const
{
    return m_title;
}

void QCSourceViewCell::setTitle(const QString &title)
{
    // Drawing does not read this title; drawInteriorWithFrame() takes the text from the item's
    // sourceViewText().
    m_title = title;
}

QImage QCSourceViewCell::image() const
{
    return m_image;
}

void QCSourceViewCell::setImage(const QImage &image)
{
    m_image = image;
}

bool QCSourceViewCell::showProgressIndicator() const
{
    return m_showProgressIndicator;
}

void QCSourceViewCell::setShowProgressIndicator(bool show)
{
    // Each dirty signal of the item passes through here, so an unchanged flag must cause neither a
    // reload nor a signal.
    if (show == m_showProgressIndicator)
        return;
    if (m_controlView && m_representedObject)
        m_controlView->reloadItem(m_representedObject.data(), false);
    m_showProgressIndicator = show;
    emit showProgressIndicatorChanged();
}

QCSourceViewController *QCSourceViewCell::controlView() const
{
    return m_controlView.data();
}

void QCSourceViewCell::setControlView(QCSourceViewController *controller)
{
    m_controlView = controller;
}

void QCSourceViewCell::adjustSubviewsForOutlineView(QCSourceViewController *controller, const QRectF &cellFrame,
                                                    bool isVisible)
{
    // Whether the spinner shows follows showProgressIndicator alone.
    Q_UNUSED(controller);
    Q_UNUSED(isVisible);
    // A null frame, with both sides zero, clears the spinner's place.
    if (cellFrame.isNull()) {
        m_progressIndicatorFrame = QRectF();
        return;
    }
    // Passing false for the selection is enough: the spinner's frame depends on the cell's frame
    // and the spinner's size alone. It is worked out even while the spinner is hidden.
    m_progressIndicatorFrame = integralRect(framesForCell(frameInputs(cellFrame, false)).progressIndicator);
}

QRectF QCSourceViewCell::progressIndicatorFrame() const
{
    return m_progressIndicatorFrame;
}

QMenu *QCSourceViewCell::menuForEvent(const QPoint &globalPosition) const
{
    QCSourceItemProtocol *item = qcSourceItem(m_representedObject.data());
    // Null makes QCSourceView::contextMenuEvent() fall back to the base class, whereas an empty
    // menu suppresses any menu.
    return item ? item->menuForEvent(globalPosition) : nullptr;
}

std::unique_ptr<QCSourceViewCell> QCSourceViewCell::copy() const
{
    std::unique_ptr<QCSourceViewCell> cell = makeEmpty();
    cell->setTitle(m_title);
    cell->setImage(m_image);
    cell->setShowProgressIndicator(m_showProgressIndicator);
    // The copy shares the item but makes its own connections to it, so original and copy each hear
    // the item's signals.
    cell->setRepresentedObject(m_representedObject.data());
    // Last, so that filling the copy reloads no rows.
    cell->setControlView(m_controlView.data());
    return cell;
}

std::unique_ptr<QCSourceViewCell> QCSourceViewCell::makeEmpty() const
{
    return std::make_unique<QCSourceViewCell>();
}

QRectF QCSourceViewCell::editingFrame(const QRectF &cellFrame) const
{
    const QRectF text = framesForCell(frameInputs(cellFrame, true)).text;
    // The cut is held to the title's width, so the editor's frame can shrink to nothing but not
    // turn negative: a title 10 wide beside a 16 wide image is cut by 10, not 19.
    const double cut = std::min(text.width(), imageSize(m_image).width() + kImageMargin);
    return QRectF(text.x() + cut, text.y(), text.width() - cut, text.height());
}

// Gathers whatever depends on the cell or its item, so that framesForCell() needs nothing but its
// argument. The selection matters because an item may answer a text or annotation of another size
// for a selected row. Without a source item just the icon and the spinner count.
QCSourceViewCell::FrameInputs QCSourceViewCell::frameInputs(const QRectF &cellFrame, bool selected) const
{
    FrameInputs inputs;
    inputs.cellFrame = cellFrame;
    inputs.imageSize = imageSize(m_image);
    inputs.showProgressIndicator = m_showProgressIndicator;
    const QCSourceItemProtocol *item = qcSourceItem(m_representedObject.data());
    if (!item)
        return inputs;
    inputs.rightEndImageSize = imageSize(item->sourceViewRightEndImage());
    const QCSourceAnnotation annotation = item->sourceViewAnnotation(selected);
    // A null image or an empty text leaves the annotation at its default, so no empty capsule is
    // laid out.
    if (const QImage *image = std::get_if<QImage>(&annotation); image && !image->isNull()) {
        inputs.annotation = FrameInputs::Annotation::Image;
        inputs.annotationSize = imageSize(*image);
    } else if (const QCAttributedString *text = std::get_if<QCAttributedString>(&annotation);
               text && !text->isEmpty()) {
        inputs.annotation = FrameInputs::Annotation::Text;
        inputs.annotationSize = text->size();
    }
    inputs.textHeight = item->sourceViewText(selected).size().height();
    return inputs;
}

// Works inwards from the right, each part measured from the left edge of the one before, and the
// title gets what remains. Take a 200 by 20 cell at 0,0 with a 16 by 16 icon and spinner, the
// spinner showing, a 12 by 12 right-end image and a 14 by 12 text annotation. The spinner starts
// at 176, the image at 161, the capsule at 128 with width 30; the icon's frame ends at 23, so the
// title is 102 wide.
QCSourceViewCell::Frames QCSourceViewCell::framesForCell(const FrameInputs &inputs)
{
    const double x = inputs.cellFrame.x();
    const double y = inputs.cellFrame.y();
    const double w = inputs.cellFrame.width();
    const double h = inputs.cellFrame.height();
    Frames frames;

    // 1. The icon: a square of the row's height at the left, as tall as the
    // image when that is lower than the row.
    if (inputs.imageSize.isNull() || inputs.imageSize.isEmpty()) {
        // Zero width and no margin, so the title of a row without an icon starts at the cell's
        // left edge.
        frames.image = QRectF(x, y, 0.0, 0.0);
    } else {
        // The image's own width plays no part: the frame is as wide as the row is high, which
        // lines up the titles of rows of equal height. In a row of 20, an image 16 high gets 20 by
        // 16 at y 2, one 32 high gets 20 by 20.
        const double ih = inputs.imageSize.height();
        if (h > ih)
            frames.image = QRectF(x + kImageMargin, y + (h - ih) * 0.5, h, ih);
        else
            frames.image = QRectF(x + kImageMargin, y, h, h);
    }

    // 2. The spinner, centred on the row near its right end.
    const double pw = inputs.progressIndicatorSize.width();
    const double ph = inputs.progressIndicatorSize.height();
    // Half the spinner's width stays free to its right: a 16 wide spinner in a 200 wide cell
    // covers 176 to 192.
    frames.progressIndicator = QRectF(x + w - 1.5 * pw, y + h * 0.5 - ph * 0.5, pw, ph);

    // 3. The right-end image, left of the spinner when that shows.
    const double right = inputs.showProgressIndicator ? frames.progressIndicator.x() : x + w;
    if (inputs.rightEndImageSize.isNull() || inputs.rightEndImageSize.isEmpty()) {
        // An absent part still gets a zero-width rectangle at the place it would end, so the next
        // step can measure from its x without a special case.
        frames.rightEndImage = QRectF(right, y, 0.0, h);
    } else {
        const double rw = inputs.rightEndImageSize.width();
        // Only the height is limited to the row. A taller image keeps its full width in the frame
        // and is scaled to fit when drawn.
        const double height = std::min(h, inputs.rightEndImageSize.height());
        frames.rightEndImage = QRectF(right - rw - kImageMargin, y + (h - height) * 0.5, rw, height);
    }

    // 4. The annotation, left of the right-end image.
    const double end = frames.rightEndImage.x();
    const double aw = inputs.annotationSize.width();
    const double ah = inputs.annotationSize.height();
    switch (inputs.annotation) {
    case FrameInputs::Annotation::Image:
        frames.annotation = QRectF(end - aw - kImageMargin, y + (h - ah) * 0.5, aw, ah);
        break;
    case FrameInputs::Annotation::Text: {
        // The text's box grown into a capsule: half its height plus 2 at
        // each end, 2 above and below; right edge 3 short of the image.
        const double grow = ah * 0.5 + 2.0;
        const double width = aw + 2.0 * grow;
        const double height = ah + 4.0;
        // Rounded outwards to whole pixels, so a fractional text size can make the capsule
        // slightly larger than computed and move its left edge further left.
        frames.annotation = integralRect(
            QRectF(end - kImageMargin - width, y + (h - ah) * 0.5 - 2.0, width, height));
        break;
    }
    case FrameInputs::Annotation::None:
        // The zero width also tells drawInteriorWithFrame() to stop before the annotation.
        frames.annotation = QRectF(end, y, 0.0, h);
        break;
    }

    // 5. The title between the icon and the annotation, centred on the row
    // by whole pixels.
    const double left = frames.image.x() + frames.image.width();
    // In a narrow cell the annotation can start left of the icon's end; the title then gets width
    // 0 and not a negative one.
    const double width = std::max(0.0, frames.annotation.x() - left - kImageMargin);
    frames.text = QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(QRectF(left, y, width, h),
                                                                                     inputs.textHeight);
    return frames;
}

// Paints neither the selection background nor the spinner; for the spinner it just leaves room.
// Only the icon gets a shadow, the other images pass a blur of 0.
void QCSourceViewCell::drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame, bool selected) const
{
    const QCSourceItemProtocol *item = qcSourceItem(m_representedObject.data());
    if (!painter || !item || cellFrame.isEmpty())
        return;
    const Frames frames = framesForCell(frameInputs(cellFrame, selected));

    drawImageInFrame(painter, m_image, frames.image, item->imageShadow());
    item->sourceViewText(selected).drawInRect(painter, frames.text);
    drawImageInFrame(painter, item->sourceViewRightEndImage(), frames.rightEndImage, 0.0);

    if (frames.annotation.width() <= 0.0)
        return;
    // Asked a second time with the same `selected` value as when the frames were measured; the
    // item has to give the same answer both times, or the annotation will not match its frame.
    const QCSourceAnnotation annotation = item->sourceViewAnnotation(selected);
    if (const QImage *image = std::get_if<QImage>(&annotation))
        drawImageInFrame(painter, *image, frames.annotation, 0.0);
    else if (const QCAttributedString *text = std::get_if<QCAttributedString>(&annotation))
        drawTextCapsule(painter, *text, frames.annotation, selected);
}
