#pragma once

#include <QAbstractItemModel>
#include <QList>

class QGItemListSourceItem;

// The preferences' list of categories: the source list's category table
// (the rows of QGItemsSourceRootItem::allSourceViewChildren() and their
// children, hidden ones included) as a one-column tree whose check boxes say
// which categories the source list shows.
//
// Checking a row shows it with all its children and the category above it;
// unchecking hides it with all its children, never the category above. The
// source list follows at once. The check boxes also follow the stored hidden
// categories when something else changes them. Main thread only.
class QGPreferencesCategoriesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit QGPreferencesCategoriesModel(QObject *parent = nullptr);
    ~QGPreferencesCategoriesModel() override;

    // The row of an index (null for the root), and the index of a row of the table.
    static QGItemListSourceItem *itemForIndex(const QModelIndex &index);
    QModelIndex indexForItem(QGItemListSourceItem *item) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The display name; checked while the category is shown.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A check state (or a bool) for Qt::CheckStateRole shows or hides the
    // category; anything else is refused and changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::CheckStateRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The rows that hold `item` as one of theirs: its parent's children, or the table's top level.
    static QList<QGItemListSourceItem *> siblingsOf(const QGItemListSourceItem *item);
    void rowChanged(QGItemListSourceItem *item);
    // Every check box may have changed.
    void allRowsChanged();
    void allRowsChanged(const QModelIndex &parent);

    // Set while this model writes the hidden categories itself.
    bool m_applying = false;
};
