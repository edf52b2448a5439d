/*
 * Paints the table's header section by section and offers the menu that hides and shows columns.
 * paintEvent() fills the whole strip first and then hands each visible section in view to
 * QGTableHeaderCell, with the pressed section and the sort indicator deciding the highlight. The
 * mouse handlers track the pressed section around the base class's own handling. The menu is built
 * afresh from the table's columns at each right click, so its check marks match the current state.
 */
#include "app/QGTableHeaderView.h"

#include "app/QGTableColumn.h"
#include "app/QGTableHeaderCell.h"
#include "app/QGTableView.h"
#include "interfacekit/CTGradient.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QGTableHeaderView::QGTableHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
}

QGTableHeaderView::~QGTableHeaderView() = default;

QGTableView *QGTableHeaderView::tableView() const
{
    // Null when the parent is no QGTableView; columnsMenu() then makes no menu.
    return qobject_cast<QGTableView *>(parentWidget());
}

QMenu *QGTableHeaderView::columnsMenu(QWidget *parent) const
{
    QGTableView *table = tableView();
    if (!table)
        return nullptr;
    QList<QGTableColumn *> columns = table->tableColumns();
    if (columns.isEmpty())
        return nullptr;
    // The columns are listed in the order they were added, while the user may have moved sections,
    // so the sort goes by what is seen on screen.
    std::stable_sort(columns.begin(), columns.end(), [this](const QGTableColumn *a, const QGTableColumn *b) {
        return visualIndex(a->section()) < visualIndex(b->section());
    });
    auto *menu = new QMenu(parent);
    for (QGTableColumn *column : std::as_const(columns)) {
        QAction *item = column->toggleHiddenAction(menu);
        // Sets the check mark and the enabled state, which a new item lacks.
        column->validateMenuItem(item);
        menu->addAction(item);
    }
    return menu;
}

void QGTableHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRectF bounds = viewport()->rect();
    // Also shows to the right of the last section, and is all that lies inside the border when the
    // header has no model.
    CTGradient::gradientWithBeginningColor(QColor::fromRgbF(0.74, 0.74, 0.74), QColor::fromRgbF(0.9, 0.9, 0.9))
        .fillRect(&painter, bounds, 90.0);
    if (count() > 0 && model()) {
        // Both lookups give -1 where no section lies. Three sections of 100 in a viewport 400 wide
        // leave x = 399 empty, so last becomes 2.
        int first = visualIndexAt(0);
        int last = visualIndexAt(viewport()->width() - 1);
        if (first < 0)
            first = 0;
        if (last < 0)
            last = count() - 1;
        for (int visual = first; visual <= last; ++visual) {
            const int logical = logicalIndex(visual);
            if (logical < 0 || isSectionHidden(logical) || sectionSize(logical) <= 0)
                continue;
            const QRectF frame(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
            const QString title = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
            std::optional<Qt::SortOrder> sort;
            if (isSortIndicatorShown() && sortIndicatorSection() == logical)
                sort = sortIndicatorOrder();
            // The section keeps its highlight for as long as the table is sorted by it.
            QGTableHeaderCell::drawWithFrame(&painter, frame, title, logical == m_pressedSection || sort.has_value(), sort);
        }
    }
    // One-pixel lines inside the bounds widened to the left.
    const QRectF border(bounds.left() - 1.0, bounds.top(), bounds.width() + 1.0, bounds.height());
    const QColor color = QColor::fromRgbF(0.65, 0.65, 0.65);
    painter.fillRect(QRectF(border.left(), border.top(), border.width(), 1.0), color);
    painter.fillRect(QRectF(border.left(), border.bottom() - 1.0, border.width(), 1.0), color);
    // There is no left line to draw here: it would fall at x = -1, outside the viewport.
    painter.fillRect(QRectF(border.right() - 1.0, border.top(), 1.0, border.height()), color);
}

void QGTableHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && sectionsClickable()) {
        m_pressedSection = logicalIndexAt(event->position().toPoint());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void QGTableHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so slots on its click signal still see pressedSection().
    QHeaderView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressedSection != -1) {
        m_pressedSection = -1;
        viewport()->update();
    }
}

void QGTableHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = columnsMenu(this);
    if (!menu) {
        event->ignore();
        return;
    }
    // exec() returns once the menu has closed, so the menu can be deleted right after.
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}
