#include "interfacekit/QCDragDelegateCollectionView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <utility>

QCDragDelegateCollectionView::QCDragDelegateCollectionView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // A static grid; setting the movement also switches drops off, so drops
    // are switched on afterwards (on the view and on its viewport, where
    // drags arrive).
    setMovement(QListView::Static);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QCDragDelegateCollectionView::~QCDragDelegateCollectionView() = default;

void QCDragDelegateCollectionView::setDragDelegate(QCDragDelegate dragDelegate)
{
    m_dragDelegate = std::move(dragDelegate);
}

void QCDragDelegateCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    QCDragForwarding::dragEnter(this, m_dragDelegate, event);
}

void QCDragDelegateCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    QCDragForwarding::dragMove(this, m_dragDelegate, event);
}

void QCDragDelegateCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QCDragForwarding::dragLeave(this, m_dragDelegate, event);
}

void QCDragDelegateCollectionView::dropEvent(QDropEvent *event)
{
    QCDragForwarding::drop(this, m_dragDelegate, event);
}
