#pragma once

#include <QModelIndex>

#include <functional>

class QItemSelectionModel;
class QObject;

// Selection helpers for item views.
namespace QCItemSelectionExtensions {

// The index (column 0) of the one selected row; invalid when no row or more
// than one row is selected, or without a model. A row counts once however many
// of its cells are selected.
QModelIndex primarySelection(const QItemSelectionModel *selection);

// Tells `observer` the primary selection each time the selection changes (and
// when the model is reset, which empties the selection), for as long as
// `context` and the selection model live. Nothing without a selection model,
// context or observer.
void observePrimarySelection(QItemSelectionModel *selection, QObject *context,
                             std::function<void(const QModelIndex &)> observer);

} // namespace QCItemSelectionExtensions
