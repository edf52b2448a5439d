/*
 * A table view with its own selection look, a mark on the rows a context menu is for, and column
 * visibility that is remembered. Painting happens in three layers: the selection gradient under
 * the cells, the cells from the base class with their highlight made transparent, and the context
 * menu frames on top. m_contextClickRow drives that last layer and the text colour; mouse and
 * context menu events set it and clear it again once the menu is gone. Hidden columns are stored
 * as a list of identifiers under a key made from the autosave name.
 */
#include "app/QGTableView.h"

#include "app/QGScroller.h"
#include "app/QGTableColumn.h"
#include "app/QGTableHeaderView.h"
#include "interfacekit/CTGradient.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QScrollBar>

#include <algorithm>

namespace {

// The table's own style: the application's, with the table's grid colour
// and no focus frame around the current cell.
class GridColorStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Table_GridLineColor)
            return int(QGTableView::tableGridColor().rgba());
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Cells get no focus frame: the selection look alone marks the rows.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The widget check keeps the focus frame for other widgets drawn with this style.
        if (element == PE_FrameFocusRect && qobject_cast<const QGTableView *>(widget))
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// The focused selection colours; the source list uses the same.
const CTGradient &selectionGradient()
{
    // Built on first use and shared by all tables from then on.
    static const CTGradient gradient = CTGradient::gradientWithBeginningColor(
        QColor::fromRgbF(0.411, 0.585, 0.751), QColor::fromRgbF(0.349, 0.525, 0.692));
    return gradient;
}

QColor selectionFrameColor()
{
    return QColor::fromRgbF(0.445, 0.602, 0.752);
}

// The lighter colour runs at the top of the row.
constexpr double kSelectionGradientAngle = 270.0;

// Gives an empty list when nothing is stored, which can't be told from a stored empty list;
// applyStoredHiddenState() asks for the key separately.
QStringList storedHiddenIdentifiers(const QString &key)
{
    QStringList identifiers;
    for (const QVariant &value : UserDefaults::standard().arrayForKey(key))
        identifiers.append(value.toString());
    return identifiers;
}

} // namespace

QGTableView::QGTableView(QWidget *parent)
    : QCDragDelegateTableView(parent)
{
    auto *style = new GridColorStyle;
    // setStyle() doesn't take ownership, so the table becomes the parent that deletes the style.
    style->setParent(this);
    setStyle(style);
    setHorizontalHeader(new QGTableHeaderView(this));
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // What lies under the rows shows through where they draw nothing.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QGScroller::install(this);
    // Above the vertical scroll bar the header goes on, in the header's look.
    auto *corner = new QGTableHeaderView(this);
    // The corner has no model, so its paintEvent() draws just the gradient and the border.
    corner->setObjectName(QStringLiteral("tableCornerView"));
    corner->setFocusPolicy(Qt::NoFocus);
    m_corner = corner;
    addScrollBarWidget(corner, Qt::AlignTop);
    if (parentWidget())
        parentWidget()->update();
}

QGTableView::~QGTableView() = default;

QGTableHeaderView *QGTableView::tableHeaderView() const
{
    return qobject_cast<QGTableHeaderView *>(horizontalHeader());
}

QWidget *QGTableView::cornerHeaderView() const
{
    return m_corner;
}

// Picks between the two selection looks. Keyboard focus alone isn't enough: the window has to be
// the active one too.
bool QGTableView::isFirstResponderInKeyWindow() const
{
    return hasFocus() && isActiveWindow();
}

bool QGTableView::isRowSelected(int row) const
{
    const QItemSelectionModel *selection = selectionModel();
    if (!selection || row < 0)
        return false;
    // In row mode one selected cell means the row is selected. In the other modes the whole row
    // has to be, so a single picked cell doesn't light up its row.
    if (selectionBehavior() == SelectRows)
        return selection->rowIntersectsSelection(row, rootIndex());
    return selection->isRowSelected(row, rootIndex());
}

// With rows 2 and 3 selected, a context click on row 3 turns the text of both dark, while one on
// the unselected row 7 leaves them white.
bool QGTableView::drawsSelectedTextWhite(int row) const
{
    if (!isRowSelected(row) || !isFirstResponderInKeyWindow())
        return false;
    // While a context click is handled the clicked rows keep dark text.
    if (m_contextClickRow >= 0 && (row == m_contextClickRow || isRowSelected(m_contextClickRow)))
        return false;
    return true;
}

bool QGTableView::isContextMenuTarget(int row) const
{
    // The row count is checked at each call because the model can shrink while a menu is open,
    // leaving the remembered row past the end.
    if (!model() || m_contextClickRow < 0 || m_contextClickRow >= model()->rowCount(rootIndex()))
        return false;
    // A click on a selected row aims at the whole selection, a click elsewhere at that row alone.
    // With rows 2 and 5 selected, clicking 5 gives 2 and 5, and clicking 7 gives just 7.
    return row == m_contextClickRow || (isRowSelected(m_contextClickRow) && isRowSelected(row));
}

