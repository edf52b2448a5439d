#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QGDisplayedDocsModel;
class QGMainConsoleController;
class QGTableView;
class QMenu;
class QMimeData;
class QModelIndex;

// Drives the console's document table: how each column shows a document,
// the table's context menu with its titles and enabling rules, the actions
// behind it (sync, open locally or online, view in the cache format, star,
// hide, delete or restore, show in the folder, rename, remove from folder,
// share online, create as a new document in the other format), double click
// and keys, Quick Look, and what a drag out of the table carries.
//
// Every action goes to the document proxies and the data layer; the
// controller keeps no document state of its own. The documents the context
// menu and its actions work on are selectedDocuments(): the clicked
// document alone when it lies outside the selection, else the selection.
// Main thread only.
class QGDocListController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
public:
    // The key of the sharing information alert's suppression (a BOOL).
    static inline const QString SuppressSharingInfoAlertKey = QStringLiteral("QGSuppressSharingInfoAlert");

    QGDocListController(QGMainConsoleController *console, QGTableView *table, QObject *parent = nullptr);
    ~QGDocListController() override;

    QGMainConsoleController *mainConsoleController() const;
    QGTableView *docListTableView() const;
    // The console's model of the table.
    QGDisplayedDocsModel *displayedDocsModel() const;

    // Wires the table: the console's model, a column and a cell per
    // identifier, sorting by title or date, double click, keys, the context
    // menu, selection changes and drags out. Call once.
    void awakeFromNib();

    // Several rows may be selected (a subclass answering false makes the
    // table single-selection at start).
    virtual bool allowMultipleSelection() const { return true; }
    // Any row is selected.
    bool hasSelection() const;

    // The row the clicked document of the running context click or double
    // click stands at now; -1 without a click or once the document has left
    // the table. The document, not the row, is kept, so a new list while the
    // menu or an alert is up never turns an action onto another document.
    int clickedRow() const;
    // Keeps the document at `row` as the clicked one; -1 ends the click.
    void setClickedRow(int row);
    // The clicked document while the table shows it; null otherwise.
    QGDocProxyPtr clickedDocument() const;
    // The table's selected documents, in the table's order.
    QList<QGDocProxyPtr> tableSelection() const;
    // What the menu and its actions work on: the whole selection when the
    // clicked document is part of it, only the clicked document when it is
    // not, the selection when no row was clicked, nothing when the clicked
    // document has left the table.
    QList<QGDocProxyPtr> selectedDocuments() const;

    // --- the context menu ---
    struct MenuItemValidation {
        bool enabled = false;
        QString title;
    };
    // The context menu's action names, in menu order ("" between groups).
    static QStringList contextMenuActionNames();
    // Whether the action may run now and the title its item shows. Nothing is
    // enabled while no row was clicked; an unknown action is enabled then.
    MenuItemValidation validateMenuItem(const QString &action) const;
    // The context menu, made once, its items (object name = action name)
    // validated and titled for the current click.
    QMenu *contextMenu();
    QAction *contextMenuAction(const QString &action) const { return m_menuActions.value(action); }
    // Runs the context menu for a click at `pos` (viewport coordinates):
    // the row under it is the clicked row while the menu is up.
    void showContextMenu(const QPoint &pos);
    // Runs the named action; false for an unknown name.
    bool performMenuAction(const QString &action);

    // --- rule checks, over selectedDocuments() ---
    // With `allowMultiple` false a check that takes it also answers NO for
    // more than one document; every check answers NO for none.
    bool shouldSyncSelectedDocuments() const;
    bool shouldActivateSyncMenuItem(bool allowMultiple) const;
    bool shouldActivateOpenLocallyMenuItem(bool allowMultiple) const;
    bool shouldActivateViewAsPDFMenuItem(bool allowMultiple) const;
    bool shouldStarSelectedDocuments() const;
    bool shouldHideSelectedDocuments() const;
    bool shouldActivateHiddenMenuItem(bool allowMultiple) const;
    bool shouldActivateShowInFinderMenuItem(bool allowMultiple) const;
    bool shouldDeleteSelectedDocuments() const;
    bool shouldActivateDeleteMenuItem(bool allowMultiple) const;
    bool shouldActivateShareOnlineMenuItem(bool allowMultiple) const;

    // The "Create as New ..." item's title for the document, and whether the
    // document can be converted at all.
    static QString createAsNewTitle(const QGDataEntryDocBaseProxy &document, bool *convertible = nullptr);

    // --- actions ---
    void syncMenuAction();
    void openLocallyMenuAction();
    void openOnlineMenuAction();
    void openPDF();
    void starredMenuAction();
    void hiddenMenuAction();
    void deleteMenuAction();
    // Restores the trashed documents of selectedDocuments(), leaving live
    // ones (restoring copies a document) and those already being restored.
    void restoreSelectedDocuments();
    void showInFinderMenuAction();
    void renameMenuAction();
    // Opens the clicked document alone.
    void openMenuAction();
    // Takes the clicked document alone out of the selected folder.
    void removeFromFolderMenuAction();
    void shareMenuAction();
    void createAsNewDocumentMenuItem();
    // The download selector's click: segment 0 opens the cache-format copy,
    // segment 1 makes an Office copy (after asking). Native documents only.
    void downloadDocWithFormat(const QGDocProxyPtr &document, int segment);

    // --- other entry points ---
    // Opens the row's document; nothing for no row.
    void doubleClick(int row);
    // Opens the document; offline, a document without a local copy only
    // explains why it cannot be opened.
    void openDocument(const QGDocProxyPtr &document);
    // Asks for a new name in the shared string panel and renames the document.
    void renameDocument(const QGDocProxyPtr &document);
    // Shows the document's local copy in the file manager.
    void showDocumentInFolder(const QGDocProxyPtr &document);
    // Shows the primary selection in the Quick Look panel.
    void quickLookSelectedItems();
    bool acceptsPreviewPanelControl() const;
    void beginPreviewPanelControl();
    void endPreviewPanelControl();
    // Fetches the sharing of the documents newly selected, has Quick Look
    // follow the selection while its panel is up, and announces hasSelection.
    // Also run when the model is reset or re-laid out, which may drop the
    // selection without a selection change.
    void tableViewSelectionDidChange();

    // --- drags out of the table ---
    // What a drag of the rows carries: the resource IDs (QGPasteboard's
    // document array), the online addresses as text (one a line), the local
    // copies as file URLs, and the origin folder when a folder row is
    // selected. Rows whose document the data layer no longer holds are left
    // out; null when nothing is left.
    QMimeData *mimeDataForRows(const QList<int> &rows) const;
    // Starts the drag of the rows (the table is its source); false when there
    // is nothing to drag.
    bool startDragForRows(const QList<int> &rows);

    // A document whose local copy the library had but whose file is gone.
    static bool localFileVanished(QGDataEntryDocBaseProxy &document);
    // The entry is a PDF file.
    static bool isPDFEntry(const QGDataEntryDocBaseProxy &document);
    // A PDF or a file of another program: kept in the library as it is, so
    // the user may choose to keep it in sync and open it locally.
    static bool isSyncableDocument(const QGDataEntryDocBaseProxy &document);

