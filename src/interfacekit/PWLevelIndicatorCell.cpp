/*
 * Holds a rating and draws it as a row of images, full stars first and dots for the rest. The
 * value is kept as a fraction and rounded only for drawing. Size and spacing both come from the
 * star image, so dots follow the same grid.
 */
#include "interfacekit/PWLevelIndicatorCell.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PWLevelIndicatorCell::PWLevelIndicatorCell() = default;

PWLevelIndicatorCell PWLevelIndicatorCell::ratingCell()
{
    PWLevelIndicatorCell cell;
    cell.setImage(QImage(QStringLiteral(":/interfacekit/star_on.png")));
    cell.setDotImage(QImage(QStringLiteral(":/interfacekit/star_off.png")));
    return cell;
}

double PWLevelIndicatorCell::clampedValue(double value)
{
    // std::clamp would pass NaN through, as its comparisons are all false; infinities it handles,
    // giving 0 or the maximum.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, double(kStarCount));
}

void PWLevelIndicatorCell::setFloatValue(double value)
{
    m_floatValue = clampedValue(value);
}

int PWLevelIndicatorCell::onStarCount() const
{
    // std::round rounds halves away from zero: 2.5 shows three stars.
    return std::max(0, int(std::round(m_floatValue)));
}

double PWLevelIndicatorCell::step() const
{
    return m_starImg.deviceIndependentSize().width() + kStarSpacing;
}

QSizeF PWLevelIndicatorCell::cellSize() const
{
    const QSizeF star = m_starImg.deviceIndependentSize();
    // The default QSizeF is an invalid size, not a zero one.
    if (star.isEmpty())
        return {};
    // One gap fewer than stars, as none follows the last.
    return QSizeF(kStarCount * star.width() + (kStarCount - 1) * kStarSpacing, star.height());
}

void PWLevelIndicatorCell::drawWithFrame(QPainter *painter, const QRectF &frame) const
{
    if (!painter)
        return;
    const QSizeF star = m_starImg.deviceIndependentSize();
    const double stride = step();
    // A value of 3.4 gives 3: stars at places 0 to 2, dots at 3 and 4.
    const int on = std::min(onStarCount(), kStarCount);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_starImg.isNull()) {
        for (int i = 0; i < on; ++i)
            painter->drawImage(QRectF(frame.left() + i * stride, frame.top(), star.width(), star.height()), m_starImg);
    }
    if (!m_dotImg.isNull()) {
        for (int i = on; i < kStarCount; ++i)
            painter->drawImage(QPointF(frame.left() + i * stride, frame.top()), m_dotImg);
    }
    painter->restore();
}
