#pragma once

#include <QModelIndex>

class QItemSelectionModel;

// Selection helpers for item views.
namespace QCItemSelectionExtensions {

// The index (column 0) of the one selected row; invalid when no row or more
// than one row is selected, or without a model. A row counts once however many
// of its cells are selected.
QModelIndex primarySelection(const QItemSelectionModel *selection);

} // namespace QCItemSelectionExtensions
