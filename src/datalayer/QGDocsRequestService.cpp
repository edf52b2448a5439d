/*
 * Carries out the data layer's requests through the Google Data services and translates their
 * answers. A request asks for the current service, sends through it, and returns the service's
 * ticket wrapped as a QGRequestTicket. The answer comes back as a generic feed or entry and is
 * cast to the expected kind before the caller's callback sees it. Without a service a request
 * returns null and its callback is not called, so callers have to check the ticket.
 */
#include "datalayer/QGDocsRequestService.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataFeedACL.h"
#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"

namespace {

// Hides the service's own ticket type behind the one cancel operation callers need. The held
// ticket must not be null, which wrap() ensures.
class Ticket : public QGRequestTicket {
public:
    explicit Ticket(GDataServiceTicketPtr ticket) : m_ticket(std::move(ticket)) {}
    void cancelTicket() override { m_ticket->cancelTicket(); }

private:
    GDataServiceTicketPtr m_ticket;
};

// Null stays null instead of becoming a wrapper around nothing, since callers such as
// searchDocumentsFeedWithURL() read a null ticket as a request that was not sent.
QGRequestTicketPtr wrap(const GDataServiceTicketPtr &ticket)
{
    return ticket ? std::make_shared<Ticket>(ticket) : nullptr;
}

// Adapts an entry callback to the service's signature. An entry of another kind arrives as null
// beside the unchanged error, so a callback can see neither entry nor error; the delete requests
// use this adapter too.
GDataServiceBase::EntryFinished entryFinished(QGRequestService::EntryCallback callback)
{
    return [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataEntryPtr &entry, const QCError &error) {
        callback(std::dynamic_pointer_cast<GDataEntryDocBase>(entry), error);
    };
}

// Gives an answer that arrived without an error but holds the wrong kind of content the form of a
// failed request.
QCError badAnswer(const QString &description)
{
    return QCError(NSURLErrorDomain, QCURLErrorBadServerResponse, {{NSLocalizedDescriptionKey, description}});
}

} // namespace

// Takes functions rather than pointers, and they are asked anew for each request, so a service
// replaced in the meantime is picked up. The document service function must be set, as it is
// called unchecked; the other two may be empty.
QGDocsRequestService::QGDocsRequestService(std::function<GDataServiceGoogleDocs *()> service, std::function<QUrl()> batchURL,
                                           std::function<GDataServiceGoogleContact *()> contactsService)
    : m_service(std::move(service))
    , m_batchURL(std::move(batchURL))
    , m_contactsService(std::move(contactsService))
{
}

QGRequestTicketPtr QGDocsRequestService::fetchFeedWithURL(const QUrl &url, FeedCallback callback)
{
    return fetchFeedWithURLHead(url, nullptr, std::move(callback));
}

QGRequestTicketPtr QGDocsRequestService::fetchFeedWithURLHead(const QUrl &url, FeedHeadCallback head, FeedCallback callback, bool asksAhead,
                                                              FeedPageReadCallback pageRead)
{
    GDataServiceGoogleDocs *service = m_service();
    if (!service)
        return nullptr;
    GDataServiceBase::FeedHeadRead headRead;
    // The wrapper is built only when the caller gave a callback; otherwise headRead stays empty,
    // because a wrapper around an empty std::function would throw when called. The same holds for
    // pageRead below.
    if (head) {
        headRead = [head = std::move(head)](const GDataServiceTicketPtr &, const GDataFeedPtr &feed) {
            // A feed of another kind is passed over silently at this stage; the final callback is
            // where it turns into an error.
            if (auto page = std::dynamic_pointer_cast<GDataFeedDocList>(feed))
                head(page);
        };
    }
    GDataServiceBase::FeedPageRead read;
    if (pageRead) {
        read = [pageRead = std::move(pageRead)](const GDataFeedPtr &feed) {
            if (auto page = std::dynamic_pointer_cast<GDataFeedDocList>(feed))
                pageRead(page);
        };
    }
    return wrap(service->fetchFeedWithURLHeadRead(
        url, nullptr,
        [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
            auto page = std::dynamic_pointer_cast<GDataFeedDocList>(feed);
            // A reported error takes precedence and is passed on below as it came, with whatever
            // page the cast produced, possibly null. Only a success without a document list is
            // turned into an error, so a callback without an error always has a page.
            if (!error && !page) {
                callback(nullptr, QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                          {{NSLocalizedDescriptionKey, QStringLiteral("The answer is not a document list")}}));
                return;
            }
            callback(page, error);
        },
        std::move(headRead), asksAhead, std::move(read)));
}

QGRequestTicketPtr QGDocsRequestService::fetchEntryWithURL(const QUrl &url, EntryCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    return service ? wrap(service->fetchEntryWithURL(url, nullptr, entryFinished(std::move(callback)))) : nullptr;
}

