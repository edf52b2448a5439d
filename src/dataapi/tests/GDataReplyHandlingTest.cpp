/*
 * Sends feed, entry and upload calls of GDataServiceGoogleDocs to a scripted local server and
 * checks both what the client reports and what the server received. The fixture's fetch helpers
 * count callbacks, so a test can insist on exactly one result per call. A fetch must give a whole
 * feed or entry, or else an error, also when several pages are followed. The upload tests play a
 * protocol in which one request opens a session and later ones send chunks from the position the
 * session last stated. Replies are used in the order they were queued, with the fallback after
 * them.
 */
#include "PrivateServerDefaults.h"
#include "QtPrinters.h"
#include "ScriptedHTTPServer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "foundation/QCURLConnection.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kReplyAtom = "application/atom+xml; charset=UTF-8";

// The quotes that belong to the ETag are written as references, so for key a the parsed value is
// "E-a" including its quotes. The prefixes stay undeclared here: the enclosing feed or
// standaloneEntryXML declares them.
QByteArray replyEntryXML(const QByteArray &key)
{
    return R"(<entry gd:etag="&quot;E-)" + key + R"(&quot;"><id>urn:x:)" + key + R"(</id>)"
        + R"(<category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/>)"
        + "<title>Doc " + key + "</title><gd:resourceId>document:" + key + "</gd:resourceId></entry>";
}

QByteArray replyFeedXML(const QList<QByteArray> &keys, const QString &nextURL = QString())
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><feed xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005">)"
                     "<id>urn:x:feed</id><title>Documents</title>";
    // A bare ampersand is not allowed in XML. The page addresses used below contain one, and the
    // client has to get it back unescaped for its next request.
    if (!nextURL.isEmpty())
        xml += R"(<link rel="next" type="application/atom+xml" href=")" + nextURL.toUtf8().replace("&", "&amp;") + R"("/>)";
    for (const auto &key : keys)
        xml += replyEntryXML(key);
    return xml + "</feed>";
}

// An entry that is a document of its own lacks the declarations a feed would supply, so they are
// put into its start tag.
QByteArray standaloneEntryXML(const QByteArray &key)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + replyEntryXML(key).replace(
        "<entry ", R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005" )");
}

class GDataReplyHandlingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        pointPrivateServersAt(base);
        docs.setAuthToken(QStringLiteral("tok"));
    }

    QUrl feedURL() const { return QUrl(base + QStringLiteral("/feeds/default/private/full")); }

    // The counter tells how often the callback ran: 0 would mean a lost result, 2 a result
    // reported twice.
    struct Outcome {
        int calls = 0;
        GDataFeedPtr feed;
        GDataEntryPtr entry;
        QCError error;
        int status = 0;
    };

    Outcome fetchFeed(const QUrl &url)
    {
        Outcome outcome;
        // The callback writes into the local outcome by reference, so the wait has to come before
        // the function returns. The status is not among the callback's arguments and is read from
        // the ticket afterwards.
        auto ticket = docs.fetchFeedWithURL(url, nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
            ++outcome.calls;
            outcome.feed = feed;
            outcome.error = error;
        });
        ticket->waitForTicket(10000);
        outcome.status = ticket->statusCode();
        return outcome;
    }

    Outcome fetchEntry(const QUrl &url)
    {
        Outcome outcome;
        auto ticket = docs.fetchEntryWithURL(url, nullptr, [&](const GDataServiceTicketPtr &, const GDataEntryPtr &entry, const QCError &error) {
            ++outcome.calls;
            outcome.entry = entry;
            outcome.error = error;
        });
        ticket->waitForTicket(10000);
        outcome.status = ticket->statusCode();
        return outcome;
    }

    ScriptedHTTPServer server;
    QString base;
    GDataServiceGoogleDocs docs;
};

} // namespace

