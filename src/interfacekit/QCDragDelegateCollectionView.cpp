#include "interfacekit/QCDragDelegateCollectionView.h"

QCDragDelegateCollectionView::QCDragDelegateCollectionView(QWidget *parent) : QCDragDelegating<QListView>(parent)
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
