// What a failed transfer and a sync conflict leave on the document: the error,
// the alert that explains it, the retry, and the user's choice between the
// local and the online version.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGErrorExtensions.h"
#include "foundation/QCUtils.h"
#include "platform/AlertPresenter.h"

#include <QUrl>

namespace {

QString landingURL(const QString &page)
{
    return QCUtils::landingURLForPage(page, QStringLiteral("cordwyn-mac"));
}

// The account page of the storage quota. The account name is a value of the
// query: every character that could end it or start another part ('&', '=',
// '#', '+', blanks, non-ASCII) is percent-encoded; '@' may stand in a query as
// it is.
QUrl storageQuotaURL()
{
    const QByteArray name = QUrl::toPercentEncoding(QGDataLayer::accountName(), QByteArrayLiteral("@"));
    return QUrl(landingURL(QStringLiteral("googledocsstoragequota")) + QStringLiteral("&username=") + QString::fromLatin1(name));
}

} // namespace

void QGDataEntryDocBaseProxy::setTransferError(const QCError &error)
{
    setProperty(error.isNull() ? QVariant() : QVariant::fromValue(error), QStringLiteral("transferError"));
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferErrorChangedNotification, this);
}

void QGDataEntryDocBaseProxy::setSystemEnteredInSleepWhileTransferring(bool slept)
{
    setProperty(slept ? QVariant(true) : QVariant(), QStringLiteral("systemEnteredInSleepWhileTransferring"));
}

void QGDataEntryDocBaseProxy::retryTransfer()
{
    const QString relative = path();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && !relative.isEmpty())
        manager->retryFailedTransferWithRelativePath(relative);
    setTransferError(QCError());
}

void QGDataEntryDocBaseProxy::displaySyncError()
{
    const QCError error = transferError();
    if (error.isNull())
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool uploadsQueued = !dataLayer.uploadQueuesAreEmpty();
    if (!dataLayer.shouldDisplayUserFriendlyErrorMessages()) {
        QGDataLayer::presentError(error);
        return;
    }

    const bool nonPremier = QGErrorExtensions::isNonPremierAccountError(error);
    if (nonPremier || QGErrorExtensions::isQuotaExceededError(error)) {
        const QGDocProxyPtr item = error.item().value<QGDocProxyPtr>();
        Alert alert;
        alert.title = tr("Unable to upload '%1' to Google Docs").arg(item ? item->name() : name());
        alert.informativeText = nonPremier ? tr("You need to be a Google Premier user to upload certain file types to Google Docs.")
                                           : tr("You have reached your Google Docs storage quota.");
        // The default button's text is the alert panel's own.
        alert.buttons = {QStringLiteral("OK"), nonPremier ? tr("Learn more about Google Premier") : tr("Show Account Details")};
        if (uploadsQueued)
            alert.buttons.append(tr("Cancel all uploads"));
        const int pressed = AlertPresenter::runModal(alert);
        if (pressed == 1) {
            if (nonPremier)
                AlertPresenter::openURL(QUrl(landingURL(QStringLiteral("learnmoregooglepremier"))));
            else
                AlertPresenter::openURL(storageQuotaURL());
        } else if (pressed == 2) {
            dataLayer.removeNewDocumentUploads();
        }
        removeTransfer();
        return;
    }

    Alert alert;
    alert.title = dataLayer.userFriendlyErrorForError(error).localizedDescription();
    // Without uploads the alert keeps its own default button alone.
    if (uploadsQueued)
        alert.buttons = {tr("OK"), tr("Cancel all uploads")};
    if (AlertPresenter::runModal(alert) == 1 && uploadsQueued)
        dataLayer.removeNewDocumentUploads();
    const QGDocProxyPtr self = sharedFromThis();
    if (!dataLayer.isFailedFileUploadPendingRetry(self) && !dataLayer.isFailedFolderUploadPendingRetry(self))
        removeTransfer();
}

void QGDataEntryDocBaseProxy::setConflictAction(unsigned action)
{
    setProperty(action == NoConflictAction ? QVariant() : QVariant(action), QStringLiteral("conflictAction"));
}

void QGDataEntryDocBaseProxy::acceptLocal()
{
    acceptVersion(AcceptLocal);
}

void QGDataEntryDocBaseProxy::acceptOnline()
{
    acceptVersion(AcceptOnline);
}

void QGDataEntryDocBaseProxy::acceptVersion(unsigned action)
{
    setConflictAction(action);
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
        manager->refreshFilesWithDocuments({sharedFromThis()});
}
