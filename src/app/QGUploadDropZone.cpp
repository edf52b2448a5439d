/*
 * Paints the zone from the current mouse state: drawingColor() picks the outline's grey, and
 * paintEvent() lays down background, outline and picture in that order. The constructor asks for a
 * redraw when the mouse enters or leaves, which keeps both shades up to date.
 */
#include "app/QGUploadDropZone.h"

#include "app/QGConsoleImages.h"
#include "interfacekit/QCPainterPathExtensions.h"

#include <QPainter>

#include <cmath>

QGUploadDropZone::QGUploadDropZone(QWidget *parent)
    : QCDragDelegateView(parent)
{
    setObjectName(QStringLiteral("uploadDropZone"));
    setRedrawOnMouseInsideChange(true);
    setAcceptDrops(true);
}

QGUploadDropZone::~QGUploadDropZone() = default;

QColor QGUploadDropZone::drawingColor() const
{
    const double level = mouseInside() ? 1.0 / 3.0 : 2.0 / 3.0;
    return QColor::fromRgbF(level, level, level);
}

QSize QGUploadDropZone::sizeHint() const
{
    return QSize(180, 120);
}

void QGUploadDropZone::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.fillRect(bounds, Qt::white);
    // The margin leaves room for the pen, which reaches 1.5 beyond the path. At 180 by 120 the
    // outline measures 164 by 104; a side of 16 or less leaves no outline.
    const QRectF inset = bounds.adjusted(8.0, 8.0, -8.0, -8.0);
    if (inset.width() > 0.0 && inset.height() > 0.0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(drawingColor(), 3.0);
        // Dashes of 12 on and 6 off, in units of the pen's width.
        pen.setDashPattern({12.0 / 3.0, 6.0 / 3.0});
        pen.setDashOffset(0.0);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The line's middle on the rectangle's edge, as the outline is stroked.
        painter.drawPath(QCPainterPathExtensions::bezierPathWithRoundRectInRect(inset, 8.0));
    }
    const QImage image = QGConsoleImages::imageNamed(QStringLiteral("DropZoneBackground"));
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    // Cut to whole coordinates: a picture 65 wide in a zone 180 wide starts at 57, not 57.5.
    const QPointF origin(std::trunc(bounds.center().x() - size.width() / 2.0),
                         std::trunc(bounds.center().y() - size.height() / 2.0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(mouseInside() ? 1.0 : 0.7);
    painter.drawImage(QRectF(origin, size), image);
}
