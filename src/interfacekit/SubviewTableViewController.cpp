/*
 * Puts a QTableView under the control of a struct of optional callbacks, with one column showing
 * widgets the delegate supplies. The nested model turns Qt's queries about rows, values, flags,
 * drags and drops into delegate calls, while the controller sets row heights and hands the widgets
 * to m_host. Both parts read the same m_delegate at the moment of each call, so a new delegate
 * takes effect without rebuilding the model. Every reload runs in a fixed order: take the widgets
 * out, reset the model, host widgets again, then let m_host finish with the old ones.
 */
#include "interfacekit/SubviewTableViewController.h"

#include "foundation/QCLogger.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMimeData>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

// The table's rows and values, answered by the controller's delegate.
class SubviewTableViewController::Model : public QAbstractTableModel {
public:
    explicit Model(SubviewTableViewController *controller)
        : QAbstractTableModel(controller), m_controller(controller)
    {
    }

    // The row count is read once per reload, so the model stays consistent
    // with the rows the table knows until the next reload.
    void reload()
    {
        beginResetModel();
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        // A missing numberOfRows or a negative answer gives an empty table, so an answer of -1 is
        // stored as 0.
        m_rowCount = delegate.numberOfRows ? std::max(0, delegate.numberOfRows(m_controller->subviewTableView())) : 0;
        endResetModel();
    }

    // Resets the whole model because the number of columns may change with the titles. The stored
    // row count stays, and the delegate is not asked for it again.
    void columnsChanged()
    {
        beginResetModel();
        endResetModel();
    }

    // A table has no child rows, so a valid parent must answer 0.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rowCount; }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        // With view column 2 and one title there are 3 columns; with five titles there are 5. The
        // explicit int is needed where QStringList::size() returns a wider type, since std::max
        // could not deduce one type from both arguments.
        return std::max<int>(m_controller->m_viewColumn + 1, m_controller->m_columnTitles.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        // View column cells stay without a value, so no text is painted behind the hosted widget.
        if (!index.isValid() || index.column() == m_controller->m_viewColumn || !delegate.objectValue)
            return {};
        // The edit role gets the same value as the display role, so an editor opens with what the
        // cell shows.
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return delegate.objectValue(m_controller->subviewTableView(), index.column(), index.row());
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        if (!index.isValid() || role != Qt::EditRole || index.column() == m_controller->m_viewColumn
            || !delegate.setObjectValue)
            return false;
        delegate.setObjectValue(m_controller->subviewTableView(), value, index.column(), index.row());
        // setObjectValue reports no result, so the edit counts as done. The signal makes views
        // read the cell again through objectValue, which shows whatever the delegate made of the
        // value.
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        const bool takesDrops = static_cast<bool>(delegate.validateDrop);
        // Drops below the last row, or on no row at all, go to the table.
        if (!index.isValid())
            return takesDrops ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
        QTableView *table = m_controller->subviewTableView();
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        // Views ask for flags often, so shouldSelectRow and shouldEditTableColumn run far more
        // than once per user action.
        if (!delegate.shouldSelectRow || delegate.shouldSelectRow(table, index.row()))
            flags |= Qt::ItemIsSelectable;
        if (index.column() != m_controller->m_viewColumn && delegate.setObjectValue
            && (!delegate.shouldEditTableColumn || delegate.shouldEditTableColumn(table, index.column(), index.row())))
            flags |= Qt::ItemIsEditable;
        if (delegate.writeRowsWithIndexes)
            flags |= Qt::ItemIsDragEnabled;
        if (takesDrops)
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }

    // The delegate writes what it wants; no types are the model's own.
    QStringList mimeTypes() const override { return {}; }

