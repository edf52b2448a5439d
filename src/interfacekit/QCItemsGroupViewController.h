#pragma once

#include "interfacekit/QCItemViewController.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class SubviewTableViewController;

// A collapsible group of row controllers shown through a subview table: the
// group is a row of its own (a title bar with a disclosure button) followed,
// while it is open, by its children's rows. The table's delegate lists, per
// group, the group then uncollapsedViewControllers(); disclose() reloads that
// table.
//
// Children live in the open array while the group is open and in the closed
// array while it is closed. The group owns its children: adding one makes the
// group its parent (taking it from another group it was in), and removing one
// deletes it (later, so a child may remove itself from its own signal). A
// child deleted by anyone else leaves both arrays. Adding, removing and sorting refuse a null argument (asserted, and
// logged with no change in release builds); a refused child stays its caller's.
class QCItemsGroupViewController : public QCItemViewController {
    Q_OBJECT
public:
    // Orders two children for sorting: true when `a` goes before `b`.
    using SortDescriptor = std::function<bool(const QCItemViewController *a, const QCItemViewController *b)>;

    explicit QCItemsGroupViewController(QObject *parent = nullptr);
    ~QCItemsGroupViewController() override;
    static std::unique_ptr<QCItemsGroupViewController> controller();

    // The title bar, owned by the group: the kit's image "ItemsGroupBkgnd" (a
    // bar as high as the view) repeated along it as background; a light grey
    // should the image be missing.
    QWidget *view() override;
    double viewHeight() const override { return 20.0; }

    QString text() const { return m_text; }
    void setText(const QString &text);
    // An invalid colour is the palette's text colour.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    // Does nothing: the title bar looks the same selected or not.
    void setHighlighted(bool highlighted);

    SubviewTableViewController *tableController() const { return m_tableController.data(); }
    // The table disclose() reloads (not owned).
    void setTableController(SubviewTableViewController *tableController);

    bool isCollapsed() const { return m_isCollapsed; }
    QList<QCItemViewController *> uncollapsedViewControllers() const { return m_uncollapsedViewControllers; }
    QList<QCItemViewController *> collapsedViewControllers() const { return m_collapsedViewControllers; }

    // Appends to the array of the current state. False (the child stays the
    // caller's) when null or in the group already.
    bool addViewController(QCItemViewController *viewController);
    // Inserts at `index` (0 to the current count) of the current state's array.
    bool addViewController(QCItemViewController *viewController, int index);
    // Sorts the current state's children, keeping the order of equal ones.
    void sortChildrenUsingSortDescriptor(const SortDescriptor &sortDescriptor);
    bool hasChildren() const;
    int viewControllersCount() const;
    // Removes from both arrays, and deletes it.
    void removeViewController(QCItemViewController *viewController);
    void removeAllViewControllers();
    int uncollapsedViewControllersCount() const { return static_cast<int>(m_uncollapsedViewControllers.size()); }
    // The child at `index` of the current state's array; null (logged) out of range.
    QCItemViewController *viewControllerAtIndex(int index) const;
    void removeViewControllerAtIndex(int index);

    // Closes an open group (its children move to the closed array) or opens a
    // closed one (they move back, in order), then reloads the table.
    void disclose();

    // The group view's background artwork, loaded once (null should the
    // kit's resource be missing).
    static QImage backgroundImage();

private:
    QList<QCItemViewController *> &currentViewControllers();
    const QList<QCItemViewController *> &currentViewControllers() const;
    bool contains(const QCItemViewController *viewController) const;
    void adopt(QCItemViewController *viewController);
    void discard(QCItemViewController *viewController);
    void forget(QObject *viewController);
    void buildView();
    void updateView();

    QPointer<QWidget> m_view;
    QPointer<QLabel> m_textField;
    QPointer<QToolButton> m_disclosureButton;
    QString m_text;
    QColor m_textColor;
    bool m_isCollapsed = false;
    QList<QCItemViewController *> m_uncollapsedViewControllers;
    QList<QCItemViewController *> m_collapsedViewControllers;
    QPointer<SubviewTableViewController> m_tableController;
};
