/*
 * Draws a row of the transfer list and turns mouse clicks on its painted buttons into actions. The
 * buttons are not widgets: paint and editorEvent both compute them from the row rectangle with the
 * same static functions, so a change of layout there moves picture and click area together. The
 * rectangles build on each other from the right edge: cancel button, error button, text, progress
 * bar. The list model supplies the document and its progress, and tells whether a cancelled row is
 * being kept for a while. A click needs two events, and the press is remembered in m_pressedIndex
 * and m_pressedButton until the release.
 */
#include "app/QGTransferCollectionViewItem.h"

#include "app/QGConsoleImages.h"
#include "app/QGHudButtonCell.h"
#include "app/QGTransfersListModel.h"
#include "interfacekit/QCAttributedString.h"
#include "interfacekit/QCPainterPathExtensions.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kMargin = 6;
constexpr int kButtonSide = 18;
constexpr int kGap = 6;
constexpr int kProgressHeight = 6;

QFont transferSystemFont(int pixelSize, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QColor transferGrey(double level)
{
    return QColor::fromRgbF(level, level, level);
}

bool hasError(const QGDocProxyPtr &transfer)
{
    // A null transfer counts as having no error.
    return transfer && !transfer->transferError().isNull();
}

const QGTransfersListModel *listModel(const QModelIndex &index)
{
    // Null when the index belongs to another kind of model; paint then treats the row as not
    // cancelled.
    return qobject_cast<const QGTransfersListModel *>(index.model());
}

// Kept as an int in m_pressedButton, hence the casts in editorEvent.
enum class Button { None, Cancel, Error };

} // namespace

QGTransferCollectionViewItem::QGTransferCollectionViewItem(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QGTransferCollectionViewItem::~QGTransferCollectionViewItem() = default;

void QGTransferCollectionViewItem::displaySyncError(const QGDocProxyPtr &transfer)
{
    if (transfer)
        transfer->displaySyncError();
}

void QGTransferCollectionViewItem::cancelTransfer(const QGDocProxyPtr &transfer, QGTransfersListModel *model)
{
    if (!transfer)
        return;
    // The row stays for a while, so the click is seen to have done something.
    if (model)
        model->keepListed(transfer, CancelledRowLingerSeconds);
    transfer->removeTransfer();
}

QRect QGTransferCollectionViewItem::cancelButtonRect(const QRect &rowRect)
{
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the true edge.
    // In a row at 0,0 that is 300 wide and 40 high, the button starts at 300 - 6 - 18 = 276 and 11
    // from the top.
    return QRect(rowRect.right() + 1 - kMargin - kButtonSide, rowRect.top() + (rowRect.height() - kButtonSide) / 2,
                 kButtonSide, kButtonSide);
}

QRect QGTransferCollectionViewItem::errorButtonRect(const QRect &rowRect, bool hasError)
{
    // An empty rectangle contains no point, so editorEvent can test it without asking about the
    // error again.
    if (!hasError)
        return QRect();
    // Sits one button and one gap, 24 pixels, left of the cancel button: at 252 in a row 300 wide.
    return cancelButtonRect(rowRect).translated(-(kButtonSide + kGap), 0);
}

QRect QGTransferCollectionViewItem::textRect(const QRect &rowRect, bool hasError)
{
    // The cancel button's room stays reserved after it has vanished from a cancelled row, so the
    // text doesn't jump. In a row 300 wide the text is 276 - 6 - 6 = 264 wide, or 240 with the
    // error button. A very small row gives a size of 0, not a negative one.
    const int buttonsLeft = hasError ? errorButtonRect(rowRect, true).left() : cancelButtonRect(rowRect).left();
    const int right = buttonsLeft - kGap;
    return QRect(rowRect.left() + kMargin, rowRect.top() + 4, qMax(0, right - rowRect.left() - kMargin),
                 qMax(0, rowRect.height() - 8 - kProgressHeight - 3));
}

QRect QGTransferCollectionViewItem::progressRect(const QRect &rowRect, bool hasError)
{
    const QRect text = textRect(rowRect, hasError);
    // Placed from the row's bottom, 5 pixels above it, while the text's height is cut to match. In
    // a row 40 high the text ends at 4 + 23 = 27 and the bar runs from 29 to 35.
    return QRect(text.left(), rowRect.bottom() + 1 - 5 - kProgressHeight, text.width(), kProgressHeight);
}

void QGTransferCollectionViewItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const QGDocProxyPtr transfer = index.data(QGTransfersListModel::ProxyRole).value<QGDocProxyPtr>();
    if (!painter || !transfer)
        return;
    const QRect row = option.rect;
    const bool error = hasError(transfer);
    const QGTransfersListModel *model = listModel(index);
    // A kept row is drawn as cancelled whatever the document reports: its state text is replaced,
    // its bar is empty and its cancel button is left out.
    const bool cancelled = model && model->isKeptListed(transfer.data());
    painter->save();
    painter->setClipRect(row);
    painter->fillRect(row, Qt::white);
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), transferGrey(0.85));

    // The name over the state line.
    const QRect text = textRect(row, error);
    const QCAttributedString name = QCAttributedString::attributedString(transfer->name(), transferSystemFont(12, true),
                                                                         QColor(Qt::black), Qt::ElideMiddle,
                                                                         Qt::AlignLeft);
    const QString stateText = cancelled ? QCoreApplication::translate("QGTransferCollectionViewItem", "Cancelled")
                                        : transfer->syncStatusString();
    const QCAttributedString state = QCAttributedString::attributedString(stateText, transferSystemFont(11, false), transferGrey(0.4),
                                                                          Qt::ElideRight, Qt::AlignLeft);
    const double nameHeight = std::ceil(name.size().height());
    name.drawInRect(painter, QRectF(text.left(), text.top(), text.width(), nameHeight));
    state.drawInRect(painter, QRectF(text.left(), text.top() + nameHeight, text.width(),
                                     std::ceil(state.size().height())));

    // The progress of a running transfer; an empty track otherwise.
    const QRectF bar = QRectF(progressRect(row, error)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (bar.width() > 0.0) {
        painter->setRenderHint(QPainter::Antialiasing);
        const QPainterPath track = QCPainterPathExtensions::bezierPathWithRoundRectInRect(bar, bar.height() / 2.0);
        painter->fillPath(track, transferGrey(0.9));
        double progress = cancelled || !transfer->isRunningTransfer()
            ? 0.0 : index.data(QGTransfersListModel::ProgressRole).toDouble();
        // Must come before qBound, since a NaN compares false with both limits and can't be
        // clamped dependably.
        if (!std::isfinite(progress))
            progress = 0.0;
        progress = qBound(0.0, progress, 1.0);
        if (progress > 0.0) {
            // The filled part is never narrower than it is high, so its round ends keep their
            // shape. In a bar 263 wide and 5 high, a progress of 0.01 would give 2.63 and is
            // widened to 5, while 0.5 gives 131.5.
            const QRectF done(bar.left(), bar.top(), qMax(bar.height(), bar.width() * progress), bar.height());
            painter->fillPath(QCPainterPathExtensions::bezierPathWithRoundRectInRect(done, done.height() / 2.0),
                              QColor::fromRgbF(0.38, 0.55, 0.75));
        }
        // The outline is drawn after the fill, which would otherwise cover its inner half.
        painter->setPen(QPen(transferGrey(0.7), 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(track);
    }

    if (error) {
        const QRect button = errorButtonRect(row, true);
        QGHudButtonCell::drawBezelWithFrame(painter, QRectF(button));
        const QImage image = QGConsoleImages::imageNamed(QStringLiteral("StatusCellError"));
        // The size in logical pixels, so an image made for a high-resolution screen isn't drawn
        // enlarged.
        const QSizeF size = image.deviceIndependentSize();
        painter->drawImage(QRectF(button.center().x() + 0.5 - size.width() / 2.0,
                                  button.center().y() + 0.5 - size.height() / 2.0, size.width(), size.height()),
                           image);
    }
    if (!cancelled) {
        // A white cross over a black shadow, on the HUD bezel.
        const QRectF button(cancelButtonRect(row));
        QGHudButtonCell::drawBezelWithFrame(painter, button);
        const QPointF c = button.center();
        const double arm = 3.0;
        // The order matters: the black cross goes first, one pixel lower, and the white one then
        // covers all but its lower edge.
        for (const auto &[color, dy] : {std::pair{QColor(Qt::black), 1.0}, std::pair{QColor(Qt::white), 0.0}}) {
            painter->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(c.x() - arm, c.y() - arm + dy), QPointF(c.x() + arm, c.y() + arm + dy));
            painter->drawLine(QPointF(c.x() - arm, c.y() + arm + dy), QPointF(c.x() + arm, c.y() - arm + dy));
        }
    }
    painter->restore();
}

QSize QGTransferCollectionViewItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Follows the width offered by the view but doesn't go below 120; the height is the same for
    // every row.
    return QSize(qMax(120, option.rect.width()), RowHeight);
}

