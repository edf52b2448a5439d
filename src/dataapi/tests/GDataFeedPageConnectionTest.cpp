// A feed page read over a socket of the reading thread's own: every framing
// of a body a server may send, the answers that cannot be read, and the
// connections kept open between pages.
#include "dataapi/GDataFeedPageConnection.h"
#include "foundation/QCError.h"
#include "platform/tests/EventLoopWait.h"

#include "ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads feed pages from a scripted server and compares what the connection's delegate is told with
// what the server sent. A test queues replies, startPage turns the callbacks into one of these
// records, and readToEnd waits until the record shows an end. The checks then go to the record and
// to the server's own counts of requests and accepted connections. Connections kept open between
// pages belong to the connection class, not to a test, so each test of the fixture drops them when
// it is over.
struct PageHeard {
    QCURLResponse response;
    QByteArray body;
    bool finished = false;
    QCError error;
    // Counts heads, finishes and failures. Pieces of body are left out, as their number depends on
    // how the bytes arrive.
    int events = 0;

    // Failure ends the wait as well as success, so a failed page does not use up the whole time
    // limit.
    bool ended() const { return finished || !error.isNull(); }
};

QCURLRequest feedPageRequest(const QString &base, const QString &path = QStringLiteral("/feeds/page"))
{
    QCURLRequest request(QUrl(base + path));
    // The value comes first here and the field name second.
    request.setValueForHTTPHeaderField("3.0", "GData-Version");
    return request;
}

// Returns before the page has been read. The callbacks hold the record by shared pointer, so it
// stays valid for as long as either they or the test need it. The new connection is handed out
// through the reference and is the caller's to delete.
std::shared_ptr<PageHeard> startPage(GDataFeedPageConnection *&connection, const QCURLRequest &request)
{
    auto heard = std::make_shared<PageHeard>();
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    delegate->didReceiveResponse = [heard](QCURLConnection *, const QCURLResponse &response) {
        heard->response = response;
        ++heard->events;
    };
    delegate->didReceiveData = [heard](QCURLConnection *, const QByteArray &data) { heard->body += data; };
    delegate->didFinishLoading = [heard](QCURLConnection *) {
        heard->finished = true;
        ++heard->events;
    };
    delegate->didFailWithError = [heard](QCURLConnection *, const QCError &error) {
        heard->error = error;
        ++heard->events;
    };
    connection = new GDataFeedPageConnection(request, delegate, nullptr);
    connection->start();
    return heard;
}

class GDataFeedPageConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        // A fatal failure in SetUp keeps the test body from running against an address that does
        // not exist.
        ASSERT_FALSE(base.isEmpty());
    }
    void TearDown() override
    {
        for (GDataFeedPageConnection *connection : std::as_const(connections))
            delete connection;
        // A connection left over from one test could otherwise serve a page in the next and upset
        // its connectionsAccepted count.
        GDataFeedPageConnection::dropKeptConnections();
    }

    // Waits up to ten seconds. Running out of time is recorded without stopping the test, so the
    // caller gets the record as far as it came. The connection goes on the list and is not deleted
    // on return.
    std::shared_ptr<PageHeard> readToEnd(const QCURLRequest &request)
    {
        GDataFeedPageConnection *connection = nullptr;
        auto heard = startPage(connection, request);
        connections.append(connection);
        EXPECT_TRUE(testwait::waitFor([&] { return heard->ended(); }, 10000));
        return heard;
    }

    ScriptedHTTPServer server;
    QString base;
    QList<GDataFeedPageConnection *> connections;
};

