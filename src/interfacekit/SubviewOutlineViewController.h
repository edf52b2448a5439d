#pragma once

#include "interfacekit/QCSubviewHost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QTreeView;
class QWidget;

// What a subview outline asks of its delegate. Items are the delegate's own
// objects; null stands for the (invisible) root. The two data-source calls
// are required; every other call is optional, and an empty one gets the
// neutral answer (no value, no view, the outline's own row height) or, for
// the selection query, the outline's own behaviour (items are selectable).
struct SubviewOutlineViewDelegate {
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
    std::function<bool(QTreeView *outlineView, QObject *item)> shouldSelectItem;
    std::function<void(QTreeView *outlineView)> selectionDidChange;

    // Whether both data-source calls are answered.
    bool conformsToDataSourceProtocol() const { return numberOfChildrenOfItem && child; }
};

// The outline form of SubviewTableViewController: one column of a tree view
// hosts the delegate's widget for each item. The controller gives the tree a
// model of its own; on each reload it reads the whole item tree from the
// delegate (an item that is its own ancestor, or a null child, is left out
// and logged) and asks for every item's widget, collapsed or not. Hosted
// widgets are owned, highlighted and taken out as in the table form.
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
    // Takes the new answers and reloads. A delegate that answers anything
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

    QPointer<QTreeView> m_outlineView;
    int m_viewColumn = 0;
    SubviewOutlineViewDelegate m_delegate;
    QStringList m_columnTitles;
    Model *m_model = nullptr;
    // Last, so the widgets leave while the rest is still there.
    QCSubviewHost m_host;
};
