/*
 * Fills just the rectangle reported by the paint event with black, so a partial update repaints
 * only that part.
 */
#include "interfacekit/QCBlackView.h"

#include <QPaintEvent>
#include <QPainter>

QCBlackView::QCBlackView(QWidget *parent) : QWidget(parent)
{
}

QCBlackView::~QCBlackView() = default;

QSize QCBlackView::sizeHint() const
{
    return QSize(120, 80);
}

void QCBlackView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}
