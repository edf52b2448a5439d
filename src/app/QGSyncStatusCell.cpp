/*
 * Paints a row's transfer state as an image or a progress pie, and turns a click on a failed
 * transfer into an explanation. paint() looks up the row's document, takes the state number from
 * it or from the display value, and passes that number to drawStatus() along with the image for
 * the synced state. drawStatus() splits the number and goes on to drawImage() or drawProgress().
 * The delegate keeps no state of its own between calls, so a changed status shows at the next
 * repaint.
 */
#include "app/QGSyncStatusCell.h"

#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"
#include "interfacekit/QCProgressLevelIndicatorCell.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

QGSyncStatusCell::QGSyncStatusCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QGSyncStatusCell::~QGSyncStatusCell() = default;

// Virtual, and called by both paint() and drawWithFrame(), so a subclass can swap the synced image
// without touching the drawing.
QImage QGSyncStatusCell::syncedImage() const
{
    return QGConsoleImages::imageNamed(QStringLiteral("StatusCellSynced"));
}

QGDocProxyPtr QGSyncStatusCell::documentAtIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    return index.data(QGDisplayedDocsModel::ProxyRole).value<QGDocProxyPtr>();
}

double QGSyncStatusCell::statusValue(const QModelIndex &index)
{
    if (const QGDocProxyPtr document = documentAtIndex(index))
        return document->smartSyncStatus();
    bool ok = false;
    const double value = index.data(Qt::DisplayRole).toDouble(&ok);
    // A display value that is no number counts as 0.0, which drawStatus() shows as an empty cell.
    return ok ? value : 0.0;
}

bool QGSyncStatusCell::usesGoogleDocumentCell(const QGDataEntryDocBaseProxy *document)
{
    // A Google-format document other than a PDF: its export is never uploaded.
    return document && document->isKeptAsExport();
}

void QGSyncStatusCell::drawImage(QPainter *painter, const QImage &image, const QRectF &frame)
{
    if (!painter || image.isNull())
        return;
    // The size in logical pixels: a 32 x 32 image with a device pixel ratio of 2 is drawn 16 x 16,
    // and in a 20 x 20 frame at the origin it starts at (2, 2).
    const QSizeF size = image.deviceIndependentSize();
    const QRectF target(frame.center().x() - size.width() / 2.0, frame.center().y() - size.height() / 2.0,
                        size.width(), size.height());
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->drawImage(target, image);
    painter->restore();
}

void QGSyncStatusCell::drawProgress(QPainter *painter, double progress, const QRectF &frame, const QColor &color)
{
    // The progress cell's circle and pie, in a 16 x 16 square on the frame's centre.
    const QPointF center = frame.center();
    QCProgressLevelIndicatorCell::drawWithFrame(painter, QRectF(center.x() - 8.0, center.y() - 8.0, 16.0, 16.0),
                                                progress, color);
}

void QGSyncStatusCell::drawStatus(QPainter *painter, const QRectF &frame, double value, const QImage &syncedImage)
{
    if (!painter || !std::isfinite(value))
        return;
    // For example 3.25 splits into state 3 and progress 0.25. NaN and infinities are already
    // turned away, and the range check has to come before the int conversion below, which is
    // undefined for values an int can't hold.
    const double whole = std::trunc(value);
    const double fraction = value - whole;
    // Whole parts beyond an int's reach are no state either.
    if (whole < 0.0 || whole > 9.0)
        return;
    switch (int(whole)) {
    case 2:
    case 6:
        drawImage(painter, syncedImage, frame);
        break;
    case 3:
    case 7:
        drawProgress(painter, fraction, frame, progressColor());
        break;
    case 4:
    case 8: {
        QColor faint = progressColor();
        faint.setAlphaF(0.25);
        drawProgress(painter, fraction, frame, faint);
        break;
    }
    case 5:
    case 9:
        drawImage(painter, QGConsoleImages::imageNamed(QStringLiteral("StatusCellError")), frame);
        break;
    default:
        break;
    }
}

void QGSyncStatusCell::drawWithFrame(QPainter *painter, const QRectF &frame, double value) const
{
    drawStatus(painter, frame, value, syncedImage());
}

void QGSyncStatusCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QGDocProxyPtr document = documentAtIndex(index);
    const double value = document ? document->smartSyncStatus() : statusValue(index);
    // A null image makes drawImage() return at once, so a Google document in state 2 or 6 leaves
    // the cell empty while its pies and error image are drawn as usual.
    drawStatus(painter, option.rect, value, usesGoogleDocumentCell(document.data()) ? QImage() : syncedImage());
}

QSize QGSyncStatusCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(20, 20);
}

bool QGSyncStatusCell::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The click counts on release, and with the pointer still inside the cell. A document
        // without an error falls through to the default handling.
        const QGDocProxyPtr document = documentAtIndex(index);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint()) && document
            && !document->transferError().isNull()) {
            document->displaySyncError();
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *QGSyncStatusCell::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The status is shown, never typed.
    return nullptr;
}
