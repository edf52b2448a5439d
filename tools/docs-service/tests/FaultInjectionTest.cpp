/*
 * Makes the service fail on purpose and checks which requests are hit. Faults are set on
 * `service.faults()` under a route name such as "entry" or "list", and the requests that follow
 * through `client` use them up or keep running into them until they are cleared. Two tests leave
 * faults aside: one limits the log of recorded requests, and the last sends malformed or oversized
 * input, which must be refused without changing the stored document.
 */
#include "ServiceFixture.h"

#include <QElapsedTimer>

using FaultInjectionTest = ServiceFixture;

TEST_F(FaultInjectionTest, ForcedStatusPerRouteLeavesDataAlone)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Keep"), "<p/>");
    // The count of 1 makes this a fault for one request: the first DELETE gets 503, the second
    // goes through.
    service.faults().setForcedStatusCount(QStringLiteral("delete"), 503, QStringLiteral("Service unavailable"), 1);
    const auto refused = client->send("DELETE", entryUrl(doc));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body.trimmed(), QByteArray("Service unavailable"));
    EXPECT_FALSE(service.item(email, doc)->trashed);
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);  // other routes unaffected
    EXPECT_EQ(client->send("DELETE", entryUrl(doc)).status, 200);  // used up

    // Set without a count, the answer holds for request after request until `clear`.
    service.faults().setForcedStatus(QStringLiteral("list"), 403, QStringLiteral("rateLimitExceeded"));
    EXPECT_EQ(client->get(feed()).status, 403);
    EXPECT_EQ(client->get(feed()).body.trimmed(), QByteArray("rateLimitExceeded"));
    service.faults().clear();
    EXPECT_EQ(client->get(feed()).status, 200);
}

TEST_F(FaultInjectionTest, DroppedConnections)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("D"), "<html><body><p>some text here</p></body></html>");
    service.faults().setDropBeforeAnswer(QStringLiteral("entry"));
    // Status 0 is how the client reports a connection closed without an answer. Set without a
    // count, this fault hits a single request.
    EXPECT_EQ(client->get(entryUrl(doc)).status, 0);
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);

    service.faults().setDropMidBody(QStringLiteral("list"));
    const auto cut = client->get(feed());
    // The head went out whole, with status 200 and the full Content-Length, so only the short body
    // gives the cut away.
    EXPECT_EQ(cut.status, 200);
    EXPECT_FALSE(cut.complete);
    EXPECT_LT(cut.body.size(), cut.header("Content-Length").toInt());
    EXPECT_TRUE(client->get(feed()).complete);
}

TEST_F(FaultInjectionTest, DropsCountAfterTheRequestsLetThrough)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("D"), "<p>text</p>");
    // The first two pass, the next two are lost, then the route answers again.
    service.faults().setDropBeforeAnswer(QStringLiteral("entry"), 2, 2);
    // The second argument above is the number of drops, the third the number of requests let
    // through first.
    QList<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.append(client->get(entryUrl(doc)).status);
    EXPECT_EQ(statuses, (QList<int>{200, 200, 0, 0, 200}));

    // Another route's requests do not count toward the skip.
    service.faults().setDropMidBody(QStringLiteral("list"), 1, 1);
    // Counted as a list request, this would use up the skip of 1, and the first feed below would
    // be the one cut.
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);
    EXPECT_TRUE(client->get(feed()).complete);
    EXPECT_FALSE(client->get(feed()).complete);
    EXPECT_TRUE(client->get(feed()).complete);

    // A count of 0 takes a fault away.
    service.faults().setDropBeforeAnswer(QStringLiteral("entry"), 1, 1);
    service.faults().setDropBeforeAnswer(QStringLiteral("entry"), 0);
    // Two requests are needed, because the skip would have let the first one through even with the
    // fault in place.
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);
}

