/*
 * Builds the preferences window and keeps its controls in step with the controller's properties.
 * The first request for the shared controller creates it; its constructor makes the window, and
 * buildToolbar() builds a page and a toolbar action for each pane on offer. Page and action carry
 * the pane's identifier as their object name, which is how switching panes finds them. Most
 * controls read a property when built, write it through its setter on a user's edit and read it
 * again on its change signal. The server fields instead read UserDefaults directly and write
 * through setServerPreference().
 */
#include "app/QGPreferencesPanelController.h"

#include "app/QGAccountPaneView.h"
#include "app/QGAccountViewController.h"
#include "app/QGApplication.h"
#include "app/QGPreferencesCategoriesModel.h"
#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "foundation/QCApplicationExtensions.h"
#include "interfacekit/QCSecondsToDaysTransformer.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyNone.h"
#include "syncengine/QGSyncPolicyOwned.h"
#include "syncengine/QGSyncPolicyStarred.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Created on first use and owned here; the reset registered at that moment deletes it and sets the
// pointer back to null.
QGPreferencesPanelController *g_sharedController = nullptr;

// A pane's page: its controls from the top, the rest of the page empty.
QWidget *makePage(QLayout *content)
{
    // The page has no parent yet. It gets one when buildToolbar() adds it to m_tabView, which owns
    // it from then on.
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->addLayout(content);
    outer->addStretch(1);
    return page;
}

// A grey explanation under a control.
QLabel *makeNote(const QString &text)
{
    auto *note = new QLabel(text);
    note->setWordWrap(true);
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A wrapping label can be squeezed very narrow by its layout, so the minimum width keeps the
    // lines readable.
    note->setMinimumWidth(320);
    QFont font = note->font();
    // The size follows the label's own font: 10 points become 9.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    note->setFont(font);
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

// A check box kept in step with a property of the controller, both ways.
QCheckBox *boundCheckBox(const QString &title, QGPreferencesPanelController *controller, bool (QGPreferencesPanelController::*read)() const,
                         void (QGPreferencesPanelController::*write)(bool), void (QGPreferencesPanelController::*changed)())
{
    auto *box = new QCheckBox(title);
    box->setChecked((controller->*read)());
    // clicked is emitted for the user's action and not for setChecked(), so putting the box back
    // here, or updating it from the change signal below, does not call the setter again.
    QObject::connect(box, &QCheckBox::clicked, controller, [controller, write, read, box](bool checked) {
        (controller->*write)(checked);
        // A refused change puts the box back.
        box->setChecked((controller->*read)());
    });
    // The box is the context object, so the connection ends with the box even if the controller
    // lives on.
    QObject::connect(controller, changed, box, [controller, read, box] { box->setChecked((controller->*read)()); });
    return box;
}

// A number field whose text is taken only when it reads as a number in the
// field's range; anything else puts the property's value back.
QLineEdit *boundNumberField(QGPreferencesPanelController *controller, const std::function<QString()> &read,
                            const std::function<bool(const QString &)> &write, void (QGPreferencesPanelController::*changed)())
{
    auto *field = new QLineEdit(read());
    field->setMaximumWidth(100);
    field->setAlignment(Qt::AlignRight);
    // editingFinished comes with Return or when the field loses focus, so half-typed text is never
    // offered to write(). A false result means nothing was taken, and the field shows the
    // property's value again.
    QObject::connect(field, &QLineEdit::editingFinished, controller, [field, read, write] {
        if (!write(field->text().trimmed()))
            field->setText(read());
    });
    // A field with the focus is left alone, as a change arriving from elsewhere would otherwise
    // replace what the user is typing.
    QObject::connect(controller, changed, field, [field, read] {
        if (!field->hasFocus())
            field->setText(read());
    });
    return field;
}

} // namespace

QGPreferencesPanelController &QGPreferencesPanelController::sharedPreferencesPanelController()
{
    if (!g_sharedController) {
        // The pointer is set before awakeFromNib() runs, so code reached from there that asks for
        // the shared controller gets this one instead of starting a second.
        g_sharedController = new QGPreferencesPanelController;
        // The exchange clears the pointer before the destructor runs, so during the teardown
        // hasSharedPreferencesPanelController() already answers false. A request after the reset
        // builds a new controller and registers a new reset.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedController, nullptr); });
        g_sharedController->awakeFromNib();
    }
    return *g_sharedController;
}

bool QGPreferencesPanelController::hasSharedPreferencesPanelController()
{
    // Lets a caller ask about the controller without creating it and its window as a side effect.
    return g_sharedController != nullptr;
}

