#pragma once

#include "interfacekit/QCSourceItemProtocol.h"

#include <QPointer>
#include <QTreeView>

#include <optional>

class QCSourceViewController;

// The console's source list: an outline of source items. A single click on
// a group's row opens a closed group, closes a selected open one, and leaves
// open a group it selects. Drags are offered to the source view controller
// after the outline's own handling.
class QCSourceView : public QTreeView {
    Q_OBJECT
public:
    explicit QCSourceView(QWidget *parent = nullptr);

    QCSourceViewController *controller() const;

    // The item of the row last clicked, or null.
    QObject *clickedItem() const;
    // The item of the row at `point` (viewport coordinates), or null.
    QObject *itemUnderPoint(const QPoint &point) const;
    // The drag now over the view, for the drop validation.
    QCDragInfo currentDragInfo() const { return m_dragInfo; }

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void noteDrag(const QDropEvent *event);
    // Gives a drag the row's answer, then the controller's `hook`.
    template <class Event>
    void offerDrag(Event *event, std::optional<Qt::DropAction> (QCSourceViewController::*hook)(Event *));

    QPersistentModelIndex m_clickedIndex;
    QCDragInfo m_dragInfo;
};
