// The document-list fetch cycle: documents, folders, top-level folders and trash, page by page,
// then the missing documents looked up in one batch query.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQueryDocs.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/Clock.h"
#include "platform/DelayedPerform.h"
#include "platform/UserDefaults.h"


namespace {

const QString kDocumentListNoticeKey = QStringLiteral("sendDocumentListKVONotifications");
const QString kRemoveMissingProxiesKey = QStringLiteral("removeMissingProxies");
// The document service answers at most this many entries in one batch.
constexpr int kMissingDocumentsBatchSize = 100;

enum FeedType { DocumentsFeed = 0, FoldersFeed = 1, TrashedFeed = 2 };

// The key an answer of a batch is filed under: its batch identifier, else its resource identifier.
QString batchAnswerKey(const GDataEntryDocBase &answer)
{
    const QString batchID = answer.batchID().stringValue();
    return batchID.isEmpty() ? answer.resourceID() : batchID;
}

} // namespace

GDataQueryDocs QGDataLayer::documentsListQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.setShouldShowFolders(true);
    query.addCustomParameterWithName(QStringLiteral("showhidden"), QStringLiteral("true"));
    return query;
}

GDataQueryDocs QGDataLayer::folderItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.addCategory(GDataCategory(QString(), QStringLiteral("folder")));
    return query;
}

GDataQueryDocs QGDataLayer::rootFolderItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(
        QUrl(QStringLiteral("%1/folder:root/contents").arg(rootDocsFeedURL().toString())));
    query.setMaxResults(documentsFeedPageSize());
    query.addCategory(GDataCategory(QString(), QStringLiteral("folder")));
    return query;
}

GDataQueryDocs QGDataLayer::trashedItemsQuery() const
{
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(rootDocsFeedURL());
    query.setMaxResults(documentsFeedPageSize());
    query.setShouldShowFolders(true);
    query.addCategory(GDataCategory(QString(), QStringLiteral("trashed")));
    return query;
}

int QGDataLayer::periodicallyDocumentListRefreshTimeInterval() const
{
    return static_cast<int>(m_docProxiesDictionary.size() / 1000 + 5) * 60;
}

void QGDataLayer::refreshDocList()
{
    if (isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = serverProxy())
            server->refreshDocumentsList();
        return;
    }
    // Before the account is signed in its documents would be made without
    // their saved state (which the sign-in loads first), and never synced.
    if (m_refreshingDocList || !networkCommunicationAllowed() || !isLoggedIn())
        return;
    // The previous refresh's removal of unlisted documents, when it has not run
    // yet, ends that refresh first: run later it would take this refresh's
    // candidates for its own and drop every document known now.
    if (DelayedPerform::pending(this, kRemoveMissingProxiesKey) > 0) {
        DelayedPerform::cancel(this, kRemoveMissingProxiesKey);
        removeMissingProxies();
    }
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedStartedNotification, this);
    setRefreshingDocList(true);
    cancelReadAhead();
    setDocListFetchTicket(nullptr);
    setDocListFetchError(QCError());
    // Every document known now is a candidate for removal until a page lists it.
    m_missingProxiesDictionary = m_docProxiesDictionary;
    m_foldersDictionary.clear();
    m_requestedPageURLs.clear();
    m_phaseResourceIDs.clear();
    m_countedResourceIDs.clear();
    m_preparedPages.clear();
    m_makeProxiesAhead = m_docProxiesDictionary.isEmpty();
    addProcessingDescription(updatingDocumentsListDescription());
    setFetchingFirstFeedPage(true);
    setFetchingTrashedItems(false);
    setFetchingFolderItems(false);
    setFetchingRootFolderItems(false);
    beginPersistentPropertiesConversion();
    m_fetchedDocumentsCount = 0;
    m_fetchedTrashedDocumentsCount = 0;
    nextFetchTicket(nullptr, DocumentsFeed);
}

