#pragma once

#include "interfacekit/QCDragDelegate.h"

#include <QTableView>

// A table view whose drag-destination events all go to a separate drag
// delegate (through QCDragForwarding): the delegate decides what a drop over
// the table means, so the table accepts drops but has no drop rules of its
// own, and refuses every drag while the delegate answers nothing. Selection
// and drag-source behaviour are the plain table's; subclasses change them and
// may override the drag handlers (call these to keep the forwarding).
//
// The delegate is called with the table as its view; the event's position is
// in the viewport's coordinates, as indexAt() takes them.
class QCDragDelegateTableView : public QCDragDelegating<QTableView> {
    Q_OBJECT
public:
    explicit QCDragDelegateTableView(QWidget *parent = nullptr);
    ~QCDragDelegateTableView() override;
};
