// What the user starts on one document: open it online or locally, share it,
// give its download priority, copy it, trash and restore it.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "foundation/QCLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

namespace {

// Turns the user's choice for one document into calls on the workspace, the sync manager or, in a
// mirror, the engine's server commands. Opening picks between the browser, the local file and a
// download that opens the file once it has arrived; opening locally also makes the document a
// priority download. Trashing fetches the sharing list first, asks the user if the document is
// shared by them, and holds a ticket meanwhile by which the delete can be taken back.
void countOpenThroughDashboard()
{
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters())
        counters->incrementNumberOfOpensThroughDashboard();
}

// Opens the page in the browser, unless the network may not be used.
void openPageOnline(const QUrl &url)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed() || url.isEmpty())
        return;
    AlertPresenter::openURL(url);
    countOpenThroughDashboard();
}

} // namespace

QUrl QGDataEntryDocBaseProxy::authenticatedOnlineURL() const
{
    // The browser gets the page alone: a sign-in token in an address would
    // leak into its history, its bookmarks and every site the page refers to.
    return m_representedObject ? m_representedObject->alternateLink().URL() : QUrl();
}

QUrl QGDataEntryDocBaseProxy::shareOnlineURL() const
{
    QUrl url = authenticatedOnlineURL();
    if (url.isEmpty())
        return url;
    // An earlier tab value is removed first so that only one remains: "id=1&tab=files" becomes
    // "id=1&tab=share".
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("tab"));
    query.addQueryItem(QStringLiteral("tab"), QStringLiteral("share"));
    url.setQuery(query);
    return url;
}

void QGDataEntryDocBaseProxy::openAction()
{
    // A PDF entry is opened as a file even when isGoogleDocumentFormat() is true for it.
    const bool pdf = std::dynamic_pointer_cast<GDataEntryPDFDoc>(m_representedObject) != nullptr;
    if (isGoogleDocumentFormat() && !pdf) {
        // The online page comes first for Google documents. Offline the local copy is used, and
        // with neither of them nothing happens.
        if (QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
            openOnline();
        else if (isLocal())
            openLocally();
        return;
    }
    if (isLocal())
        openLocally();
    else
        downloadAndOpenLocally();
}

void QGDataEntryDocBaseProxy::openOnline()
{
    openPageOnline(authenticatedOnlineURL());
}

void QGDataEntryDocBaseProxy::shareOnline()
{
    openPageOnline(shareOnlineURL());
}

void QGDataEntryDocBaseProxy::openLocally()
{
    const QString path = localPath();
    // A failed open shows the alert only if there is a path, since without a file there is nothing
    // to choose an application for.
    if (Workspace::openFile(path)) {
        setWasViewedByMeLocally(true);
    } else if (!path.isEmpty()) {
        Alert alert;
        const QString fileName = QFileInfo(path).fileName();
        alert.title = tr("There is no default application specified to open the file \"%1\"").arg(fileName);
        alert.buttons = {tr("Choose Application..."), tr("Cancel")};
        // Buttons count from 0, so 1 is Cancel, and the 0 tested below is "Choose Application...".
        alert.cautiousButton = 1;
        alert.notDone = tr("“%1” was not opened; open it from Cordwyn's window to choose an application.").arg(fileName);
        if (AlertPresenter::runModal(alert) == 0) {
            const QString application = Workspace::chooseApplication(tr("Choose an application"));
            if (!application.isEmpty() && Workspace::openFileWithApplication(path, application))
                setWasViewedByMeLocally(true);
        }
    }
    // A document the user opened stays in the library, and comes first.
    makePriorityDownload();
    countOpenThroughDashboard();
}

void QGDataEntryDocBaseProxy::downloadAndOpenLocally()
{
    if (isLocal()) {
        openLocally();
        return;
    }
    // The flag is set before the download is asked for, so that its completion finds it.
    setOpenWhenDownloadCompletes(true);
    makePriorityDownload();
}

void QGDataEntryDocBaseProxy::makePriorityDownload()
{
    // Setting the option makes the sync manager look at the document, which may give it a
    // transfer, so this comes before the question whether there is one.
    setSyncOption(SyncOptionAlways);
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QGEngineSyncManager *manager = dataLayer.existingSyncManager();
    const QGDocProxyPtr self = sharedFromThis();
    if (!manager || !manager->hasTransferForFile(self))
        return;
    // The date is set before the queue is sorted again, so a sort that reads it sees this request
    // as the latest.
    setSyncingUpdatedDate(QDateTime::currentDateTimeUtc());
    manager->moveTransferForFileToQueueIndex(self, 0);
    dataLayer.resortTransfersQueue();
}

bool QGDataEntryDocBaseProxy::showInFinder()
{
    // The interface beeps when this fails.
    return Workspace::selectFile(localPath());
}

void QGDataEntryDocBaseProxy::createAsNewGoogleDocumentInFolder(const QGDocProxyPtr &folder)
{
    QCError error;
    if (!QGDataLayer::sharedDataLayer().createAsNewGoogleDocument(sharedFromThis(), folder, QStringLiteral("(converted)"), &error))
        postFailure(error, tr("Document conversion failed."), 1);
}

void QGDataEntryDocBaseProxy::createAsNewOfficeDocumentInFolder(const QGDocProxyPtr &folder)
{
    QCError error;
    if (!QGDataLayer::sharedDataLayer().createAsNewOfficeDocument(sharedFromThis(), folder, QStringLiteral("(new)"), &error))
        postFailure(error, tr("Creating new Office document failed."), 1);
}

void QGDataEntryDocBaseProxy::deleteDocument()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // A mirror has no sync manager of its own and names the document to the engine by its resource
    // ID.
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy())
            server->deleteDocumentWithResourceID(m_resourceID);
    } else if (QGEngineSyncManager *manager = dataLayer.syncManager()) {
        manager->deleteFile(sharedFromThis(), true, nullptr);
    }
}

