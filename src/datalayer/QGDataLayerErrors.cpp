// The data layer as the sync manager's error delegate: documents the server
// reports as gone are dropped, and the failures of actions the user started
// are put before the user in a few plain words.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGErrorExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCUtils.h"
#include "platform/AlertPresenter.h"
#include "platform/DelayedPerform.h"

#include <QCoreApplication>

namespace {

// Looks the text up under the same "QGDataLayer" context that the QT_TRANSLATE_NOOP marks below
// name, so that strings kept untranslated in the table are found here. A text without a
// translation comes back as it is.
QString layerTr(const char *text)
{
    return QCoreApplication::translate("QGDataLayer", text);
}

// One row of the table below. The texts stay in their source form and are translated only when a
// message is built, since a static table may be filled before a translator is installed. The
// advice may be empty but not null: its first character is read.
struct FriendlyText {
    bool (*test)(const QCError &);
    const char *headline;
    const char *advice;
};

bool isServerUnavailable(const QCError &error)
{
    return QGErrorExtensions::isURLServerConnectionError(error) || QGErrorExtensions::isGDataServiceUnavailableError(error);
}

// Tried in order; the first matching test decides.
const FriendlyText kFriendlyTexts[] = {
    {QGErrorExtensions::isURLTimeoutError, QT_TRANSLATE_NOOP("QGDataLayer", "The connection to Google's server timed out."),
     QT_TRANSLATE_NOOP("QGDataLayer", "Please try again.")},
    {isServerUnavailable, QT_TRANSLATE_NOOP("QGDataLayer", "The Google server is temporary unavailable."),
     QT_TRANSLATE_NOOP("QGDataLayer", "Please try again later.")},
    {QGErrorExtensions::isURLNetworkConnectionError,
     QT_TRANSLATE_NOOP("QGDataLayer", "This computers Internet connection appears to be offline."),
     QT_TRANSLATE_NOOP("QGDataLayer", "Please verify your internet connection and try again.")},
    {QGErrorExtensions::isGDataBadRequestError,
     QT_TRANSLATE_NOOP("QGDataLayer", "The request could not be understood by the Google server."), ""},
    {QGErrorExtensions::isGDataUnauthorizedError, QT_TRANSLATE_NOOP("QGDataLayer", "Authentication error."), ""},
    {QGErrorExtensions::isGDataForbiddenError, QT_TRANSLATE_NOOP("QGDataLayer", "The Google server was unable to complete the request."),
     ""},
    {QGErrorExtensions::isGDataResourceNotFoundError,
     QT_TRANSLATE_NOOP("QGDataLayer", "The document you requested was deleted from the server."), ""},
    {QGErrorExtensions::isGDataInternalServerError, QT_TRANSLATE_NOOP("QGDataLayer", "An internal server error has occurred."), ""},
};

// Takes over nothing of the failure but its wording: the error's domain, code, level and item are
// not passed on, so the result serves for display, not for further tests.
QCError friendlyError(const QString &text)
{
    return QCError(QGUserFriendlyErrorDomain, 0, {{NSLocalizedDescriptionKey, text}});
}

// The account-type alerts of the sync engine's own errors 1000 and 1001.
void showAccountTypeAlert(qint64 code)
{
    Alert alert;
    // Every code but 1000 gets the conversion text; the caller lets only 1000 and 1001 through.
    if (code == 1000) {
        alert.title = layerTr("Unable to upload files to Google Docs");
        alert.informativeText = layerTr("You need to be a Google Premier user to upload certain file types to Google Docs.");
    } else {
        alert.title = layerTr("Unable to convert files");
        alert.informativeText = layerTr("Your Google Apps account type does not support converting of files. You need to be a Google "
                                   "Premier user to upload certain file types to Google Docs.");
    }
    alert.buttons = {layerTr("OK"), layerTr("Learn more about Google Premier")};
    // The answer 1 stands for the second button, so the order of the buttons above matters.
    if (AlertPresenter::runModal(alert) == 1)
        AlertPresenter::openURL(QUrl(QCUtils::landingURLForPage(QStringLiteral("learnmoregooglepremier"), QStringLiteral("cordwyn-mac"))));
}

} // namespace

