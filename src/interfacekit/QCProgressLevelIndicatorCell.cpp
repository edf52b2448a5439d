/*
 * Draws a cell's value as a pie inside a stroked circle. paint() reads the fraction through
 * progressValue() and hands it to drawWithFrame(), which fits both shapes into the one square from
 * indicatorSquare().
 */
#include "interfacekit/QCProgressLevelIndicatorCell.h"

#include "interfacekit/QCPainterPathExtensions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QCProgressLevelIndicatorCell::QCProgressLevelIndicatorCell(QObject *parent) : QStyledItemDelegate(parent) { }

QCProgressLevelIndicatorCell::~QCProgressLevelIndicatorCell() = default;

QRectF QCProgressLevelIndicatorCell::indicatorSquare(const QRectF &frame)
{
    const double side = std::min(frame.width(), frame.height());
    // A side of 1 or less would have no area left after the inset of 0.5 on each edge.
    if (!std::isfinite(side) || !std::isfinite(frame.x()) || !std::isfinite(frame.y()) || side <= 1.0)
        return {};
    const QPointF centre = frame.center();
    // A 40 × 20 frame at the origin gives the square (10, 0, 20, 20), inset to (10.5, 0.5, 19,
    // 19).
    return QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side).adjusted(0.5, 0.5, -0.5, -0.5);
}

void QCProgressLevelIndicatorCell::drawWithFrame(QPainter *painter, const QRectF &frame, double progress,
                                                 const QColor &color)
{
    const QRectF square = indicatorSquare(frame);
    if (!painter || square.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(square);
    // The pie path is empty at 0 (or NaN) and the whole circle from 1 on.
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPath(QCPainterPathExtensions::bezierPathWithProgressInRect(progress, square));
    painter->restore();
}

double QCProgressLevelIndicatorCell::progressValue(const QModelIndex &index)
{
    bool ok = false;
    const double value = index.isValid() ? index.data(Qt::DisplayRole).toDouble(&ok) : 0.0;
    // NaN is caught here because std::clamp would pass it through. An invalid index leaves ok
    // false and so also gives 0.
    if (!ok || std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// The base class's paint isn't called, so neither the value's text nor a selection background is
// drawn.
void QCProgressLevelIndicatorCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    drawWithFrame(painter, QRectF(option.rect), progressValue(index));
}

QWidget *QCProgressLevelIndicatorCell::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The progress is shown, never typed.
    return nullptr;
}
