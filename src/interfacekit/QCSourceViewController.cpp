/*
 * Acts as the Qt item model of the source list and as the controller of its view. Rows are nodes
 * built on demand from what the source items report, and each model index carries a pointer to its
 * node, so indexes go stale when nodes are replaced. The selection is remembered as an item, not a
 * row, which lets it outlive a reload: reloadData() rebuilds the tree, opens the groups that were
 * open and then has fixSelection() show or replace the selection. Changes made in the view arrive
 * through selectionDidChange(), while m_settingSelection keeps the controller's own changes from
 * coming back that way. Drawing cells and drops are left to the items.
 */
#include "interfacekit/QCSourceViewController.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewCellDelegate.h"
#include "interfacekit/QCTripleViewConsoleController.h"
#include "platform/DelayedPerform.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QSize>

#include <algorithm>

namespace {

// Names for the calls put off through DelayedPerform. reloadData() and fixSelection() each cancel
// their own pending call when they run, since they are then doing its work.
const QString ReloadDataKey = QStringLiteral("reloadData");
const QString FixSelectionKey = QStringLiteral("fixSelection");
const QString SelectionDidChangeKey = QStringLiteral("outlineViewSelectionDidChange");

// Rows of a source list nest a few levels; deeper means the items' children
// loop back on themselves, and the search stops there.
constexpr int MaximumDepth = 64;

// The height of a row whose item is not a source item.
constexpr double ForeignItemRowHeight = 64.0;

bool isSelectable(QObject *item)
{
    QCSourceItemProtocol *source = qcSourceItem(item);
    return source && source->sourceViewIsSelectable();
}

} // namespace

// One row of the model: the item, and its children once asked for. The
// tree is a snapshot of what the items said at the last reload, so the view
// never sees rows change without being told.
struct QCSourceViewController::Node {
    // Reads null once the item is destroyed, though the node stays until the next reload.
    QPointer<QObject> item;
    // A plain pointer is enough, because a node is owned by its parent's child list and goes away
    // with it.
    Node *parent = nullptr;
    // Position in the parent's child list, set when the list is filled. It stays right because
    // children are replaced as a whole, not moved singly.
    int row = 0;
    // 0 for the invisible root, 1 for root items.
    int depth = 0;
    // Tells "not asked yet" from "asked, and has no children".
    bool loaded = false;
    std::vector<std::unique_ptr<Node>> children;
};

QCSourceViewController::QCSourceViewController(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
}

QCSourceViewController::~QCSourceViewController()
{
    // The calls put off capture this object, so none may run after it is gone.
    DelayedPerform::cancelAll(this);
}

QCTripleViewConsoleController *QCSourceViewController::mainConsoleController() const
{
    return m_mainConsoleController;
}

void QCSourceViewController::setMainConsoleController(QCTripleViewConsoleController *console)
{
    m_mainConsoleController = console;
}

QCSourceView *QCSourceViewController::sourceView() const
{
    return m_sourceView;
}

void QCSourceViewController::setSourceView(QCSourceView *view)
{
    if (m_sourceView == view)
        return;
    if (m_sourceView)
        disconnect(m_sourceView, nullptr, this, nullptr);
    m_sourceView = view;
    if (!view)
        return;
    // The model goes in first: setModel() gives the view a new selection model, and it is that one
    // the connection below must use.
    view->setModel(this);
    // The view is the delegate's parent and so deletes it.
    view->setItemDelegate(new QCSourceViewCellDelegate(this, view));
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QCSourceViewController::selectionDidChange);
    connect(view, &QTreeView::expanded, this, &QCSourceViewController::itemDidExpand);
    connect(view, &QTreeView::collapsed, this, &QCSourceViewController::itemDidCollapse);
}

void QCSourceViewController::awakeFromNib()
{
    // Dropping the earlier connection first means a second call doesn't make each change ask for
    // two reloads.
    disconnect(m_rootItemsConnection);
    m_rootItemsConnection = connect(&QCSourceGroupManager::sharedSourceGroupManager(),
                                    &QCSourceGroupManager::rootItemsChanged, this, [this] {
                                        // reloadData() makes the group manager reload too. A root
                                        // change reported during that time is already being
                                        // handled and must not ask for another reload.
                                        if (!m_reloadingData)
                                            setNeedsReloadData(true);
                                    });
    DelayedPerform::perform(this, SelectionDidChangeKey, 0.0, [this] { selectionDidChange(); });
}