TEST_F(GDataReplyHandlingTest, RequestsCarryTheClientsNameTheProtocolVersionAndTheToken)
{
    server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"a"}), {{"Content-Type", kReplyAtom}}));
    // This reply answers the update. It still carries the old title, which does not matter,
    // because the test looks at the request that was sent.
    server.addReply(ScriptedHTTPServer::answer(200, standaloneEntryXML("a"), {{"Content-Type", kReplyAtom}}));
    Outcome listed = fetchFeed(feedURL());
    ASSERT_TRUE(listed.feed) << listed.error.localizedDescription().toStdString();
    // For an empty feed value(0) gives a null pointer, which the ASSERT then reports before it is
    // used.
    auto entry = listed.feed->entries().value(0);
    ASSERT_TRUE(entry);
    entry->setTitleWithString(QStringLiteral("Renamed"));
    auto ticket = docs.fetchEntryByUpdatingEntryForEntryURL(entry, QUrl(base + QStringLiteral("/feeds/default/private/full/document%3Aa")), nullptr, nullptr);
    ticket->waitForTicket(10000);
    ASSERT_TRUE(ticket->fetchedEntry()) << ticket->fetchError().localizedDescription().toStdString();

    // This has to be an ASSERT, because requests[1] is read below.
    ASSERT_EQ(server.requests.size(), 2);
    for (const auto &request : server.requests) {
        EXPECT_EQ(request.header("User-Agent"), "Cordwyn-1.0.0");
        EXPECT_EQ(request.header("GData-Version"), "3.0");
        EXPECT_EQ(request.header("Authorization"), "GoogleLogin auth=tok");
    }
    EXPECT_EQ(server.requests[1].method, "PUT");
    // The ETag came with the listed feed, so it must stay with the entry through the change of
    // title and go back with its quotes.
    EXPECT_EQ(server.requests[1].header("If-Match"), "\"E-a\"");
    EXPECT_TRUE(server.requests[1].body.contains("<title>Renamed</title>"));
}

TEST_F(GDataReplyHandlingTest, SuccessAnswerThatIsNotAWholeFeedOrEntryIsAnError)
{
    const QByteArray whole = replyFeedXML({"a", "b", "c"});
    struct Case {
        const char *what;
        QByteArray body;
    };
    // The bodies come with status 200, so only reading them can reveal that something is wrong.
    // The last title tag is the third entry's, which leaves two whole entries before the cut; 7 is
    // the length of the feed's end tag. The final case is well-formed XML with the wrong root
    // element.
    const Case cases[] = {
        {"cut off inside the third entry", whole.left(whole.lastIndexOf("<title>"))},
        {"cut off before the end tag", whole.left(whole.size() - 7)},
        {"an error page", "<html><body>Proxy error</body></html>"},
        {"empty", ""},
        {"an entry where a feed belongs", standaloneEntryXML("a")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.addReply(ScriptedHTTPServer::answer(200, c.body, {{"Content-Type", kReplyAtom}}));
        Outcome outcome = fetchFeed(feedURL());
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.feed);
        EXPECT_EQ(outcome.error.domain(), kGDataServiceErrorDomain);
        EXPECT_EQ(outcome.error.code(), kGDataCouldNotParseError);
    }

    const QByteArray entry = standaloneEntryXML("a");
    // Ten bytes are the 8 of the entry's end tag and 2 of the tag before it, so the cut falls
    // inside the end tag of resourceId.
    server.addReply(ScriptedHTTPServer::answer(200, entry.left(entry.size() - 10), {{"Content-Type", kReplyAtom}}));
    Outcome outcome = fetchEntry(QUrl(feedURL().toString() + QStringLiteral("/document%3Aa")));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.entry);
    EXPECT_EQ(outcome.error.code(), kGDataCouldNotParseError);
}

TEST_F(GDataReplyHandlingTest, BodyCutOffByTheConnectionIsAnErrorWithOrWithoutALength)
{
    const QByteArray whole = replyFeedXML({"a", "b"});
    // Announced length, half the bytes, then the connection closes.
    server.addReply(ScriptedHTTPServer::answer(200, whole.left(whole.size() / 2), {{"Content-Type", kReplyAtom}}, whole.size()), true);
    Outcome outcome = fetchFeed(feedURL());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.feed);
    // The domain must be the transport's: the connection closed before the announced length was
    // reached, so the body should not get as far as being judged as XML.
    EXPECT_EQ(outcome.error.domain(), NSURLErrorDomain);

    // Chunked, closed before the last chunk.
    const QByteArray half = whole.left(whole.size() / 2);
    // The chunk is complete and its size correct, in hexadecimal as the format demands. Only the
    // closing chunk of size 0 is absent, and at this level that is the one sign of the loss.
    server.addReply("HTTP/1.1 200 OK\r\nContent-Type: " + kReplyAtom + "\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(half.size(), 16)
            + "\r\n" + half + "\r\n",
        true);
    outcome = fetchFeed(feedURL());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.feed);
    // Half a feed is unreadable XML as well, so which layer reports the error is left open.
    EXPECT_FALSE(outcome.error.isNull());
}

