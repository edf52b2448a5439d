#include "interfacekit/QCSubviewHost.h"

#include "foundation/QCLogger.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// A selection model that asks before each change of the selection.
class SubviewHostSelectionModel : public QItemSelectionModel {
public:
    SubviewHostSelectionModel(QAbstractItemModel *model, QObject *parent, std::function<bool()> shouldChange)
        : QItemSelectionModel(model, parent), m_shouldChange(std::move(shouldChange))
    {
    }

    // The single-index form comes here too.
    using QItemSelectionModel::select;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override
    {
        if (command != QItemSelectionModel::NoUpdate && m_shouldChange && !m_shouldChange())
            return;
        QItemSelectionModel::select(selection, command);
    }

private:
    std::function<bool()> m_shouldChange;
};

// Whether the mouse is down in a header, and in which column, counting the
// release itself: the header ends a column drag (and moves the column) while
// it handles the release, which comes after this filter has seen it. A press
// ends with the click or the move it makes, or else once the release has
// been handled. The press is known before the header (or the table it heads)
// acts on it.
class SubviewHostHeaderWatcher : public QObject {
public:
    explicit SubviewHostHeaderWatcher(QHeaderView *header) : QObject(header), m_header(header) {}

    bool isPressed() const { return m_pressed; }
    int pressedColumn() const { return m_pressed ? m_pressedColumn : -1; }
    // The press ended in a click or a move: what follows is a program's.
    void pressEnded() { m_pressed = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            ++m_presses;
            m_pressed = true;
            m_pressedColumn = m_header->logicalIndexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease: {
            const quint64 press = m_presses;
            QMetaObject::invokeMethod(
                this,
                [this, press] {
                    if (m_presses == press)
                        m_pressed = false;
                },
                Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QHeaderView *m_header;
    bool m_pressed = false;
    int m_pressedColumn = -1;
    quint64 m_presses = 0;
};

} // namespace

QCSubviewHost::~QCSubviewHost()
{
    QObject::disconnect(m_selectionConnection);
    QObject::disconnect(m_destroyedConnection);
    finishReload(takeOutViews());
}

Qt::DropActions QCSubviewHost::dragDropActions(bool delegateTakesPart)
{
    if (!delegateTakesPart)
        return Qt::IgnoreAction;
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

int QCSubviewHost::validViewColumn(int viewColumn)
{
    Q_ASSERT(viewColumn >= 0);
    if (viewColumn >= 0)
        return viewColumn;
    QCLOG(2, QStringLiteral("Invalid view column %1, using column 0").arg(viewColumn));
    return 0;
}

void QCSubviewHost::attach(QAbstractItemView *itemView, QAbstractItemModel *model, QObject *context,
                           std::function<void()> selectionChanged, std::function<bool()> selectionShouldChange)
{
    if (!itemView)
        return;
    m_itemView = itemView;
    itemView->setModel(model);
    if (selectionShouldChange) {
        // The item view made a plain selection model for the model; it is
        // the caller's to delete once replaced.
        QItemSelectionModel *plain = itemView->selectionModel();
        itemView->setSelectionModel(new SubviewHostSelectionModel(model, itemView, std::move(selectionShouldChange)));
        delete plain;
    }
    m_selectionConnection = QObject::connect(
        itemView->selectionModel(), &QItemSelectionModel::selectionChanged, context,
        [this, selectionChanged = std::move(selectionChanged)] {
            applyHighlights();
            if (selectionChanged)
                selectionChanged();
        });
    // The item view is gone by the time its children are: widgets that are
    // not the item view's are taken out while they still can be.
    m_destroyedConnection = QObject::connect(itemView, &QObject::destroyed, context, [this](QObject *gone) {
        if (!m_ownsHostedViews)
            releaseViews(gone);
        m_hostedViews.clear();
    });
}

int QCSubviewHost::pressedHeaderColumn() const
{
    const auto *watcher = static_cast<const SubviewHostHeaderWatcher *>(m_headerWatcher.data());
    return watcher ? watcher->pressedColumn() : -1;
}

void QCSubviewHost::enableDragAndDrop(bool dragSource, bool dropTarget) const
{
    QAbstractItemView *itemView = m_itemView.data();
    if (!itemView)
        return;
    if (dragSource)
        itemView->setDragEnabled(true);
    if (dropTarget) {
        // Drops between rows are offered too, not only drops onto them.
        itemView->setDragDropOverwriteMode(false);
        // Drags arrive at the viewport.
        itemView->setAcceptDrops(true);
        itemView->viewport()->setAcceptDrops(true);
    }
}

void QCSubviewHost::followHeader(QHeaderView *header, QObject *context, HeaderCalls calls)
{
    if (!header || !context)
        return;
    const QPointer<SubviewHostHeaderWatcher> watcher = new SubviewHostHeaderWatcher(header);
    header->viewport()->installEventFilter(watcher);
    m_headerWatcher = watcher.data();
    QObject::connect(header, &QHeaderView::sectionPressed, context, [pressed = calls.pressed](int column) {
        if (pressed)
            pressed(column);
    });
    QObject::connect(header, &QHeaderView::sectionClicked, context, [watcher, clicked = calls.clicked](int column) {
        if (watcher)
            watcher->pressEnded();
        if (clicked)
            clicked(column);
    });
    QObject::connect(header, &QHeaderView::sectionMoved, context,
                     [watcher, moved = calls.moved, dragged = calls.dragged](int column, int oldPlace, int newPlace) {
                         const bool byUser = watcher && watcher->isPressed();
                         if (byUser)
                             watcher->pressEnded();
                         if (moved)
                             moved(oldPlace, newPlace);
                         if (dragged && byUser)
                             dragged(column);
                     });
    QObject::connect(header, &QHeaderView::sectionResized, context,
                     [resized = std::move(calls.resized)](int column, int oldWidth, int newWidth) {
                         Q_UNUSED(newWidth);
                         if (resized)
                             resized(column, oldWidth);
                     });
}

bool QCSubviewHost::isHosting(const QWidget *view) const
{
    return std::any_of(m_hostedViews.cbegin(), m_hostedViews.cend(),
                       [view](const HostedView &entry) { return entry.view == view; });
}

void QCSubviewHost::hostView(QWidget *view, const QModelIndex &index)
{
    QAbstractItemView *itemView = m_itemView.data();
    if (!itemView || !view || !index.isValid())
        return;
    itemView->setIndexWidget(index, view);
    // An index widget deleted by its owner stays in the item view's records
    // (and a later reset would touch it) unless the view is told: its
    // protected slot for destroyed editors does that.
    QObject::connect(view, SIGNAL(destroyed(QObject *)), itemView, SLOT(editorDestroyed(QObject *)),
                     Qt::UniqueConnection);
    m_hostedViews.append(HostedView{view, QPersistentModelIndex(index)});
}

void QCSubviewHost::applyHighlights() const
{
    const QItemSelectionModel *selection = m_itemView ? m_itemView->selectionModel() : nullptr;
    for (const HostedView &entry : m_hostedViews) {
        QWidget *view = entry.view.data();
        if (!view)
            continue;
        const int method = view->metaObject()->indexOfMethod("setHighlighted(bool)");
        if (method < 0)
            continue;
        const bool highlighted = selection && entry.index.isValid() && selection->isSelected(entry.index);
        view->metaObject()->method(method).invoke(view, Qt::DirectConnection, Q_ARG(bool, highlighted));
    }
}

QList<QPointer<QWidget>> QCSubviewHost::takeOutViews()
{
    QAbstractItemView *itemView = m_itemView.data();
    QList<QPointer<QWidget>> views;
    for (auto it = m_hostedViews.crbegin(); it != m_hostedViews.crend(); ++it) {
        QWidget *view = it->view.data();
        if (!view)
            continue;
        if (itemView) {
            // setIndexWidget(index, nullptr) would delete the widget; the item
            // view's slot for destroyed editors only drops its records of it.
            QObject::disconnect(view, SIGNAL(destroyed(QObject *)), itemView, SLOT(editorDestroyed(QObject *)));
            QMetaObject::invokeMethod(itemView, "editorDestroyed", Qt::DirectConnection, Q_ARG(QObject *, view));
            view->removeEventFilter(itemView);
        }
        view->hide();
        view->setParent(nullptr);
        views.append(view);
    }
    m_hostedViews.clear();
    return views;
}

void QCSubviewHost::finishReload(const QList<QPointer<QWidget>> &views) const
{
    if (!m_ownsHostedViews)
        return;
    for (const QPointer<QWidget> &view : views) {
        if (view && !isHosting(view))
            view->deleteLater();
    }
}

void QCSubviewHost::releaseViews(QObject *itemView)
{
    for (auto it = m_hostedViews.crbegin(); it != m_hostedViews.crend(); ++it) {
        if (QWidget *view = it->view.data()) {
            view->removeEventFilter(itemView);
            view->setParent(nullptr);
        }
    }
    m_hostedViews.clear();
}
