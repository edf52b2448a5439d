/*
 * Runs a tray icon and its menu over the shared file system controller and data layer. The menu is
 * built once and lives as long as the controller, while the icon can come and go. Each time the
 * menu is about to show, validateMenu() passes its items through validateMenuItem(), which gathers
 * the present state and lets the static overload decide title and enabled state. A chosen item
 * calls its slot, and the slots that open, mount or unmount ask for the mount status again, since
 * it may have changed while the menu was open.
 */
#include "disk/QGDStatusItemController.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "disk/QGDocsFileSystemController.h"
#include "platform/SingletonRegistry.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QGDStatusItemController *g_sharedStatusItem = nullptr;

// Holds an item's MenuAction as an int. Separators do not carry it, and that is how the lookups
// tell them apart.
const char *const kActionProperty = "statusItemAction";

// Any status other than Mounted, one in transition included, gives "Mount Drive".
QString mountTitle(int mountedStatus)
{
    return mountedStatus == QGDocsFileSystemController::Mounted ? QStringLiteral("Unmount Drive") : QStringLiteral("Mount Drive");
}

} // namespace

QGDStatusItemController &QGDStatusItemController::sharedStatusItemController()
{
    if (!g_sharedStatusItem) {
        g_sharedStatusItem = new QGDStatusItemController;
        // The pointer is null before the destructor runs, so a call after the reset makes a new
        // controller.
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedStatusItem, nullptr); });
    }
    return *g_sharedStatusItem;
}

QGDStatusItemController::QGDStatusItemController()
{
    // A QMenu takes only a widget as parent and this object is none, so the destructor deletes the
    // menu itself.
    m_statusItemMenu = new QMenu;
    const auto add = [this](MenuAction action, const QString &title, void (QGDStatusItemController::*slot)()) {
        QAction *item = m_statusItemMenu->addAction(title);
        item->setProperty(kActionProperty, int(action));
        connect(item, &QAction::triggered, this, slot);
    };
    add(MenuAction::Open, QStringLiteral("Open Tarndisk"), &QGDStatusItemController::openMenuAction);
    add(MenuAction::Mount, mountTitle(QGDocsFileSystemController::Unmounted), &QGDStatusItemController::mountMenuAction);
    m_statusItemMenu->addSeparator();
    add(MenuAction::EmptyTrash, QStringLiteral("Empty Trash"), &QGDStatusItemController::emptyTrashMenuAction);
    m_statusItemMenu->addSeparator();
    add(MenuAction::Quit, QStringLiteral("Quit Cordwyn Tarndisk"), &QGDStatusItemController::quitMenuAction);
    // Qt emits this just before the menu appears, so the user sees titles and states that are
    // already up to date.
    connect(m_statusItemMenu, &QMenu::aboutToShow, this, &QGDStatusItemController::validateMenu);
}

QGDStatusItemController::~QGDStatusItemController()
{
    // The icon goes first: it refers to the menu without owning it.
    destroyStatusItem();
    delete m_statusItemMenu;
}

QAction *QGDStatusItemController::actionFor(MenuAction action) const
{
    for (QAction *item : m_statusItemMenu->actions()) {
        // The isValid() test matters: a missing property reads as 0 through toInt(), which is the
        // value of MenuAction::Open, so a separator could pass for that item.
        if (item->property(kActionProperty).isValid() && item->property(kActionProperty).toInt() == int(action))
            return item;
    }
    return nullptr;
}

void QGDStatusItemController::displayStatusItem()
{
    // Without a tray m_statusItem stays null, so a later call tries again.
    if (m_statusItem || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_statusItem = new QSystemTrayIcon(statusItemImage(), this);
    m_statusItem->setToolTip(QStringLiteral("Cordwyn Tarndisk"));
    m_statusItem->setContextMenu(m_statusItemMenu);
    m_statusItem->show();
}

void QGDStatusItemController::destroyStatusItem()
{
    if (!m_statusItem)
        return;
    m_statusItem->hide();
    delete std::exchange(m_statusItem, nullptr);
}

QIcon QGDStatusItemController::statusItemImage()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
    if (!themed.isNull())
        return themed;
    // A plain drive drawn in the tray's size when the theme has none.
    QPixmap pixmap(64, 64);
    // A new pixmap's content is undefined until filled; this gives the drawing a clear background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 3));
    painter.setBrush(QColor(200, 200, 205));
    painter.drawRoundedRect(QRectF(6, 18, 52, 28), 6, 6);
    painter.setBrush(QColor(80, 180, 90));
    painter.drawEllipse(QPointF(48, 32), 4, 4);
    return QIcon(pixmap);
}

