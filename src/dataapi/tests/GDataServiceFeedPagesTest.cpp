// Feed pages as the document list reads them: the head told before the page
// has arrived whole, large pages read into entries off the network thread.
#include "DocsServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataFeedDocList.h"
#include "platform/tests/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

class GDataServiceFeedPagesTest : public DocsServiceFixture {
protected:
    // A page of the account's list with room for `count` entries.
    QUrl pageURL(int count) const { return QUrl(feedURL().toString() + QStringLiteral("?max-results=%1").arg(count)); }

    void addDocuments(int count)
    {
        for (int i = 0; i < count; ++i)
            server.addDocument(email, DocsService::Document, QStringLiteral("Quarterly report %1").arg(i), "x");
    }

    // How many times the service was asked for the page at `url`.
    int timesAskedFor(const QUrl &url) const
    {
        int times = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            times += request.path == url.path(QUrl::FullyEncoded) && request.query == url.query(QUrl::FullyEncoded) ? 1 : 0;
        return times;
    }

    // A page read the way the document list follows pages: by their heads.
    struct FollowedPage {
        GDataFeedPtr feed;
        QCError error;
        bool finished = false;
    };
    std::shared_ptr<FollowedPage> followPage(const QUrl &url)
    {
        auto page = std::make_shared<FollowedPage>();
        docs.fetchFeedWithURLHeadRead(
            url, nullptr,
            [page](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
                page->feed = feed;
                page->error = error;
                page->finished = true;
            },
            [](const GDataServiceTicketPtr &, const GDataFeedPtr &) {});
        return page;
    }
};

// A page followed by its head has its next page asked for as soon as the head
// is in; asked for then, that page is taken as it came, not asked for again.
TEST_F(GDataServiceFeedPagesTest, TheNextPageIsAskedForFromTheHeadAndTakenWithoutAskingAgain)
{
    addDocuments(250);
    const auto first = followPage(pageURL(100));
    ASSERT_TRUE(testwait::waitFor([&] { return first->finished; }, 10000));
    ASSERT_TRUE(first->error.isNull()) << first->error.localizedDescription().toStdString();
    const QUrl second(first->feed->nextLink().href());
    ASSERT_FALSE(second.isEmpty());
    // Nobody has asked for the second page yet: it is on its way all the same.
    ASSERT_TRUE(testwait::waitFor([&] { return timesAskedFor(second) == 1; }, 10000));

    const auto next = followPage(second);
    ASSERT_TRUE(testwait::waitFor([&] { return next->finished; }, 10000));
    ASSERT_TRUE(next->error.isNull()) << next->error.localizedDescription().toStdString();
    EXPECT_EQ(next->feed->entries().size(), 100);
    EXPECT_EQ(timesAskedFor(second), 1);
    // Read in its turn, the page agrees with the same page asked for plainly.
    GDataFeedPtr plain;
    auto ticket = docs.fetchFeedWithURL(second, nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &) { plain = feed; });
    wait(ticket);
    ASSERT_TRUE(testwait::waitFor([&] { return plain != nullptr; }, 10000));
    ASSERT_EQ(plain->entries().size(), next->feed->entries().size());
    for (qsizetype i = 0; i < plain->entries().size(); ++i)
        EXPECT_EQ(plain->entries().at(i)->identifier(), next->feed->entries().at(i)->identifier());
    EXPECT_EQ(plain->nextLink().href(), next->feed->nextLink().href());

    // The last page has no next link: nothing is asked for past it.
    const QUrl third(next->feed->nextLink().href());
    const auto last = followPage(third);
    ASSERT_TRUE(testwait::waitFor([&] { return last->finished; }, 10000));
    EXPECT_EQ(last->feed->entries().size(), 50);
    EXPECT_TRUE(last->feed->nextLink().href().isEmpty());
    EXPECT_EQ(timesAskedFor(third), 1);
}

// A page asked for ahead that the service cuts off mid-body fails the call
// that takes it, as it would have failed that call's own request.
TEST_F(GDataServiceFeedPagesTest, APageAskedForAheadThatIsCutOffFailsTheCallThatTakesIt)
{
    addDocuments(250);
    server.faults().setDropMidBody(QStringLiteral("list"), 1, 1);
    const auto first = followPage(pageURL(100));
    ASSERT_TRUE(testwait::waitFor([&] { return first->finished; }, 10000));
    ASSERT_TRUE(first->error.isNull()) << first->error.localizedDescription().toStdString();
    const QUrl second(first->feed->nextLink().href());
    ASSERT_TRUE(testwait::waitFor([&] { return timesAskedFor(second) == 1; }, 10000));

    const auto next = followPage(second);
    ASSERT_TRUE(testwait::waitFor([&] { return next->finished; }, 10000));
    EXPECT_EQ(next->error.domain(), NSURLErrorDomain);
    EXPECT_EQ(next->feed, nullptr);
    EXPECT_EQ(timesAskedFor(second), 1);
}