QGPreferencesPanelController::QGPreferencesPanelController()
{
    QGDataLayer &layer = QGDataLayer::sharedDataLayer();
    connect(&layer, &QGDataLayer::accountMetadataEntryChanged, this, &QGPreferencesPanelController::accountMetadataEntryChanged);
    observeSettings();

    // Both must exist before buildToolbar(), which builds the pages at once: the account page is
    // handed the view controller and the categories page the model. As children of this controller
    // they are deleted after the window.
    m_accountViewController = new QGAccountViewController(this);
    m_categoriesModel = new QGPreferencesCategoriesModel(this);

    m_preferencesPanel = new QMainWindow;
    m_preferencesPanel->setObjectName(QStringLiteral("Preferences"));
    m_preferencesPanel->setWindowTitle(tr("Preferences"));
    // Closing the window only hides it. The pointer stays valid, and showPreferencesPanel() can
    // bring the same window back with its pages as they were.
    m_preferencesPanel->setAttribute(Qt::WA_DeleteOnClose, false);
    // The stack must be there before buildToolbar() adds pages to it.
    m_tabView = new QStackedWidget;
    m_preferencesPanel->setCentralWidget(m_tabView);
    buildToolbar();
    m_preferencesPanel->resize(620, 440);
}

QGPreferencesPanelController::~QGPreferencesPanelController()
{
    // The window has no parent, so it is deleted here, and the toolbar and pages go with it. This
    // happens before QObject deletes the controller's children, so the categories view is gone
    // before its model.
    delete m_preferencesPanel;
}

void QGPreferencesPanelController::awakeFromNib()
{
    // Runs once for a controller, after the constructor, so reopening the window later does not
    // move it or change the selected pane.
    QCWidgetExtensions::centerOnScreen(m_preferencesPanel);
    showGeneralPane();
}

void QGPreferencesPanelController::showPreferencesPanel()
{
    QCWidgetExtensions::bringToFront(m_preferencesPanel);
}

// ---------------------------------------------------------------- toolbar and panes

QStringList QGPreferencesPanelController::toolbarDefaultItemIdentifiers()
{
    // buildToolbar() only tests whether an identifier is in this list. The order of the buttons
    // comes from its own table, so a new pane needs an entry in both places.
    QStringList identifiers{QGPreferencesToolbarItemIdentiferGeneral, QGPreferencesToolbarItemIdentiferLogs,
                            QGPreferencesToolbarItemIdentiferAccount, QGPreferencesToolbarItemIdentiferCategories};
    if (QCApplicationExtensions::isAlpha() || QCApplicationExtensions::isBeta())
        identifiers << QGPreferencesToolbarItemIdentiferAdvanced;
    // Release builds show the disk pane too wherever the feature exists.
    if (QGApplication::canEnableTarndisk())
        identifiers << QGPreferencesToolbarItemIdentiferDisk;
    return identifiers;
}

