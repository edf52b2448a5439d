#include "interfacekit/QCSubviewHost.h"

#include "foundation/QCLogger.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMetaMethod>
#include <QWidget>

#include <algorithm>
#include <utility>

QCSubviewHost::~QCSubviewHost()
{
    QObject::disconnect(m_selectionConnection);
    QObject::disconnect(m_destroyedConnection);
    finishReload(takeOutViews());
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
                           std::function<void()> selectionChanged)
{
    if (!itemView)
        return;
    m_itemView = itemView;
    itemView->setModel(model);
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
