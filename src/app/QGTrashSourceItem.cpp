#include "app/QGTrashSourceItem.h"

#include "app/QGMainConsoleController.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "interfacekit/QCModalRunner.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>

QGTrashSourceItem::~QGTrashSourceItem()
{
    delete m_menu.data();
}

QWidget *QGTrashSourceItem::sidebarView()
{
    return QGMainConsoleController::hasSharedMainConsoleController()
               ? QGMainConsoleController::sharedMainConsoleController().trashSidebarView()
               : nullptr;
}

Qt::DropAction QGTrashSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    if (!networkIsUp() || draggedDocuments(data).isEmpty())
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

bool QGTrashSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    if (!networkIsUp())
        return false;
    const QList<QGDocProxyPtr> documents = draggedDocuments(data);
    if (documents.isEmpty())
        return false;
    QGMainConsoleController::sharedMainConsoleController().trashDocuments(documents);
    return true;
}

QMenu *QGTrashSourceItem::menuForEvent(const QPoint &)
{
    if (!m_menu) {
        m_menu = new QMenu;
        m_emptyTrashAction = m_menu->addAction(QCoreApplication::translate("QGTrashSourceItem", "Empty Trash"));
        m_emptyTrashAction->setObjectName(QStringLiteral("emptyTrash"));
        QPointer<QGTrashSourceItem> self(this);
        connect(m_emptyTrashAction, &QAction::triggered, this, [self] {
            if (self)
                self->emptyTrash();
        });
        connect(m_menu, &QMenu::aboutToShow, this, [self] {
            if (!self || !self->m_menu)
                return;
            for (QAction *action : self->m_menu->actions())
                action->setEnabled(self->validateMenuItem(action));
        });
    }
    m_emptyTrashAction->setEnabled(validateMenuItem(m_emptyTrashAction));
    return m_menu;
}

bool QGTrashSourceItem::validateMenuItem(const QAction *item) const
{
    if (!item || item != m_emptyTrashAction)
        return true;
    // A remote data layer has no sync manager here: the engine refuses a
    // second emptying itself.
    const QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().existingSyncManager();
    if (manager && manager->emptyingTrash())
        return false;
    return QGMainConsoleController::hasSharedMainConsoleController()
           && !QGMainConsoleController::sharedMainConsoleController().trashedDocuments().isEmpty();
}

void QGTrashSourceItem::emptyTrash()
{
    Alert alert;
    alert.title = QCoreApplication::translate("QGTrashSourceItem", "Empty trash?");
    alert.informativeText = QCoreApplication::translate(
        "QGTrashSourceItem", "Emptying the trash will delete all items in the trash. Do you want to continue?");
    alert.buttons = {QCoreApplication::translate("QGTrashSourceItem", "Yes"), QCoreApplication::translate("QGTrashSourceItem", "No")};
    QWidget *window = QGMainConsoleController::hasSharedMainConsoleController()
                          ? QGMainConsoleController::sharedMainConsoleController().window()
                          : nullptr;
    if (QCModalRunner::runAlert(alert, window) == 0)
        QGDataLayer::sharedDataLayer().emptyTrash();
}
