#include "interfacekit/QCWhiteView.h"

#include <QPainter>

QCWhiteView::QCWhiteView(QWidget *parent) : QWidget(parent)
{
}

QCWhiteView::~QCWhiteView() = default;

QSize QCWhiteView::sizeHint() const
{
    return QSize(120, 80);
}

void QCWhiteView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
