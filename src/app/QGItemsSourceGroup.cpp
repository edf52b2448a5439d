/*
 * Exposes the category root row as a source group; the row is the group's QObject child and is
 * deleted with it.
 */
#include "app/QGItemsSourceGroup.h"

#include "app/QGItemsSourceRootItem.h"

QGItemsSourceGroup::QGItemsSourceGroup(QObject *parent)
    : QCSourceGroupProtocol(parent), m_rootItem(new QGItemsSourceRootItem(this))
{
}

QGItemsSourceGroup::~QGItemsSourceGroup() = default;

QList<QObject *> QGItemsSourceGroup::rootItems() const
{
    return {m_rootItem};
}

void QGItemsSourceGroup::reloadData()
{
    m_rootItem->reloadData();
}
