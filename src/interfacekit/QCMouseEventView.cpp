/*
 * Turns Qt's mouse events into stored state, signals and delegate calls. Each handler first
 * changes the state through the public setters, which ignore an unchanged value, ask for a repaint
 * if the matching flag is set and then emit their signal. After that the base class gets the
 * event, and the delegate comes last. Code that calls a setter directly gets the same repaint and
 * signal, but no delegate call.
 */
#include "interfacekit/QCMouseEventView.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

QCMouseEventView::QCMouseEventView(QWidget *parent) : QWidget(parent)
{
    // Moves are reported whether a button is down or not.
    setMouseTracking(true);
}

QCMouseEventView::~QCMouseEventView() = default;

void QCMouseEventView::setMouseEventDelegate(const QCMouseEventDelegate &delegate)
{
    m_delegate = delegate;
}

void QCMouseEventView::setMouseInside(bool inside)
{
    if (inside == m_mouseInside)
        return;
    // Stored before the signal goes out, so a slot reads the new value, and one that sets the same
    // value again ends at the test above.
    m_mouseInside = inside;
    if (m_redrawOnMouseInsideChange)
        update();
    emit mouseInsideChanged(inside);
}

void QCMouseEventView::setMouseLocation(const QPointF &location)
{
    // QPointF compares with a small tolerance, so a negligible move neither repaints nor signals.
    if (location == m_mouseLocation)
        return;
    m_mouseLocation = location;
    if (m_redrawOnMouseLocationChange)
        update();
    emit mouseLocationChanged(location);
}

void QCMouseEventView::setMouseDownPoint(const QPointF &point)
{
    // Unlike the other setters this one neither repaints nor signals.
    m_mouseDownPoint = point;
}

void QCMouseEventView::setMouseDown(bool down)
{
    if (down == m_mouseDown)
        return;
    m_mouseDown = down;
    if (m_redrawOnMouseDownChange)
        update();
    emit mouseDownChanged(down);
}

void QCMouseEventView::setRedrawOnMouseInsideChange(bool redraw)
{
    m_redrawOnMouseInsideChange = redraw;
}

void QCMouseEventView::setRedrawOnMouseLocationChange(bool redraw)
{
    // Mouse tracking is always on, so nothing else has to change.
    m_redrawOnMouseLocationChange = redraw;
}

void QCMouseEventView::setRedrawOnMouseDownChange(bool redraw)
{
    m_redrawOnMouseDownChange = redraw;
}

QSize QCMouseEventView::sizeHint() const
{
    return QSize(120, 80);
}

void QCMouseEventView::enterEvent(QEnterEvent *event)
{
    setMouseInside(true);
    QWidget::enterEvent(event);
    if (m_delegate.mouseEntered)
        m_delegate.mouseEntered(this, event);
}

void QCMouseEventView::leaveEvent(QEvent *event)
{
    setMouseInside(false);
    QWidget::leaveEvent(event);
    // Leaving puts the location back to the origin, before the delegate hears of it; a delegate
    // that needs the exit point must have kept it from an earlier move.
    setMouseLocation(QPointF(0.0, 0.0));
    if (m_delegate.mouseExited)
        m_delegate.mouseExited(this, event);
}

void QCMouseEventView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton) {
        // A drag: not a hover move.
        QWidget::mouseMoveEvent(event);
        return;
    }
    setMouseLocation(event->position());
    QWidget::mouseMoveEvent(event);
    if (m_delegate.mouseMoved)
        m_delegate.mouseMoved(this, event);
}

void QCMouseEventView::mousePressEvent(QMouseEvent *event)
{
    // The primary button only; other buttons go their own way.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The point is stored first, so slots of mouseDownChanged already see where this press
    // happened.
    setMouseDownPoint(event->position());
    setMouseDown(true);
    QWidget::mousePressEvent(event);
    if (m_delegate.mouseDown)
        m_delegate.mouseDown(this, event);
}

void QCMouseEventView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    setMouseDown(false);
    QWidget::mouseReleaseEvent(event);
    if (m_delegate.mouseUp)
        m_delegate.mouseUp(this, event);
}

void QCMouseEventView::wheelEvent(QWheelEvent *event)
{
    QWidget::wheelEvent(event);
    // Wheel events carry a position too, and it is taken even while a button is held. The delegate
    // has no call for them.
    setMouseLocation(event->position());
}
