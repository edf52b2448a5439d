#include "app/QGStarredSourceItem.h"

#include <algorithm>

Qt::DropAction QGStarredSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    if (!networkIsUp())
        return Qt::IgnoreAction;
    const QList<QGDocProxyPtr> documents = draggedDocuments(data);
    const bool anyUnstarred = std::any_of(documents.cbegin(), documents.cend(), [](const QGDocProxyPtr &d) { return !d->isStarred(); });
    return anyUnstarred ? Qt::LinkAction : Qt::IgnoreAction;
}

bool QGStarredSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    if (!networkIsUp())
        return false;
    const QList<QGDocProxyPtr> documents = draggedDocuments(data);
    if (documents.isEmpty())
        return false;
    QGDataEntryDocBaseProxy::setIsStarredProxies(true, documents, nullptr);
    return true;
}
