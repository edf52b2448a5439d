/*
 * Paints an item in two passes: the style draws everything but the text, then the text is drawn on
 * top in a frame that may be lowered to centre it. Both passes share one filled-in copy of the
 * view's option.
 */
#include "interfacekit/NSVTextFieldCell.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <cmath>

NSVTextFieldCell::NSVTextFieldCell(QObject *parent) : QStyledItemDelegate(parent) { }

NSVTextFieldCell::~NSVTextFieldCell() = default;

QRectF NSVTextFieldCell::verticallyAlignedFrame(const QRectF &frame, double fontPointSize)
{
    if (!std::isfinite(fontPointSize))
        return frame;
    // Height 30 and size 13 give 8.5, cut to 8: the top moves down 8 and the bottom stays, leaving
    // height 22. Height 10 gives -1.5, cut to -1, so the top moves up 1.
    const double lowered = std::trunc((frame.height() - fontPointSize) / 2.0);
    return frame.adjusted(0.0, lowered, 0.0, 0.0);
}

double NSVTextFieldCell::fontPointSize(const QFont &font)
{
    // A font set in points reports a pixel size of -1; QFontInfo then gives the size of the font
    // really used.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

void NSVTextFieldCell::drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QString &text,
                                             const QStyleOptionViewItem &option) const
{
    if (!painter || text.isEmpty())
        return;
    const QRectF textFrame = m_vAlign ? verticallyAlignedFrame(frame, fontPointSize(option.font)) : frame;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QFontMetricsF metrics(option.font);
    const QString shown = metrics.elidedText(text, option.textElideMode, textFrame.width());
    painter->save();
    // Intersecting keeps a clip the caller has already set, and the text stays inside the item.
    if (option.rect.isValid())
        painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textFrame, int((option.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop), shown);
    painter->restore();
}

void NSVTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!painter || !index.isValid())
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    // Asked for before the text is cleared, since a style may measure the text to place this
    // rectangle.
    const QRectF textFrame = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    const QString text = opt.text;
    // The style draws the rest of the item: background, selection, icon, focus.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    drawInteriorWithFrame(painter, textFrame, text, opt);
}
