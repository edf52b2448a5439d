#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>

// The transfers list beside the source list: one row per running or queued
// transfer, its document's name over its state ("Downloading...", "Queued
// for upload", ...) and its progress.
//
// A row can be kept listed for a while after the list of transfers stops
// holding it (a cancelled transfer stays in view for a few seconds): such a
// row keeps its place among the others and goes once its time has passed.
class QGTransfersListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ProxyRole = Qt::UserRole + 1;
    static constexpr int ProgressRole = Qt::UserRole + 2;

    // Runs `fire` once after `seconds`, unless `context` is destroyed first.
    using LingerScheduler = std::function<void(QObject *context, double seconds, std::function<void()> fire)>;

    explicit QGTransfersListModel(QObject *parent = nullptr);
    ~QGTransfersListModel() override;

    // The transfers to list (rows kept listed stay as well).
    void setTransfers(const QList<QGDocProxyPtr> &transfers);
    // The transfers last set.
    QList<QGDocProxyPtr> transfers() const { return m_transfers; }
    // The rows shown: the transfers and the rows kept listed.
    QList<QGDocProxyPtr> displayedTransfers() const { return m_rows; }
    QGDocProxyPtr transferAtRow(int row) const;

    // Keeps the row of `transfer` listed for at least `seconds` from now,
    // even when the transfers no longer hold it. A transfer not shown now
    // gets no row.
    void keepListed(const QGDocProxyPtr &transfer, double seconds);
    bool isKeptListed(const QGDataEntryDocBaseProxy *transfer) const;

    // Replaces how the waits of keepListed() are timed (tests fire them at
    // will); an empty scheduler goes back to a single-shot timer.
    static void setLingerScheduler(LingerScheduler scheduler);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void lingerEnded(const QGDataEntryDocBaseProxy *transfer, quint64 ticket);
    QList<QGDocProxyPtr> rowsFor(const QList<QGDocProxyPtr> &transfers) const;

    QList<QGDocProxyPtr> m_transfers;
    QList<QGDocProxyPtr> m_rows;
    // Kept-listed transfers with the ticket of their latest wait.
    QHash<const QGDataEntryDocBaseProxy *, quint64> m_lingering;
    quint64 m_nextTicket = 1;
};
