/*
 * Builds the fixed list of folder rows once, in display order, and passes every reload on to them.
 */
#include "app/QGFoldersSourceGroup.h"

#include "app/QGFolderSourceRootItem.h"
#include "app/QGSharedFoldersSourceRootItem.h"
#include "app/QGSpacerSourceItem.h"

QGFoldersSourceGroup::QGFoldersSourceGroup(QObject *parent)
    : QCSourceGroupProtocol(parent),
      m_folderRootItem(new QGFolderSourceRootItem(this)),
      m_sharedFoldersRootItem(new QGSharedFoldersSourceRootItem(this))
{
    // Each row has the group as its QObject parent, so the list only points at them.
    m_rootItems = {new QGSpacerSourceItem(5.0, this), m_folderRootItem, new QGSpacerSourceItem(5.0, this), m_sharedFoldersRootItem};
}

QGFoldersSourceGroup::~QGFoldersSourceGroup() = default;

void QGFoldersSourceGroup::reloadData()
{
    for (QObject *item : std::as_const(m_rootItems)) {
        // An object that yields no source item is skipped.
        if (QCSourceItemProtocol *row = qcSourceItem(item))
            row->reloadData();
    }
}
