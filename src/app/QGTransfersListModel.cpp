/*
 * Merges the transfers last set with rows kept listed after they are gone, and shows the result as
 * m_rows. setTransfers() rebuilds the rows, then either resets the model or reports changed data.
 * keepListed() enters a shown row in m_lingering under a ticket and starts a wait; lingerEnded()
 * ends the hold if that ticket is still the latest. To outlive its transfer, a row must be entered
 * before the setTransfers() call that drops it, since keepListed() ignores a transfer that is not
 * shown.
 */
#include "app/QGTransfersListModel.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

QGTransfersListModel::LingerScheduler &lingerScheduler()
{
    // One scheduler shared by all models, made on first use; it starts empty, which selects the
    // timer in keepListed().
    static QGTransfersListModel::LingerScheduler scheduler;
    return scheduler;
}

} // namespace

QGTransfersListModel::QGTransfersListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QGTransfersListModel::~QGTransfersListModel() = default;

void QGTransfersListModel::setLingerScheduler(LingerScheduler scheduler)
{
    lingerScheduler() = std::move(scheduler);
}

QList<QGDocProxyPtr> QGTransfersListModel::rowsFor(const QList<QGDocProxyPtr> &transfers) const
{
    QList<QGDocProxyPtr> rows = transfers;
    // A kept row the transfers dropped stays where it was shown, as near as
    // the new list allows.
    for (int oldRow = 0; oldRow < m_rows.size(); ++oldRow) {
        const QGDocProxyPtr &kept = m_rows.at(oldRow);
        // With A, B, C shown and B kept, a new list of A, C gives A, B, C again. An empty new list
        // puts B at row 0, as qMin(1, 0) is 0.
        if (!m_lingering.contains(kept.data()) || rows.contains(kept))
            continue;
        rows.insert(qMin(oldRow, int(rows.size())), kept);
    }
    return rows;
}

void QGTransfersListModel::setTransfers(const QList<QGDocProxyPtr> &transfers)
{
    const QList<QGDocProxyPtr> rows = rowsFor(transfers);
    // Stored even when the rows come out the same, because lingerEnded() looks here to decide
    // whether a row may go.
    m_transfers = transfers;
    if (rows == m_rows) {
        // Same rows: only their states and progress may have moved.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QGDocProxyPtr QGTransfersListModel::transferAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QGDocProxyPtr();
}

void QGTransfersListModel::keepListed(const QGDocProxyPtr &transfer, double seconds)
{
    if (!transfer || !m_rows.contains(transfer))
        return;
    // A later wait replaces an earlier one: only the latest ticket ends it.
    const quint64 ticket = m_nextTicket++;
    const QGDataEntryDocBaseProxy *key = transfer.data();
    m_lingering.insert(key, ticket);
    // The row holds the proxy alive for as long as it is listed; the wait
    // only needs to name it.
    QPointer<QGTransfersListModel> self(this);
    auto fire = [self, key, ticket] {
        if (self)
            self->lingerEnded(key, ticket);
    };
    if (lingerScheduler()) {
        lingerScheduler()(this, seconds, fire);
        return;
    }
    // A wait that is negative or not finite ends at once; a fraction of a millisecond is rounded
    // up, so the row never goes early.
    const double msec = std::isfinite(seconds) ? qMax(0.0, seconds * 1000.0) : 0.0;
    QTimer::singleShot(int(std::ceil(msec)), this, fire);
}

bool QGTransfersListModel::isKeptListed(const QGDataEntryDocBaseProxy *transfer) const
{
    return m_lingering.contains(transfer);
}

void QGTransfersListModel::lingerEnded(const QGDataEntryDocBaseProxy *transfer, quint64 ticket)
{
    const auto it = m_lingering.constFind(transfer);
    // If ticket 1 was replaced by ticket 2, the first wait finds 2 here and leaves the row alone.
    if (it == m_lingering.constEnd() || it.value() != ticket)
        return;
    m_lingering.erase(it);
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).data() != transfer)
            continue;
        // Still among the transfers: the row stays and has merely lost its hold, so the next
        // setTransfers() without it drops it.
        if (m_transfers.contains(m_rows.at(row)))
            return;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        endRemoveRows();
        return;
    }
}

int QGTransfersListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QGTransfersListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QGDocProxyPtr &transfer = m_rows.at(index.row());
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