void QGDataLayer::nextFetchTicket(const GDataFeedDocList *page, int feedType)
{
    // A new query starts a part of the list of its own; a next page continues one.
    if (!page) {
        switch (feedType) {
        case FoldersFeed:
            startRefreshPart(folderItemsQuery().URL());
            return;
        case TrashedFeed:
            startRefreshPart(trashedItemsQuery().URL());
            return;
        default:
            startRefreshPart(documentsListQuery().URL());
            return;
        }
    }
    const QUrl next = acceptedNextLink(*page);
    if (m_fetchingFolderItems && !m_fetchingRootFolderItems && next.isEmpty()) {
        setFetchingRootFolderItems(true);
        startRefreshPart(rootFolderItemsQuery().URL());
        return;
    }
    // A server whose next links never end would be followed for ever: past
    // the pages its first page allows, the refresh fails.
    if (m_partPagesRead >= m_partPageLimit) {
        const QString feed = m_partFeedURL.toString(QUrl::RemoveUserInfo);
        QCLOG(2, QStringLiteral("The document list at %1 goes on past %2 pages; its next link %3 is not followed")
                     .arg(feed)
                     .arg(m_partPageLimit)
                     .arg(next.toString(QUrl::RemoveUserInfo)));
        failDocListRefresh(QCError(kGDataServiceErrorDomain, kGDataTooManyPagesError,
                                   {{NSLocalizedDescriptionKey,
                                     QStringLiteral("The document list at %1 goes on past the %2 pages it may take.").arg(feed).arg(m_partPageLimit)},
                                    {kGDataServerErrorURLKey, feed}}));
        return;
    }
    fetchPage(next);
}

void QGDataLayer::startRefreshPart(const QUrl &url)
{
    m_phaseResourceIDs.clear();
    m_partFeedURL = url;
    m_partPagesRead = 0;
    m_partPageLimit = GDataFeedBase::kPageCeiling;
    fetchPage(url);
}

void QGDataLayer::fetchPage(const QUrl &url)
{
    const QString address = url.toString();
    m_requestedPageURLs.insert(address);
    const auto ahead = m_readAheadPages.constFind(address);
    if (ahead != m_readAheadPages.cend()) {
        const ReadAheadPage taken = *ahead;
        m_readAheadPages.erase(ahead);
        setDocListFetchTicket(taken.ticket);
        if (taken.answered) {
            // Taken in on the next turn, as an answer arriving now would be.
            QPointer<QGDataLayer> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, taken] {
                    if (self)
                        self->docListFetchTicketFinished(taken.ticket, taken.page, taken.error);
                },
                Qt::QueuedConnection);
        }
        // Room again for the addresses that waited for it.
        const QMap<int, QString> waiting = std::exchange(m_readAheadWaiting, {});
        for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
            readAhead(it.value(), it.key());
        return;
    }
    // The refresh goes another way than read ahead: the pages read ahead for
    // this part (or one before it) are of no use; those of later parts are.
    cancelReadAhead(currentRefreshPart());
    const QGRequestTicketPtr ticket = requestPage(url, currentRefreshPart());
    setDocListFetchTicket(ticket);
    if (!ticket) {
        // Nothing was sent; the refresh fails on the next turn, as an answer would.
        DelayedPerform::perform(this, QStringLiteral("docListFetchTicketFinished"), 0, [this] {
            docListFetchTicketFinished(nullptr, nullptr,
                                       QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                               {{NSLocalizedDescriptionKey, QStringLiteral("The document list could not be requested")}}));
        });
    }
}

