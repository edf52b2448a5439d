#pragma once

#include "app/QGItemListSourceItem.h"

// The "Starred" row: documents dropped on it are starred.
class QGStarredSourceItem : public QGItemListSourceItem {
    Q_OBJECT
public:
    using QGItemListSourceItem::QGItemListSourceItem;

    // Link while the network is up and a dragged document is not starred yet.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Stars every dragged document in one batch; false offline or when none is known.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
};
