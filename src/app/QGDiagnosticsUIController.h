#pragma once

#include "app/QGDiagnosticsTableModel.h"
#include "app/QGDiagnosticsUISharingController.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCError.h"
#include "interfacekit/QCWindowController.h"
#include "sync/QCErrorDelegateProtocol.h"
#include "sync/QCSyncFileTransfer.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>

class QCLogger;
class QCSyncManager;
class QGActionItem;
class QGDataDocRevision;
class QGEngineSyncManager;
class QGSyncPoliciesController;
using QGDataDocRevisionPtr = QSharedPointer<QGDataDocRevision>;

// The developer's window onto the engine: tables of the account's files and
// folders (each with a check mark), the failed transfers, the conflicts, the
// selected file's local revisions, the last errors, a search, the cache
// formats and sync policy, the logs and the HTTP fetcher's log; buttons drive
// single operations of the data layer and the sync manager by hand.
//
// One instance per process (sharedDiagnosticsUIController), opened from the
// Help menu. From its making it is an error delegate of the sync manager
// (once the data layer has one) and keeps the newest 100 errors, newest first.
//
// Every action that works on a table's selection takes its first selected
// row and does nothing without one. The bound values are Qt properties with
// change signals; the widgets follow them and write them back. Main thread only.
class QGDiagnosticsUIController : public QCWindowController, public QCErrorDelegateProtocol {
    Q_OBJECT
    Q_PROPERTY(QString newTitle READ newTitle WRITE setNewTitle NOTIFY newTitleChanged)
    Q_PROPERTY(QString newFolderTitle READ newFolderTitle WRITE setNewFolderTitle NOTIFY newFolderTitleChanged)
    Q_PROPERTY(QString renameFolderTitle READ renameFolderTitle WRITE setRenameFolderTitle NOTIFY renameFolderTitleChanged)
    Q_PROPERTY(bool uploadToSelectedFolder READ uploadToSelectedFolder WRITE setUploadToSelectedFolder NOTIFY uploadToSelectedFolderChanged)
    Q_PROPERTY(bool httpFetcherLoggingEnabled READ httpFetcherLoggingEnabled WRITE setHttpFetcherLoggingEnabled NOTIFY
                   httpFetcherLoggingEnabledChanged)
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm NOTIFY searchTermChanged)
    Q_PROPERTY(int googleDocumentsCacheFormatIndex READ googleDocumentsCacheFormatIndex WRITE setGoogleDocumentsCacheFormatIndex NOTIFY
                   googleDocumentsCacheFormatIndexChanged)
    Q_PROPERTY(int googleSpreadsheetsCacheFormatIndex READ googleSpreadsheetsCacheFormatIndex WRITE
                   setGoogleSpreadsheetsCacheFormatIndex NOTIFY googleSpreadsheetsCacheFormatIndexChanged)
    Q_PROPERTY(int googlePresentationsCacheFormatIndex READ googlePresentationsCacheFormatIndex WRITE
                   setGooglePresentationsCacheFormatIndex NOTIFY googlePresentationsCacheFormatIndexChanged)
    Q_PROPERTY(int syncPolicyIndex READ syncPolicyIndex WRITE setSyncPolicyIndex NOTIFY syncPolicyIndexChanged)
    Q_PROPERTY(QString syncPolicyFilesCount READ syncPolicyFilesCount WRITE setSyncPolicyFilesCount NOTIFY syncPolicyFilesCountChanged)
    Q_PROPERTY(QString syncPolicyTimeInterval READ syncPolicyTimeInterval WRITE setSyncPolicyTimeInterval NOTIFY
                   syncPolicyTimeIntervalChanged)
