/*
 * Draws one header cell from its frame, title, highlight flag and sort order, keeping no state
 * between calls. drawWithFrame() layers the parts from back to front: background, sort triangle,
 * title, border. The triangle comes before the title because the space it takes decides how far
 * the title may reach. sortIndicatorRect() supplies that geometry to both the triangle and the
 * title limit, so the two can't drift apart.
 */
#include "app/QGTableHeaderCell.h"

#include "interfacekit/CTGradient.h"
#include "interfacekit/QCAttributedString.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor headerWhite(double level)
{
    return QColor::fromRgbF(level, level, level);
}

// Lighter at the top, as seen on screen.
constexpr double kHeaderGradientAngle = 90.0;
constexpr double kSortIndicatorSide = 9.0;
constexpr double kSortIndicatorRightMargin = 5.0;

} // namespace

QGTableHeaderCell::StringAttributes QGTableHeaderCell::stringAttributesForFrame(const QRectF &)
{
    StringAttributes attributes;
    const QString arial = QStringLiteral("Arial");
    // Without Arial the system's general font is used, at the same pixel size.
    attributes.font = QFontDatabase::hasFamily(arial) ? QFont(arial) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    attributes.font.setPixelSize(11);
    attributes.color = headerWhite(0.1);
    attributes.shadowColor = headerWhite(0.95);
    attributes.shadowOffset = QPointF(0.0, 1.0);
    attributes.indent = 6.0;
    attributes.elideMode = Qt::ElideRight;
    return attributes;
}

void QGTableHeaderCell::drawBackground(QPainter *painter, const QRectF &frame, bool highlighted)
{
    if (!painter || frame.isEmpty())
        return;
    // Both ends of the gradient drop by 0.1 when highlighted, from 0.74 and 0.9 to 0.64 and 0.8.
    const CTGradient gradient = highlighted
        ? CTGradient::gradientWithBeginningColor(headerWhite(0.64), headerWhite(0.8))
        : CTGradient::gradientWithBeginningColor(headerWhite(0.74), headerWhite(0.9));
    gradient.fillRect(painter, frame, kHeaderGradientAngle);
}

void QGTableHeaderCell::drawBorder(QPainter *painter, const QRectF &frame)
{
    if (!painter || frame.isEmpty())
        return;
    // One-pixel lines inside the frame widened to the left, so neighbouring
    // cells share the line between them.
    const QRectF border(frame.left() - 1.0, frame.top(), frame.width() + 1.0, frame.height());
    const QColor color = headerWhite(0.65);
    painter->fillRect(QRectF(border.left(), border.top(), border.width(), 1.0), color);
    painter->fillRect(QRectF(border.left(), border.bottom() - 1.0, border.width(), 1.0), color);
    painter->fillRect(QRectF(border.left(), border.top(), 1.0, border.height()), color);
    // A frame from x = 100 to 150 gets its left line at 99 and its right line at 149. The next
    // cell, starting at 150, draws its left line at 149 as well, so the two overlap instead of
    // doubling.
    painter->fillRect(QRectF(border.right() - 1.0, border.top(), 1.0, border.height()), color);
}

void QGTableHeaderCell::drawTitle(QPainter *painter, const QRectF &frame, const QString &title,
                                  std::optional<double> rightLimit)
{
    if (!painter || title.isEmpty() || frame.isEmpty())
        return;
    QRectF titleRect = frame;
    // With a frame from 0 to 100 and a limit of 86, the width becomes 100 - (100 - 86) = 86. The
    // clamp at zero covers a limit to the left of the frame.
    if (rightLimit && titleRect.right() > *rightLimit)
        titleRect.setWidth(qMax(0.0, titleRect.width() - (titleRect.right() - *rightLimit)));
    const StringAttributes attributes = stringAttributesForFrame(titleRect);
    QCAttributedString text = QCAttributedString::attributedString(
        title, attributes.font, attributes.color, attributes.elideMode, Qt::AlignLeft,
        QCShadow{attributes.shadowColor, attributes.shadowOffset, 0.0});
    text.firstLineHeadIndent = attributes.indent;
    // One line, centred vertically on whole pixels.
    const double height = QFontMetricsF(attributes.font).height();
    const double top = std::floor(titleRect.top() + (titleRect.height() - height) / 2.0);
    text.drawInRect(painter, QRectF(titleRect.left(), top, titleRect.width(), height + 1.0));
}

QRectF QGTableHeaderCell::sortIndicatorRect(const QRectF &frame)
{
    if (frame.width() < kSortIndicatorSide + kSortIndicatorRightMargin || frame.height() < kSortIndicatorSide)
        return QRectF();
    // In a 100 x 20 frame at the origin this is x = 100 - 5 - 9 = 86 and y = 10 - 4.5 = 5.5.
    return QRectF(frame.right() - kSortIndicatorRightMargin - kSortIndicatorSide,
                  frame.center().y() - kSortIndicatorSide / 2.0, kSortIndicatorSide, kSortIndicatorSide);
}

bool QGTableHeaderCell::drawSortIndicator(QPainter *painter, const QRectF &frame, bool ascending, int priority)
{
    if (priority != 0 || !painter)
        return false;
    const QRectF indicator = sortIndicatorRect(frame);
    // A cell too small for the triangle still answers true, so callers have to check the rectangle
    // themselves before reserving room for it.
    if (indicator.isEmpty())
        return true;
    const double inset = indicator.height() / 6.0;
    // A square from y = 5.5 to 14.5 loses 1.5 at each end and becomes 7 to 13. Where the result is
    // fractional, toAlignedRect() grows it outward to whole pixels.
    const QRectF rect = QRectF(indicator.adjusted(0.0, inset, 0.0, -inset).toAlignedRect());
    QPainterPath triangle;
    if (ascending) {
        triangle.moveTo(rect.left(), rect.bottom());
        triangle.lineTo(rect.center().x(), rect.top());
        triangle.lineTo(rect.right(), rect.bottom());
    } else {
        triangle.moveTo(rect.left(), rect.top());
        triangle.lineTo(rect.center().x(), rect.bottom());
        triangle.lineTo(rect.right(), rect.top());
    }
    triangle.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(headerWhite(0.92));
    // The light copy goes first, one pixel lower, so the dark triangle covers all of it but the
    // lower edge.
    painter->drawPath(triangle.translated(0.0, 1.0));
    painter->setBrush(headerWhite(0.4));
    painter->drawPath(triangle);
    painter->restore();
    return true;
}

void QGTableHeaderCell::drawWithFrame(QPainter *painter, const QRectF &frame, const QString &title, bool highlighted,
                                      std::optional<Qt::SortOrder> sort)
{
    if (!painter || frame.isEmpty())
        return;
    drawBackground(painter, frame, highlighted);
    // Stays unset without a drawn triangle, which leaves the title the whole frame.
    std::optional<double> titleLimit;
    if (sort && drawSortIndicator(painter, frame, *sort == Qt::AscendingOrder, 0)) {
        const QRectF indicator = sortIndicatorRect(frame);
        if (!indicator.isEmpty())
            titleLimit = indicator.left();
    }
    drawTitle(painter, frame, title, titleLimit);
    // Last, so that neither the gradient nor the title paints over the lines.
    drawBorder(painter, frame);
}
