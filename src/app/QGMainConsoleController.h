#pragma once

#include "app/QGDocSidebarView.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDocsFilter.h"
#include "foundation/QCError.h"
#include "interfacekit/QCDragDelegateCollectionView.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCDragDelegateView.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolBar>

class QTimer;

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDropEvent;
class QGDisplayedDocsModel;
class QGDocListController;
class QMenu;
class QMimeData;
struct QCDragInfo;

// The main window's toolbar items; the two spaces are the toolbar's own.
inline const QString QGMainConsoleToolbarItemIdentifierLogo = QStringLiteral("Logo");
inline const QString QGMainConsoleToolbarItemIdentifierBetaLogo = QStringLiteral("BetaLogo");
inline const QString QGMainConsoleToolbarItemIdentifierSearchView = QStringLiteral("SearchView");
inline const QString QGMainConsoleToolbarFlexibleSpaceItemIdentifier = QStringLiteral("FlexibleSpace");
inline const QString QGMainConsoleToolbarSpaceItemIdentifier = QStringLiteral("Space");

// Cordwyn's one main window: the source list of categories and folders, the
// document table, the sidebar, the transfers list with the upload drop zone,
// and the toolbar with the search field. It decides which documents the table
// shows (the selected row's filter and predicate, the search text and the
// server's search results), answers login, logout and refused credentials,
// takes dropped files as uploads, trashes documents with the right question
// for shared ones, and enables the window's commands.
//
// Process-wide singleton, made on first use; its window is a QMainWindow and
// closing it quits Cordwyn. Main thread only.
//
// Observed keys (a signal each): docsFilter, sourceFilterString,
// searchFilterString, contentSearchResults, displayedDocs (announced once per
// burst of changes), emptyTrashEnabled, transfersTabViewIndex, windowTitle.
class QGMainConsoleController : public QCTripleViewConsoleController {
    Q_OBJECT
    Q_PROPERTY(QString sourceFilterString READ sourceFilterString WRITE setSourceFilterString NOTIFY sourceFilterStringChanged)
    Q_PROPERTY(QString searchFilterString READ searchFilterString WRITE setSearchFilterString NOTIFY searchFilterStringChanged)
    Q_PROPERTY(bool emptyTrashEnabled READ emptyTrashEnabled NOTIFY emptyTrashEnabledChanged)
    Q_PROPERTY(int transfersTabViewIndex READ transfersTabViewIndex NOTIFY transfersTabViewIndexChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
public:
    static QGMainConsoleController &sharedMainConsoleController();
    // The setting that shows the inspector.
    static constexpr const char *ShowInspectorKey = "QGShowMainConsoleInspector";
    // Whether the console has been made (nothing is made by asking).
    static bool hasSharedMainConsoleController();
    // Registers "QGShowMainConsoleInspector" and "QCSidebarHidden", both NO.
    static void initialize();

    // The start-up of the window (source groups, observers, automatic login)
    // on the first call; then the window is shown, raised and made active.
    void showWindow();
    bool isWindowLoaded() const { return m_windowLoaded; }

    // --- views ---
    QWidget *docsView() const { return m_docsView; }
    // The sidebar of document rows: null while the inspector is off
    // ("QGShowMainConsoleInspector"), so the sidebar hides.
    QWidget *docSidebarHostView() const;
    QWidget *trashSidebarView() const { return m_trashSidebarView; }
    // The inspector in the document rows' sidebar: people with access and
    // local revisions of the first selected document.
    QGDocSidebarView *docSidebarView() const { return m_docSidebarView; }
    // The connection's icon and short text at the foot of the window (the
    // long text as tooltip).
    QLabel *connectionStatusIcon() const { return m_connectionStatusIcon; }
    QLabel *connectionStatusLabel() const { return m_connectionStatusLabel; }
    QCDragDelegateTableView *docListTableView() const { return m_docListTableView; }
    // The controller of the document table (its cells, context menu,
    // actions, keys and drags out).
    QGDocListController *docListController() const { return m_docListController; }
    QCDragDelegateView *uploadDropZone() const { return m_uploadDropZone; }
    QCDragDelegateCollectionView *transfersCollectionView() const { return m_transfersCollectionView; }
    QToolBar *toolbar() const { return m_toolbar; }
    QLineEdit *searchField() const { return m_searchField; }
    // The search field's item, and the badge of alpha and beta builds.
    QWidget *toolbarSearchView() const { return m_toolbarSearchView; }
    QWidget *toolbarBetaView() const { return m_toolbarBetaView; }

    // The toolbar's items: every one it may hold and the ones it starts with,
    // in order ("BetaLogo" only in alpha and beta builds), and a new widget
    // for an item (a space is an empty widget; nullptr for any other name).
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarDefaultItemIdentifiers();
    QWidget *toolbarItemForItemIdentifier(const QString &identifier);
    QWidget *transfersView() const { return m_transfersView; }

    // Whether a drag was started by the document table (such drags never upload).
    bool isDragFromDocumentTable(const QObject *source) const;

    // --- the model ---
    QGDocsFilterPtr docsFilter() const { return m_docsFilter; }
    void setDocsFilter(const QGDocsFilterPtr &filter);
    QString sourceFilterString() const { return m_sourceFilterString; }
    // Stored only when it differs.
    void setSourceFilterString(const QString &predicate);
    QString searchFilterString() const { return m_searchFilterString; }
    // An unchanged text is ignored; a new one schedules the server search.
    void setSearchFilterString(const QString &text);
    // Null when no server search has answered.
    std::optional<QList<QGDocProxyPtr>> contentSearchResults() const { return m_contentSearchResults; }
    void setContentSearchResults(const std::optional<QList<QGDocProxyPtr>> &results);

    // The documents the table shows, in the data layer's order (the table
    // sorts them newest first).
    QList<QGDocProxyPtr> displayedDocs() const;
    // Recomputes displayedDocs now (otherwise it is coalesced to the next turn).
    void updateDisplayedDocs();
    // How long making the last new list took (seconds); set by tests to
    // stand for a large account.
    double lastDisplayedDocsUpdateSeconds() const { return m_lastDisplayedDocsUpdateSeconds; }
    void setLastDisplayedDocsUpdateSeconds(double seconds) { m_lastDisplayedDocsUpdateSeconds = seconds; }
    // From how many documents on a new list put off for the documents' own
    // changes is made a slice of the loop's time at a time (tests set fewer).
    void setSlicedDisplayedDocsUpdateFrom(qsizetype documents) { m_slicedDisplayedDocsUpdateFrom = documents; }
    bool displayedDocsUpdateInSlices() const { return m_displayedDocsPass != nullptr; }
    QGDisplayedDocsModel *displayedDocsModel() const { return m_displayedDocsModel; }
    // The table's selected documents, in the table's order.
    QList<QGDocProxyPtr> selectedDocuments() const;
    void setSelectedDocuments(const QList<QGDocProxyPtr> &documents);

    QList<QGDocProxyPtr> trashedDocuments() const;
    // Whether trashedDocuments() is not empty (stops at the first).
    bool hasTrashedDocuments() const;
    bool emptyTrashEnabled() const;
    // The trash is being emptied: by this process's sync manager, or (in
    // remote mode) by the helper's engine, whose emptying shows as its
    // processing description here.
    static bool isEmptyingTrash();
    // "Empty trash?" over `window`; "Yes" empties the account's trash.
    static void askAndEmptyTrash(QWidget *window);
    // The transfers the transfers list shows (running, then queued; at most 50).
    QList<QGDocProxyPtr> activeTransfers() const;
    int transfersTabViewIndex() const;
    QString windowTitle() const;

    // --- actions ---
    void refreshAllDocs();
    void deleteSelectedDoc();
    void uploadDoc();
    void login();
    void logout();
    void cancelNewDocumentUploads();
    void toggleInspector();
    void emptyTrash();
    void searchAction();
    void openSelectedDoc();
    void showSelectedDocInFinder();
    void refreshRevisionsForSelectedDoc();

    // Trashes, removes or (sharing unknown) first fetches the sharing of each
    // document, asking what the document's sharing calls for, then shows the
    // operation panel until the deletes are done.
    void trashDocuments(const QList<QGDocProxyPtr> &documents);

    // Reloads the source list and selects the row of the folder.
    void selectFolder(const QGDocProxyPtr &folder);
    // Depth-first search of the folder rows (below `parent`, or below the
    // two folder sections when null); null when none holds the folder.
    QObject *folderSourceItemForFolderProxy(const QGDocProxyPtr &folder, QObject *parent = nullptr) const;
    // Selects the first selectable row.
    void restoreInitialSourceSelection();

    // --- search ---
    void setNeedsUpdateContentSearch();
    void updateContentSearch();
    void searchRequestProgressedWithProxies(const QList<QGDocProxyPtr> &proxies, const QCError &error);

    void updateTransfersFilter();
    // Shows the transfers list while it has rows, else the drop zone.
    void updateTransfersTabViewIndex();
    void delayedTransersFilterUpdate();

    // --- drops on the drop zone, the transfers list and the document table ---
    Qt::DropAction dragViewDraggingEntered(QWidget *view, QDropEvent *event);
    bool dragViewPerformDragOperation(QWidget *view, QDropEvent *event);
    // Uploads the files chosen in the upload panel (into the selected folder row, else the top level).
    bool uploadChosenFiles(const QStringList &paths);

    // --- commands ---
    // The window's commands by name ("refreshAllDocs", "uploadDoc", ...).
    QAction *actionNamed(const QString &name) const;
    // Enables (and titles) every command of the window now.
    void validateActions();
    // Whether the command may run now; `fromSourceMenu` when the command was
    // chosen from the source list's context menu (folder commands then act on
    // the clicked row instead of the selected one).
    bool validateMenuItem(const QString &action, bool fromSourceMenu = false) const;
    // The row folder commands act on: the row clicked for the source list's
    // context menu, else the selected row.
    QObject *sourceItemForSender(bool fromSourceMenu) const;
    // The context menu of folder rows (the folder commands, acting on the clicked row).
    QMenu *sourceViewMenu();

    // --- folder commands ---
    // A folder at the top level of the account, named through the string panel.
    void createMasterFolder();
    void renameFolder(bool fromSourceMenu = false);
    void createSubFolder(bool fromSourceMenu = false);
    // Asks what the folder's sharing calls for, then trashes or removes it;
    // the documents in it stay in the account.
    void deleteFolder(bool fromSourceMenu = false);

    // --- for the application ---
    // The source list's rows of categories and folders (the two source groups).
    QObject *itemsSourceGroup() const { return m_itemsSourceGroup; }
    QObject *foldersSourceGroup() const { return m_foldersSourceGroup; }

    // Drops the console and its window (tests).
    static void resetSharedMainConsoleController();

signals:
    void docsFilterChanged();
    void sourceFilterStringChanged();
    void searchFilterStringChanged();
    void contentSearchResultsChanged();
    void displayedDocsChanged();
    void emptyTrashEnabledChanged();
    void transfersTabViewIndexChanged();
    void windowTitleChanged();

protected:
    void sourceSelectionChanged() override;

private:
    QGMainConsoleController();
    ~QGMainConsoleController() override;

    // Window construction, by part.
    void buildWindow();
    void buildToolbar();
    void buildDocumentsView();
    void buildTransfersView();
    void buildTrashSidebar();
    void buildInspector();
    void buildStatusArea();
    void updateConnectionStatus();
    void tableSelectionChanged();
    void buildActions();
    void buildMenus();
    void awakeFromNib();
    void addObservers();
    void removeObservers();
    void setNeedsDisplayedDocsUpdate();
    // The same for changes of the documents themselves (pages of a list
    // coming in, entries replaced), which may come all the time: with a
    // large account their new lists are made less often, so that the whole
    // passes hold the loop no more than a share of its time.
    void setNeedsDisplayedDocsUpdateForDocuments();
    QList<QGDocProxyPtr> computeDisplayedDocs() const;
    // A new list being made: the documents gone through so far and those of
    // them shown, with what decides which are (worked out once per list).
    struct DisplayedDocsPass;
    std::shared_ptr<DisplayedDocsPass> beginDisplayedDocsPass() const;
    // Goes on through the documents until all are gone through (true) or,
    // with a model to take their sort keys, until `nanoseconds` have passed.
    bool continueDisplayedDocsPass(DisplayedDocsPass &pass, qint64 nanoseconds) const;
    // The new list for the documents' own changes: whole for a small
    // account, a slice of the loop's time at a time for a large one.
    void startDisplayedDocsUpdate();
    void continueDisplayedDocsUpdate();
    void stopDisplayedDocsUpdateInSlices();
    // Shows the new list, keeping the selection.
    void showDisplayedDocs(const QList<QGDocProxyPtr> &documents, const QSet<const QGDataEntryDocBaseProxy *> *keysTaken);
    void searchFieldTextEdited(const QString &text);
    void networkConnectionStatusChanged(int oldStatus, int newStatus);
    void authenticationFailed();
    void folderCreated(const QGDocProxyPtr &folder);

    bool m_windowLoaded = false;
    QGDocsFilterPtr m_docsFilter;
    QString m_sourceFilterString;
    QString m_searchFilterString;
    std::optional<QList<QGDocProxyPtr>> m_contentSearchResults;
    QList<QGDocProxyPtr> m_displayedDocs;
    // Each document's title in the search's folded form (no case, no accents),
    // made again only when the title changes.
    struct SearchTitle {
        QString title;
        QString folded;
    };
    mutable QHash<const QGDataEntryDocBaseProxy *, SearchTitle> m_searchTitles;
    // The table's selection while the window's actions are validated: read
    // once for all of them.
    mutable std::optional<QList<QGDocProxyPtr>> m_validationSelection;
    bool m_displayedDocsUpdatePending = false;
    // How long the last new list took to make, and whether the one pending
    // was put off for the documents' changes.
    double m_lastDisplayedDocsUpdateSeconds = 0;
    bool m_displayedDocsUpdatePutOff = false;
    std::shared_ptr<DisplayedDocsPass> m_displayedDocsPass;
    QTimer *m_displayedDocsPassTimer = nullptr;
    qsizetype m_slicedDisplayedDocsUpdateFrom = 20000;
    int m_lastNetworkStatus = -1;
    int m_transfersTabViewIndex = 0;

    QPointer<QWidget> m_docsView;
    QPointer<QWidget> m_docSidebarHostView;
    QPointer<QWidget> m_trashSidebarView;
    QPointer<QGDocSidebarView> m_docSidebarView;
    QPointer<QLabel> m_connectionStatusIcon;
    QPointer<QLabel> m_connectionStatusLabel;
    QPointer<QCDragDelegateTableView> m_docListTableView;
    QPointer<QCDragDelegateView> m_uploadDropZone;
    QPointer<QCDragDelegateCollectionView> m_transfersCollectionView;
    QPointer<QWidget> m_transfersView;
    QPointer<QToolBar> m_toolbar;
    QPointer<QLineEdit> m_searchField;
    QPointer<QWidget> m_toolbarSearchView;
    QPointer<QWidget> m_toolbarBetaView;
    QGDisplayedDocsModel *m_displayedDocsModel = nullptr;
    QGDocListController *m_docListController = nullptr;
    QObject *m_itemsSourceGroup = nullptr;
    QObject *m_foldersSourceGroup = nullptr;
    QHash<QString, QAction *> m_actions;
    QPointer<QMenu> m_sourceViewMenu;
    QList<QMetaObject::Connection> m_connections;
};