QGRequestTicketPtr QGDataLayer::requestPage(const QUrl &url, int part)
{
    // The answer belongs to this request only while it is the refresh's current one or read ahead.
    auto sent = std::make_shared<QGRequestTicketPtr>();
    QPointer<QGDataLayer> self(this);
    const QString address = url.toString();
    // Filled on the worker that reads the page, if one does. The top-level
    // folders' part only marks documents listed before: it takes nothing in,
    // and nothing is prepared for it.
    auto prepared = std::make_shared<PreparedPage>();
    QGRequestService::FeedPageReadCallback prepare;
    if (part != 2) {
        QThread *const proxiesThread = m_makeProxiesAhead ? thread() : nullptr;
        prepare = [prepared, proxiesThread](const std::shared_ptr<GDataFeedDocList> &page) { prepareListedPage(*prepared, page, proxiesThread); };
    }
    // The part being taken in is the one whose next pages are wanted soonest:
    // they are asked for as soon as a head names them. A part read beside it
    // waits its turn anyway.
    QGRequestTicketPtr ticket = requestService()->fetchFeedWithURLHead(
        url,
        [self, sent, address, part](const std::shared_ptr<GDataFeedDocList> &head) {
            if (self && head)
                self->pageHeadRead(*sent, address, part, *head);
        },
        [self, sent, address, prepared](const std::shared_ptr<GDataFeedDocList> &page, const QCError &error) {
            if (!self)
                return;
            if (page && !prepared->entries.isEmpty() && prepared->readFrom.lock() == page && self->m_refreshingDocList) {
                prepared->page = page;
                self->m_preparedPages.insert(page.get(), prepared);
            }
            self->pageAnswered(*sent, address, page, error);
        },
        part == currentRefreshPart(), std::move(prepare));
    *sent = ticket;
    return ticket;
}

void QGDataLayer::pageAnswered(const QGRequestTicketPtr &ticket, const QString &address, const std::shared_ptr<GDataFeedDocList> &page,
                               const QCError &error)
{
    if (ticket && ticket == m_docListFetchTicket) {
        docListFetchTicketFinished(ticket, page, error);
        return;
    }
    const auto ahead = m_readAheadPages.find(address);
    if (ahead == m_readAheadPages.end() || ahead->ticket != ticket)
        return;
    ahead->answered = true;
    ahead->page = page;
    ahead->error = error;
}

void QGDataLayer::pageHeadRead(const QGRequestTicketPtr &ticket, const QString &address, int part, const GDataFeedDocList &head)
{
    if (!m_refreshingDocList || !ticket)
        return;
    const auto ahead = m_readAheadPages.constFind(address);
    if (ticket != m_docListFetchTicket && (ahead == m_readAheadPages.cend() || ahead->ticket != ticket))
        return;
    const QString next = head.nextLink().href();
    if (!next.isEmpty()) {
        // Filed as the refresh will ask for it: in the form QUrl gives the address.
        readAhead(QUrl(next).toString(), part);
        return;
    }
    // The part's last page, as far as the head tells: the next part comes next.
    if (part + 1 <= 3)
        readAhead(refreshPartURL(part + 1).toString(), part + 1);
}

void QGDataLayer::readAhead(const QString &address, int part)
{
    if (address.isEmpty() || m_requestedPageURLs.contains(address) || m_readAheadPages.contains(address))
        return;
    const int current = currentRefreshPart();
    if (part < current)
        return;
    qsizetype ahead = 0;
    for (const ReadAheadPage &page : std::as_const(m_readAheadPages))
        ahead += page.part == part ? 1 : 0;
    // Never past the pages the current part may take.
    if (part == current && m_partPagesRead + ahead + 1 >= m_partPageLimit)
        return;
    // A later part fetched side by side may run further ahead: its pages
    // wait only for the refresh to reach it.
    if (ahead >= (part == current ? kReadAheadPages : kSidePartReadAheadPages)) {
        m_readAheadWaiting.insert(part, address);
        return;
    }
    const QUrl url(address);
    if (!url.isValid())
        return;
    if (QGRequestTicketPtr ticket = requestPage(url, part))
        m_readAheadPages.insert(address, ReadAheadPage{ticket, false, nullptr, QCError(), part});
}

void QGDataLayer::cancelReadAhead(int throughPart)
{
    QList<QGRequestTicketPtr> cancelled;
    for (auto it = m_readAheadPages.begin(); it != m_readAheadPages.end();) {
        if (it->part > throughPart) {
            ++it;
            continue;
        }
        if (it->ticket)
            cancelled.append(it->ticket);
        it = m_readAheadPages.erase(it);
    }
    m_readAheadWaiting.removeIf([throughPart](const auto &waiting) { return waiting.key() <= throughPart; });
    for (const QGRequestTicketPtr &ticket : std::as_const(cancelled))
        ticket->cancelTicket();
}

