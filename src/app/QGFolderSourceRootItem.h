#pragma once

#include "app/QGFolderSectionSourceItem.h"

// The section row "MY FOLDERS": the user's own folders at the account's top
// level, by name, each with its subfolders. Documents dragged out of a folder
// and dropped here are taken out of that folder. Main thread only.
class QGFolderSourceRootItem : public QGFolderSectionSourceItem {
    Q_OBJECT
public:
    explicit QGFolderSourceRootItem(QObject *parent = nullptr);
    ~QGFolderSourceRootItem() override;

    // Move while the network is up and documents come out of a folder the
    // user may change.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Takes the dragged documents out of their folder, with the operation
    // panel up meanwhile; false when there is nothing to take out.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
    // The folder commands, acting on this row.
    QMenu *menuForEvent(const QPoint &globalPosition) override;

protected:
    // Top-level folders that are the user's own.
    bool headsSectionTree(const QGDocProxyPtr &folder) const override;

private:
    // The origin folder's entry when the drop may take documents out of it.
    static QGFolderSourceItem::FolderEntryPtr editableOrigin(const QMimeData *data);
};