QList<QObject *> QCSourceViewController::rootItems() const
{
    return QCSourceGroupManager::sharedSourceGroupManager().rootItems();
}

// ---- the tree -------------------------------------------------------------

void QCSourceViewController::loadChildren(Node *node) const
{
    if (node->loaded)
        return;
    // Set before the items are asked, so a nested call for the same node returns at once instead
    // of filling the list twice.
    node->loaded = true;
    QList<QObject *> items;
    if (node == m_root.get()) {
        // A node at MaximumDepth gets an empty child list, which ends the tree even when items
        // contain each other.
        items = rootItems();
    } else if (node->depth < MaximumDepth) {
        if (QCSourceItemProtocol *source = qcSourceItem(node->item))
            items = source->sourceViewChildren();
    }
    node->children.reserve(size_t(items.size()));
    for (QObject *item : std::as_const(items)) {
        auto child = std::make_unique<Node>();
        child->item = item;
        child->parent = node;
        // The list's size before the append is the new child's row.
        child->row = int(node->children.size());
        child->depth = node->depth + 1;
        node->children.push_back(std::move(child));
    }
}

// An invalid index stands for the top level, so it maps to the root node, as does an index of
// another model. An index kept from before its node was replaced must not be passed in, as its
// pointer is dangling.
QCSourceViewController::Node *QCSourceViewController::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return m_root.get();
    return static_cast<Node *>(index.internalPointer());
}

// The root node has no index of its own; the invalid index is how Qt names the top level.
QModelIndex QCSourceViewController::indexForNode(const Node *node) const
{
    if (!node || node == m_root.get())
        return QModelIndex();
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

// Checks the direct children first and then searches each subtree, without testing the start node
// itself. An item listed more than once gives the first match. Children are loaded along the way,
// so looking for an absent item loads the whole subtree.
QCSourceViewController::Node *QCSourceViewController::findNode(Node *node, QObject *item) const
{
    if (!item)
        return nullptr;
    loadChildren(node);
    for (const std::unique_ptr<Node> &child : node->children) {
        if (child->item == item)
            return child.get();
    }
    for (const std::unique_ptr<Node> &child : node->children) {
        if (Node *found = findNode(child.get(), item))
            return found;
    }
    return nullptr;
}

QCSourceViewController::Node *QCSourceViewController::nodeForItem(QObject *item) const
{
    return findNode(m_root.get(), item);
}

QModelIndex QCSourceViewController::indexForItem(QObject *item) const
{
    return indexForNode(nodeForItem(item));
}

// Being static, it can't check which model the index belongs to, so callers must pass indexes of
// this class. The result is also null when the row's item has been destroyed.
QObject *QCSourceViewController::itemForIndex(const QModelIndex &index)
{
    if (!index.isValid() || !index.internalPointer())
        return nullptr;
    return static_cast<Node *>(index.internalPointer())->item;
}

// ---- the model ------------------------------------------------------------

QModelIndex QCSourceViewController::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    Node *node = nodeForIndex(parent);
    loadChildren(node);
    if (size_t(row) >= node->children.size())
        return QModelIndex();
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex QCSourceViewController::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    // A root item's parent is the root node, which indexForNode() turns into the invalid index.
    return indexForNode(nodeForIndex(index)->parent);
}

int QCSourceViewController::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has child rows.
    if (parent.column() > 0)
        return 0;
    Node *node = nodeForIndex(parent);
    loadChildren(node);
    return int(node->children.size());
}

int QCSourceViewController::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QCSourceViewController::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount(parent) > 0;
    // Asks the item whether it can be opened instead of counting, so its children needn't be
    // loaded just to draw the row. An expandable item may therefore turn out to be empty.
    QCSourceItemProtocol *source = qcSourceItem(itemForIndex(parent));
    return source && source->sourceViewIsExpandable();
}

QVariant QCSourceViewController::data(const QModelIndex &index, int role) const
{
    QObject *item = itemForIndex(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (QCSourceItemProtocol *source = qcSourceItem(item))
            return source->sourceViewText(false).string();
        return QVariant();
    case Qt::SizeHintRole:
        return QSize(0, int(rowHeightForItem(item)));
    default:
        return QVariant();
    }
}

