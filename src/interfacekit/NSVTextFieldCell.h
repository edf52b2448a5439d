#pragma once

#include <QFont>
#include <QRectF>
#include <QStyledItemDelegate>

// An item delegate that draws its cell's text on one line from the top of
// the text frame, as a text field cell does; with vertical alignment on (the
// default) that frame is first lowered so the line sits about in the middle
// of the row. The background, selection and focus are the style's.
class NSVTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NSVTextFieldCell(QObject *parent = nullptr);
    ~NSVTextFieldCell() override;

    bool isVerticalAligned() const { return m_vAlign; }
    void setVerticalAlignment(bool aligned) { m_vAlign = aligned; }

    // The frame moved down by trunc((frame height - font size) / 2) and
    // shortened by as much: a frame lower than the font moves up and grows.
    // A size that is no finite number leaves the frame as it is.
    static QRectF verticallyAlignedFrame(const QRectF &frame, double fontPointSize);
    // The font's size in the units of the screen: its pixel size.
    static double fontPointSize(const QFont &font);

    // Draws `text` in `frame` as the cell does (lowered when aligned),
    // elided and horizontally aligned as the option says.
    void drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text,
                               const QStyleOptionViewItem &option) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_vAlign = true;
};
