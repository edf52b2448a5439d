/*
 * Builds the fixed colours from float components, all but one through a shared grey helper, and
 * computes two more kinds of colour from arguments.
 */
#include "interfacekit/QCColorExtensions.h"

#include <algorithm>
#include <cmath>

namespace QCColorExtensions {

namespace {

QColor grey(float level)
{
    return QColor::fromRgbF(level, level, level, 1.0);
}

} // namespace

QColor qkUserCellColor2()
{
    return QColor::fromRgbF(0.55682f, 0.5647f, 0.5647f, 1.0f);
}

QColor qkUserCellColor1()
{
    return grey(0.47843f);
}

QColor qkCircleCellColor()
{
    return grey(0.835294f);
}

QColor qkWindowColor()
{
    return grey(0.556862f);
}

QColor qkContentAreaBackColor()
{
    return grey(0.113725f);
}

QColor tableViewBorderColor()
{
    return grey(0.745f);
}

QColor boxBorderColor()
{
    return grey(0.533f);
}

QColor hexColor(quint32 rgb, double alpha)
{
    // NaN has to be caught first: it compares false with both limits, so the clamp would let it
    // through.
    alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
    // For example 0xFF8000 gives red 1.0, green 128/255 or about 0.502, and blue 0.
    return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
                            static_cast<float>(alpha));
}

QColor contrastingColor(const QColor &color)
{
    if (!color.isValid())
        return Qt::black;
    const QColor rgb = color.toRgb();
    // The mean is unweighted, so pure green gives 0.333 and gets white.
    const double mean = (rgb.redF() + rgb.greenF() + rgb.blueF()) / 3.0;
    return mean >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace QCColorExtensions