Qt::ItemFlags QCSourceViewController::flags(const QModelIndex &index) const
{
    QObject *item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    QCSourceItemProtocol *source = qcSourceItem(item);
    // A row for any other object is shown, but can't be selected, opened or dropped on.
    if (!source)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // Source items are open to drops in general here; canDropMimeData() asks the item about the
    // particular data.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (source->sourceViewIsSelectable())
        flags |= Qt::ItemIsSelectable;
    return flags;
}

double QCSourceViewController::rowHeightForItem(QObject *item) const
{
    QCSourceItemProtocol *source = qcSourceItem(item);
    return source ? source->sourceViewRowHeight() : ForeignItemRowHeight;
}

// ---- cells ----------------------------------------------------------------

QCSourceViewCell *QCSourceViewController::cellForItem(QObject *item)
{
    QCSourceItemProtocol *source = qcSourceItem(item);
    if (!source)
        return nullptr;
    // The cache key. Items that report the same identifier share one cell, and a null identifier
    // means the cell isn't cached.
    const QString identifier = source->sourceItemIdentifier();
    if (!identifier.isNull()) {
        if (QCSourceViewCell *cached = m_cellCache.value(identifier))
            return cached;
    }
    std::unique_ptr<QObject> made = source->sourceViewCellForTableColumn(0);
    // Tested while `made` still owns the object, so one of the wrong type is deleted on return.
    auto *cell = dynamic_cast<QCSourceViewCell *>(made.get());
    if (!cell) {
        QCLOG(2, QStringLiteral("Cell %1 is not subclass of QCSourceViewCell, it will not be loaded")
                     .arg(made ? QLatin1String(made->metaObject()->className()) : QLatin1String("(null)")));
        return nullptr;
    }
    std::unique_ptr<QCSourceViewCell> owned(static_cast<QCSourceViewCell *>(made.release()));
    owned->setControlView(this);
    // Taking over the new cell destroys the previous transient one, so a pointer to such a cell
    // holds only until the next uncached request or reload.
    if (identifier.isNull()) {
        // Not cached: the cell serves this one request, until the next.
        m_transientCell = std::move(owned);
        return m_transientCell.get();
    }
    // The cache holds plain pointers and m_cells owns the cells. Neither is emptied by
    // reloadData(), so cached cells carry over from one reload to the next.
    m_cellCache.insert(identifier, cell);
    m_cells.push_back(std::move(owned));
    return cell;
}

void QCSourceViewController::updateCellSubviews()
{
    // Starts with all cached cells; those met in the rows below are taken out, and what remains
    // gets a null frame, meaning not shown.
    QSet<QCSourceViewCell *> notShown;
    for (QCSourceViewCell *cell : std::as_const(m_cellCache))
        notShown.insert(cell);
    const std::vector<QModelIndex> rows = visibleRows();
    for (const QModelIndex &index : rows) {
        QCSourceViewCell *cell = cellForItem(itemForIndex(index));
        if (!cell)
            continue;
        notShown.remove(cell);
        cell->adjustSubviewsForOutlineView(this, QRectF(rectOfIndex(index)), cell->showProgressIndicator());
    }
    for (QCSourceViewCell *cell : std::as_const(notShown))
        cell->adjustSubviewsForOutlineView(this, QRectF(), false);
}

// ---- rows -----------------------------------------------------------------

std::vector<QModelIndex> QCSourceViewController::visibleRows() const
{
    // Lists the rows from top to bottom whose ancestors are all open, whether or not they are
    // scrolled into view. Row numbers throughout this class are positions in this list.
    std::vector<QModelIndex> rows;
    // Rows are pushed in reverse so the first comes off first. With A open over a1 and a2,
    // followed by B, the stack holds B, A; taking A pushes a2, a1, and the result is A, a1, a2, B.
    std::vector<QModelIndex> stack;
    const int roots = rowCount();
    for (int row = roots - 1; row >= 0; --row)
        stack.push_back(index(row, 0));
    while (!stack.empty()) {
        const QModelIndex current = stack.back();
        stack.pop_back();
        rows.push_back(current);
        // Without a view nothing counts as open, and just the root rows are listed.
        if (m_sourceView && m_sourceView->isExpanded(current)) {
            for (int row = rowCount(current) - 1; row >= 0; --row)
                stack.push_back(index(row, 0, current));
        }
    }
    return rows;
}