QList<int> QGTableView::contextMenuTargetRows() const
{
    QList<int> rows;
    // Without a clicked row the count is zero and the list stays empty. Otherwise the rows come
    // out in ascending order.
    const int count = m_contextClickRow >= 0 && model() ? model()->rowCount(rootIndex()) : 0;
    for (int row = 0; row < count; ++row) {
        if (isContextMenuTarget(row))
            rows.append(row);
    }
    return rows;
}

void QGTableView::drawContextMenuTargetFrame(QPainter *painter, const QRectF &rowRect)
{
    if (!painter || rowRect.height() < 4.0 || rowRect.width() < 4.0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    // Two pixels wide, wholly inside the row, so neighbours keep their look.
    painter->setPen(QPen(contextMenuTargetColor(), 2.0));
    // A pen two pixels wide reaches one pixel to each side of its path, so an inset of 1 puts its
    // outer edge on the row's edge.
    const QRectF frame = rowRect.adjusted(1.0, 1.0, -1.0, -1.0);
    // A row 20 high has a path 18 high and keeps radius 4; the smallest row accepted, 4 high, has
    // a path of 2 and gets radius 1.
    const double radius = std::min(4.0, frame.height() / 2.0);
    painter->drawRoundedRect(frame, radius, radius);
    painter->restore();
}

// The value -1 stands for no row, which is also what rowAt() gives for a click below the last row.
void QGTableView::setContextClickRow(int row)
{
    if (row < -1)
        row = -1;
    if (row == m_contextClickRow)
        return;
    m_contextClickRow = row;
    // The whole viewport is repainted, not just the clicked row, since a click on a selected row
    // changes the look of every selected row.
    viewport()->update();
}

void QGTableView::addTableColumn(QGTableColumn *column)
{
    if (!column || m_columns.contains(column))
        return;
    // The list holds guarded pointers and takes no ownership; tableColumns() skips columns deleted
    // since.
    m_columns.append(column);
    // Together with setAutosaveName() this lets the columns and the name be set in either order.
    applyStoredHiddenState(column);
}

QList<QGTableColumn *> QGTableView::tableColumns() const
{
    QList<QGTableColumn *> columns;
    for (const QPointer<QGTableColumn> &column : m_columns) {
        if (column)
            columns.append(column);
    }
    return columns;
}

QGTableColumn *QGTableView::tableColumnWithIdentifier(const QString &identifier) const
{
    for (QGTableColumn *column : tableColumns()) {
        if (column->identifier() == identifier)
            return column;
    }
    return nullptr;
}

QString QGTableView::hiddenColumnsDefaultsKey(const QString &autosaveName)
{
    return QStringLiteral("QGTableColumnsHidden ") + autosaveName;
}

void QGTableView::setAutosaveName(const QString &name)
{
    // The name must be stored before the loop, because applyStoredHiddenState() builds its key
    // from it.
    m_autosaveName = name;
    for (QGTableColumn *column : tableColumns())
        applyStoredHiddenState(column);
}

void QGTableView::applyStoredHiddenState(QGTableColumn *column)
{
    if (m_autosaveName.isEmpty())
        return;
    const QString key = hiddenColumnsDefaultsKey(m_autosaveName);
    // With nothing stored the column keeps the visibility it has. A stored empty list is
    // different: it shows every column.
    if (!UserDefaults::standard().hasPersistentValue(key))
        return;
    // Works both ways: a column missing from the list is shown, even if it was hidden before.
    column->setHidden(storedHiddenIdentifiers(key).contains(column->identifier()));
}

void QGTableView::saveHiddenColumns()
{
    if (m_autosaveName.isEmpty())
        return;
    const QString key = hiddenColumnsDefaultsKey(m_autosaveName);
    const QList<QGTableColumn *> columns = tableColumns();
    // Identifiers of columns this table does not have (yet) are kept as stored.
    QVariantList hidden;
    // Say the list holds "a" and "x", and the table has "a", now shown, and "b", now hidden. "x"
    // is kept because no column here bears it, "a" is dropped, "b" is added, and the new list is
    // "x", "b".
    for (const QString &identifier : storedHiddenIdentifiers(key)) {
        if (!tableColumnWithIdentifier(identifier))
            hidden.append(identifier);
    }
    for (QGTableColumn *column : columns) {
        if (column->isHidden())
            hidden.append(column->identifier());
    }
    UserDefaults::standard().setValue(key, hidden);
}

void QGTableView::drawFocusedRowHighlight(QPainter *painter, const QRectF &rowRect)
{
    if (!painter || rowRect.isEmpty())
        return;
    selectionGradient().fillRect(painter, rowRect, kSelectionGradientAngle);
    // One pixel lines inside the rectangle widened by one on each side.
    const QRectF frame = rowRect.adjusted(-1.0, 0.0, 1.0, 0.0);
    const QColor color = selectionFrameColor();
    // For a row from x = 0 to 200 the side lines fall at -1 and 200, just outside the gradient,
    // while the top and bottom lines cover its first and last pixel rows.
    painter->fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1.0), color);
    painter->fillRect(QRectF(frame.left(), frame.bottom() - 1.0, frame.width(), 1.0), color);
    painter->fillRect(QRectF(frame.left(), frame.top(), 1.0, frame.height()), color);
    painter->fillRect(QRectF(frame.right() - 1.0, frame.top(), 1.0, frame.height()), color);
}

