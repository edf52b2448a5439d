#pragma once

#include "interfacekit/QCDragDelegateTableView.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStyleOptionViewItem>

#include <utility>

class QGTableColumn;
class QGTableHeaderView;
class QPainter;

// The console's document table: a drag-delegate table with a light grey
// grid, a QGTableHeaderView (also painted in the corner above the vertical
// scroll bar) and the grey scroll bars of QGScroller.
//
// Selection look: while its window is active and the table has the focus,
// selected rows get a blue gradient with a frame, drawn under the cells, and
// their text is white (see drawsSelectedTextWhite); otherwise the selection
// is a light grey band with dark text.
//
// Return and Enter are not handled here: no editing starts and the key event
// is ignored, so it reaches the parent (or an event filter the controller
// installed). A drag that started in the table itself is never taken by it.
// A non-primary click neither selects nor moves the current row: it marks the
// row as the context click row until its context menu has closed.
class QGTableView : public QCDragDelegateTableView {
    Q_OBJECT
public:
    explicit QGTableView(QWidget *parent = nullptr);
    ~QGTableView() override;

    // The controller that drives the table (not owned).
    QPointer<QObject> controller;

    static QColor tableGridColor() { return QColor::fromRgbF(0.8, 0.8, 0.8); }

    QGTableHeaderView *tableHeaderView() const;
    // The header-looking widget above the vertical scroll bar.
    QWidget *cornerHeaderView() const;

    // The window is the active window and the table itself has the focus
    // (not an editor inside it).
    bool isFirstResponderInKeyWindow() const;
    bool isRowSelected(int row) const;
    // Whether the text of `row` is drawn white: the row is selected and the
    // table is first responder in the active window, except while a
    // non-primary click is handled, which keeps the clicked row dark and, when
    // that row is selected, every selected row.
    bool drawsSelectedTextWhite(int row) const;
    // The row of the non-primary click being handled, -1 otherwise. The table
    // sets it on the press and clears it once the context menu has closed
    // (menus run by exec() from customContextMenuRequested or
    // contextMenuEvent); a controller that shows its menu otherwise sets it
    // back to -1 itself.
    int contextClickRow() const { return m_contextClickRow; }
    void setContextClickRow(int row);
    // The rows the context menu acts on while it is open, framed so that the
    // user sees them whatever the selection: the clicked row alone, or the
    // whole selection when the clicked row is part of it. Empty otherwise.
    QList<int> contextMenuTargetRows() const;
    bool isContextMenuTarget(int row) const;
    // The frame of those rows: a rounded outline inside the row.
    static void drawContextMenuTargetFrame(QPainter *painter, const QRectF &rowRect);
    static QColor contextMenuTargetColor() { return QColor(0x1f, 0x5f, 0xd6); }

    // The columns by identifier. The table does not own them.
    void addTableColumn(QGTableColumn *column);
    QList<QGTableColumn *> tableColumns() const;
    QGTableColumn *tableColumnWithIdentifier(const QString &identifier) const;

    // Names the user-defaults key "QGTableColumnsHidden <name>" that keeps the
    // identifiers of hidden columns; the stored states are applied to the
    // columns known now and to those added later. Empty: nothing is kept.
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString &name);
    static QString hiddenColumnsDefaultsKey(const QString &autosaveName);
    // Writes the hidden columns' identifiers under the autosave key (a
    // column's toggleHidden calls it).
    void saveHiddenColumns();

    // The focused selection look of one row: the gradient in `rowRect` and its
    // frame, one pixel wider on each side.
    static void drawFocusedRowHighlight(QPainter *painter, const QRectF &rowRect);
    // The gradient alone (selected columns).
    static void drawFocusedColumnHighlight(QPainter *painter, const QRectF &columnRect);
    // The unfocused selection band colour.
    static QColor unfocusedHighlightColor() { return QColor::fromRgbF(0.83, 0.83, 0.83); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void updateGeometries() override;

private:
    bool isOwnDrag(const QDropEvent *event) const;
    // The first and last rows that `rect` (viewport coordinates) meets.
    std::pair<int, int> rowsInRect(const QRect &rect) const;
    void applyStoredHiddenState(QGTableColumn *column);

    QPointer<QWidget> m_corner;
    QList<QPointer<QGTableColumn>> m_columns;
    QString m_autosaveName;
    int m_contextClickRow = -1;
};
