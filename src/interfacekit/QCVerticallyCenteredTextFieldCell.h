#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QRectF>
#include <QStyledItemDelegate>

// An item delegate that shows its cell's text vertically centred in the row:
// every frame it draws or edits in is first passed through
// adjustFrameToVerticallyCenterText(). It draws the text only, with no
// selection background and no focus frame: the view draws the selection look.
// Editing uses the standard editor, placed in the centred frame.
class QCVerticallyCenteredTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QCVerticallyCenteredTextFieldCell(QObject *parent = nullptr);
    ~QCVerticallyCenteredTextFieldCell() override;

    // The frame inset vertically (not horizontally) by
    // trunc(floor((frame height - trunc(text height + 4)) / 2)): a band of the
    // text's height plus 4, centred on whole pixels. A text taller than the
    // frame gives a negative inset, so the frame grows.
    static QRectF adjustFrameToVerticallyCenterText(const QRectF &frame, double textHeight);
    // The same with the height of `text` laid out at the frame's width.
    static QRectF adjustFrameToVerticallyCenterText(const QRectF &frame, const QCAttributedString &text);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    // The text of the cell at `index` as drawn, from the option filled in for
    // that index: its display text in its font, horizontal alignment and elide
    // mode, in the palette's text colour (the item's foreground colour when it
    // has one), or its highlighted-text colour while selected.
    virtual QCAttributedString attributedStringValue(const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const;
};
