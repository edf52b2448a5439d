/*
 * Turns a drop of documents into one batch request to hide them, after offering a Link during the
 * drag.
 */
#include "app/QGHiddenSourceItem.h"

#include <QCoreApplication>

#include <algorithm>

Qt::DropAction QGHiddenSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    const QList<QGDocProxyPtr> documents = draggedDocumentsWhileOnline(data);
    // One eligible document is enough: with one visible and one already hidden, the drag is
    // accepted and the drop passes both on. An empty list gives false, so the drag is ignored.
    const bool anyToHide = std::any_of(documents.cbegin(), documents.cend(),
                                       [](const QGDocProxyPtr &d) { return !d->isHidden() && !d->isDeleted(); });
    return anyToHide ? Qt::LinkAction : Qt::IgnoreAction;
}

bool QGHiddenSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    const QList<QGDocProxyPtr> documents = draggedDocumentsWhileOnline(data);
    if (documents.isEmpty())
        return false;
    QGDataEntryDocBaseProxy::setIsHiddenProxies(true, documents, nullptr);
    runOperationPanel(QCoreApplication::translate("QGHiddenSourceItem", "Hiding files..."),
                      QCoreApplication::translate("QGHiddenSourceItem", "Hiding files"), QStringLiteral("hideRequest"), true);
    return true;
}
