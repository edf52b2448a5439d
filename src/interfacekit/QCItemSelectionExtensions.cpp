/*
 * Reduces a selection model's state to one row and reports it on change. The observer gets a
 * freshly computed index each time, so it keeps no state between calls.
 */
#include "interfacekit/QCItemSelectionExtensions.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>

namespace QCItemSelectionExtensions {

QModelIndex primarySelection(const QItemSelectionModel *selection)
{
    if (!selection || !selection->model())
        return QModelIndex();
    QModelIndex row;
    for (const QModelIndex &index : selection->selectedIndexes()) {
        // Cells of one row collapse to the same index: (2,0), (2,1) and (2,2) all give (2,0). A
        // cell of row 5 then differs and ends the search with an invalid index.
        const QModelIndex first = index.siblingAtColumn(0);
        if (!row.isValid())
            row = first;
        else if (row != first)
            return QModelIndex();
    }
    return row;
}

void observePrimarySelection(QItemSelectionModel *selection, QObject *context,
                             std::function<void(const QModelIndex &)> observer)
{
    if (!selection || !context || !observer)
        return;
    // A model can outlive its selection model, so the reset callback checks that the selection is
    // still there.
    QPointer<QItemSelectionModel> watched(selection);
    const auto tell = [watched, observer] {
        if (watched)
            observer(primarySelection(watched));
    };
    // A model reset clears the selection without a selection-changed signal.
    if (QAbstractItemModel *model = selection->model())
        QObject::connect(model, &QAbstractItemModel::modelReset, context, tell);
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, context, tell);
}

} // namespace QCItemSelectionExtensions
