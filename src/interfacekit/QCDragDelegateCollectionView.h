#pragma once

#include "interfacekit/QCDragDelegate.h"

#include <QListView>

// A grid of items (a list view in icon mode, laid out left to right and
// wrapped to the width) whose drag-destination events all go to a separate
// drag delegate (through QCDragForwarding), like QCDragDelegateTableView: it
// accepts drops, the delegate decides, and without answers every drag is
// refused. Items stay where the grid puts them (no free moving); selection
// and drag-source behaviour are the plain list view's.
//
// The delegate is called with this view; the event's position is in the
// viewport's coordinates, as indexAt() takes them.
class QCDragDelegateCollectionView : public QCDragDelegating<QListView> {
    Q_OBJECT
public:
    explicit QCDragDelegateCollectionView(QWidget *parent = nullptr);
    ~QCDragDelegateCollectionView() override;
};
