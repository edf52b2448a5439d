#pragma once

#include <Qt>

#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

// The receiver of a drag-delegate view's drag-destination calls. Every call
// is optional: an empty one means the receiver does not answer it, and the
// view then answers neutrally (no operation for entering and updating, yes
// to preparing, no to performing, nothing for leaving and concluding). So a
// view whose delegate answers nothing refuses every drag.
//
// Each call gets the view the drag is over, then the event (which carries the
// data, the proposed and possible actions and the position in the view).
struct QCDragDelegate {
    std::function<Qt::DropAction(QWidget *view, QDropEvent *event)> draggingEntered;
    std::function<Qt::DropAction(QWidget *view, QDropEvent *event)> draggingUpdated;
    std::function<void(QWidget *view)> draggingExited;
    std::function<bool(QWidget *view, QDropEvent *event)> prepareForDragOperation;
    std::function<bool(QWidget *view, QDropEvent *event)> performDragOperation;
    std::function<void(QWidget *view, QDropEvent *event)> concludeDragOperation;
};

// The one translation from Qt's drag events to the delegate's calls, shared by
// every drag-delegate view (a plain widget, a table, an icon list). A view's
// drag handlers call these and do nothing else with the event.
namespace QCDragForwarding {

// Enter and move: the delegate's answer becomes the event's drop action; no
// answer (or no operation) ignores the event, so the drag is refused.
void dragEnter(QWidget *view, const QCDragDelegate &delegate, QDragEnterEvent *event);
void dragMove(QWidget *view, const QCDragDelegate &delegate, QDragMoveEvent *event);
void dragLeave(QWidget *view, const QCDragDelegate &delegate, QDragLeaveEvent *event);
// A drop runs prepare, perform and conclude in that order; a refused prepare
// stops it, and only a performed drop is accepted (and concluded).
// Returns whether the drop was performed.
bool drop(QWidget *view, const QCDragDelegate &delegate, QDropEvent *event);

} // namespace QCDragForwarding
