#pragma once

#include "app/QGItemListSourceItem.h"

// The "Hidden" row: documents dropped on it are hidden, with the operation
// panel up until the server has them.
class QGHiddenSourceItem : public QGItemListSourceItem {
    Q_OBJECT
public:
    using QGItemListSourceItem::QGItemListSourceItem;

    // Link while the network is up and a dragged document is neither hidden nor in the trash.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Hides the dragged documents in one batch and shows "Hiding files..."
    // until that is done; false offline or when none is known.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
};
