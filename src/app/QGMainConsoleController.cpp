/*
 * Runs the main window: it builds the toolbar, document table, transfers pane, sidebars and status
 * bar, then keeps them in step with the data layer, the network and the signed-in user. The
 * constructor creates the widgets, but groups, observers and the login attempt wait for the first
 * showWindow(). From then on, notifications and signals lead to small update methods that
 * recompute a value and push it into a view. Bursts of transfer changes are gathered through
 * DelayedPerform. The panes shown by source rows may be outside the window at teardown, so the
 * destructor deals with them itself.
 */
#include "app/QGMainConsoleController.h"

#include "app/QGApplication.h"
#include "app/QGAuthenticationController.h"
#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGConnectionStatus.h"
#include "app/QGDocListController.h"
#include "app/QGDocSidebarView.h"
#include "app/QGFoldersSourceGroup.h"
#include "app/QGItemsSourceGroup.h"
#include "app/QGItemsSourceRootItem.h"
#include "app/QGScroller.h"
#include "app/QGSourceListStyle.h"
#include "app/QGTableView.h"
#include "app/QGTransferCollectionViewItem.h"
#include "app/QGTransfersListModel.h"
#include "app/QGUploadDropZone.h"
#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "foundation/QCApplicationExtensions.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCDragDelegateCollectionView.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCDragDelegateView.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSmartDateValueTransformer.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSplitView.h"
#include "interfacekit/QCSplitViewFooter.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A plain pointer and not a function-local static, so that the console can be deleted by the reset
// and made again later.
QGMainConsoleController *g_sharedConsole = nullptr;


