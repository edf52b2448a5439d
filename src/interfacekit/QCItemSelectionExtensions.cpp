#include "interfacekit/QCItemSelectionExtensions.h"

#include <QItemSelectionModel>

namespace QCItemSelectionExtensions {

QModelIndex primarySelection(const QItemSelectionModel *selection)
{
    if (!selection || !selection->model())
        return QModelIndex();
    QModelIndex row;
    for (const QModelIndex &index : selection->selectedIndexes()) {
        const QModelIndex first = index.siblingAtColumn(0);
        if (!row.isValid())
            row = first;
        else if (row != first)
            return QModelIndex();
    }
    return row;
}

} // namespace QCItemSelectionExtensions
