// The diagnostics window's buttons: single operations of the data layer, the
// sync manager, the documents, the folders and the local revisions.
#include "app/QGDiagnosticsUIController.h"

#include "app/QGDiagnosticsDisplayValues.h"
#include "app/QGDiagnosticsUISharingController.h"
#include "app/QGFileUploads.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataHTTPLogger.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/Workspace.h"
#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncManager.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <QTableView>

namespace {

const QString kUploadFileContext = QStringLiteral("uploadFile");

// Null for a null proxy, for a proxy with no entry behind it and for an entry that is not a
// folder, so callers cover all three cases with one test.
std::shared_ptr<GDataEntryFolderDoc> folderEntryOf(const QGDocProxyPtr &proxy)
{
    return proxy ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(proxy->representedObject()) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- selections

QGDocProxyPtr QGDiagnosticsUIController::selectedFile() const
{
    // The model pointer is null when there is no window content, which counts as no selection.
    // value_or() turns an empty result into a null proxy, so callers have a single thing to test.
    // The folder and revision lookups below work the same way.
    return m_filesModel ? m_filesModel->firstSelectedRow(m_filesView).value_or(QGDocProxyPtr()) : QGDocProxyPtr();
}

QGDocProxyPtr QGDiagnosticsUIController::selectedFolder() const
{
    return m_foldersModel ? m_foldersModel->firstSelectedRow(m_foldersView).value_or(QGDocProxyPtr()) : QGDocProxyPtr();
}

QGDataDocRevisionPtr QGDiagnosticsUIController::selectedRevision() const
{
    return m_revisionsModel ? m_revisionsModel->firstSelectedRow(m_revisionsView).value_or(QGDataDocRevisionPtr()) : QGDataDocRevisionPtr();
}

QList<QGDocProxyPtr> QGDiagnosticsUIController::checkedProxies(bool includeDocuments, bool includeFolders) const
{
    // The documents first, then the folders; each once.
    QList<QGDocProxyPtr> out;
    // Duplicates are recognised by the address of the proxy object, not by title or resource ID. A
    // proxy that is in both the document and the folder list is therefore taken once, at its place
    // among the documents.
    QSet<const QGDataEntryDocBaseProxy *> taken;
    const auto take = [&](const QList<QGDocProxyPtr> &proxies) {
        for (const QGDocProxyPtr &proxy : proxies) {
            // The null test has to come first, as checked() is given the dereferenced proxy.
            if (proxy && QGDiagnosticsDisplayValues::checked(*proxy) && !taken.contains(proxy.data())) {
                taken.insert(proxy.data());
                out.append(proxy);
            }
        }
    };
    if (includeDocuments)
        take(dataLayer().docProxiesArray());
    if (includeFolders)
        take(dataLayer().allFolderProxies());
    return out;
}

// ---------------------------------------------------------------- list, logs and uploads

void QGDiagnosticsUIController::refreshFilesList()
{
    dataLayer().refreshDocList();
}

void QGDiagnosticsUIController::reportMissingFile(const QString &title, const QString &path)
{
    QCModalRunner::runSheetAlert(Alert{title, tr("There is no file at %1.").arg(path), {tr("OK")}}, window());
}

void QGDiagnosticsUIController::openLogFile()
{
    const QString path = logger().logFilePath();
    if (path.isEmpty())
        return;
    // isFile() is false for a missing path and for a directory alike, so both end in the alert and
    // neither reaches openFile().
    if (!QFileInfo(path).isFile()) {
        reportMissingFile(tr("The log cannot be opened."), path);
        return;
    }
    Workspace::openFile(path);
}

void QGDiagnosticsUIController::showHTTPFetcherLogs()
{
    const QString path = GDataHTTPLogger::logFilePath();
    if (!QFileInfo(path).isFile()) {
        reportMissingFile(tr("There is no HTTP log yet."), path);
        return;
    }
    Workspace::openFile(path);
}

void QGDiagnosticsUIController::deleteHTTPFetcherLogs()
{
    const QString folder = GDataHTTPFetcher::loggingDirectory();
    // An empty name must not reach QDir, which takes it to mean the current directory;
    // removeRecursively() would then work on that. A folder that does not exist is simply nothing
    // to delete and is not logged.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // A false result can mean a partly emptied folder, because removeRecursively() carries on past
    // entries it cannot delete.
    if (!QDir(folder).removeRecursively())
        QCLOG(2, QStringLiteral("Could not remove the HTTP logs at %1").arg(folder));
}

void QGDiagnosticsUIController::uploadFiles()
{
    QDialog *main = window();
    if (!main)
        return;
    // The panel reports back through a callback that may run after the controller is gone, so it
    // holds a QPointer and not a bare this.
    QPointer<QGDiagnosticsUIController> self(this);
    QGFileUploads::beginUploadPanel(main, QStringLiteral("DiagnosticsUploadPanel"), [self](int code, const QStringList &paths) {
        if (self)
            self->browsePanelDidEnd(code, paths, kUploadFileContext);
    });
}

void QGDiagnosticsUIController::browsePanelDidEnd(int returnCode, const QStringList &paths, const QString &contextInfo)
{
    if (returnCode != QDialog::Accepted || contextInfo != kUploadFileContext)
        return;
    // The folder is looked up when the panel ends, not when it opens, so a selection changed in
    // between counts. It is looked up once, before the loop, so the chosen paths share one target.
    const QGDocProxyPtr target = m_uploadToSelectedFolder ? selectedFolder() : QGDocProxyPtr();
    for (const QString &path : paths) {
        if (m_uploadToSelectedFolder) {
            if (const auto folder = folderEntryOf(target)) {
                QCError error;
                // Each path gets a call of its own and its outcome does not end the loop, so a
                // path that fails still leaves the later ones to be tried.
                QGFolderEntryExtensions::uploadFilesFromLocalPaths(folder, {path}, true, &error);
            }
        } else {
            dataLayer().uploadFileAtPath(path, true, QUrl(), nullptr);
        }
    }
}

// ---------------------------------------------------------------- files

void QGDiagnosticsUIController::createAsNewDocument()
{
    if (const QGDocProxyPtr file = selectedFile())
        file->createAsNewOfficeDocumentInFolder(QGDocProxyPtr());
}

void QGDiagnosticsUIController::renameFile()
{
    const QGDocProxyPtr file = selectedFile();
    if (!file || m_newTitle.isEmpty())
        return;
    // A native document has no extension in its title; any other file keeps its format's.
    const QString format = file->preferredFormat();
    // With the new title "Report", a file whose preferred format is "pdf" becomes "Report.pdf",
    // while a native document becomes "Report". The test for an empty format avoids a title that
    // ends in a bare dot.
    if (file->isGoogleDocumentFormat() || format.isEmpty())
        file->setName(m_newTitle);
    else
        file->setName(m_newTitle + u'.' + format);
}

void QGDiagnosticsUIController::displaySharing()
{
    const QGDocProxyPtr file = selectedFile();
    QDialog *main = window();
    if (!file || !main || !m_sharingController)
        return;
    // The file is set before the sheet is run, so that the sheet starts with this selection and
    // not with the one from an earlier run.
    m_sharingController->setSelectedProxy(file);
    m_sharingController->runAsSheetForWindow(main, nullptr);
}

void QGDiagnosticsUIController::addOrRemoveFromFolder(bool add)
{
    const QGDocProxyPtr file = selectedFile();
    const auto folder = folderEntryOf(selectedFolder());
    // The folder helpers work on entries, not proxies, so the file needs an entry behind its proxy
    // as well as a selected row. If any of the three is missing, nothing is added or removed.
    if (!file || !folder || !file->representedObject())
        return;
    if (add)
        QGFolderEntryExtensions::addDocument(folder, file->representedObject());
    else
        QGFolderEntryExtensions::removeDocument(folder, file->representedObject());
}

void QGDiagnosticsUIController::addToFolder()
{
    addOrRemoveFromFolder(true);
}

void QGDiagnosticsUIController::removeFromFolder()
{
    addOrRemoveFromFolder(false);
}

void QGDiagnosticsUIController::deleteCheckedProxies(bool moveToTrash)
{
    // checkedProxies() returns a list of its own, so the loop is not disturbed if a deletion
    // changes the data layer's arrays or the check marks. The shared pointers in it also keep each
    // proxy alive until the loop ends.
    for (const QGDocProxyPtr &proxy : checkedProxies(true, true))
        dataLayer().deleteFile(proxy, moveToTrash);
}

void QGDiagnosticsUIController::deleteFiles()
{
    deleteCheckedProxies(false);
}

void QGDiagnosticsUIController::trashFiles()
{
    deleteCheckedProxies(true);
}

void QGDiagnosticsUIController::emptyTrash()
{
    // Takes neither the selection nor the check marks into account, unlike trashFiles() and
    // deleteFiles(); the same holds for removeAllUploads().
    dataLayer().emptyTrash();
}

void QGDiagnosticsUIController::removeAllUploads()
{
    dataLayer().removeNewDocumentUploads();
}

// ---------------------------------------------------------------- folders

void QGDiagnosticsUIController::createFolder()
{
    if (!m_newFolderTitle.isEmpty())
        dataLayer().createFolderWithName(m_newFolderTitle);
}

void QGDiagnosticsUIController::renameFolder()
{
    const QGDocProxyPtr folder = selectedFolder();
    // A folder title is used as typed; the extension rule of renameFile() is for files only.
    if (folder && !m_renameFolderTitle.isEmpty())
        folder->setName(m_renameFolderTitle);
}

void QGDiagnosticsUIController::deleteCheckedFoldersRecursively(bool moveToTrash)
{
    // Only folders are gathered; their contents are left to deleteRecursively(), and a proxy whose
    // entry is not a folder is passed over. The list is fixed before the first deletion, so when a
    // folder and its subfolder are both checked, each gets its own call.
    for (const QGDocProxyPtr &proxy : checkedProxies(false, true)) {
        if (const auto folder = folderEntryOf(proxy))
            QGFolderEntryExtensions::deleteRecursively(folder, moveToTrash);
    }
}

void QGDiagnosticsUIController::recursiveDeleteFolders()
{
    deleteCheckedFoldersRecursively(false);
}

void QGDiagnosticsUIController::recursiveTrashFolders()
{
    deleteCheckedFoldersRecursively(true);
}

// ---------------------------------------------------------------- transfers and conflicts

void QGDiagnosticsUIController::retryFailedTransfer()
{
    const QCSyncFileTransferPtr transfer =
        m_failedTransfersModel ? m_failedTransfersModel->firstSelectedRow(m_failedTransfersView).value_or(QCSyncFileTransferPtr())
                               : QCSyncFileTransferPtr();
    // No window, no selected row and a transfer without a pair all come down to a null pair, so
    // the one test below covers them.
    const QCSyncFilePairPtr pair = transfer ? transfer->filePair() : QCSyncFilePairPtr();
    if (!pair)
        return;
    // Either side of the pair may be the one that leads to a document, so the secondary file is
    // asked when the primary gives none. If neither does, there is nothing to retry.
    QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(pair->primaryFile());
    if (!document)
        document = QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
    if (document)
        document->retryTransfer();
}

void QGDiagnosticsUIController::acceptConflict(bool online)
{
    // Rows hold QPointers, so an action item that was destroyed while its row was still selected
    // reads null here and is ignored.
    const QPointer<QGActionItem> item =
        m_actionItemsModel ? m_actionItemsModel->firstSelectedRow(m_actionItemsView).value_or(QPointer<QGActionItem>()) : nullptr;
    if (!item)
        return;
    // The action item only names its document by resource ID, and the document is looked up afresh
    // in the data layer. If it is no longer there, the conflict is left as it is.
    const QGDocProxyPtr document = dataLayer().docProxyWithResourceID(item->representedResourceID());
    if (!document)
        return;
    if (online)
        document->acceptOnline();
    else
        document->acceptLocal();
}

void QGDiagnosticsUIController::fileConflictAcceptOnline()
{
    acceptConflict(true);
}

void QGDiagnosticsUIController::fileConflictAcceptLocal()
{
    acceptConflict(false);
}

// ---------------------------------------------------------------- revisions

void QGDiagnosticsUIController::restoreSelectedRevision()
{
    if (const QGDataDocRevisionPtr revision = selectedRevision())
        revision->restore();
}

void QGDiagnosticsUIController::deleteSelectedRevision()
{
    // The shared pointer held in this scope keeps the revision alive through the call, even if
    // deleting it takes its row, and the model's own reference, away. The other revision actions
    // hold theirs in the same way.
    if (const QGDataDocRevisionPtr revision = selectedRevision())
        revision->deleteRevision();
}

void QGDiagnosticsUIController::showSelectedRevisionInFinder()
{
    if (const QGDataDocRevisionPtr revision = selectedRevision())
        revision->showInFinder();
}

void QGDiagnosticsUIController::openSelectedRevisionReadOnly()
{
    if (const QGDataDocRevisionPtr revision = selectedRevision())
        revision->openReadOnly();
}

void QGDiagnosticsUIController::openSelectedRevisionLocally()
{
    if (const QGDataDocRevisionPtr revision = selectedRevision())
        revision->openLocally();
}
