/*
 * Keeps a titled, collapsible group of row controllers and builds its title bar. Children live in
 * one of two lists, chosen by m_isCollapsed, and the other list stays empty; adding, sorting and
 * index access work on the current one. The group owns its children as their QObject parent and
 * drops them from its lists when they are destroyed elsewhere. Disclosing moves the children to
 * the other list and reloads the table; the other changes to the children do not reload it.
 */
#include "interfacekit/QCItemsGroupViewController.h"

#include "foundation/QCLogger.h"
#include "interfacekit/SubviewTableViewController.h"

#include <QBrush>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

QCItemsGroupViewController::QCItemsGroupViewController(QObject *parent) : QCItemViewController(parent)
{
    buildView();
}

QCItemsGroupViewController::~QCItemsGroupViewController()
{
    // Children go before the view, and without telling this half-gone group.
    const QList<QCItemViewController *> children = m_uncollapsedViewControllers + m_collapsedViewControllers;
    // The lists are emptied before the first delete, so no list holds a dangling pointer while
    // children are being destroyed.
    m_uncollapsedViewControllers.clear();
    m_collapsedViewControllers.clear();
    for (QCItemViewController *child : children) {
        disconnect(child, nullptr, this, nullptr);
        delete child;
    }
    delete m_view.data();
}

std::unique_ptr<QCItemsGroupViewController> QCItemsGroupViewController::controller()
{
    return std::make_unique<QCItemsGroupViewController>();
}

QImage QCItemsGroupViewController::backgroundImage()
{
    // Loaded once, on the first call; later calls return cheap shared copies.
    static const QImage image(QStringLiteral(":/interfacekit/ItemsGroupBkgnd.png"));
    return image;
}

QWidget *QCItemsGroupViewController::view()
{
    // Made again should its holder have deleted it (a table that owned it).
    if (!m_view)
        buildView();
    return m_view.data();
}

void QCItemsGroupViewController::buildView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("ItemsGroupView"));
    // The constructor also comes through here, where the virtual viewHeight() resolves to this
    // class's own version even in a subclass.
    view->resize(200, static_cast<int>(viewHeight()));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    const QImage image = backgroundImage();
    palette.setBrush(QPalette::Window, image.isNull() ? QBrush(QColor::fromRgbF(0.91f, 0.91f, 0.91f)) : QBrush(image));
    view->setPalette(palette);

    auto *button = new QToolButton(view);
    button->setObjectName(QStringLiteral("ItemsGroupDisclosureButton"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 16);
    connect(button, &QToolButton::clicked, this, &QCItemsGroupViewController::disclose);

    auto *label = new QLabel(view);
    label->setObjectName(QStringLiteral("ItemsGroupTitle"));
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(11);
    label->setFont(font);

    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 0, 6, 0);
    layout->setSpacing(2);
    layout->addWidget(button);
    layout->addWidget(label, 1);

    m_view = view;
    m_textField = label;
    m_disclosureButton = button;
    // Comes after the three pointers are set, because it fills a new title bar from the stored
    // text, colour and collapsed state. A rebuilt view thus looks like the one it replaces.
    updateView();
}

void QCItemsGroupViewController::updateView()
{
    if (m_textField) {
        m_textField->setText(m_text);
        QPalette palette = m_textField->palette();
        // The fallback is read from the view, not from the label, whose palette may still hold a
        // colour set earlier. Setting an invalid colour therefore restores the default.
        palette.setColor(QPalette::WindowText,
                         m_textColor.isValid() ? m_textColor : m_view->palette().color(QPalette::WindowText));
        m_textField->setPalette(palette);
    }
    if (m_disclosureButton)
        m_disclosureButton->setArrowType(m_isCollapsed ? Qt::RightArrow : Qt::DownArrow);
}

void QCItemsGroupViewController::setText(const QString &text)
{
    m_text = text;
    updateView();
}

void QCItemsGroupViewController::setTextColor(const QColor &color)
{
    m_textColor = color;
    updateView();
}

void QCItemsGroupViewController::setHighlighted(bool highlighted)
{
    // The title bar looks the same whether or not its row is selected.
    Q_UNUSED(highlighted);
}

void QCItemsGroupViewController::setTableController(SubviewTableViewController *tableController)
{
    m_tableController = tableController;
}

QList<QCItemViewController *> &QCItemsGroupViewController::currentViewControllers()
{
    return m_isCollapsed ? m_collapsedViewControllers : m_uncollapsedViewControllers;
}

const QList<QCItemViewController *> &QCItemsGroupViewController::currentViewControllers() const
{
    return m_isCollapsed ? m_collapsedViewControllers : m_uncollapsedViewControllers;
}

bool QCItemsGroupViewController::contains(const QCItemViewController *viewController) const
{
    // Both lists are searched, so the answer does not depend on the collapsed state.
    return m_uncollapsedViewControllers.contains(viewController) || m_collapsedViewControllers.contains(viewController);
}

void QCItemsGroupViewController::adopt(QCItemViewController *viewController)
{
    // A child moved here from another group leaves that group.
    if (auto *previous = qobject_cast<QCItemsGroupViewController *>(viewController->parent())) {
        // Without this, the child's later destruction would still call forget() on the group it
        // left.
        disconnect(viewController, nullptr, previous, nullptr);
        previous->forget(viewController);
    }
    // From here the child is deleted with the group. If something else deletes it first, the
    // destroyed signal takes it out of the lists.
    viewController->setParent(this);
    connect(viewController, &QObject::destroyed, this, &QCItemsGroupViewController::forget);
}

