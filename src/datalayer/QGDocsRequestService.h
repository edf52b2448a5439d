#pragma once

#include "datalayer/QGRequestService.h"

#include <functional>

class GDataServiceGoogleDocs;

// The request queues' calls made on the data layer's documents service.
class QGDocsRequestService : public QGRequestService {
public:
    // `service` answers the documents service to use at the time of each call;
    // `batchURL` the document list's batch address.
    QGDocsRequestService(std::function<GDataServiceGoogleDocs *()> service, std::function<QUrl()> batchURL);

    QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) override;
    QGRequestTicketPtr fetchEntryWithURL(const QUrl &url, EntryCallback callback) override;
    QGRequestTicketPtr fetchEntryByUpdatingEntry(const GDataEntryDocBasePtr &entry, const QUrl &entryURL, EntryCallback callback) override;
    QGRequestTicketPtr fetchEntryByInsertingEntry(const GDataEntryDocBasePtr &entry, const QUrl &feedURL, EntryCallback callback) override;
    QGRequestTicketPtr deleteEntry(const GDataEntryDocBasePtr &entry, EntryCallback callback) override;
    QGRequestTicketPtr deleteResourceURL(const QUrl &url, const QString &ETag, EntryCallback callback) override;
    QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation,
                                              const QUrl &batchURL, BatchCallback callback) override;
    QUrl documentListBatchURL() const override;

private:
    std::function<GDataServiceGoogleDocs *()> m_service;
    std::function<QUrl()> m_batchURL;
};
