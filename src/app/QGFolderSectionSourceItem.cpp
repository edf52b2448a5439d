/*
 * Fills a section row with one row per top folder: reloadData filters the data layer's folders
 * through the subclass's headsSectionTree, sorts them, and lets QGFolderSourceItem reuse or create
 * the rows.
 */
#include "app/QGFolderSectionSourceItem.h"

#include "app/QGSourceListStyle.h"
#include "datalayer/QGDataLayer.h"

#include <QCoreApplication>

QGFolderSectionSourceItem::QGFolderSectionSourceItem(const char *context, const char *title, QObject *parent)
    : QGSourceItem(parent), m_context(context), m_title(title)
{
    setObjectName(QString::fromUtf8(title));
}

QGFolderSectionSourceItem::~QGFolderSectionSourceItem() = default;

QCAttributedString QGFolderSectionSourceItem::sourceViewText(bool) const
{
    return QGSourceListStyle::sectionTitle(QCoreApplication::translate(m_context, m_title));
}

void QGFolderSectionSourceItem::reloadData()
{
    QList<QGDocProxyPtr> folders;
    for (const QGDocProxyPtr &folder : QGDataLayer::sharedDataLayer().allFolderProxies()) {
        if (!folder->isDeleted() && headsSectionTree(folder))
            folders.append(folder);
    }
    const QList<QPointer<QGFolderSourceItem>> rows =
        QGFolderSourceItem::reloadedRows(m_sourceViewChildren, QGFolderSourceItem::sortedByName(folders), this);
    // Compares row pointers, not contents. A change deeper in a tree is announced by the folder
    // row it belongs to.
    if (rows == m_sourceViewChildren)
        return;
    m_sourceViewChildren = rows;
    emit sourceViewChildrenChanged();
}
