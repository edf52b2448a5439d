// Full-text search of the account's documents on the server: the result pages
// followed 50 entries at a time, each result taken in as the document proxy of
// its resource identifier, and the growing result set reported after every page.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQueryDocs.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"

namespace {

const QString kRefusedSearchKey = QStringLiteral("searchTicketFinished");

// The full-text syntax quotes each term and has no escape for a quotation
// mark inside one, so the marks are taken out; a term left blank is no term.
QStringList usableTerms(const QStringList &terms)
{
    QStringList out;
    for (const QString &term : terms) {
        QString cleaned = term;
        cleaned.remove(QLatin1Char('"'));
        if (!cleaned.trimmed().isEmpty())
            out.append(cleaned);
    }
    return out;
}

} // namespace

void QGDataLayer::searchWithTerm(const QString &term, SearchProgress progress)
{
    if (term.isEmpty())
        return;
    searchWithTerms({term}, {}, std::move(progress));
}

void QGDataLayer::searchWithTerms(const QStringList &terms, const QStringList &excludeTerms, SearchProgress progress)
{
    if (!networkCommunicationAllowed())
        return;
    if (usableTerms(terms).isEmpty() && usableTerms(excludeTerms).isEmpty())
        return;
    // A search under way, or one whose refused request has yet to be reported, ends here.
    cancelSearch();
    const GDataQueryDocs query = searchQueryWithTerms(terms, excludeTerms);
    QCLOG(1, QStringLiteral("Search started with query string: %1").arg(query.fullTextQueryString()));
    m_searchProgress = std::move(progress);
    m_searchResultsDictionary.clear();
    setSearchError(QCError());
    searchDocumentsFeedWithURL(query.URL());
}

GDataQueryDocs QGDataLayer::searchQueryWithTerms(const QStringList &terms, const QStringList &excludeTerms) const
{
    QStringList parts;
    for (const QString &term : usableTerms(terms))
        parts.append(QLatin1Char('"') + term + QLatin1Char('"'));
    for (const QString &term : usableTerms(excludeTerms))
        parts.append(QStringLiteral("-\"") + term + QLatin1Char('"'));
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setFullTextQueryString(parts.join(QLatin1Char(' ')));
    query.setMaxResults(searchFeedPageSize());
    return query;
}

void QGDataLayer::searchDocumentsFeedWithURL(const QUrl &url)
{
    // The answer counts only while its request is still the search's current page.
    auto sent = std::make_shared<QGRequestTicketPtr>();
    QPointer<QGDataLayer> self(this);
    QGRequestTicketPtr ticket =
        requestService()->fetchFeedWithURL(url, [self, sent](const std::shared_ptr<GDataFeedDocList> &page, const QCError &error) {
            if (self && *sent)
                self->searchTicketFinished(*sent, page, error);
        });
    *sent = ticket;
    setSearchTicket(ticket);
    if (ticket)
        return;
    // Nothing was sent: the search fails on the next turn, as an answer would.
    // That turn passes no ticket, which matches the search's while none is
    // held; cancelSearch() and a new search take the turn back.
    DelayedPerform::perform(this, kRefusedSearchKey, 0, [this] {
        searchTicketFinished(nullptr, nullptr,
                             QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                     {{NSLocalizedDescriptionKey, QStringLiteral("The search results could not be requested")}}));
    });
}

void QGDataLayer::searchTicketFinished(const std::shared_ptr<QGRequestTicket> &ticket, const std::shared_ptr<GDataFeedDocList> &page,
                                       const QCError &error)
{
    // A page of a search that was cancelled or replaced meanwhile reaches nobody.
    if (ticket != m_searchTicket)
        return;

    if (error || !page) {
        const QCError failure = error ? error
                                      : QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                                {{NSLocalizedDescriptionKey, QStringLiteral("The search answer is empty")}});
        QCLOG(2, QStringLiteral("Search request failed with error: %1").arg(failure.localizedDescription()));
        const QList<QGDocProxyPtr> results = m_searchResultsDictionary.values();
        const SearchProgress progress = std::exchange(m_searchProgress, {});
        setSearchTicket(nullptr);
        setSearchError(failure);
        m_searchResultsDictionary.clear();
        if (progress)
            progress(results, failure);
        return;
    }

    accumulateProxiesForResultFeed(*page);
    const QList<QGDocProxyPtr> results = m_searchResultsDictionary.values();
    const qsizetype count = page->entries().size();
    QCLOG(1, QStringLiteral("Found documents count : %1").arg(count));

    const QString next = page->nextLink().href();
    if (count < searchFeedPageSize() || next.isEmpty()) {
        const SearchProgress progress = std::exchange(m_searchProgress, {});
        setSearchTicket(nullptr);
        m_searchResultsDictionary.clear();
        if (progress)
            progress(results, QCError());
        return;
    }

    // The report may cancel this search or start another one; the next page
    // is fetched only when it did neither.
    const SearchProgress progress = m_searchProgress;
    if (progress)
        progress(results, QCError());
    if (ticket != m_searchTicket)
        return;
    searchDocumentsFeedWithURL(QUrl(next));
}

void QGDataLayer::accumulateProxiesForResultFeed(const GDataFeedDocList &page)
{
    bool filedNewProxies = false;
    for (const GDataEntryPtr &item : page.entries()) {
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(item);
        if (!entry)
            continue;
        const QString resourceID = entry->resourceID();
        // The identifier names the document's folder on disk: one that could
        // lead elsewhere is no document of this account.
        if (!QGDataEntryDocBaseProxy::isSafeResourceID(resourceID)) {
            QCLOG(2, QStringLiteral("Skipping a search result with the resource identifier \"%1\": %2").arg(resourceID, entry->identifier()));
            continue;
        }
        QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID);
        if (!proxy) {
            proxy = QGDataEntryDocBaseProxy::create();
            proxy->setResourceID(resourceID);
            proxy->switchRepresentedObject(entry);
            m_docProxiesDictionary.insert(resourceID, proxy);
            ++m_docListChanges;
            filedNewProxies = true;
        }
        m_searchResultsDictionary.insert(resourceID, proxy);
    }
    if (filedNewProxies)
        delayedRefreshDocumentList();
}

void QGDataLayer::cancelSearch()
{
    DelayedPerform::cancel(this, kRefusedSearchKey);
    if (m_searchTicket)
        m_searchTicket->cancelTicket();
    m_searchProgress = {};
    m_searchResultsDictionary.clear();
    setSearchTicket(nullptr);
    setSearchError(QCError());
}

void QGDataLayer::setSearchTicket(const std::shared_ptr<QGRequestTicket> &ticket)
{
    const bool wasSearching = searchingDocumentsFeed();
    setObserved(m_searchTicket, ticket, QStringLiteral("searchTicket"));
    if (searchingDocumentsFeed() != wasSearching)
        didChange(QStringLiteral("searchingDocumentsFeed"));
}

void QGDataLayer::setSearchError(const QCError &error)
{
    setObserved(m_searchError, error, QStringLiteral("searchError"));
}
