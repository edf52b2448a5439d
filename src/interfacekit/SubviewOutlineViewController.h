#pragma once

#include "interfacekit/QCSubviewHost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAbstractItemModel;
class QMimeData;
class QModelIndex;
class QTreeView;
class QWidget;

// What a subview outline asks of its delegate. Items are the delegate's own
// objects; null stands for the (invisible) root. The two data-source calls
// are required; every other call is optional, and an empty one gets the
// neutral answer (no value, no view, no drag, no drop, the outline's own row
// height) or, for the selection, editing and expansion queries, the outline's
// own behaviour (items are selectable, expandable and collapsible, cells with
// a setObjectValue editable).
struct SubviewOutlineViewDelegate {
    // The child index of a drop onto an item rather than between its children.
    static constexpr int DropOnItemIndex = -1;

    // Data source: the children of an item (null: the top-level items).
    std::function<int(QTreeView *outlineView, QObject *item)> numberOfChildrenOfItem;
    std::function<QObject *(QTreeView *outlineView, int index, QObject *item)> child;

    // The value shown in a column other than the view column.
    std::function<QVariant(QTreeView *outlineView, int column, QObject *item)> objectValue;
    // An edited value; cells outside the view column are editable only when
    // the delegate answers this.
    std::function<void(QTreeView *outlineView, const QVariant &value, int column, QObject *item)> setObjectValue;
    // The widget the view column shows for an item, or null for none.
    std::function<QWidget *(QTreeView *outlineView, QObject *item)> viewForItem;
    // The item's row height in pixels (the tree makes a row at least as high
    // as its hosted widget wants).
    std::function<double(QTreeView *outlineView, QObject *item)> heightOfRowByItem;

    // Drag source: writes the dragged items (in display order) to the
    // pasteboard and answers whether they may be dragged. Without it nothing
    // is dragged.
    std::function<bool(QTreeView *outlineView, const QList<QObject *> &items, QMimeData *pasteboard)> writeItems;
    // Drop target: the operation a drop of `info` into `item` (null: the
    // top level) before its child `childIndex` (its child count for the end,
    // DropOnItemIndex for onto the item itself) would do (no operation
    // refuses it), and the drop itself. Without validateDrop every drop is
    // refused.
    std::function<Qt::DropAction(QTreeView *outlineView, const QMimeData *info, Qt::DropAction proposedAction,
                                 QObject *item, int childIndex)>
        validateDrop;
    std::function<bool(QTreeView *outlineView, const QMimeData *info, Qt::DropAction action, QObject *item,
                       int childIndex)>
        acceptDrop;

    // Columns and their headers, as in SubviewTableViewDelegate.
    std::function<void(QTreeView *outlineView, int oldColumn, int newColumn)> columnDidMove;
    std::function<void(QTreeView *outlineView, int column, int oldWidth)> columnDidResize;
    std::function<void(QTreeView *outlineView, int column)> mouseDownInHeaderOfTableColumn;
    std::function<void(QTreeView *outlineView, int column)> didClickTableColumn;
    std::function<void(QTreeView *outlineView, int column)> didDragTableColumn;

    // Editing and selection.
    std::function<bool(QTreeView *outlineView, int column, QObject *item)> shouldEditTableColumn;
    std::function<bool(QTreeView *outlineView, QObject *item)> shouldSelectItem;
    // Asked before every change of the selection; no keeps it as it is.
    std::function<bool(QTreeView *outlineView)> selectionShouldChange;
    std::function<void(QTreeView *outlineView)> selectionDidChange;

    // Expansion: asked before an item opens or closes (no keeps it as it
    // was), and told after.
    std::function<bool(QTreeView *outlineView, QObject *item)> shouldExpandItem;
    std::function<bool(QTreeView *outlineView, QObject *item)> shouldCollapseItem;
    std::function<void(QTreeView *outlineView, QObject *item)> itemDidExpand;
    std::function<void(QTreeView *outlineView, QObject *item)> itemDidCollapse;

    // Whether both data-source calls are answered.
    bool conformsToDataSourceProtocol() const { return numberOfChildrenOfItem && child; }
};

// The outline form of SubviewTableViewController: one column of a tree view
// hosts the delegate's widget for each item. The controller gives the tree a
// model of its own; on each reload it reads the whole item tree from the
// delegate (an item that is its own ancestor, or a null child, is left out
// and logged) and asks for every item's widget, collapsed or not. Hosted
// widgets are owned, highlighted and taken out as in the table form, and
// drags, drops, header reports and editing and selection queries go to the
// delegate as there.
//
// The tree's expansion goes to the delegate too: an item opened or closed
// against the delegate's should-query is put back at once (the delegate is
// not told of that), and the delegate is told of the others. The tree's
// expandAll() and collapseAll() ask and tell nothing.
class SubviewOutlineViewController : public QObject {
    Q_OBJECT
public:
    // Takes over `outlineView`'s model (replacing any) with `viewColumn` as
    // the hosting column.
    SubviewOutlineViewController(QTreeView *outlineView, int viewColumn, QObject *parent = nullptr);
    ~SubviewOutlineViewController() override;

    QTreeView *subviewOutlineView() const;
    int subviewTableColumn() const { return m_viewColumn; }
    QAbstractItemModel *model() const;

    const SubviewOutlineViewDelegate &delegate() const { return m_delegate; }
    // Takes the new answers and reloads, switching on the outline's dragging,
    // taking of drops and header clicks as far as the delegate answers the
    // calls that need them. A delegate that answers anything
    // must answer both data-source calls: one that does not is refused
    // (asserted, and logged with no change in release builds). An empty
    // delegate removes the delegate.
    void setDelegate(SubviewOutlineViewDelegate delegate);

    QStringList columnTitles() const { return m_columnTitles; }
    void setColumnTitles(const QStringList &titles);

    bool ownsHostedViews() const { return m_host.ownsHostedViews(); }
    void setOwnsHostedViews(bool ownsHostedViews) { m_host.setOwnsHostedViews(ownsHostedViews); }

    // The item of a model index (null for the root or an invalid index), and
    // the index of an item's cell in `column` (invalid when it is not shown).
    QObject *itemAtIndex(const QModelIndex &index) const;
    QModelIndex indexOfItem(QObject *item, int column = 0) const;

    // Takes every hosted widget out of the outline, last first, reads the
    // item tree again and asks the delegate for the widgets again.
    void reloadOutlineView();

private:
    class Model;
    friend class Model;

    void hostViews();
    // Asks the delegate about an item the tree opened or closed, and tells it.
    void expansionChanged(const QModelIndex &index, bool expanded);
    // Whether the delegate lets the selection change now.
    bool selectionShouldChange() const;

    QPointer<QTreeView> m_outlineView;
    int m_viewColumn = 0;
    SubviewOutlineViewDelegate m_delegate;
    QStringList m_columnTitles;
    Model *m_model = nullptr;
    bool m_puttingBack = false;
    // Last, so the widgets leave while the rest is still there.
    QCSubviewHost m_host;
};