signals:
    void hasSelectionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumns();
    QAction *makeMenuAction(QMenu *menu, const QString &name, const QString &title);
    // The network may be used (the connection monitor says so).
    static bool isOnline();
    // The current row's document when it is selected, else the first selected one.
    QGDocProxyPtr primarySelectedDocument() const;
    QWidget *alertWindow() const;
    // The "File not found" alert for a document whose local file is gone.
    void explainVanishedFile(const QGDataEntryDocBaseProxy &document);
    // The "%1 unavailable" alert for a cache-format view while offline.
    void explainCacheFormatUnavailable(const QGDataEntryDocBaseProxy &document);
    // "Create new file?"; true when the user goes on.
    bool confirmCreateOfficeCopy();
    // The folder a new copy goes to: the selected folder row's, else none (the top level).
    QGDocProxyPtr selectedFolder() const;
    void quickLookSelectedItems(bool following);
    // After a model reset or a new layout: the selection may have changed
    // without a selection change, the clicked document may have moved.
    void modelDidChangeRows();
    // Handles the mouse on the table's viewport for drags out.
    bool viewportMouseEvent(QEvent *event);

    QPointer<QGMainConsoleController> m_console;
    QPointer<QGTableView> m_table;
    // The clicked document, and whether a row was clicked at all.
    QGDocProxyPtr m_clickedDocument;
    bool m_hasClickedRow = false;
    QPointer<QMenu> m_contextMenu;
    // The table's selection while the context menu's items are validated:
    // every rule looks at the same documents, read from the table once.
    mutable std::optional<QList<QGDocProxyPtr>> m_selectionCache;
    // The rule checks' answers over the menu's documents, found in one pass
    // (which stops once every answer is yes) while the items are validated.
    struct SelectionRules {
        bool shouldSync = false;
        bool activateSync = false;
        bool openLocally = false;
        bool viewAsPDF = false;
        bool star = false;
        bool hide = false;
        bool activateHidden = false;
        bool showInFinder = false;
        bool activateDelete = false;
        bool share = false;
    };
    static SelectionRules selectionRules(const QList<QGDocProxyPtr> &documents);
    std::optional<SelectionRules> m_rulesCache;
    QHash<QString, QAction *> m_menuActions;
    // The press a drag out may start from (viewport coordinates); none while -1.
    QPoint m_dragStartPosition;
    int m_dragStartRow = -1;
    // The documents selected at the last selection change (by resource ID).
    QSet<QString> m_selectedIDs;
    bool m_awake = false;
};
