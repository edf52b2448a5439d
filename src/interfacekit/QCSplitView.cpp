#include "interfacekit/QCSplitView.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// A handle that moves its divider through the split view, so a drag meets
// the same limits as a move from code.
class QCSplitViewHandle : public QSplitterHandle {
public:
    QCSplitViewHandle(Qt::Orientation orientation, QCSplitView *parent) : QSplitterHandle(orientation, parent) { }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_offset = pick(event->position().toPoint());
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        auto *view = static_cast<QCSplitView *>(splitter());
        const int position = pick(mapToParent(event->position().toPoint())) - m_offset;
        view->setDividerPosition(position, view->indexOf(this) - 1);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The divider has followed every move already.
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // A double click collapses nothing.
        event->accept();
    }

private:
    int pick(const QPoint &point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }
    int m_offset = 0;
};

} // namespace

QCSplitView::QCSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
}

double QCSplitView::constrainedPosition(double proposed, int index)
{
    double position = proposed;
    if (m_delegate) {
        if (const std::optional<double> least = m_delegate->splitViewConstrainMinCoordinate(this, proposed, index))
            position = std::max(position, *least);
        if (const std::optional<double> most = m_delegate->splitViewConstrainMaxCoordinate(this, proposed, index))
            position = std::min(position, *most);
    }
    return position;
}

void QCSplitView::setDividerPosition(double proposed, int index)
{
    if (index < 0 || index + 1 >= count())
        return;
    // QSplitter counts the handle's position from its own left (or top) edge
    // and keeps it within the panes' minimum and maximum sizes as well.
    moveSplitter(int(std::lround(constrainedPosition(proposed, index))), index + 1);
}

int QCSplitView::dividerPosition(int index) const
{
    const QList<int> paneSizes = sizes();
    int position = 0;
    for (int i = 0; i <= index && i < paneSizes.size(); ++i)
        position += paneSizes.at(i) + (i > 0 ? handleWidth() : 0);
    return position;
}

QSplitterHandle *QCSplitView::createHandle()
{
    return new QCSplitViewHandle(orientation(), this);
}
