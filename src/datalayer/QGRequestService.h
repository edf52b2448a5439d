#pragma once

#include "datalayer/QGEntryRequest.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class GDataEntryDocListMetadata;
class GDataFeedBase;
class GDataFeedContact;
class GDataFeedDocList;

// The service calls the data layer makes: the request queues' entry and batch
// calls, the document-list pages, the contacts pages and the account's
// metadata entry. The data layer's implementation goes through its documents
// and contacts services; tests and benchmarks install their own.
// Every callback runs later on the main loop, never inside the call, and not
// at all once the ticket was cancelled.
class QGRequestService {
public:
    using EntryCallback = std::function<void(const GDataEntryDocBasePtr &entry, const QCError &error)>;
    // The result entries of a batch in the order the service answered them.
    using BatchCallback = std::function<void(const QList<GDataEntryDocBasePtr> &results, const QCError &error)>;
    // A page's head: its feed read from the first bytes (links, totals, no entries).
    using FeedHeadCallback = std::function<void(const std::shared_ptr<GDataFeedDocList> &head)>;
    // One page of the document list (its entries of their kinds' classes), or the error.
    using FeedCallback = std::function<void(const std::shared_ptr<GDataFeedDocList> &page, const QCError &error)>;
    // A page as the worker that read it sees it, before it is handed back (see
    // fetchFeedWithURLHead).
    using FeedPageReadCallback = std::function<void(const std::shared_ptr<GDataFeedDocList> &page)>;
    // One page of the contacts feed, or the error.
    using ContactsFeedCallback = std::function<void(const std::shared_ptr<GDataFeedContact> &page, const QCError &error)>;
    // An access list (its feed of access rules), or the error.
    using ACLFeedCallback = std::function<void(const std::shared_ptr<GDataFeedBase> &feed, const QCError &error)>;
    // The account's metadata entry, or the error.
    using MetadataCallback = std::function<void(const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error)>;

    virtual ~QGRequestService() = default;

    // One page of a document-list feed; it does not follow the page's next link.
    virtual QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) = 0;
    // As fetchFeedWithURL; `head` first hears the page's head when it can be
    // read before the whole page arrived (at most once, never after the page).
    // A service that cannot tell it early never calls it. With `asksAhead`
    // the service may ask for the page the head's next link names before
    // anyone does (a later request for it takes that answer). `pageRead`, when
    // the service reads the page on a worker, runs there on the page read
    // whole, before `callback` hears of it on the main loop; it touches only
    // the page and what it owns itself. A service that reads its pages
    // otherwise never calls it.
    virtual QGRequestTicketPtr fetchFeedWithURLHead(const QUrl &url, FeedHeadCallback, FeedCallback callback, bool asksAhead = false,
                                                    FeedPageReadCallback pageRead = nullptr)
    {
        Q_UNUSED(asksAhead);
        Q_UNUSED(pageRead);
        return fetchFeedWithURL(url, std::move(callback));
    }
    virtual QGRequestTicketPtr fetchEntryWithURL(const QUrl &url, EntryCallback callback) = 0;
    // The entry sent may be a document's or an access rule's; the callback's
    // entry is the answer as a document entry (null for any other answer).
    // `entryURL` empty: the entry's edit link.
    virtual QGRequestTicketPtr fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, const QUrl &entryURL, EntryCallback callback) = 0;
    virtual QGRequestTicketPtr fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &feedURL, EntryCallback callback) = 0;
    virtual QGRequestTicketPtr deleteEntry(const GDataEntryPtr &entry, EntryCallback callback) = 0;
    virtual QGRequestTicketPtr deleteResourceURL(const QUrl &url, const QString &ETag, EntryCallback callback) = 0;
    // Sends `entries` as one batch feed with the batch operation `operation`
    // ("query", "update", "insert", "delete") to `batchURL`.
    virtual QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation,
                                                      const QUrl &batchURL, BatchCallback callback) = 0;
    // The batch address of the document list (its feed's batch link); empty when unknown.
    virtual QUrl documentListBatchURL() const = 0;

    // A document's access list. A service that serves none answers no ticket (nothing was sent).
    virtual QGRequestTicketPtr fetchACLFeedWithURL(const QUrl &, ACLFeedCallback) { return nullptr; }
    // One page of a contacts feed; it does not follow the page's next link.
    // A service that serves no contacts answers no ticket (nothing was sent).
    virtual QGRequestTicketPtr fetchContactsFeedWithURL(const QUrl &, ContactsFeedCallback) { return nullptr; }
    // The account's metadata entry at the address. A service that serves no
    // metadata answers no ticket (nothing was sent).
    virtual QGRequestTicketPtr fetchAccountMetadataWithURL(const QUrl &, MetadataCallback) { return nullptr; }
};