void QGDStatusItemController::openMenuAction()
{
    QGDocsFileSystemController &fileSystem = QGDocsFileSystemController::sharedFileSystemController();
    // From Unmounted this only asks for the mount; the folder is shown by a later choice, once the
    // status is Mounted. In any other status nothing happens.
    if (fileSystem.mountedStatus() == QGDocsFileSystemController::Unmounted)
        fileSystem.mountWithProvider(&QGDataLayer::sharedDataLayer());
    else if (fileSystem.mountedStatus() == QGDocsFileSystemController::Mounted)
        Workspace::openFile(fileSystem.mountRootPath());
}

void QGDStatusItemController::mountMenuAction()
{
    QGDocsFileSystemController &fileSystem = QGDocsFileSystemController::sharedFileSystemController();
    if (fileSystem.mountedStatus() == QGDocsFileSystemController::Unmounted)
        fileSystem.mountWithProvider(&QGDataLayer::sharedDataLayer());
    else if (fileSystem.mountedStatus() == QGDocsFileSystemController::Mounted)
        fileSystem.unmount();
}

void QGDStatusItemController::emptyTrashMenuAction()
{
    // Without a sync manager there is nothing to ask, and the choice has no effect.
    if (QGEngineSyncManager *syncManager = QGDataLayer::sharedDataLayer().syncManager())
        syncManager->emptyTrash();
}

void QGDStatusItemController::quitMenuAction()
{
    QCoreApplication::quit();
}

bool QGDStatusItemController::trashHoldsDocuments()
{
    for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesArray()) {
        // Folders do not count: a trash that holds two deleted folders and no other document
        // answers false.
        if (!proxy->isFolderProxy() && proxy->isDeleted())
            return true;
    }
    return false;
}

// Decides from its arguments alone. For example EmptyTrash with Mounted, false, true is enabled,
// and turns disabled as soon as emptyingTrash is true or the status is anything but Mounted. The
// title is written for Mount only, and may be null.
bool QGDStatusItemController::validateMenuItem(MenuAction action, int mountedStatus, bool emptyingTrash, bool trashHoldsDocuments,
                                               QString *title)
{
    switch (action) {
    case MenuAction::Open:
    case MenuAction::Quit:
        return true;
    case MenuAction::Mount:
        if (title)
            *title = mountTitle(mountedStatus);
        return true;
    case MenuAction::EmptyTrash:
        return mountedStatus == QGDocsFileSystemController::Mounted && !emptyingTrash && trashHoldsDocuments;
    case MenuAction::Other:
        break;
    }
    // Reached for Other and for a number outside the enum: an unknown item is disabled.
    return false;
}

bool QGDStatusItemController::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    const QVariant tag = item->property(kActionProperty);
    const MenuAction action = tag.isValid() ? MenuAction(tag.toInt()) : MenuAction::Other;
    const int status = QGDocsFileSystemController::sharedFileSystemController().mountedStatus();
    // Emptying and the trash's contents matter only while mounted.
    bool emptying = false;
    bool holdsDocuments = false;
    // The scan goes through the document proxies until it finds a match, so it runs only for the
    // one item that needs the answer.
    if (action == MenuAction::EmptyTrash && status == QGDocsFileSystemController::Mounted) {
        QGEngineSyncManager *syncManager = QGDataLayer::sharedDataLayer().syncManager();
        emptying = syncManager && syncManager->emptyingTrash();
        holdsDocuments = trashHoldsDocuments();
    }
    // Starts as the present text, so that setText() below leaves items without a changing title as
    // they are.
    QString title = item->text();
    const bool enabled = validateMenuItem(action, status, emptying, holdsDocuments, &title);
    item->setText(title);
    return enabled;
}

void QGDStatusItemController::validateMenu()
{
    for (QAction *item : m_statusItemMenu->actions()) {
        // A separator has no action and would be judged as Other, so it is left alone.
        if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
    }
}
