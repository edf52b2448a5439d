/*
 * Paints a widget's background from an image or, failing that, a colour. A paint event opens the
 * painter and hands it to drawBackground, which asks the virtual backgroundBounds for the area, so
 * a subclass can shrink the fill without repeating the drawing.
 */
#include "interfacekit/QCBackgroundView.h"

#include <QBrush>
#include <QPainter>

QCBackgroundView::QCBackgroundView(QWidget *parent)
    : QWidget(parent), m_backgroundColor(QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f))
{
}

QCBackgroundView::~QCBackgroundView() = default;

void QCBackgroundView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
}

void QCBackgroundView::setBackgroundImage(const QImage &image)
{
    m_backgroundImage = image;
}

void QCBackgroundView::setUseAsPattern(bool useAsPattern)
{
    m_useAsPattern = useAsPattern;
}

QRectF QCBackgroundView::backgroundBounds() const
{
    return QRectF(rect());
}

QSize QCBackgroundView::sizeHint() const
{
    return QSize(120, 80);
}

void QCBackgroundView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    drawBackground(painter);
}

void QCBackgroundView::drawBackground(QPainter &painter) const
{
    const QRectF bounds = backgroundBounds();
    // A subclass that takes room off for borders can leave a tiny view with a zero or negative
    // size.
    if (bounds.isEmpty())
        return;
    if (!m_backgroundImage.isNull()) {
        if (m_useAsPattern) {
            // Tiles start at the view's origin.
            painter.fillRect(bounds, QBrush(m_backgroundImage));
        } else {
            // Restoring keeps the smoothing hint from leaking into what a subclass draws next with
            // this painter.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(bounds, m_backgroundImage);
            painter.restore();
        }
        // The colour is not laid under the image.
        return;
    }
    if (m_backgroundColor.isValid())
        painter.fillRect(bounds, m_backgroundColor);
}
