#pragma once

#include <Qt>

#include <functional>
#include <utility>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

// The receiver of a drag-delegate view's drag-destination calls. Every call
// is optional: an empty one means the receiver does not answer it, and the
// view then answers neutrally (no operation for entering and updating, no to
// preparing and performing, nothing for leaving and concluding). So a view
// whose delegate answers nothing refuses every drag, and one whose delegate
// lacks draggingEntered refuses a drag at once.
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

// A widget class of Qt (`Base`) whose drag-destination events all go to its
// drag delegate through QCDragForwarding: the delegate decides what a drop
// means, and while it answers nothing every drag is refused. The drag-delegate
// views derive from this over their Qt base and switch drops on in their
// constructors (on the viewport too for item views, where drags arrive).
// Subclasses overriding a handler call this one to keep the forwarding.
template <class Base>
class QCDragDelegating : public Base {
public:
    using Base::Base;

    const QCDragDelegate &dragDelegate() const { return m_dragDelegate; }
    void setDragDelegate(QCDragDelegate delegate) { m_dragDelegate = std::move(delegate); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { QCDragForwarding::dragEnter(this, m_dragDelegate, event); }
    void dragMoveEvent(QDragMoveEvent *event) override { QCDragForwarding::dragMove(this, m_dragDelegate, event); }
    void dragLeaveEvent(QDragLeaveEvent *event) override { QCDragForwarding::dragLeave(this, m_dragDelegate, event); }
    void dropEvent(QDropEvent *event) override { QCDragForwarding::drop(this, m_dragDelegate, event); }

private:
    QCDragDelegate m_dragDelegate;
};
