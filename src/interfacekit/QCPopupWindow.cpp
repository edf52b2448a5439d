#include "interfacekit/QCPopupWindow.h"

#include "interfacekit/QCWidgetExtensions.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

QCPopupWindow::QCPopupWindow(QWidget *parent)
    : QCCustomBackgroundPanel(parent)
{
    setMovableByWindowBackground(false);
}

void QCPopupWindow::makeKeyAndOrderFrontWithAttachPoint(const QPoint &point)
{
    m_attachPoint = point;
    m_attached = true;
    QScreen *screen = QCWidgetExtensions::screenForPoint(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect screenGeometry = screen ? screen->geometry() : QRect(point - QPoint(400, 300), QSize(800, 600));
    move(frameForAttachPoint(point, size(), cornerAmount(), screenGeometry).topLeft());
    updateBackground();
    show();
    raise();
    activateWindow();
}

void QCPopupWindow::displayForEvent(const QEvent *)
{
    hide();
    makeKeyAndOrderFrontWithAttachPoint(QCursor::pos());
}

void QCPopupWindow::displayForCurrentEvent()
{
    displayForEvent(nullptr);
}

QRect QCPopupWindow::frameForAttachPoint(const QPoint &point, const QSize &size, double cornerAmount, const QRect &screen)
{
    const int w = size.width();
    const double h = size.height();
    const double c = cornerAmount;
    // To the right of the point when the whole window fits there on the
    // screen, else to its left.
    const int screenRight = screen.x() + screen.width();
    const int left = point.x() + AttachGap + w <= screenRight ? point.x() + AttachGap : point.x() - AttachGap - w;

    // Vertically the window slides along its arrow. Measured bottom-up from
    // the screen's bottom edge, with the point at height u and the screen SH
    // high, the window's top edge lies at
    //     h + u - 15 - 1.25c - (h - 37.5 - 2c) * u / SH,
    // so the top lies above the point by
    //     d = h - 15 - 1.25c - (h - 37.5 - 2c) * f,   f = u / SH.
    // At the bottom of the screen (f = 0) the window reaches up from just
    // under the point; at the top (f = 1) it hangs down from just above it.
    // Top-down, u = screen bottom - point.y and the top edge is point.y - d.
    const double screenHeight = std::max(1, screen.height());
    const double f = (screen.y() + screen.height() - point.y()) / screenHeight;
    const double above = h - BubbleInset - 1.25 * c - (h - 37.5 - 2.0 * c) * f;
    const int top = static_cast<int>(std::lround(point.y() - above));
    return QRect(QPoint(left, top), size);
}

QCPopupWindow::ArrowSide QCPopupWindow::arrowSideForAttachPoint(const QPoint &point, const QRect &frame)
{
    if (point.x() < frame.x())
        return ArrowSide::Left;
    if (point.x() > frame.x() + frame.width())
        return ArrowSide::Right;
    return ArrowSide::None;
}

QPainterPath QCPopupWindow::bubblePath(const QRectF &bounds, double cornerAmount, double borderWidth, ArrowSide side,
                                       double arrowY)
{
    const QRectF bubble = bounds.adjusted(BubbleInset, BubbleInset, -BubbleInset, -BubbleInset);
    QPainterPath path = roundedBackgroundPath(bubble, cornerAmount, borderWidth);
    if (side == ArrowSide::None)
        return path;
    // The arrow is joined to the bubble as one outline: its base reaches a
    // little inside the edge (along its own slopes) so the two overlap, and it
    // crosses the edge ArrowHalfHeight above and below its tip.
    const double inset = std::max(0.0, borderWidth) / 2.0;
    const double edge = side == ArrowSide::Left ? bubble.left() + inset : bubble.right() - inset;
    const double out = side == ArrowSide::Left ? -BubbleInset : BubbleInset;
    const double overlap = 2.0;
    const double baseX = edge - overlap * (out / std::abs(out));
    const double baseHalf = ArrowHalfHeight * (BubbleInset + overlap) / BubbleInset;
    QPainterPath arrow;
    arrow.moveTo(baseX, arrowY + baseHalf);
    arrow.lineTo(edge + out, arrowY);
    arrow.lineTo(baseX, arrowY - baseHalf);
    arrow.closeSubpath();
    return path.united(arrow);
}

QCPopupWindow::ArrowSide QCPopupWindow::arrowSide() const
{
    return m_attached ? arrowSideForAttachPoint(m_attachPoint, geometry()) : ArrowSide::None;
}

QPainterPath QCPopupWindow::backgroundPath() const
{
    const double arrowY = m_attachPoint.y() - geometry().y();
    return bubblePath(QRectF(rect()), cornerAmount(), borderWidth(), arrowSide(), arrowY);
}
