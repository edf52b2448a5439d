/*
 * Feeds a QTreeView from the callbacks of a SubviewOutlineViewDelegate and places the delegate's
 * widgets in one column. A reload reads the whole item tree into nodes, while values, flags and
 * drop decisions are asked of the delegate when the view needs them. Reloads keep a fixed order:
 * take the hosted views out, reset the model, host views again, then finish with the old list.
 * Model indexes point straight at nodes, so they are good only until the next reload.
 */
#include "interfacekit/SubviewOutlineViewController.h"

#include "foundation/QCLogger.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMimeData>
#include <QSet>
#include <QSize>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Lets setDelegate accept an empty delegate, which clears the outline. A callback added to the
// delegate struct needs a term here too, or a delegate that sets only that one would pass as
// empty.
bool subviewOutlineAnswersNothing(const SubviewOutlineViewDelegate &delegate)
{
    return !delegate.numberOfChildrenOfItem && !delegate.child && !delegate.objectValue && !delegate.setObjectValue
        && !delegate.viewForItem && !delegate.heightOfRowByItem && !delegate.writeItems && !delegate.validateDrop
        && !delegate.acceptDrop && !delegate.columnDidMove && !delegate.columnDidResize
        && !delegate.mouseDownInHeaderOfTableColumn && !delegate.didClickTableColumn && !delegate.didDragTableColumn
        && !delegate.shouldEditTableColumn && !delegate.shouldSelectItem && !delegate.selectionShouldChange
        && !delegate.selectionDidChange && !delegate.shouldExpandItem && !delegate.shouldCollapseItem
        && !delegate.itemDidExpand && !delegate.itemDidCollapse;
}

} // namespace

// The item tree as read from the delegate at the last reload; each model
// index points at its node.
class SubviewOutlineViewController::Model : public QAbstractItemModel {
public:
    // One item's place in the tree. Children are held by unique_ptr so that a node keeps its
    // address when the vector grows, which the pointers in model indexes and in `parent` rely on.
    struct Node {
        // Not owned, and null only in the root, which is how the delegate is asked about the top
        // level.
        QObject *item = nullptr;
        Node *parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    explicit Model(SubviewOutlineViewController *controller)
        : QAbstractItemModel(controller), m_controller(controller)
    {
    }

    void reload()
    {
        // The old nodes die with the old root, so the swap has to happen inside the reset, which
        // tells views to drop indexes pointing at them.
        beginResetModel();
        m_root = std::make_unique<Node>();
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        // readChildren calls numberOfChildrenOfItem and child without checking them, so it runs
        // only for a delegate that has both; otherwise the bare root gives an empty outline.
        if (delegate.conformsToDataSourceProtocol() && m_controller->m_outlineView)
            readChildren(m_root.get());
        endResetModel();
    }

    // The nodes stay; the reset just makes the view read the column count and headers again.
    void columnsChanged()
    {
        beginResetModel();
        endResetModel();
    }

    // Every node below the root, depth first in display order.
    void forEachNode(const std::function<void(Node *)> &visit) const { visitChildren(m_root.get(), visit); }

    // An invalid index stands for the root, as is usual in Qt models, so callers treat the top
    // level like other parents.
    Node *nodeForIndex(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
    }

    QModelIndex indexForNode(Node *node, int column) const
    {
        if (!node || node == m_root.get())
            return {};
        return createIndex(node->row, column, node);
    }

