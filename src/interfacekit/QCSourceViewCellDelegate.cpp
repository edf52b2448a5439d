/*
 * Paints source list rows by asking the controller for the cell of each index's item, letting that
 * cell draw its contents and adding a spinner on top where the cell shows one. Painting is also
 * what registers a row for animation: paint() adds it to m_spinnerRows and starts the timer. Each
 * tick then advances the phase shared by the spinners, drops rows that no longer spin or show, and
 * repaints just the spinner areas of the rest. When no row is left the timer stops, and the next
 * paint of a spinning row starts it again.
 */
#include "interfacekit/QCSourceViewCellDelegate.h"

#include "interfacekit/CTGradient.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewController.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QRectF delegateIntegralRect(const QRectF &rect)
{
    if (rect.width() <= 0.0 || rect.height() <= 0.0)
        return QRectF();
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

QCSourceViewCellDelegate::QCSourceViewCellDelegate(QCSourceViewController *controller, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(controller), m_spinnerTimer(new QTimer(this))
{
    m_spinnerTimer->setInterval(SpinnerIntervalMs);
    connect(m_spinnerTimer, &QTimer::timeout, this, &QCSourceViewCellDelegate::advanceSpinners);
}

QCSourceViewCellDelegate::~QCSourceViewCellDelegate() = default;

QCSourceViewController *QCSourceViewCellDelegate::controller() const
{
    return m_controller.data();
}

// Prefers the view last painted for. Before the first paint, or once that view is destroyed and
// the QPointer reads null, the controller's view stands in.
QAbstractItemView *QCSourceViewCellDelegate::view() const
{
    if (m_view)
        return m_view.data();
    return m_controller ? m_controller->sourceView() : nullptr;
}

void QCSourceViewCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (!painter || !m_controller)
        return;
    // The option hands out a const widget, but the timer tick later has to call update() on the
    // view's viewport, hence the cast.
    if (auto *itemView = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget)))
        m_view = itemView;
    // Use the cell within this call and don't store it: for an item without an identifier, the
    // controller replaces it at its next such request.
    QCSourceViewCell *cell = m_controller->cellForItem(QCSourceViewController::itemForIndex(index));
    if (!cell)
        return;

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The source view draws the selection across its whole row itself.
    if (selected && !qobject_cast<const QCSourceView *>(option.widget)) {
        const QWidget *widget = option.widget;
        const bool emphasized = widget && widget->hasFocus() && widget->isActiveWindow();
        drawSelectionBackground(painter, option.rect, emphasized);
    }
    const QRectF cellFrame(option.rect);
    cell->drawInteriorWithFrame(painter, cellFrame, selected);

    // A persistent index follows its row through insertions and removals, and turns invalid when
    // the row goes, which advanceSpinners() checks.
    const QPersistentModelIndex row(index);
    if (!cell->showProgressIndicator()) {
        m_spinnerRows.removeAll(row);
        return;
    }
    const QColor color = selected ? QColor(Qt::white) : QColor::fromRgbF(0.25f, 0.25f, 0.25f);
    drawSpinner(painter, spinnerFrameForRow(cellFrame), m_spinnerPhase, color);
    // The repaint asked for by each tick comes back through here, so a row already listed must not
    // be added again.
    if (!m_spinnerRows.contains(row))
        m_spinnerRows.append(row);
    // Starting a running timer would restart its interval, and frequent paints could then keep
    // putting off the tick.
    if (!m_spinnerTimer->isActive())
        m_spinnerTimer->start();
}

QSize QCSourceViewCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_controller) {
        const double height = m_controller->rowHeightForItem(QCSourceViewController::itemForIndex(index));
        // Rounded up so a fractional height isn't cut: 17.2 gives 18. A negative height becomes 0.
        size.setHeight(std::max(0, int(std::ceil(height))));
    }
    return size;
}

