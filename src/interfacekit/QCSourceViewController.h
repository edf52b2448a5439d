#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QCSourceView;
class QCSourceViewCell;
class QCTripleViewConsoleController;

// The console's source list: the model of the source view, fed by the
// registered source groups, and the owner of the selected item that the
// content pane, the sidebar and the console follow. It keeps a valid
// selection across reloads and collapses, coalesces reloads, and caches cells
// by item identifier.
class QCSourceViewController : public QAbstractItemModel {
    Q_OBJECT
    Q_PROPERTY(QObject *selectedItem READ selectedItem WRITE setSelectedItem NOTIFY selectedItemChanged)
public:
    explicit QCSourceViewController(QObject *parent = nullptr);
    ~QCSourceViewController() override;

    QCTripleViewConsoleController *mainConsoleController() const;
    void setMainConsoleController(QCTripleViewConsoleController *console);
    QCSourceView *sourceView() const;
    // Becomes the view's model, delegate and cell painter.
    void setSourceView(QCSourceView *view);
    // Follows the group manager's root items and takes the view's selection
    // on the next turn of the event loop.
    void awakeFromNib();

    QList<QObject *> rootItems() const;

    QObject *selectedItem() const;
    // Nothing when the item is selected already or cannot be selected (null
    // never is). Otherwise the old and new items hear will/did (de)select,
    // and the item's row is selected, its collapsed ancestors expanded and
    // the row scrolled into view.
    void setSelectedItem(QObject *item);
    int lastSelectedRow() const;
    bool isReloadingData() const;

    // Whether `item` is `container` or lies below it (a null container is the
    // root); with `expand`, every ancestor on the way is expanded.
    bool itemContainsItem(QObject *container, QObject *item, bool expand);

    // With true, one reload on the next turn of the event loop however often
    // it is asked for; with false, the pending reload is cancelled.
    void setNeedsReloadData(bool needsReload);
    // Reloads every group and the whole list now, then repairs the selection.
    void reloadData();
    // Keeps the selected item when it still has a row; otherwise selects the
    // item now at the last selected row, the one above, or the first
    // selectable child of a root item.
    void fixSelection();
    // Places every cached cell's spinner for its row (or off-screen).
    void updateCellSubviews();
    // Reloads one item's row, and with `reloadChildren` its rows below.
    void reloadItem(QObject *item, bool reloadChildren);

    // The row's cell: the cached one for the item's identifier, else the
    // item's new one (cached when it has an identifier). Null for an item
    // that is not a source item or gives no QCSourceViewCell.
    QCSourceViewCell *cellForItem(QObject *item);
    // The item's row height; 64 for an item that is not a source item.
    double rowHeightForItem(QObject *item) const;

    // Rows as shown: every root item, and the children of expanded items.
    int numberOfRows() const;
    QObject *itemAtRow(int row) const;
    int rowForItem(QObject *item) const;
    QRect rectOfRow(int row) const;
    QModelIndex indexForItem(QObject *item) const;
    static QObject *itemForIndex(const QModelIndex &index);

    // Drag forwarding: the source view offers each drag here after its own
    // handling; an answer replaces the view's. Subclasses answer; by default
    // there is none.
    virtual std::optional<Qt::DropAction> draggingEntered(QDragEnterEvent *event);
    virtual std::optional<Qt::DropAction> draggingUpdated(QDragMoveEvent *event);
    virtual std::optional<bool> performDragOperation(QDropEvent *event);

    // The model.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The action the last drop validation answered (for the source view).
    Qt::DropAction lastValidatedDropAction() const { return m_lastValidatedDropAction; }

signals:
    void selectedItemChanged();

private:
    struct Node;
    Node *nodeForIndex(const QModelIndex &index) const;
    Node *nodeForItem(QObject *item) const;
    Node *findNode(Node *node, QObject *item) const;
    void loadChildren(Node *node) const;
    QModelIndex indexForNode(const Node *node) const;
    std::vector<QModelIndex> visibleRows() const;
    QRect rectOfIndex(const QModelIndex &index) const;
    void collectExpanded(Node *node, QList<QObject *> &expanded) const;
    void selectionDidChange();
    void itemDidExpand(const QModelIndex &index);
    void itemDidCollapse(const QModelIndex &index);
    void selectRowAlone(int row);
    // Selects the item at `lastRow` when selectable, else the one above,
    // else the first selectable child of a root item (with `shownRowsOnly`,
    // the first that has a row now); nothing when there is none.
    void selectNearRow(int lastRow, bool shownRowsOnly);
    bool itemContainsItemAtNode(Node *container, QObject *item, bool expand);
    std::optional<Qt::DropAction> validateDrop(const QMimeData *data, const QModelIndex &parent, int row) const;

    QPointer<QCTripleViewConsoleController> m_mainConsoleController;
    QPointer<QCSourceView> m_sourceView;
    std::unique_ptr<Node> m_root;
    QHash<QString, QCSourceViewCell *> m_cellCache;
    std::vector<std::unique_ptr<QCSourceViewCell>> m_cells;
    std::unique_ptr<QCSourceViewCell> m_transientCell;
    QMetaObject::Connection m_rootItemsConnection;
    QPointer<QObject> m_selectedItem;
    int m_lastSelectedRow = 0;
    bool m_reloadingData = false;
    bool m_settingSelection = false;
    mutable Qt::DropAction m_lastValidatedDropAction = Qt::IgnoreAction;
};