int QCSourceViewController::numberOfRows() const
{
    return int(visibleRows().size());
}

QObject *QCSourceViewController::itemAtRow(int row) const
{
    const std::vector<QModelIndex> rows = visibleRows();
    if (row < 0 || size_t(row) >= rows.size())
        return nullptr;
    return itemForIndex(rows[size_t(row)]);
}

// Gives -1 for an item inside a closed group as well as for an unknown one, and the first row for
// an item listed twice.
int QCSourceViewController::rowForItem(QObject *item) const
{
    if (!item)
        return -1;
    const std::vector<QModelIndex> rows = visibleRows();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (itemForIndex(rows[row]) == item)
            return int(row);
    }
    return -1;
}

QRect QCSourceViewController::rectOfRow(int row) const
{
    const std::vector<QModelIndex> rows = visibleRows();
    if (row < 0 || size_t(row) >= rows.size())
        return QRect();
    return rectOfIndex(rows[size_t(row)]);
}

QRect QCSourceViewController::rectOfIndex(const QModelIndex &index) const
{
    if (!m_sourceView || !index.isValid())
        return QRect();
    QRect rect = m_sourceView->visualRect(index);
    // The whole width of the row, as the cell draws it.
    rect.setLeft(0);
    // QRect's right edge is inclusive: a viewport 200 wide ends at 199.
    rect.setRight(m_sourceView->viewport()->width() - 1);
    return rect;
}

// ---- selection ------------------------------------------------------------

QObject *QCSourceViewController::selectedItem() const
{
    return m_selectedItem;
}

int QCSourceViewController::lastSelectedRow() const
{
    return m_lastSelectedRow;
}

bool QCSourceViewController::isReloadingData() const
{
    return m_reloadingData;
}

// Changes what the view shows and nothing else; m_selectedItem and the items' select callbacks are
// up to the caller. A row out of range is ignored.
void QCSourceViewController::selectRowAlone(int row)
{
    if (!m_sourceView || !m_sourceView->selectionModel())
        return;
    const std::vector<QModelIndex> rows = visibleRows();
    if (row < 0 || size_t(row) >= rows.size())
        return;
    const QModelIndex index = rows[size_t(row)];
    // setCurrentIndex() emits selectionChanged before it returns, and the flag makes
    // selectionDidChange() ignore that.
    m_settingSelection = true;
    m_sourceView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_settingSelection = false;
    m_sourceView->scrollTo(index);
}

// Returns the topmost selected row, or -1 when none of the given rows is selected or there is no
// view.
static int selectedRowOf(const QCSourceView *view, const std::vector<QModelIndex> &rows)
{
    if (!view || !view->selectionModel())
        return -1;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (view->selectionModel()->isSelected(rows[row]))
            return int(row);
    }
    return -1;
}

void QCSourceViewController::setSelectedItem(QObject *item)
{
    // Selecting the current item again does nothing, not even in the view, which is why callers
    // that must restore the highlight call selectRowAlone() themselves.
    if (item == m_selectedItem)
        return;
    QCSourceItemProtocol *source = qcSourceItem(item);
    // A refused item leaves the old selection in place.
    if (!source || !source->sourceViewIsSelectable())
        return;
    // The callbacks and the signal below run outside code that may destroy either item, so both
    // are held weakly and looked up again before later calls.
    QPointer<QObject> oldItem = m_selectedItem;
    QPointer<QObject> newItem = item;
    // The order is fixed: old item willDeselect, new item willSelect, the change and its signal,
    // then old item didDeselect and new item didSelect. Listeners to the signal already see the
    // new item.
    if (QCSourceItemProtocol *old = qcSourceItem(oldItem))
        old->willDeselect();
    source->willSelect();
    m_selectedItem = item;
    emit selectedItemChanged();
    if (QCSourceItemProtocol *old = qcSourceItem(oldItem))
        old->didDeselect();
    if (QCSourceItemProtocol *current = qcSourceItem(newItem))
        current->didSelect();
    // A callback may have selected something else meanwhile, in which case the view is left to
    // that later call. The search also opens the groups around the item, without which
    // rowForItem() could return -1.
    if (newItem && newItem == m_selectedItem && itemContainsItem(nullptr, newItem, true)) {
        selectRowAlone(rowForItem(newItem));
        const int selectedRow = selectedRowOf(m_sourceView, visibleRows());
        if (selectedRow >= 0)
            m_lastSelectedRow = selectedRow;
    }
}

