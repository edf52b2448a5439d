/*
 * Builds and compares shadow values; the factory replaces a NaN offset or radius with 0, because
 * NaN equals nothing, itself included, and such a shadow would differ from its own copy.
 */
#include "interfacekit/QCShadow.h"

#include <cmath>

QCShadow QCShadow::shadowWithColor(const QColor &color, const QPointF &offset, double blurRadius)
{
    const auto finiteOrZero = [](double value) { return std::isnan(value) ? 0.0 : value; };
    QCShadow shadow;
    shadow.color = color;
    shadow.offset = QPointF(finiteOrZero(offset.x()), finiteOrZero(offset.y()));
    shadow.blurRadius = std::isnan(blurRadius) || blurRadius < 0.0 ? 0.0 : blurRadius;
    return shadow;
}

bool QCShadow::operator==(const QCShadow &other) const
{
    return color == other.color && offset == other.offset && blurRadius == other.blurRadius;
}
