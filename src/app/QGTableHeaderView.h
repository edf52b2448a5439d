#pragma once

#include <QHeaderView>
#include <QPointer>

class QGTableView;
class QMenu;

// The horizontal header of a QGTableView: a grey gradient with each visible
// section painted by QGTableHeaderCell and a border around. Sections are
// clickable and show the sort indicator (the table's controller does the
// sorting); the pressed and the sorted section are highlighted. A right
// click shows a menu of the table's columns, each checked while visible and
// toggling its hidden state.
//
// Made without a table, it is the plain header look of the table's corner.
class QGTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit QGTableHeaderView(QWidget *parent = nullptr);
    ~QGTableHeaderView() override;

    QGTableView *tableView() const;
    // A new menu with one checkable item per column of the table, in the
    // header's visual order; the caller owns it. Null without columns.
    QMenu *columnsMenu(QWidget *parent = nullptr) const;

    // The section the primary button is down on, -1 otherwise.
    int pressedSection() const { return m_pressedSection; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int m_pressedSection = -1;
};