void QCSourceViewController::selectionDidChange()
{
    if (m_settingSelection)
        return;
    const std::vector<QModelIndex> rows = visibleRows();
    const int row = selectedRowOf(m_sourceView, rows);
    // An empty selection in the view, such as after a model reset, doesn't clear m_selectedItem,
    // so fixSelection() can still bring it back.
    if (row < 0)
        return;
    m_lastSelectedRow = row;
    QObject *item = itemForIndex(rows[size_t(row)]);
    if (item != m_selectedItem)
        setSelectedItem(item);
}

// Searches the nodes below the container, which is not itself tested. With `expand`, the groups
// between container and item are opened as the recursion returns, innermost first; neither the
// item nor the container is opened.
bool QCSourceViewController::itemContainsItemAtNode(Node *container, QObject *item, bool expand)
{
    if (container->depth >= MaximumDepth)
        return false;
    loadChildren(container);
    for (const std::unique_ptr<Node> &child : container->children) {
        if (child->item == item)
            return true;
        if (itemContainsItemAtNode(child.get(), item, expand)) {
            if (expand && m_sourceView)
                m_sourceView->expand(indexForNode(child.get()));
            return true;
        }
    }
    return false;
}

// A null container means the whole list, and an item counts as containing itself.
bool QCSourceViewController::itemContainsItem(QObject *container, QObject *item, bool expand)
{
    if (!item)
        return false;
    if (container == item)
        return true;
    Node *node = container ? nodeForItem(container) : m_root.get();
    return node && itemContainsItemAtNode(node, item, expand);
}

void QCSourceViewController::fixSelection()
{
    DelayedPerform::cancel(this, FixSelectionKey);
    const int currentRow = rowForItem(m_selectedItem);
    // The selected item still has a row, though perhaps a different one than before, so just the
    // remembered row and the highlight need updating.
    if (currentRow >= 0) {
        m_lastSelectedRow = currentRow;
        // The view forgets its selection when the rows are reloaded; show it again.
        if (m_sourceView && selectedRowOf(m_sourceView, visibleRows()) != currentRow)
            selectRowAlone(currentRow);
        return;
    }
    // The item is gone or inside a closed group; a neighbor of its last known row takes over.
    selectNearRow(m_lastSelectedRow, false);
}

// Tries the given row, then the one above it, then the first selectable child of a root item. If
// none fits, the selection stays as it was.
void QCSourceViewController::selectNearRow(int lastRow, bool shownRowsOnly)
{
    const int rows = numberOfRows();
    // The upper bound is one past the last row on purpose. If the last of 5 rows (row 4) was
    // selected and removed, 4 rows remain, row 4 has no candidate, and row 3, the new last one, is
    // tried.
    const int row = std::clamp(lastRow, 0, rows);
    QObject *candidate = row < rows ? itemAtRow(row) : nullptr;
    if (isSelectable(candidate)) {
        setSelectedItem(candidate);
        // Needed even after setSelectedItem(), which returns early when the candidate is already
        // the selected item.
        selectRowAlone(row);
    } else if (row - 1 >= 0 && isSelectable(itemAtRow(row - 1))) {
        setSelectedItem(itemAtRow(row - 1));
        selectRowAlone(row - 1);
    } else {
        // Selecting a child of a closed root item would open that item
        // again; when only shown rows may take the selection, such children
        // are passed over.
        QObject *first = nullptr;
        for (QObject *root : rootItems()) {
            if (QCSourceItemProtocol *source = qcSourceItem(root)) {
                for (QObject *child : source->sourceViewChildren()) {
                    if (isSelectable(child) && (!shownRowsOnly || rowForItem(child) >= 0)) {
                        first = child;
                        break;
                    }
                }
            }
            if (first)
                break;
        }
        if (first) {
            setSelectedItem(first);
            // The row is looked up after setSelectedItem(), which may have opened the parent and
            // so given the child a row.
            selectRowAlone(rowForItem(first));
        }
    }
    // Read back from the view, so the remembered row is the one actually highlighted.
    const int selectedRow = selectedRowOf(m_sourceView, visibleRows());
    if (selectedRow >= 0)
        m_lastSelectedRow = selectedRow;
}