TEST_F(GDataServiceFeedPagesTest, TheHeadComesOnceAndFirstAndAgreesWithThePageReadWhole)
{
    addDocuments(150);
    // A small page is read on this thread, a large one on a worker; the head of either is told here, first.
    for (const int count : {5, 100}) {
        SCOPED_TRACE(count);
        QStringList order;
        GDataFeedPtr head;
        GDataFeedPtr page;
        QThread *finishedOn = nullptr;
        auto ticket = docs.fetchFeedWithURLHeadRead(
            pageURL(count), nullptr,
            [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
                EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
                order << QStringLiteral("page");
                page = feed;
                finishedOn = QThread::currentThread();
            },
            [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed) {
                order << QStringLiteral("head");
                head = feed;
            });
        wait(ticket);
        ASSERT_TRUE(testwait::waitFor([&] { return page != nullptr; }, 10000));
        // Nothing more is told after the page.
        ASSERT_TRUE(GDataServiceBase::waitForFeedReads(10000));
        ASSERT_TRUE(testwait::waitPast(0));
        EXPECT_EQ(finishedOn, QThread::currentThread());
        EXPECT_EQ(order, (QStringList{QStringLiteral("head"), QStringLiteral("page")}));
        ASSERT_TRUE(head);
        EXPECT_TRUE(head->entries().isEmpty());
        EXPECT_EQ(page->entries().size(), count);
        EXPECT_FALSE(page->nextLink().href().isEmpty());
        EXPECT_EQ(head->nextLink().href(), page->nextLink().href());
        EXPECT_EQ(head->totalResults(), page->totalResults());
        EXPECT_EQ(head->postLink().href(), page->postLink().href());
    }
}

// The call's page reader sees a page read on a worker there, once, before the
// page's answer; a page read on this thread, or one that does not parse, it never sees.
TEST_F(GDataServiceFeedPagesTest, ThePageReaderSeesEachPageReadOnAWorkerBeforeItsAnswer)
{
    addDocuments(150);
    QByteArray malformed = "<?xml version='1.0' encoding='UTF-8'?><feed xmlns=\"http://www.w3.org/2005/Atom\">";
    while (malformed.size() < 4 * GDataServiceBase::kBackgroundReadLength)
        malformed += "<entry><title>cut short</title></entry>";
    malformed += "<entry><title>cut";
    struct Case {
        int count;
        bool isMalformed;
        bool seen;
    };
    for (const Case &c : {Case{100, false, true}, Case{5, false, false}, Case{10, true, false}}) {
        SCOPED_TRACE(c.count);
        if (c.isMalformed)
            server.faults().setForcedStatusCount(QStringLiteral("list"), 200, QString::fromUtf8(malformed), 1);
        QStringList order;
        GDataFeedPtr seenFeed;
        GDataFeedPtr page;
        bool finished = false;
        QThread *seenOn = nullptr;
        auto ticket = docs.fetchFeedWithURLHeadRead(
            pageURL(c.count), nullptr,
            [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &) {
                order << QStringLiteral("page");
                page = feed;
                finished = true;
            },
            [](const GDataServiceTicketPtr &, const GDataFeedPtr &) {}, true,
            [&](const GDataFeedPtr &feed) {
                order << QStringLiteral("read");
                seenFeed = feed;
                seenOn = QThread::currentThread();
            });
        wait(ticket);
        ASSERT_TRUE(testwait::waitFor([&] { return finished; }, 10000));
        if (!c.seen) {
            EXPECT_EQ(order, QStringList{QStringLiteral("page")});
            continue;
        }
        EXPECT_EQ(order, (QStringList{QStringLiteral("read"), QStringLiteral("page")}));
        EXPECT_NE(seenOn, QThread::currentThread());
        EXPECT_EQ(seenFeed, page);
        EXPECT_EQ(page->entries().size(), c.count);
    }
}

TEST_F(GDataServiceFeedPagesTest, APageOfNoEntriesTellsNoHead)
{
    int heads = 0;
    GDataFeedPtr page;
    auto ticket = docs.fetchFeedWithURLHeadRead(
        pageURL(100), nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &) { page = feed; },
        [&](const GDataServiceTicketPtr &, const GDataFeedPtr &) { ++heads; });
    wait(ticket);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->entries().isEmpty());
    EXPECT_EQ(heads, 0);
}

// A large page that does not parse fails as a small one does.
TEST_F(GDataServiceFeedPagesTest, ALargeMalformedPageFailsWithAParseError)
{
    QByteArray body = "<?xml version='1.0' encoding='UTF-8'?><feed xmlns=\"http://www.w3.org/2005/Atom\">";
    while (body.size() < 4 * GDataServiceBase::kBackgroundReadLength)
        body += "<entry><title>cut short</title></entry>";
    body += "<entry><title>cut";
    server.faults().setForcedStatusCount(QStringLiteral("list"), 200, QString::fromUtf8(body), 1);
    QCError error;
    bool finished = false;
    auto ticket = docs.fetchFeedWithURL(pageURL(10), nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &, const QCError &e) {
        finished = true;
        error = e;
    });
    wait(ticket);
    ASSERT_TRUE(testwait::waitFor([&] { return finished; }, 10000));
    EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
    EXPECT_EQ(error.code(), kGDataCouldNotParseError);
}

// Cancelled, or its service gone, while a worker reads the page: nothing is called.
TEST_F(GDataServiceFeedPagesTest, NothingIsCalledOnceTheCallEndsWhileTheWorkerReads)
{
    addDocuments(150);
    for (const bool deleteService : {false, true}) {
        auto service = std::make_unique<GDataServiceGoogleDocs>();
        service->setAuthToken(docs.authToken());
        int called = 0;
        auto ticket = service->fetchFeedWithURL(pageURL(100), nullptr,
                                                [&](const GDataServiceTicketPtr &, const GDataFeedPtr &, const QCError &) { ++called; });
        // Until the whole page is in: the worker has it from then on.
        QElapsedTimer timer;
        timer.start();
        while (ticket->currentFetcher() && ticket->currentFetcher()->isFetching() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_EQ(called, 0) << "the page was read on the network thread";
        if (deleteService)
            service.reset();
        else
            ticket->cancelTicket();
        // The worker's read ends and its result reaches this thread's queue.
        ASSERT_TRUE(GDataServiceBase::waitForFeedReads(10000));
        ASSERT_TRUE(testwait::waitPast(0));
        EXPECT_EQ(called, 0) << (deleteService ? "service deleted" : "ticket cancelled");
    }
}

} // namespace