TEST_F(GDataFeedPageConnectionTest, EveryFramingOfABodyIsReadWhole)
{
    const QByteArray feed = "<feed><entry>one</entry><entry>two</entry></feed>";
    // In the chunked row the feed of 49 bytes is split into 6 for "<feed>" and 43 for the rest,
    // whose size is written in hexadecimal as 2b. In the deflate row mid(4) cuts off the four
    // length bytes that qCompress puts ahead of the zlib stream, which is what HTTP calls deflate.
    const struct Case {
        const char *name;
        QByteArray answer;
        int status;
        QByteArray body;
        // Minus one stands for a length the head does not settle. The packed row has it too, since
        // the bytes sent are not as many as the bytes delivered. An empty body with a known length
        // gives 0 instead.
        qint64 expectedLength;
        // Set where the close is the one mark of the body's end. In the other rows the connection
        // stays open, so a reader that waited for a close would run into the time limit.
        bool closes = false;
    } cases[] = {
        {"announced length", ScriptedHTTPServer::answer(200, feed, {{"Content-Type", "application/atom+xml; charset=UTF-8"}}), 200, feed,
         feed.size()},
        {"chunked, with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "6;name=value\r\n<feed>\r\n"
         + QByteArray::number(feed.size() - 6, 16) + "\r\n" + feed.mid(6) + "\r\n0\r\nChecksum: x\r\n\r\n",
         200, feed, -1},
        {"ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + feed, 200, feed, -1, true},
        {"packed with deflate", ScriptedHTTPServer::answer(200, qCompress(feed).mid(4), {{"Content-Encoding", "deflate"}}), 200, feed, -1},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n" + ScriptedHTTPServer::answer(200, feed), 200, feed, feed.size()},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, {}, -1},
        {"an error with its reason", ScriptedHTTPServer::answer(401, "Token invalid"), 401, "Token invalid", 13},
        {"a redirect is the answer", ScriptedHTTPServer::answer(302, {}, {{"Location", "/elsewhere"}}), 302, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.addReply(c.answer, c.closes);
        const auto heard = readToEnd(feedPageRequest(base));
        // An HTTP error status is no failure at this level: 401 and 302 finish like 200, and their
        // status and body are left to the delegate.
        EXPECT_TRUE(heard->finished) << qPrintable(heard->error.localizedDescription());
        EXPECT_EQ(heard->response.statusCode, c.status);
        EXPECT_EQ(heard->response.expectedContentLength, c.expectedLength);
        EXPECT_EQ(heard->body, c.body);
        // Passing the interim 100 on as a response of its own would make this three.
        EXPECT_EQ(heard->events, 2); // the head, then the end
    }
    EXPECT_EQ(server.requests.value(0).header("GData-Version"), "3.0");
    EXPECT_EQ(server.requests.value(0).target, "/feeds/page");
    // The request did not set this field, so the connection adds it itself.
    EXPECT_EQ(server.requests.value(0).header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(GDataFeedPageConnectionTest, AnAnswerThatCannotBeReadFailsWithWhatWentWrong)
{
    // Broken framing, lost connections and undecodable bodies have a code each. In the row with a
    // chunk too long, size 2 is followed by "abc", so a "c" stands where the line end is due. In
    // the chunked body cut short, 10 is hexadecimal for 16 bytes and three arrive.
    const struct Case {
        const char *name;
        QByteArray answer;
        int code;
        // Set where nothing but the close shows that more was due. The other rows must fail on the
        // bytes they hold while the connection is still open.
        bool closes = false;
    } cases[] = {
        {"no HTTP status", "SMTP ready\r\n\r\n", QCURLErrorBadServerResponse},
        {"a malformed chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", QCURLErrorBadServerResponse},
        {"a chunk longer than announced", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", QCURLErrorBadServerResponse},
        {"an unknown transfer encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", QCURLErrorBadServerResponse},
        {"an invalid length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", QCURLErrorBadServerResponse},
        {"a head past its bound", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(GDataFeedPageConnection::kLongestHead + 10, 'a'),
         QCURLErrorBadServerResponse},
        {"a body cut short", ScriptedHTTPServer::answer(200, "<feed>", {}, 100), QCURLErrorNetworkConnectionLost, true},
        {"a chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", QCURLErrorNetworkConnectionLost, true},
        {"no answer at all", QByteArray(), QCURLErrorNetworkConnectionLost, true},
        {"a packed body that is not", ScriptedHTTPServer::answer(200, "not packed at all", {{"Content-Encoding", "gzip"}}),
         QCURLErrorCannotDecodeContentData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.addReply(c.answer, c.closes);
        const auto heard = readToEnd(feedPageRequest(base));
        // A body that begins well must still not end as a finished, shorter page.
        EXPECT_FALSE(heard->finished);
        EXPECT_EQ(heard->error.domain(), NSURLErrorDomain);
        EXPECT_EQ(heard->error.code(), c.code) << qPrintable(heard->error.localizedDescription());
        EXPECT_FALSE(heard->error.localizedDescription().isEmpty());
    }
}

TEST_F(GDataFeedPageConnectionTest, PagesOneAfterAnotherGoOverOneConnection)
{
    for (int page = 0; page < 3; ++page)
        server.addReply(ScriptedHTTPServer::answer(200, "<feed>" + QByteArray::number(page) + "</feed>"));
    for (int page = 0; page < 3; ++page) {
        const auto heard = readToEnd(feedPageRequest(base, QStringLiteral("/feeds/page%1").arg(page)));
        EXPECT_EQ(heard->body, "<feed>" + QByteArray::number(page) + "</feed>");
    }
    EXPECT_EQ(server.requests.size(), 3);
    // This relies on readToEnd waiting for each page's end before the next one starts, when the
    // connection is free again.
    EXPECT_EQ(server.connectionsAccepted, 1);
}

TEST_F(GDataFeedPageConnectionTest, AConnectionTheServerClosedUnseenIsReplacedOnce)
{
    server.addReply(ScriptedHTTPServer::answer(200, "<feed>first</feed>"));
    // The kept connection reads the next request and closes without a word.
    server.addReply(QByteArray(), true);
    server.addReply(ScriptedHTTPServer::answer(200, "<feed>second</feed>"));
    EXPECT_EQ(readToEnd(feedPageRequest(base))->body, "<feed>first</feed>");
    const auto second = readToEnd(feedPageRequest(base));
    EXPECT_TRUE(second->finished) << qPrintable(second->error.localizedDescription());
    EXPECT_EQ(second->body, "<feed>second</feed>");
    // The first page took one request and the second took two: one on the kept connection, which
    // was lost, and its repeat on a new one.
    EXPECT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.connectionsAccepted, 2);

    // A new connection that closes unanswered is not tried again.
    GDataFeedPageConnection::dropKeptConnections();
    server.addReply(QByteArray(), true);
    const auto third = readToEnd(feedPageRequest(base));
    EXPECT_EQ(third->error.code(), QCURLErrorNetworkConnectionLost);
    // One more than before, so the lost request was reported and not repeated.
    EXPECT_EQ(server.requests.size(), 4);
}

TEST_F(GDataFeedPageConnectionTest, AServerThatSaysNothingOrNeverEndsTimesOut)
{
    // An empty reply without a close leaves the connection open and silent.
    server.addReply(QByteArray());
    QCURLRequest silent = feedPageRequest(base);
    silent.timeoutInterval = 0.2;
    EXPECT_EQ(readToEnd(silent)->error.code(), QCURLErrorTimedOut);

    // A byte every few milliseconds keeps the connection alive, not the request.
    server.addTricklingReply(ScriptedHTTPServer::answer(200, "<feed>", {}, 1 << 20), 5);
    QCURLRequest endless = feedPageRequest(base);
    // This limit covers the request as a whole, so arriving bytes do not extend it. The announced
    // body of 1048576 bytes, of which six are supplied, cannot complete first.
    endless.deadlineInterval = 0.3;
    const auto heard = readToEnd(endless);
    EXPECT_EQ(heard->error.code(), QCURLErrorTimedOut);
    // Both limits give the same code, so the text has to show which one ended the page.
    EXPECT_TRUE(heard->error.localizedDescription().contains(QStringLiteral("longer than"))) << qPrintable(heard->error.localizedDescription());
}

TEST_F(GDataFeedPageConnectionTest, APageCancelledOnItsHeadTellsNothingMoreAndItsConnectionGoes)
{
    server.addReply(ScriptedHTTPServer::answer(200, "<feed>cancelled</feed>"));
    server.addReply(ScriptedHTTPServer::answer(200, "<feed>next</feed>"));
    auto heard = std::make_shared<PageHeard>();
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    GDataFeedPageConnection *cancelled = nullptr;
    // The pointer is captured by reference because the connection is made after its delegate. It
    // must be set before start().
    delegate->didReceiveResponse = [&cancelled, heard](QCURLConnection *, const QCURLResponse &) {
        ++heard->events;
        // The cancel comes from inside the connection's own callback, so the connection carries on
        // from here with a page that is already over.
        cancelled->cancel();
    };
    // Unlike in startPage, data is counted too, so anything told after the cancel shows.
    delegate->didReceiveData = [heard](QCURLConnection *, const QByteArray &) { ++heard->events; };
    delegate->didFinishLoading = [heard](QCURLConnection *) { ++heard->events; };
    delegate->didFailWithError = [heard](QCURLConnection *, const QCError &) { ++heard->events; };
    cancelled = new GDataFeedPageConnection(feedPageRequest(base), delegate, nullptr);
    connections.append(cancelled);
    cancelled->start();
    ASSERT_TRUE(testwait::waitFor([&] { return heard->events > 0; }, 10000));

    // The next page needs a connection of its own: the cancelled one was not kept.
    EXPECT_EQ(readToEnd(feedPageRequest(base))->body, "<feed>next</feed>");
    // Checked after another page has been read, which gives a late callback time to arrive.
    EXPECT_EQ(heard->events, 1);
    EXPECT_EQ(server.connectionsAccepted, 2);
}

TEST_F(GDataFeedPageConnectionTest, AServerThatIsNotThereIsACannotConnectError)
{
    // Listening and closing again yields a port number that was free a moment ago and now has no
    // listener.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto heard = readToEnd(feedPageRequest(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    EXPECT_EQ(heard->error.code(), QCURLErrorCannotConnectToHost) << qPrintable(heard->error.localizedDescription());
    EXPECT_EQ(heard->events, 1);
}

TEST(GDataFeedPageConnectionRequests, OnlyAPlainGetWithoutAProxyGoesThisWay)
{
    QCURLRequest get(QUrl(QStringLiteral("http://127.0.0.1:8080/feeds/default")));
    EXPECT_TRUE(GDataFeedPageConnection::canHandle(get));
    // A copy of the accepted request, so the refusal can come only from the method and body.
    QCURLRequest post = get;
    post.httpMethod = "POST";
    post.httpBody = "x";
    EXPECT_FALSE(GDataFeedPageConnection::canHandle(post));
    EXPECT_FALSE(GDataFeedPageConnection::canHandle(QCURLRequest(QUrl(QStringLiteral("https://127.0.0.1/feeds")))));
    EXPECT_FALSE(GDataFeedPageConnection::canHandle(QCURLRequest(QUrl(QStringLiteral("ftp://127.0.0.1/feeds")))));
}

} // namespace
