#pragma once

#include "interfacekit/QCCustomBackgroundPanel.h"

#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSize>

class QEvent;

// A bubble with an arrow pointing at an attach point (global, top-down):
// it opens beside the point, to its right when it fits on the point's
// screen, else to its left, and slides along its arrow as the point moves up
// the screen so it stays on screen. Fixed in place, no close widget. Main
// thread only.
class QCPopupWindow : public QCCustomBackgroundPanel {
    Q_OBJECT
public:
    enum class ArrowSide { None, Left, Right };

    // The bubble's inset from the window on every side (the room for the
    // arrow), the gap from the point to the window, and the arrow's
    // half-height.
    static constexpr double BubbleInset = 15.0;
    static constexpr int AttachGap = 20;
    static constexpr double ArrowHalfHeight = 10.0;

    explicit QCPopupWindow(QWidget *parent = nullptr);

    bool showCloseWidget() const override { return false; }

    // The point the window was last attached to, if any.
    QPoint attachPoint() const { return m_attachPoint; }
    bool isAttached() const { return m_attached; }

    // Keeps the point, moves the window beside it (frameForAttachPoint on
    // the screen holding it, the primary screen when none does) and shows
    // and activates it.
    void makeKeyAndOrderFrontWithAttachPoint(const QPoint &point);
    // Hides the window and shows it again attached to the mouse's position
    // now (the event is not consulted).
    void displayForEvent(const QEvent *event);
    void displayForCurrentEvent();

    // The frame of a window of `size` attached to `point` on a screen of
    // geometry `screen`, with the bubble's corner amount `cornerAmount`.
    static QRect frameForAttachPoint(const QPoint &point, const QSize &size, double cornerAmount, const QRect &screen);
    // Which edge carries the arrow: left when the point lies left of the
    // frame, right when right of it, none otherwise.
    static ArrowSide arrowSideForAttachPoint(const QPoint &point, const QRect &frame);
    // The bubble (the window's rect `bounds` inset by BubbleInset and half
    // the border width, rounded corners) with, on `side`, an arrow whose tip
    // lies BubbleInset out from the edge at height `arrowY` (window
    // coordinates) and whose base spans ArrowHalfHeight above and below it.
    static QPainterPath bubblePath(const QRectF &bounds, double cornerAmount, double borderWidth, ArrowSide side,
                                   double arrowY);

    // The arrow's side for the window's frame now.
    ArrowSide arrowSide() const;
    QPainterPath backgroundPath() const override;

private:
    QPoint m_attachPoint;
    bool m_attached = false;
};
