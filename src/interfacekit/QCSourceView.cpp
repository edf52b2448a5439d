/*
 * Turns mouse, menu and drag events on an outline of source items into calls on the items and on
 * the controller, which is the view's model. Each handler lets QTreeView act first where its
 * result matters, then adjusts: a press compares expansion and selection before and after, and a
 * drag overrides the action QTreeView settled on. Drag details are stored before the base class
 * runs and dropped when the drag leaves or ends, so currentDragInfo() describes a drag only while
 * one is over the view.
 */
#include "interfacekit/QCSourceView.h"

#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewCellDelegate.h"
#include "interfacekit/QCSourceViewController.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

QCSourceView::QCSourceView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Each item answers its own sourceViewRowHeight(), so the view may not assume that the first
    // row's height fits the rest.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Groups open and close by a single click (see mousePressEvent).
    setExpandsOnDoubleClick(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Drops go on rows, never between them.
    setDragDropOverwriteMode(true);
    setDropIndicatorShown(true);
    setFrameShape(QFrame::NoFrame);
    // The selection look is drawn across the whole row (drawRow), so the
    // style's own highlight must not show in the indentation.
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(palette);
}

void QCSourceView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (selectionModel() && selectionModel()->isSelected(index)) {
        // Starts at 0 and takes the viewport's width, not option.rect's, so that the look also
        // covers the indentation and the area right of the cell.
        const QRectF row(0, option.rect.y(), viewport()->width(), option.rect.height());
        const bool active = hasFocus() && isActiveWindow();
        if (m_selectionHighlighter) {
            painter->save();
            m_selectionHighlighter(painter, row, active);
            painter->restore();
        } else {
            QCSourceViewCellDelegate::drawSelectionBackground(painter, row, active);
        }
    }
    // The base class draws last, so the arrow and the cell land on top of the selection
    // background.
    QTreeView::drawRow(painter, option, index);
}

void QCSourceView::setSelectionHighlighter(SelectionHighlighter highlighter)
{
    m_selectionHighlighter = std::move(highlighter);
    viewport()->update();
}

QCSourceViewController *QCSourceView::controller() const
{
    // Null when no model is set or the model is of another class; the event handlers check for
    // that before they use it.
    return qobject_cast<QCSourceViewController *>(model());
}

QObject *QCSourceView::clickedItem() const
{
    return QCSourceViewController::itemForIndex(m_clickedIndex);
}

QObject *QCSourceView::itemUnderPoint(const QPoint &point) const
{
    return QCSourceViewController::itemForIndex(indexAt(point));
}

void QCSourceView::mousePressEvent(QMouseEvent *event)
{
    // Persistent, because the base handler below can change the selection, and what reacts to that
    // may change the rows. If the row goes meanwhile, the index turns invalid and the handler
    // stops after the base call.
    const QPersistentModelIndex index = indexAt(event->position().toPoint());
    m_clickedIndex = index;
    QCSourceViewController *sourceController = controller();
    QCSourceItemProtocol *source = qcSourceItem(QCSourceViewController::itemForIndex(index));
    const bool expandable = source && source->sourceViewIsExpandable();
    const bool wasExpanded = expandable && isExpanded(index);
    // A QPointer, so an item deleted during the click compares as null afterwards and not as a
    // stale address.
    const QPointer<QObject> selectedBefore = sourceController ? sourceController->selectedItem() : nullptr;

    QTreeView::mousePressEvent(event);

    if (!expandable || !index.isValid() || event->button() != Qt::LeftButton)
        return;
    const bool nowExpanded = isExpanded(index);
    // Closing depends on the selection being unchanged by the click. With group A selected and
    // open, a click on A closes it; with B selected, a click on open A moves the selection and A
    // stays open. If the arrow closed A, nowExpanded is false while wasExpanded is true, and
    // neither branch runs.
    const QObject *selectedAfter = sourceController ? sourceController->selectedItem() : nullptr;
    // A click on the disclosure arrow has toggled the group already; a click
    // on the row closes a selected open group and opens a closed one, and a
    // click that selects an open group leaves it open.
    if (wasExpanded && nowExpanded && selectedAfter == selectedBefore)
        collapse(index);
    else if (!wasExpanded && !nowExpanded)
        expand(index);
}

void QCSourceView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    m_clickedIndex = index;
    QCSourceViewController *sourceController = controller();
    QObject *item = QCSourceViewController::itemForIndex(index);
    QCSourceViewCell *cell = sourceController && item ? sourceController->cellForItem(item) : nullptr;
    // The menu comes through the cell, which asks its item. With no controller, item, cell or
    // menu, the base class handles the event.
    QMenu *menu = cell ? cell->menuForEvent(event->globalPos()) : nullptr;
    if (!menu) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    // popup() returns at once, so the menu has to outlive this handler; its owner is the item or
    // the item's console, not the view.
    event->accept();
    // An item's empty menu only keeps any other menu away; nothing is shown.
    if (!menu->actions().isEmpty())
        menu->popup(event->globalPos());
}

// Has to run before the QTreeView handler, which asks the model about the drop while the event is
// being handled.
void QCSourceView::noteDrag(const QDropEvent *event)
{
    m_dragInfo.source = event->source();
    m_dragInfo.proposedAction = event->proposedAction();
    m_dragInfo.possibleActions = event->possibleActions();
    m_dragInfo.position = event->position().toPoint();
}

void QCSourceView::dragEnterEvent(QDragEnterEvent *event)
{
    noteDrag(event);
    QTreeView::dragEnterEvent(event);
    offerDrag(event, &QCSourceViewController::draggingEntered);
}

void QCSourceView::dragMoveEvent(QDragMoveEvent *event)
{
    noteDrag(event);
    QTreeView::dragMoveEvent(event);
    offerDrag(event, &QCSourceViewController::draggingUpdated);
}

// The hook's empty optional means the controller has no opinion and the row's answer stands. A
// given answer wins over the row both ways: CopyAction accepts a drag the row refused, and
// IgnoreAction refuses one it took.
template <class Event>
void QCSourceView::offerDrag(Event *event, std::optional<Qt::DropAction> (QCSourceViewController::*hook)(Event *))
{
    QCSourceViewController *sourceController = controller();
    if (!sourceController)
        return;
    // A drag the outline took carries the action the row's item answered...
    if (event->isAccepted() && sourceController->lastValidatedDropAction() != Qt::IgnoreAction)
        event->setDropAction(sourceController->lastValidatedDropAction());
    // ...unless the controller answers the drag itself.
    if (const std::optional<Qt::DropAction> answer = (sourceController->*hook)(event)) {
        event->setDropAction(*answer);
        event->setAccepted(*answer != Qt::IgnoreAction);
    }
}

void QCSourceView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dragInfo = QCDragInfo();
    QTreeView::dragLeaveEvent(event);
}

void QCSourceView::dropEvent(QDropEvent *event)
{
    noteDrag(event);
    QTreeView::dropEvent(event);
    if (QCSourceViewController *sourceController = controller()) {
        if (const std::optional<bool> answer = sourceController->performDragOperation(event))
            event->setAccepted(*answer);
    }
    // Cleared only now, so that both the base handler and performDragOperation() can still read
    // the drag's details.
    m_dragInfo = QCDragInfo();
}
