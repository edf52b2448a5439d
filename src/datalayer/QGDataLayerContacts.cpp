// The account's contacts: the whole contacts feed fetched page by page after
// each document-list refresh, one contact proxy per contact identifier.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataServerSettings.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"

// Fetches the account's contacts and turns them into proxies that can be looked up by primary
// e-mail address. Each page's answer either sends the request for the next page or ends the fetch,
// and proxies are made only after the last page, so a failed fetch leaves the earlier ones alone.
// The current ticket ties this together: while it is set no second fetch starts, and an answer
// that belongs to another ticket is dropped. Clearing cancels first, so that a late answer cannot
// bring contacts back.
QUrl QGDataLayer::URLForContactsFeedURL(const QUrl &url, bool shouldUseHTTPS)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    if (shouldUseHTTPS && text.startsWith(QLatin1String("http:")))
        return QUrl(QStringLiteral("https") + text.mid(4), QUrl::StrictMode);
    if (!shouldUseHTTPS && text.startsWith(QLatin1String("https:")))
        return QUrl(QStringLiteral("http") + text.mid(5), QUrl::StrictMode);
    return url;
}

bool QGDataLayer::shouldUseHTTPSForContactsService()
{
    return !GDataServerSettings::usesPrivateServer();
}

void QGDataLayer::fetchContactsFeed()
{
    if (!usedServices().contains(contactsService()) || m_contactsFeedFetchTicket)
        return;
    setContactsFeedFetchError(QCError());
    setContactsFeed(nullptr);
    // Left from an earlier fetch, these URLs would make the second page look read already and end
    // the new fetch after one page.
    m_requestedContactsPageURLs.clear();
    fetchContactsFeedFromURL(
        URLForContactsFeedURL(GDataServiceGoogleContact::contactFeedURLForUserID(kGDataServiceDefaultUser), shouldUseHTTPSForContactsService()));
}

void QGDataLayer::fetchContactsFeedFromURL(const QUrl &url)
{
    // Kept as text in the same form the next-link check uses; the two must stay alike for a loop
    // to be noticed.
    m_requestedContactsPageURLs.insert(url.toString());
    // The answer counts only while its request is still the fetch's current one.
    auto sent = std::make_shared<QGRequestTicketPtr>();
    QPointer<QGDataLayer> self(this);
    // The ticket exists only once this call returns, so the callback gets a shared holder that is
    // filled afterwards. An answer arriving before that would find the holder empty and be
    // ignored.
    QGRequestTicketPtr ticket =
        requestService()->fetchContactsFeedWithURL(url, [self, sent](const std::shared_ptr<GDataFeedContact> &page, const QCError &error) {
            if (self)
                self->contactsFeedFetchTicketFinished(*sent, page, error);
        });
    *sent = ticket;
    // Replaces the previous page's ticket directly, so the fetch counts as running between pages
    // too. A null ticket stored here lets a later fetch start.
    setContactsFeedFetchTicket(ticket);
    if (ticket)
        return;
    // Nothing was sent: the fetch ends here as a failed one.
    setContactsFeed(nullptr);
    const QCError error(NSURLErrorDomain, QCURLErrorBadURL,
                        {{NSLocalizedDescriptionKey, QStringLiteral("The contacts feed could not be requested")}});
    setContactsFeedFetchError(error);
    QCLOG(2, QStringLiteral("Error occurred while fetching the contacts feed. Error: %1").arg(error.localizedDescription()));
}

void QGDataLayer::contactsFeedFetchTicketFinished(const QGRequestTicketPtr &ticket, const std::shared_ptr<GDataFeedContact> &page,
                                                  const QCError &error)
{
    // Cancelling sets the current ticket to null, so the answer to a cancelled request no longer
    // matches and changes nothing.
    if (!ticket || ticket != m_contactsFeedFetchTicket)
        return;
    if (error || !page) {
        // The contacts of earlier fetches stay; this fetch's pages are dropped.
        const QCError failure = error ? error
                                      : QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                                {{NSLocalizedDescriptionKey, QStringLiteral("The contacts feed answer is empty")}});
        setContactsFeedFetchTicket(nullptr);
        setContactsFeed(nullptr);
        setContactsFeedFetchError(failure);
        QCLOG(2, QStringLiteral("Error occurred while fetching the contacts feed. Error: %1").arg(failure.localizedDescription()));
        return;
    }

    accumulateContactsFeed(page);

    // Taken from this page, not from the gathered feed: that is the first page's object, whose own
    // link would lead to page two each time.
    const QString next = page->nextLink().href();
    if (!next.isEmpty()) {
        // The server's link may carry the other scheme, so it is brought to the fetch's scheme
        // before it is compared and requested.
        const QUrl nextURL = URLForContactsFeedURL(QUrl(next), shouldUseHTTPSForContactsService());
        // A next link back to a page already read would go round for ever: the feed ends there.
        if (!m_requestedContactsPageURLs.contains(nextURL.toString())) {
            fetchContactsFeedFromURL(nextURL);
            return;
        }
        QCLOG(2, QStringLiteral("The contacts feed's next page %1 was read already; the feed ends here").arg(next));
    }

    const QList<GDataEntryPtr> entries = m_contactsFeed->entries();
    QCLOG(1, QStringLiteral("Contacts feed downloaded with success. Downloaded %1 contacts.").arg(entries.size()));
    setContactsFeedFetchTicket(nullptr);
    for (const GDataEntryPtr &item : entries) {
        auto entry = std::dynamic_pointer_cast<GDataEntryContactBase>(item);
        // Entries of another class or without an identifier get no proxy, though the count logged
        // above includes them.
        if (entry && !entry->identifier().isEmpty())
            addContact(entry, entry->identifier());
    }
    // Revision authors show the picture of the contact with their address.
    QGEntryExtensions::setContactImageLookup([self = QPointer<QGDataLayer>(this)](const QString &address) -> QByteArray {
        const QGContactProxyPtr contact = self ? self->contactWithPrimaryEmailAddress(address) : QGContactProxyPtr();
        if (!contact)
            return {};
        contact->icon();
        return contact->iconData();
    });
    // addContact changes both tables without a notice, so observers are told once for the whole
    // batch.
    didChange(QStringLiteral("contactProxiesDictionary"));
    didChange(QStringLiteral("contactProxiesWithPrimaryEmailAddress"));
}