// The same gradient as for a row, but without the frame lines.
void QGTableView::drawFocusedColumnHighlight(QPainter *painter, const QRectF &columnRect)
{
    if (!painter || columnRect.isEmpty())
        return;
    selectionGradient().fillRect(painter, columnRect, kSelectionGradientAngle);
}

void QGTableView::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter belong to whoever holds the table: no editing, no
    // activation here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event goes on to the parent widget, so a surrounding view can act on
        // Return.
        event->ignore();
        return;
    }
    QCDragDelegateTableView::keyPressEvent(event);
}

void QGTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // A context click marks its row and leaves the selection alone.
        setContextClickRow(rowAt(event->position().toPoint().y()));
        // The base class never sees this press, and so can't move the selection or start a drag
        // with it.
        event->accept();
        return;
    }
    QCDragDelegateTableView::mousePressEvent(event);
}

void QGTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the menu opens on the press, it is still up at this point and the mark has to stay.
    // Where it opens after the release, the mark is cleared here and viewportEvent() sets it
    // again.
    if (event->button() != Qt::LeftButton) {
        // No menu is open by now (one run by exec() has closed).
        if (!QApplication::activePopupWidget())
            setContextClickRow(-1);
        event->accept();
        return;
    }
    QCDragDelegateTableView::mouseReleaseEvent(event);
}

void QGTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // The second of two quick presses arrives as a double click instead of a press, so it is
        // handled as another context click.
        mousePressEvent(event);
        return;
    }
    QCDragDelegateTableView::mouseDoubleClickEvent(event);
}

bool QGTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QCDragDelegateTableView::viewportEvent(event);
    auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    // A menu asked for from the keyboard has no clicked row, so it marks none.
    if (menuEvent->reason() == QContextMenuEvent::Mouse)
        setContextClickRow(rowAt(menuEvent->pos().y()));
    // The menu of the context click runs in here when it is exec()'d.
    const bool handled = QCDragDelegateTableView::viewportEvent(event);
    // Tells the two ways of showing a menu apart. One run by exec() has closed by now and the mark
    // goes at once; one opened by popup() is still the active popup.
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        // A menu still open (popup()): the row stays marked until it closes.
        QPointer<QGTableView> self(this);
        // Connected for a single emission, so a menu that is kept and shown again doesn't pile up
        // connections.
        connect(menu, &QMenu::aboutToHide, this, [self] {
            if (self)
                self->setContextClickRow(-1);
        }, Qt::SingleShotConnection);
    } else {
        setContextClickRow(-1);
    }
    return handled;
}

// The first and last row the rectangle touches, both included. With nothing to paint it gives {0,
// -1}, so a loop from first to last doesn't run.
std::pair<int, int> QGTableView::rowsInRect(const QRect &rect) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int first = rowAt(rect.top());
    // The top lies below the last row: no row is met, and none is walked.
    if (first < 0)
        return {0, -1};
    int last = rowAt(rect.bottom());
    // In a viewport 300 high with 5 rows of 20, rowAt(299) gives -1 and last becomes 4. Without
    // this the loops would end before the first row.
    if (last < 0 || last >= rows)
        last = rows - 1;
    return {first, last};
}