void QCSourceViewController::itemDidExpand(const QModelIndex &)
{
    // reloadData() opens groups itself and repairs the selection and cells once at its end.
    if (m_reloadingData)
        return;
    // Put off so the selection isn't changed from inside the view's own expanded signal.
    DelayedPerform::perform(this, FixSelectionKey, 0.0, [this] { fixSelection(); });
    updateCellSubviews();
}

void QCSourceViewController::itemDidCollapse(const QModelIndex &)
{
    if (m_selectedItem) {
        const std::vector<QModelIndex> rows = visibleRows();
        int target = -1;
        for (size_t row = 0; row < rows.size(); ++row) {
            Node *node = nodeForIndex(rows[row]);
            // Rows run from top to bottom with parents before children, so the last match is the
            // innermost shown row that is, or holds, the selected item. The search passes false
            // for `expand`, or it would open the closed group again.
            if (node->item == m_selectedItem || itemContainsItemAtNode(node, m_selectedItem, false))
                target = int(row);
        }
        // The selection moves to the row that now hides the selected item.
        // When that row cannot be selected, the selection is repaired from it
        // as after a reload that lost the selected row: the row above it when
        // selectable, else the first shown selectable child of a root item.
        if (target >= 0) {
            QObject *holder = itemForIndex(rows[size_t(target)]);
            if (isSelectable(holder)) {
                selectRowAlone(target);
                // selectRowAlone() silences the selection signal, so this call is what makes the
                // holder the selected item and runs the callbacks.
                selectionDidChange();
            } else if (holder != m_selectedItem) {
                m_lastSelectedRow = target;
                selectNearRow(target, true);
            }
        }
    }
    updateCellSubviews();
}

// ---- reloading ------------------------------------------------------------

void QCSourceViewController::setNeedsReloadData(bool needsReload)
{
    if (!needsReload) {
        DelayedPerform::cancel(this, ReloadDataKey);
        return;
    }
    // A burst of changes (every document of a refresh) reloads once: a
    // reload already put off to the next turn stays as it is.
    DelayedPerform::performOnce(this, ReloadDataKey, 0.0, [this] { reloadData(); });
}

// Adds a parent before its children, the order in which they must be opened again. Closed groups
// aren't entered, so an open group inside a closed one isn't remembered, and nodes not loaded yet
// are left alone.
void QCSourceViewController::collectExpanded(Node *node, QList<QObject *> &expanded) const
{
    if (!node->loaded || !m_sourceView)
        return;
    for (const std::unique_ptr<Node> &child : node->children) {
        if (child->item && m_sourceView->isExpanded(indexForNode(child.get()))) {
            expanded.append(child->item);
            collectExpanded(child.get(), expanded);
        }
    }
}

void QCSourceViewController::reloadData()
{
    DelayedPerform::cancel(this, ReloadDataKey);
    // The earlier value is put back at the end, so a nested reload doesn't clear the flag for the
    // outer one.
    const bool wasReloading = m_reloadingData;
    m_reloadingData = true;
    QList<QObject *> expanded;
    // Must come before the reset, as the view can tell what is open only while the old nodes
    // exist.
    collectExpanded(m_root.get(), expanded);
    // The groups are refreshed first, so the new tree reads up-to-date root items.
    QCSourceGroupManager::sharedSourceGroupManager().reloadData();
    beginResetModel();
    // Frees the old nodes and with them the target of every earlier index, hence inside the reset.
    // The new root is filled when the view next asks for rows.
    m_root = std::make_unique<Node>();
    m_transientCell.reset();
    endResetModel();
    // Groups that were open stay open, parents before children.
    if (m_sourceView) {
        for (QObject *item : std::as_const(expanded)) {
            // The remembered pointers are merely compared here, so an item that left the list is
            // simply not found.
            const QModelIndex index = indexForItem(item);
            if (index.isValid())
                m_sourceView->expand(index);
        }
    }
    fixSelection();
    updateCellSubviews();
    m_reloadingData = wasReloading;
}