void QGPreferencesPanelController::buildToolbar()
{
    m_toolbar = new QToolBar(tr("Preferences"));
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Without the toggle action and the context menu the user cannot hide the toolbar, which would
    // take away the means of switching panes.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_preferencesPanel->addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_paneActions = new QActionGroup(this);
    // Checking one action unchecks the others, so showPane() has to set only the new one.
    m_paneActions->setExclusive(true);

    // The builder is kept as a member pointer and called only for a pane that is shown, so a pane
    // left out costs no widgets and makes no connections.
    struct Pane {
        QString identifier;
        QString label;
        QStyle::StandardPixmap icon;
        QWidget *(QGPreferencesPanelController::*build)();
    };
    const Pane panes[] = {
        {QGPreferencesToolbarItemIdentiferGeneral, tr("General"), QStyle::SP_ComputerIcon, &QGPreferencesPanelController::buildGeneralPane},
        {QGPreferencesToolbarItemIdentiferLogs, tr("Logs"), QStyle::SP_FileDialogDetailedView, &QGPreferencesPanelController::buildLogsPane},
        {QGPreferencesToolbarItemIdentiferAccount, tr("Account"), QStyle::SP_DirHomeIcon, &QGPreferencesPanelController::buildAccountPane},
        {QGPreferencesToolbarItemIdentiferCategories, tr("Categories"), QStyle::SP_FileDialogListView,
         &QGPreferencesPanelController::buildCategoriesPane},
        {QGPreferencesToolbarItemIdentiferAdvanced, tr("Private"), QStyle::SP_FileDialogInfoView, &QGPreferencesPanelController::buildAdvancedPane},
        {QGPreferencesToolbarItemIdentiferDisk, tr("Tarndisk"), QStyle::SP_DriveHDIcon, &QGPreferencesPanelController::buildDiskPane},
    };
    const QStringList shown = toolbarDefaultItemIdentifiers();
    for (const Pane &pane : panes) {
        if (!shown.contains(pane.identifier))
            continue;
        QWidget *page = (this->*pane.build)();
        // The same identifier names the page here and the action below. showPane(), toolbarItem()
        // and selectedPaneIdentifier() match on these names, so the two must stay equal.
        page->setObjectName(pane.identifier);
        m_tabView->addWidget(page);
        QAction *item = m_toolbar->addAction(m_preferencesPanel->style()->standardIcon(pane.icon), pane.label);
        item->setObjectName(pane.identifier);
        item->setCheckable(true);
        m_paneActions->addAction(item);
        // The identifier is copied into the lambda because the pane table is local and gone when
        // the action is triggered.
        connect(item, &QAction::triggered, this, [this, identifier = pane.identifier] { showPane(identifier); });
    }
    // The account's pane only while someone is signed in.
    if (QAction *account = toolbarItem(QGPreferencesToolbarItemIdentiferAccount)) {
        // This is just the starting state, with no manager counting as signed out; later changes
        // come through accountMetadataEntryChanged().
        QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
        account->setEnabled(manager && manager->isLoggedIn());
    }
}

