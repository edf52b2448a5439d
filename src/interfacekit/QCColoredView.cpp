/*
 * Paints a box from four stored settings. Each setter stores a changed value and schedules a
 * repaint, and paintEvent builds one path from the bounds, radius and width, which it then fills
 * and strokes.
 */
#include "interfacekit/QCColoredView.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCPainterPathExtensions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

QCColoredView::QCColoredView(QWidget *parent) : QWidget(parent)
{
}

QCColoredView::~QCColoredView() = default;

void QCColoredView::setFillColor(const QColor &color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    update();
}

void QCColoredView::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

void QCColoredView::setBorderRadius(double radius)
{
    // NaN equals nothing, itself included, so once stored it would defeat the comparison below. A
    // negative radius passes, and paintEvent then draws the plain rectangle.
    if (!std::isfinite(radius)) {
        QCLOG(2, QStringLiteral("QCColoredView refused the border radius %1").arg(radius));
        return;
    }
    if (radius == m_borderRadius)
        return;
    m_borderRadius = radius;
    update();
}

void QCColoredView::setBorderWidth(double width)
{
    if (!std::isfinite(width) || width < 0.0) {
        QCLOG(2, QStringLiteral("QCColoredView refused the border width %1").arg(width));
        return;
    }
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    update();
}

QSize QCColoredView::sizeHint() const
{
    return QSize(120, 80);
}

void QCColoredView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (!m_fillColor.isValid() && !m_borderColor.isValid())
        return;
    const QRectF bounds(rect());
    QPainterPath path;
    if (m_borderRadius > 0.0) {
        // The helper insets the outline by half the border width, so the stroke stays inside the
        // bounds: a width of 4 puts it 2 pixels in.
        path = QCPainterPathExtensions::bezierPathWithRect(bounds, m_borderRadius, m_borderWidth);
    } else {
        // The plain rect's stroke is centred on the bounds, so only its inner
        // half shows.
        path.addRect(bounds);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The fill goes first, so the inner half of the stroke lies on top of it.
    if (m_fillColor.isValid())
        painter.fillPath(path, m_fillColor);
    if (m_borderColor.isValid())
        painter.strokePath(path, QPen(m_borderColor, m_borderWidth));
}
