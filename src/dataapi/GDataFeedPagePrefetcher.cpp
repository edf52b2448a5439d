#include "dataapi/GDataFeedPagePrefetcher.h"

#include "dataapi/GDataFeedPageConnection.h"
#include "foundation/QCURLConnection.h"
#include "foundation/QCURLResponse.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

struct PageEvent {
    enum Kind { Response, Data, Finished, Failed };
    Kind kind = Data;
    QCURLResponse response;
    QByteArray data;
    QCError error;
};

} // namespace

class GDataFeedPagePrefetcher::Page {
public:
    QCURLRequest request;
    NextLinkReader nextLink;
    std::shared_ptr<const int> chain; // the same for the pages one page's next links lead to
    // Guarded by the prefetcher's lock.
    QCURLConnectionDelegate delegate; // the taker's; empty while nobody took the page
    bool taken = false;
    bool cancelled = false;
    bool ended = false; // answered, failed or cancelled
    QList<PageEvent> held; // what came before anyone took the page
    QByteArray body;       // what came of the body and was not handed on yet
    QElapsedTimer asked;   // since it was asked for by nobody
    // On the feed reading thread only.
    QPointer<QObject> connection; // a feed page connection, or a URL connection
    QByteArray head;
    bool headLooked = false;
    int status = 0;

    // With the lock held: nobody hears of the page any more, and what it holds goes.
    void cancelHolding()
    {
        cancelled = true;
        held.clear();
        body.clear();
    }
};

