/*
 * Reads the pointer's position, through the widget's screen when it has one, and opens the menu
 * there.
 */
#include "interfacekit/QCMenuExtensions.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

void QCMenuExtensions::showMenuForCurrentEvent(QMenu *menu, QObject *object)
{
    if (!menu)
        return;
    auto *view = qobject_cast<QWidget *>(object);
    const QPoint where = view && view->screen() ? QCursor::pos(view->screen()) : QCursor::pos();
    menu->popup(where);
}
