#include "interfacekit/CTGradient.h"

#include "foundation/QCLogger.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// How far apart stops that share a position are put for Qt, whose gradients
// keep only one stop per position. Far below what a colour table resolves.
constexpr double SharedPositionGap = 1e-6;

CTGradient::ColorStop stopFromColor(const QColor &color, double position)
{
    const QColor rgb = color.toRgb();
    return CTGradient::ColorStop {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF(), position};
}

} // namespace

QColor CTGradient::ColorStop::color() const
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

CTGradient CTGradient::gradientWithBeginningColor(const QColor &begin, const QColor &end)
{
    return CTGradient().addColorStop(begin, 0.0).addColorStop(end, 1.0);
}

CTGradient CTGradient::addColorStop(const QColor &color, double position) const
{
    CTGradient copy = *this;
    if (!color.isValid() || std::isnan(position)) {
        QCLOG(2, QStringLiteral("Refused a colour stop: %1")
                     .arg(color.isValid() ? QStringLiteral("position is not a number") : QStringLiteral("invalid colour")));
        return copy;
    }
    const ColorStop stop = stopFromColor(color, std::clamp(position, 0.0, 1.0));
    // After every stop at or before the position, so equal positions keep the
    // order they were added in.
    const auto place = std::upper_bound(copy.m_stops.begin(), copy.m_stops.end(), stop.position,
                                        [](double p, const ColorStop &s) { return p < s.position; });
    copy.m_stops.insert(place, stop);
    return copy;
}

std::optional<CTGradient> CTGradient::removeColorStopAtIndex(int index) const
{
    if (index < 0 || index >= colorStopCount()) {
        QCLOG(2, QStringLiteral("index (%1) beyond bounds").arg(index));
        return std::nullopt;
    }
    CTGradient copy = *this;
    copy.m_stops.removeAt(index);
    return copy;
}

std::optional<CTGradient> CTGradient::removeColorStopAtPosition(double position) const
{
    const auto found = std::find_if(m_stops.cbegin(), m_stops.cend(),
                                    [position](const ColorStop &s) { return s.position == position; });
    if (found == m_stops.cend()) {
        QCLOG(2, QStringLiteral("no such colour stop at position (%1)").arg(position));
        return std::nullopt;
    }
    CTGradient copy = *this;
    copy.m_stops.removeAt(found - m_stops.cbegin());
    return copy;
}

std::optional<QColor> CTGradient::colorStopAtIndex(int index) const
{
    if (index < 0 || index >= colorStopCount())
        return std::nullopt;
    return m_stops.at(index).color();
}

QColor CTGradient::colorAtPosition(double position) const
{
    if (m_stops.isEmpty())
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    if (std::isnan(position))
        position = m_stops.first().position;
    // a: the last stop before the position (or the first stop); b: the one
    // after it (or a itself at the end).
    qsizetype i = 0;
    while (i + 1 < m_stops.size() && m_stops.at(i + 1).position < position)
        ++i;
    const ColorStop &a = m_stops.at(i);
    const ColorStop &b = i + 1 < m_stops.size() ? m_stops.at(i + 1) : a;
    ColorStop result;
    if (position <= a.position) {
        result = a;
    } else if (position >= b.position) {
        result = b;
    } else {
        const double f = (position - a.position) / (b.position - a.position);
        result.red = a.red + (b.red - a.red) * f;
        result.green = a.green + (b.green - a.green) * f;
        result.blue = a.blue + (b.blue - a.blue) * f;
        result.alpha = a.alpha + (b.alpha - a.alpha) * f;
    }
    if (result.alpha <= 0.0)
        return QColor(Qt::transparent);
    return result.color();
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
    if (m_stops.isEmpty()) {
        gradient.setStops({{0.0, QColor(Qt::white)}, {1.0, QColor(Qt::white)}});
        return gradient;
    }
    // Spread shared positions upwards, then pull back anything pushed past 1.
    QList<double> positions;
    positions.reserve(m_stops.size());
    for (const ColorStop &stop : m_stops)
        positions.append(positions.isEmpty() ? stop.position : std::max(stop.position, positions.last() + SharedPositionGap));
    for (qsizetype i = positions.size() - 1; i >= 0; --i) {
        const double limit = i + 1 < positions.size() ? positions.at(i + 1) - SharedPositionGap : 1.0;
        positions[i] = std::max(0.0, std::min(positions.at(i), limit));
    }
    QGradientStops stops;
    stops.reserve(m_stops.size());
    for (qsizetype i = 0; i < m_stops.size(); ++i)
        stops.append({positions.at(i), m_stops.at(i).color()});
    gradient.setStops(stops);
    return gradient;
}

void CTGradient::fillRect(QPainter *painter, const QRectF &rect, double angleDegrees) const
{
    if (!painter || rect.isEmpty())
        return;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->fillRect(rect, QBrush(linearGradient(axialEndPoints(rect, angleDegrees))));
    painter->restore();
}

void CTGradient::fillPath(QPainter *painter, const QPainterPath &path, double angleDegrees) const
{
    if (!painter || path.isEmpty())
        return;
    // Turning by +angle in top-down coordinates is clockwise on screen; the
    // painter turns the other way, so the gradient drawn left to right across
    // the turned path runs at the angle, counter-clockwise on screen.
    QTransform turn;
    turn.rotate(std::isnan(angleDegrees) ? 0.0 : angleDegrees);
    const QPainterPath turned = turn.map(path);
    painter->save();
    painter->setTransform(turn.inverted(), true);
    painter->setClipPath(turned, Qt::IntersectClip);
    fillRect(painter, turned.boundingRect(), 0.0);
    painter->restore();
}

void CTGradient::drawSwatchInRect(QPainter *painter, const QRectF &rect) const
{
    fillRect(painter, rect, 45.0);
}
