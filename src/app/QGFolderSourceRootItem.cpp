/*
 * Lists the user's own folders and takes documents out of a folder when they are dropped on the
 * section row. Both drag handlers go through editableOrigin(), so the conditions that offered a
 * Move during the drag are tested again at the drop, when the network or the folder may have
 * changed.
 */
#include "app/QGFolderSourceRootItem.h"

#include "app/QGMainConsoleController.h"
#include "app/QGPasteboardTypes.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGFolderEntryExtensions.h"

#include <QCoreApplication>

QGFolderSourceRootItem::QGFolderSourceRootItem(QObject *parent)
    : QGFolderSectionSourceItem("QGFolderSourceRootItem", QT_TRANSLATE_NOOP("QGFolderSourceRootItem", "MY FOLDERS"), parent)
{
}

QGFolderSourceRootItem::~QGFolderSourceRootItem() = default;

bool QGFolderSourceRootItem::headsSectionTree(const QGDocProxyPtr &folder) const
{
    // A shared folder gets no tree here even when it sits at the top level.
    return folder->isRootFolderProxy() && !folder->isShared();
}

QGFolderSourceItem::FolderEntryPtr QGFolderSourceRootItem::editableOrigin(const QMimeData *data)
{
    if (!networkIsUp() || QGPasteboard::docArray(data).isEmpty())
        return nullptr;
    // Two results can stop the drop: a null origin when the folder is not known, and the flag when
    // it may not be changed.
    bool refused = false;
    const QGDocProxyPtr origin = QGFolderSourceItem::originFolder(data, &refused);
    if (!origin || refused)
        return nullptr;
    // The cast gives null when the proxy represents something other than a folder entry, which
    // both callers treat as no origin.
    return std::dynamic_pointer_cast<GDataEntryFolderDoc>(origin->representedObject());
}

Qt::DropAction QGFolderSourceRootItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &)
{
    return editableOrigin(data) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool QGFolderSourceRootItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &)
{
    const QGFolderSourceItem::FolderEntryPtr origin = editableOrigin(data);
    if (!origin)
        return false;
    // An empty list ends here, before a removal is started or the panel is shown.
    const QList<QGDocProxyPtr> documents = draggedDocuments(data);
    if (documents.isEmpty())
        return false;
    QGFolderEntryExtensions::removeProxies(origin, documents);
    runOperationPanel(QCoreApplication::translate("QGFolderSourceRootItem", "Removing files from folder..."),
                      QCoreApplication::translate("QGFolderSourceRootItem", "Removing files from folder"),
                      QStringLiteral("removeDocumentRequest"), true);
    return true;
}

QMenu *QGFolderSourceRootItem::menuForEvent(const QPoint &)
{
    QGMainConsoleController *console = sharedConsole();
    return console ? console->sourceViewMenu() : nullptr;
}
