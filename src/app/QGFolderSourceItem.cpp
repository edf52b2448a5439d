/*
 * Represents one folder as a source list row, with its subfolders as child rows, and takes
 * documents or files dropped on it. A drop is judged twice: sourceViewAcceptDrag chooses the
 * action while dragging, and sourceViewPerformDrag checks again before adding, moving or
 * uploading. reloadData and reloadedRows call each other down the tree, keeping existing rows by
 * resource ID and passing along the IDs of the folders above so that a loop ends.
 */
#include "app/QGFolderSourceItem.h"

#include "app/QGConsoleImages.h"
#include "app/QGFileUploads.h"
#include "app/QGInformationAlertsController.h"
#include "app/QGMainConsoleController.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGSourceListStyle.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGDocsFolderFilter.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCMimeDataExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// False for a null entry too, so a row whose proxy has no folder entry takes no drops.
bool isEditableFolder(const QGFolderSourceItem::FolderEntryPtr &entry)
{
    return entry && entry->canEdit();
}

QGFolderSourceItem::FolderEntryPtr sourceFolderEntryOf(const QGDocProxyPtr &proxy)
{
    return proxy ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(proxy->representedObject()) : nullptr;
}

// What has been heard of a batch of additions that a removal from the origin
// folder waits for: only documents that did reach this folder leave the other.
struct PendingMove {
    QGFolderSourceItem::FolderEntryPtr origin;
    // Replies still to come, successful or not; the removal waits until this reaches zero.
    int outstanding = 0;
    QList<QGDocProxyPtr> added;
};

} // namespace

QGFolderSourceItem *QGFolderSourceItem::folderSourceItemWithFolderProxy(const QGDocProxyPtr &folder, QObject *parent)
{
    return new QGFolderSourceItem(folder, parent);
}

QGFolderSourceItem::QGFolderSourceItem(const QGDocProxyPtr &folder, QObject *parent)
    : QGSourceItem(parent), m_folderProxy(folder)
{
}

QGFolderSourceItem::~QGFolderSourceItem() = default;

QGFolderSourceItem::FolderEntryPtr QGFolderSourceItem::folderEntry() const
{
    return sourceFolderEntryOf(m_folderProxy);
}

QCAttributedString QGFolderSourceItem::sourceViewText(bool selected) const
{
    return QGSourceListStyle::rowText(m_folderProxy ? m_folderProxy->name() : QString(), selected);
}

QImage QGFolderSourceItem::sourceViewImage() const
{
    return QGConsoleImages::imageNamed(QStringLiteral("ConsoleFolderIcon"));
}

// Returns null both when the data names no origin and when that origin is not found. `refused`
// becomes true only for an origin that was found but cannot be edited, so callers can tell that
// apart from having no origin.
QGDocProxyPtr QGFolderSourceItem::originFolder(const QMimeData *data, bool *refused)
{
    if (refused)
        *refused = false;
    const QString originID = QGPasteboard::folderOrigin(data);
    const QGDocProxyPtr origin = originID.isEmpty() ? nullptr : QGDataLayer::sharedDataLayer().docProxyWithResourceID(originID);
    if (!origin) {
        // Documents dragged from a view other than a folder's come without an origin.
        QCLOG(1, QStringLiteral("Error locating source folder with ID: %1").arg(originID));
        return nullptr;
    }
    if (refused)
        *refused = !isEditableFolder(sourceFolderEntryOf(origin));
    return origin;
}