public:
    static constexpr int MaximumEncounteredErrors = 100;

    static QGDiagnosticsUIController *sharedDiagnosticsUIController();
    explicit QGDiagnosticsUIController(QObject *parent = nullptr);
    ~QGDiagnosticsUIController() override;

    // Brings the window to the front and makes it key.
    void showDiagnosticsWindow();

    // The error delegate's call: the error goes first; the 101st is dropped.
    void encounteredError(const QCError &error) override;
    QList<QCError> encounteredErrors() const { return m_encounteredErrors; }

    // What the tables and fields are bound to.
    static QGDataLayer &dataLayer();
    // The data layer's sync manager; null in remote mode.
    static QGEngineSyncManager *syncManager();
    static QCLogger &logger();
    static QGSyncPoliciesController &syncPoliciesController();

    // --- bound values ---
    QString newTitle() const { return m_newTitle; }
    void setNewTitle(const QString &title);
    QString newFolderTitle() const { return m_newFolderTitle; }
    void setNewFolderTitle(const QString &title);
    QString renameFolderTitle() const { return m_renameFolderTitle; }
    void setRenameFolderTitle(const QString &title);
    bool uploadToSelectedFolder() const { return m_uploadToSelectedFolder; }
    void setUploadToSelectedFolder(bool on);
    // Mirrors the HTTP fetcher's logging switch and turns it on and off.
    // The Data API fetcher's logging switch itself.
    bool httpFetcherLoggingEnabled() const;
    void setHttpFetcherLoggingEnabled(bool enabled);
    QString searchTerm() const { return m_searchTerm; }
    void setSearchTerm(const QString &term);
    QList<QGDocProxyPtr> searchResultsArray() const { return m_searchResultsArray; }

    // The cache format of each kind of native document as an index
    // (documents: pdf 0, html 1, zip 2, office 3; spreadsheets: pdf 0, html 1,
    // office 2; presentations: pdf 0, office 1; any other format reads 0).
    // Writing an index outside the list changes nothing.
    int googleDocumentsCacheFormatIndex() const;
    void setGoogleDocumentsCacheFormatIndex(int index);
    int googleSpreadsheetsCacheFormatIndex() const;
    void setGoogleSpreadsheetsCacheFormatIndex(int index);
    int googlePresentationsCacheFormatIndex() const;
    void setGooglePresentationsCacheFormatIndex(int index);
    static const QStringList &googleDocumentsCacheFormats();
    static const QStringList &googleSpreadsheetsCacheFormats();
    static const QStringList &googlePresentationsCacheFormats();

    // The current sync policy's tag; a tag no policy has changes nothing.
    int syncPolicyIndex() const;
    void setSyncPolicyIndex(int tag);
    // The newest-documents policy's count and the time policy's interval
    // (whole seconds) as decimal text. Text that is no number, or a negative
    // one, changes nothing: the field shows the value kept.
    QString syncPolicyFilesCount() const;
    void setSyncPolicyFilesCount(const QString &text);
    QString syncPolicyTimeInterval() const;
    void setSyncPolicyTimeInterval(const QString &text);

    // --- actions ---
    void startSearch();
    void searchRequestProgressedWithProxies(const QList<QGDocProxyPtr> &proxies, const QCError &error);
    void cancelSearch();
    void refreshFilesList();
    void openLogFile();
    void showHTTPFetcherLogs();
    void deleteHTTPFetcherLogs();
    // The open panel, as a sheet; its end goes to browsePanelDidEnd with the context "uploadFile".
    void uploadFiles();
    // Uploads the chosen paths for the OK button and the context "uploadFile":
    // into the selected folder when asked (nothing without a selected
    // folder), else to the top of the account; each with conversion.
    void browsePanelDidEnd(int returnCode, const QStringList &paths, const QString &contextInfo);
    void createAsNewDocument();
    // Renames the selected file to newTitle (an empty title changes nothing);
    // a file that is not a native document keeps its format's extension.
    void renameFile();
    // The sharing sheet for the selected file.
    void displaySharing();
    void addToFolder();
    void removeFromFolder();
    void createFolder();
    void renameFolder();
    // Every checked document, then every checked folder: for good / to the trash.
    void deleteFiles();
    void trashFiles();
    // Every checked folder with what lives only inside it: for good / to the trash.
    void recursiveDeleteFolders();
    void recursiveTrashFolders();
    void emptyTrash();
    void removeAllUploads();
    void retryFailedTransfer();
    void fileConflictAcceptOnline();
    void fileConflictAcceptLocal();
    void restoreSelectedRevision();
    void deleteSelectedRevision();
    void showSelectedRevisionInFinder();
    void openSelectedRevisionReadOnly();
    void openSelectedRevisionLocally();

    // --- the window's parts (made with the window) ---
    QTabWidget *tabWidget() const { return m_tabs; }
    QTableView *filesView() const { return m_filesView; }
    QTableView *foldersView() const { return m_foldersView; }
    QTableView *failedTransfersView() const { return m_failedTransfersView; }
    QTableView *actionItemsView() const { return m_actionItemsView; }
    QTableView *revisionsView() const { return m_revisionsView; }
    QTableView *errorsView() const { return m_errorsView; }
    QTableView *searchResultsView() const { return m_searchResultsView; }
    QGDiagnosticsUISharingController *sharingController() const;
    // What the revisions table shows: the first selected file's revisions.
    QGDocProxyPtr revisionsDocument() const { return m_revisionsDocument; }