int QGDataLayer::currentRefreshPart() const
{
    if (m_fetchingTrashedItems)
        return 3;
    if (m_fetchingFolderItems)
        return m_fetchingRootFolderItems ? 2 : 1;
    return 0;
}

QUrl QGDataLayer::refreshPartURL(int part) const
{
    switch (part) {
    case 1:
        return folderItemsQuery().URL();
    case 2:
        return rootFolderItemsQuery().URL();
    case 3:
        return trashedItemsQuery().URL();
    default:
        return documentsListQuery().URL();
    }
}

QUrl QGDataLayer::acceptedNextLink(const GDataFeedDocList &page) const
{
    const QString next = page.nextLink().href();
    if (next.isEmpty())
        return {};
    // A next link that leads back to a page already read, or that follows a
    // page bringing nothing new, would go round for ever: the phase ends there.
    const QUrl url(next);
    if (!m_pageBroughtNewEntries || m_requestedPageURLs.contains(url.toString()))
        return {};
    return url;
}

bool QGDataLayer::isLastPage(const GDataFeedDocList &page) const
{
    if (!acceptedNextLink(page).isEmpty()) {
        if (m_fetchingFolderItems)
            return false;
        if (m_fetchingTrashedItems)
            return m_pageTrashedDocumentsCountLimit != 0 && m_fetchedTrashedDocumentsCount >= m_pageTrashedDocumentsCountLimit;
        return m_pageDocumentsCountLimit != 0 && m_fetchedDocumentsCount >= m_pageDocumentsCountLimit;
    }
    // The folder feed always goes on with the folders at the top level.
    if (m_fetchingFolderItems)
        return m_fetchingRootFolderItems;
    return true;
}

void QGDataLayer::docListFetchTicketFinished(const QGRequestTicketPtr &ticket, const std::shared_ptr<GDataFeedDocList> &page,
                                             const QCError &error)
{
    // An answer of a refresh that has ended or been stopped meanwhile.
    if (!m_refreshingDocList || ticket != m_docListFetchTicket)
        return;
    if (error || !page) {
        failDocListRefresh(error);
        return;
    }
    // The part's first page tells how many pages the part may take: its
    // announced total at its page size (the entries it brings when it names none).
    if (m_partPagesRead++ == 0) {
        const qint64 perPage = page->itemsPerPage() > 0 ? page->itemsPerPage() : page->entries().size();
        m_partPageLimit = GDataFeedBase::pageLimit(page->totalResults(), perPage);
        m_partPageSize = perPage;
        m_partAnnouncedEntries = std::min(page->totalResults(), perPage * m_partPageLimit);
        // The documents part announces about how many documents the list
        // holds: room for them is made once, not grown page by page.
        if (!m_fetchingFolderItems && !m_fetchingTrashedItems)
            reserveForListedDocuments(m_partAnnouncedEntries);
    } else if (m_partPagesRead == 2 && !m_fetchingFolderItems && !m_fetchingTrashedItems && m_partPageSize > 0
               && m_partAnnouncedEntries > m_partPageSize * kSideBySidePages) {
        // A long list, its documents going on past their first page: the
        // other parts are fetched side by side with them from now on, and
        // taken in after them in their turn.
        for (int part = 1; part <= 3; ++part)
            readAhead(refreshPartURL(part).toString(), part);
    }
    // The count limits are read once a page.
    m_pageDocumentsCountLimit = documentsCountLimit();
    m_pageTrashedDocumentsCountLimit = trashedDocumentsCountLimit();

    QList<GDataEntryDocBasePtr> entries;
    const QList<GDataEntryPtr> listed = page->entries();
    entries.reserve(listed.size());
    m_pageBroughtNewEntries = false;
    for (const GDataEntryPtr &item : listed) {
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(item);
        if (!entry)
            continue;
        entries.append(entry);
        const qsizetype known = m_phaseResourceIDs.size();
        m_phaseResourceIDs.insert(entry->resourceID());
        if (m_phaseResourceIDs.size() != known)
            m_pageBroughtNewEntries = true;
    }
    if (!page->nextLink().href().isEmpty() && acceptedNextLink(*page).isEmpty())
        QCLOG(2, QStringLiteral("The document list's next page %1 brings nothing new; this part of the list ends here")
                     .arg(page->nextLink().href()));

    accumulateFeed(page);
    refreshDocumentProxiesWithEntries(page, entries);
}

