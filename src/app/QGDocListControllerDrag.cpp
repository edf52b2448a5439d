// Drags of documents out of the document table: what they carry, and
// starting them from the table.
#include "app/QGDocListController.h"

#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGTableView.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCSourceViewController.h"

#include <QApplication>
#include <QDrag>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>

QMimeData *QGDocListController::mimeDataForRows(const QList<int> &rows) const
{
    QGDisplayedDocsModel *model = displayedDocsModel();
    if (!model)
        return nullptr;
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());

    const QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QStringList resourceIDs;
    QList<QUrl> onlineURLs;
    QList<QUrl> files;
    for (const int row : std::as_const(ordered)) {
        const QGDocProxyPtr document = model->documentAtRow(row);
        if (!document)
            continue;
        // A document the data layer let go of (deleted on the server, signed
        // out) would name nothing where it is dropped.
        const QString resourceID = document->resourceID();
        if (resourceID.isEmpty() || dataLayer.docProxyWithResourceID(resourceID) != document) {
            QCLOG(1, QStringLiteral("Left out of the drag, no longer in the document list: %1").arg(resourceID));
            continue;
        }
        resourceIDs.append(resourceID);
        if (document->isLocal()) {
            const QString path = document->localPath();
            if (!path.isEmpty())
                files.append(QUrl::fromLocalFile(path));
        }
        const QUrl online = document->authenticatedOnlineURL();
        if (!online.isEmpty())
            onlineURLs.append(online);
    }
    if (resourceIDs.isEmpty())
        return nullptr;

    auto *data = new QMimeData;
    QGPasteboard::setDocArray(data, resourceIDs);
    // One URL list, the library's own copies first: a file manager takes the
    // files, a browser opens the online addresses. Text editors get the
    // addresses as plain text.
    if (!files.isEmpty() || !onlineURLs.isEmpty())
        data->setUrls(files + onlineURLs);
    if (!onlineURLs.isEmpty()) {
        QStringList lines;
        for (const QUrl &url : std::as_const(onlineURLs))
            lines.append(url.toString(QUrl::FullyEncoded));
        data->setText(lines.join(QLatin1Char('\n')));
    }
    // Out of a folder row: a drop on another folder may move instead of add.
    auto *folder = m_console ? qobject_cast<QGFolderSourceItem *>(m_console->sourceViewController()->selectedItem()) : nullptr;
    if (folder && folder->folderProxy() && !folder->folderProxy()->resourceID().isEmpty())
        QGPasteboard::setFolderOrigin(data, folder->folderProxy()->resourceID());
    return data;
}

bool QGDocListController::startDragForRows(const QList<int> &rows)
{
    if (!m_table)
        return false;
    QMimeData *data = mimeDataForRows(rows);
    if (!data)
        return false;
    // The table is the drag's source, so the console never takes it for an upload.
    auto *drag = new QDrag(m_table);
    drag->setMimeData(data);
    const QList<QString> resourceIDs = QGPasteboard::docArray(data);
    if (resourceIDs.size() == 1) {
        if (const QGDocProxyPtr document = QGDataLayer::sharedDataLayer().docProxyWithResourceID(resourceIDs.first())) {
            const QPixmap icon = QGConsoleImages::documentIcon(*document).pixmap(QSize(32, 32), m_table->devicePixelRatioF());
            if (!icon.isNull()) {
                drag->setPixmap(icon);
                drag->setHotSpot(QPoint(icon.width(), icon.height()) / (2 * icon.devicePixelRatio()));
            }
        }
    }
    // No Move: the file URLs are the library's own copies, which a file
    // manager must not take away. The console's folders and trash go by the
    // folder origin the data carries, not by the drag's action.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    return true;
}

bool QGDocListController::viewportMouseEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        m_dragStartRow = mouse->button() == Qt::LeftButton ? m_table->indexAt(pos).row() : -1;
        m_dragStartPosition = pos;
        return false;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragStartRow < 0 || !(mouse->buttons() & Qt::LeftButton))
            return false;
        // Pressed on a row: the mouse drags documents, never a selection band.
        if ((mouse->position().toPoint() - m_dragStartPosition).manhattanLength() < QApplication::startDragDistance())
            return true;
        const int pressedRow = std::exchange(m_dragStartRow, -1);
        QList<int> rows;
        if (m_table->selectionModel() && m_table->selectionModel()->isRowSelected(pressedRow, QModelIndex())) {
            for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
                rows.append(index.row());
        } else {
            rows.append(pressedRow);
        }
        startDragForRows(rows);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragStartRow = -1;
        return false;
    default:
        return false;
    }
}
