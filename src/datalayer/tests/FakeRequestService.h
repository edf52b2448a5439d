/*
 * Stands in for the network in data layer tests: a request becomes a Call in a list, and its
 * callback waits until the test answers it. Requests go through record(), which appends the Call
 * and hands back a ticket that the Call shares. The test then picks the call by index or kind and
 * uses the answer method that suits its callback, which runs at once on the test's own stack.
 * Cancelling the ticket silences later answers. The free functions at the end build documents,
 * folders, proxies and errors to set up and answer with.
 */
#pragma once

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestService.h"

#include <QList>
#include <QString>
#include <QUrl>

// A document service that only records what it is asked; the test answers
// each call when it chooses, as the network would later.
class FakeRequestService : public QGRequestService {
public:
    // The requester and the recorded Call hold the same ticket object, so a cancel by the
    // requester is seen when the test answers. Nothing here clears the flag again.
    struct Ticket : QGRequestTicket {
        bool cancelled = false;
        void cancelTicket() override { cancelled = true; }
    };
    // Requests fill the fields up to ticket by position, so changing their order or adding one
    // among them breaks the initializers below. The fields after ticket have defaults and are set
    // by name. Callbacks the request did not pass stay null.
    struct Call {
        QString kind; // "feed", "fetch", "update", "insert", "delete", "deleteURL", "batch", "contacts", "metadata"
        QUrl url;
        GDataEntryDocBasePtr entry;
        QList<GDataEntryDocBasePtr> entries;
        QString operation;
        QString ETag;
        EntryCallback entryCallback;
        BatchCallback batchCallback;
        std::shared_ptr<Ticket> ticket;
        FeedCallback feedCallback = nullptr;
        FeedHeadCallback headCallback = nullptr;
        ContactsFeedCallback contactsCallback = nullptr;
        MetadataCallback metadataCallback = nullptr;
        // The entry sent as it was (an access rule is no document entry).
        GDataEntryPtr sentEntry = nullptr;
        ACLFeedCallback aclCallback = nullptr;
    };