void QCSourceViewCellDelegate::drawSelectionBackground(QPainter *painter, const QRectF &rect, bool emphasized)
{
    if (!painter || rect.isEmpty())
        return;
    QColor top;
    QColor bottom;
    QColor frame;
    if (emphasized) {
        top = QColor::fromRgbF(0.411f, 0.585f, 0.751f);
        bottom = QColor::fromRgbF(0.349f, 0.525f, 0.692f);
        frame = QColor::fromRgbF(0.445f, 0.602f, 0.752f);
    } else {
        top = QColor::fromRgbF(0.706f, 0.706f, 0.706f);
        bottom = QColor::fromRgbF(0.608f, 0.608f, 0.608f);
        frame = QColor::fromRgbF(0.667f, 0.667f, 0.667f);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // 270 degrees: from the top of the row down.
    CTGradient::gradientWithBeginningColor(top, bottom).fillRect(painter, rect, 270.0);
    painter->setPen(QPen(frame, 1.0));
    painter->setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the one-pixel frame stays inside the row rather than
    // straddling its edge.
    painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void QCSourceViewCellDelegate::drawSpinner(QPainter *painter, const QRectF &frame, int phase, const QColor &color)
{
    if (!painter || frame.width() <= 0.0 || frame.height() <= 0.0)
        return;
    // A 16 by 16 frame gives radius 8, spokes starting 3.6 from the center and 1.6 wide. Tiny
    // frames keep spokes at least 1 wide.
    const double radius = std::min(frame.width(), frame.height()) * 0.5;
    const double inner = radius * 0.45;
    const double spokeWidth = std::max(1.0, radius * 0.2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(frame.center());
    for (int spoke = 0; spoke < SpinnerSpokes; ++spoke) {
        // The spoke at `phase` is the darkest; the ones behind it fade.
        const int age = ((phase - spoke) % SpinnerSpokes + SpinnerSpokes) % SpinnerSpokes;
        QColor shade = color;
        // Age 0 keeps the full alpha and age 11 a quarter of it. At phase 2, spoke 3 has
        // difference -1, which the double modulo turns into 11, the faintest.
        shade.setAlphaF(float(color.alphaF() * (1.0 - 0.75 * age / double(SpinnerSpokes - 1))));
        QPen pen(shade, spokeWidth, Qt::SolidLine, Qt::RoundCap);
        painter->setPen(pen);
        // The quarter turn back puts spoke 0 at the top; as y grows downward, later spokes follow
        // clockwise.
        const double angle = spoke * 2.0 * M_PI / SpinnerSpokes - M_PI_2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The outer end stops half a spoke width short, leaving room for the round cap within the
        // radius.
        painter->drawLine(direction * inner, direction * (radius - spokeWidth * 0.5));
    }
    painter->restore();
}

// Depends on the row rectangle alone, not on the cell's title or image. Both paint() and
// advanceSpinners() use it, so the area repainted matches the area drawn.
QRectF QCSourceViewCellDelegate::spinnerFrameForRow(const QRectF &rowRect)
{
    QCSourceViewCell::FrameInputs inputs;
    inputs.cellFrame = rowRect;
    return delegateIntegralRect(QCSourceViewCell::framesForCell(inputs).progressIndicator);
}

bool QCSourceViewCellDelegate::isAnimatingSpinners() const
{
    return m_spinnerTimer->isActive();
}

int QCSourceViewCellDelegate::spinnerPhase() const
{
    return m_spinnerPhase;
}

void QCSourceViewCellDelegate::advanceSpinners()
{
    m_spinnerPhase = (m_spinnerPhase + 1) % SpinnerSpokes;
    QAbstractItemView *itemView = view();
    QRegion dirty;
    // The list is rebuilt rather than edited, since it can't be changed while the loop walks it.
    QList<QPersistentModelIndex> stillSpinning;
    for (const QPersistentModelIndex &row : std::as_const(m_spinnerRows)) {
        if (!row.isValid() || !m_controller)
            continue;
        QCSourceViewCell *cell = m_controller->cellForItem(QCSourceViewController::itemForIndex(row));
        if (!cell || !cell->showProgressIndicator())
            continue;
        if (itemView) {
            // A row scrolled away, hidden in a collapsed group or in a hidden
            // view spins again when it is painted again.
            const QRect rect = itemView->visualRect(row);
            if (!itemView->isVisible() || rect.isEmpty() || !rect.intersects(itemView->viewport()->rect()))
                continue;
            // One extra pixel on each side covers antialiased edges.
            dirty += spinnerFrameForRow(QRectF(rect)).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        stillSpinning.append(row);
    }
    m_spinnerRows = stillSpinning;
    if (m_spinnerRows.isEmpty()) {
        m_spinnerTimer->stop();
        return;
    }
    if (itemView && !dirty.isEmpty())
        itemView->viewport()->update(dirty);
}