// The action tells the cases apart: Copy for files to upload, Move for documents from a known
// other folder, Link for documents without a known origin.
Qt::DropAction QGFolderSourceItem::sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info)
{
    if (!isEditableFolder(folderEntry()) || !networkIsUp())
        return Qt::IgnoreAction;
    bool originRefused = false;
    const QGDocProxyPtr origin = originFolder(data, &originRefused);
    if (originRefused)
        return Qt::IgnoreAction;
    if (QGPasteboard::docArray(data).isEmpty()) {
        if (isDragFromDocumentTable(info))
            return Qt::IgnoreAction;
        const QStringList paths = QCMimeDataExtensions::filenames(data);
        // One file with a supported extension is enough to accept the drop; sourceViewPerformDrag
        // then passes on the whole list.
        const bool anyUploadable = std::any_of(paths.cbegin(), paths.cend(), [](const QString &path) {
            return QGDataLayer::supportsFileExtension(QFileInfo(path).suffix().toLower());
        });
        return anyUploadable ? Qt::CopyAction : Qt::IgnoreAction;
    }
    if (draggedDocuments(data).isEmpty())
        return Qt::IgnoreAction;
    // Taking documents out of a folder and filing them in the same one would
    // only take them out.
    if (origin && origin == m_folderProxy)
        return Qt::IgnoreAction;
    return origin ? Qt::MoveAction : Qt::LinkAction;
}

bool QGFolderSourceItem::sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info)
{
    const FolderEntryPtr entry = folderEntry();
    // The checks made during the drag are repeated, since permissions or the network may have
    // changed before the drop.
    if (!isEditableFolder(entry) || !networkIsUp())
        return false;
    bool originRefused = false;
    const QGDocProxyPtr origin = originFolder(data, &originRefused);
    if (originRefused)
        return false;
    if (origin && origin == m_folderProxy)
        return false;

    const QList<QGDocProxyPtr> documents = draggedDocuments(data);
    const FolderEntryPtr originEntry = sourceFolderEntryOf(origin);
    const bool moving = originEntry && !documents.isEmpty();
    if (!documents.isEmpty()) {
        if (moving && !QGDataLayer::isRemoteDataLayer()) {
            // Each document leaves the origin only once it is in this folder,
            // so a refused addition never leaves it in neither.
            auto pending = std::make_shared<PendingMove>();
            pending->origin = originEntry;
            // Set before addProxies is called, so the count is already right if a reply comes back
            // at once.
            pending->outstanding = int(documents.size());
            QGFolderEntryExtensions::addProxies(entry, documents, [pending](const QGDocProxyPtr &document, const QCError &error) {
                if (document && error.isNull())
                    pending->added.append(document);
                // Refused documents count down as well, so one failure does not hold up the rest.
                // With three documents and the second refused, the count goes 3, 2, 1, 0 and the
                // two in `added` leave the origin. If none was added, no removal is sent.
                if (--pending->outstanding == 0 && !pending->added.isEmpty())
                    QGFolderEntryExtensions::removeProxies(pending->origin, pending->added);
            });
        } else {
            // The helper's engine runs a document's requests in order.
            QGFolderEntryExtensions::addProxies(entry, documents);
        }
        // The last argument is true only for the final panel of a drop: this one when only adding,
        // the removal's when moving.
        runOperationPanel(QCoreApplication::translate("QGFolderSourceItem", "Adding files to folder..."),
                          QCoreApplication::translate("QGFolderSourceItem", "Adding files to folder"),
                          QStringLiteral("addDocumentToFolder"), !moving);
        if (moving) {
            // Without a remote data layer the removal is sent by the callback above, so sending it
            // here as well would repeat it.
            if (QGDataLayer::isRemoteDataLayer())
                QGFolderEntryExtensions::removeProxies(originEntry, documents);
            runOperationPanel(QCoreApplication::translate("QGFolderSourceItem", "Removing files from folder..."),
                              QCoreApplication::translate("QGFolderSourceItem", "Removing files from folder"),
                              QStringLiteral("removeDocumentRequest"), true);
        }
        return true;
    }

    const QStringList paths = QCMimeDataExtensions::filenames(data);
    if (paths.isEmpty() || isDragFromDocumentTable(info))
        return false;
    // uploadToFolder has already reported a refusal, so only the result is passed on.
    if (!QGFileUploads::uploadToFolder(m_folderProxy, paths, QGFileUploads::allowGoogleConversion()))
        return false;
    QGInformationAlertsController::showFirstUploadInformationAlert();
    return true;
}

void QGFolderSourceItem::reloadData()
{
    reloadData({});
}

