#include "app/QGTransfersListModel.h"

QGTransfersListModel::QGTransfersListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void QGTransfersListModel::setTransfers(const QList<QGDocProxyPtr> &transfers)
{
    if (transfers == m_transfers) {
        // Same transfers: only their states and progress may have moved.
        if (!m_transfers.isEmpty())
            emit dataChanged(index(0), index(int(m_transfers.size()) - 1));
        return;
    }
    beginResetModel();
    m_transfers = transfers;
    endResetModel();
}

int QGTransfersListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_transfers.size());
}

QVariant QGTransfersListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_transfers.size())
        return {};
    const QGDocProxyPtr &transfer = m_transfers.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1\n%2").arg(transfer->name(), transfer->syncStatusString());
    case Qt::ToolTipRole:
        return transfer->name();
    case ProxyRole:
        return QVariant::fromValue(transfer);
    case ProgressRole:
        return transfer->transferProgress();
    default:
        return {};
    }
}