void QGDataLayer::pageTakenIn(const std::shared_ptr<GDataFeedDocList> &page)
{
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedIncrementedNotification, this);

    if (!isLastPage(*page)) {
        setFetchingFirstFeedPage(false);
        nextFetchTicket(page.get(), m_fetchingTrashedItems ? TrashedFeed : m_fetchingFolderItems ? FoldersFeed : DocumentsFeed);
        return;
    }
    if (!m_fetchingFolderItems && !m_fetchingTrashedItems) {
        setFetchingFolderItems(true);
        setFetchingRootFolderItems(false);
        nextFetchTicket(nullptr, FoldersFeed);
        return;
    }
    if (m_fetchingFolderItems && m_fetchingRootFolderItems) {
        setFetchingFolderItems(false);
        setFetchingRootFolderItems(false);
        setFetchingTrashedItems(true);
        nextFetchTicket(nullptr, TrashedFeed);
        return;
    }
    finishRefresh();
}

void QGDataLayer::failDocListRefresh(const QCError &error)
{
    QCLOG(2, QStringLiteral("Error occurred while fetching the document list. Error: %1").arg(error.localizedDescription()));
    setDocListFetchError(error);
    endFetchState();
    m_foldersDictionary.clear();
    removeProcessingDescription(updatingDocumentsListDescription());
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFailedNotification, this);
    encounteredError(QCError::errorWithError(error, {}, 0));
}

void QGDataLayer::accumulateFeed(const std::shared_ptr<GDataFeedDocList> &page)
{
    if (m_fetchingFirstFeedPage || !m_docListFeed) {
        setDocListFeed(page);
        return;
    }
    for (const GDataEntryPtr &entry : page->entries())
        m_docListFeed->addEntry(entry);
}

void QGDataLayer::settleDocListFeedEntries()
{
    if (!m_docListFeed)
        return;
    // The list is taken out of the feed, so that what stays is moved over
    // rather than copied and let go of.
    QList<GDataEntryPtr> listed = m_docListFeed->entries();
    m_docListFeed->setEntries({});
    QList<GDataEntryPtr> settled;
    settled.reserve(listed.size());
    // A document listed twice is settled once: by its proxy when it has one
    // (a pointer is quicker to tell apart than its identifier), else by its identifier.
    QSet<const QGDataEntryDocBaseProxy *> seenProxies;
    seenProxies.reserve(m_docProxiesDictionary.size());
    QSet<QString> seen;
    for (GDataEntryPtr &item : listed) {
        const auto *entry = dynamic_cast<const GDataEntryDocBase *>(item.get());
        if (!entry) {
            settled.append(std::move(item));
            continue;
        }
        const QString resourceID = entry->resourceID();
        if (resourceID.isEmpty()) {
            settled.append(std::move(item));
            continue;
        }
        const auto found = m_docProxiesDictionary.constFind(resourceID);
        if (found == m_docProxiesDictionary.cend()) {
            const qsizetype known = seen.size();
            seen.insert(resourceID);
            if (seen.size() != known)
                settled.append(std::move(item));
            continue;
        }
        const QGDataEntryDocBaseProxy *proxy = found->data();
        const qsizetype known = seenProxies.size();
        seenProxies.insert(proxy);
        if (seenProxies.size() == known)
            continue;
        // Mostly the proxy stands for this very entry.
        if (proxy->represents(entry)) {
            settled.append(std::move(item));
            continue;
        }
        const GDataEntryDocBasePtr held = proxy->representedObject();
        settled.append(held ? held : std::move(item));
    }
    m_docListFeed->setEntries(settled);
}