    // Qt passes one index per selected cell, so a row appears once for each of its columns. Rows 3
    // and 1 selected across two columns arrive as 3, 3, 1, 1 in some order and reach the delegate
    // as 1, 3. A null result means no drag starts.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.writeRowsWithIndexes)
            return nullptr;
        QList<int> rows;
        for (const QModelIndex &index : indexes) {
            if (index.isValid() && index.model() == this && index.row() < m_rowCount)
                rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.isEmpty())
            return nullptr;
        auto pasteboard = std::make_unique<QMimeData>();
        if (!delegate.writeRowsWithIndexes(m_controller->subviewTableView(), rows, pasteboard.get()))
            return nullptr;
        // The caller takes ownership of the data here; on a refusal the unique_ptr has already
        // deleted it.
        return pasteboard.release();
    }

    Qt::DropActions supportedDragActions() const override
    {
        return QCSubviewHost::dragDropActions(bool(m_controller->m_delegate.writeRowsWithIndexes));
    }

    Qt::DropActions supportedDropActions() const override
    {
        return QCSubviewHost::dragDropActions(bool(m_controller->m_delegate.validateDrop));
    }

    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override
    {
        // Drops are addressed by row alone, so the column under the mouse makes no difference.
        Q_UNUSED(column);
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.validateDrop || !data)
            return false;
        const DropTarget target = dropTarget(row, parent);
        // The answer counts here as a yes or no: anything but IgnoreAction lets the drop through.
        return delegate.validateDrop(m_controller->subviewTableView(), data, action, target.row, target.operation)
            != Qt::IgnoreAction;
    }

    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        const SubviewTableViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.validateDrop || !delegate.acceptDrop || !data)
            return false;
        if (action == Qt::IgnoreAction)
            return true;
        // Only a drop the delegate validates is offered to it.
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        const DropTarget target = dropTarget(row, parent);
        return delegate.acceptDrop(m_controller->subviewTableView(), data, action, target.row, target.operation);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // value() gives an empty string past the end of the titles, so columns without a title get
        // a blank header. Vertical headers fall through to Qt's row numbers.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_controller->m_columnTitles.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    struct DropTarget {
        int row;
        SubviewTableViewDelegate::DropOperation operation;
    };

    // Qt names a drop onto a row by the row's index, and one between rows by
    // the row it goes before (or none, for the end).
    DropTarget dropTarget(int row, const QModelIndex &parent) const
    {
        // With 4 rows, a parent at row 2 gives row 2 with DropOn, no parent and row 0 gives row 0
        // with DropAbove, and row -1 gives row 4 with DropAbove.
        if (parent.isValid())
            return {parent.row(), SubviewTableViewDelegate::DropOperation::DropOn};
        if (row >= 0 && row <= m_rowCount)
            return {row, SubviewTableViewDelegate::DropOperation::DropAbove};
        return {m_rowCount, SubviewTableViewDelegate::DropOperation::DropAbove};
    }

    SubviewTableViewController *m_controller;
    int m_rowCount = 0;
};

SubviewTableViewController::SubviewTableViewController(QTableView *tableView, int viewColumn, QObject *parent)
    : QObject(parent), m_tableView(tableView), m_viewColumn(QCSubviewHost::validViewColumn(viewColumn))
{
    Q_ASSERT(tableView);
    // Created before the null check because the reload and title methods use m_model without
    // testing it.
    m_model = new Model(this);
    if (!tableView) {
        QCLOG(2, QStringLiteral("No table view"));
        return;
    }
    m_host.attach(
        tableView, m_model, this,
        [this] {
            if (m_delegate.selectionDidChange && m_tableView)
                m_delegate.selectionDidChange(m_tableView);
        },
        [this] { return selectionShouldChange(); });
    m_host.followHeader(tableView->horizontalHeader(), this, QCSubviewHost::headerCallsTo(m_delegate, m_tableView));
}

// m_host is destroyed first among the members; the model outlives them all, as ~QObject deletes it
// as a child.
SubviewTableViewController::~SubviewTableViewController() = default;