TEST_F(FaultInjectionTest, OnlyTheLatestRequestsAreKept)
{
    // The requests carry max-results 0 to 4; with room for three, 0 and 1 are dropped and the log
    // runs from 2 to 4, oldest first.
    service.setRecordedRequestLimit(3);
    for (int i = 0; i < 5; ++i)
        client->get(feed() + QStringLiteral("?max-results=%1").arg(i));
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen.first().query, QStringLiteral("max-results=2"));
    EXPECT_EQ(seen.last().query, QStringLiteral("max-results=4"));
}

TEST_F(FaultInjectionTest, DelayedAnswer)
{
    service.faults().setDelay(QStringLiteral("metadata"), 150);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client->get(base + QStringLiteral("/feeds/metadata/default")).status, 200);
    // Ten milliseconds below the delay set, so timer granularity does not fail the test.
    EXPECT_GE(timer.elapsed(), 140);
}

TEST_F(FaultInjectionTest, BadInputNeverCrashes)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Safe"), "<p/>");
    const QByteArray before = client->get(entryUrl(doc)).body;
    struct Case {
        QByteArray method;
        QString url;
        QByteArray body;
        int status;
    };
    // The status tells what was wrong: 400 for a body that cannot be used, 404 for an address or
    // ID that leads nowhere, "%2e%2e%2f%2e%2e" being an escaped "../..", and 405 for a method the
    // entry does not take.
    const QList<Case> cases = {
        {"PUT", entryUrl(doc), "\x00\x01\x02", 400},
        {"PUT", entryUrl(doc), "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaa'>]><entry xmlns='http://www.w3.org/2005/Atom'><title>&a;&a;</title>", 400},
        {"POST", feed() + QStringLiteral("/batch"), "<feed><entry>", 400},
        {"GET", base + QStringLiteral("/feeds/default/private/full/document%3A%2e%2e%2f%2e%2e"), {}, 404},
        {"GET", base + QStringLiteral("/nowhere"), {}, 404},
        {"PATCH", entryUrl(doc), {}, 405},
        {"GET", base + QStringLiteral("/feeds/download/file/Export?id=/etc/passwd"), {}, 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.url));
        EXPECT_EQ(client->send(c.method, c.url, c.body, {{"Content-Type", "application/atom+xml"}}).status, c.status);
    }
    EXPECT_EQ(client->get(entryUrl(doc)).body, before);

    // A header far beyond any sane size: refused or cut off, and the service goes on.
    const auto huge = client->send("POST", feed(), "x", {{"Content-Type", "text/plain"}, {"Slug", QByteArray(200000, 's')}});
    EXPECT_EQ(huge.status, 431);
    // A whole header far beyond the limit that arrives at once, terminator included.
    const QByteArray bigHead = "POST /feeds/default/private/full HTTP/1.1\r\nAuthorization: GoogleLogin auth=" + token.toUtf8()
        + "\r\nContent-Type: text/plain\r\nSlug: " + QByteArray(70000, 's') + "\r\nContent-Length: 1\r\n\r\nx";
    EXPECT_EQ(client->exchange(bigHead).left(12), QByteArray("HTTP/1.1 431"));
    // A body of unannounced length is refused before it is read, and nothing is made of it.
    const auto chunked = client->send("POST", feed(), "5\r\nhello\r\n0\r\n\r\n",
                                      {{"Content-Type", "text/plain"}, {"Slug", "chunky"}, {"Transfer-Encoding", "chunked"}});
    EXPECT_EQ(chunked.status, 411);
    // A body announced beyond what the service takes in one request.
    const auto tooBig = client->send("POST", feed(), "x", {{"Content-Type", "text/plain"}, {"Content-Length", "300000000"}});
    // One byte is sent against 300,000,000 announced, so the refusal has to come from the header
    // and not from counting what arrives.
    EXPECT_EQ(tooBig.status, 413);
    // This is the seeded document; none of the refused uploads left an item.
    EXPECT_EQ(service.store().account(email)->itemCount(), 1);
    EXPECT_EQ(client->get(entryUrl(doc)).status, 200);
}
