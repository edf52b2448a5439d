#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

class QGTransfersListModel;

// One row of the transfers list (a list view over QGTransfersListModel):
// the document's name over its state line and a progress bar, a small HUD
// cancel button at the right and, for a transfer that failed, an error
// button left of it that explains the error. Cancelling removes the
// transfer and keeps its row listed for at least five more seconds.
class QGTransferCollectionViewItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    // How long a cancelled transfer's row stays listed at least.
    static constexpr double CancelledRowLingerSeconds = 5.0;
    static constexpr int RowHeight = 48;

    explicit QGTransferCollectionViewItem(QObject *parent = nullptr);
    ~QGTransferCollectionViewItem() override;

    static bool canCancelTransfer() { return true; }
    // Explains the transfer's error to the user.
    static void displaySyncError(const QGDocProxyPtr &transfer);
    // Asks the transfer to stop (removeTransfer) and has `model` keep its row
    // listed for CancelledRowLingerSeconds.
    static void cancelTransfer(const QGDocProxyPtr &transfer, QGTransfersListModel *model);

    // Where the parts of a row lie in the row's rectangle.
    static QRect cancelButtonRect(const QRect &rowRect);
    // Empty unless the transfer has an error.
    static QRect errorButtonRect(const QRect &rowRect, bool hasError);
    static QRect textRect(const QRect &rowRect, bool hasError);
    static QRect progressRect(const QRect &rowRect, bool hasError);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // The button the primary button went down on, until it is released.
    QPersistentModelIndex m_pressedIndex;
    int m_pressedButton = 0;
};
