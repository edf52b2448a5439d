#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

// Draws a rating of five stars: the value rounded (half away from zero) is
// the number of "on" stars from the left, the rest up to five are "off"
// stars. Stars are drawn at their images' own size, 7 px apart.
class PWLevelIndicatorCell {
public:
    static constexpr int kStarCount = 5;
    static constexpr double kStarSpacing = 7.0;

    PWLevelIndicatorCell();
    // The kit's own star images, "star_on" and "star_off".
    static PWLevelIndicatorCell ratingCell();

    // The "on" star.
    const QImage &image() const { return m_starImg; }
    void setImage(const QImage &image) { m_starImg = image; }
    // The "off" star.
    const QImage &dotImage() const { return m_dotImg; }
    void setDotImage(const QImage &image) { m_dotImg = image; }

    // The rating shown, from 0 to 5. NaN counts as 0; values out of range
    // are clamped to it.
    double floatValue() const { return m_floatValue; }
    void setFloatValue(double value);
    static double clampedValue(double value);

    // The number of "on" stars: the value rounded half away from zero.
    int onStarCount() const;
    // The distance from one star's left edge to the next one's.
    double step() const;
    // The room five stars take.
    QSizeF cellSize() const;

    // Draws the stars from the frame's top-left corner: on stars at
    // (i × step, 0) for i below onStarCount(), off stars after them.
    void drawWithFrame(QPainter *painter, const QRectF &frame) const;

private:
    QImage m_starImg;
    QImage m_dotImg;
    double m_floatValue = 0.0;
};