TEST_F(GDataReplyHandlingTest, FollowedPagesAnswerEveryEntryOrNothing)
{
    docs.setServiceShouldFollowNextLinks(true);
    // These addresses differ from the first page's only in the query, so pages have to be told
    // apart by the full address.
    const QString page2 = feedURL().toString() + QStringLiteral("?start-key=k2&max-results=2");
    const QString page3 = feedURL().toString() + QStringLiteral("?start-key=k3&max-results=2");
    server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"a", "b"}, page2), {{"Content-Type", kReplyAtom}}));
    server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"c", "d"}, page3), {{"Content-Type", kReplyAtom}}));
    server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"e"}), {{"Content-Type", kReplyAtom}}));
    Outcome outcome = fetchFeed(feedURL());
    ASSERT_TRUE(outcome.feed) << outcome.error.localizedDescription().toStdString();
    // Two, two and one entries from the three pages, joined into one feed.
    EXPECT_EQ(outcome.feed->entries().size(), 5);
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[2].target, "/feeds/default/private/full?start-key=k3&max-results=2");

    // A later page that fails (refused, or not a whole feed) fails the call: the first pages are not handed on alone.
    const QByteArray broken = replyFeedXML({"c", "d"}, page3);
    // The entry's and the feed's end tags take 15 bytes, so a cut of 20 breaks off within the last
    // entry.
    const QList<QByteArray> secondPages = {ScriptedHTTPServer::answer(503, "Unavailable"),
        ScriptedHTTPServer::answer(200, broken.left(broken.size() - 20), {{"Content-Type", kReplyAtom}})};
    for (const auto &second : secondPages) {
        server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"a", "b"}, page2), {{"Content-Type", kReplyAtom}}));
        server.addReply(second);
        outcome = fetchFeed(feedURL());
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.feed);
        EXPECT_FALSE(outcome.error.isNull());
    }

    // A next link back to a page already read would never end: it is an error.
    server.requests.clear();
    // The first page leads to page2, whose reply links back to the first address. The fallback
    // would go on answering, so the count of 2 shows that the client stopped by itself, before
    // asking for the first page again.
    server.addReply(ScriptedHTTPServer::answer(200, replyFeedXML({"a", "b"}, page2), {{"Content-Type", kReplyAtom}}));
    server.setFallbackReply(ScriptedHTTPServer::answer(200, replyFeedXML({"c"}, feedURL().toString()), {{"Content-Type", kReplyAtom}}));
    outcome = fetchFeed(feedURL());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.feed);
    EXPECT_EQ(outcome.error.code(), kGDataCouldNotParseError);
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(GDataReplyHandlingTest, ResumableUploadThatMakesNoProgressGivesUp)
{
    struct Case {
        const char *what;
        QByteArray range; // what the session claims after every chunk
        int maxRequests;
    };
    // The content is 30000 bytes in chunks of 10000. In the first case the client stands at 10000
    // after one chunk and is told the same each time after that. In the second the session claims
    // 100000 bytes; opening the session and sending two chunks make up the 3 requests allowed.
    const Case cases[] = {
        // The session keeps claiming the first chunk only: the second is sent a bounded number of times.
        {"range never advances", "bytes=0-9999", 10},
        // The session claims more than was ever announced.
        {"range beyond the length", "bytes=0-99999", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.requests.clear();
        // The two queued replies open the session and accept the first chunk; from the second
        // chunk on, the fallback answers.
        server.addReply(ScriptedHTTPServer::answer(200, "", {{"Location", (base + QStringLiteral("/feeds/upload/session/s1")).toUtf8()}}));
        server.addReply(ScriptedHTTPServer::answer(308, "", {{"Range", "bytes=0-9999"}}));
        server.setFallbackReply(ScriptedHTTPServer::answer(308, "", {{"Range", c.range}}));

        auto entry = GDataEntryPDFDoc::documentEntry();
        entry->setTitleWithString(QStringLiteral("x.pdf"));
        entry->setUploadData(QByteArray(30000, 'p'));
        entry->setUploadMIMEType(QStringLiteral("application/pdf"));
        // Retry limit and chunk size are set on the service before the insert. The chunk size goes
        // back to 0 before the wait, so the ticket must keep the value it started with.
        docs.setUploadRetryLimit(2);
        docs.setServiceUploadChunkSize(10000);
        auto ticket = docs.fetchEntryByInsertingEntry(entry, feedURL(), nullptr, nullptr);
        docs.setServiceUploadChunkSize(0);
        // Either sign will do that the ticket has ended, so an upload that fails is not taken for
        // one still running.
        ASSERT_TRUE(ticket->waitForTicket(10000) || ticket->hasCalledCallback());
        EXPECT_FALSE(ticket->fetchedEntry());
        EXPECT_EQ(ticket->fetchError().domain(), kGDataServiceErrorDomain);
        EXPECT_FALSE(ticket->fetchError().userInfo().value(kGDataServerErrorStringKey).toString().isEmpty());
        EXPECT_LE(server.requests.size(), c.maxRequests);
        server.setFallbackReply(QByteArray());
    }
}

TEST_F(GDataReplyHandlingTest, ResumableUploadSendsStandardChunksFromWhereTheSessionStands)
{
    // One byte more than two chunks: 20,000,001 with the chunk size of 10,000,000.
    const qint64 total = 2 * kGDataStandardUploadChunkSize + 1;
    const QByteArray session = (base + QStringLiteral("/feeds/upload/session/s1")).toUtf8();
    server.addReply(ScriptedHTTPServer::answer(200, "", {{"Location", session}}));
    // The session kept only half of the first chunk; then all goes well.
    server.addReply(ScriptedHTTPServer::answer(308, "", {{"Range", "bytes=0-4999999"}}));
    server.addReply(ScriptedHTTPServer::answer(308, "", {{"Range", "bytes=0-14999999"}}));
    // Only the category term contains "#document", so this turns the reply into a PDF entry, which
    // the cast further down requires.
    QByteArray created = standaloneEntryXML("up").replace("#document", "#pdf");
    server.addReply(ScriptedHTTPServer::answer(201, created, {{"Content-Type", kReplyAtom}}));

    // Left uninitialised because the loop writes every byte. The pattern repeats after 251 bytes,
    // which does not divide the chunk offsets: byte 5,000,000 is 80 while byte 0 is 0, so data
    // taken from the wrong position shows.
    QByteArray content(total, Qt::Uninitialized);
    for (qint64 i = 0; i < total; ++i)
        content[i] = char(i % 251);
    auto entry = GDataEntryPDFDoc::documentEntry();
    entry->setTitleWithString(QStringLiteral("big.pdf"));
    entry->setUploadData(content);
    entry->setUploadMIMEType(QStringLiteral("application/pdf"));
    entry->setUploadSlug(QStringLiteral("big.pdf"));
    QList<quint64> progress;
    docs.setServiceUploadChunkSize(kGDataStandardUploadChunkSize);
    // The total reported must be the size of the whole content, not that of a chunk. The list is
    // captured by reference and has to outlive the wait.
    docs.setServiceUploadProgressSelector([&](const GDataServiceTicketPtr &, quint64 sent, quint64 of) {
        EXPECT_EQ(of, quint64(total));
        progress.append(sent);
    });
    auto ticket = docs.fetchEntryByInsertingEntry(entry, feedURL(), nullptr, nullptr);
    // Chunk size and progress callback are withdrawn before the wait, yet both are expected to
    // take effect: the ticket has to work from what it was given at the call.
    docs.setServiceUploadChunkSize(0);
    docs.setServiceUploadProgressSelector(nullptr);
    ticket->waitForTicket(30000);
    ASSERT_TRUE(std::dynamic_pointer_cast<GDataEntryPDFDoc>(ticket->fetchedEntry())) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(ticket->statusCode(), 201);

    // One request opens the session and three carry chunks; the indexing below depends on this
    // count.
    ASSERT_EQ(server.requests.size(), 4);
    const auto &open = server.requests[0];
    EXPECT_EQ(open.method, "POST");
    EXPECT_EQ(open.target, "/feeds/upload/create-session/default/private/full");
    EXPECT_EQ(open.header("X-Upload-Content-Type"), "application/pdf");
    EXPECT_EQ(open.header("X-Upload-Content-Length"), QByteArray::number(total));
    EXPECT_EQ(open.header("Slug"), "big.pdf");
    EXPECT_TRUE(open.body.contains("<title>big.pdf</title>"));
    // The session kept 5,000,000 of the first 10,000,000 bytes, so the second chunk starts there
    // and sends the lost half again. The third starts at 15,000,000 and carries the remaining
    // 5,000,001 bytes. Range ends are inclusive, hence 20000000 for a length of 20000001.
    const struct {
        const char *range;
        qint64 from;
        qint64 length;
    } chunks[] = {
        {"bytes 0-9999999/20000001", 0, 10000000},
        {"bytes 5000000-14999999/20000001", 5000000, 10000000},
        {"bytes 15000000-20000000/20000001", 15000000, 5000001},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Request 0 opened the session, so chunk i is request i + 1.
        const auto &request = server.requests[i + 1];
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.target, "/feeds/upload/session/s1");
        EXPECT_EQ(request.header("Content-Range"), chunks[i].range);
        // Reports only true or false; EXPECT_EQ would hand bodies of up to 10,000,000 bytes to the
        // printer on a mismatch.
        EXPECT_TRUE(request.body == content.mid(chunks[i].from, chunks[i].length));
    }
    ASSERT_FALSE(progress.isEmpty());
    // Intermediate values are left open, since part of the first chunk is sent twice; only the
    // last one has to equal the total.
    EXPECT_EQ(progress.last(), quint64(total));
}
