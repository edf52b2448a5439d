#include "interfacekit/CTGradient.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

// Axial and radial fills. Qt's gradients blend between their stops in RGB
// only, so a linear gradient hands Qt its own stops, and the chromatic modes
// hand it close samples of their evaluation.

namespace {

// How far apart stops that share a position are put for Qt, whose gradients
// keep only one stop per position. Far below what a colour table resolves.
constexpr double DrawingSharedPositionGap = 1e-6;

// Samples of a chromatic gradient across the whole fill. Qt's colour table
// has 1024 entries; half that keeps every step of a full turn of hue below a
// degree.
constexpr int DrawingChromaticSamples = 512;

// The stops in order with their positions made strictly increasing within
// [0, 1]: shared positions are spread upwards, then anything pushed past 1 is
// pulled back.
QGradientStops drawingSpreadStops(const QGradientStops &entries)
{
    QGradientStops stops = entries;
    for (qsizetype i = 1; i < stops.size(); ++i)
        stops[i].first = std::max(stops.at(i).first, stops.at(i - 1).first + DrawingSharedPositionGap);
    for (qsizetype i = stops.size() - 1; i >= 0; --i) {
        const double limit = i + 1 < stops.size() ? stops.at(i + 1).first - DrawingSharedPositionGap : 1.0;
        stops[i].first = std::max(0.0, std::min(stops.at(i).first, limit));
    }
    return stops;
}

// A rect that can be drawn: finite, with some width and height.
bool drawingUsableRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height()) && rect.width() > 0.0 && rect.height() > 0.0;
}

} // namespace

QGradientStops CTGradient::shadingStops(double from, double to) const
{
    if (m_elementList.isEmpty())
        return {{0.0, QColor(Qt::white)}, {1.0, QColor(Qt::white)}};
    const double span = to - from;
    const auto place = [from, span](double position) { return (position - from) / span; };
    QGradientStops entries;
    if (m_blendingMode == LinearBlendingMode) {
        // Qt blends these component by component, as linearEvaluation() does.
        if (m_elementList.first().position < from)
            entries.append({0.0, colorOfPremultiplied(evaluate(from))});
        for (const Element &element : m_elementList) {
            if (element.position >= from && element.position <= to)
                entries.append({place(element.position), element.color()});
        }
        if (m_elementList.last().position > to)
            entries.append({1.0, colorOfPremultiplied(evaluate(to))});
    } else {
        entries.append({0.0, colorOfPremultiplied(evaluate(from))});
        for (qsizetype i = 0; i + 1 < m_elementList.size(); ++i) {
            const Element &a = m_elementList.at(i);
            const Element &b = m_elementList.at(i + 1);
            const double low = std::max(a.position, from);
            const double high = std::min(b.position, to);
            if (!(low < high))
                continue;
            const int count = std::max(2, static_cast<int>(std::ceil(DrawingChromaticSamples * (high - low) / span)));
            for (int k = 0; k <= count; ++k) {
                const double position = k == count ? high : low + (high - low) * k / count;
                entries.append({place(position), colorOfPremultiplied(blend(a, b, position))});
            }
        }
        entries.append({1.0, colorOfPremultiplied(evaluate(to))});
    }
    if (entries.size() == 1)
        entries.append({1.0, entries.first().second});
    return drawingSpreadStops(entries);
}

