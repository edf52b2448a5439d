#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QAbstractListModel>
#include <QList>

// The transfers list beside the source list: one row per running or queued
// transfer, its document's name over its state ("Downloading...", "Queued
// for upload", ...) and its progress.
class QGTransfersListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ProxyRole = Qt::UserRole + 1;
    static constexpr int ProgressRole = Qt::UserRole + 2;

    explicit QGTransfersListModel(QObject *parent = nullptr);

    void setTransfers(const QList<QGDocProxyPtr> &transfers);
    QList<QGDocProxyPtr> transfers() const { return m_transfers; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<QGDocProxyPtr> m_transfers;
};