void QGTableView::paintEvent(QPaintEvent *event)
{
    const QRect clip = event->rect();
    // Taken once and used for the layers below and above the cells, so a repaint walks just the
    // rows in the clip.
    const auto [first, last] = rowsInRect(clip);
    // The focused selection look goes under the cells, which then draw no
    // highlight of their own (initViewItemOption).
    if (isFirstResponderInKeyWindow() && model() && selectionModel() && selectionModel()->hasSelection()) {
        // Lives in this block so that it ends before the base class opens its own painter on the
        // viewport; two can't be active there at once.
        QPainter painter(viewport());
        painter.setClipRect(clip);
        // The row starts at the table's left edge, which scrolling moves out of view. With an
        // offset of 50 and a viewport 400 wide, left is -50 and the width at least 450, so the
        // gradient reaches the right edge of the viewport even when the columns end earlier.
        const double left = -horizontalOffset();
        const double width = qMax(double(viewport()->width()) - left, double(horizontalHeader()->length()));
        for (int row = first; row <= last; ++row) {
            if (isRowHidden(row) || !isRowSelected(row))
                continue;
            const QRectF rowRect(left, rowViewportPosition(row), width, rowHeight(row));
            if (rowRect.intersects(clip))
                drawFocusedRowHighlight(&painter, rowRect);
        }
        const int columns = model()->columnCount(rootIndex());
        for (int column = 0; column < columns; ++column) {
            // A column gets the look when it is selected from top to bottom; single selected cells
            // don't count.
            if (isColumnHidden(column) || !selectionModel()->isColumnSelected(column, rootIndex()))
                continue;
            const QRectF columnRect(columnViewportPosition(column), 0, columnWidth(column), viewport()->height());
            if (columnRect.intersects(clip))
                drawFocusedColumnHighlight(&painter, columnRect);
        }
    }
    QCDragDelegateTableView::paintEvent(event);
    // Over the cells: the rows an open context menu is for, among those painted.
    if (m_contextClickRow < 0)
        return;
    // A new painter, opened after the base class has finished with its own, so the frames land on
    // top of the cells.
    QPainter painter(viewport());
    painter.setClipRect(clip);
    for (int row = first; row <= last; ++row) {
        if (isRowHidden(row) || !isContextMenuTarget(row))
            continue;
        // The visible width of the row, however far the table is scrolled.
        const QRectF rowRect(0.0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        if (rowRect.intersects(clip))
            drawContextMenuTargetFrame(&painter, rowRect);
    }
}

void QGTableView::initViewItemOption(QStyleOptionViewItem *option) const
{
    QCDragDelegateTableView::initViewItemOption(option);
    // Read before the palette is changed below: this is the normal text colour that selected rows
    // fall back to.
    const QColor text = option->palette.color(QPalette::Active, QPalette::Text);
    if (isFirstResponderInKeyWindow()) {
        // The gradient under the row is the highlight.
        option->palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(Qt::transparent));
        // Follows the same rule as drawsSelectedTextWhite(): a context click on the selection
        // turns its text dark, one outside it leaves the text white. A change to one has to be
        // made in the other as well.
        const bool contextClickOnSelection = m_contextClickRow >= 0 && isRowSelected(m_contextClickRow);
        option->palette.setColor(QPalette::All, QPalette::HighlightedText,
                                 contextClickOnSelection ? text : QColor(Qt::white));
    } else {
        // Without focus there is no gradient under the cells, so here they do paint a highlight.
        option->palette.setColor(QPalette::All, QPalette::Highlight, unfocusedHighlightColor());
        option->palette.setColor(QPalette::All, QPalette::HighlightedText, text);
    }
}

void QGTableView::focusInEvent(QFocusEvent *event)
{
    QCDragDelegateTableView::focusInEvent(event);
    // Focus changes the look of every selected row, so the whole viewport is repainted.
    // focusOutEvent() does the same.
    viewport()->update();
}

void QGTableView::focusOutEvent(QFocusEvent *event)
{
    QCDragDelegateTableView::focusOutEvent(event);
    viewport()->update();
}

void QGTableView::changeEvent(QEvent *event)
{
    // isFirstResponderInKeyWindow() depends on the window being active as well as on focus, so a
    // change of window needs its own repaint.
    QCDragDelegateTableView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

bool QGTableView::isOwnDrag(const QDropEvent *event) const
{
    // The source is null for a drag from another application, which is therefore never taken for
    // the table's own. A drag can name either the table or its viewport as its source, so both are
    // compared.
    const QObject *source = event->source();
    return source && (source == this || source == viewport());
}

void QGTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // The table's own rows can't be dropped back on it; the move and drop handlers repeat the
    // check, as each event is answered separately.
    if (isOwnDrag(event)) {
        event->ignore();
        return;
    }
    QCDragDelegateTableView::dragEnterEvent(event);
}

void QGTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (isOwnDrag(event)) {
        event->ignore();
        return;
    }
    QCDragDelegateTableView::dragMoveEvent(event);
}

void QGTableView::dropEvent(QDropEvent *event)
{
    if (isOwnDrag(event)) {
        event->ignore();
        return;
    }
    QCDragDelegateTableView::dropEvent(event);
}

void QGTableView::updateGeometries()
{
    // Runs first, so the header already has its new height when the corner copies it.
    QCDragDelegateTableView::updateGeometries();
    if (!m_corner)
        return;
    const QHeaderView *header = horizontalHeader();
    // isHidden() tells whether the header itself was hidden. isVisible() would also be false while
    // the table isn't on screen yet, and the corner would be hidden along with it.
    m_corner->setVisible(!header->isHidden());
    m_corner->setFixedHeight(qMax(0, header->height()));
}