QLineF CTGradient::axialEndPoints(const QRectF &rect, double angleDegrees)
{
    // The ends are worked out bottom-up, then mirrored about the rect's
    // middle: a bottom-up offset (dx, dy) from the centre is (dx, -dy) on screen.
    const double x = rect.left();
    const double w = rect.width();
    const double h = rect.height();
    if (std::isnan(angleDegrees) || angleDegrees == 0.0)
        return QLineF(x, rect.bottom(), x + w, rect.bottom());
    if (angleDegrees == 90.0)
        return QLineF(x, rect.bottom(), x, rect.top());

    const double r = angleDegrees * std::numbers::pi / 180.0;
    const double t = std::abs(std::tan(r));
    double dx = 0.0;
    double dy = 0.0;
    if (t <= 1.0) {
        const double length = w / std::abs(std::cos(r)) + (h - t * w) * std::abs(std::sin(r));
        dx = std::cos(r) * length / 2.0;
        dy = std::sin(r) * length / 2.0;
    } else {
        const double turned = r - std::numbers::pi / 2.0;
        const double length =
            h / std::abs(std::cos(turned)) + (w - std::abs(std::tan(turned)) * h) * std::abs(std::sin(turned));
        dx = -std::sin(turned) * length / 2.0;
        dy = std::cos(turned) * length / 2.0;
    }
    const QPointF c = rect.center();
    return QLineF(c.x() - dx, c.y() + dy, c.x() + dx, c.y() - dy);
}

QLinearGradient CTGradient::linearGradient(const QLineF &line) const
{
    QLinearGradient gradient(line.p1(), line.p2());
    gradient.setSpread(QGradient::PadSpread);
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    gradient.setStops(shadingStops(0.0, 1.0));
    return gradient;
}

void CTGradient::fillRect(QPainter *painter, const QRectF &rect, double angleDegrees) const
{
    if (!painter || !drawingUsableRect(rect))
        return;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->fillRect(rect, QBrush(linearGradient(axialEndPoints(rect, angleDegrees))));
    painter->restore();
}

void CTGradient::fillBezierPath(QPainter *painter, const QPainterPath &path, double angleDegrees) const
{
    if (!painter || path.isEmpty())
        return;
    // Turning by +angle in top-down coordinates is clockwise on screen; the
    // painter turns the other way, so the gradient drawn left to right across
    // the turned path runs at the angle, counter-clockwise on screen.
    QTransform turn;
    turn.rotate(std::isfinite(angleDegrees) ? angleDegrees : 0.0);
    const QPainterPath turned = turn.map(path);
    painter->save();
    painter->setTransform(turn.inverted(), true);
    painter->setClipPath(turned, Qt::IntersectClip);
    fillRect(painter, turned.boundingRect(), 0.0);
    painter->restore();
}

void CTGradient::radialFillRect(QPainter *painter, const QRectF &rect) const
{
    if (!painter || !drawingUsableRect(rect))
        return;
    // The shading runs from a circle of radius -1 at the middle to one of half
    // the longer side, both ends extended: a point at distance d from the
    // middle takes the colour at (d + 1) / (radius + 1). Qt's circles start
    // at radius 0, so its stops are the stretch from 1 / (radius + 1) on.
    const double radius = std::max(rect.width(), rect.height()) / 2.0;
    const double startOffset = 1.0 / (radius + 1.0);
    QRadialGradient gradient(QPointF(0.0, 0.0), radius + 1.0);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    gradient.setStops(shadingStops(startOffset, 1.0 + startOffset));

    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    // The circle is squeezed along the shorter side about the rect's middle,
    // so that it becomes the ellipse the rect holds.
    painter->translate(rect.center());
    if (rect.height() > rect.width())
        painter->scale(rect.width() / rect.height(), 1.0);
    else
        painter->scale(1.0, rect.height() / rect.width());
    painter->fillRect(QRectF(-radius - 1.0, -radius - 1.0, 2.0 * radius + 2.0, 2.0 * radius + 2.0), QBrush(gradient));
    painter->restore();
}

void CTGradient::radialFillBezierPath(QPainter *painter, const QPainterPath &path) const
{
    if (!painter || path.isEmpty())
        return;
    painter->save();
    painter->setClipPath(path, Qt::IntersectClip);
    radialFillRect(painter, path.boundingRect());
    painter->restore();
}

void CTGradient::drawSwatchInRect(QPainter *painter, const QRectF &rect) const
{
    fillRect(painter, rect, 45.0);
}