void QGDataLayer::reserveForListedDocuments(qint64 count)
{
    // However many a server announces, room is made for no more than this.
    constexpr qint64 kMostReserved = 1 << 20;
    count = std::min(count, kMostReserved);
    if (count <= m_docProxiesDictionary.size())
        return;
    m_docProxiesDictionary.reserve(count);
    m_phaseResourceIDs.reserve(count);
    m_selfLinksCache.reserve(count);
    m_store.reserve(count);
}

void QGDataLayer::refreshDocumentProxiesWithEntries(const std::shared_ptr<GDataFeedDocList> &page, const QList<GDataEntryDocBasePtr> &entries)
{
    QCLOG(1, QStringLiteral("Fetched %1 document entries").arg(entries.size()));
    if (m_fetchingRootFolderItems) {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        for (const GDataEntryDocBasePtr &entry : entries) {
            const QGDocProxyPtr proxy = m_docProxiesDictionary.value(entry->resourceID());
            if (!proxy)
                continue;
            proxy->setIsRootFolderProxy(true);
            m_foldersDictionary.remove(entry->resourceID());
            center.post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
        }
        delayedRefreshDocumentList();
        pageTakenIn(page);
        return;
    }
    // The whole page in one turn: its new documents join the list in one
    // step, and nobody sees a page taken in by halves.
    QHash<QString, QGDocProxyPtr> newProxies;
    newProxies.reserve(entries.size());
    const std::shared_ptr<PreparedPage> prepared = m_preparedPages.take(page.get());
    // The generation before the settings: a change their reads find leaves
    // the formats read stale at once.
    m_pageCacheFormats = CacheFormats {UserDefaults::standard().generation(),
                                       cacheFormatSetting(QGLocalCacheFormatForGoogleDocuments),
                                       cacheFormatSetting(QGLocalCacheFormatForGoogleSpreadsheets),
                                       cacheFormatSetting(QGLocalCacheFormatForGooglePresentations)};
    for (const GDataEntryDocBasePtr &entry : entries) {
        if (!takeInEntry(newProxies, entry, takePreparedEntry(prepared.get(), *entry)))
            break;
    }
    m_pageCacheFormats.reset();
    if (!newProxies.isEmpty()) {
        m_docProxiesDictionary.insert(newProxies);
        ++m_docListChanges;
    }
    delayedRefreshDocumentList();
    pageTakenIn(page);
}

bool QGDataLayer::takeInEntry(QHash<QString, QGDocProxyPtr> &newProxies, const GDataEntryDocBasePtr &entry, PreparedEntry *prepared)
{
    const QString resourceID = entry->resourceID();
    if (resourceID.isEmpty()) {
        QCLOG(2, QStringLiteral("Skipping a listed entry without resource identifier: %1").arg(entry->identifier()));
        return true;
    }
    if (!std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry)) {
        quint32 &count = m_fetchingTrashedItems ? m_fetchedTrashedDocumentsCount : m_fetchedDocumentsCount;
        const qint64 limit = m_fetchingTrashedItems ? m_pageTrashedDocumentsCountLimit : m_pageDocumentsCountLimit;
        if (limit != 0) {
            if (count >= limit)
                return false;
            if (!m_countedResourceIDs.contains(resourceID)) {
                m_countedResourceIDs.insert(resourceID);
                ++count;
            }
        }
    }
    QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID);
    if (proxy) {
        m_missingProxiesDictionary.remove(resourceID);
    } else {
        // Listed twice in one page: the proxy made for the first is the one.
        proxy = newProxies.value(resourceID);
        if (!proxy) {
            proxy = prepared && prepared->proxy ? std::move(prepared->proxy) : QGDataEntryDocBaseProxy::create();
            proxy->setResourceID(resourceID);
            newProxies.insert(resourceID, proxy);
        }
    }
    if (proxy->isFolderProxy())
        m_foldersDictionary.insert(resourceID, proxy);
    // Queued requests first: the proxy fetches its own entry after them.
    if (proxy->hasRequests()) {
        proxy->refreshEntry();
    } else {
        m_takingIn = prepared;
        proxy->switchRepresentedObject(entry);
        m_takingIn = nullptr;
    }
    convertOldPersistentPropertiesIfNeeded(proxy.data());
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
    return true;
}