    // Gives the first match in display order when an item occurs under several parents. The walk
    // cannot stop early, so each lookup costs a pass over the whole tree.
    Node *nodeForItem(QObject *item) const
    {
        Node *found = nullptr;
        forEachNode([&](Node *node) {
            if (!found && node->item == item)
                found = node;
        });
        return found;
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        const Node *parentNode = nodeForIndex(parent);
        if (!parentNode || row < 0 || row >= static_cast<int>(parentNode->children.size()) || column < 0
            || column >= columnCount())
            return {};
        return createIndex(row, column, parentNode->children[static_cast<size_t>(row)].get());
    }

    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return {};
        const Node *node = static_cast<Node *>(child.internalPointer());
        // Top-level nodes have the root as parent, which indexForNode turns into an invalid index.
        // Column 0 is used because rowCount gives children to that column only.
        return indexForNode(node->parent, 0);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.column() > 0)
            return 0;
        const Node *node = nodeForIndex(parent);
        return node ? static_cast<int>(node->children.size()) : 0;
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        Q_UNUSED(parent);
        // The view column exists even when there are fewer titles: view column 2 with one title
        // gives 3 columns, with five titles 5.
        return std::max<int>(m_controller->m_viewColumn + 1, m_controller->m_columnTitles.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        QTreeView *outline = m_controller->subviewOutlineView();
        QObject *item = static_cast<Node *>(index.internalPointer())->item;
        if (index.column() == m_controller->m_viewColumn) {
            // The view cell has no value; only its height is answered.
            if (role == Qt::SizeHintRole && delegate.heightOfRowByItem) {
                const double height = delegate.heightOfRowByItem(outline, item);
                // A height below 1 falls through to the view's own row height; 22.6 becomes 23.
                // The width of 0 asks for no column width.
                if (height >= 1.0)
                    return QSize(0, qRound(height));
            }
            return {};
        }
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !delegate.objectValue)
            return {};
        return delegate.objectValue(outline, index.column(), item);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        if (!index.isValid() || role != Qt::EditRole || index.column() == m_controller->m_viewColumn
            || !delegate.setObjectValue)
            return false;
        delegate.setObjectValue(m_controller->subviewOutlineView(), value, index.column(),
                                static_cast<Node *>(index.internalPointer())->item);
        // Makes the view ask objectValue again, so it shows what the delegate kept rather than
        // what was typed.
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        const bool takesDrops = static_cast<bool>(delegate.validateDrop);
        // Drops at the top level, or on no row at all, go to the root.
        if (!index.isValid())
            return takesDrops ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
        QTreeView *outline = m_controller->subviewOutlineView();
        QObject *item = static_cast<Node *>(index.internalPointer())->item;
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        // A missing should-callback means yes, here and for editing below. Views ask for flags
        // often, so these callbacks should be quick and free of side effects.
        if (!delegate.shouldSelectItem || delegate.shouldSelectItem(outline, item))
            flags |= Qt::ItemIsSelectable;
        // Editing needs setObjectValue to take the result, and the view column is left out because
        // its cell has no value.
        if (index.column() != m_controller->m_viewColumn && delegate.setObjectValue
            && (!delegate.shouldEditTableColumn || delegate.shouldEditTableColumn(outline, index.column(), item)))
            flags |= Qt::ItemIsEditable;
        if (delegate.writeItems)
            flags |= Qt::ItemIsDragEnabled;
        if (takesDrops)
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }

    // The delegate writes what it wants; no types are the model's own.
    QStringList mimeTypes() const override { return {}; }

    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.writeItems)
            return nullptr;
        // The view passes one index per selected cell, so two rows of three columns arrive as six
        // indexes; the set reduces them to two nodes, and the walk below puts the items in display
        // order.
        QSet<const Node *> dragged;
        for (const QModelIndex &index : indexes) {
            if (index.isValid() && index.model() == this)
                dragged.insert(static_cast<const Node *>(index.internalPointer()));
        }
        QList<QObject *> items;
        forEachNode([&](Node *node) {
            if (dragged.contains(node))
                items.append(node->item);
        });
        if (items.isEmpty())
            return nullptr;
        auto pasteboard = std::make_unique<QMimeData>();
        // The delegate can still call the drag off by answering false; the unique_ptr then frees
        // the data, and the null result starts no drag.
        if (!delegate.writeItems(m_controller->subviewOutlineView(), items, pasteboard.get()))
            return nullptr;
        // Ownership passes to the caller, as Qt expects of mimeData.
        return pasteboard.release();
    }

    Qt::DropActions supportedDragActions() const override
    {
        return QCSubviewHost::dragDropActions(bool(m_controller->m_delegate.writeItems));
    }

    Qt::DropActions supportedDropActions() const override
    {
        return QCSubviewHost::dragDropActions(bool(m_controller->m_delegate.validateDrop));
    }

    // Replaces the base check, which compares the data with mimeTypes() and would find nothing in
    // that empty list.
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override
    {
        Q_UNUSED(column);
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.validateDrop || !data)
            return false;
        const DropTarget target = dropTarget(row, parent);
        // The delegate's answer counts only as yes or no: an action other than IgnoreAction allows
        // the drop, and the proposed action stays in force.
        return delegate.validateDrop(m_controller->subviewOutlineView(), data, action, target.item, target.childIndex)
            != Qt::IgnoreAction;
    }

    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        if (!delegate.validateDrop || !delegate.acceptDrop || !data)
            return false;
        // By Qt's convention an ignored drop counts as handled, with nothing done.
        if (action == Qt::IgnoreAction)
            return true;
        // Only a drop the delegate validates is offered to it.
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        const DropTarget target = dropTarget(row, parent);
        return delegate.acceptDrop(m_controller->subviewOutlineView(), data, action, target.item, target.childIndex);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Columns without a title, such as a view column past the end of the list, get an empty
        // string instead of the base class's section number.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_controller->m_columnTitles.value(section);
        return QAbstractItemModel::headerData(section, orientation, role);
    }

