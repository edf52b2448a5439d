#pragma once

#include "interfacekit/QCSourceItemProtocol.h"

#include <QPointer>
#include <QTreeView>

#include <functional>
#include <optional>

class QCSourceViewController;

// The console's source list: an outline of source items. A single click on
// a group's row opens a closed group, closes a selected open one, and leaves
// open a group it selects. A row's context menu is its item's; an empty one
// shows nothing and keeps any other menu away. Drags are offered to the
// source view controller after the outline's own handling.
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

    // Paints the selection behind a selected row: the row's rectangle across
    // the whole view, and whether the view has the focus in the active window.
    using SelectionHighlighter = std::function<void(QPainter *painter, const QRectF &row, bool active)>;
    // An application's own selection look; an empty one restores the kit's.
    void setSelectionHighlighter(SelectionHighlighter highlighter);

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
    SelectionHighlighter m_selectionHighlighter;
};
