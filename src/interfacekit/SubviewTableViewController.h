#pragma once

#include "interfacekit/QCSubviewHost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QMimeData;
class QTableView;
class QWidget;

// What a subview table asks of its delegate. Every call is optional: an empty
// one means the delegate does not answer it, and the table then gets the
// neutral answer (no rows, no value, no view, no drag, no drop, the table's
// own row height) or, for the selection and editing queries, the table's own
// behaviour (rows are selectable, cells with a setObjectValue editable).
struct SubviewTableViewDelegate {
    // Where a drop goes: onto a row, or between rows (above the row; the row
    // count for below the last row).
    enum class DropOperation { DropOn, DropAbove };

    std::function<int(QTableView *tableView)> numberOfRows;
    // The value shown in a cell of a column other than the view column.
    std::function<QVariant(QTableView *tableView, int column, int row)> objectValue;
    // An edited value; cells outside the view column are editable only when
    // the delegate answers this.
    std::function<void(QTableView *tableView, const QVariant &value, int column, int row)> setObjectValue;
    // The widget the view column shows in a row, or null for none. When the
    // delegate lacks it, viewForRowInCell is asked with the view cell's index.
    std::function<QWidget *(QTableView *tableView, int row)> viewForRow;
    std::function<QWidget *(QTableView *tableView, int row, const QModelIndex &cell)> viewForRowInCell;
    // A row's height in pixels.
    std::function<double(QTableView *tableView, int row)> heightOfRow;

    // Drag source: writes the dragged rows (ascending) to the pasteboard and
    // answers whether they may be dragged. While the delegate answers this
    // the table's rows can be dragged; without it nothing is.
    std::function<bool(QTableView *tableView, const QList<int> &rows, QMimeData *pasteboard)> writeRowsWithIndexes;
    // Drop target: the operation a drop of `info` at `row` would do (no
    // operation refuses it), and the drop itself (whether it was taken).
    // Without validateDrop every drop is refused.
    std::function<Qt::DropAction(QTableView *tableView, const QMimeData *info, Qt::DropAction proposedAction, int row,
                                 DropOperation operation)>
        validateDrop;
    std::function<bool(QTableView *tableView, const QMimeData *info, Qt::DropAction action, int row,
                       DropOperation operation)>
        acceptDrop;

    // Columns and their headers. A move gives the column's old and new
    // places; the others give the model's column. A header answers clicks
    // while the delegate has either header call.
    std::function<void(QTableView *tableView, int oldColumn, int newColumn)> columnDidMove;
    std::function<void(QTableView *tableView, int column, int oldWidth)> columnDidResize;
    std::function<void(QTableView *tableView, int column)> mouseDownInHeaderOfTableColumn;
    std::function<void(QTableView *tableView, int column)> didClickTableColumn;
    // The user dragged a column to another place.
    std::function<void(QTableView *tableView, int column)> didDragTableColumn;

    // Editing and selection.
    std::function<bool(QTableView *tableView, int column, int row)> shouldEditTableColumn;
    std::function<bool(QTableView *tableView, int row)> shouldSelectRow;
    // Asked when the mouse goes down in a column's header, which selects the
    // column; no leaves the selection as it is.
    std::function<bool(QTableView *tableView, int column)> shouldSelectTableColumn;
    // Asked before every change of the selection; no keeps it as it is.
    std::function<bool(QTableView *tableView)> selectionShouldChange;
    std::function<void(QTableView *tableView)> selectionDidChange;
};

// Makes one column of a table view host arbitrary widgets supplied by a
// delegate: the controller gives the table a model of its own whose rows and
// values the delegate answers, and puts the delegate's widget for each row in
// that row's view-column cell (as the table's index widget). The view
// column's cells have no value and are not editable.
//
// The model passes drags and drops to the delegate: with writeRowsWithIndexes
// its rows are draggable and its mimeData() is what the delegate wrote; with
// validateDrop and acceptDrop it takes drops. A delegate that answers these
// switches the table's dragging, or its taking of drops, on.
//
// Hosted widgets follow the table's selection: one with a setHighlighted(bool)
// slot is told whether its row's view cell is selected.
//
// Ownership of hosted widgets: by default the table owns them, as it owns any
// index widget: a reload deletes the old ones the delegate does not hand back
// (later, so a widget may start a reload from its own signal). With
// setOwnsHostedViews(false) the widgets stay their supplier's (say a
// QCItemViewController's view): a reload, the controller's end and the
// table's end only take them out of the table (hidden, without a parent).
// Either way a hosted widget its owner deletes leaves the table cleanly.
class SubviewTableViewController : public QObject {
    Q_OBJECT
public:
    // Takes over `tableView`'s model (replacing any) with `viewColumn` as the
    // hosting column; the table has max(viewColumn + 1, column titles) columns.
    SubviewTableViewController(QTableView *tableView, int viewColumn, QObject *parent = nullptr);
    ~SubviewTableViewController() override;
    static std::unique_ptr<SubviewTableViewController> controllerWithViewColumn(QTableView *tableView, int viewColumn);

    QTableView *subviewTableView() const;
    int subviewTableColumn() const { return m_viewColumn; }
    // The model the controller gave the table.
    QAbstractItemModel *model() const;

    const SubviewTableViewDelegate &delegate() const { return m_delegate; }
    // Takes the new answers and reloads the table; switches on the table's
    // dragging, taking of drops and header clicks as far as the delegate
    // answers the calls that need them.
    void setDelegate(SubviewTableViewDelegate delegate);

    // The horizontal header's titles, one per column (none by default).
    QStringList columnTitles() const { return m_columnTitles; }
    void setColumnTitles(const QStringList &titles);

    bool ownsHostedViews() const { return m_host.ownsHostedViews(); }
    void setOwnsHostedViews(bool ownsHostedViews) { m_host.setOwnsHostedViews(ownsHostedViews); }

    // The height the controller gives `row`: the delegate's answer, or the
    // table's default row height when it does not answer (or answers less
    // than one pixel).
    int rowHeight(int row) const;

    // Takes every hosted widget out of the table, last first, reloads the
    // rows and asks the delegate for the widgets again.
    void reloadTableView();

private:
    class Model;
    friend class Model;

    void hostViews();
    // Whether the delegate lets the selection change now.
    bool selectionShouldChange() const;

    QPointer<QTableView> m_tableView;
    int m_viewColumn = 0;
    SubviewTableViewDelegate m_delegate;
    QStringList m_columnTitles;
    Model *m_model = nullptr;
    // Last, so the widgets leave while the rest is still there.
    QCSubviewHost m_host;
};
