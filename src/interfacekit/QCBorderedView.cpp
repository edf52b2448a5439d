#include "interfacekit/QCBorderedView.h"

#include <QPainter>
#include <QPen>

QCBorderedView::QCBorderedView(QWidget *parent) : QCBackgroundView(parent)
{
}

QCBorderedView::~QCBorderedView() = default;

void QCBorderedView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
}

void QCBorderedView::setDrawnBorders(int mask)
{
    m_drawnBorders = mask;
}

QRectF QCBorderedView::backgroundBounds() const
{
    // Top-down: the top edge moves the origin down, the bottom one only
    // shortens the rect (bottom-up it was the other way round).
    QRectF bounds = QCBackgroundView::backgroundBounds();
    if (m_drawnBorders & LeftEdge)
        bounds.adjust(1.0, 0.0, 0.0, 0.0);
    if (m_drawnBorders & RightEdge)
        bounds.adjust(0.0, 0.0, -1.0, 0.0);
    if (m_drawnBorders & TopEdge)
        bounds.adjust(0.0, 1.0, 0.0, 0.0);
    if (m_drawnBorders & BottomEdge)
        bounds.adjust(0.0, 0.0, 0.0, -1.0);
    return bounds;
}

void QCBorderedView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    drawBackground(painter);
    if (!m_borderColor.isValid() || (m_drawnBorders & AllEdges) == 0)
        return;

    const QRectF b(rect());
    if ((m_drawnBorders & AllEdges) == AllEdges) {
        // One frame: the outermost ring of pixels, each painted once.
        painter.fillRect(QRectF(b.left(), b.top(), b.width(), 1.0), m_borderColor);
        painter.fillRect(QRectF(b.left(), b.bottom() - 1.0, b.width(), 1.0), m_borderColor);
        painter.fillRect(QRectF(b.left(), b.top() + 1.0, 1.0, b.height() - 2.0), m_borderColor);
        painter.fillRect(QRectF(b.right() - 1.0, b.top() + 1.0, 1.0, b.height() - 2.0), m_borderColor);
        return;
    }
    // The thinnest line, centred half a pixel inside its edge so that it
    // covers exactly the edge's row or column of pixels.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(m_borderColor, 0.0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (m_drawnBorders & LeftEdge)
        painter.drawLine(QPointF(b.left() + 0.5, b.top()), QPointF(b.left() + 0.5, b.bottom()));
    if (m_drawnBorders & RightEdge)
        painter.drawLine(QPointF(b.right() - 0.5, b.top()), QPointF(b.right() - 0.5, b.bottom()));
    if (m_drawnBorders & TopEdge)
        painter.drawLine(QPointF(b.left(), b.top() + 0.5), QPointF(b.right(), b.top() + 0.5));
    if (m_drawnBorders & BottomEdge)
        painter.drawLine(QPointF(b.left(), b.bottom() - 0.5), QPointF(b.right(), b.bottom() - 0.5));
}
