/*
 * Switches drops on, because a plain QWidget refuses them by default.
 */
#include "interfacekit/QCDragDelegateView.h"

QCDragDelegateView::QCDragDelegateView(QWidget *parent) : QCDragDelegating<QCMouseEventView>(parent)
{
    setAcceptDrops(true);
}

QCDragDelegateView::~QCDragDelegateView() = default;