std::unique_ptr<SubviewTableViewController> SubviewTableViewController::controllerWithViewColumn(QTableView *tableView,
                                                                                                 int viewColumn)
{
    // No parent is passed, so the returned pointer is the sole owner.
    return std::make_unique<SubviewTableViewController>(tableView, viewColumn);
}

QTableView *SubviewTableViewController::subviewTableView() const
{
    return m_tableView.data();
}

QAbstractItemModel *SubviewTableViewController::model() const
{
    return m_model;
}

void SubviewTableViewController::setDelegate(SubviewTableViewDelegate delegate)
{
    // Stored first, because the steps below and the reload read m_delegate.
    m_delegate = std::move(delegate);
    m_host.enableDragAndDrop(static_cast<bool>(m_delegate.writeRowsWithIndexes),
                             static_cast<bool>(m_delegate.validateDrop));
    if (m_tableView && (m_delegate.mouseDownInHeaderOfTableColumn || m_delegate.didClickTableColumn))
        m_tableView->horizontalHeader()->setSectionsClickable(true);
    reloadTableView();
}

void SubviewTableViewController::setColumnTitles(const QStringList &titles)
{
    if (titles == m_columnTitles)
        return;
    // The widgets must leave before the reset, since a view discards its index widgets when its
    // model resets.
    const QList<QPointer<QWidget>> views = m_host.takeOutViews();
    m_columnTitles = titles;
    m_model->columnsChanged();
    hostViews();
    m_host.finishReload(views);
}

int SubviewTableViewController::rowHeight(int row) const
{
    const int defaultHeight = m_tableView ? m_tableView->verticalHeader()->defaultSectionSize() : 0;
    if (!m_delegate.heightOfRow || !m_tableView)
        return defaultHeight;
    const double height = m_delegate.heightOfRow(m_tableView, row);
    // Written as a negated comparison so that NaN is refused too. A height of 0.5 gives the
    // default, while 20.5 rounds to 21.
    if (!(height >= 1.0)) {
        QCLOG(2, QStringLiteral("Invalid height %1 for row %2").arg(height).arg(row));
        return defaultHeight;
    }
    return qRound(height);
}

void SubviewTableViewController::reloadTableView()
{
    // Widgets the delegate hands back are hosted again, not deleted.
    const QList<QPointer<QWidget>> views = m_host.takeOutViews();
    // hostViews() loops over the row count read here, so this has to come first.
    m_model->reload();
    hostViews();
    m_host.finishReload(views);
}

bool SubviewTableViewController::selectionShouldChange() const
{
    // A press in a column's header selects the column.
    const int column = m_host.pressedHeaderColumn();
    // A refusal here settles the matter, and selectionShouldChange is not asked. A negative column
    // means no header is pressed.
    if (column >= 0 && m_delegate.shouldSelectTableColumn && !m_delegate.shouldSelectTableColumn(m_tableView, column))
        return false;
    return !m_delegate.selectionShouldChange || m_delegate.selectionShouldChange(m_tableView);
}

void SubviewTableViewController::hostViews()
{
    QTableView *table = m_tableView.data();
    if (!table)
        return;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        // Set on every reload, so a height the user dragged lasts only until the next one.
        table->setRowHeight(row, rowHeight(row));
        const QModelIndex cell = m_model->index(row, m_viewColumn);
        QWidget *view = nullptr;
        // viewForRow wins whenever it is set: if it returns null, the row stays without a widget
        // and viewForRowInCell is not tried.
        if (m_delegate.viewForRow)
            view = m_delegate.viewForRow(table, row);
        else if (m_delegate.viewForRowInCell)
            view = m_delegate.viewForRowInCell(table, row, cell);
        if (!view)
            continue;
        // A widget can sit in one cell at a time. If rows 1 and 4 get the same one, row 1 keeps it
        // and row 4 stays empty.
        if (m_host.isHosting(view)) {
            QCLOG(2, QStringLiteral("The view for row %1 is shown in another row already").arg(row));
            continue;
        }
        m_host.hostView(view, cell);
    }
    m_host.applyHighlights();
}
