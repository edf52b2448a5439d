/*
 * Builds painter paths for rounded boxes, an arrow and a progress pie, and fills rectangles with a
 * vertical gradient. The functions share no state: each works from its arguments in top-down
 * coordinates and hands back a new path, and only the arrow and gradient functions draw on a
 * painter. The capsule is a rounded box with a derived corner size, and the pie takes its angles
 * from progressPieAngles.
 */
#include "interfacekit/QCPainterPathExtensions.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace QCPainterPathExtensions {

QPainterPath bezierPathWithRect(const QRectF &rect, double cornerAmount, double lineWidth)
{
    // Bottom-up the path runs up the left edge first; top-down that is from
    // the bottom-left corner towards the top, so the same outline results.
    const double r = cornerAmount;
    // The outline is inset by half the line width so that a stroke centred on it stays inside the
    // rectangle: from x 0, width 100 and line width 2, the sides lie at 1 and 99.
    const double left = rect.left() + lineWidth / 2.0;
    const double top = rect.top() + lineWidth / 2.0;
    const double right = rect.left() + rect.width() - lineWidth / 2.0;
    const double bottom = rect.top() + rect.height() - lineWidth / 2.0;

    QPainterPath path;
    path.moveTo(left, bottom - r);
    path.lineTo(left, top + r);
    // The control points lie halfway between the curve's ends and the corner, which gives nearly,
    // but not exactly, a quarter circle. With left and top at 1 and r = 10 the curve runs from (1,
    // 11) to (11, 1) by way of (1, 6) and (6, 1).
    path.cubicTo(left, top + r / 2.0, left + r / 2.0, top, left + r, top);
    path.lineTo(right - r, top);
    path.cubicTo(right - r / 2.0, top, right, top + r / 2.0, right, top + r);
    path.lineTo(right, bottom - r);
    path.cubicTo(right, bottom - r / 2.0, right - r / 2.0, bottom, right - r, bottom);
    path.lineTo(left + r, bottom);
    path.cubicTo(left + r / 2.0, bottom, left, bottom - r / 2.0, left, bottom - r);
    return path;
}

QPainterPath bezierPathWithHorizontalCapsuleInRect(const QRectF &rect, double lineWidth)
{
    return bezierPathWithRect(rect, rect.height() / 2.0, lineWidth);
}

QPainterPath bezierPathWithRoundRectInRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    // Normalizing first keeps a rectangle with negative width or height from counting as empty.
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const double halfSide = std::min(r.width(), r.height()) / 2.0;
    // NaN is tested separately because clamp would let it through. In a 40 by 10 rectangle a
    // radius of 8 becomes 5.
    radius = std::isnan(radius) ? 0.0 : std::clamp(radius, 0.0, halfSide);
    if (radius <= 0.0) {
        path.addRect(r);
        return path;
    }
    // The corners of this smaller rectangle are the centres of the four arcs.
    const QRectF inner = r.adjusted(radius, radius, -radius, -radius);
    const auto corner = [radius](QPointF centre) {
        return QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
    };
    // Qt's arc angles are as seen on screen (90 is up), so the quarter arcs run
    // counter-clockwise from the bottom-left corner round to the top-left one.
    path.arcMoveTo(corner(inner.bottomLeft()), 180.0);
    // Each arcTo first draws a line from the current point to the arc's start, which is how the
    // straight sides arise.
    path.arcTo(corner(inner.bottomLeft()), 180.0, 90.0);
    path.arcTo(corner(inner.bottomRight()), 270.0, 90.0);
    path.arcTo(corner(inner.topRight()), 0.0, 90.0);
    path.arcTo(corner(inner.topLeft()), 90.0, 90.0);
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithArrowInRect(const QRectF &rect, QPainter *painter)
{
    // The arrow points up: in a 40 by 20 rectangle at the origin the tip is (20, 0), the head
    // spans the full width at y 10, and the shaft runs from x 10 to 30 down to the bottom.
    const double hw = rect.width() / 2.0;
    const QPointF c = rect.center();
    QPainterPath path;
    path.moveTo(c.x(), rect.top());
    path.lineTo(c.x() + hw, c.y());
    path.lineTo(c.x() + hw / 2.0, c.y());
    path.lineTo(c.x() + hw / 2.0, rect.bottom());
    path.lineTo(c.x() - hw / 2.0, rect.bottom());
    path.lineTo(c.x() - hw / 2.0, c.y());
    path.lineTo(c.x() - hw, c.y());
    path.closeSubpath();
    if (painter) {
        const QBrush brush = painter->brush().style() != Qt::NoBrush ? painter->brush() : QBrush(painter->pen().color());
        painter->fillPath(path, brush);
    }
    return path;
}

PieAngles progressPieAngles(double progress)
{
    if (std::isnan(progress))
        progress = 0.0;
    progress = std::clamp(progress, 0.0, 1.0);
    // Whole degrees, rounded down: 0.25 sweeps 90 degrees and ends at 0, 0.999 sweeps 359 and ends
    // at -269. The end angle may be negative, so that end minus start gives the clockwise sweep.
    const int sweep = static_cast<int>(std::trunc(progress * 360.0));
    return PieAngles {90.0, static_cast<double>(90 - sweep)};
}

QPainterPath bezierPathWithProgressInRect(double progress, const QRectF &rect)
{
    QPainterPath path;
    if (std::isnan(progress) || progress <= 0.0)
        return path;
    // A full pie is a plain ellipse, without the line from the centre that a closed arc would show
    // when stroked.
    if (progress >= 1.0) {
        path.addEllipse(rect);
        return path;
    }
    const PieAngles angles = progressPieAngles(progress);
    const QPointF centre = rect.center();
    const double radius = std::min(rect.width(), rect.height()) / 2.0;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
    // Starting at the centre makes arcTo draw the first radius; closing the path draws the second.
    path.moveTo(centre);
    // A negative sweep runs clockwise on screen.
    path.arcTo(circle, angles.start, angles.end - angles.start);
    path.closeSubpath();
    return path;
}

void linearGradientFillFromColor(QPainter *painter, const QRectF &bounds, const QColor &from, const QColor &to)
{
    if (!painter || bounds.isEmpty())
        return;
    // The gradient starts at the bottom edge, so `from` is the lower colour.
    QLinearGradient gradient(bounds.left(), bounds.bottom(), bounds.left(), bounds.top());
    gradient.setColorAt(0.0, from.toRgb());
    gradient.setColorAt(1.0, to.toRgb());
    painter->save();
    painter->fillRect(bounds, gradient);
    painter->restore();
}

void linearGradientFillFromColor(QPainter *painter, const QPainterPath &path, const QColor &from, const QColor &to)
{
    linearGradientFillFromColor(painter, path.boundingRect(), from, to);
}

} // namespace QCPainterPathExtensions
