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
};

TEST_F(GDataServiceFeedPagesTest, TheHeadComesFirstAndAgreesWithThePageReadWhole)
{
    addDocuments(150);
    QStringList order;
    GDataFeedPtr head;
    GDataFeedPtr page;
    QThread *finishedOn = nullptr;
    auto ticket = docs.fetchFeedWithURLHeadRead(
        pageURL(100), nullptr,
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
    // The page is large enough to be read on a worker; its answer still comes on this thread.
    ASSERT_TRUE(testwait::waitFor([&] { return page != nullptr; }, 10000));
    EXPECT_EQ(finishedOn, QThread::currentThread());
    EXPECT_EQ(order, (QStringList{QStringLiteral("head"), QStringLiteral("page")}));
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->entries().isEmpty());
    EXPECT_EQ(page->entries().size(), 100);
    EXPECT_FALSE(page->nextLink().href().isEmpty());
    EXPECT_EQ(head->nextLink().href(), page->nextLink().href());
    EXPECT_EQ(head->totalResults(), page->totalResults());
    EXPECT_EQ(head->postLink().href(), page->postLink().href());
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