namespace {

using Page = GDataFeedPagePrefetcher::Page;
using PagePtr = GDataFeedPagePrefetcher::PagePtr;

QMutex gLock;
QThread *gThread = nullptr;
QObject *gContext = nullptr;  // lives on the feed reading thread; the connections are its children
QObject *gReceiver = nullptr; // lives on the application's thread
QList<PagePtr> gUnclaimed;    // asked for by nobody yet, sent
QList<PagePtr> gWaiting;      // asked for by nobody yet, waiting for room to be sent
QSet<const Page *> gLive;     // made and not ended yet

bool isIdleLocked()
{
    return gLive.isEmpty() && gUnclaimed.isEmpty() && gWaiting.isEmpty();
}

void stopIfIdle()
{
    {
        QMutexLocker lock(&gLock);
        if (!isIdleLocked() || !gThread)
            return;
    }
    GDataFeedPagePrefetcher::stop();
}

// With the lock held: once no page is left, neither on its way nor waiting
// to be taken, the reading thread (and its connections and their memory)
// goes, on the application's thread's next turn.
void stopWhenIdleLocked()
{
    if (isIdleLocked() && gReceiver)
        QMetaObject::invokeMethod(gReceiver, &stopIfIdle, Qt::QueuedConnection);
}

void endLocked(Page *page)
{
    if (page->ended)
        return;
    page->ended = true;
    gLive.remove(page);
    stopWhenIdleLocked();
}

bool sameRequest(const QCURLRequest &a, const QCURLRequest &b)
{
    return a.url == b.url && a.httpMethod == b.httpMethod && a.headerFields == b.headerFields && a.httpBody.isEmpty()
        && b.httpBody.isEmpty() && !a.httpBodyStream && !b.httpBodyStream;
}

// The event to the page's taker, on the application's thread; nothing once the page is cancelled.
void deliver(const PagePtr &page, const PageEvent &event)
{
    QCURLConnectionDelegate delegate;
    {
        QMutexLocker lock(&gLock);
        if (page->cancelled)
            return;
        delegate = page->delegate;
    }
    switch (event.kind) {
    case PageEvent::Response:
        if (delegate.didReceiveResponse)
            delegate.didReceiveResponse(nullptr, event.response);
        break;
    case PageEvent::Data:
        if (delegate.didReceiveData)
            delegate.didReceiveData(nullptr, event.data);
        break;
    case PageEvent::Finished:
        if (delegate.didFinishLoading)
            delegate.didFinishLoading(nullptr);
        break;
    case PageEvent::Failed:
        if (delegate.didFailWithError)
            delegate.didFailWithError(nullptr, event.error);
        break;
    }
}

// Called with the lock held: posted in order behind what was posted before.
void postLocked(const PagePtr &page, QList<PageEvent> events)
{
    if (events.isEmpty() || !gReceiver)
        return;
    QMetaObject::invokeMethod(
        gReceiver,
        [page, events = std::move(events)] {
            for (const PageEvent &event : events)
                deliver(page, event);
        },
        Qt::QueuedConnection);
}

void dropChainLocked(const std::shared_ptr<const int> &chain, const Page *kept);

void record(const PagePtr &page, PageEvent event)
{
    QMutexLocker lock(&gLock);
    if (page->cancelled)
        return;
    const bool last = event.kind == PageEvent::Finished || event.kind == PageEvent::Failed;
    // A reading whose page failed goes no further: what it asked for ahead
    // would only be taken, old, by a later reading of the same pages.
    if (event.kind == PageEvent::Failed)
        dropChainLocked(page->chain, page.get());
    // The body is gathered here and handed on whole at its end (or a piece
    // each time kLongestPiece of it is in): the application's thread takes
    // one piece of a page, not every piece the socket gave, nor copies them
    // together.
    QList<PageEvent> events;
    if (event.kind == PageEvent::Response && event.response.expectedContentLength > 0)
        page->body.reserve(qsizetype(std::min<qint64>(event.response.expectedContentLength, GDataFeedPagePrefetcher::kLongestPiece)));
    if (event.kind == PageEvent::Data) {
        // Into the room made for the announced length, when there is room.
        if (page->body.isEmpty() && page->body.capacity() < event.data.size())
            page->body = std::move(event.data);
        else
            page->body.append(event.data);
        if (page->body.size() < GDataFeedPagePrefetcher::kLongestPiece)
            return;
        // Bytes that came faster than the socket was read still go on in
        // pieces of kLongestPiece: each piece keeps the gathered bytes' own
        // buffer, only what lies past it is copied, and what is left over
        // waits for more.
        while (page->body.size() >= GDataFeedPagePrefetcher::kLongestPiece) {
            QByteArray rest = page->body.mid(GDataFeedPagePrefetcher::kLongestPiece);
            page->body.truncate(GDataFeedPagePrefetcher::kLongestPiece);
            events.append(PageEvent{PageEvent::Data, {}, std::exchange(page->body, std::move(rest)), {}});
        }
    } else {
        if (!page->body.isEmpty())
            events.append(PageEvent{PageEvent::Data, {}, std::exchange(page->body, {}), {}});
        events.append(std::move(event));
    }
    if (page->taken)
        postLocked(page, std::move(events));
    else
        page->held.append(std::move(events));
    if (last)
        endLocked(page.get());
}

void startOnReadingThread(const PagePtr &page);

// On the feed reading thread: a page's connection stops, telling nothing more, and goes.
void dropConnection(QObject *connection)
{
    if (auto *page = qobject_cast<GDataFeedPageConnection *>(connection))
        page->cancel();
    else if (auto *url = qobject_cast<QCURLConnection *>(connection))
        url->cancel();
    if (connection)
        connection->deleteLater();
}

// With the lock held: the pages asked for by nobody yet that `unwanted`
// picks are let go, their connections cancelled on the feed reading thread
// where they live; once no page is left, the thread goes too.
template <typename Unwanted>
void letGoLocked(Unwanted unwanted)
{
    QList<PagePtr> dropped;
    for (QList<PagePtr> *pages : {&gUnclaimed, &gWaiting}) {
        for (auto it = pages->begin(); it != pages->end();) {
            if (!unwanted(**it)) {
                ++it;
                continue;
            }
            (*it)->cancelHolding();
            endLocked(it->get());
            dropped.append(*it);
            it = pages->erase(it);
        }
    }
    for (const PagePtr &page : std::as_const(dropped)) {
        QMetaObject::invokeMethod(gContext, [page] {
            dropConnection(page->connection.data());
        }, Qt::QueuedConnection);
    }
    // A page whose answer had ended already was live no more: its going may
    // have left nothing.
    if (!dropped.isEmpty())
        stopWhenIdleLocked();
}

// Whether the pages of one chain nobody asked for yet leave room for one more.
bool hasRoomLocked(const std::shared_ptr<const int> &chain)
{
    qsizetype unclaimed = 0;
    for (const PagePtr &page : std::as_const(gUnclaimed))
        unclaimed += page->chain == chain ? 1 : 0;
    return unclaimed < GDataFeedPagePrefetcher::kPagesAhead;
}

// With the lock held: pages nobody asked for in time are let go, and while
// there is room pages waiting for it are sent, once `roomMade` (a page was
// taken, or a next link asks for one): pages nobody took never make room for
// more by growing old.
void tidyLocked(bool roomMade)
{
    letGoLocked([](const Page &page) { return page.asked.elapsed() > GDataFeedPagePrefetcher::kUnclaimedLifetimeMsec; });
    for (auto it = gWaiting.begin(); roomMade && it != gWaiting.end();) {
        if (!hasRoomLocked((*it)->chain)) {
            ++it;
            continue;
        }
        PagePtr next = *it;
        it = gWaiting.erase(it);
        gUnclaimed.append(next);
        QMetaObject::invokeMethod(gContext, [next] { startOnReadingThread(next); }, Qt::QueuedConnection);
    }
}

// With the lock held: the pages one page's next links led to, asked for by
// nobody yet, are let go, but for `kept` (a failed page keeps its failure
// for whoever asks for it).
void dropChainLocked(const std::shared_ptr<const int> &chain, const Page *kept)
{
    letGoLocked([&chain, kept](const Page &page) { return page.chain == chain && &page != kept; });
}

// On the feed reading thread: the page the head's next link names is asked for.
void follow(const PagePtr &page, const QByteArray &head)
{
    if (!page->nextLink)
        return;
    const QUrl next = page->nextLink(head);
    if (next.isEmpty() || !next.isValid() || QCURLRequest::originOf(next) != QCURLRequest::originOf(page->request.url))
        return;
    QCURLRequest request = page->request;
    request.url = next;
    QMutexLocker lock(&gLock);
    if (!gContext)
        return; // stopped meanwhile
    // A next link back to a page on its way already goes round: not followed.
    for (const QList<PagePtr> *pages : {&gUnclaimed, &gWaiting}) {
        for (const PagePtr &known : *pages) {
            if (sameRequest(known->request, request))
                return;
        }
    }
    auto nextPage = std::make_shared<Page>();
    nextPage->request = std::move(request);
    nextPage->nextLink = page->nextLink;
    nextPage->chain = page->chain;
    nextPage->asked.start();
    gLive.insert(nextPage.get());
    gWaiting.append(nextPage);
    tidyLocked(true);
}

void lookAtHead(const PagePtr &page, const QByteArray &data, bool whole)
{
    if (page->headLooked)
        return;
    if (page->status < 200 || page->status > 299) {
        page->headLooked = true;
        return;
    }
    // Where the last piece ended inside "<entry", the search starts a little before it.
    const qsizetype from = std::max<qsizetype>(0, page->head.size() - 6);
    page->head.append(data);
    const qsizetype entry = page->head.indexOf("<entry", from);
    if (entry < 0) {
        // A page with no entry has no page after it worth asking for ahead.
        if (whole || page->head.size() > GDataFeedPagePrefetcher::kLongestHead) {
            page->headLooked = true;
            page->head = QByteArray();
        }
        return;
    }
    page->headLooked = true;
    const QByteArray head = page->head.left(entry);
    page->head = QByteArray();
    follow(page, head);
}

void startOnReadingThread(const PagePtr &page)
{
    {
        QMutexLocker lock(&gLock);
        if (page->cancelled)
            return;
    }
    QCURLConnectionDelegate delegate;
    std::weak_ptr<Page> weak = page;
    delegate.didReceiveResponse = [weak](QCURLConnection *, const QCURLResponse &response) {
        if (const PagePtr held = weak.lock()) {
            held->status = response.statusCode;
            record(held, PageEvent{PageEvent::Response, response, {}, {}});
        }
    };
    delegate.didReceiveData = [weak](QCURLConnection *, const QByteArray &data) {
        if (const PagePtr held = weak.lock()) {
            // The next page is asked for before this piece is passed on.
            lookAtHead(held, data, false);
            record(held, PageEvent{PageEvent::Data, {}, data, {}});
        }
    };
    delegate.didFinishLoading = [weak](QCURLConnection *) {
        if (const PagePtr held = weak.lock()) {
            lookAtHead(held, QByteArray(), true);
            record(held, PageEvent{PageEvent::Finished, {}, {}, {}});
            if (QObject *connection = held->connection.data())
                connection->deleteLater();
        }
    };
    delegate.didFailWithError = [weak](QCURLConnection *, const QCError &error) {
        if (const PagePtr held = weak.lock()) {
            record(held, PageEvent{PageEvent::Failed, {}, {}, error});
            if (QObject *connection = held->connection.data())
                connection->deleteLater();
        }
    };
    // A redirect is the answer, as the fetcher wants it.
    delegate.willSendRequest = [](QCURLConnection *, const QCURLRequest &, const QCURLResponse &) { return std::optional<QCURLRequest>(); };
    auto shared = std::make_shared<QCURLConnectionDelegate>(std::move(delegate));
    if (GDataFeedPageConnection::canHandle(page->request)) {
        auto *connection = new GDataFeedPageConnection(page->request, std::move(shared), gContext);
        page->connection = connection;
        connection->start();
        return;
    }
    auto *connection = new QCURLConnection(page->request, std::move(shared), false, gContext);
    page->connection = connection;
    connection->start();
}

void ensureThreadLocked()
{
    if (gThread)
        return;
    if (!gReceiver) {
        gReceiver = new QObject;
        qAddPostRoutine(&GDataFeedPagePrefetcher::stop);
    }
    gThread = new QThread;
    gThread->setObjectName(QStringLiteral("feed pages"));
    gContext = new QObject;
    gContext->moveToThread(gThread);
    gThread->start();
    // Tests and benchmarks start afresh: no page, connection or keep-alive of an earlier case.
    SingletonRegistry::registerResetOnce(&gThread, &GDataFeedPagePrefetcher::stop);
}

} // namespace

