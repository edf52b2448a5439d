/*
 * Turns drops on the row into trashing and offers a menu that empties the trash. Both drag
 * handlers ask draggedDocumentsWhileOnline(), so a drop is checked anew and does not rely on the
 * answer given during the drag. The menu is built once and kept, while the state of its action is
 * worked out through validateMenuItem() both when the menu is requested and when it is about to
 * show.
 */
#include "app/QGTrashSourceItem.h"

#include "app/QGMainConsoleController.h"
#include "datalayer/QGDataLayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>

QGTrashSourceItem::~QGTrashSourceItem()
{
    // The menu is created without a parent, so it has to be deleted here; the guarded pointer is
    // null if no menu was ever requested.
    delete m_menu.data();
}

Qt::DropAction QGTrashSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    return draggedDocumentsWhileOnline(data).isEmpty() ? Qt::IgnoreAction : Qt::MoveAction;
}

bool QGTrashSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    const QList<QGDocProxyPtr> documents = draggedDocumentsWhileOnline(data);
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
    if (QGMainConsoleController::isEmptyingTrash())
        return false;
    const QGMainConsoleController *console = sharedConsole();
    // Without a console there is nothing to ask about the trash's contents, so the action stays
    // off.
    return console && console->hasTrashedDocuments();
}

void QGTrashSourceItem::emptyTrash()
{
    QGMainConsoleController *console = sharedConsole();
    QGMainConsoleController::askAndEmptyTrash(console ? console->window() : nullptr);
}
