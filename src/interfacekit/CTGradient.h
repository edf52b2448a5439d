#pragma once

#include <QColor>
#include <QLineF>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

// A multi-stop colour gradient with linear blending between stops, drawn as
// an axial fill of rectangles and paths at any angle. A value: the editing
// calls return changed copies and never touch the receiver.
//
// Angles keep their look from bottom-up drawing: degrees counter-clockwise as
// seen on screen, 0 runs left to right, 90 bottom to top, 45 from the
// bottom-left corner to the top-right one.
class CTGradient {
public:
    // One colour stop: un-premultiplied components in [0, 1] and a position
    // in [0, 1] along the gradient.
    struct ColorStop {
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
        double alpha = 1.0;
        double position = 0.0;

        QColor color() const;
        bool operator==(const ColorStop &other) const = default;
    };

    // No stops: every position evaluates to opaque white.
    CTGradient() = default;

    // `begin` at 0 and `end` at 1.
    static CTGradient gradientWithBeginningColor(const QColor &begin, const QColor &end);

    // The stops, sorted by position; stops at the same position keep the order
    // they were added in.
    const QList<ColorStop> &colorStops() const { return m_stops; }
    int colorStopCount() const { return static_cast<int>(m_stops.size()); }

    // A copy with the colour added at the position (clamped to [0, 1]), after
    // any stops already at that position. An invalid colour or a NaN position
    // is refused with a log line and gives an unchanged copy.
    CTGradient addColorStop(const QColor &color, double position) const;
    // A copy without the stop at the index; nullopt (and a log line) for an
    // index out of range.
    std::optional<CTGradient> removeColorStopAtIndex(int index) const;
    // A copy without the first stop exactly at the position; nullopt (and a
    // log line) when there is none.
    std::optional<CTGradient> removeColorStopAtPosition(double position) const;
    // The colour of the stop at the index; nullopt for an index out of range.
    std::optional<QColor> colorStopAtIndex(int index) const;

    // The colour at a position: the first stop's colour up to and at its
    // position, the last stop's from its position on, else the linear blend
    // of the stops around it (at a position held by several stops, the earlier
    // one's colour). Un-premultiplied; fully transparent comes back as
    // Qt::transparent; no stops give opaque white.
    QColor colorAtPosition(double position) const;

    // The line the colours run along when a rect is filled at the angle: from
    // the start colour's end to the end colour's, long enough that the lines
    // across its ends touch the rect's far corners. Exactly 0 degrees runs
    // along the bottom edge, exactly 90 up the left edge.
    static QLineF axialEndPoints(const QRectF &rect, double angleDegrees);

    // The stops as a Qt gradient along the line. Stops sharing a position are
    // moved apart by a hair so that Qt keeps both and the edge stays hard.
    QLinearGradient linearGradient(const QLineF &line) const;

    // Fills the rect (clipped to it) at the angle; the painter's state is kept.
    void fillRect(QPainter *painter, const QRectF &rect, double angleDegrees) const;
    // Fills the path at the angle: the path is turned so the gradient runs
    // across its turned bounds, then drawn back in place. The caller's path and
    // painter state are unchanged.
    void fillPath(QPainter *painter, const QPainterPath &path, double angleDegrees) const;
    // fillRect() at 45 degrees.
    void drawSwatchInRect(QPainter *painter, const QRectF &rect) const;

    bool operator==(const CTGradient &other) const = default;

private:
    QList<ColorStop> m_stops;
};
