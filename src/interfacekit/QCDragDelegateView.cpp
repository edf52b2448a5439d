#include "interfacekit/QCDragDelegateView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

QCDragDelegateView::QCDragDelegateView(QWidget *parent) : QCMouseEventView(parent)
{
    setAcceptDrops(true);
}

QCDragDelegateView::~QCDragDelegateView() = default;

void QCDragDelegateView::setDragDelegate(const QCDragDelegate &delegate)
{
    m_dragDelegate = delegate;
}

void QCDragDelegateView::dragEnterEvent(QDragEnterEvent *event)
{
    QCDragForwarding::dragEnter(this, m_dragDelegate, event);
}

void QCDragDelegateView::dragMoveEvent(QDragMoveEvent *event)
{
    QCDragForwarding::dragMove(this, m_dragDelegate, event);
}

void QCDragDelegateView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QCDragForwarding::dragLeave(this, m_dragDelegate, event);
}

void QCDragDelegateView::dropEvent(QDropEvent *event)
{
    QCDragForwarding::drop(this, m_dragDelegate, event);
}
