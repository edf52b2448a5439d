/*
 * Answers Qt's drag events by calling a delegate's optional functions and writing what they return
 * back into the event. Enter and move share one helper that maps an action to accept or ignore,
 * while a drop chains prepare, perform and conclude.
 */
#include "interfacekit/QCDragDelegate.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace QCDragForwarding {
namespace {

void applyOperation(QDropEvent *event, Qt::DropAction operation)
{
    // The delegate's action is set before accepting because it may differ from the proposed one.
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(operation);
    event->accept();
}

} // namespace

void dragEnter(QWidget *view, const QCDragDelegate &delegate, QDragEnterEvent *event)
{
    applyOperation(event, delegate.draggingEntered ? delegate.draggingEntered(view, event) : Qt::IgnoreAction);
}

void dragMove(QWidget *view, const QCDragDelegate &delegate, QDragMoveEvent *event)
{
    applyOperation(event, delegate.draggingUpdated ? delegate.draggingUpdated(view, event) : Qt::IgnoreAction);
}

void dragLeave(QWidget *view, const QCDragDelegate &delegate, QDragLeaveEvent *event)
{
    if (delegate.draggingExited)
        delegate.draggingExited(view);
    event->accept();
}

bool drop(QWidget *view, const QCDragDelegate &delegate, QDropEvent *event)
{
    // A missing prepareForDragOperation counts as no, so a delegate with only performDragOperation
    // gets no drops.
    const bool prepared = delegate.prepareForDragOperation && delegate.prepareForDragOperation(view, event);
    const bool performed =
        prepared && delegate.performDragOperation ? delegate.performDragOperation(view, event) : false;
    if (!performed) {
        event->ignore();
        return false;
    }
    event->accept();
    // Concluding returns nothing, so it can't undo a performed drop.
    if (delegate.concludeDragOperation)
        delegate.concludeDragOperation(view, event);
    return true;
}

} // namespace QCDragForwarding
