#pragma once

#include "app/QGItemListSourceItem.h"

#include <QPointer>

class QAction;

// The "Trash" row: documents dropped on it are trashed (with the questions
// their sharing calls for), and its menu empties the trash. While it is
// selected the console shows the trash's own sidebar.
class QGTrashSourceItem : public QGItemListSourceItem {
    Q_OBJECT
public:
    using QGItemListSourceItem::QGItemListSourceItem;
    ~QGTrashSourceItem() override;

    // The trash's own sidebar instead of the documents'.
    QWidget *sidebarView() override { return consoleTrashSidebarView(); }

    // Move while the network is up and a dragged document is known.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Hands the dragged documents to the console's trashing; false offline or
    // when none is known.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;

    // The row's menu, made on first request: "Empty Trash", enabled as
    // validateMenuItem() says each time it opens.
    QMenu *menuForEvent(const QPoint &globalPosition) override;
    QAction *emptyTrashAction() const { return m_emptyTrashAction; }
    // "Empty Trash" is off while the trash is being emptied or holds nothing;
    // anything else is on.
    bool validateMenuItem(const QAction *item) const;
    // Asks "Empty trash?" and, on "Yes", deletes everything in the trash for good.
    void emptyTrash();

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_emptyTrashAction;
};
