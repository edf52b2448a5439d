#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The look of one column header of the console's tables: a light grey
// gradient, a grey border, an embossed title and, for the primary sort
// column, a small triangle at the right (up for ascending, down for
// descending). Painting only: QGTableHeaderView calls it per section.
class QGTableHeaderCell {
public:
    QGTableHeaderCell() = delete;

    struct StringAttributes {
        QFont font;
        QColor color;
        QColor shadowColor;
        // Where the shadow lies from the text, in Qt's top-down terms.
        QPointF shadowOffset;
        // Indent of the title from the cell's left edge.
        double indent = 0.0;
        Qt::TextElideMode elideMode = Qt::ElideRight;
    };

    // Arial 11 in white 0.1 over a white 0.95 shadow one pixel below,
    // indented 6 and truncated at the tail.
    static StringAttributes stringAttributesForFrame(const QRectF &frame);

    // The whole header cell: background (darker when highlighted), the sort
    // triangle for `sort`, the title (shortened by what the triangle covers)
    // and the border.
    static void drawWithFrame(QPainter *painter, const QRectF &frame, const QString &title, bool highlighted,
                              std::optional<Qt::SortOrder> sort);
    static void drawBackground(QPainter *painter, const QRectF &frame, bool highlighted);
    // The frame widened one pixel to the left, outlined in white 0.65.
    static void drawBorder(QPainter *painter, const QRectF &frame);
    // The title in the frame, its right edge kept left of `rightLimit` when given.
    static void drawTitle(QPainter *painter, const QRectF &frame, const QString &title,
                          std::optional<double> rightLimit = std::nullopt);

    // Where the sort triangle goes in a cell: a 9 x 9 square at the right,
    // centred vertically; empty for a cell too small to hold it.
    static QRectF sortIndicatorRect(const QRectF &frame);
    // The triangle spanning the indicator rectangle (inset vertically by a
    // sixth of its height, on whole pixels): pointing up for ascending, down
    // for descending, white 0.4 over a white 0.92 shadow one pixel below.
    // Only priority 0 (the primary sort) is drawn; answers whether it was.
    static bool drawSortIndicator(QPainter *painter, const QRectF &frame, bool ascending, int priority);
};
