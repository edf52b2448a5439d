#pragma once

#include "interfacekit/QCSourceGroupProtocol.h"

class QGItemsSourceRootItem;

// The source group of the category table: one root row, "ALL ITEMS".
class QGItemsSourceGroup : public QCSourceGroupProtocol {
    Q_OBJECT
public:
    explicit QGItemsSourceGroup(QObject *parent = nullptr);
    ~QGItemsSourceGroup() override;

    QGItemsSourceRootItem *rootItem() const { return m_rootItem; }
    QList<QObject *> rootItems() const override;
    void reloadData() override;

private:
    QGItemsSourceRootItem *m_rootItem = nullptr;
};