// Refreshes the rows of one item without resetting the model. With `reloadChildren`, the child
// rows are removed and inserted anew, and groups open among them are opened again.
void QCSourceViewController::reloadItem(QObject *item, bool reloadChildren)
{
    if (!item)
        return;
    // Every loaded row of the item (an item may be listed more than once).
    std::vector<Node *> nodes;
    std::vector<Node *> stack {m_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        // Children that were not asked for have no rows to refresh, so the search doesn't load
        // them.
        if (!node->loaded)
            continue;
        for (const std::unique_ptr<Node> &child : node->children) {
            if (child->item == item)
                nodes.push_back(child.get());
            stack.push_back(child.get());
        }
    }
    for (Node *node : nodes) {
        const QModelIndex index = indexForNode(node);
        // A node not loaded yet will read its children afresh when first opened, so repainting its
        // row is enough.
        if (reloadChildren && node->loaded) {
            QList<QObject *> expanded;
            collectExpanded(node, expanded);
            // Qt takes an inclusive range, 0 to 2 for three children, so an empty list can't be
            // announced.
            if (!node->children.empty()) {
                beginRemoveRows(index, 0, int(node->children.size()) - 1);
                node->children.clear();
                endRemoveRows();
            }
            node->loaded = false;
            QList<QObject *> items;
            // beginInsertRows() needs the count before the rows exist, so the item is asked here
            // and again in loadChildren(). Both answers must have the same number of children.
            if (QCSourceItemProtocol *source = qcSourceItem(node->item))
                items = source->sourceViewChildren();
            if (items.isEmpty() || node->depth >= MaximumDepth) {
                node->loaded = true;
            } else {
                beginInsertRows(index, 0, int(items.size()) - 1);
                loadChildren(node);
                endInsertRows();
            }
            if (m_sourceView) {
                for (QObject *child : std::as_const(expanded)) {
                    if (Node *found = findNode(node, child))
                        m_sourceView->expand(indexForNode(found));
                }
            }
        }
        // Makes the view redraw the item's own row, also when its children were not reloaded.
        emit dataChanged(index, index);
    }
    // Replacing children may have removed the selected row. During a full reload, reloadData()
    // does this repair itself.
    if (reloadChildren && !nodes.empty() && !m_reloadingData)
        fixSelection();
}

// ---- drops ----------------------------------------------------------------

std::optional<Qt::DropAction> QCSourceViewController::validateDrop(const QMimeData *data, const QModelIndex &parent,
                                                                   int row) const
{
    // Only a drop on a row itself, not between rows.
    QCSourceItemProtocol *source = qcSourceItem(itemForIndex(parent));
    // Qt passes row -1 for a drop on the parent row itself and a row number for one between its
    // children.
    if (!data || !source || row >= 0)
        return std::nullopt;
    const QCDragInfo info = m_sourceView ? m_sourceView->currentDragInfo() : QCDragInfo();
    return source->sourceViewAcceptDrag(data, info);
}

QStringList QCSourceViewController::mimeTypes() const
{
    // Every drop is the items' to judge, whatever it carries.
    return QStringList();
}

Qt::DropActions QCSourceViewController::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool QCSourceViewController::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                             const QModelIndex &parent) const
{
    const std::optional<Qt::DropAction> action = validateDrop(data, parent, row);
    // The action Qt proposes is ignored in favor of the item's own choice; no answer and
    // IgnoreAction both refuse the drop.
    m_lastValidatedDropAction = action.value_or(Qt::IgnoreAction);
    return m_lastValidatedDropAction != Qt::IgnoreAction;
}

bool QCSourceViewController::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                          const QModelIndex &parent)
{
    QCSourceItemProtocol *source = qcSourceItem(itemForIndex(parent));
    // The same conditions as in validateDrop(), but the item is now told to perform the drop and
    // its result is returned.
    if (!data || !source || row >= 0)
        return false;
    const QCDragInfo info = m_sourceView ? m_sourceView->currentDragInfo() : QCDragInfo();
    return source->sourceViewPerformDrag(data, info);
}

std::optional<Qt::DropAction> QCSourceViewController::draggingEntered(QDragEnterEvent *)
{
    // An empty optional is no verdict at all, which differs from refusing with IgnoreAction. The
    // two handlers below answer the same way.
    return std::nullopt;
}

std::optional<Qt::DropAction> QCSourceViewController::draggingUpdated(QDragMoveEvent *)
{
    return std::nullopt;
}

std::optional<bool> QCSourceViewController::performDragOperation(QDropEvent *)
{
    return std::nullopt;
}
