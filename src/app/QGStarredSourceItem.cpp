/*
 * Both drag handlers work on the list draggedDocumentsWhileOnline() returns: accepting a drag asks
 * whether a document in it is still unstarred, and dropping stars the whole list at once.
 */
#include "app/QGStarredSourceItem.h"

#include <algorithm>

Qt::DropAction QGStarredSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    const QList<QGDocProxyPtr> documents = draggedDocumentsWhileOnline(data);
    const bool anyUnstarred = std::any_of(documents.cbegin(), documents.cend(), [](const QGDocProxyPtr &d) { return !d->isStarred(); });
    // An empty list is refused too, since any_of over nothing is false.
    return anyUnstarred ? Qt::LinkAction : Qt::IgnoreAction;
}

bool QGStarredSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    const QList<QGDocProxyPtr> documents = draggedDocumentsWhileOnline(data);
    if (documents.isEmpty())
        return false;
    QGDataEntryDocBaseProxy::setIsStarredProxies(true, documents, nullptr);
    return true;
}