private:
    // Where a drop lands, in the delegate's terms: a null item is the top level, and childIndex is
    // either DropOnItemIndex or the row to insert before.
    struct DropTarget {
        QObject *item;
        int childIndex;
    };

    // Qt names a drop onto an item by the item's index (row -1), and one
    // between children by the parent and the child it goes before. A drop on
    // no row at all goes onto the root.
    DropTarget dropTarget(int row, const QModelIndex &parent) const
    {
        const Node *node = nodeForIndex(parent);
        if (!node)
            return {nullptr, SubviewOutlineViewDelegate::DropOnItemIndex};
        const int count = static_cast<int>(node->children.size());
        if (row < 0)
            return {node->item, SubviewOutlineViewDelegate::DropOnItemIndex};
        // Clamped so that a row past the end means after the last child: with 3 children, row 5
        // becomes 3.
        return {node->item, std::min(row, count)};
    }

    static void visitChildren(const Node *node, const std::function<void(Node *)> &visit)
    {
        for (const std::unique_ptr<Node> &child : node->children) {
            // A parent is visited before its children, which gives display order. The visitor must
            // not change the tree during the walk.
            visit(child.get());
            visitChildren(child.get(), visit);
        }
    }

    // Reads all levels at once, including those shown collapsed, so the delegate is asked about
    // the complete tree on each reload.
    void readChildren(Node *node)
    {
        const SubviewOutlineViewDelegate &delegate = m_controller->m_delegate;
        QTreeView *outline = m_controller->subviewOutlineView();
        // A negative count from the delegate is taken as no children.
        const int count = std::max(0, delegate.numberOfChildrenOfItem(outline, node->item));
        for (int i = 0; i < count; ++i) {
            QObject *item = delegate.child(outline, i, node->item);
            if (!item) {
                QCLOG(2, QStringLiteral("Child %1 of an item is missing; left out").arg(i));
                continue;
            }
            bool isAncestor = false;
            // Compares the item with the chain from this node up to the root. If A has child B and
            // B names A as its child, the second A is left out; otherwise the recursion would
            // never end. The same item in separate branches is allowed.
            for (const Node *ancestor = node; ancestor && !isAncestor; ancestor = ancestor->parent)
                isAncestor = ancestor->item == item;
            if (isAncestor) {
                QCLOG(2, QStringLiteral("Child %1 of an item is its own ancestor; left out").arg(i));
                continue;
            }
            auto child = std::make_unique<Node>();
            child->item = item;
            child->parent = node;
            // Counted from the nodes kept, not from i: if child 1 of 3 is missing, children 0 and
            // 2 get rows 0 and 1, leaving no gap for the view.
            child->row = static_cast<int>(node->children.size());
            // Taken before the move, after which `child` is null.
            Node *added = child.get();
            node->children.push_back(std::move(child));
            readChildren(added);
        }
    }

    SubviewOutlineViewController *m_controller;
    // Starts as an empty root, so the model answers zero rows before the first reload instead of
    // meeting a null root.
    std::unique_ptr<Node> m_root = std::make_unique<Node>();
};

SubviewOutlineViewController::SubviewOutlineViewController(QTreeView *outlineView, int viewColumn, QObject *parent)
    : QObject(parent), m_outlineView(outlineView), m_viewColumn(QCSubviewHost::validViewColumn(viewColumn))
{
    Q_ASSERT(outlineView);
    // Made before the check for a view, because setDelegate and the reload methods use m_model
    // without testing it. As the controller's child object, it is deleted with it.
    m_model = new Model(this);
    if (!outlineView) {
        QCLOG(2, QStringLiteral("No outline view"));
        return;
    }
    m_host.attach(
        outlineView, m_model, this,
        [this] {
            if (m_delegate.selectionDidChange && m_outlineView)
                m_delegate.selectionDidChange(m_outlineView);
        },
        [this] { return selectionShouldChange(); });
    m_host.followHeader(outlineView->header(), this, QCSubviewHost::headerCallsTo(m_delegate, m_outlineView));
    connect(outlineView, &QTreeView::expanded, this, [this](const QModelIndex &index) { expansionChanged(index, true); });
    connect(outlineView, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { expansionChanged(index, false); });
}

SubviewOutlineViewController::~SubviewOutlineViewController() = default;

QTreeView *SubviewOutlineViewController::subviewOutlineView() const
{
    return m_outlineView.data();
}

QAbstractItemModel *SubviewOutlineViewController::model() const
{
    return m_model;
}

