#include "app/QGFolderSourceRootItem.h"

#include "app/QGItemListSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGSourceListStyle.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCStringExtensions.h"
#include "interfacekit/QCSourceViewCell.h"

#include <QCoreApplication>

QGFolderSourceRootItem::QGFolderSourceRootItem(QObject *parent)
    : QCSourceItemProtocol(parent), m_sourceItemIdentifier(QCStringExtensions::uuid())
{
    setObjectName(QStringLiteral("MY FOLDERS"));
}

QGFolderSourceRootItem::~QGFolderSourceRootItem() = default;

QList<QObject *> QGFolderSourceRootItem::sourceViewChildren() const
{
    return QGFolderSourceItem::rowObjects(m_sourceViewChildren);
}

std::unique_ptr<QObject> QGFolderSourceRootItem::sourceViewCellForTableColumn(int)
{
    auto cell = std::make_unique<QCSourceViewCell>();
    cell->setRepresentedObject(this);
    return cell;
}

QCAttributedString QGFolderSourceRootItem::sourceViewText(bool) const
{
    return QGSourceListStyle::sectionTitle(QCoreApplication::translate("QGFolderSourceRootItem", "MY FOLDERS"));
}

QWidget *QGFolderSourceRootItem::contentView()
{
    return QGMainConsoleController::hasSharedMainConsoleController() ? QGMainConsoleController::sharedMainConsoleController().docsView()
                                                                    : nullptr;
}

QWidget *QGFolderSourceRootItem::sidebarView()
{
    return QGMainConsoleController::hasSharedMainConsoleController()
               ? QGMainConsoleController::sharedMainConsoleController().docSidebarHostView()
               : nullptr;
}

QGFolderSourceItem::FolderEntryPtr QGFolderSourceRootItem::editableOrigin(const QMimeData *data)
{
    if (!QGItemListSourceItem::networkIsUp() || QGPasteboard::docArray(data).isEmpty())
        return nullptr;
    bool refused = false;
    const QGDocProxyPtr origin = QGFolderSourceItem::originFolder(data, &refused);
    if (!origin || refused)
        return nullptr;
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
    const QList<QGDocProxyPtr> documents = QGItemListSourceItem::draggedDocuments(data);
    if (documents.isEmpty())
        return false;
    QGFolderEntryExtensions::removeProxies(origin, documents);
    QGItemListSourceItem::runOperationPanel(QCoreApplication::translate("QGFolderSourceRootItem", "Removing files from folder..."),
                                            QCoreApplication::translate("QGFolderSourceRootItem", "Removing files from folder"),
                                            QStringLiteral("removeDocumentRequest"), true);
    return true;
}

void QGFolderSourceRootItem::reloadData()
{
    QList<QGDocProxyPtr> folders;
    for (const QGDocProxyPtr &folder : QGDataLayer::sharedDataLayer().allFolderProxies()) {
        if (folder->isRootFolderProxy() && !folder->isShared() && !folder->isDeleted())
            folders.append(folder);
    }
    const QList<QPointer<QGFolderSourceItem>> rows =
        QGFolderSourceItem::reloadedRows(m_sourceViewChildren, QGFolderSourceItem::sortedByName(folders), this);
    if (rows == m_sourceViewChildren)
        return;
    m_sourceViewChildren = rows;
    emit sourceViewChildrenChanged();
}
