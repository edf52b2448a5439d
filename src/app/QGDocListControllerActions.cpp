// The document table's actions: each works on the documents a click acts on
// (selectedDocuments) and goes to the document proxies and the data layer.
#include "app/QGDocListController.h"

#include "app/QGDisplayedDocsModel.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGTableView.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "interfacekit/NSAlertCheckbox.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"

#include <QPointer>

namespace {

// The source list's selected row as a folder item. A missing console gives null, and so does a
// selected row of another kind or no selected row, because qobject_cast answers null for both;
// callers test the result once for all three cases.
QGFolderSourceItem *selectedFolderItem(QGMainConsoleController *console)
{
    return console ? qobject_cast<QGFolderSourceItem *>(console->sourceViewController()->selectedItem()) : nullptr;
}

} // namespace

QGDocProxyPtr QGDocListController::selectedFolder() const
{
    // Read from the source list at each call, so a caller that asks after an alert gets the folder
    // selected by then, not the one selected at the click.
    QGFolderSourceItem *folder = selectedFolderItem(m_console);
    return folder ? folder->folderProxy() : QGDocProxyPtr();
}

// --- alerts ---

void QGDocListController::explainCacheFormatUnavailable(const QGDataEntryDocBaseProxy &document)
{
    const QString format = document.localCacheFormatString();
    // One call to arg fills both places marked %1 in the text. The alert has a single button, so
    // its answer is dropped; callers show it in place of the open, once for each document
    // concerned.
    QCModalRunner::runAlert(Alert{tr("%1 unavailable").arg(format),
                                  tr("This %1 copy of this document has not been downloaded to your computer.  To open this "
                                     "document as a %1 you will need to be connected to the Internet.")
                                      .arg(format),
                                  {tr("OK")}},
                            alertWindow());
}

bool QGDocListController::confirmCreateOfficeCopy()
{
    // The answer is the index of the button: 0 is "Add to Workspace", and any other value counts
    // as a refusal.
    return QCModalRunner::runAlert(Alert{tr("Create new file?"),
                                         tr("This will use Google's conversion service to create and download a new file to your "
                                            "Workspace. The downloaded document might look different from the original.\n\nThe "
                                            "original online document will not be changed."),
                                         {tr("Add to Workspace"), tr("Cancel")}},
                                   alertWindow())
        == 0;
}

// --- sync and opening ---

void QGDocListController::syncMenuAction()
{
    // Decided once, before any option changes the answer.
    const bool keep = shouldSyncSelectedDocuments();
    // A document the policies already sync by themselves keeps its option. With a PDF outside the
    // policies, one covered by them and a native document selected, only the first is changed.
    QGSyncPoliciesController &policies = QGSyncPoliciesController::sharedSyncPoliciesController();
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        if (!isSyncableDocument(*document) || policies.shouldAutomaticallySyncDocument(document.data()))
            continue;
        // Turning the option off hands the document back to the policies; it does not forbid
        // syncing.
        document->setSyncOption(keep ? QGDataEntryDocBaseProxy::SyncOptionAlways : QGDataEntryDocBaseProxy::SyncOptionFollowPolicy);
    }
}

void QGDocListController::openLocallyMenuAction()
{
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        // This skip and its opposite in openPDF divide a mixed selection: for a PDF and a native
        // document, this action opens the PDF and openPDF the native one.
        if (!isSyncableDocument(*document))
            continue;
        // Asked before isLocal, so a document whose file is gone gets the explanation and no
        // attempt to open it. One that never had a local copy passes both tests and is left alone
        // without a message.
        if (localFileVanished(*document))
            explainVanishedFile(*document);
        else if (document->isLocal())
            document->openLocally();
    }
}

void QGDocListController::openOnlineMenuAction()
{
    for (const QGDocProxyPtr &document : selectedDocuments())
        document->openOnline();
}

void QGDocListController::openPDF()
{
    // Asked once, so every document of this pass is judged by the same connection state.
    const bool online = isOnline();
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        if (isSyncableDocument(*document))
            continue;
        // A local copy opens with or without a network; only the pair of no copy and no connection
        // ends in the alert. Offline with three native documents, one of them local, one opens and
        // two alerts are shown.
        if (!document->isLocal() && !online)
            explainCacheFormatUnavailable(*document);
        else
            document->downloadAndOpenAsPDF();
    }
}

