#include "interfacekit/QCDragDelegateTableView.h"

QCDragDelegateTableView::QCDragDelegateTableView(QWidget *parent) : QCDragDelegating<QTableView>(parent)
{
    // Drags arrive at the viewport; both accept them so the delegate is asked.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QCDragDelegateTableView::~QCDragDelegateTableView() = default;