void SubviewOutlineViewController::setDelegate(SubviewOutlineViewDelegate delegate)
{
    // Either a working data source or nothing at all. With asserts off, any other delegate is
    // logged and the former one stays in place.
    const bool acceptable = delegate.conformsToDataSourceProtocol() || subviewOutlineAnswersNothing(delegate);
    Q_ASSERT_X(acceptable, Q_FUNC_INFO, "Invalid parameter not satisfying: delegate conforms to the data source");
    if (!acceptable) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: %1")
                     .arg(QStringLiteral("delegate answers numberOfChildrenOfItem and child")));
        return;
    }
    m_delegate = std::move(delegate);
    m_host.enableDragAndDrop(static_cast<bool>(m_delegate.writeItems), static_cast<bool>(m_delegate.validateDrop));
    // QHeaderView reports clicks only for clickable sections. This only switches them on; a later
    // delegate without header callbacks leaves them clickable.
    if (m_outlineView && (m_delegate.mouseDownInHeaderOfTableColumn || m_delegate.didClickTableColumn))
        m_outlineView->header()->setSectionsClickable(true);
    reloadOutlineView();
}

void SubviewOutlineViewController::setColumnTitles(const QStringList &titles)
{
    // Equal titles return early, which spares the view a reset.
    if (titles == m_columnTitles)
        return;
    // The same order as in reloadOutlineView, since the reset makes the indexes under the hosted
    // views invalid. The nodes are kept, so the delegate is asked for views but not for children.
    const QList<QPointer<QWidget>> views = m_host.takeOutViews();
    m_columnTitles = titles;
    m_model->columnsChanged();
    hostViews();
    m_host.finishReload(views);
}

QObject *SubviewOutlineViewController::itemAtIndex(const QModelIndex &index) const
{
    // An index of another model, a proxy for example, is refused, as its internal pointer would
    // not be a Node.
    if (!index.isValid() || index.model() != m_model)
        return nullptr;
    return static_cast<Model::Node *>(index.internalPointer())->item;
}

QModelIndex SubviewOutlineViewController::indexOfItem(QObject *item, int column) const
{
    if (!item)
        return {};
    // An item not in the tree gives a null node and so an invalid index. The column is used as
    // given, without a range check.
    return m_model->indexForNode(m_model->nodeForItem(item), column);
}

void SubviewOutlineViewController::reloadOutlineView()
{
    // Widgets the delegate hands back are hosted again, not deleted.
    const QList<QPointer<QWidget>> views = m_host.takeOutViews();
    m_model->reload();
    // Comes after the reload because views are placed by the new nodes' indexes, and before
    // finishReload, which needs to know which of the old widgets are in use again.
    hostViews();
    m_host.finishReload(views);
}

// The tree has already changed when its signal arrives, so a refusal is carried out by reversing
// it: a refused expansion is collapsed again, and itemDidExpand is not called.
void SubviewOutlineViewController::expansionChanged(const QModelIndex &index, bool expanded)
{
    QTreeView *outline = m_outlineView.data();
    // The tree's signal for putting an item back is not the delegate's.
    if (m_puttingBack || !outline || index.model() != m_model)
        return;
    QObject *item = itemAtIndex(index);
    const auto &should = expanded ? m_delegate.shouldExpandItem : m_delegate.shouldCollapseItem;
    if (should && !should(outline, item)) {
        // setExpanded emits the opposite signal during the call; without the flag, undoing an
        // expansion would ask shouldCollapseItem and could report a collapse.
        m_puttingBack = true;
        outline->setExpanded(index, !expanded);
        m_puttingBack = false;
        return;
    }
    const auto &did = expanded ? m_delegate.itemDidExpand : m_delegate.itemDidCollapse;
    if (did)
        did(outline, item);
}

bool SubviewOutlineViewController::selectionShouldChange() const
{
    return !m_delegate.selectionShouldChange || m_delegate.selectionShouldChange(m_outlineView);
}

void SubviewOutlineViewController::hostViews()
{
    QTreeView *outline = m_outlineView.data();
    if (!outline || !m_delegate.viewForItem)
        return;
    // Covers nodes inside collapsed parents too, so viewForItem is called for the whole tree and
    // not just for visible rows.
    m_model->forEachNode([&](Model::Node *node) {
        QWidget *view = m_delegate.viewForItem(outline, node->item);
        if (!view)
            return;
        // A widget can sit in one cell only, so when the delegate returns one again for a second
        // item, the first keeps it and the second cell stays empty.
        if (m_host.isHosting(view)) {
            QCLOG(2, QStringLiteral("The view for an item is shown for another item already"));
            return;
        }
        m_host.hostView(view, m_model->indexForNode(node, m_viewColumn));
    });
    m_host.applyHighlights();
}
