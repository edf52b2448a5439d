#pragma once

#include "app/QGDocProxyUIActions.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "interfacekit/QCVerticallyCenteredTextFieldCell.h"

#include <QRectF>

// The title column of the document table: the row document's icon at the
// left (when the row is tall enough), then its title in bold over its
// transfer state (QGDocProxyUIActions::titleSyncCombo), both vertically
// centred. The text turns white where the table says selected text is
// white (QGTableView::drawsSelectedTextWhite).
//
// Editing starts from the document's bare name, not from the title and state
// shown; the edited name renames the document (a blank one is refused with
// an alert, an unchanged one sends nothing). The model's data is not
// written: the rename goes to the document, which updates the row itself.
class QGTitleStatusComboCell : public QCVerticallyCenteredTextFieldCell {
    Q_OBJECT
public:
    explicit QGTitleStatusComboCell(QObject *parent = nullptr);
    ~QGTitleStatusComboCell() override;

    // A row height that fits both lines and a 32-pixel icon.
    static int preferredRowHeight() { return 36; }
    // The icon size that fits a cell of `frame`: 32, 16, or 0 for none.
    static int iconSizeForFrame(const QRectF &frame);
    static QRectF iconRectForFrame(const QRectF &frame);
    // The text's part of the cell: right of the icon, when there is one.
    static QRectF textRectForFrame(const QRectF &frame);

    // The document the cell at `index` shows (the model's ProxyRole).
    static QGDocProxyPtr representedDocument(const QModelIndex &index);
    // Whether the row's text is drawn white, as the view says.
    static bool drawsWhiteText(const QStyleOptionViewItem &option, const QModelIndex &index);
    // The two lines as drawn, white when `white`.
    static QGTitleSyncCombo displayedCombo(QGDataEntryDocBaseProxy *document, bool white);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
