#pragma once

#include <QColor>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

// A round progress indicator for a cell of an item view: a dark grey circle
// in the largest square that fits the cell, centred, and inside it the pie of
// the cell's value, a fraction from 0 (only the circle) to 1 (a full disc).
// The value is the index's display value; values below 0 (and NaN or
// anything that is no number) count as 0, values above 1 as 1.
class QCProgressLevelIndicatorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QCProgressLevelIndicatorCell(QObject *parent = nullptr);
    ~QCProgressLevelIndicatorCell() override;

    static QColor darkGrayColor() { return QColor::fromRgbF(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0); }

    // The square the indicator is drawn in: the side of the frame's smaller
    // side, centred in the frame, inset by 0.5 so a 1 px stroke lies on whole
    // pixels. Null for a frame too small to hold it.
    static QRectF indicatorSquare(const QRectF &frame);
    // Strokes the circle in indicatorSquare(frame), then fills the progress
    // pie of `progress` in the same square, both in `color`.
    static void drawWithFrame(QPainter *painter, const QRectF &frame, double progress,
                              const QColor &color = darkGrayColor());

    // The progress of the cell at `index`, as drawn: its display value
    // clamped to [0, 1]; 0 when it is no number.
    static double progressValue(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
