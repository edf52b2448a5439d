/*
 * Paints a two-colour band from stored colours, which the setters change before asking for a
 * repaint with update(). paintEvent() splits the width at three quarters and rounds both parts
 * outward to whole pixels.
 */
#include "interfacekit/QCHorizontalGradientView.h"

#include "interfacekit/CTGradient.h"

#include <QPainter>

#include <cmath>

namespace {

// The smallest whole-pixel rect that holds the rect.
QRectF gradientIntegralRect(const QRectF &rect)
{
    // At width 162 the split falls at 121.5: the left part grows to 0-122 and the right to
    // 121-162, so they overlap by one pixel instead of leaving a seam.
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

QCHorizontalGradientView::QCHorizontalGradientView(QWidget *parent) : QWidget(parent)
{
}

QCHorizontalGradientView::~QCHorizontalGradientView() = default;

void QCHorizontalGradientView::setLeftColor(const QColor &color)
{
    if (color == m_leftColor)
        return;
    m_leftColor = color;
    update();
}

void QCHorizontalGradientView::setRightColor(const QColor &color)
{
    if (color == m_rightColor)
        return;
    m_rightColor = color;
    update();
}

QSize QCHorizontalGradientView::sizeHint() const
{
    return QSize(160, 24);
}

void QCHorizontalGradientView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const QRectF bounds(rect());
    const double quarter = bounds.width() / 4.0;
    QPainter painter(this);
    if (m_leftColor.isValid())
        painter.fillRect(gradientIntegralRect(QRectF(bounds.x(), bounds.y(), bounds.width() - quarter, bounds.height())),
                         m_leftColor);
    // Qt::transparent is a valid colour with zero alpha, so the gradient has two usable ends even
    // when a colour was not set.
    const QColor from = m_leftColor.isValid() ? m_leftColor : QColor(Qt::transparent);
    const QColor to = m_rightColor.isValid() ? m_rightColor : QColor(Qt::transparent);
    const QRectF right = gradientIntegralRect(QRectF(bounds.x() + bounds.width() - quarter, bounds.y(), quarter, bounds.height()));
    CTGradient::gradientWithBeginningColor(from, to).fillRect(&painter, right, 0.0);
}
