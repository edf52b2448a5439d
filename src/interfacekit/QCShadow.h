#pragma once

#include <QColor>
#include <QPointF>

// A shadow drawn under text or a shape: colour, offset and blur radius. The
// offset is in the top-down coordinates of the painter (a positive y puts the
// shadow below what casts it).
struct QCShadow {
    QColor color = Qt::black;
    QPointF offset;
    double blurRadius = 0.0;

    // A shadow of that colour, offset and blur radius. A negative or NaN blur
    // radius counts as 0 (a sharp shadow); a NaN offset component as 0.
    static QCShadow shadowWithColor(const QColor &color, const QPointF &offset, double blurRadius);

    bool operator==(const QCShadow &other) const;
};
