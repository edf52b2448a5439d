#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QSplitter;

// A footer bar for one pane of a horizontal split view (a QCSplitView, or a
// plain QSplitter without divider limits). Its right-most GripWidth pixels
// are a grip: dragging it moves the divider after the pane, within the split
// view's limits. Outside a split view it is an empty bar.
class QCSplitViewFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int GripWidth = 17;

    explicit QCSplitViewFooter(QWidget *parent = nullptr);
    ~QCSplitViewFooter() override;

    // The grip: the right-most GripWidth pixels at full height.
    QRect gripRect() const;
    // The nearest ancestor split view, or null.
    QSplitter *splitView() const;
    // The ancestor (or this footer) that is a pane of splitView(), or null.
    QWidget *splitSubview() const;
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The resize cursor over the grip (and during a drag), none elsewhere.
    void updateCursor(const QPoint &position);
    // Moves the divider after the split subview so the subview is `width` wide.
    void moveDivider(int width);

    bool m_dragging = false;
    double m_pressX = 0.0;
    int m_startX = 0;
    int m_startWidth = 0;
    QPointer<QSplitter> m_dragSplitView;
    QPointer<QWidget> m_dragSubview;
};