// `ancestors` holds the resource IDs of the folders above this row. If A contains B and B contains
// A, reloading A passes {A} to B, B passes on {A, B}, and the A inside B is skipped. Without this
// the recursion would not end.
void QGFolderSourceItem::reloadData(const QSet<QString> &ancestors)
{
    QList<QGDocProxyPtr> folders;
    if (m_folderProxy) {
        for (const QGDocProxyPtr &child : m_folderProxy->childProxies()) {
            if (child && child->isFolderProxy() && !child->isDeleted())
                folders.append(child);
        }
    }
    QSet<QString> path = ancestors;
    if (m_folderProxy && !m_folderProxy->resourceID().isEmpty())
        path.insert(m_folderProxy->resourceID());
    const QList<QPointer<QGFolderSourceItem>> rows = reloadedRows(m_sourceViewChildren, sortedByName(folders), this, path);
    // The child rows have already reloaded themselves by now, so this comparison concerns only
    // which rows stand directly below this one and in what order.
    if (rows == m_sourceViewChildren)
        return;
    m_sourceViewChildren = rows;
    emit sourceViewChildrenChanged();
}

void QGFolderSourceItem::didSelect()
{
    QGMainConsoleController &console = QGMainConsoleController::sharedMainConsoleController();
    // The entry is looked up at each selection rather than kept, so the filter gets what the proxy
    // represents at that moment.
    console.setDocsFilter(QGDocsFolderFilter::filterWithGDataFolder(folderEntry()));
    console.setSourceFilterString(QString());
}

// The list must hold no null proxies, as the comparison dereferences both sides. The stable sort
// leaves names that differ only in case in the order they came.
QList<QGDocProxyPtr> QGFolderSourceItem::sortedByName(QList<QGDocProxyPtr> folders)
{
    std::stable_sort(folders.begin(), folders.end(), [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) {
        return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
    });
    return folders;
}

// Builds the rows for `folders` in the given order, keeping the row objects of folders already
// listed, so that whatever refers to those rows stays valid across a reload. The caller stores the
// result and announces a change.
QList<QPointer<QGFolderSourceItem>> QGFolderSourceItem::reloadedRows(const QList<QPointer<QGFolderSourceItem>> &current,
                                                                     const QList<QGDocProxyPtr> &folders, QObject *owner,
                                                                     const QSet<QString> &ancestors)
{
    QHash<QString, QGFolderSourceItem *> rowsByResourceID;
    for (const QPointer<QGFolderSourceItem> &row : current) {
        // A row without a resource ID cannot be matched again, so it is replaced at each reload.
        if (row && row->folderProxy() && !row->folderProxy()->resourceID().isEmpty())
            rowsByResourceID.insert(row->folderProxy()->resourceID(), row);
    }
    QList<QPointer<QGFolderSourceItem>> rows;
    for (const QGDocProxyPtr &folder : folders) {
        if (!folder)
            continue;
        const QString resourceID = folder->resourceID();
        if (!resourceID.isEmpty() && ancestors.contains(resourceID))
            continue;
        // take() removes the match, so a second folder with the same ID gets a new row instead of
        // sharing one.
        QGFolderSourceItem *row = resourceID.isEmpty() ? nullptr : rowsByResourceID.take(resourceID);
        // The folder may now come as another proxy object, so a reused row is pointed at the
        // current one.
        if (row)
            row->setFolderProxy(folder);
        else
            row = folderSourceItemWithFolderProxy(folder, owner);
        row->reloadData(ancestors);
        rows.append(row);
    }
    // Rows that were not reused are deleted later, not at once, so they still exist while the
    // caller compares lists and emits its signal.
    for (const QPointer<QGFolderSourceItem> &row : current) {
        if (row && !rows.contains(row))
            row->deleteLater();
    }
    return rows;
}

QMenu *QGFolderSourceItem::menuForEvent(const QPoint &)
{
    // The position is ignored: the menu comes from the console, and without a console there is
    // none.
    QGMainConsoleController *console = sharedConsole();
    return console ? console->sourceViewMenu() : nullptr;
}
