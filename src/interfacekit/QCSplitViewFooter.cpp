/*
 * Draws a three-line grip at the right end of a bar and turns drags on it into moves of the
 * divider after the bar's pane. A press inside the grip records the starting geometry and the
 * splitter and pane concerned. Later moves compute a width from that record and pass it to
 * moveDivider, and the release clears the drag. The splitter is looked up through the parent chain
 * on each use, so the footer can be reparented freely between drags.
 */
#include "interfacekit/QCSplitViewFooter.h"

#include "interfacekit/QCSplitView.h"

#include <QColor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QSplitter>

#include <algorithm>
#include <cmath>

QCSplitViewFooter::QCSplitViewFooter(QWidget *parent) : QWidget(parent)
{
    // Moves without a button pressed set the cursor over the grip.
    setMouseTracking(true);
}

QCSplitViewFooter::~QCSplitViewFooter() = default;

QRect QCSplitViewFooter::gripRect() const
{
    return QRect(width() - GripWidth, 0, GripWidth, height());
}

QSplitter *QCSplitViewFooter::splitView() const
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *splitter = qobject_cast<QSplitter *>(ancestor))
            return splitter;
    }
    return nullptr;
}

QWidget *QCSplitViewFooter::splitSubview() const
{
    QSplitter *splitter = splitView();
    if (!splitter)
        return nullptr;
    // The walk starts at the footer itself, which may be a direct pane of the splitter; the cast
    // is needed because that case returns this object from a const method.
    QWidget *pane = const_cast<QCSplitViewFooter *>(this);
    while (pane && pane->parentWidget() != splitter)
        pane = pane->parentWidget();
    return pane;
}

void QCSplitViewFooter::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (!splitView())
        return;
    // Three vertical lines centred in the grip, under a light copy of them
    // one and a half pixels right and down (top-down coordinates; the lines'
    // vertical span is the bottom-up one mirrored in the grip).
    const QRect grip = gripRect();
    // The half pixel puts a one-pixel pen on a whole pixel column. With the grip at x 183 and 17
    // wide, 187.5 truncates to 187, so the lines fall at 187.5, 190.5 and 193.5.
    const double x0 = std::trunc((grip.width() - 8.0) * 0.5 + grip.x()) + 0.5;
    const double length = std::trunc(grip.height() * 0.5);
    const double bottomUpY = std::trunc((grip.height() - length) * 0.5);
    // Truncation leaves an odd spare pixel above the lines: at height 22 the length is 11,
    // bottomUpY is 5 and top is 6.
    const double top = grip.y() + grip.height() - bottomUpY - length;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto strokeGrip = [&](const QColor &colour, double dx, double dy) {
        painter.setPen(QPen(colour, 1.0));
        for (int i = 0; i < 3; ++i) {
            const double x = x0 + 3.0 * i + dx;
            painter.drawLine(QPointF(x, top + dy), QPointF(x, top + length + dy));
        }
    };
    // The light copy goes first so that the dark lines lie over it.
    strokeGrip(QColor::fromRgbF(0.85f, 0.85f, 0.85f), 1.5, 1.5);
    strokeGrip(QColor::fromRgbF(0.25f, 0.25f, 0.25f), 0.0, 0.0);
}

void QCSplitViewFooter::mousePressEvent(QMouseEvent *event)
{
    QSplitter *splitter = splitView();
    QWidget *subview = splitSubview();
    if (event->button() != Qt::LeftButton || !splitter || !subview
        || !gripRect().contains(event->position().toPoint())) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_dragging = true;
    m_pressX = event->globalPosition().x();
    m_startX = subview->x();
    m_startWidth = subview->width();
    m_dragSplitView = splitter;
    m_dragSubview = subview;
    event->accept();
}

void QCSplitViewFooter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        updateCursor(event->position().toPoint());
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Global coordinates are needed because the footer shifts under the pointer as its pane is
    // resized. A pane 200 wide, pressed at 500 and dragged to 530, asks for 230.
    moveDivider(int(std::lround(m_startWidth + (event->globalPosition().x() - m_pressX))));
    event->accept();
}

void QCSplitViewFooter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Must be cleared before updateCursor, which keeps the resize cursor for as long as a drag is
    // on.
    m_dragging = false;
    m_dragSplitView = nullptr;
    m_dragSubview = nullptr;
    updateCursor(event->position().toPoint());
    event->accept();
}

void QCSplitViewFooter::enterEvent(QEnterEvent *event)
{
    updateCursor(event->position().toPoint());
    QWidget::enterEvent(event);
}

void QCSplitViewFooter::leaveEvent(QEvent *event)
{
    if (!m_dragging)
        unsetCursor();
    QWidget::leaveEvent(event);
}

void QCSplitViewFooter::updateCursor(const QPoint &position)
{
    if (m_dragging || (splitView() && gripRect().contains(position)))
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void QCSplitViewFooter::moveDivider(int width)
{
    // Both pointers become null if their widget is deleted during the drag, and the move is then
    // dropped.
    QSplitter *splitter = m_dragSplitView;
    QWidget *subview = m_dragSubview;
    if (!splitter || !subview || splitter->orientation() != Qt::Horizontal)
        return;
    const int index = splitter->indexOf(subview);
    // The last pane has no divider after it.
    if (index < 0 || index + 1 >= splitter->count())
        return;
    // The divider after the pane sits at the pane's left edge plus its width.
    if (auto *view = qobject_cast<QCSplitView *>(splitter)) {
        view->setDividerPosition(m_startX + width, index);
        return;
    }
    QList<int> sizes = splitter->sizes();
    // The two neighbours share a fixed total, so neither size goes negative: with 200 and 300, a
    // width of 600 is clamped to 500 and delta is 300.
    const int delta = std::clamp(width, 0, sizes.at(index) + sizes.at(index + 1)) - sizes.at(index);
    sizes[index] += delta;
    sizes[index + 1] -= delta;
    splitter->setSizes(sizes);
}