void QGDataLayer::finishRefresh()
{
    if (QGEngineUsageCounters *counters = collectingUsageCounters()) {
        if (!counters->lastSyncDate().isValid())
            counters->setLastSyncDate(Clock::now());
        if (m_isFirstFileListRefresh && counters->shouldSendPhoneHomeAnalytics())
            counters->sendPhoneHomeAnalytics();
    }

    if (documentsCountLimit() == 0)
        checkMissingProxies();
    else
        DelayedPerform::perform(this, kRemoveMissingProxiesKey, 0, [this] { removeMissingProxies(); });

    // Folders listed in this refresh but not among the top-level ones.
    for (const QGDocProxyPtr &folder : std::as_const(m_foldersDictionary)) {
        if (!folder->isRootFolderProxy())
            continue;
        folder->setIsRootFolderProxy(false);
        NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, folder.data());
        delayedRefreshDocumentList();
    }
    m_foldersDictionary.clear();
    settleDocListFeedEntries();

    setIsFirstFileListRefresh(false);
    endFetchState();
    const QDateTime now = Clock::now();
    if (!m_lastFileListRefreshDate.isValid() || m_lastFileListRefreshDate.msecsTo(now) > 60000)
        m_lastFileListRefreshDate = now;
    removeProcessingDescription(updatingDocumentsListDescription());
    endPersistentPropertiesConversion();
    startPeristentPropertiesPeriodicallySaveTimer();
    refreshAccountInfo();
    fetchContactsFeed();
    releaseFreedMemorySoon();
}

void QGDataLayer::endFetchState()
{
    cancelReadAhead();
    m_preparedPages.clear();
    setDocListFetchTicket(nullptr);
    setRefreshingDocList(false);
    setFetchingFirstFeedPage(false);
    setFetchingTrashedItems(false);
    setFetchingFolderItems(false);
    setFetchingRootFolderItems(false);
}

void QGDataLayer::checkMissingProxies()
{
    QCLOG(1, QStringLiteral("Found %1 missing documents").arg(m_missingProxiesDictionary.size()));
    const QHash<QString, QGDocProxyPtr> missing = std::exchange(m_missingProxiesDictionary, {});
    QList<GDataEntryDocBasePtr> entries;
    bool droppedShared = false;
    for (const QGDocProxyPtr &proxy : missing) {
        // Dropped some other way since the refresh started: nothing left to check.
        if (m_docProxiesDictionary.value(proxy->resourceID()) != proxy)
            continue;
        // Shared with the user by someone else: gone from the list means no longer shared.
        if (proxy->isShared()) {
            dropProxy(proxy);
            droppedShared = true;
            continue;
        }
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        auto copy = entry ? std::dynamic_pointer_cast<GDataEntryDocBase>(entry->copy()) : nullptr;
        if (!copy)
            continue;
        copy->setBatchID(GDataBatchID::batchIDWithString(proxy->resourceID()));
        entries.append(copy);
    }
    if (droppedShared)
        delayedRefreshDocumentList();

    // One query for all of them, split where the service's batch limit demands;
    // sent even when nothing is missing. The finished notice follows the last answer.
    QList<QList<GDataEntryDocBasePtr>> batches;
    for (qsizetype first = 0; first < entries.size(); first += kMissingDocumentsBatchSize)
        batches.append(entries.mid(first, kMissingDocumentsBatchSize));
    if (batches.isEmpty())
        batches.append(QList<GDataEntryDocBasePtr>());
    auto pending = std::make_shared<int>(static_cast<int>(batches.size()));
    QPointer<QGDataLayer> self(this);
    auto answered = [self, pending](const QStringList &missingDocumentEntries, const QList<GDataEntryDocBasePtr> &answers,
                                    const QCError &error) {
        if (!self)
            return;
        self->batchQueryTicketFinished(missingDocumentEntries, answers, error);
        if (--*pending == 0)
            NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFinishedNotification, self.data());
    };
    for (const QList<GDataEntryDocBasePtr> &batch : std::as_const(batches)) {
        QStringList missingDocumentEntries;
        for (const GDataEntryDocBasePtr &entry : batch)
            missingDocumentEntries.append(entry->batchID().stringValue());
        const QGRequestTicketPtr ticket = requestService()->fetchFeedWithBatchFeed(
            batch, kGDataBatchOperationQuery, docListBatchURL(),
            [answered, missingDocumentEntries](const QList<GDataEntryDocBasePtr> &answers, const QCError &error) {
                answered(missingDocumentEntries, answers, error);
            });
        if (!ticket) {
            DelayedPerform::perform(this, QStringLiteral("batchQueryTicketFinished"), 0, [answered, missingDocumentEntries] {
                answered(missingDocumentEntries, {},
                         QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                 {{NSLocalizedDescriptionKey, QStringLiteral("The missing documents could not be looked up")}}));
            });
        }
    }
}