bool GDataFeedPagePrefetcher::isAvailable()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() && !QCoreApplication::closingDown();
}

GDataFeedPagePrefetcher::PagePtr GDataFeedPagePrefetcher::start(const QCURLRequest &request, const QCURLConnectionDelegate &delegate,
    NextLinkReader nextLink)
{
    QMutexLocker lock(&gLock);
    ensureThreadLocked();
    // A page nobody took in time is let go before it could be taken: a page
    // is only ever taken young.
    tidyLocked(false);
    for (QList<PagePtr> *pages : {&gUnclaimed, &gWaiting}) {
        for (qsizetype i = 0; i < pages->size(); ++i) {
            const PagePtr page = pages->at(i);
            if (!sameRequest(page->request, request))
                continue;
            pages->removeAt(i);
            page->taken = true;
            page->delegate = delegate;
            if (pages == &gWaiting)
                QMetaObject::invokeMethod(gContext, [page] { startOnReadingThread(page); }, Qt::QueuedConnection);
            else
                postLocked(page, std::exchange(page->held, {}));
            tidyLocked(true);
            stopWhenIdleLocked();
            return page;
        }
    }
    auto page = std::make_shared<Page>();
    page->request = request;
    page->nextLink = std::move(nextLink);
    page->chain = std::make_shared<const int>(0);
    page->taken = true;
    gLive.insert(page.get());
    page->delegate = delegate;
    QMetaObject::invokeMethod(gContext, [page] { startOnReadingThread(page); }, Qt::QueuedConnection);
    tidyLocked(false);
    return page;
}

