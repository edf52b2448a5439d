#include "app/QGSharedFoldersSourceRootItem.h"

#include "app/QGItemListSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGSourceListStyle.h"
#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCStringExtensions.h"
#include "interfacekit/QCSourceViewCell.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

QPointer<QMenu> s_sharedFoldersMenu;

} // namespace

QGSharedFoldersSourceRootItem::QGSharedFoldersSourceRootItem(QObject *parent)
    : QCSourceItemProtocol(parent), m_sourceItemIdentifier(QCStringExtensions::uuid())
{
    setObjectName(QStringLiteral("FOLDERS SHARED WITH ME"));
}

QGSharedFoldersSourceRootItem::~QGSharedFoldersSourceRootItem() = default;

QList<QObject *> QGSharedFoldersSourceRootItem::sourceViewChildren() const
{
    return QGFolderSourceItem::rowObjects(m_sourceViewChildren);
}

std::unique_ptr<QObject> QGSharedFoldersSourceRootItem::sourceViewCellForTableColumn(int)
{
    auto cell = std::make_unique<QCSourceViewCell>();
    cell->setRepresentedObject(this);
    return cell;
}

QCAttributedString QGSharedFoldersSourceRootItem::sourceViewText(bool) const
{
    return QGSourceListStyle::sectionTitle(QCoreApplication::translate("QGSharedFoldersSourceRootItem", "FOLDERS SHARED WITH ME"));
}

QWidget *QGSharedFoldersSourceRootItem::contentView()
{
    return QGMainConsoleController::hasSharedMainConsoleController() ? QGMainConsoleController::sharedMainConsoleController().docsView()
                                                                    : nullptr;
}

QWidget *QGSharedFoldersSourceRootItem::sidebarView()
{
    return QGMainConsoleController::hasSharedMainConsoleController()
               ? QGMainConsoleController::sharedMainConsoleController().docSidebarHostView()
               : nullptr;
}

void QGSharedFoldersSourceRootItem::reloadData()
{
    QList<QGDocProxyPtr> folders;
    for (const QGDocProxyPtr &folder : QGDataLayer::sharedDataLayer().allFolderProxies()) {
        const GDataEntryDocBasePtr entry = folder->representedObject();
        if (entry && entry->parentLinks().isEmpty() && folder->isShared() && !folder->isDeleted())
            folders.append(folder);
    }
    const QList<QPointer<QGFolderSourceItem>> rows =
        QGFolderSourceItem::reloadedRows(m_sourceViewChildren, QGFolderSourceItem::sortedByName(folders), this);
    if (rows == m_sourceViewChildren)
        return;
    m_sourceViewChildren = rows;
    emit sourceViewChildrenChanged();
}

QMenu *QGSharedFoldersSourceRootItem::menuForEvent(const QPoint &)
{
    return QGItemListSourceItem::emptyMenu(s_sharedFoldersMenu);
}
