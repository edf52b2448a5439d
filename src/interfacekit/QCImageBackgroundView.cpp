/*
 * Paints one image scaled whole into the view and keeps mouse presses from travelling on to the
 * parent widget. The image is the only state; changing it schedules a repaint, and without one
 * nothing is painted.
 */
#include "interfacekit/QCImageBackgroundView.h"

#include "interfacekit/QCImageExtensions.h"

#include <QMouseEvent>
#include <QPainter>

QCImageBackgroundView::QCImageBackgroundView(QWidget *parent) : QCDragDelegateView(parent)
{
}

QCImageBackgroundView::~QCImageBackgroundView() = default;

void QCImageBackgroundView::setBackgroundImage(const QImage &image)
{
    // Copies of one image share a cache key; two null images are the same.
    if (image.cacheKey() == m_backgroundImage.cacheKey() || (image.isNull() && m_backgroundImage.isNull()))
        return;
    m_backgroundImage = image;
    update();
}

void QCImageBackgroundView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_backgroundImage.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QCImageExtensions::drawImageInRect(&painter, m_backgroundImage, QRectF(rect()), QPainter::CompositionMode_SourceOver,
                                       1.0, QCImageExtensions::ScaleToFit);
}

void QCImageBackgroundView::mousePressEvent(QMouseEvent *event)
{
    // The base goes first so that accept() below has the last word over whatever state the base
    // left in the event.
    QCDragDelegateView::mousePressEvent(event);
    if (!mouseDownCanMoveWindow())
        event->accept();
}
