/*
 * Draws and edits table cells that stand for a document, and hands a cell without one to the base
 * class. Painting, sizing and the editor methods first ask representedDocument for the document
 * behind the index, so they take the same branch for the same cell. The layout comes from static
 * functions of the cell's frame: iconSizeForFrame decides, iconRectForFrame and textRectForFrame
 * follow it, and both paint and updateEditorGeometry use the result, which puts the editor where
 * the text was. An edit runs from createEditor through setEditorData to setModelData, which passes
 * the new name to QGDocProxyUIActions and leaves the model alone.
 */
#include "app/QGTitleStatusComboCell.h"

#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGTableView.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kCellMargin = 3.0;
constexpr double kIconTextGap = 5.0;
// Room the text needs beside an icon before the icon is worth showing.
constexpr double kMinimumTextWidth = 40.0;

} // namespace

QGTitleStatusComboCell::QGTitleStatusComboCell(QObject *parent)
    : QCVerticallyCenteredTextFieldCell(parent)
{
}

QGTitleStatusComboCell::~QGTitleStatusComboCell() = default;

// Tries the larger size first and asks for one pixel free above and below plus room for text. With
// these constants a 32-pixel icon needs a frame at least 34 high and 80 wide (3 + 32 + 5 + 40), a
// 16-pixel one 18 high and 64 wide.
int QGTitleStatusComboCell::iconSizeForFrame(const QRectF &frame)
{
    for (int size : {32, 16}) {
        if (frame.height() >= size + 2 && frame.width() >= kCellMargin + size + kIconTextGap + kMinimumTextWidth)
            return size;
    }
    return 0;
}

QRectF QGTitleStatusComboCell::iconRectForFrame(const QRectF &frame)
{
    const int size = iconSizeForFrame(frame);
    if (size == 0)
        return QRectF();
    // Rounding down keeps the icon on a whole pixel when the frame has an odd height. In a frame
    // 36 high starting at 0, the 32-pixel icon starts at 18 - 16 = 2.
    return QRectF(frame.left() + kCellMargin, std::floor(frame.center().y() - size / 2.0), size, size);
}

QRectF QGTitleStatusComboCell::textRectForFrame(const QRectF &frame)
{
    const int size = iconSizeForFrame(frame);
    // The gap counts only when an icon is shown. In a frame 200 wide and 36 high the text starts
    // at 3 + 32 + 5 = 40 and ends 3 before the right edge, leaving 157; without an icon it starts
    // at 3.
    const double left = kCellMargin + (size > 0 ? size + kIconTextGap : 0.0);
    return frame.adjusted(left, 0.0, -kCellMargin, 0.0);
}

// Gives a null pointer for an invalid index or for data that holds no document, and callers take
// null as the sign to use the base class.
QGDocProxyPtr QGTitleStatusComboCell::representedDocument(const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    return index.data(QGDisplayedDocsModel::ProxyRole).value<QGDocProxyPtr>();
}

bool QGTitleStatusComboCell::drawsWhiteText(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A QGTableView decides by itself, since its answer also depends on the context click. Another
    // widget gets the plain rule below: selected, active and focused.
    if (const auto *table = qobject_cast<const QGTableView *>(option.widget))
        return table->drawsSelectedTextWhite(index.row());
    return option.state.testFlag(QStyle::State_Selected) && option.state.testFlag(QStyle::State_Active)
           && option.widget && option.widget->hasFocus();
}

// Recolours a local copy of the two lines, so the white lasts for this drawing only.
QGTitleSyncCombo QGTitleStatusComboCell::displayedCombo(QGDataEntryDocBaseProxy *document, bool white)
{
    QGTitleSyncCombo combo = QGDocProxyUIActions::titleSyncCombo(document);
    if (white) {
        combo.title.color = Qt::white;
        combo.status.color = Qt::white;
    }
    return combo;
}

void QGTitleStatusComboCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QGDocProxyPtr document = representedDocument(index);
    if (!document) {
        QCVerticallyCenteredTextFieldCell::paint(painter, option, index);
        return;
    }
    if (!painter)
        return;
    const QRectF frame(option.rect);
    painter->save();
    // Keeps lines that are taller or wider than the cell from running into its neighbours.
    painter->setClipRect(option.rect);
    // The selection band where the view leaves it to the cells (the focused
    // table's gradient lies under the row already, its highlight clear).
    if (option.state.testFlag(QStyle::State_Selected))
        painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));

    // The rectangle is empty when iconSizeForFrame returned 0, and then the text has already taken
    // over the icon's place.
    const QRectF iconRect = iconRectForFrame(frame);
    if (!iconRect.isEmpty()) {
        const QIcon icon = QGConsoleImages::documentIcon(*document);
        if (!icon.isNull())
            icon.paint(painter, iconRect.toRect(), Qt::AlignCenter);
    }

    const QGTitleSyncCombo combo = displayedCombo(document.data(), drawsWhiteText(option, index));
    const QRectF textRect = textRectForFrame(frame);
    // Heights are rounded up so that the status line starts a whole number of pixels below the
    // title. A title 15.2 high and a status 13.1 high become 16 and 14: a block of 30 is centred,
    // and the status starts 16 below the title.
    const double titleHeight = std::ceil(combo.title.size().height());
    const double statusHeight = combo.hasStatus() ? std::ceil(combo.status.size().height()) : 0.0;
    // Only the top of the centred frame is used; left and width stay those of textRect.
    const QRectF centred = adjustFrameToVerticallyCenterText(textRect, titleHeight + statusHeight);
    const double top = centred.top() + 2.0;
    combo.title.drawInRect(painter, QRectF(textRect.left(), top, textRect.width(), titleHeight));
    if (combo.hasStatus())
        combo.status.drawInRect(painter, QRectF(textRect.left(), top + titleHeight, textRect.width(), statusHeight));
    painter->restore();
}

QSize QGTitleStatusComboCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QGDocProxyPtr document = representedDocument(index);
    if (!document)
        return QCVerticallyCenteredTextFieldCell::sizeHint(option, index);
    const QGTitleSyncCombo combo = QGDocProxyUIActions::titleSyncCombo(document.data());
    const double textWidth = qMax(combo.title.size().width(), combo.hasStatus() ? combo.status.size().width() : 0.0);
    // Reserves the 32-pixel icon whatever the present row height, so a column sized to this hint
    // still fits when rows grow. Text 100.4 wide gives 6 + 32 + 5 + 100.4, rounded up to 144.
    return QSize(int(std::ceil(2 * kCellMargin + 32 + kIconTextGap + textWidth)), preferredRowHeight());
}

QWidget *QGTitleStatusComboCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (!representedDocument(index))
        return QCVerticallyCenteredTextFieldCell::createEditor(parent, option, index);
    // setEditorData and setModelData recognise this editor by its QLineEdit type; a different
    // widget class here would send both to the base class.
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("titleEditor"));
    editor->setFrame(true);
    return editor;
}

void QGTitleStatusComboCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QGDocProxyPtr document = representedDocument(index);
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!document || !field) {
        QCVerticallyCenteredTextFieldCell::setEditorData(editor, index);
        return;
    }
    // Editing starts from the bare name, not from the title and state shown.
    field->setText(document->name());
    field->selectAll();
}

void QGTitleStatusComboCell::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QGDocProxyPtr document = representedDocument(index);
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!document || !field) {
        QCVerticallyCenteredTextFieldCell::setModelData(editor, model, index);
        return;
    }
    // Trimming serves only the blank test: a name with outer spaces is passed on as typed.
    const QString name = field->text();
    if (name.trimmed().isEmpty()) {
        // The editor is closing now: the alert follows once it is gone, so
        // its window taking the focus does not end the edit a second time.
        QPointer<QWidget> window = editor->window();
        // The cell is the timer's context, so the alert is dropped if the cell is destroyed first.
        // The window is held weakly, because it may be gone by then, and the alert gets null in
        // that case.
        QTimer::singleShot(0, this, [window] { QGDocProxyUIActions::runBlankNameAlert(window); });
        return;
    }
    QGDocProxyUIActions::renameDocument(document.data(), name, editor->window());
}

void QGTitleStatusComboCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    if (!editor)
        return;
    if (!representedDocument(index)) {
        QCVerticallyCenteredTextFieldCell::updateEditorGeometry(editor, option, index);
        return;
    }
    // The editor covers the text part only, so the icon stays visible. Its height is its own hint,
    // capped at the row: a hint of 22 in a row 36 high puts the top at 18 - 11 = 7.
    const QRectF textRect = textRectForFrame(QRectF(option.rect));
    const int height = qMin(option.rect.height(), editor->sizeHint().height());
    const int top = int(std::floor(textRect.center().y() - height / 2.0));
    editor->setGeometry(QRect(int(textRect.left()), top, int(textRect.width()), height));
}
