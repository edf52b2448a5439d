/*
 * Keeps the widget in a host pane in step with the source list's selection. awakeFromNib connects
 * to the selection signal, sourceSelectionChanged looks up the item's view, and setContentView
 * makes the swap, for auxiliary views too. The console, host and shown view are held as QPointers,
 * so each reads as null once its object is destroyed.
 */
#include "interfacekit/QCContentViewController.h"

#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include "interfacekit/QCWidgetExtensions.h"

#include <QWidget>

QCContentViewController::QCContentViewController(QCTripleViewConsoleController *console, QWidget *contentViewHost,
                                                 QObject *parent)
    : QObject(parent), m_mainConsoleController(console), m_contentViewHost(contentViewHost)
{
}

QCContentViewController::~QCContentViewController()
{
    disconnect(m_selectionConnection);
}

QCTripleViewConsoleController *QCContentViewController::mainConsoleController() const
{
    return m_mainConsoleController;
}

QWidget *QCContentViewController::contentViewHost() const
{
    return m_contentViewHost;
}

void QCContentViewController::awakeFromNib()
{
    // Dropping the earlier connection lets this be called again without the slot running twice per
    // change.
    disconnect(m_selectionConnection);
    if (m_mainConsoleController) {
        if (QCSourceViewController *source = m_mainConsoleController->sourceViewController())
            m_selectionConnection = connect(source, &QCSourceViewController::selectedItemChanged, this,
                                            &QCContentViewController::sourceSelectionChanged);
    }
    sourceSelectionChanged();
}

QWidget *QCContentViewController::contentView() const
{
    return m_contentView;
}

void QCContentViewController::setContentView(QWidget *view)
{
    // The same view counts as shown only while the host is still its parent; if it was moved
    // elsewhere, it is fitted in again.
    if (view == m_contentView && (!view || view->parentWidget() == m_contentViewHost))
        return;
    // The item owns its views: the old one leaves the pane but lives on.
    if (QWidget *old = m_contentView.data()) {
        // A view that has since been given another parent is left there.
        if (old->parentWidget() == m_contentViewHost)
            QCWidgetExtensions::takeOutOfParent(old);
    }
    m_contentView = view;
    if (!view || !m_contentViewHost)
        return;
    // The view follows the host's size, which the sidebar controller sets.
    QCWidgetExtensions::addSubviewAndFit(m_contentViewHost, view);
    view->show();
}

void QCContentViewController::sourceSelectionChanged()
{
    QWidget *view = nullptr;
    if (m_mainConsoleController) {
        if (QCSourceViewController *source = m_mainConsoleController->sourceViewController()) {
            if (QCSourceItemProtocol *item = qcSourceItem(source->selectedItem()))
                view = item->contentView();
        }
    }
    // A missing console, source controller or item leaves the view null, which empties the pane.
    setContentView(view);
}

// Nothing marks the view as auxiliary, so the next selection change replaces it.
void QCContentViewController::setAuxillaryContentView(QWidget *view)
{
    if (view)
        setContentView(view);
    else
        sourceSelectionChanged();
}
