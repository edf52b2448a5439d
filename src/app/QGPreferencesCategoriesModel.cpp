/*
 * Shows the source list's category table as a checkable tree without keeping a copy of it: the
 * internal pointer of an index is the row's item itself. Lookups go down through
 * allSourceViewChildren() and up through QObject parents. A check box edit goes through setData(),
 * which writes the hidden state to the items, announces the rows it touched and reloads the source
 * groups. Changes to the stored key made elsewhere come in through the UserDefaults signal and
 * refresh the whole tree; m_applying keeps the two paths apart.
 */
#include "app/QGPreferencesCategoriesModel.h"

#include "app/QGItemListSourceItem.h"
#include "app/QGItemsSourceRootItem.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "platform/UserDefaults.h"

QGPreferencesCategoriesModel::QGPreferencesCategoriesModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    // The hidden state lives in the defaults; a write from elsewhere (the
    // source list, another window) changes the check boxes as well.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        // setData() announces the rows it changes itself, so the refresh of the whole tree is
        // skipped while it is writing.
        if (!m_applying && key == QGItemListSourceItem::HiddenCategoriesDefaultsKey)
            allRowsChanged();
    });
}

QGPreferencesCategoriesModel::~QGPreferencesCategoriesModel() = default;

QGItemListSourceItem *QGPreferencesCategoriesModel::itemForIndex(const QModelIndex &index)
{
    return index.isValid() ? static_cast<QGItemListSourceItem *>(index.internalPointer()) : nullptr;
}

QList<QGItemListSourceItem *> QGPreferencesCategoriesModel::siblingsOf(const QGItemListSourceItem *item)
{
    // A parent of another type, or none, means the item stands at the top level.
    if (auto *parentItem = qobject_cast<QGItemListSourceItem *>(item->parent()))
        return parentItem->allSourceViewChildren();
    return QGItemsSourceRootItem::allSourceViewChildren();
}

QModelIndex QGPreferencesCategoriesModel::indexForItem(QGItemListSourceItem *item) const
{
    if (!item)
        return {};
    // An item that is not among its siblings gives -1 and so an invalid index, which callers must
    // expect.
    const qsizetype row = siblingsOf(item).indexOf(item);
    return row < 0 ? QModelIndex() : createIndex(int(row), 0, item);
}

QModelIndex QGPreferencesCategoriesModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    const QGItemListSourceItem *parentItem = itemForIndex(parent);
    const QList<QGItemListSourceItem *> rows =
        parentItem ? parentItem->allSourceViewChildren() : QGItemsSourceRootItem::allSourceViewChildren();
    // The upper bound is tested against the current table, so a row that has gone gives an invalid
    // index instead of reading past the list.
    return row < rows.size() ? createIndex(row, 0, rows.at(row)) : QModelIndex();
}

QModelIndex QGPreferencesCategoriesModel::parent(const QModelIndex &index) const
{
    const QGItemListSourceItem *item = itemForIndex(index);
    // For a top-level item the cast gives null, which indexForItem() turns into the invalid index
    // that stands for the root.
    return item ? indexForItem(qobject_cast<QGItemListSourceItem *>(item->parent())) : QModelIndex();
}

int QGPreferencesCategoriesModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const QGItemListSourceItem *parentItem = itemForIndex(parent);
    return int(parentItem ? parentItem->allSourceViewChildren().size() : QGItemsSourceRootItem::allSourceViewChildren().size());
}

int QGPreferencesCategoriesModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant QGPreferencesCategoriesModel::data(const QModelIndex &index, int role) const
{
    const QGItemListSourceItem *item = itemForIndex(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->displayName();
    case Qt::CheckStateRole:
        return item->sourceItemIsHidden() ? Qt::Unchecked : Qt::Checked;
    default:
        return {};
    }
}

bool QGPreferencesCategoriesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    QGItemListSourceItem *item = itemForIndex(index);
    if (!item || role != Qt::CheckStateRole || item->sourceItemCategoryIdentifier().isEmpty())
        return false;
    bool shown = false;
    // A bool needs its own branch: true converts to the number 1, which is Qt::PartiallyChecked
    // and would be refused below, where only 2 (checked) and 0 (unchecked) pass.
    if (value.typeId() == QMetaType::Bool) {
        shown = value.toBool();
    } else {
        bool isNumber = false;
        const int state = value.toInt(&isNumber);
        if (!isNumber || (state != Qt::Checked && state != Qt::Unchecked))
            return false;
        shown = state == Qt::Checked;
    }

    m_applying = true;
    // The children go with the row.
    for (QGItemListSourceItem *child : item->allSourceViewChildren()) {
        child->setSourceItemIsHidden(!shown);
        rowChanged(child);
    }
    item->setSourceItemIsHidden(!shown);
    item->reloadData();
    rowChanged(item);
    // A row shown brings the category above it back; hiding a row leaves that category as it is.
    if (shown) {
        // Only a category that lists the item among its children matches.
        for (QGItemListSourceItem *category : QGItemsSourceRootItem::allSourceViewChildren()) {
            if (!category->allSourceViewChildren().contains(item))
                continue;
            category->setSourceItemIsHidden(false);
            rowChanged(category);
            category->reloadData();
        }
    }
    m_applying = false;
    QCSourceGroupManager::sharedSourceGroupManager().reloadData();
    return true;
}

Qt::ItemFlags QGPreferencesCategoriesModel::flags(const QModelIndex &index) const
{
    const QGItemListSourceItem *item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A row without a category identifier cannot be hidden.
    if (!item->sourceItemCategoryIdentifier().isEmpty())
        flags |= Qt::ItemIsUserCheckable;
    if (item->allSourceViewChildren().isEmpty())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void QGPreferencesCategoriesModel::rowChanged(QGItemListSourceItem *item)
{
    // A row that is no longer in the table has no valid index and is passed over without a signal.
    const QModelIndex index = indexForItem(item);
    if (index.isValid())
        emit dataChanged(index, index, {Qt::CheckStateRole});
}

void QGPreferencesCategoriesModel::allRowsChanged()
{
    allRowsChanged(QModelIndex());
}

void QGPreferencesCategoriesModel::allRowsChanged(const QModelIndex &parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    // dataChanged covers siblings under one parent only, so each level gets its own signal. With
    // three categories, the first having two children, rows 0 to 2 are announced under the root,
    // then rows 0 to 1 under the first category.
    emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {Qt::CheckStateRole});
    for (int row = 0; row < rows; ++row)
        allRowsChanged(index(row, 0, parent));
}