void QGDocListController::openMenuAction()
{
    // The clicked document alone (with the offline explanation where it
    // cannot be opened); Return opens the whole selection.
    openDocument(clickedDocument());
}

void QGDocListController::downloadDocWithFormat(const QGDocProxyPtr &document, int segment)
{
    // Documents without selector segments have no format to choose, so a click reported for one
    // does nothing.
    if (!document || QGDisplayedDocsModel::downloadSelectorSegments(*document).isEmpty())
        return;
    if (segment == 0) {
        if (!document->isLocal() && !isOnline())
            explainCacheFormatUnavailable(*document);
        else
            document->downloadAndOpenAsPDF();
    } else if (segment == 1) {
        // The destination folder is looked up only after the user agrees; the document itself is
        // the one passed in, whatever the table shows by then.
        if (confirmCreateOfficeCopy())
            document->createAsNewOfficeDocumentInFolder(selectedFolder());
    }
}

// --- flags ---

void QGDocListController::starredMenuAction()
{
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (documents.isEmpty())
        return;
    // One answer for the whole selection, taken before any flag changes, so a mixed selection ends
    // up uniform. Several documents then go to the proxies as one batch.
    const bool star = shouldStarSelectedDocuments();
    if (documents.size() == 1)
        documents.first()->setIsStarred(star);
    else
        QGDataEntryDocBaseProxy::setIsStarredProxies(star, documents, nullptr);
}

void QGDocListController::hiddenMenuAction()
{
    // Decided over the full selection, before the trashed documents are filtered out below.
    const bool hide = shouldHideSelectedDocuments();
    QList<QGDocProxyPtr> documents;
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        if (!document->isDeleted())
            documents.append(document);
    }
    if (documents.isEmpty())
        return;
    if (documents.size() == 1)
        documents.first()->setIsHidden(hide);
    else
        QGDataEntryDocBaseProxy::setIsHiddenProxies(hide, documents, nullptr);
    QGOperationProgressPanelController &panel = QGOperationProgressPanelController::sharedOperationPanel();
    // The requests are already made at this point; the panel only shows progress. When it is
    // already busy with an operation, its texts and identifier are left as they are and no second
    // modal run is started.
    if (panel.progressActive())
        return;
    panel.setProgressString(hide ? tr("Hiding files...") : tr("Unhiding files..."));
    panel.setOperationString(hide ? tr("Hiding files") : tr("Unhiding files"));
    panel.setOperationIdentifier(QStringLiteral("hideRequest"));
    // Until the last hide request has left the queue.
    panel.runModal(true);
}

// --- trash ---

void QGDocListController::deleteMenuAction()
{
    const QList<QGDocProxyPtr> selection = selectedDocuments();
    // True means move to the trash, false means restore. The comparison in the loop keeps the
    // documents not yet in the wanted state: with one live and one trashed document, true keeps
    // the live one and false the trashed one.
    const bool trash = shouldDeleteSelectedDocuments();
    QList<QGDocProxyPtr> documents;
    for (const QGDocProxyPtr &document : selection) {
        if (document->isDeleted() && document->restoringFromTrash())
            continue;
        // A mixed selection: trashing leaves the trashed ones alone, restoring
        // the others (restoring what is not in the trash means nothing).
        if (document->isDeleted() != trash)
            documents.append(document);
    }
    if (documents.isEmpty())
        return;
    if (!trash) {
        for (const QGDocProxyPtr &document : std::as_const(documents))
            document->restoreFromTrash();
        return;
    }
    // Trashing goes through the console as one list, whereas restoring is asked of each document
    // in turn.
    if (m_console)
        m_console->trashDocuments(documents);
}

void QGDocListController::restoreSelectedDocuments()
{
    // Restoring makes a copy and lets the original go: a live document would
    // be duplicated and deleted, one being restored restored twice.
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        if (document->isDeleted() && !document->restoringFromTrash())
            document->restoreFromTrash();
    }
}

// --- the library folder ---