    // Answering removes nothing, so an index stays good and one call can be answered twice, first
    // with its head and then with its page. Once a test clears the list, indexes start at 0 again.
    QList<Call> calls;
    // While set, a request returns a null ticket, leaves no Call and drops its callback, so there
    // is nothing to answer later.
    bool refuse = false; // answer no ticket
    // Whether a page's head can be told before the page (answerHead); off, a
    // page is only ever answered whole.
    bool tellsHeads = false;
    // Only what documentListBatchURL() reports. A batch call records the URL it was given, not
    // this one.
    QUrl batchURL = QUrl(QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/batch"));

    QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) override
    {
        Call call{QStringLiteral("feed"), url, nullptr, {}, {}, {}, nullptr, nullptr, nullptr};
        call.feedCallback = std::move(callback);
        return record(call);
    }
    QGRequestTicketPtr fetchFeedWithURLHead(const QUrl &url, FeedHeadCallback head, FeedCallback callback, bool = false,
                                            FeedPageReadCallback = nullptr) override
    {
        // With heads off the head callback is dropped and the Call looks like a plain feed
        // request, so answerHead on it does nothing.
        if (!tellsHeads)
            return fetchFeedWithURL(url, std::move(callback));
        Call call{QStringLiteral("feed"), url, nullptr, {}, {}, {}, nullptr, nullptr, nullptr};
        call.feedCallback = std::move(callback);
        // Both callbacks sit in one Call: answerHead and then answerFeed with the same index play
        // a page whose head arrives first.
        call.headCallback = std::move(head);
        return record(call);
    }
    QGRequestTicketPtr fetchEntryWithURL(const QUrl &url, EntryCallback callback) override
    {
        return record({QStringLiteral("fetch"), url, nullptr, {}, {}, {}, std::move(callback), nullptr, nullptr});
    }
    QGRequestTicketPtr fetchEntryByUpdatingEntry(const GDataEntryPtr &entry, const QUrl &url, EntryCallback callback) override
    {
        return recordEntry(QStringLiteral("update"), url, entry, std::move(callback));
    }
    QGRequestTicketPtr fetchEntryByInsertingEntry(const GDataEntryPtr &entry, const QUrl &url, EntryCallback callback) override
    {
        return recordEntry(QStringLiteral("insert"), url, entry, std::move(callback));
    }
    QGRequestTicketPtr deleteEntry(const GDataEntryPtr &entry, EntryCallback callback) override
    {
        // A delete is given no URL, so the Call's url stays empty and the entry tells what was to
        // be deleted.
        return recordEntry(QStringLiteral("delete"), {}, entry, std::move(callback));
    }
    QGRequestTicketPtr fetchACLFeedWithURL(const QUrl &url, ACLFeedCallback callback) override
    {
        Call call{QStringLiteral("acl"), url, nullptr, {}, {}, {}, nullptr, nullptr, nullptr};
        // No answer method here runs this callback; a test reaches it through the recorded Call.
        call.aclCallback = std::move(callback);
        return record(call);
    }
    QGRequestTicketPtr deleteResourceURL(const QUrl &url, const QString &ETag, EntryCallback callback) override
    {
        return record({QStringLiteral("deleteURL"), url, nullptr, {}, {}, ETag, std::move(callback), nullptr, nullptr});
    }
    QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &entries, const QString &operation,
                                              const QUrl &url, BatchCallback callback) override
    {
        return record({QStringLiteral("batch"), url, nullptr, entries, operation, {}, nullptr, std::move(callback), nullptr});
    }
    QUrl documentListBatchURL() const override { return batchURL; }
    QGRequestTicketPtr fetchContactsFeedWithURL(const QUrl &url, ContactsFeedCallback callback) override
    {
        Call call{QStringLiteral("contacts"), url, nullptr, {}, {}, {}, nullptr, nullptr, nullptr};
        call.contactsCallback = std::move(callback);
        return record(call);
    }
    QGRequestTicketPtr fetchAccountMetadataWithURL(const QUrl &url, MetadataCallback callback) override
    {
        Call call{QStringLiteral("metadata"), url, nullptr, {}, {}, {}, nullptr, nullptr, nullptr};
        call.metadataCallback = std::move(callback);
        return record(call);
    }

    // Answers call `index` (unless its ticket was cancelled).
    void answer(int index, const GDataEntryDocBasePtr &entry, const QCError &error = {})
    {
        // A copy, here and in the other answer methods: the callback may make new requests at
        // once, and appending those to calls could move the stored Call while its callback still
        // runs. The copy shares the ticket.
        const Call call = calls.at(index);
        if (!call.ticket->cancelled)
            call.entryCallback(entry, error);
    }
    void answerBatch(int index, const QList<GDataEntryDocBasePtr> &results, const QCError &error = {})
    {
        const Call call = calls.at(index);
        if (!call.ticket->cancelled)
            call.batchCallback(results, error);
    }

    // A page of a document list holding the entries, with a link to the next
    // page when one is given.
    static std::shared_ptr<GDataFeedDocList> feedPage(const QList<GDataEntryDocBasePtr> &entries,
                                                      const QString &next = QString())
    {
        auto feed = GDataFeedDocList::feed();
        for (const GDataEntryDocBasePtr &entry : entries)
            feed->addEntry(entry);
        // Without a next address the page carries no next link, which marks it as the last of its
        // list.
        if (!next.isEmpty())
            feed->addLink(GDataLink(kGDataLinkRelNext, QStringLiteral("application/atom+xml"), next));
        return feed;
    }

    void answerFeed(int index, const std::shared_ptr<GDataFeedDocList> &page, const QCError &error = {})
    {
        const Call call = calls.at(index);
        if (!call.ticket->cancelled)
            call.feedCallback(page, error);
    }

    // Tells call `index` the head of its page (unless its ticket was cancelled).
    void answerHead(int index, const std::shared_ptr<GDataFeedDocList> &head)
    {
        const Call call = calls.at(index);
        // Calls recorded without a head callback are passed over quietly, so a test may tell heads
        // without checking which calls take them.
        if (!call.ticket->cancelled && call.headCallback)
            call.headCallback(head);
    }

    void answerContacts(int index, const std::shared_ptr<GDataFeedContact> &page, const QCError &error = {})
    {
        const Call call = calls.at(index);
        if (!call.ticket->cancelled)
            call.contactsCallback(page, error);
    }
    void answerMetadata(int index, const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error = {})
    {
        const Call call = calls.at(index);
        if (!call.ticket->cancelled)
            call.metadataCallback(entry, error);
    }

    // The calls of one kind, in the order they were made.
    QList<Call> callsOfKind(const QString &kind) const
    {
        // These are copies that share their tickets, and their positions are not indexes for the
        // answer methods. After feed, batch, feed, the second feed is at 1 here but at 2 in calls.
        QList<Call> out;
        for (const Call &call : calls) {
            if (call.kind == kind)
                out.append(call);
        }
        return out;
    }
    // The index of the latest call of a kind; -1 when none.
    int lastOfKind(const QString &kind) const
    {
        // The signed index lets the loop end below 0, and an empty list starts at -1 and is never
        // entered. Check for -1 before passing the result to an answer method.
        for (qsizetype i = calls.size() - 1; i >= 0; --i) {
            if (calls.at(i).kind == kind)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    QGRequestTicketPtr recordEntry(const QString &kind, const QUrl &url, const GDataEntryPtr &entry, EntryCallback callback)
    {
        // The cast gives null for an entry that is no document entry, so entry may be null while
        // sentEntry still holds what was sent.
        Call call{kind, url, std::dynamic_pointer_cast<GDataEntryDocBase>(entry), {}, {}, {}, std::move(callback), nullptr, nullptr};
        call.sentEntry = entry;
        return record(call);
    }
    QGRequestTicketPtr record(Call call)
    {
        if (refuse)
            return nullptr;
        // The ticket must be set before the Call is stored, as the answer methods read its flag
        // without checking for null.
        call.ticket = std::make_shared<Ticket>();
        calls.append(call);
        return call.ticket;
    }
};

// Each document gets the same ETag, whose quotes are part of the value, so tests that compare
// versions must set their own. Self and edit links share one address ending in the resource ID.
inline GDataEntryDocBasePtr makeDocument(const QString &resourceID, const QString &title = QStringLiteral("Doc"))
{
    auto entry = GDataEntryStandardDoc::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    entry->setETag(QStringLiteral("\"e1\""));
    const QString address = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/") + resourceID;
    entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), address));
    entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), address));
    return entry;
}

