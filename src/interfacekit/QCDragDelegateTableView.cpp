#include "interfacekit/QCDragDelegateTableView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <utility>

QCDragDelegateTableView::QCDragDelegateTableView(QWidget *parent) : QTableView(parent)
{
    // Drags arrive at the viewport; both accept them so the delegate is asked.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QCDragDelegateTableView::~QCDragDelegateTableView() = default;

void QCDragDelegateTableView::setDragDelegate(QCDragDelegate dragDelegate)
{
    m_dragDelegate = std::move(dragDelegate);
}

void QCDragDelegateTableView::dragEnterEvent(QDragEnterEvent *event)
{
    QCDragForwarding::dragEnter(this, m_dragDelegate, event);
}

void QCDragDelegateTableView::dragMoveEvent(QDragMoveEvent *event)
{
    QCDragForwarding::dragMove(this, m_dragDelegate, event);
}

void QCDragDelegateTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QCDragForwarding::dragLeave(this, m_dragDelegate, event);
}

void QCDragDelegateTableView::dropEvent(QDropEvent *event)
{
    QCDragForwarding::drop(this, m_dragDelegate, event);
}