// Callers take the child out of the lists first. Deletion waits for the event loop, so a child may
// be removed from within its own signal handler, but it must not be used or added again
// afterwards. It keeps its parent until then, so a group that dies sooner takes it along.
void QCItemsGroupViewController::discard(QCItemViewController *viewController)
{
    disconnect(viewController, nullptr, this, nullptr);
    viewController->deleteLater();
}

void QCItemsGroupViewController::forget(QObject *viewController)
{
    // Compares addresses only. When called from the destroyed signal, the object is already down
    // to its QObject part and must not be used as a controller.
    const auto matches = [viewController](QCItemViewController *child) { return child == viewController; };
    m_uncollapsedViewControllers.removeIf(matches);
    m_collapsedViewControllers.removeIf(matches);
}

bool QCItemsGroupViewController::addViewController(QCItemViewController *viewController)
{
    // The count is the index just past the last child, so this appends.
    return addViewController(viewController, viewControllersCount());
}

bool QCItemsGroupViewController::addViewController(QCItemViewController *viewController, int index)
{
    Q_ASSERT(viewController);
    if (!viewController) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: viewController"));
        return false;
    }
    if (contains(viewController)) {
        QCLOG(2, QStringLiteral("The view controller is in the group already"));
        return false;
    }
    QList<QCItemViewController *> &children = currentViewControllers();
    // An index equal to the size is allowed and appends: with 3 children, 3 is valid and 4 is
    // refused. On each refusal the child is not adopted, so it stays with the caller.
    if (index < 0 || index > children.size()) {
        QCLOG(2, QStringLiteral("index (%1) beyond bounds (%2)").arg(index).arg(children.size()));
        return false;
    }
    children.insert(index, viewController);
    adopt(viewController);
    return true;
}

void QCItemsGroupViewController::sortChildrenUsingSortDescriptor(const SortDescriptor &sortDescriptor)
{
    Q_ASSERT(sortDescriptor);
    if (!sortDescriptor) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: sortDescriptor"));
        return;
    }
    QList<QCItemViewController *> &children = currentViewControllers();
    // Children that compare equal keep their order. The descriptor has to be a strict less-than;
    // one that answers true for equal children breaks the sort's precondition.
    std::stable_sort(children.begin(), children.end(), sortDescriptor);
}

bool QCItemsGroupViewController::hasChildren() const
{
    return !currentViewControllers().isEmpty();
}

int QCItemsGroupViewController::viewControllersCount() const
{
    // Counts the children of a collapsed group too, since they are then in the current list.
    return static_cast<int>(currentViewControllers().size());
}

void QCItemsGroupViewController::removeViewController(QCItemViewController *viewController)
{
    Q_ASSERT(viewController);
    if (!viewController) {
        QCLOG(2, QStringLiteral("Invalid parameter not satisfying: viewController"));
        return;
    }
    // A controller that is not in the group is left alone, without a log entry.
    if (!contains(viewController))
        return;
    forget(viewController);
    discard(viewController);
}

void QCItemsGroupViewController::removeAllViewControllers()
{
    const QList<QCItemViewController *> children = m_uncollapsedViewControllers + m_collapsedViewControllers;
    m_uncollapsedViewControllers.clear();
    m_collapsedViewControllers.clear();
    for (QCItemViewController *child : children)
        discard(child);
}

QCItemViewController *QCItemsGroupViewController::viewControllerAtIndex(int index) const
{
    const QList<QCItemViewController *> &children = currentViewControllers();
    // Unlike insertion, the size itself is out of range here: with 3 children the last valid index
    // is 2.
    if (index < 0 || index >= children.size()) {
        QCLOG(2, QStringLiteral("index (%1) beyond bounds (%2)").arg(index).arg(children.size()));
        return nullptr;
    }
    return children.at(index);
}

void QCItemsGroupViewController::removeViewControllerAtIndex(int index)
{
    QList<QCItemViewController *> &children = currentViewControllers();
    if (index < 0 || index >= children.size()) {
        QCLOG(2, QStringLiteral("index (%1) beyond bounds (%2)").arg(index).arg(children.size()));
        return;
    }
    // Taken out of the list before it is discarded, since discard() cuts the signal that would
    // otherwise remove it.
    QCItemViewController *child = children.takeAt(index);
    discard(child);
}

void QCItemsGroupViewController::disclose()
{
    // The target list is empty at this point, so appending keeps the children's order: expanded
    // [a, b] with collapsed [] becomes [] and [a, b], and the next call reverses it.
    if (m_isCollapsed) {
        m_uncollapsedViewControllers.append(m_collapsedViewControllers);
        m_collapsedViewControllers.clear();
    } else {
        m_collapsedViewControllers.append(m_uncollapsedViewControllers);
        m_uncollapsedViewControllers.clear();
    }
    // Flipped together with the move, and before the reload, so that a table asking for the
    // children during the reload finds the list that now holds them.
    m_isCollapsed = !m_isCollapsed;
    updateView();
    if (m_tableController)
        m_tableController->reloadTableView();
}
