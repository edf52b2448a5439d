#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "interfacekit/QCProgressLevelIndicatorCell.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

// The transfer-status column of the document table. The cell's value v
// carries the state in its whole part n and a progress in its fraction f:
// n = 2 or 6 shows the synced image, 3 or 7 a dark grey progress pie of f,
// 4 or 8 the same pie faint (queued), 5 or 9 the error image, anything else
// nothing. The value is the row document's smartSyncStatus() (the model's
// ProxyRole), or the index's display value when the row has no document.
// A document in a Google format other than a PDF is drawn as a
// QGGoogleDocSyncStatusCell (no synced image: its export is never uploaded).
// A primary click in the cell of a document with a transfer error explains
// the error (displaySyncError).
class QGSyncStatusCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QGSyncStatusCell(QObject *parent = nullptr);
    ~QGSyncStatusCell() override;

    // "StatusCellSynced"; none for Google documents.
    virtual QImage syncedImage() const;

    // The status value of the cell at `index`.
    static double statusValue(const QModelIndex &index);
    static QGDocProxyPtr documentAtIndex(const QModelIndex &index);
    // The document is drawn with the Google-document cell's look.
    static bool usesGoogleDocumentCell(const QGDataEntryDocBaseProxy *document);

    // Draws the state encoded in `value` centred in `frame`.
    static void drawStatus(QPainter *painter, const QRectF &frame, double value, const QImage &syncedImage);
    // The image at its own size centred on the frame; nothing for a null one.
    static void drawImage(QPainter *painter, const QImage &image, const QRectF &frame);
    // A 15 x 15 circle centred on the frame, stroked, with the progress pie
    // filled in it, both in `color`.
    static void drawProgress(QPainter *painter, double progress, const QRectF &frame, const QColor &color);
    static QColor progressColor() { return QCProgressLevelIndicatorCell::darkGrayColor(); }

    // This cell's drawing for `value` (its own synced image).
    void drawWithFrame(QPainter *painter, const QRectF &frame, double value) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
