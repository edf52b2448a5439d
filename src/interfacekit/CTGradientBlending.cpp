#include "interfacekit/CTGradient.h"

#include <algorithm>
#include <cmath>

// Evaluation of the three blending modes and the colour conversions of the
// chromatic ones. Evaluations answer premultiplied colours, as drawing wants
// them; colorAtPosition() takes the alpha back out.

namespace {

// The fraction of the way from a to b at the position (a's position below b's).
double blendingFraction(const CTGradient::Element &a, const CTGradient::Element &b, double position)
{
    return (position - a.position) / (b.position - a.position);
}

CTGradient::Components blendingPremultiplied(CTGradient::Components rgba)
{
    rgba[0] *= rgba[3];
    rgba[1] *= rgba[3];
    rgba[2] *= rgba[3];
    return rgba;
}

// Both colours in HSV with the hue running the wanted way: always up from a
// to b (`increasing`), or always down.
void blendingHuePair(const CTGradient::Element &a, const CTGradient::Element &b, bool increasing,
                     CTGradient::Components &aHsv, CTGradient::Components &bHsv)
{
    aHsv = CTGradient::transformRGB_HSV({a.red, a.green, a.blue, a.alpha});
    bHsv = CTGradient::transformRGB_HSV({b.red, b.green, b.blue, b.alpha});
    // A grey has no hue of its own: it takes the other colour's, so that a
    // blend to grey only loses saturation.
    if (std::isnan(aHsv[0]) && std::isnan(bHsv[0])) {
        aHsv[0] = 0.0;
        bHsv[0] = 0.0;
    } else if (std::isnan(aHsv[0])) {
        aHsv[0] = bHsv[0];
    } else if (std::isnan(bHsv[0])) {
        bHsv[0] = aHsv[0];
    }
    if (increasing && aHsv[0] > bHsv[0])
        bHsv[0] += 360.0;
    else if (!increasing && bHsv[0] > aHsv[0])
        aHsv[0] += 360.0;
}

CTGradient::Components blendingChromatic(const CTGradient::Element &a, const CTGradient::Element &b, double position,
                                         bool increasing)
{
    CTGradient::Components aHsv;
    CTGradient::Components bHsv;
    blendingHuePair(a, b, increasing, aHsv, bHsv);
    CTGradient::Components hsva;
    if (position <= a.position) {
        hsva = aHsv;
    } else if (position >= b.position) {
        hsva = bHsv;
    } else {
        const double f = blendingFraction(a, b, position);
        for (int i = 0; i < 4; ++i)
            hsva[i] = aHsv[i] + (bHsv[i] - aHsv[i]) * f;
    }
    return blendingPremultiplied(CTGradient::transformHSV_RGB(hsva));
}

} // namespace

CTGradient::Components CTGradient::linearEvaluation(const Element &a, const Element &b, double position)
{
    if (position <= a.position)
        return blendingPremultiplied({a.red, a.green, a.blue, a.alpha});
    if (position >= b.position)
        return blendingPremultiplied({b.red, b.green, b.blue, b.alpha});
    const double f = blendingFraction(a, b, position);
    return blendingPremultiplied({a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                                  a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f});
}

CTGradient::Components CTGradient::chromaticEvaluation(const Element &a, const Element &b, double position)
{
    return blendingChromatic(a, b, position, true);
}

CTGradient::Components CTGradient::inverseChromaticEvaluation(const Element &a, const Element &b, double position)
{
    return blendingChromatic(a, b, position, false);
}

CTGradient::Components CTGradient::blend(const Element &a, const Element &b, double position) const
{
    switch (m_blendingMode) {
    case ChromaticBlendingMode:
        return chromaticEvaluation(a, b, position);
    case InverseChromaticBlendingMode:
        return inverseChromaticEvaluation(a, b, position);
    default:
        return linearEvaluation(a, b, position);
    }
}

CTGradient::Components CTGradient::evaluate(double position) const
{
    if (m_elementList.isEmpty())
        return {1.0, 1.0, 1.0, 1.0};
    // a: the last element before the position (or the first element); b: the
    // one after it (or a itself at the end).
    qsizetype i = 0;
    while (i + 1 < m_elementList.size() && m_elementList.at(i + 1).position < position)
        ++i;
    const Element &a = m_elementList.at(i);
    const Element &b = i + 1 < m_elementList.size() ? m_elementList.at(i + 1) : a;
    return blend(a, b, position);
}

QColor CTGradient::colorAtPosition(double position) const
{
    if (std::isnan(position))
        position = m_elementList.isEmpty() ? 0.0 : m_elementList.first().position;
    return colorOfPremultiplied(evaluate(position));
}

QColor CTGradient::colorOfPremultiplied(const Components &premultiplied)
{
    const double alpha = std::clamp(premultiplied[3], 0.0, 1.0);
    if (alpha <= 0.0)
        return QColor(Qt::transparent);
    const auto component = [&](int i) { return static_cast<float>(std::clamp(premultiplied[i] / alpha, 0.0, 1.0)); };
    return QColor::fromRgbF(component(0), component(1), component(2), static_cast<float>(alpha));
}

CTGradient::Components CTGradient::transformRGB_HSV(const Components &rgba)
{
    const double red = rgba[0];
    const double green = rgba[1];
    const double blue = rgba[2];
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    double hue = 0.0;
    double saturation = 0.0;
    if (max == min) {
        hue = std::nan("");
    } else {
        const double d = max - min;
        if (max == red)
            hue = 60.0 * (green - blue) / d + (green < blue ? 360.0 : 0.0);
        else if (max == green)
            hue = 60.0 * (blue - red) / d + 120.0;
        else
            hue = 60.0 * (red - green) / d + 240.0;
        saturation = max == 0.0 ? 0.0 : 1.0 - min / max;
    }
    return {hue, saturation, max, rgba[3]};
}

CTGradient::Components CTGradient::transformHSV_RGB(const Components &hsva)
{
    const double hue = std::isfinite(hsva[0]) ? hsva[0] : 0.0;
    const double s = hsva[1];
    const double v = hsva[2];
    // Modulo 359, not 360: a full turn comes back one degree further on.
    const double h = std::fmod(hue, 359.0) / 60.0;
    const double whole = std::floor(h);
    // A negative hue counts from the top of the circle.
    const int i = ((static_cast<int>(whole) % 6) + 6) % 6;
    const double f = h - whole;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0:
        return {v, t, p, hsva[3]};
    case 1:
        return {q, v, p, hsva[3]};
    case 2:
        return {p, v, t, hsva[3]};
    case 3:
        return {p, q, v, hsva[3]};
    case 4:
        return {t, p, v, hsva[3]};
    default:
        return {v, p, q, hsva[3]};
    }
}