void GDataFeedPagePrefetcher::cancel(const PagePtr &page)
{
    if (!page)
        return;
    QMutexLocker lock(&gLock);
    if (page->cancelled)
        return;
    // Stopped before its answer ended, the reading goes no further: the
    // pages it asked for ahead go with it.
    const bool answered = page->ended;
    if (!answered)
        dropChainLocked(page->chain, nullptr);
    page->cancelHolding();
    page->delegate = QCURLConnectionDelegate();
    gUnclaimed.removeOne(page);
    gWaiting.removeOne(page);
    endLocked(page.get());
    // An answer that ended let its connection go on the reading thread
    // already. That thread is not woken for nothing: every page of a feed is
    // let go this way once read, and each such wake-up can draw the reading
    // thread onto the processor of the thread that let go.
    if (gContext && !answered) {
        QMetaObject::invokeMethod(gContext, [page] {
            dropConnection(page->connection.data());
        }, Qt::QueuedConnection);
    }
}

void GDataFeedPagePrefetcher::stop()
{
    QThread *thread = nullptr;
    QObject *context = nullptr;
    {
        QMutexLocker lock(&gLock);
        for (const QList<PagePtr> *pages : {&gUnclaimed, &gWaiting}) {
            for (const PagePtr &page : *pages) {
                page->cancelHolding();
            }
        }
        gUnclaimed.clear();
        gWaiting.clear();
        gLive.clear();
        thread = std::exchange(gThread, nullptr);
        context = std::exchange(gContext, nullptr);
    }
    if (!thread)
        return;
    // The connections go on their own thread; the thread's network access goes with the thread.
    QMetaObject::invokeMethod(context, [context] {
        delete context;
        GDataFeedPageConnection::dropKeptConnections();
    }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}
