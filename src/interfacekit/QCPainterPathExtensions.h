#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Path builders of the kit's cells and badges, and a vertical gradient fill.
// Geometry is in Qt's top-down coordinates; shapes keep the look they were
// designed with in bottom-up terms (an "upward" arrow points to the top of the
// screen, a progress pie grows clockwise from twelve o'clock).
namespace QCPainterPathExtensions {

// An open rounded rectangle: its edges are inset by half the line width so a
// pen of that width stays inside `rect`; corners are cubic curves of size
// `cornerAmount`. The path starts at the lower end of the left edge and is not
// closed. The caller strokes it with a pen of `lineWidth`.
QPainterPath bezierPathWithRect(const QRectF &rect, double cornerAmount, double lineWidth);

// The path above with the corner amount half the rect's height.
QPainterPath bezierPathWithHorizontalCapsuleInRect(const QRectF &rect, double lineWidth);

// A closed rectangle of four quarter arcs. A radius of half the smaller side
// or more becomes half the smaller side, which makes a capsule; a negative
// radius counts as 0. An empty rect gives an empty path.
QPainterPath bezierPathWithRoundRectInRect(const QRectF &rect, double radius);

// A closed arrow pointing up on screen: a triangle head over the upper half of
// the rect and a shaft half as wide over the lower half. With a painter, the
// arrow is also filled at once with the painter's brush, or with its pen colour
// when the brush is empty.
QPainterPath bezierPathWithArrowInRect(const QRectF &rect, QPainter *painter = nullptr);

// Angles, in degrees counter-clockwise from three o'clock as seen on screen,
// of the pie slice of a progress fraction.
struct PieAngles {
    double start = 90.0;
    double end = 90.0;
};

// The slice starts at twelve o'clock (90) and ends trunc(progress × 360)
// degrees clockwise of it: 0.25 gives 90 to 0, 0.999 gives 90 to -269. The
// fraction is clamped to [0, 1]; NaN counts as 0.
PieAngles progressPieAngles(double progress);

// The progress pie: empty for a fraction of 0 or less (or NaN), the ellipse
// inscribed in the rect for 1 or more, otherwise a slice around the rect's
// centre with a radius of half the smaller side, spanning progressPieAngles().
QPainterPath bezierPathWithProgressInRect(double progress, const QRectF &rect);

// Fills `bounds` with a vertical linear gradient: `from` at the bottom edge,
// `to` at the top edge (the bottom-up start point kept on screen). Nothing is
// clipped beyond what the painter already clips.
void linearGradientFillFromColor(QPainter *painter, const QRectF &bounds, const QColor &from, const QColor &to);
// The same over the bounding rect of `path` (the path's shape does not clip).
void linearGradientFillFromColor(QPainter *painter, const QPainterPath &path, const QColor &from, const QColor &to);

} // namespace QCPainterPathExtensions