void QGDataLayer::accumulateContactsFeed(const std::shared_ptr<GDataFeedContact> &page)
{
    // The first page itself becomes the gathered feed and later entries are appended to it: pages
    // of 25, 25 and 10 entries end as one feed of 60.
    if (!m_contactsFeed) {
        setContactsFeed(page);
        return;
    }
    for (const GDataEntryPtr &entry : page->entries())
        m_contactsFeed->addEntry(entry);
}

void QGDataLayer::addContact(const std::shared_ptr<GDataEntryContactBase> &entry, const QString &identifier)
{
    // A known identifier keeps its proxy object and only gets the new entry, so holders of the
    // proxy stay connected. If a feed repeats an identifier, the later entry wins.
    QGContactProxyPtr contact = m_contactProxiesDictionary.value(identifier);
    if (!contact) {
        contact = QGContactProxyPtr(new QGDataEntryContactBaseProxy);
        contact->setIdentifier(identifier);
    }
    contact->setRepresentedObject(entry);
    m_contactProxiesDictionary.insert(identifier, contact);
    // A contact stays in both until the next clear, whatever the server says later.
    if (contact->hasPrimaryEmailAddress())
        m_contactProxiesWithPrimaryEmailAddress.insert(identifier, contact);
}

void QGDataLayer::cancelFetchingContactsFeed()
{
    if (!m_contactsFeedFetchTicket)
        return;
    m_contactsFeedFetchTicket->cancelTicket();
    // Pages gathered so far stay in the feed until the next fetch or a clear drops them.
    setContactsFeedFetchTicket(nullptr);
}

void QGDataLayer::clearContacts()
{
    cancelFetchingContactsFeed();
    setContactsFeedFetchTicket(nullptr);
    setContactsFeed(nullptr);
    setContactsFeedFetchError(QCError());
    setContactProxiesDictionary({});
    setContactProxiesWithPrimaryEmailAddress({});
}

QGContactProxyPtr QGDataLayer::contactWithPrimaryEmailAddress(const QString &address) const
{
    // A filed contact may have lost its address since, and an empty search text could then match
    // it.
    if (address.isEmpty())
        return {};
    // The table is keyed by contact identifier, so an address needs a scan. The comparison is
    // exact, including case, and among contacts sharing an address the hash order decides.
    for (const QGContactProxyPtr &contact : m_contactProxiesWithPrimaryEmailAddress) {
        if (contact->primaryEmailAddress() == address)
            return contact;
    }
    return {};
}

void QGDataLayer::setContactsFeed(const std::shared_ptr<GDataFeedContact> &feed)
{
    setObserved(m_contactsFeed, feed, QStringLiteral("contactsFeed"));
}

void QGDataLayer::setContactsFeedFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket)
{
    setObserved(m_contactsFeedFetchTicket, ticket, QStringLiteral("contactsFeedFetchTicket"));
}

void QGDataLayer::setContactsFeedFetchError(const QCError &error)
{
    setObserved(m_contactsFeedFetchError, error, QStringLiteral("contactsFeedFetchError"));
}

void QGDataLayer::setContactProxiesDictionary(const QHash<QString, QGContactProxyPtr> &dictionary)
{
    m_contactProxiesDictionary = dictionary;
    didChange(QStringLiteral("contactProxiesDictionary"));
}

void QGDataLayer::setContactProxiesWithPrimaryEmailAddress(const QHash<QString, QGContactProxyPtr> &dictionary)
{
    m_contactProxiesWithPrimaryEmailAddress = dictionary;
    didChange(QStringLiteral("contactProxiesWithPrimaryEmailAddress"));
}