QAction *QGPreferencesPanelController::toolbarItem(const QString &identifier) const
{
    // The action group is made in buildToolbar(), while the signals that lead here are connected
    // earlier in the constructor. A pane that is not on offer also gives null, so callers test the
    // result.
    if (!m_paneActions)
        return nullptr;
    for (QAction *action : m_paneActions->actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

void QGPreferencesPanelController::showPane(const QString &identifier)
{
    // An identifier without a page leaves the current page and the checked action as they are.
    for (int i = 0; i < m_tabView->count(); ++i) {
        if (m_tabView->widget(i)->objectName() == identifier) {
            m_tabView->setCurrentIndex(i);
            break;
        }
    }
    // setChecked() does not emit triggered, so this does not call showPane() again. It matters
    // when the pane is switched from code, where no click has checked the action.
    if (QAction *item = toolbarItem(identifier))
        item->setChecked(true);
}

QString QGPreferencesPanelController::selectedPaneIdentifier() const
{
    QWidget *page = m_tabView ? m_tabView->currentWidget() : nullptr;
    // Empty when the stack has no page, which compares unequal to the pane identifiers.
    return page ? page->objectName() : QString();
}

void QGPreferencesPanelController::accountMetadataEntryChanged()
{
    QAction *account = toolbarItem(QGPreferencesToolbarItemIdentiferAccount);
    if (!account)
        return;
    // The entry's presence stands for being signed in: with one the pane can be chosen, without
    // one it is closed and disabled.
    if (dataLayer().accountMetadataEntry()) {
        account->setEnabled(true);
        return;
    }
    // The user is moved to the general pane first, since disabling the action alone would leave
    // the account page on screen.
    if (selectedPaneIdentifier() == QGPreferencesToolbarItemIdentiferAccount)
        showGeneralPane();
    account->setEnabled(false);
}

// ---------------------------------------------------------------- pages

QWidget *QGPreferencesPanelController::buildGeneralPane()
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    // Which documents the library keeps, by the policy's tag.
    auto *policies = new QComboBox;
    policies->setObjectName(QStringLiteral("syncPolicy"));
    // The tag travels with each row as item data, so the rows can be reordered or retitled without
    // changing what is stored.
    const QList<QPair<unsigned, QString>> titles = {
        {QGSyncPolicyLast::Tag, tr("The newest documents")},
        {QGSyncPolicyTimeInterval::Tag, tr("Documents changed recently")},
        {QGSyncPolicyStarred::Tag, tr("Starred documents")},
        {QGSyncPolicyOwned::Tag, tr("Documents I own")},
        {QGSyncPolicyAll::Tag, tr("All documents")},
        {QGSyncPolicyNone::Tag, tr("No documents")},
    };
    for (const auto &[tag, title] : titles)
        policies->addItem(title, tag);
    // The row is looked up by tag. A tag that is not in the list gives -1, and the box then shows
    // no selection.
    auto showPolicy = [this, policies] { policies->setCurrentIndex(policies->findData(syncPolicyIndex())); };
    showPolicy();
    // activated reports the user's choice only, so the setCurrentIndex() in showPolicy does not
    // write the policy back.
    connect(policies, &QComboBox::activated, this, [this, policies](int row) { setSyncPolicyIndex(policies->itemData(row).toInt()); });
    connect(this, &QGPreferencesPanelController::syncPolicyIndexChanged, policies, showPolicy);
    form->addRow(tr("Keep in the library:"), policies);

    QLineEdit *count = boundNumberField(
        this, [this] { return QString::number(syncPolicyFilesCount()); },
        [this](const QString &text) {
            bool ok = false;
            const uint value = text.toUInt(&ok);
            // toUInt() already refuses empty text, a minus sign and fractions such as 12.5. The
            // property is an int, so 2147483647 is the largest count taken; 2147483648 still reads
            // as a uint but is refused before the cast. Zero is accepted.
            if (!ok || value > uint(std::numeric_limits<int>::max()))
                return false;
            setSyncPolicyFilesCount(int(value));
            return true;
        },
        &QGPreferencesPanelController::syncPolicyFilesCountChanged);
    count->setObjectName(QStringLiteral("syncPolicyFilesCount"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(count);
    countRow->addWidget(new QLabel(tr("newest documents")));
    countRow->addStretch(1);
    form->addRow(tr("Number of documents:"), countRow);

    // The age limit is kept in seconds and edited in days.
    const QCSecondsToDaysTransformer days;
    QLineEdit *interval = boundNumberField(
        this, [this, days] { return QString::number(days.transformedValue(syncPolicyTimeInterval()).toDouble(), 'g', 4); },
        [this, days](const QString &text) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok || !std::isfinite(value) || value < 0 || value > 36500)
                return false;
            setSyncPolicyTimeInterval(days.reverseTransformedValue(value).toDouble());
            return true;
        },
        &QGPreferencesPanelController::syncPolicyTimeIntervalChanged);
    interval->setObjectName(QStringLiteral("syncPolicyTimeInterval"));
    auto *intervalRow = new QHBoxLayout;
    intervalRow->addWidget(interval);
    intervalRow->addWidget(new QLabel(tr("days")));
    intervalRow->addStretch(1);
    form->addRow(tr("Changed within:"), intervalRow);

    // One function sets both fields from their current flags, so it can serve both signals and the
    // first display, in whatever order the signals come.
    auto enableFields = [this, count, interval] {
        count->setEnabled(enableSyncPolicyFilesCountField());
        interval->setEnabled(enableSyncPolicyTimeInputField());
    };
    enableFields();
    connect(this, &QGPreferencesPanelController::enableSyncPolicyFilesCountFieldChanged, count, enableFields);
    connect(this, &QGPreferencesPanelController::enableSyncPolicyTimeInputFieldChanged, interval, enableFields);

    QCheckBox *html = boundCheckBox(tr("Keep Google documents and spreadsheets as HTML"), this,
                                    &QGPreferencesPanelController::HTMLCachingForGoogleDocumentsAndSpreadsheets,
                                    &QGPreferencesPanelController::setHTMLCachingForGoogleDocumentsAndSpreadsheets,
                                    &QGPreferencesPanelController::HTMLCachingForGoogleDocumentsAndSpreadsheetsChanged);
    html->setObjectName(QStringLiteral("HTMLCaching"));
    // The empty label puts the box in the column of the fields, in line with the controls above
    // it.
    form->addRow(QString(), html);
    form->addRow(QString(), makeNote(tr("Otherwise the library keeps them as PDF files.")));

    QCheckBox *resumable = boundCheckBox(tr("Use resumable uploads"), this, &QGPreferencesPanelController::shouldUseResumableUploads,
                                         &QGPreferencesPanelController::setShouldUseResumableUploads,
                                         &QGPreferencesPanelController::shouldUseResumableUploadsChanged);
    resumable->setObjectName(QStringLiteral("resumableUploads"));
    form->addRow(QString(), resumable);
    form->addRow(QString(), makeNote(tr("Large files are sent in parts, and an upload cut off goes on where it stopped.")));
    return makePage(form);
}

QWidget *QGPreferencesPanelController::buildLogsPane()
{
    auto *column = new QVBoxLayout;
    column->addWidget(makeNote(tr("Cordwyn notes what it does in its log. Sending the log helps us find a problem you have seen.")));
    QCheckBox *everything = boundCheckBox(tr("Log everything Cordwyn does, not only errors"), this,
                                          &QGPreferencesPanelController::logsEverything,
                                          &QGPreferencesPanelController::setLogsEverything,
                                          &QGPreferencesPanelController::logsEverythingChanged);
    everything->setObjectName(QStringLiteral("logsEverything"));
    column->addWidget(everything);
    auto *buttons = new QHBoxLayout;
    auto *open = new QPushButton(tr("Open Log"));
    open->setObjectName(QStringLiteral("openLog"));
    connect(open, &QPushButton::clicked, this, &QGPreferencesPanelController::openLog);
    auto *clear = new QPushButton(tr("Clear Log"));
    clear->setObjectName(QStringLiteral("clearLog"));
    connect(clear, &QPushButton::clicked, this, &QGPreferencesPanelController::clearLog);
    auto *send = new QPushButton(tr("Send Log"));
    send->setObjectName(QStringLiteral("submitLog"));
    // The button is disabled while a log is being sent, so a second click cannot start another
    // submission. The state is read here and again on each signal, so it is right whenever the
    // page is built.
    send->setEnabled(!submittingLog());
    connect(send, &QPushButton::clicked, this, &QGPreferencesPanelController::submitLog);
    connect(this, &QGPreferencesPanelController::submittingLogChanged, send, [this, send] { send->setEnabled(!submittingLog()); });
    buttons->addWidget(open);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(send);
    column->addLayout(buttons);
    // The label starts with the current status and then follows its signal; wrapping lets a long
    // message grow downwards instead of widening the window.
    auto *status = new QLabel(submitLogStatusString());
    status->setObjectName(QStringLiteral("submitLogStatus"));
    status->setAlignment(Qt::AlignRight);
    status->setWordWrap(true);
    connect(this, &QGPreferencesPanelController::submitLogStatusStringChanged, status,
            [this, status] { status->setText(submitLogStatusString()); });
    column->addWidget(status);
    return makePage(column);
}

QWidget *QGPreferencesPanelController::buildAccountPane()
{
    // The account view is the whole page, without the margins and stretch of makePage(). Like the
    // other pages it passes to m_tabView in buildToolbar().
    return new QGAccountPaneView(m_accountViewController);
}

QWidget *QGPreferencesPanelController::buildCategoriesPane()
{
    auto *column = new QVBoxLayout;
    column->addWidget(makeNote(tr("The categories checked here are shown in the window's source list.")));
    m_categoriesOutlineView = new QTreeView;
    m_categoriesOutlineView->setObjectName(QStringLiteral("categoriesOutlineView"));
    // The view does not own the model, which stays with the controller.
    m_categoriesOutlineView->setModel(m_categoriesModel);
    m_categoriesOutlineView->setHeaderHidden(true);
    m_categoriesOutlineView->setUniformRowHeights(true);
    m_categoriesOutlineView->setSelectionMode(QAbstractItemView::NoSelection);
    // Expands the rows the model has now, so it must come after setModel().
    m_categoriesOutlineView->expandAll();
    column->addWidget(m_categoriesOutlineView, 1);
    // The page is laid out by hand with the margins of makePage(), whose stretch at the bottom
    // would compete with the tree for the height.
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->addLayout(column);
    return page;
}

// The servers the account is reached on, for testers: the document feeds and
// the uploads may each go to a private server instead of the public service.
QWidget *QGPreferencesPanelController::buildAdvancedPane()
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Makes the check box and address field of one server and ties them to their two defaults
    // keys. The object name given goes to the box, and the field gets it with Address appended.
    const auto server = [this, form](const QString &useKey, const QString &addressKey, const QString &title, const QString &name) {
        UserDefaults &defaults = UserDefaults::standard();
        auto *use = new QCheckBox(title);
        use->setObjectName(name);
        use->setChecked(defaults.boolForKey(useKey));
        auto *address = new QLineEdit(defaults.stringForKey(addressKey));
        address->setObjectName(name + QStringLiteral("Address"));
        address->setPlaceholderText(QStringLiteral("http://127.0.0.1:8089/feeds/"));
        // toggled also fires when the box is set from the defaults below, and the value just read
        // is then written once more. It ends there, because setChecked() emits nothing when the
        // state stays the same.
        connect(use, &QCheckBox::toggled, this, [useKey](bool on) { setServerPreference(useKey, on); });
        // Only an http or https address of a feeds root is taken; anything
        // else puts the stored one back.
        connect(address, &QLineEdit::editingFinished, this, [address, addressKey] {
            const QString text = address->text().trimmed();
            // The path must end in /feeds/ with its last slash, so one ending in /feeds is
            // refused, as are other schemes, a missing host and empty text. A longer path that
            // ends the same way is accepted.
            const QUrl url(text, QUrl::StrictMode);
            const bool good = url.isValid() && !url.host().isEmpty()
                && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                && url.path().endsWith(QLatin1String("/feeds/"));
            // The trimmed text is stored as typed, not in the form QUrl would give it.
            if (good)
                setServerPreference(addressKey, text);
            else
                address->setText(UserDefaults::standard().stringForKey(addressKey));
        });
        // Follows writes to either key from elsewhere. The address is not replaced while its field
        // has the focus, but the check box is updated at once.
        connect(&defaults, &UserDefaults::changed, use, [use, address, useKey, addressKey](const QString &key) {
            if (key == useKey)
                use->setChecked(UserDefaults::standard().boolForKey(useKey));
            else if (key == addressKey && !address->hasFocus())
                address->setText(UserDefaults::standard().stringForKey(addressKey));
        });
        form->addRow(use);
        form->addRow(tr("Address:"), address);
    };
    // The document feeds and the uploads have separate keys, so either can be switched or
    // readdressed without touching the other.
    server(QGUsePrivateServer, QGPrivateServerAddress, tr("Use a private document server"), QStringLiteral("usePrivateServer"));
    server(QGUsePrivateUploadServer, QGPrivateUploadServerAddress, tr("Use a private upload server"),
           QStringLiteral("usePrivateUploadServer"));
    form->addRow(makeNote(tr("Cordwyn uses a changed server from its next sign-in on. Tarndisk, when on, signs in to it at once.")));
    return makePage(form);
}