// Two separate steps: a document that is gone is dropped whatever the error's level, and only then
// does the level decide whether the user sees anything.
void QGDataLayer::encounteredError(const QCError &error)
{
    // Null when the error carries no item or one of another type, hence the checks of the proxy
    // below.
    const QGDocProxyPtr proxy = error.item().value<QGDocProxyPtr>();
    // Only a "not found" answer for the document's own entry means it is gone;
    // the mirror of remote mode hears of that from the engine.
    if (proxy && !proxy->resourceID().isEmpty() && QGErrorExtensions::isGDataResourceNotFoundError(error)
        && QGErrorExtensions::concernsDocumentEntry(error) && !isRemoteDataLayer()) {
        // Put off so that the document is not taken apart while the code reporting the error is
        // still running. The list may change until then, which is why dequeueMissingProxy looks
        // the proxy up again.
        DelayedPerform::perform(this, QStringLiteral("dequeueMissingProxy:") + proxy->resourceID(), 0,
                                [this, proxy] { dequeueMissingProxy(proxy); });
    }
    // Background failures are never shown.
    if (error.errorLevel() != 1)
        return;
    QCLOG(2, QStringLiteral("Error: %1").arg(error.localizedDescription()));
    if (QGErrorExtensions::isSyncManagerError(error) && (error.code() == 1000 || error.code() == 1001)) {
        showAccountTypeAlert(error.code());
        return;
    }
    // A proxy with a transfer error shows it itself; returning here spares the user a second
    // alert.
    if (proxy && !proxy->transferError().isNull()) {
        proxy->displaySyncError();
        return;
    }
    presentError(userFriendlyErrorForError(error));
}

void QGDataLayer::presentError(const QCError &error)
{
    Alert alert;
    alert.title = error.localizedDescription();
    alert.buttons = {layerTr("OK")};
    AlertPresenter::runModal(alert);
}

QCError QGDataLayer::userFriendlyErrorForError(const QCError &error) const
{
    if (QGErrorExtensions::isSyncManagerError(error)) {
        const QString description = error.userInfo().value(NSLocalizedDescriptionKey).toString();
        // Without a description the error goes back unchanged, domain and code included.
        return description.isEmpty() ? error : friendlyError(description);
    }
    const char *headline = QT_TRANSLATE_NOOP("QGDataLayer", "An unknown error has occurred.");
    const char *advice = QT_TRANSLATE_NOOP("QGDataLayer", "Please try again later.");
    for (const FriendlyText &row : kFriendlyTexts) {
        if (row.test(error)) {
            headline = row.headline;
            advice = row.advice;
            break;
        }
    }
    // Headline, the error's own message if any, then advice. A timeout with the message "Slow."
    // reads "The connection to Google's server timed out. Slow. Please try again."
    QString text = layerTr(headline) + QLatin1Char(' ');
    if (const QString message = error.message(); !message.isEmpty())
        text += message + QLatin1Char(' ');
    text += (*advice ? layerTr(advice) : QString()) + QLatin1Char(' ');
    return friendlyError(text);
}

void QGDataLayer::dequeueMissingProxy(const QGDocProxyPtr &proxy)
{
    // Gone already (dropped by a refresh, or the list was cleared).
    if (!proxy || m_docProxiesDictionary.value(proxy->resourceID()) != proxy)
        return;
    QCLOG(1, QStringLiteral("The server reports the document %1 as gone; it is dropped").arg(proxy->resourceID()));
    // Comes first, while the proxy is still fully registered, so that its queued requests are not
    // left behind for a dropped document.
    proxy->cancelAllQueuedRequests();
    // The entry can outlive the proxy, for instance in the fetched feed, and must not go on
    // referring to it.
    if (const GDataEntryDocBasePtr entry = proxy->representedObject())
        QGEntryExtensions::setProxy(*entry, nullptr);
    uncacheProxyBySelfLink(proxy);
    uncacheChildProxyForParents(proxy);
    if (proxy->isFolderProxy())
        uncacheFolderProxy(proxy);
    else
        proxy->removeTransfer();
    removePersistentPropertiesForDocumentWithID(proxy->resourceID());
    // The caller's pointer keeps the proxy alive past this removal; the notice at the end still
    // needs it.
    m_docProxiesDictionary.remove(proxy->resourceID());
    ++m_docListChanges;
    delayedRefreshDocumentList();
    if (QGEngineSyncManager *manager = syncManager())
        manager->refreshFilesWithDocuments({});
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyRemovedNotification, proxy.data());
}
