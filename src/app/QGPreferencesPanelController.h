#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QActionGroup;
class QCError;
class QCLogger;
class QCScoutSumbitter;
class QGAccountViewController;
class QGDataLayer;
class QGPreferencesCategoriesModel;
class QGSyncPoliciesController;
class QMainWindow;
class QStackedWidget;
class QToolBar;
class QTreeView;
class QWidget;

// The panes, by identifier: each is its toolbar item's identifier too.
inline const QString QGPreferencesToolbarItemIdentiferGeneral = QStringLiteral("General");
inline const QString QGPreferencesToolbarItemIdentiferLogs = QStringLiteral("Logs");
inline const QString QGPreferencesToolbarItemIdentiferAccount = QStringLiteral("Account");
inline const QString QGPreferencesToolbarItemIdentiferCategories = QStringLiteral("Categories");
inline const QString QGPreferencesToolbarItemIdentiferAdvanced = QStringLiteral("Advanced");
inline const QString QGPreferencesToolbarItemIdentiferDisk = QStringLiteral("Tarndisk");

// The preferences window: a toolbar of panes (General, Logs, Account,
// Categories, "Private" with the private servers in alpha and beta builds,
// "Tarndisk" where the disk feature exists) over a stack of pages. Its controls follow the properties
// below, each of which reads and writes a user default, the data layer, the
// sync policies or, while the disk feature is on, the engine in the helper.
//
// The Account item is enabled only while the account's information is known;
// it follows the data layer for the whole run. One controller per process,
// made on first use. Main thread only.
class QGPreferencesPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool docsFileSystemEnabled READ docsFileSystemEnabled WRITE setDocsFileSystemEnabled NOTIFY docsFileSystemEnabledChanged)
    Q_PROPERTY(bool docsFileSystemShowFilesAsAliases READ docsFileSystemShowFilesAsAliases WRITE setDocsFileSystemShowFilesAsAliases NOTIFY
                   docsFileSystemShowFilesAsAliasesChanged)
    Q_PROPERTY(bool docsFileSystemShowNonDownloadedFiles READ docsFileSystemShowNonDownloadedFiles WRITE
                   setDocsFileSystemShowNonDownloadedFiles NOTIFY docsFileSystemShowNonDownloadedFilesChanged)
    Q_PROPERTY(bool shouldUseResumableUploads READ shouldUseResumableUploads WRITE setShouldUseResumableUploads NOTIFY
                   shouldUseResumableUploadsChanged)
    Q_PROPERTY(bool HTMLCachingForGoogleDocumentsAndSpreadsheets READ HTMLCachingForGoogleDocumentsAndSpreadsheets WRITE
                   setHTMLCachingForGoogleDocumentsAndSpreadsheets NOTIFY HTMLCachingForGoogleDocumentsAndSpreadsheetsChanged)
    Q_PROPERTY(int syncPolicyIndex READ syncPolicyIndex WRITE setSyncPolicyIndex NOTIFY syncPolicyIndexChanged)
    Q_PROPERTY(int syncPolicyFilesCount READ syncPolicyFilesCount WRITE setSyncPolicyFilesCount NOTIFY syncPolicyFilesCountChanged)
    Q_PROPERTY(double syncPolicyTimeInterval READ syncPolicyTimeInterval WRITE setSyncPolicyTimeInterval NOTIFY syncPolicyTimeIntervalChanged)
    Q_PROPERTY(bool enableSyncPolicyTimeInputField READ enableSyncPolicyTimeInputField NOTIFY enableSyncPolicyTimeInputFieldChanged)
    Q_PROPERTY(bool enableSyncPolicyFilesCountField READ enableSyncPolicyFilesCountField NOTIFY enableSyncPolicyFilesCountFieldChanged)
    Q_PROPERTY(bool logsEverything READ logsEverything WRITE setLogsEverything NOTIFY logsEverythingChanged)
    Q_PROPERTY(bool submittingLog READ submittingLog WRITE setSubmittingLog NOTIFY submittingLogChanged)
    Q_PROPERTY(QString submitLogStatusString READ submitLogStatusString WRITE setSubmitLogStatusString NOTIFY submitLogStatusStringChanged)