signals:
    void newTitleChanged();
    void newFolderTitleChanged();
    void renameFolderTitleChanged();
    void uploadToSelectedFolderChanged();
    void httpFetcherLoggingEnabledChanged();
    void searchTermChanged();
    void searchResultsArrayChanged();
    void encounteredErrorsChanged();
    void googleDocumentsCacheFormatIndexChanged();
    void googleSpreadsheetsCacheFormatIndexChanged();
    void googlePresentationsCacheFormatIndexChanged();
    void syncPolicyIndexChanged();
    void syncPolicyFilesCountChanged();
    void syncPolicyTimeIntervalChanged();

protected:
    bool buildWindow(QDialog *window) override;

private:
    using DocumentsModel = QGDiagnosticsTableModel<QGDocProxyPtr>;

    // Registers as error delegate with the sync manager the data layer has now.
    void registerAsErrorDelegate();
    // Announces every settings value, as the defaults or the policies may have moved.
    void settingsMayHaveChanged();
    QList<QGDocProxyPtr> fileProxies() const;
    QList<QGDocProxyPtr> checkedProxies(bool includeDocuments, bool includeFolders) const;
    void deleteCheckedProxies(bool moveToTrash);
    void deleteCheckedFoldersRecursively(bool moveToTrash);
    void addOrRemoveFromFolder(bool add);
    void acceptConflict(bool online);
    // The first selected row of a table; none without one.
    QGDocProxyPtr selectedFile() const;
    QGDocProxyPtr selectedFolder() const;
    QGDataDocRevisionPtr selectedRevision() const;
    void setRevisionsDocument(const QGDocProxyPtr &document);
    // Says, as a sheet on the window, that a file to open is missing.
    void reportMissingFile(const QString &title, const QString &path);

    // Window parts (QGDiagnosticsUIControllerWindow.cpp).
    QWidget *buildFilesTab();
    QWidget *buildFoldersTab();
    QWidget *buildFailedTransfersTab();
    QWidget *buildConflictsTab();
    QWidget *buildRevisionsTab();
    QWidget *buildErrorsTab();
    QWidget *buildSearchTab();
    QWidget *buildSettingsTab();
    QWidget *buildLogsTab();
    QTableView *makeTable(QAbstractItemModel *model, const QString &name);
    // Models follow the data layer's and the sync manager's change signals.
    void connectModels();
    // The failed-transfers table listens to the current sync manager.
    void followFailedTransfers();

    QString m_newTitle;
    QString m_newFolderTitle;
    QString m_renameFolderTitle;
    bool m_uploadToSelectedFolder = false;
    QList<QCError> m_encounteredErrors;
    QString m_searchTerm;
    QList<QGDocProxyPtr> m_searchResultsArray;
    QPointer<QCSyncManager> m_errorSource;
    QMetaObject::Connection m_failedTransfersConnection;
    // The settings values last announced.
    QList<QVariant> m_announcedSettings;

    QPointer<QGDiagnosticsUISharingController> m_sharingController;
    QGDocProxyPtr m_revisionsDocument;
    QMetaObject::Connection m_revisionsDocumentConnection;
    QPointer<QTabWidget> m_tabs;
    QPointer<QTableView> m_filesView;
    QPointer<QTableView> m_foldersView;
    QPointer<QTableView> m_failedTransfersView;
    QPointer<QTableView> m_actionItemsView;
    QPointer<QTableView> m_revisionsView;
    QPointer<QTableView> m_errorsView;
    QPointer<QTableView> m_searchResultsView;
    // The models live with the window.
    QPointer<DocumentsModel> m_filesModel;
    QPointer<DocumentsModel> m_foldersModel;
    QPointer<DocumentsModel> m_searchResultsModel;
    QPointer<QGDiagnosticsTableModel<QCSyncFileTransferPtr>> m_failedTransfersModel;
    QPointer<QGDiagnosticsTableModel<QPointer<QGActionItem>>> m_actionItemsModel;
    QPointer<QGDiagnosticsTableModel<QGDataDocRevisionPtr>> m_revisionsModel;
    QPointer<QGDiagnosticsTableModel<QCError>> m_errorsModel;
};