QGRequestTicketPtr QGDocsRequestService::fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, const QUrl &entryURL, EntryCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    if (!service)
        return nullptr;
    // An empty address leaves the choice of address to the service; a given one is used explicitly
    // for the update.
    if (entryURL.isEmpty())
        return wrap(service->fetchEntryByUpdatingEntry(entry, nullptr, entryFinished(std::move(callback))));
    return wrap(service->fetchEntryByUpdatingEntryForEntryURL(entry, entryURL, nullptr, entryFinished(std::move(callback))));
}

QGRequestTicketPtr QGDocsRequestService::fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &feedURL, EntryCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    return service ? wrap(service->fetchEntryByInsertingEntry(entry, feedURL, nullptr, entryFinished(std::move(callback)))) : nullptr;
}

QGRequestTicketPtr QGDocsRequestService::deleteEntry(const GDataEntryPtr &entry, EntryCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    return service ? wrap(service->deleteEntry(entry, nullptr, entryFinished(std::move(callback)))) : nullptr;
}

QGRequestTicketPtr QGDocsRequestService::fetchACLFeedWithURL(const QUrl &url, ACLFeedCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    if (!service)
        return nullptr;
    return wrap(service->fetchACLFeedWithURL(
        url, nullptr, [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
            // The cast serves only as a check here: the callback receives the feed in its generic
            // type.
            if (!error && !std::dynamic_pointer_cast<GDataFeedACL>(feed)) {
                callback(nullptr, badAnswer(QStringLiteral("The answer is not an access list")));
                return;
            }
            // Unlike the document list request, this one withholds the feed whenever there is an
            // error, so the callback gets either a feed or an error.
            callback(error ? nullptr : feed, error);
        }));
}

QGRequestTicketPtr QGDocsRequestService::deleteResourceURL(const QUrl &url, const QString &ETag, EntryCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    return service ? wrap(service->deleteResourceURL(url, ETag, nullptr, entryFinished(std::move(callback)))) : nullptr;
}

QGRequestTicketPtr QGDocsRequestService::fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation,
                                                                 const QUrl &batchURL, BatchCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    if (!service)
        return nullptr;
    // The operation is set once on the feed that carries the entries, so one call performs a
    // single kind of operation on all of them.
    auto feed = GDataFeedDocList::feed();
    feed->setBatchOperation(operation);
    for (const GDataEntryDocBasePtr &entry : entries)
        feed->addEntry(entry);
    return wrap(service->fetchFeedWithBatchFeed(
        feed, batchURL, nullptr, [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataFeedPtr &answer, const QCError &error) {
            // Answers that are not document entries are left out, so the results may be fewer than
            // the entries sent: three answers with one of another kind give two results. Positions
            // therefore cannot be used to pair results with requests. A missing answer gives an
            // empty list along with the error.
            QList<GDataEntryDocBasePtr> results;
            if (answer) {
                for (const GDataEntryPtr &entry : answer->entries()) {
                    if (auto document = std::dynamic_pointer_cast<GDataEntryDocBase>(entry))
                        results.append(document);
                }
            }
            callback(results, error);
        }));
}

QUrl QGDocsRequestService::documentListBatchURL() const
{
    // An empty address tells the caller that no batch address was provided.
    return m_batchURL ? m_batchURL() : QUrl();
}

QGRequestTicketPtr QGDocsRequestService::fetchContactsFeedWithURL(const QUrl &url, ContactsFeedCallback callback)
{
    // Both the function and the service it returns may be missing; either way no request is sent
    // and null is returned.
    GDataServiceGoogleContact *service = m_contactsService ? m_contactsService() : nullptr;
    if (!service)
        return nullptr;
    return wrap(service->fetchFeedWithURL(
        url, nullptr, [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
            auto page = std::dynamic_pointer_cast<GDataFeedContact>(feed);
            if (!error && !page) {
                callback(nullptr, badAnswer(QStringLiteral("The answer is not a contacts feed")));
                return;
            }
            callback(page, error);
        }));
}

QGRequestTicketPtr QGDocsRequestService::fetchAccountMetadataWithURL(const QUrl &url, MetadataCallback callback)
{
    GDataServiceGoogleDocs *service = m_service();
    if (!service)
        return nullptr;
    return wrap(service->fetchEntryWithURL(
        url, nullptr, [callback = std::move(callback)](const GDataServiceTicketPtr &, const GDataEntryPtr &entry, const QCError &error) {
            // Does its own cast instead of using entryFinished(), because metadata is a different
            // type and an answer of the wrong kind has to be reported as an error rather than as a
            // bare null.
            auto metadata = std::dynamic_pointer_cast<GDataEntryDocListMetadata>(entry);
            if (!error && !metadata) {
                callback(nullptr, badAnswer(QStringLiteral("The answer is not the account's metadata")));
                return;
            }
            callback(metadata, error);
        }));
}