QWidget *QGPreferencesPanelController::buildDiskPane()
{
    auto *column = new QVBoxLayout;
    // The box goes back to the property's value after each click, so a volume that could not be
    // switched on does not stay checked.
    QCheckBox *enabled = boundCheckBox(tr("Show my documents as the volume \"Tarndisk\""), this,
                                       &QGPreferencesPanelController::docsFileSystemEnabled,
                                       &QGPreferencesPanelController::setDocsFileSystemEnabled,
                                       &QGPreferencesPanelController::docsFileSystemEnabledChanged);
    enabled->setObjectName(QStringLiteral("docsFileSystemEnabled"));
    column->addWidget(enabled);
    column->addWidget(makeNote(tr("Cordwyn Tarndisk then keeps the library in step and mounts the account in your home folder.")));
    QCheckBox *aliases = boundCheckBox(tr("Show downloaded files as links to the library's copies"), this,
                                       &QGPreferencesPanelController::docsFileSystemShowFilesAsAliases,
                                       &QGPreferencesPanelController::setDocsFileSystemShowFilesAsAliases,
                                       &QGPreferencesPanelController::docsFileSystemShowFilesAsAliasesChanged);
    aliases->setObjectName(QStringLiteral("showFilesAsAliases"));
    QCheckBox *nonDownloaded = boundCheckBox(tr("Show documents that are not downloaded"), this,
                                             &QGPreferencesPanelController::docsFileSystemShowNonDownloadedFiles,
                                             &QGPreferencesPanelController::setDocsFileSystemShowNonDownloadedFiles,
                                             &QGPreferencesPanelController::docsFileSystemShowNonDownloadedFilesChanged);
    nonDownloaded->setObjectName(QStringLiteral("showNonDownloadedFiles"));
    // How the volume shows documents means nothing while there is no volume.
    auto *display = new QWidget;
    // The two options share this container so that one setEnabled() call covers both. Disabling it
    // greys the boxes but keeps their check marks, so the choices are still there when the volume
    // is switched on again.
    display->setObjectName(QStringLiteral("volumeDisplayOptions"));
    auto *displayColumn = new QVBoxLayout(display);
    // The left margin sets the options in under the check box they depend on.
    displayColumn->setContentsMargins(20, 8, 0, 0);
    displayColumn->addWidget(aliases);
    displayColumn->addWidget(nonDownloaded);
    // Sets the state for the first display, since the signal connected next reports later changes
    // only.
    display->setEnabled(docsFileSystemEnabled());
    connect(this, &QGPreferencesPanelController::docsFileSystemEnabledChanged, display,
            [this, display] { display->setEnabled(docsFileSystemEnabled()); });
    column->addWidget(display);
    return makePage(column);
}
