/*
 * Lets the pointer preview and choose a star rating. The cell holds the value being shown, while
 * the chosen one is kept apart, so a preview can be undone when the pointer leaves. Moves change
 * only the shown value; a press copies it into the chosen one and then signals.
 */
#include "interfacekit/PWLevelIndicator.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

PWLevelIndicator::PWLevelIndicator(QWidget *parent)
    : QWidget(parent)
    , m_cell(PWLevelIndicatorCell::ratingCell())
{
    // Moves are followed without a button held, for the preview.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PWLevelIndicator::~PWLevelIndicator() = default;

void PWLevelIndicator::setFloatValue(double value)
{
    // Clamped before comparing, so 7 while 5 is shown causes no repaint.
    const double shown = PWLevelIndicatorCell::clampedValue(value);
    if (shown == m_cell.floatValue())
        return;
    m_cell.setFloatValue(shown);
    update();
}

void PWLevelIndicator::setChosenFloatValue(double value)
{
    m_chosenFloatValue = PWLevelIndicatorCell::clampedValue(value);
    setFloatValue(m_chosenFloatValue);
}

std::optional<double> PWLevelIndicator::previewValueAt(const QPointF &position) const
{
    const double x = position.x();
    const double y = position.y();
    // Written as a negated "inside" test so that a NaN coordinate also gives nothing. A width of 0
    // fails it too, which keeps the division below from dividing by zero.
    if (!(x > 0.0 && y > 0.0 && x < width() && y < height()))
        return std::nullopt;
    return PWLevelIndicatorCell::kStarCount * x / width();
}

QSize PWLevelIndicator::sizeHint() const
{
    const QSizeF size = m_cell.cellSize();
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize PWLevelIndicator::minimumSizeHint() const
{
    return sizeHint();
}

void PWLevelIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_cell.drawWithFrame(&painter, QRectF(rect()));
}

void PWLevelIndicator::enterEvent(QEnterEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::enterEvent(event);
}

void PWLevelIndicator::leaveEvent(QEvent *event)
{
    setFloatValue(m_chosenFloatValue);
    QWidget::leaveEvent(event);
}

void PWLevelIndicator::mouseMoveEvent(QMouseEvent *event)
{
    // Outside the control, as in a drag with the button held, the last preview stays until the
    // pointer leaves.
    if (const std::optional<double> preview = previewValueAt(event->position()))
        setFloatValue(*preview);
    QWidget::mouseMoveEvent(event);
}

void PWLevelIndicator::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press where no move came first (a touch, a window shown under the
    // pointer) still chooses the rating under it.
    if (const std::optional<double> preview = previewValueAt(event->position()))
        setFloatValue(*preview);
    // The value is stored unrounded: a press at x 50 of width 100 chooses 2.5, though three stars
    // are drawn.
    setChosenFloatValue(floatValue());
    event->accept();
    // Sent last, so a receiver already reads the new chosen rating.
    emit action(this);
}