void QGDataLayer::batchQueryTicketFinished(const QStringList &missingDocumentEntries, const QList<GDataEntryDocBasePtr> &answers,
                                           const QCError &error)
{
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while checking the missing documents: %1").arg(error.localizedDescription()));
        return;
    }
    QHash<QString, GDataEntryDocBasePtr> byKey;
    for (const GDataEntryDocBasePtr &answer : answers) {
        if (!answer)
            continue;
        if (answer->batchInterrupted())
            break;
        byKey.insert(batchAnswerKey(*answer), answer);
    }
    // Only a document the server reports as not found is gone. One left
    // without an answer (an interrupted or short batch) or answered with
    // another failure stays until the next refresh looks again.
    QStringList gone;
    for (const QString &resourceID : missingDocumentEntries) {
        const GDataEntryDocBasePtr answer = byKey.value(resourceID);
        if (!answer) {
            QCLOG(1, QStringLiteral("No answer for the missing document %1; it is kept until the next refresh").arg(resourceID));
            continue;
        }
        const int code = answer->batchStatus().code();
        if (code == 404) {
            gone.append(resourceID);
            continue;
        }
        if (code >= 300 || (code != 0 && code < 200) || answer->resourceID() != resourceID) {
            QCLOG(2, QStringLiteral("The missing document %1 could not be looked up (%2 %3); it is kept")
                         .arg(resourceID)
                         .arg(code)
                         .arg(answer->batchStatus().reason()));
            continue;
        }
        answer->setBatchID(GDataBatchID());
        answer->setBatchStatus(GDataBatchStatus());
        answer->setBatchOperation(QString());
        if (const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID))
            proxy->switchRepresentedObject(answer);
    }
    for (const QString &resourceID : std::as_const(gone)) {
        if (const QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID)) {
            if (const GDataEntryDocBasePtr entry = proxy->representedObject())
                QGEntryExtensions::setProxy(*entry, nullptr);
            dropProxy(proxy);
        }
        removePersistentPropertiesForDocumentWithID(resourceID);
    }
    delayedRefreshDocumentList();
}

void QGDataLayer::removeMissingProxies()
{
    const QHash<QString, QGDocProxyPtr> missing = std::exchange(m_missingProxiesDictionary, {});
    for (const QGDocProxyPtr &proxy : missing) {
        if (m_docProxiesDictionary.value(proxy->resourceID()) == proxy)
            dropProxy(proxy);
    }
    delayedRefreshDocumentList();
    NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedFinishedNotification, this);
}

void QGDataLayer::delayedRefreshDocumentList()
{
    if (m_delayedRefreshingDocumentList)
        return;
    const double interval = m_firstDelayedDocumentListRefresh ? 0.0 : m_documentListNoticeInterval;
    m_firstDelayedDocumentListRefresh = false;
    delayedRefreshDocumentListAfterTimeInterval(interval);
}

void QGDataLayer::delayedRefreshDocumentListAfterTimeInterval(double seconds)
{
    m_delayedRefreshingDocumentList = true;
    DelayedPerform::perform(this, kDocumentListNoticeKey, seconds, [this] { sendDocumentListKVONotifications(); });
}

void QGDataLayer::sendDocumentListKVONotifications()
{
    didChange(QStringLiteral("docProxiesDictionary"));
    m_delayedRefreshingDocumentList = false;
}