// The self link matters beyond the folder itself: inFolder copies its address into the parent link
// of what is filed there.
inline GDataEntryDocBasePtr makeFolder(const QString &resourceID, const QString &title = QStringLiteral("Folder"))
{
    auto entry = GDataEntryFolderDoc::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    entry->setETag(QStringLiteral("\"f1\""));
    const QString address = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/") + resourceID;
    entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), address));
    entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), address));
    return entry;
}

// Files the entry in the folder (one more parent link).
inline GDataEntryDocBasePtr inFolder(GDataEntryDocBasePtr entry, const GDataEntryDocBasePtr &folder)
{
    // Changes the entry passed in rather than a copy, so other holders of it see the new parent
    // too. Earlier parent links are not removed here.
    entry->addLink(GDataLink(kGDataLinkRelParent, QStringLiteral("application/atom+xml"), folder->selfLink().href()));
    return entry;
}

// A proxy for the entry, filed in the data layer.
inline QGDocProxyPtr addDocumentProxy(const GDataEntryDocBasePtr &entry)
{
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(entry->resourceID());
    proxy->switchRepresentedObject(entry);
    // The shared data layer is the one a refresh works on, so the document counts as already known
    // when the next list arrives.
    QGDataLayer::sharedDataLayer().addDocProxy(proxy);
    return proxy;
}

// Puts the code in the service's error domain, for the error argument of the answer methods.
// Errors of another domain, such as a failed connection, have to be built directly.
inline QCError serviceError(int code)
{
    return QCError(kGDataServiceErrorDomain, code);
}
