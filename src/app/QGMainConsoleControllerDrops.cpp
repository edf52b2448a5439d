// Files dropped on the console (the drop zone, the transfers list, the
// document table) and chosen in its upload panel.
#include "app/QGMainConsoleController.h"

#include "app/QGFileUploads.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGInformationAlertsController.h"
#include "datalayer/QGDataLayer.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCMimeDataExtensions.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewController.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMimeData>

namespace {

// Gathers what a source item needs to know about a drag beyond its mime data, which callers pass
// separately. The event's position is floating-point and is rounded to whole pixels here.
QCDragInfo dragInfoFor(const QDropEvent *event)
{
    QCDragInfo info;
    info.source = event->source();
    info.proposedAction = event->proposedAction();
    info.possibleActions = event->possibleActions();
    info.position = event->position().toPoint();
    return info;
}

// Any dropped file Cordwyn can upload (a folder counts: it is uploaded as one).
bool hasSupportedFile(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // The suffix is the part after the last dot, lowercased before the lookup: "Report.PDF" is
        // looked up as "pdf", "a.tar.gz" as "gz". A folder passes whatever its name.
        if (info.isDir() || QGDataLayer::supportsFileExtension(info.suffix().toLower()))
            return true;
    }
    // An empty list ends here too, so a drag that carries no files is refused.
    return false;
}

} // namespace

Qt::DropAction QGMainConsoleController::dragViewDraggingEntered(QWidget *view, QDropEvent *event)
{
    if (view == m_docListTableView) {
        // Over the table, the selected row decides (filing in its folder,
        // starring, uploading with its conversion).
        if (QCSourceItemProtocol *item = qcSourceItem(sourceViewController()->selectedItem()))
            return item->sourceViewAcceptDrag(event->mimeData(), dragInfoFor(event));
    }
    // Past the selected row's own handling, only files count: rows dragged out of the document
    // table are not offered as an upload.
    if (isDragFromDocumentTable(event->source()))
        return Qt::IgnoreAction;
    // One supported file is enough for the copy action, even if the others in the drag are not
    // supported.
    return hasSupportedFile(QCMimeDataExtensions::filenames(event->mimeData())) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool QGMainConsoleController::dragViewPerformDragOperation(QWidget *view, QDropEvent *event)
{
    if (isDragFromDocumentTable(event->source()))
        return false;
    if (view == m_docListTableView) {
        if (QCSourceItemProtocol *item = qcSourceItem(sourceViewController()->selectedItem()))
            return item->sourceViewPerformDrag(event->mimeData(), dragInfoFor(event));
    }
    const QStringList paths = QCMimeDataExtensions::filenames(event->mimeData());
    // The paths go on unfiltered, and a false result is passed back as a drop that was not
    // performed, without the alert below.
    if (!QGFileUploads::uploadToRoot(paths, QGFileUploads::allowGoogleConversion()))
        return false;
    QGInformationAlertsController::showFirstUploadInformationAlert();
    return true;
}

void QGMainConsoleController::uploadDoc()
{
    QGFileUploads::beginUploadPanel(window(), QStringLiteral("UploadPanel"), [this](int code, const QStringList &paths) {
        // A cancelled panel, or one accepted without a file, uploads nothing.
        if (code == QDialog::Accepted && !paths.isEmpty())
            uploadChosenFiles(paths);
    });
}

bool QGMainConsoleController::uploadChosenFiles(const QStringList &paths)
{
    const bool allowConversion = QGFileUploads::allowGoogleConversion();
    bool uploaded = false;
    // The selection is read when the files arrive, not when the panel was opened. The cast gives
    // null both for no selection and for a row that is not a folder, so either way the files go to
    // the root.
    if (auto *folder = qobject_cast<QGFolderSourceItem *>(sourceViewController()->selectedItem()))
        uploaded = QGFileUploads::uploadToFolder(folder->folderProxy(), paths, allowConversion);
    else
        uploaded = QGFileUploads::uploadToRoot(paths, allowConversion);
    if (uploaded)
        QGInformationAlertsController::showFirstUploadInformationAlert();
    return uploaded;
}