public:
    static QGPreferencesPanelController &sharedPreferencesPanelController();
    static bool hasSharedPreferencesPanelController();
    ~QGPreferencesPanelController() override;

    // --- the window and its panes ---
    QMainWindow *preferencesPanel() const { return m_preferencesPanel; }
    QToolBar *toolbar() const { return m_toolbar; }
    QStackedWidget *tabView() const { return m_tabView; }
    QTreeView *categoriesOutlineView() const { return m_categoriesOutlineView; }
    QGAccountViewController *accountViewController() const { return m_accountViewController; }

    // Brings the window to the front and makes it the active one.
    void showPreferencesPanel();
    void showGeneralPane() { showPane(QGPreferencesToolbarItemIdentiferGeneral); }
    void showLogPane() { showPane(QGPreferencesToolbarItemIdentiferLogs); }
    void showAccountPane() { showPane(QGPreferencesToolbarItemIdentiferAccount); }
    void showCategoriesPane() { showPane(QGPreferencesToolbarItemIdentiferCategories); }
    void showAdvancedPane() { showPane(QGPreferencesToolbarItemIdentiferAdvanced); }
    void showDiskPane() { showPane(QGPreferencesToolbarItemIdentiferDisk); }
    // The identifier of the pane shown.
    QString selectedPaneIdentifier() const;
    // The toolbar item of a pane; null for a pane this build does not show.
    QAction *toolbarItem(const QString &identifier) const;

    // The toolbar's panes in order: General, Logs, Account, Categories, then
    // "Private" in alpha and beta builds, then "Tarndisk" where the disk feature exists.
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers() { return toolbarDefaultItemIdentifiers(); }
    static QStringList toolbarSelectableItemIdentifiers() { return toolbarDefaultItemIdentifiers(); }

    // --- the bound settings ---
    bool docsFileSystemEnabled() const;
    // Turns the disk feature on or off at once. On moves the engine to the
    // helper (the data layer becomes its mirror) after checking that the
    // helper program and FUSE are there; off stops the helper and brings
    // the engine and the saved list back into this program. A refusal is
    // told in an alert and leaves the setting as it was.
    void setDocsFileSystemEnabled(bool enabled);
    // The helper's display settings, kept in its own defaults domain; a key
    // that domain does not hold reads NO. A write tells the helper at once.
    bool docsFileSystemShowFilesAsAliases() const;
    void setDocsFileSystemShowFilesAsAliases(bool show);
    bool docsFileSystemShowNonDownloadedFiles() const;
    void setDocsFileSystemShowNonDownloadedFiles(bool show);
    bool shouldUseResumableUploads() const;
    void setShouldUseResumableUploads(bool use);
    // Documents kept as zipped HTML and spreadsheets as HTML; off keeps both as PDF.
    bool HTMLCachingForGoogleDocumentsAndSpreadsheets() const;
    void setHTMLCachingForGoogleDocumentsAndSpreadsheets(bool html);
    // The current policy's tag, and the newest-documents policy's count: the
    // engine's while the data layer mirrors it, this program's otherwise.
    int syncPolicyIndex() const;
    void setSyncPolicyIndex(int index);
    int syncPolicyFilesCount() const;
    void setSyncPolicyFilesCount(int count);
    // The recent-documents policy's age limit, in seconds (shown in days).
    double syncPolicyTimeInterval() const;
    void setSyncPolicyTimeInterval(double seconds);
    bool enableSyncPolicyTimeInputField() const;
    bool enableSyncPolicyFilesCountField() const;

    QGDataLayer &dataLayer() const;
    QGSyncPoliciesController &syncPoliciesController() const;
    QCLogger &logger() const;

    // --- the log ---
    // Opens the log with the desktop's application for it: Cordwyn's own,
    // else the helper's beside it (where the engine's work is noted while
    // Tarndisk is on). With neither, says why and how to log more.
    void openLog();
    // Whether Cordwyn logs everything it does (level 1) rather than errors
    // only (level 2); the level is kept for later runs.
    bool logsEverything() const;
    void setLogsEverything(bool everything);
    void clearLog();
    // Sends the log as a problem report; the status text follows it.
    void submitLog();
    void scoutSubmitSucceededWithResponse(const QString &response);
    void scoutSubmitFailedWithError(const QCError &error);
    bool submittingLog() const { return m_submittingLog; }
    void setSubmittingLog(bool submitting);
    QString submitLogStatusString() const { return m_submitLogStatusString; }
    void setSubmitLogStatusString(const QString &status);

    // --- the categories ---
    QGPreferencesCategoriesModel *categoriesModel() const { return m_categoriesModel; }

    // How long the switch waits for the helper's engine before it says that
    // the helper does not answer (ms).
    static void setHelperAnswerTimeout(int msec);

signals:
    void docsFileSystemEnabledChanged();
    void docsFileSystemShowFilesAsAliasesChanged();
    void docsFileSystemShowNonDownloadedFilesChanged();
    void shouldUseResumableUploadsChanged();
    void HTMLCachingForGoogleDocumentsAndSpreadsheetsChanged();
    void syncPolicyIndexChanged();
    void syncPolicyFilesCountChanged();
    void syncPolicyTimeIntervalChanged();
    void enableSyncPolicyTimeInputFieldChanged();
    void enableSyncPolicyFilesCountFieldChanged();
    void logsEverythingChanged();
    void submittingLogChanged();
    void submitLogStatusStringChanged();

private:
    QGPreferencesPanelController();
    void awakeFromNib();
    void showPane(const QString &identifier);
    void buildToolbar();
    QWidget *buildGeneralPane();
    QWidget *buildLogsPane();
    QWidget *buildAccountPane();
    QWidget *buildCategoriesPane();
    QWidget *buildAdvancedPane();
    QWidget *buildDiskPane();
    // The Account item follows whether the account's information is known.
    void accountMetadataEntryChanged();
    // Connects every setting to what it reads, so each announces its changes.
    void observeSettings();
    // Every property that depends on the current sync policy announces itself.
    void syncPolicyChanged();
    // A helper display setting: read from the helper's domain file (NO when
    // absent); written there, then the helper told.
    static bool helperPreference(const QString &key);
    bool setHelperPreference(const QString &key, bool value);
    // A server setting, in this program's domain; the helper, which takes
    // its servers from there, is told when the value changed.
    static void setServerPreference(const QString &key, const QVariant &value);
    // The preferences-changed signal to every listener on the session bus.
    static void postHelperPreferencesChanged();
    // Why the disk feature cannot be turned on here; empty when it can.
    QString diskRefusal(QString *title) const;
    void watchForHelperAnswer();

    QMainWindow *m_preferencesPanel = nullptr;
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_paneActions = nullptr;
    QStackedWidget *m_tabView = nullptr;
    QTreeView *m_categoriesOutlineView = nullptr;
    QGAccountViewController *m_accountViewController = nullptr;
    QGPreferencesCategoriesModel *m_categoriesModel = nullptr;
    QCScoutSumbitter *m_submitter = nullptr;
    bool m_submittingLog = false;
    QString m_submitLogStatusString;
    // Counts the waits for the helper's engine; only the latest may report.
    quint64 m_helperWait = 0;
    // The disk is being switched on or off.
    bool m_switchingDisk = false;
};
