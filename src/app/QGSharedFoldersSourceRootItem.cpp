/*
 * Decides which folders head a tree in the shared folders section and gives its rows one common
 * empty menu.
 */
#include "app/QGSharedFoldersSourceRootItem.h"

#include "dataapi/GDataEntryDocBase.h"

#include <QMenu>

namespace {

// Filled by emptyMenu() on first use; becomes null by itself if the menu is deleted.
QPointer<QMenu> s_sharedFoldersMenu;

} // namespace

QGSharedFoldersSourceRootItem::QGSharedFoldersSourceRootItem(QObject *parent)
    : QGFolderSectionSourceItem("QGSharedFoldersSourceRootItem",
                                QT_TRANSLATE_NOOP("QGSharedFoldersSourceRootItem", "FOLDERS SHARED WITH ME"), parent)
{
}

QGSharedFoldersSourceRootItem::~QGSharedFoldersSourceRootItem() = default;

bool QGSharedFoldersSourceRootItem::headsSectionTree(const QGDocProxyPtr &folder) const
{
    const GDataEntryDocBasePtr entry = folder->representedObject();
    // A folder without an entry is refused before its parents are read.
    return entry && entry->parentLinks().isEmpty() && folder->isShared();
}

QMenu *QGSharedFoldersSourceRootItem::menuForEvent(const QPoint &)
{
    return emptyMenu(s_sharedFoldersMenu);
}
