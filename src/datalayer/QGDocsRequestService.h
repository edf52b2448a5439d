/*
 * Declares a request service that fetches, changes and deletes feeds and entries through service
 * objects it looks up instead of holding. The constructor takes callables for the documents
 * service, the batch address and the contacts service, and the overrides answer the
 * QGRequestService interface with them. Since no service pointer is a member, whatever the
 * callables capture has to stay valid as long as this object may be used.
 */
#pragma once

#include "datalayer/QGRequestService.h"

#include <functional>

// Forward declarations are enough while the classes appear only as pointers; code that calls their
// methods needs the full definitions.
class GDataServiceGoogleContact;
class GDataServiceGoogleDocs;

// The data layer's service calls made on its documents and contacts services.
class QGDocsRequestService : public QGRequestService {
public:
    // `service` answers the documents service to use at the time of each call;
    // `batchURL` the document list's batch address; `contactsService` the
    // contacts service (none: contacts pages are not served).
    QGDocsRequestService(std::function<GDataServiceGoogleDocs *()> service, std::function<QUrl()> batchURL,
                         std::function<GDataServiceGoogleContact *()> contactsService = nullptr);

    QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) override;
    // Default arguments are not virtual: a call through a QGRequestService pointer takes the
    // defaults declared there, so keep the two declarations in step.
    QGRequestTicketPtr fetchFeedWithURLHead(const QUrl &url, FeedHeadCallback head, FeedCallback callback, bool asksAhead = false,
                                            FeedPageReadCallback pageRead = nullptr) override;
    QGRequestTicketPtr fetchEntryWithURL(const QUrl &url, EntryCallback callback) override;
    QGRequestTicketPtr fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, const QUrl &entryURL, EntryCallback callback) override;
    QGRequestTicketPtr fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &feedURL, EntryCallback callback) override;
    QGRequestTicketPtr deleteEntry(const GDataEntryPtr &entry, EntryCallback callback) override;
    QGRequestTicketPtr fetchACLFeedWithURL(const QUrl &url, ACLFeedCallback callback) override;
    QGRequestTicketPtr deleteResourceURL(const QUrl &url, const QString &ETag, EntryCallback callback) override;
    QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation,
                                              const QUrl &batchURL, BatchCallback callback) override;
    QUrl documentListBatchURL() const override;
    QGRequestTicketPtr fetchContactsFeedWithURL(const QUrl &url, ContactsFeedCallback callback) override;
    QGRequestTicketPtr fetchAccountMetadataWithURL(const QUrl &url, MetadataCallback callback) override;

private:
    std::function<GDataServiceGoogleDocs *()> m_service;
    std::function<QUrl()> m_batchURL;
    // Empty when the constructor's third argument is left out. Calling an empty std::function
    // throws std::bad_function_call, so it has to be tested before use.
    std::function<GDataServiceGoogleContact *()> m_contactsService;
};