// Closing the console window quits Cordwyn, after the quit question.
class ConsoleCloseFilter : public QObject {
public:
    using QObject::QObject;
    std::function<bool()> shouldClose;

protected:
    // The event type is tested first, so the question is put for a close event and no other.
    // Ignoring the event keeps the window open, and returning true stops it from reaching the
    // window's own handler. With no shouldClose function set, the close goes through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && shouldClose && !shouldClose()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace


// The pointer is set after the constructor has returned. Code that runs during construction must
// therefore work on the instance it was given; calling this method from there would start a second
// console.
QGMainConsoleController &QGMainConsoleController::sharedMainConsoleController()
{
    if (!g_sharedConsole) {
        g_sharedConsole = new QGMainConsoleController;
        SingletonRegistry::registerReset(&QGMainConsoleController::resetSharedMainConsoleController);
    }
    return *g_sharedConsole;
}

bool QGMainConsoleController::hasSharedMainConsoleController()
{
    return g_sharedConsole != nullptr;
}

void QGMainConsoleController::resetSharedMainConsoleController()
{
    // The pointer is cleared before the delete, so hasSharedMainConsoleController() already
    // answers false while the destructor runs.
    delete std::exchange(g_sharedConsole, nullptr);
}

void QGMainConsoleController::initialize()
{
    UserDefaults::standard().registerDefaults({{QString::fromLatin1(ShowInspectorKey), false}, {QString::fromLatin1(QCSidebarViewController::SidebarHiddenKey), false}});
}

QGMainConsoleController::QGMainConsoleController()
{
    // The defaults are registered before the window is built, so that a read of the inspector or
    // sidebar setting finds its starting value.
    initialize();
    buildWindow();
}

// The order matters: observers and delayed work go first, because they capture this object and, in
// the case of the first selection, a raw pointer to the items group that is deleted just below.
QGMainConsoleController::~QGMainConsoleController()
{
    removeObservers();
    DelayedPerform::cancelAll(this);
    QCSourceGroupManager &groups = QCSourceGroupManager::sharedSourceGroupManager();
    for (QObject *group : {m_itemsSourceGroup, m_foldersSourceGroup}) {
        // Both groups are null when the window was built but never shown, since awakeFromNib()
        // creates them. A group is taken out of the manager before it is deleted, so the manager
        // is not left with a dead entry.
        if (group) {
            groups.deregisterSourceGroup(group);
            delete group;
        }
    }
    // The panes the source rows show are this console's; those not in the
    // window now go here, the others with the window.
    for (QWidget *view : {m_docsView.data(), m_docSidebarHostView.data(), m_trashSidebarView.data()}) {
        if (view && !view->parent())
            delete view;
    }
}

// --- the window ---

void QGMainConsoleController::buildWindow()
{
    QMainWindow *main = window();
    main->setObjectName(QStringLiteral("MainConsole"));
    main->setWindowTitle(windowTitle());
    main->resize(1100, 680);
    main->setMinimumSize(720, 420);
    auto *closeFilter = new ConsoleCloseFilter(main);
    closeFilter->shouldClose = [] { return QGApplication::consoleShouldClose(); };
    main->installEventFilter(closeFilter);

    QGSourceListStyle::install(sourceView());
    // Wide enough for the section titles ("FOLDERS SHARED WITH ME") in full.
    mainSplitView()->setSizes({240, main->width() - 240});
    // The build steps depend on one another. The model must exist before buildDocumentsView()
    // gives it to the table, and buildInspector() needs both the table's selection model and the
    // sidebar host that buildDocumentsView() made.
    m_displayedDocsModel = new QGDisplayedDocsModel(this);
    buildToolbar();
    buildDocumentsView();
    buildTransfersView();
    buildTrashSidebar();
    buildInspector();
    buildStatusArea();
    buildActions();
    buildMenus();
}

void QGMainConsoleController::buildToolbar()
{
    m_toolbar = new QToolBar(tr("Toolbar"), window());
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setVisible(false);

    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setToolTip(tr("Search for Document"));
    m_searchField->setAccessibleName(tr("Search Document"));
    m_searchField->setClearButtonEnabled(true);
    // textEdited reports the user's typing and, unlike textChanged, is not sent when code calls
    // setText(), so filling the field from code does not start a search.
    connect(m_searchField, &QLineEdit::textEdited, this, &QGMainConsoleController::searchFieldTextEdited);
    connect(m_searchField, &QLineEdit::returnPressed, this, &QGMainConsoleController::searchAction);
    m_toolbarSearchView = new QWidget;
    m_toolbarSearchView->setObjectName(QGMainConsoleToolbarItemIdentifierSearchView);
    auto *searchLayout = new QVBoxLayout(m_toolbarSearchView);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(m_searchField, 0, Qt::AlignVCenter);
    // This size is final: toolbarItemForItemIdentifier() freezes the view at whatever size it has
    // when the toolbar asks for it.
    m_toolbarSearchView->resize(220, m_searchField->sizeHint().height());

    const QImage badge = QGConsoleImages::imageNamed(QStringLiteral("BetaLogo"));
    auto *beta = new QLabel;
    beta->setObjectName(QGMainConsoleToolbarItemIdentifierBetaLogo);
    beta->setPixmap(QPixmap::fromImage(badge));
    beta->setAlignment(Qt::AlignCenter);
    beta->setToolTip(QCApplicationExtensions::isAlpha() ? tr("Alpha") : tr("Beta"));
    beta->resize(badge.deviceIndependentSize().toSize());
    // Kept by the window, hidden, until the toolbar takes it.
    beta->setParent(window());
    beta->hide();
    m_toolbarBetaView = beta;

    // The badge widget is made for every build, but its identifier is in the list for alpha and
    // beta builds alone; otherwise it stays hidden in the window. An identifier that yields no
    // widget is passed over.
    for (const QString &identifier : toolbarDefaultItemIdentifiers()) {
        if (QWidget *item = toolbarItemForItemIdentifier(identifier))
            m_toolbar->addWidget(item);
    }
    window()->addToolBar(Qt::TopToolBarArea, m_toolbar);
    window()->setUnifiedTitleAndToolBarOnMac(true);
}

namespace {

// The toolbar's items begin with the logo, and the badge of a build not yet released.
QStringList toolbarLogoItemIdentifiers()
{
    QStringList identifiers {QGMainConsoleToolbarItemIdentifierLogo};
    if (QCApplicationExtensions::isAlpha() || QCApplicationExtensions::isBeta())
        identifiers << QGMainConsoleToolbarItemIdentifierBetaLogo;
    return identifiers;
}

} // namespace

QStringList QGMainConsoleController::toolbarAllowedItemIdentifiers()
{
    return toolbarLogoItemIdentifiers() << QGMainConsoleToolbarFlexibleSpaceItemIdentifier << QGMainConsoleToolbarSpaceItemIdentifier
                                        << QGMainConsoleToolbarItemIdentifierSearchView;
}

// The two flexible spaces both expand, so together they take up the slack and push the search
// field to the far end of the toolbar.
QStringList QGMainConsoleController::toolbarDefaultItemIdentifiers()
{
    return toolbarLogoItemIdentifiers() << QGMainConsoleToolbarFlexibleSpaceItemIdentifier
                                        << QGMainConsoleToolbarFlexibleSpaceItemIdentifier << QGMainConsoleToolbarItemIdentifierSearchView;
}

// The logo and the spaces are made anew on each call and belong to whoever takes them. The search
// view and the badge exist once, so a second request returns the same widget. An unknown
// identifier gives null.
QWidget *QGMainConsoleController::toolbarItemForItemIdentifier(const QString &identifier)
{
    // A view of the window (the search field, the badge) keeps the size it was
    // made with: that is the item's smallest and largest size.
    const auto fixedItem = [](QWidget *view) {
        if (view)
            view->setFixedSize(view->size());
        return view;
    };
    if (identifier == QGMainConsoleToolbarItemIdentifierLogo) {
        // The image hangs from the top of its item, which is two points
        // taller than the image; the image's view is two more again.
        const QImage image = QGConsoleImages::imageNamed(QStringLiteral("Logo"));
        const QSize size = image.deviceIndependentSize().toSize();
        auto *item = new QWidget;
        item->setObjectName(QGMainConsoleToolbarItemIdentifierLogo);
        item->setFixedSize(size.width(), size.height() + 2);
        auto *imageView = new QLabel(item);
        imageView->setObjectName(QStringLiteral("LogoImageView"));
        imageView->setPixmap(QPixmap::fromImage(image));
        imageView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // With an image 100 wide and 30 high, the item is 100 by 32 and this label 100 by 34. Qt
        // clips a child to its parent, so the label's lowest two points do not show.
        imageView->setGeometry(0, 0, size.width(), size.height() + 4);
        return item;
    }
    if (identifier == QGMainConsoleToolbarItemIdentifierBetaLogo)
        return fixedItem(m_toolbarBetaView);
    if (identifier == QGMainConsoleToolbarItemIdentifierSearchView)
        return fixedItem(m_toolbarSearchView);
    if (identifier == QGMainConsoleToolbarFlexibleSpaceItemIdentifier || identifier == QGMainConsoleToolbarSpaceItemIdentifier) {
        auto *space = new QWidget;
        space->setObjectName(identifier);
        if (identifier == QGMainConsoleToolbarFlexibleSpaceItemIdentifier)
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            space->setFixedWidth(8);
        return space;
    }
    return nullptr;
}

// The docs view and the sidebar host are made without a parent, because the selected source row
// decides whether they are in the window. The destructor deletes them when they are not.
void QGMainConsoleController::buildDocumentsView()
{
    m_docsView = new QWidget;
    m_docsView->setObjectName(QStringLiteral("docsView"));
    auto *layout = new QVBoxLayout(m_docsView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *table = new QGTableView;
    m_docListTableView = table;
    m_docListTableView->setObjectName(QStringLiteral("docListTableView"));
    m_docListTableView->setModel(m_displayedDocsModel);
    m_docListTableView->setAlternatingRowColors(true);
    m_docListTableView->setTextElideMode(Qt::ElideMiddle);
    m_docListTableView->setAcceptDrops(true);
    m_docListTableView->setDropIndicatorShown(false);
    QCDragDelegate tableDrops;
    tableDrops.draggingEntered = [this](QWidget *view, QDropEvent *event) { return dragViewDraggingEntered(view, event); };
    // Entering and moving share one handler, so the answer is worked out again by the same rules
    // as the pointer moves. The prepare step agrees to everything, leaving the decision to that
    // handler and to the drop itself.
    tableDrops.draggingUpdated = tableDrops.draggingEntered;
    tableDrops.prepareForDragOperation = [](QWidget *, QDropEvent *) { return true; };
    tableDrops.performDragOperation = [this](QWidget *view, QDropEvent *event) { return dragViewPerformDragOperation(view, event); };
    m_docListTableView->setDragDelegate(tableDrops);
    // This has to come after setModel(), which gives the view a new selection model; a connection
    // made to the earlier one would no longer report the table's selection.
    connect(m_docListTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { validateActions(); });
    // The columns, cells, context menu, keys, double click and drags out.
    m_docListController = new QGDocListController(this, table, this);
    m_docListController->awakeFromNib();
    layout->addWidget(m_docListTableView);

    m_docSidebarHostView = new QWidget;
    m_docSidebarHostView->setObjectName(QStringLiteral("docSidebarHostView"));
    m_docSidebarHostView->setMinimumWidth(180);
}

// The stack's page order is a contract with updateTransfersTabViewIndex(): page 0 is the drop zone
// and page 1 the transfers list, so the two addWidget() calls must keep their order.
void QGMainConsoleController::buildTransfersView()
{
    auto *stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("transfersTabView"));
    stack->setFixedHeight(150);
    m_transfersView = stack;

    m_uploadDropZone = new QGUploadDropZone;
    m_uploadDropZone->setObjectName(QStringLiteral("uploadDropZone"));
    m_uploadDropZone->setAcceptDrops(true);
    m_uploadDropZone->setCursor(Qt::PointingHandCursor);
    m_uploadDropZone->setToolTip(tr("Drop files here, or click, to upload them"));
    QCDragDelegate drops;
    drops.draggingEntered = [this](QWidget *view, QDropEvent *event) { return dragViewDraggingEntered(view, event); };
    drops.draggingUpdated = drops.draggingEntered;
    drops.prepareForDragOperation = [](QWidget *, QDropEvent *) { return true; };
    drops.performDragOperation = [this](QWidget *view, QDropEvent *event) { return dragViewPerformDragOperation(view, event); };
    m_uploadDropZone->setDragDelegate(drops);
    QCMouseEventDelegate clicks;
    clicks.mouseUp = [this](QCMouseEventView *view, QMouseEvent *) {
        // A click released on the zone (not a press dragged away) opens the upload panel.
        if (view->rect().contains(view->mapFromGlobal(QCursor::pos())))
            uploadDoc();
    };
    m_uploadDropZone->setMouseEventDelegate(clicks);
    stack->addWidget(m_uploadDropZone);

    m_transfersCollectionView = new QCDragDelegateCollectionView;
    m_transfersCollectionView->setObjectName(QStringLiteral("transfersCollectionView"));
    m_transfersCollectionView->setViewMode(QListView::ListMode);
    m_transfersCollectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_transfersCollectionView->setTextElideMode(Qt::ElideMiddle);
    m_transfersCollectionView->setAcceptDrops(true);
    // The list uses the same drop handlers as the zone, so files can be dropped on this pane
    // whichever page is showing.
    m_transfersCollectionView->setDragDelegate(drops);
    m_transfersCollectionView->setModel(new QGTransfersListModel(m_transfersCollectionView));
    m_transfersCollectionView->setItemDelegate(new QGTransferCollectionViewItem(m_transfersCollectionView));
    m_transfersCollectionView->setUniformItemSizes(true);
    m_transfersCollectionView->setMouseTracking(true);
    QGScroller::install(m_transfersCollectionView);
    QAbstractItemModel *transfersModel = m_transfersCollectionView->model();
    // These two signals share one signature and can be looped over; modelReset has another and is
    // connected separately. Together they let the page follow the row count when the model changes
    // by itself, for example when a listed row expires.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(transfersModel, signal, this, &QGMainConsoleController::updateTransfersTabViewIndex);
    connect(transfersModel, &QAbstractItemModel::modelReset, this, &QGMainConsoleController::updateTransfersTabViewIndex);
    stack->addWidget(m_transfersCollectionView);

    // Below the source list, above the split view footer.
    if (auto *layout = qobject_cast<QVBoxLayout *>(sourcePane()->layout()))
        layout->insertWidget(layout->indexOf(splitViewFooter()), stack);
}

// Like the docs view, this pane starts without a parent and is placed by the source list. Its
// button starts disabled and changes when emptyTrashEnabledChanged is emitted, so whatever alters
// the result of emptyTrashEnabled() has to be followed by that signal.
void QGMainConsoleController::buildTrashSidebar()
{
    m_trashSidebarView = new QWidget;
    m_trashSidebarView->setObjectName(QStringLiteral("trashSidebarView"));
    m_trashSidebarView->setMinimumWidth(180);
    auto *layout = new QVBoxLayout(m_trashSidebarView);
    auto *title = new QLabel(tr("Trash"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *text = new QLabel(tr("Documents in the trash are deleted for good when you empty it."));
    text->setWordWrap(true);
    auto *button = new QPushButton(tr("Empty Trash"));
    button->setObjectName(QStringLiteral("emptyTrashButton"));
    button->setEnabled(false);
    connect(button, &QPushButton::clicked, this, &QGMainConsoleController::emptyTrash);
    // The button is the context object, so the connection ends with it and the lambda cannot touch
    // a deleted button.
    connect(this, &QGMainConsoleController::emptyTrashEnabledChanged, button, [this, button] { button->setEnabled(emptyTrashEnabled()); });
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(button);
    layout->addStretch(1);
}

void QGMainConsoleController::buildInspector()
{
    auto *layout = new QVBoxLayout(m_docSidebarHostView);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("docSidebarScrollView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_docSidebarView = new QGDocSidebarView;
    m_docSidebarView->setObjectName(QStringLiteral("docSidebarView"));
    scroll->setWidget(m_docSidebarView);
    layout->addWidget(scroll);
    // The inspector follows the table's selection, also when a new list of
    // documents drops the selected rows.
    connect(m_docListTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QGMainConsoleController::tableSelectionChanged);
    // A selection model that is reset along with its model clears itself without emitting
    // selectionChanged, so the reset is listened to directly. Otherwise the inspector would go on
    // showing documents that are gone from the table.
    connect(m_displayedDocsModel, &QAbstractItemModel::modelReset, this, &QGMainConsoleController::tableSelectionChanged);
    connect(m_displayedDocsModel, &QAbstractItemModel::layoutChanged, this, &QGMainConsoleController::tableSelectionChanged);
}

// Several signals can report the same change, so the selection is compared with what the inspector
// already holds; an equal list leaves the view untouched.
void QGMainConsoleController::tableSelectionChanged()
{
    if (!m_docSidebarView)
        return;
    const QList<QGDocProxyPtr> selection = selectedDocuments();
    if (selection != m_docSidebarView->selectedDocuments())
        m_docSidebarView->setSelectedDocuments(selection);
}

void QGMainConsoleController::buildStatusArea()
{
    QStatusBar *bar = window()->statusBar();
    bar->setObjectName(QStringLiteral("connectionStatusBar"));
    bar->setSizeGripEnabled(true);
    m_connectionStatusIcon = new QLabel;
    m_connectionStatusIcon->setObjectName(QStringLiteral("connectionStatusIcon"));
    m_connectionStatusLabel = new QLabel;
    m_connectionStatusLabel->setObjectName(QStringLiteral("connectionStatusLabel"));
    bar->addWidget(m_connectionStatusIcon);
    bar->addWidget(m_connectionStatusLabel, 1);
    connect(&QGConnectionStatus::sharedConnectionStatus(), &QGConnectionStatus::statusChanged, this,
            &QGMainConsoleController::updateConnectionStatus);
    // Called once by hand, since the signal reports later changes and the labels would otherwise
    // start out empty.
    updateConnectionStatus();
}

void QGMainConsoleController::updateConnectionStatus()
{
    if (!m_connectionStatusLabel)
        return;
    m_connectionStatusLabel->setText(QGConnectionStatus::shortStatusString());
    m_connectionStatusLabel->setToolTip(QGConnectionStatus::longStatusString());
    m_connectionStatusIcon->setToolTip(QGConnectionStatus::longStatusString());
    const QImage image = QGConnectionStatus::connectionImage();
    // A state without an image sets an empty pixmap, which clears the icon left by the previous
    // state.
    m_connectionStatusIcon->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

// --- start-up ---

void QGMainConsoleController::showWindow()
{
    if (!m_windowLoaded) {
        // Set before the call, so that a nested showWindow() during start-up does not register the
        // groups and observers a second time.
        m_windowLoaded = true;
        awakeFromNib();
    }
    QCWidgetExtensions::bringToFront(window());
}

// Runs once, on the first showWindow(). The groups are registered and loaded first, then the
// observers are added, and the login attempt follows, so that changes it brings about find their
// listeners in place. The three updates at the end set the starting state without waiting for a
// signal.
void QGMainConsoleController::awakeFromNib()
{
    QCSmartDateValueTransformer::setShowTodayAsTime(true);
    QCSmartDateValueTransformer::setShowTime(false);

    auto *items = new QGItemsSourceGroup;
    auto *folders = new QGFoldersSourceGroup;
    m_itemsSourceGroup = items;
    m_foldersSourceGroup = folders;
    QCSourceGroupManager &groups = QCSourceGroupManager::sharedSourceGroupManager();
    groups.registerSourceGroup(items);
    groups.registerSourceGroup(folders);
    sourceViewController()->reloadData();
    // The first visible row is chosen, not a fixed one: if the user has hidden "All Items", the
    // next visible category is selected, and if every category is hidden nothing is. The row is
    // looked up when the delayed block runs, so it reflects the list at that time.
    DelayedPerform::perform(this, QStringLiteral("selectFirstCategory"), 0, [this, items] {
        const QList<QObject *> children = qcSourceItem(items->rootItem()) ? qcSourceItem(items->rootItem())->sourceViewChildren()
                                                                            : QList<QObject *>();
        if (!children.isEmpty())
            sourceViewController()->setSelectedItem(children.first());
    });
    // The folder sections open the first time they have folders to show;
    // after that they stay as the user leaves them.
    for (QObject *root : folders->rootItems()) {
        QCSourceItemProtocol *section = qcSourceItem(root);
        if (!section)
            continue;
        // The flag is held by a shared pointer because the lambda outlives this loop pass. Each
        // section has its own, so one section opening does not use up the other's first time.
        auto opened = std::make_shared<bool>(false);
        connect(section, &QCSourceItemProtocol::sourceViewChildrenChanged, this, [this, root, section, opened] {
            if (*opened || section->sourceViewChildren().isEmpty())
                return;
            *opened = true;
            // The root may be deleted before the delayed block runs; the QPointer then reads as
            // null and the expansion is skipped.
            const QPointer<QObject> guard(root);
            DelayedPerform::perform(this, QStringLiteral("openFolderSection"), 0, [this, guard] {
                if (guard)
                    sourceView()->expand(sourceViewController()->indexForItem(guard));
            });
        });
    }
    window()->setWindowTitle(windowTitle());
    addObservers();
    DelayedPerform::perform(this, QStringLiteral("focusDocumentTable"), 0, [this] {
        if (m_docListTableView)
            m_docListTableView->setFocus();
    });
    // The sign-in comes after addObservers(), so a change of user name or login state that it
    // causes updates the title and the actions.
    QGAuthenticationController::sharedAuthenticationController().attemptAutoLoginWithAttachmentWindow(window());
    updateDisplayedDocs();
    updateTransfersFilter();
    validateActions();
}

// Qt connections to longer-lived objects are collected in m_connections, and notification
// observers are registered under this object; removeObservers() undoes both. A connection added
// here should be collected too, so that it is cut before the teardown goes on.
void QGMainConsoleController::addObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, nullptr,
                       [this](const Notification &) { delayedTransersFilterUpdate(); });
    center.addObserver(this, QGSyncManagerFolderCreatedNotification, nullptr, [this](const Notification &note) {
        auto *proxy = qobject_cast<QGDataEntryDocBaseProxy *>(note.object);
        // The notification carries a raw object, while the rest of the console works with
        // QGDocProxyPtr, so the data layer is asked for its proxy with the same resource ID.
        if (proxy)
            folderCreated(QGDataLayer::sharedDataLayer().docProxyWithResourceID(proxy->resourceID()));
    });
    center.addObserver(this, QGDataLayerAuthenticationFailedNotification, nullptr, [this](const Notification &) { authenticationFailed(); });
    // A document's new entry can move it in or out of the selected row's
    // filter (starred, hidden, trashed, renamed).
    center.addObserver(this, QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, nullptr,
                       [this](const Notification &) { setNeedsDisplayedDocsUpdateForDocuments(); });

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // A change to the documents touches three things: the source list, the displayed rows, and the
    // trash button, which depends on whether any trashed document is left.
    m_connections << connect(&dataLayer, &QGDataLayer::docProxiesArrayChanged, this, [this] {
        sourceViewController()->setNeedsReloadData(true);
        setNeedsDisplayedDocsUpdateForDocuments();
        emit emptyTrashEnabledChanged();
    });
    m_connections << connect(&dataLayer, &QGDataLayer::transfersQueue50Changed, this, [this] { delayedTransersFilterUpdate(); });
    m_connections << connect(&dataLayer, &QGDataLayer::processingDescriptionsChanged, this, [this] { emit emptyTrashEnabledChanged(); });
    m_connections << connect(&dataLayer, &QGDataLayer::docListFeedPostLinkAvailableChanged, this, [this] { validateActions(); });
    // The sync manager is made at sign-in, after the window: its emptying is
    // followed from the moment the data layer announces it.
    const auto followSyncManager = [this] {
        // Without a sync manager the cast gives null and nothing is connected. UniqueConnection
        // lets this run again for the same manager without doubling the signal; it works here
        // because the connection is signal to signal and not to a lambda.
        if (auto *manager = dynamic_cast<QObject *>(QGDataLayer::sharedDataLayer().existingSyncManager()))
            connect(manager, SIGNAL(emptyingTrashChanged()), this, SIGNAL(emptyTrashEnabledChanged()), Qt::UniqueConnection);
    };
    followSyncManager();
    m_connections << connect(&dataLayer, &QGDataLayer::valueChanged, this, [followSyncManager](const QString &key) {
        if (key == QLatin1String("syncManager"))
            followSyncManager();
    });

    QCNetworkConnectionMonitor &monitor = QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor();
    // Stored before connecting, so that the first change is compared with the real earlier status.
    m_lastNetworkStatus = monitor.networkConnectionStatus();
    m_connections << connect(&monitor, &QCNetworkConnectionMonitor::networkConnectionStatusChanged, this, [this](int status) {
        const int previous = std::exchange(m_lastNetworkStatus, status);
        networkConnectionStatusChanged(previous, status);
    });

    m_connections << connect(sourceViewController(), &QCSourceViewController::selectedItemChanged, this, [this] {
        // A new row starts with no search text, so the previous row's search does not narrow its
        // documents. The trash button and the actions are then judged again, as both depend on the
        // selected row.
        setSearchFilterString(QString());
        emit emptyTrashEnabledChanged();
        validateActions();
    });

    if (QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager()) {
        m_connections << connect(manager, &QGAuthenticationManager::usernameChanged, this, [this] {
            window()->setWindowTitle(windowTitle());
            emit windowTitleChanged();
            delayedTransersFilterUpdate();
        });
        m_connections << connect(manager, &QGAuthenticationManager::isLoggedInChanged, this, [this] { validateActions(); });
    }
}

// Clearing the list makes a second call harmless. It runs at the start of the destructor, while
// the members used by the lambdas are still alive.
void QGMainConsoleController::removeObservers()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void QGMainConsoleController::networkConnectionStatusChanged(int oldStatus, int newStatus)
{
    validateActions();
    // The network is back: sign in again with what the user gave.
    if (oldStatus == 1 && newStatus == 0 && QGAuthenticationManager::sharedManagerHasAuthenticationValues()) {
        if (QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager())
            manager->login();
    }
}

void QGMainConsoleController::authenticationFailed()
{
    // The session is ended before the selection is restored and the sign-in panel opened, so the
    // panel appears over a console that is already logged out.
    if (QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager())
        manager->logoutAfterAuthenticationError();
    restoreInitialSourceSelection();
    QGAuthenticationController::sharedAuthenticationController().showAuthenticationPanelAttachedToWindow(window());
}

void QGMainConsoleController::folderCreated(const QGDocProxyPtr &folder)
{
    // The lookup by resource ID may find no proxy; the selection then stays as it is.
    if (folder)
        selectFolder(folder);
}

void QGMainConsoleController::sourceSelectionChanged()
{
    QCTripleViewConsoleController::sourceSelectionChanged();
}

// --- derived values ---

bool QGMainConsoleController::isDragFromDocumentTable(const QObject *source) const
{
    if (!source)
        return false;
    // Qt can name an inner widget, such as the table's viewport, as the source of a drag. Climbing
    // the parents from there reaches the table or its controller; a source elsewhere runs out of
    // parents and gives false.
    for (const QObject *object = source; object; object = object->parent()) {
        if (object == m_docListTableView || object == m_docListController)
            return true;
    }
    return false;
}

QWidget *QGMainConsoleController::docSidebarHostView() const
{
    // The inspector shows only while the user wants it; otherwise the
    // sidebar hides for want of a view.
    return UserDefaults::standard().boolForKey(QString::fromLatin1(ShowInspectorKey)) ? m_docSidebarHostView.data() : nullptr;
}

QList<QGDocProxyPtr> QGMainConsoleController::trashedDocuments() const
{
    QList<QGDocProxyPtr> out;
    for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesArray()) {
        if (!proxy->isFolderProxy() && proxy->isDeleted())
            out.append(proxy);
    }
    return out;
}

bool QGMainConsoleController::hasTrashedDocuments() const
{
    // Held in a local so that both iterators belong to the same list. The search stops at the
    // first trashed document and builds no list, unlike trashedDocuments(), which suits a check
    // repeated on each change.
    const QList<QGDocProxyPtr> all = QGDataLayer::sharedDataLayer().docProxiesArray();
    // The trash mark first: it rules out nearly every document, at less cost than the kind.
    return std::any_of(all.cbegin(), all.cend(), [](const QGDocProxyPtr &proxy) { return proxy->isDeleted() && !proxy->isFolderProxy(); });
}

// An existing sync manager has the final say, even when it answers no; the processing descriptions
// are consulted only when there is none.
bool QGMainConsoleController::isEmptyingTrash()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (QGEngineSyncManager *manager = dataLayer.existingSyncManager())
        return manager->emptyingTrash();
    return dataLayer.processingDescriptions().contains(QGDataLayer::emptyingTrashDescription());
}

bool QGMainConsoleController::emptyTrashEnabled() const
{
    QObject *selected = sourceViewController()->selectedItem();
    // The row is recognised by class name, so a renamed class would leave the button disabled.
    // This test also comes before the search through the documents, sparing that work while
    // another row is selected.
    if (!selected || !selected->inherits("QGTrashSourceItem"))
        return false;
    return !isEmptyingTrash() && hasTrashedDocuments();
}

QList<QGDocProxyPtr> QGMainConsoleController::activeTransfers() const
{
    QList<QGDocProxyPtr> out;
    for (const QGDocProxyPtr &transfer : QGDataLayer::sharedDataLayer().transfersQueue50()) {
        if (transfer && transfer->showInTransfersList())
            out.append(transfer);
    }
    return out;
}

int QGMainConsoleController::transfersTabViewIndex() const
{
    return m_transfersTabViewIndex;
}

// A user "ann" is shown in brackets after the application's name. With no manager or an empty user
// name the plain name is used, so this can be called while the window is being built.
QString QGMainConsoleController::windowTitle() const
{
    QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
    const QString user = manager ? manager->username() : QString();
    return user.isEmpty() ? QStringLiteral("Cordwyn") : QStringLiteral("Cordwyn (%1)").arg(user);
}

void QGMainConsoleController::updateTransfersFilter()
{
    // A run that is still pending is dropped, because this call does its work; without this, a
    // direct call would be followed by a needless second pass.
    DelayedPerform::cancel(this, QStringLiteral("updateTransfersFilter"));
    const QList<QGDocProxyPtr> transfers = activeTransfers();
    if (m_transfersCollectionView) {
        if (auto *model = qobject_cast<QGTransfersListModel *>(m_transfersCollectionView->model()))
            model->setTransfers(transfers);
    }
    // Called explicitly as well as through the model's signals, so the page is right even if the
    // new transfers leave the rows unchanged.
    updateTransfersTabViewIndex();
}

void QGMainConsoleController::updateTransfersTabViewIndex()
{
    // The list shows while it has rows, cancelled transfers that stay listed a
    // few seconds included; otherwise the drop zone.
    auto *model = m_transfersCollectionView ? qobject_cast<QGTransfersListModel *>(m_transfersCollectionView->model()) : nullptr;
    // The model's own row count decides, not activeTransfers(), since rows may stay listed after
    // their transfer has left that list. With no view or no model the drop zone is chosen.
    const int index = model && model->rowCount() > 0 ? 1 : 0;
    if (auto *stack = qobject_cast<QStackedWidget *>(m_transfersView.data()))
        stack->setCurrentIndex(index);
    // The page is set on each call, but the signal goes out only when the index differs, so
    // listeners are not told of rows that come and go within a list already showing.
    if (index != m_transfersTabViewIndex) {
        m_transfersTabViewIndex = index;
        emit transfersTabViewIndexChanged();
    }
}

// Each call cancels the pending update and starts the delay afresh, so a burst ends in one update:
// calls at 0, 0.05 and 0.08 leave a single run due at 0.18. The key has to match the one
// updateTransfersFilter() cancels.
void QGMainConsoleController::delayedTransersFilterUpdate()
{
    DelayedPerform::cancel(this, QStringLiteral("updateTransfersFilter"));
    DelayedPerform::perform(this, QStringLiteral("updateTransfersFilter"), 0.1, [this] { updateTransfersFilter(); });
}
