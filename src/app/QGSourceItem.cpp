/*
 * Supplies the source list's rows with a default cell and with helpers for drags, the progress
 * panel, menus and the console's panes. Dragged documents travel as resource IDs and are looked up
 * in the shared data layer at the time of the call. The pane helpers go through sharedConsole(),
 * so they give null when there is no console.
 */
#include "app/QGSourceItem.h"

#include "app/QGMainConsoleController.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGPasteboardTypes.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCStringExtensions.h"
#include "interfacekit/QCSourceViewCell.h"
#include "platform/SingletonRegistry.h"

#include <QMenu>

QGSourceItem::QGSourceItem(QObject *parent)
    : QCSourceItemProtocol(parent), m_sourceItemIdentifier(QCStringExtensions::uuid())
{
}

QGSourceItem::~QGSourceItem() = default;

std::unique_ptr<QObject> QGSourceItem::sourceViewCellForTableColumn(int)
{
    // Each call makes a new cell that the caller owns; the cell refers back to this row.
    auto cell = std::make_unique<QCSourceViewCell>();
    cell->setRepresentedObject(this);
    return cell;
}

QList<QGDocProxyPtr> QGSourceItem::draggedDocuments(const QMimeData *data)
{
    QList<QGDocProxyPtr> documents;
    const QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (const QString &resourceID : QGPasteboard::docArray(data)) {
        const QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(resourceID);
        if (!proxy) {
            // Gone from the list since the drag began (or never in it): left out.
            QCLOG(3, QStringLiteral("Dragged document %1 is not in the document list; left out").arg(resourceID));
            continue;
        }
        // An ID that occurs twice counts once, at its first place: A, B, A gives A, B.
        if (!documents.contains(proxy))
            documents.append(proxy);
    }
    return documents;
}

QList<QGDocProxyPtr> QGSourceItem::draggedDocumentsWhileOnline(const QMimeData *data)
{
    return networkIsUp() ? draggedDocuments(data) : QList<QGDocProxyPtr>();
}

bool QGSourceItem::isDragFromDocumentTable(const QCDragInfo &info)
{
    // Without a console there is no document table to drag from.
    const QGMainConsoleController *console = sharedConsole();
    // A drag that names no source is refused before the console is asked.
    return info.source && console && console->isDragFromDocumentTable(info.source.data());
}

bool QGSourceItem::networkIsUp()
{
    return QCNetworkConnectionMonitor::networkConnectionStatusOK();
}

void QGSourceItem::runOperationPanel(const QString &progress, const QString &operation, const QString &identifier,
                                     bool closeWindowWhenFinished)
{
    QGOperationProgressPanelController &panel = QGOperationProgressPanelController::sharedOperationPanel();
    // The panel is shared, so going on would overwrite the texts and identifier of the operation
    // it is showing.
    if (panel.progressActive())
        return;
    panel.setProgressString(progress);
    panel.setOperationString(operation);
    panel.setOperationIdentifier(identifier);
    // Comes last, so that the panel runs with the new texts and identifier.
    panel.runModal(closeWindowWhenFinished);
}

QMenu *QGSourceItem::emptyMenu(QPointer<QMenu> &slot)
{
    // The slot's address is the key and the reset keeps a reference to it, so the slot must
    // outlive the registration; a static variable does.
    SingletonRegistry::registerResetOnce(&slot, [&slot] {
        delete slot.data();
        slot = nullptr;
    });
    // True on first use, after a reset, and after the menu was deleted elsewhere, since QPointer
    // then turns null.
    if (!slot)
        slot = new QMenu;
    return slot;
}

QGMainConsoleController *QGSourceItem::sharedConsole()
{
    // The accessor returns a reference and cannot report that there is no console, so that is
    // asked first.
    return QGMainConsoleController::hasSharedMainConsoleController() ? &QGMainConsoleController::sharedMainConsoleController()
                                                                    : nullptr;
}

QWidget *QGSourceItem::consoleDocsView()
{
    const QGMainConsoleController *console = sharedConsole();
    return console ? console->docsView() : nullptr;
}

QWidget *QGSourceItem::consoleDocSidebarView()
{
    const QGMainConsoleController *console = sharedConsole();
    return console ? console->docSidebarHostView() : nullptr;
}

QWidget *QGSourceItem::consoleTrashSidebarView()
{
    const QGMainConsoleController *console = sharedConsole();
    return console ? console->trashSidebarView() : nullptr;
}