void QGDocListController::showInFinderMenuAction()
{
    QList<QGDocProxyPtr> documents;
    // The clicked document comes first and is taken without the local copy test the others must
    // pass. Clicking B in a selection of A (local), B (online only) and C (file gone) gives B, A,
    // C; the contains test keeps B from appearing twice.
    if (const QGDocProxyPtr clicked = clickedDocument())
        documents.append(clicked);
    for (const QGDocProxyPtr &document : selectedDocuments()) {
        if (!documents.contains(document) && (document->isLocal() || localFileVanished(*document)))
            documents.append(document);
    }
    for (const QGDocProxyPtr &document : std::as_const(documents))
        showDocumentInFolder(document);
}

// --- names and folders ---

void QGDocListController::renameMenuAction()
{
    renameDocument(clickedDocument());
}

void QGDocListController::removeFromFolderMenuAction()
{
    // Null when the selected row is no folder, in which case there is nothing to remove the
    // document from.
    QGFolderSourceItem *folder = selectedFolderItem(m_console);
    const QGFolderSourceItem::FolderEntryPtr folderEntry = folder ? folder->folderEntry() : nullptr;
    if (!folderEntry)
        return;
    // The clicked document's entry alone.
    const QGDocProxyPtr document = clickedDocument();
    if (!document)
        return;
    if (const GDataEntryDocBasePtr entry = document->representedObject())
        QGFolderEntryExtensions::removeDocument(folderEntry, entry);
}

// --- sharing ---

void QGDocListController::shareMenuAction()
{
    // Taken before the alert: the click ends and the list may change while it is up.
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    // Leaves before the alert, so the user is never asked about sharing nothing.
    if (documents.isEmpty())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    if (!defaults.boolForKey(SuppressSharingInfoAlertKey)) {
        // The alert runs its own event loop, during which its parent window may be destroyed and
        // take the alert along. The QPointer turns null then, which the test after runModal relies
        // on.
        QPointer<NSAlertCheckbox> alert = NSAlertCheckbox::alertWithMessageText(
            tr("Share Online"), tr("OK"), tr("Cancel"), QString(),
            tr("The document will be opened online in Google Docs using your default browser. Please use the Share feature of "
               "Google Docs to share the document."),
            alertWindow());
        alert->setShowsCheckbox(true);
        alert->setCheckboxText(tr("Do not show this message again"));
        alert->setCheckboxState(0);
        const int answer = alert->runModal();
        // Gone with its window while it ran: nothing was answered.
        if (!alert)
            return;
        if (alert->checkboxState() == 1)
            defaults.setValue(SuppressSharingInfoAlertKey, true);
        // Deleted by hand once the checkbox has been read; the answer was copied earlier, so it
        // outlives the alert.
        delete alert.data();
        if (answer != 0)
            return;
    }
    for (const QGDocProxyPtr &document : documents) {
        // Documents the user may not edit are passed over one by one; the rest of the selection is
        // still shared.
        if (document->canEditContent())
            document->shareOnline();
    }
}

// --- conversions ---

void QGDocListController::createAsNewDocumentMenuItem()
{
    // Works on the clicked document alone, even within a larger selection. The pointer is held
    // here, so a list that changes during the alert does not change what is converted.
    const QGDocProxyPtr document = clickedDocument();
    if (!document)
        return;
    bool convertible = false;
    // Called for its flag only; the title is dropped. Using the menu's own rule keeps the action
    // from converting what the menu item would refuse.
    createAsNewTitle(*document, &convertible);
    if (!convertible)
        return;
    // Selector segments mark a native document, which becomes an Office copy. A convertible
    // document without them goes the other way, through the import question below.
    if (!QGDisplayedDocsModel::downloadSelectorSegments(*document).isEmpty()) {
        if (confirmCreateOfficeCopy())
            document->createAsNewOfficeDocumentInFolder(selectedFolder());
        return;
    }
    const int answer =
        QCModalRunner::runAlert(Alert{tr("Import to Google Docs?"),
                                      tr("This will use Google's conversion service to upload and convert your MS Office file as "
                                         "a web-based Google document, spreadsheet or presentation. The web-based content might "
                                         "look different from the original.\n\nThe original local file will not be changed."),
                                      {tr("Add to Google Docs"), tr("Cancel")}},
                                alertWindow());
    // As in confirmCreateOfficeCopy, 0 is the first button; anything else leaves without a
    // conversion.
    if (answer == 0)
        document->createAsNewGoogleDocumentInFolder(selectedFolder());
}
