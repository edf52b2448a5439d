#pragma once

#include "app/QGSourceItem.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class GDataEntryFolderDoc;

// One folder of the source list, with its subfolders below it. Selecting it
// shows the documents inside the folder; dropping documents on it files them
// there (and takes them out of the folder they were dragged from); dropping
// files uploads them into it.
//
// Folder rows are rebuilt on every reload from the data layer's folders, the
// row of a folder reused (found by resource ID) so the list keeps its
// expansion and selection. Main thread only.
class QGFolderSourceItem : public QGSourceItem {
    Q_OBJECT
public:
    using FolderEntryPtr = std::shared_ptr<GDataEntryFolderDoc>;

    static QGFolderSourceItem *folderSourceItemWithFolderProxy(const QGDocProxyPtr &folder, QObject *parent = nullptr);
    explicit QGFolderSourceItem(const QGDocProxyPtr &folder, QObject *parent = nullptr);
    ~QGFolderSourceItem() override;

    QGDocProxyPtr folderProxy() const { return m_folderProxy; }
    void setFolderProxy(const QGDocProxyPtr &folder) { m_folderProxy = folder; }
    // The folder's current entry; null when the proxy holds no folder.
    FolderEntryPtr folderEntry() const;

    bool sourceViewIsSelectable() const override { return m_folderProxy != nullptr; }
    // The subfolders, by name, as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override { return liveRows(m_sourceViewChildren); }
    QCAttributedString sourceViewText(bool selected) const override;
    QImage sourceViewImage() const override;
    // The console's document view and its sidebar.
    QWidget *contentView() override { return consoleDocsView(); }
    QWidget *sidebarView() override { return consoleDocSidebarView(); }
    // Nothing for a folder the user may not change, offline, or out of a
    // folder the user may not change; files (not from the document table)
    // whose kind can be uploaded: Copy; documents: Move out of the folder
    // they came from, else Link. Documents dragged out of this very folder
    // are refused.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Files the dragged documents here, taking them out of their origin
    // folder once each is in this one, with the operation panel up meanwhile;
    // without documents uploads the dropped files into the folder.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
    // The folder commands, acting on this row.
    QMenu *menuForEvent(const QPoint &globalPosition) override;
    // Rebuilds the subfolder rows (and theirs, all the way down).
    void reloadData() override;
    // Shows the folder's documents in the console's table.
    void didSelect() override;

    // --- the one reload scheme of folder rows ---
    // The folders ordered by name, case ignored.
    static QList<QGDocProxyPtr> sortedByName(QList<QGDocProxyPtr> folders);
    // Rows for `folders` in their order: the row of `current` showing the same
    // resource ID is reused (and given the folder's current proxy), others are
    // made with `owner` as parent; each row is reloaded. A folder whose
    // resource ID is in `ancestors` (a folder inside itself) gets no row.
    // Rows of `current` left over are deleted later.
    static QList<QPointer<QGFolderSourceItem>> reloadedRows(const QList<QPointer<QGFolderSourceItem>> &current,
                                                            const QList<QGDocProxyPtr> &folders, QObject *owner,
                                                            const QSet<QString> &ancestors = {});
    // The rows as source items.
    static QList<QObject *> rowObjects(const QList<QPointer<QGFolderSourceItem>> &rows) { return liveRows(rows); }

    // The folder a drag of documents came out of, when the data layer knows
    // it; `refused` is set when that folder may not be changed.
    static QGDocProxyPtr originFolder(const QMimeData *data, bool *refused);

private:
    void reloadData(const QSet<QString> &ancestors);

    QGDocProxyPtr m_folderProxy;
    QList<QPointer<QGFolderSourceItem>> m_sourceViewChildren;
};