void QGDataEntryDocBaseProxy::downloadAclsAndDelete()
{
    // A mirror fetches the list here too, where the user can be asked; only
    // the delete goes to the engine. The delete is scheduled from now on
    // until its trash request has been made.
    const quint64 ticket = QGDataLayer::sharedDataLayer().beginScheduledFileDelete();
    // The proxy may be gone when the list arrives. The ticket has to be ended even then, or the
    // delete would stay scheduled.
    QPointer<QGDataEntryDocBaseProxy> self(this);
    QCError refusal;
    const bool scheduled = updateACLsWithDelegateOrRefuse(
        [self, ticket](const QGDocProxyPtr &proxy, const QCError &error) {
            if (self)
                self->aclsDownloaded(proxy, error, ticket);
            else
                QGDataLayer::sharedDataLayer().endScheduledFileDelete(ticket);
        },
        &refusal);
    // When the fetch is refused, the completion is run from here with the refusal as its error, so
    // the failure is reported and the ticket ended in the same way.
    if (!scheduled)
        aclsDownloaded(sharedFromThis(), refusal, ticket);
}

void QGDataEntryDocBaseProxy::aclsDownloaded(const QGDocProxyPtr &, const QCError &error, quint64 ticket)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Without the sharing list it is not known whether others would lose the document, so an error
    // stops the delete instead of trashing it unasked.
    if (error) {
        QCLOG(2, QStringLiteral("Not trashing %1: its sharing list could not be fetched. Error: %2.").arg(identifier(), error.localizedDescription()));
        postFailure(error, sharingDownloadFailedMessage(), 1);
    } else if (dataLayer.scheduledFileDeleteWaits(ticket) && mayBeTrashedForEveryone()) {
        // A sign-out, also one while the user was asked, takes the delete back.
        if (dataLayer.scheduledFileDeleteWaits(ticket))
            dataLayer.deleteFile(sharedFromThis(), true);
        else
            QCLOG(1, QStringLiteral("Not trashing %1: the account was signed out meanwhile").arg(identifier()));
    }
    // Reached by each outcome above: failed, declined, taken back or trashed.
    dataLayer.endScheduledFileDelete(ticket);
}

bool QGDataEntryDocBaseProxy::mayBeTrashedForEveryone()
{
    // The question is put only for a document the user shares. This reads the sharing state, which
    // is why the list is fetched beforehand.
    if (!isSharedByMe())
        return true;
    Alert alert;
    if (isFolderProxy()) {
        alert.title = tr("Trash shared folder?");
        alert.informativeText =
            tr("You are the owner of this shared folder that will be moved to your trash. The folder will be trashed for everyone.");
    } else {
        alert.title = tr("Trash shared file?");
        alert.informativeText =
            tr("You are the owner of this shared file that will be moved to your trash. The file will be trashed for everyone.");
    }
    alert.buttons = {tr("Trash for everyone"), tr("Cancel")};
    // Index 1 is Cancel. Only index 0 gives true, so any other answer leaves the document where it
    // is.
    alert.cautiousButton = 1;
    alert.notDone = tr("“%1” was not moved to the trash; trash it from Cordwyn's window to be asked.").arg(name());
    return AlertPresenter::runModal(alert) == 0;
}

void QGDataEntryDocBaseProxy::restoreFromTrash()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // In local mode a restore already under way is not started again; the mirror sends its request
    // without that check.
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy())
            server->undeleteDocumentWithResourceID(m_resourceID);
    } else if (!restoringFromTrash()) {
        if (QGEngineSyncManager *manager = dataLayer.syncManager())
            manager->restoreFromTrash(sharedFromThis());
    }
}
