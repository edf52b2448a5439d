#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

class QCMouseEventView;
class QEnterEvent;
class QEvent;
class QMouseEvent;

// The receiver of a mouse-event view's reports. Every call is optional: an
// empty one means the receiver does not answer it and is not called. Each
// gets the view, then the event, after the view has updated its own state.
struct QCMouseEventDelegate {
    std::function<void(QCMouseEventView *view, QEnterEvent *event)> mouseEntered;
    std::function<void(QCMouseEventView *view, QEvent *event)> mouseExited;
    std::function<void(QCMouseEventView *view, QMouseEvent *event)> mouseMoved;
    std::function<void(QCMouseEventView *view, QMouseEvent *event)> mouseDown;
    std::function<void(QCMouseEventView *view, QMouseEvent *event)> mouseUp;
};

// A view that keeps the state of the mouse over it (inside or not, the last
// hover location, the point of the last press, whether a button is down) and
// reports enter, leave, move, press and release to its delegate. Locations are
// in the view's own top-down coordinates. Press and release are those of the
// left (primary) button; other buttons are left to the base class. The view
// always tracks moves; moves with a button held are drags and are left to the
// base class too, so the hover location stays where the press was. Like the
// base class, the view leaves the events unaccepted, so they go on to its
// parent as well. Changes of the inside and down states repaint the view from
// the start, changes of the location only once redrawOnMouseLocationChange is
// set. The handlers are meant to be extended by subclasses, which call them
// first.
class QCMouseEventView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool mouseInside READ mouseInside WRITE setMouseInside NOTIFY mouseInsideChanged)
    Q_PROPERTY(QPointF mouseLocation READ mouseLocation WRITE setMouseLocation NOTIFY mouseLocationChanged)
    Q_PROPERTY(bool mouseDown READ mouseDown WRITE setMouseDown NOTIFY mouseDownChanged)
public:
    explicit QCMouseEventView(QWidget *parent = nullptr);
    ~QCMouseEventView() override;

    QCMouseEventDelegate mouseEventDelegate() const { return m_delegate; }
    void setMouseEventDelegate(const QCMouseEventDelegate &delegate);

    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);
    QPointF mouseLocation() const { return m_mouseLocation; }
    void setMouseLocation(const QPointF &location);
    QPointF mouseDownPoint() const { return m_mouseDownPoint; }
    void setMouseDownPoint(const QPointF &point);
    bool mouseDown() const { return m_mouseDown; }
    void setMouseDown(bool down);

    bool redrawOnMouseInsideChange() const { return m_redrawOnMouseInsideChange; }
    void setRedrawOnMouseInsideChange(bool redraw);
    bool redrawOnMouseLocationChange() const { return m_redrawOnMouseLocationChange; }
    void setRedrawOnMouseLocationChange(bool redraw);
    bool redrawOnMouseDownChange() const { return m_redrawOnMouseDownChange; }
    void setRedrawOnMouseDownChange(bool redraw);

    QSize sizeHint() const override;

signals:
    void mouseInsideChanged(bool inside);
    void mouseLocationChanged(const QPointF &location);
    void mouseDownChanged(bool down);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QCMouseEventDelegate m_delegate;
    bool m_mouseInside = false;
    bool m_redrawOnMouseInsideChange = true;
    QPointF m_mouseLocation;
    bool m_redrawOnMouseLocationChange = false;
    QPointF m_mouseDownPoint;
    bool m_mouseDown = false;
    bool m_redrawOnMouseDownChange = true;
};