bool QGTransferCollectionViewItem::editorEvent(QEvent *event, QAbstractItemModel *model,
                                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QGDocProxyPtr transfer = index.data(QGTransfersListModel::ProxyRole).value<QGDocProxyPtr>();
    if (!transfer)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *list = qobject_cast<QGTransfersListModel *>(model);
    const bool cancelled = list && list->isKeptListed(transfer.data());
    auto buttonAt = [&](const QPoint &point) {
        // A cancelled row has no cancel button painted, so its place must not react either. This
        // also stops a second cancel while the row lingers.
        if (!cancelled && cancelButtonRect(option.rect).contains(point))
            return Button::Cancel;
        if (errorButtonRect(option.rect, hasError(transfer)).contains(point))
            return Button::Error;
        return Button::None;
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click event in place of the second press of two quick clicks. Without this
    // case the second release would find no press recorded and the click would be lost.
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Button button = mouse->button() == Qt::LeftButton ? buttonAt(mouse->position().toPoint()) : Button::None;
        // A press beside the buttons, or with another mouse button, goes on to the base class and
        // records nothing.
        if (button == Button::None)
            break;
        m_pressedIndex = index;
        m_pressedButton = int(button);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || m_pressedButton == int(Button::None))
            break;
        // The press is copied and cleared before anything else happens, so it is used up even when
        // the release misses, and the action starts with no press pending.
        const int pressed = m_pressedButton;
        const bool sameRow = m_pressedIndex == index;
        m_pressedButton = int(Button::None);
        m_pressedIndex = QPersistentModelIndex();
        // A click counts when it ends on the button it began on.
        if (!sameRow || int(buttonAt(mouse->position().toPoint())) != pressed)
            return true;
        if (pressed == int(Button::Cancel))
            cancelTransfer(transfer, qobject_cast<QGTransfersListModel *>(model));
        else
            displaySyncError(transfer);
        return true;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
