/*
 * Draws and edits item text in a vertically centred band of its cell. paint() and
 * updateEditorGeometry() both fill a copy of the option from the index, turn it into an attributed
 * string, measure that string and inset the cell's frame to fit, so text and editor are centred by
 * the same rule.
 */
#include "interfacekit/QCVerticallyCenteredTextFieldCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace {

constexpr double kTextPadding = 2.0;

// The horizontal room the style leaves between a cell's edge and its text.
double textMargin(const QStyleOptionViewItem &option)
{
    // An option may come without a widget, in which case the application's style is asked. The sum
    // matches the margin Qt's common style puts beside item text.
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) + 1.0;
}

} // namespace

QCVerticallyCenteredTextFieldCell::QCVerticallyCenteredTextFieldCell(QObject *parent) : QStyledItemDelegate(parent) { }

QCVerticallyCenteredTextFieldCell::~QCVerticallyCenteredTextFieldCell() = default;

QRectF QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(const QRectF &frame, double textHeight)
{
    // A frame 30 high with text 15.6 high gives trunc(19.6) = 19, then floor(5.5) = 5, a band 20
    // high. With a frame of 16 and text of 15, floor(-1.5) = -2 widens the frame by 2 at each end.
    const double inset = std::trunc(std::floor((frame.height() - std::trunc(textHeight + 4.0)) / 2.0));
    return frame.adjusted(0.0, inset, 0.0, -inset);
}

QRectF QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(const QRectF &frame,
                                                                          const QCAttributedString &text)
{
    return adjustFrameToVerticallyCenterText(frame, text.heightWhenConstrainedToWidth(frame.width()));
}

QCAttributedString QCVerticallyCenteredTextFieldCell::attributedStringValue(const QStyleOptionViewItem &option,
                                                                           const QModelIndex &index) const
{
    Q_UNUSED(index);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Only the horizontal alignment is passed on, since the vertical position comes from the
    // frame.
    return QCAttributedString::attributedString(option.text, option.font, color, option.textElideMode,
                                                option.displayAlignment & Qt::AlignHorizontal_Mask);
}

void QCVerticallyCenteredTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (!painter || !index.isValid())
        return;
    // The option passed in is const and need not hold the item's data yet; initStyleOption() fills
    // in the text, font and colours that attributedStringValue() reads.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return;
    const QCAttributedString text = attributedStringValue(opt, index);
    const double margin = textMargin(opt);
    // The margins come off before measuring, because the height of wrapped text depends on the
    // width it is drawn in.
    const QRectF frame = adjustFrameToVerticallyCenterText(QRectF(opt.rect).adjusted(margin, 0.0, -margin, 0.0), text);
    painter->save();
    // Text taller than the row grows the frame past the cell, and the clip keeps it out of the
    // neighbouring rows.
    painter->setClipRect(opt.rect);
    // The centred frame holds the text with the field's 2 px above and below
    // (the 4 the centring allows for).
    text.drawInRect(painter, frame.adjusted(0.0, kTextPadding, 0.0, -kTextPadding));
    painter->restore();
}

void QCVerticallyCenteredTextFieldCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                             const QModelIndex &index) const
{
    if (!editor)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QCAttributedString text = attributedStringValue(opt, index);
    // The editor spans the whole cell width, so the text is measured here without the side margins
    // that paint() takes off.
    editor->setGeometry(adjustFrameToVerticallyCenterText(QRectF(opt.rect), text).toRect());
}
