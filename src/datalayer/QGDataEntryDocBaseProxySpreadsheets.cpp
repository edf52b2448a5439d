// A spreadsheet's worksheets feed, whose date is newer than the entry's when a sheet changes.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataFeedWorksheet.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "foundation/QCLogger.h"

#include <QPointer>

// Fetches a spreadsheet's worksheets feed and keeps the feed, the pending ticket and the last
// error as properties of the proxy. Starting a fetch stores its ticket and clears the earlier
// error; the completion clears the ticket, then records the error or the feed. After a good fetch
// it compares the synced date with the server's and hands the document to the sync manager if the
// server is ahead. A null feed or ticket, or an error that is not set, is stored as an invalid
// QVariant.
GDataFeedPtr QGDataEntryDocBaseProxy::worksheetsFeed() const
{
    return propertyForKey(QStringLiteral("worksheetsFeed")).value<GDataFeedPtr>();
}

void QGDataEntryDocBaseProxy::setWorksheetsFeed(const GDataFeedPtr &feed)
{
    setProperty(feed ? QVariant::fromValue(feed) : QVariant(), QStringLiteral("worksheetsFeed"));
}

GDataServiceTicketPtr QGDataEntryDocBaseProxy::worksheetsFeedFetchTicket() const
{
    return propertyForKey(QStringLiteral("worksheetsFeedFetchTicket")).value<GDataServiceTicketPtr>();
}

void QGDataEntryDocBaseProxy::setWorksheetsFeedFetchTicket(const GDataServiceTicketPtr &ticket)
{
    setProperty(ticket ? QVariant::fromValue(ticket) : QVariant(), QStringLiteral("worksheetsFeedFetchTicket"));
}

void QGDataEntryDocBaseProxy::setWorksheetsFeedFetchError(const QCError &error)
{
    setProperty(error ? QVariant::fromValue(error) : QVariant(), QStringLiteral("worksheetsFeedFetchError"));
}

void QGDataEntryDocBaseProxy::fetchWorksheetsFeed()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // An entry of another kind, or none at all, fails the cast, and the call then does nothing.
    const auto spreadsheet = std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject);
    if (!spreadsheet || !dataLayer.networkCommunicationAllowed())
        return;
    const QString address = spreadsheet->worksheetsLink().href();
    if (address.isEmpty())
        return;
    // The reply may arrive after the proxy is gone; the QPointer is null by then and the reply is
    // dropped.
    QPointer<QGDataEntryDocBaseProxy> self(this);
    const GDataServiceTicketPtr ticket = dataLayer.spreadsheetsService()->fetchFeedWithURL(
        QUrl(address), this, [self](const GDataServiceTicketPtr &ticket, const GDataFeedPtr &feed, const QCError &error) {
            if (self)
                self->fetchWorksheetsFeedFetchTicket(ticket, feed, error);
        });
    setWorksheetsFeedFetchTicket(ticket);
    setWorksheetsFeedFetchError(QCError());
}

void QGDataEntryDocBaseProxy::fetchWorksheetsFeedFetchTicket(const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error)
{
    // The ticket is cleared before the outcome is looked at, so a failed fetch does not look as if
    // it were still running.
    setWorksheetsFeedFetchTicket(nullptr);
    setWorksheetsFeedFetchError(error);
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while fetching spreadsheet entry for document: %1").arg(name()));
        postFailure(error, tr("Error occurred while fetching spreadsheet entry."), 0);
        return;
    }
    // A feed of another class is not stored and the earlier one stays, but the date check below
    // still runs.
    if (std::dynamic_pointer_cast<GDataFeedWorksheet>(feed))
        setWorksheetsFeed(feed);
    // Without a synced date there is no copy to be out of date. Synced at 10:00 with a server date
    // of 10:05 goes on to the refresh; equal dates do not.
    const QDateTime synced = syncedUpdatedDate();
    if (!synced.isValid() || synced >= serverUpdatedDate())
        return;
    const QGDocProxyPtr self = sharedFromThis();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && self)
        manager->refreshFilesWithDocuments({self});
}
