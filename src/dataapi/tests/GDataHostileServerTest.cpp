/*
 * Runs a GDataServiceGoogleDocs client, and fetchers built from its requests, against scripted
 * HTTP replies and checks how the exchange ends. The first test is a table: a case queues replies
 * on the main server, runs one operation through the fixture's helpers, and its Outcome is
 * compared by error domain, code, request count and, where given, a note. The cases share one
 * fixture, so the loop clears the recorded requests before a case, restores script and token after
 * it, and then fetches a plain feed to show that the client still works. Two smaller tests look at
 * the text of a refusal and at what a download leaves on disk.
 */
#include "PrivateServerDefaults.h"
#include "QtPrinters.h"
#include "ScriptedHTTPServer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceGoogleDocs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <zlib.h>

// The Data API client against a server that means harm or is simply broken:
// the configured server answers on one loopback port; two more listeners
// stand for the other servers it names (another port, and another address
// where the machine has one). Nothing may reach them, nothing may hang, and
// every refusal is a clear error.

namespace {

const QByteArray kAtom = "application/atom+xml; charset=UTF-8";
const QByteArray kHead = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const QByteArray kNamespaces = R"( xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005")"
                               R"( xmlns:docs="http://schemas.google.com/docs/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/")";
const QByteArray kDocumentKind = R"(<category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document"/>)";

// Gives one entry without namespace declarations, so it only parses inside an element that
// declares them, as feedXML does. The ETag attribute is in single quotes because the value itself
// carries double quotes. The arguments go in as raw markup: a case can plant links, nested
// elements or character references, but nothing is escaped for it.
QByteArray entryBody(const QByteArray &key, const QByteArray &etag = "\"E\"", const QByteArray &extra = QByteArray())
{
    return "<entry gd:etag='" + etag + "'><id>urn:x:" + key + "</id>" + kDocumentKind + "<title>Doc " + key
        + "</title><gd:resourceId>document:" + key + "</gd:resourceId>" + extra + "</entry>";
}

QByteArray entryXML(const QByteArray &key, const QByteArray &etag = "\"E\"", const QByteArray &extra = QByteArray())
{
    // The declarations begin with a space and are spliced in right after the element name. The
    // replacement hits each matching start tag, so extra must not bring an entry element of its
    // own.
    return kHead + entryBody(key, etag, extra).replace("<entry ", "<entry" + kNamespaces + " ");
}

// A total below zero leaves out totalResults, and an empty next leaves out the link, which makes
// the feed a last page. The next address is not escaped, so it must not contain an ampersand or a
// double quote.
QByteArray feedXML(const QList<QByteArray> &keys, const QString &next = QString(), qint64 total = -1)
{
    QByteArray xml = kHead + "<feed" + kNamespaces + "><id>urn:x:feed</id><title>Documents</title>";
    if (total >= 0)
        xml += "<openSearch:totalResults>" + QByteArray::number(total) + "</openSearch:totalResults>";
    if (!next.isEmpty())
        xml += R"(<link rel="next" type="application/atom+xml" href=")" + next.toUtf8() + R"("/>)";
    for (const auto &key : keys)
        xml += entryBody(key);
    return xml + "</feed>";
}

// Headers passed in replace the default list rather than add to it, which is why the gzip cases
// repeat the Content-Type. The status may be a failure too, despite the name: one case passes 500.
QByteArray ok(const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {{"Content-Type", kAtom}}, int status = 200)
{
    return ScriptedHTTPServer::answer(status, body, headers);
}

// `body` followed by `zeros` zero bytes, packed with gzip (zeros take about
// a thousandth of their size).
QByteArray gzipped(const QByteArray &body, qint64 zeros = 0)
{
    // Zero-initialising leaves the allocator fields null, which makes zlib use its own. Adding 16
    // to the window bits of 15 asks for a gzip header and trailer instead of zlib's.
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // One block of 1 MiB is fed in repeatedly, so 256 MB of zeros never exist in memory on the
    // packing side.
    const QByteArray block(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    auto pack = [&](const char *data, qint64 size, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        stream.avail_in = uInt(size);
        // A full output buffer means deflate may have more to give, so it is called again until it
        // leaves room. With Z_FINISH that is also when the stream is complete.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    pack(body.constData(), body.size(), Z_NO_FLUSH);
    // The counter drops by a whole block each time and may end below zero, hence the test for more
    // than zero; qMin shortens the last block. 256 MB takes 256 rounds.
    for (qint64 left = zeros; left > 0; left -= block.size())
        pack(block.constData(), qMin<qint64>(left, block.size()), Z_NO_FLUSH);
    // Writes out what deflate still holds and the 8-byte trailer with checksum and length; without
    // it the result would itself be a stream cut short.
    pack(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// The one shape the operations answer in, so the table can check them alike. Feed or entry stays
// null where the operation does not ask for one.
struct Outcome {
    QCError error;
    GDataFeedPtr feed;
    GDataEntryPtr entry;
    QString note; // what the operation saw besides the error
};

// Public: the table's cases act on the fixture.
class GDataHostileServerTest : public ::testing::Test {
public:
    // A failed ASSERT here keeps the test body from running. The client is pointed at the main
    // server before a helper builds its first request from base.
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        pointPrivateServersAt(base);
        otherPort = other.start();
        ASSERT_FALSE(otherPort.isEmpty());
        // The same port on another loopback address, where the machine has one.
        otherAddress = elsewhere.start(QHostAddress(QStringLiteral("127.0.0.2")), server.port());
        // Taking the main server's port makes the two differ in host alone, so comparing ports
        // would not tell them apart. If that port cannot be had there, the second attempt does not
        // name one.
        if (otherAddress.isEmpty())
            otherAddress = elsewhere.start(QHostAddress(QStringLiteral("127.0.0.2")));
        // The service also follows next links from here on; without that the paging cases would
        // not get past their first page.
        docs.setAuthToken(QStringLiteral("secret-token"));
        docs.setServiceShouldFollowNextLinks(true);
    }

    QUrl feedURL() const { return QUrl(base + QStringLiteral("/feeds/default/private/full")); }

    Outcome fetchFeed()
    {
        // No callbacks are given: the result is read from the ticket once the wait is over. The
        // wait of 20000 is twice the time the table allows, so an operation that ended only
        // because the wait ran out would fail there.
        auto ticket = docs.fetchFeedWithURL(feedURL(), nullptr, nullptr);
        ticket->waitForTicket(20000);
        return {ticket->fetchError(), ticket->fetchedFeed(), nullptr, {}};
    }

    Outcome fetchEntry(const QString &path = QStringLiteral("/feeds/default/private/full/document:a"))
    {
        auto ticket = docs.fetchEntryWithURL(QUrl(base + path), nullptr, nullptr);
        ticket->waitForTicket(20000);
        return {ticket->fetchError(), nullptr, ticket->fetchedEntry(), {}};
    }

    // Fetches the entry, then puts it back (to its edit link, with its ETag).
    Outcome fetchThenUpdate()
    {
        Outcome fetched = fetchEntry();
        // When the first fetch gives no entry, its error is returned as it is, so the Outcome does
        // not say which of the two steps failed; the number of requests can.
        if (!fetched.entry)
            return fetched;
        auto ticket = docs.fetchEntryByUpdatingEntry(fetched.entry, nullptr, nullptr);
        ticket->waitForTicket(20000);
        return {ticket->fetchError(), nullptr, ticket->fetchedEntry(), {}};
    }

    Outcome uploadInChunks(qint64 size, qint64 chunk)
    {
        QByteArray content(size, 'u');
        auto entry = GDataEntryPDFDoc::documentEntry();
        entry->setTitleWithString(QStringLiteral("up.pdf"));
        entry->setUploadData(content);
        entry->setUploadMIMEType(QStringLiteral("application/pdf"));
        // The chunk size is a setting of the service, so it is set just around the call and goes
        // back to 0 before the wait. This relies on the ticket having taken the value by the time
        // the call returns. 5000 bytes with a chunk of 1000 would make five chunks.
        docs.setServiceUploadChunkSize(chunk);
        auto ticket = docs.fetchEntryByInsertingEntry(entry, feedURL(), nullptr, nullptr);
        docs.setServiceUploadChunkSize(0);
        ticket->waitForTicket(20000);
        return {ticket->fetchError(), nullptr, ticket->fetchedEntry(), {}};
    }

    // Uses a fetcher directly, without a ticket, on a request made by the service. With an empty
    // path no file is named and the body stays in memory. The note is the size of the data held in
    // memory, expected to be 0 both for a refused body and for one written to a file.
    Outcome download(const QUrl &url, qint64 maximum, const QString &path = QString())
    {
        auto fetcher = GDataHTTPFetcher::httpFetcherWithRequest(docs.requestForURL(url));
        fetcher->setMaximumResponseLength(maximum);
        if (!path.isEmpty())
            fetcher->setDownloadPath(path);
        fetcher->beginFetchWithDelegate(nullptr, nullptr, nullptr);
        fetcher->waitForCompletion(20000);
        Outcome outcome{fetcher->fetchError(), nullptr, nullptr, {}};
        outcome.note = QString::number(fetcher->downloadedData().size());
        return outcome;
    }

    // Joins what both listeners recorded; an empty list is the passing state.
    QList<ScriptedHTTPServer::Request> otherRequests() const { return other.requests + elsewhere.requests; }

    ScriptedHTTPServer server;
    ScriptedHTTPServer other;
    ScriptedHTTPServer elsewhere;
    QString base;
    QString otherPort;
    QString otherAddress;
    // Declared after the servers and therefore destroyed before them, so the client is gone before
    // its listeners are.
    GDataServiceGoogleDocs docs;
    QTemporaryDir dir;
};

// Domain and code go together because the code alone does not say which layer reported it:
// transport errors carry NSURLErrorDomain, the client's own carry kGDataServiceErrorDomain.
struct ErrorKind {
    QString domain; // empty: success
    qint64 code = 0;
};

const ErrorKind kSuccess{};
const ErrorKind kRefusedAddress{kGDataServiceErrorDomain, kGDataRefusedAddressError};
const ErrorKind kUnsafeHeader{kGDataServiceErrorDomain, kGDataUnsafeHeaderError};
const ErrorKind kTooManyPages{kGDataServiceErrorDomain, kGDataTooManyPagesError};
const ErrorKind kIncompleteUpload{kGDataServiceErrorDomain, kGDataIncompleteUploadError};
const ErrorKind kUnreadable{kGDataServiceErrorDomain, kGDataCouldNotParseError};
const ErrorKind kTooLarge{NSURLErrorDomain, QCURLErrorDataLengthExceedsMaximum};
const ErrorKind kTimedOut{NSURLErrorDomain, QCURLErrorTimedOut};

} // namespace

TEST_F(GDataHostileServerTest, EveryHostileAnswerEndsInAClearErrorAndReachesNoOtherServer)
{
    using Host = GDataHostileServerTest;
    // The script only queues replies and the operation does the work. Both take the fixture as an
    // argument instead of capturing it.
    struct Case {
        const char *name;
        std::function<void(Host &)> script;
        std::function<Outcome(Host &)> operation;
        ErrorKind expected;
        // An upper bound, not an exact count. 0 means the request must not leave the client at
        // all; 1 usually means that the follow-up to the first answer must not.
        int maximumRequestsToTheServer;
        // What the operation or the server saw beyond the error; empty when nothing to check.
        std::function<QString(Host &, const Outcome &)> seen = nullptr;
        QString expectedSeen = QString();
    };
    const QString injected = QStringLiteral("X-Injected");
    // Had the server read the ETag's second line as a field of its own, header() would find it
    // here. Only received requests are searched, so the result is the same when the update is
    // never sent.
    auto nobodyInjected = [injected](Host &t, const Outcome &) {
        for (const auto &request : t.server.requests) {
            if (!request.header(injected.toLatin1()).isEmpty())
                return QStringLiteral("injected");
        }
        return QStringLiteral("clean");
    };
    const QList<Case> cases = {
        {"a next link to another port",
            [](Host &t) { t.server.addReply(ok(feedXML({"a"}, t.otherPort + QStringLiteral("/feeds/page2")))); },
            [](Host &t) { return t.fetchFeed(); }, kRefusedAddress, 1},
        {"a next link to another address",
            [](Host &t) { t.server.addReply(ok(feedXML({"a"}, t.otherAddress + QStringLiteral("/feeds/page2")))); },
            [](Host &t) { return t.fetchFeed(); }, kRefusedAddress, 1},
        {"an edit link to another port",
            [](Host &t) {
                // The fetch itself succeeds; the refusal has to come when the update would go to
                // the entry's edit link, hence a single request.
                t.server.addReply(ok(entryXML("a", "\"E\"", "<link rel='edit' href='" + t.otherPort.toUtf8() + "/feeds/edit/a'/>")));
            },
            [](Host &t) { return t.fetchThenUpdate(); }, kRefusedAddress, 1},
        {"an upload session on another address",
            [](Host &t) { t.server.addReply(ok("", {{"Location", (t.otherAddress + QStringLiteral("/upload/s1")).toUtf8()}})); },
            [](Host &t) { return t.uploadInChunks(5000, 1000); }, kRefusedAddress, 1},
        {"a content source on another port, fetched with the account's signature",
            [](Host &) {},
            [](Host &t) { return t.download(QUrl(t.otherPort + QStringLiteral("/export/a")), 1000); }, kRefusedAddress, 0},
        {"an ETag that would end the If-Match field",
            [](Host &t) {
                // The character references stand for CR and LF. XML turns literal line breaks in
                // an attribute into spaces but keeps these, so the parsed ETag really holds a line
                // break followed by a second field, and that must not get into If-Match.
                t.server.addReply(ok(entryXML("a", "\"E\"&#13;&#10;X-Injected: yes",
                    "<link rel='edit' href='" + t.base.toUtf8() + "/feeds/default/private/full/document:a'/>")));
            },
            [](Host &t) {
                // The entry's own edit link is on the configured server.
                return t.fetchThenUpdate();
            },
            kUnsafeHeader, 1, nobodyInjected, QStringLiteral("clean")},
        {"a sign-in token that would end the Authorization field",
            [](Host &t) { t.server.addReply(ScriptedHTTPServer::answer(200, "SID=x\nAuth=tok\rX-Injected: yes\n")); },
            [](Host &t) {
                // The token is cleared first so that the note shows what sign-in left behind. The
                // reply has a bare CR inside its Auth line; the expected note is empty, meaning
                // that the refused token was not kept.
                t.docs.setAuthToken(QString());
                t.docs.setUserCredentialsWithUsername(QStringLiteral("alice@example.com"), QStringLiteral("pw"));
                auto ticket = t.docs.authenticateWithDelegate(nullptr, nullptr);
                ticket->waitForTicket(20000);
                return Outcome{ticket->fetchError(), nullptr, nullptr, t.docs.authToken()};
            },
            kUnsafeHeader, 1, [](Host &, const Outcome &o) { return o.note; }, QString()},
        {"100,000 elements nested inside an entry's content",
            [](Host &t) {
                // This comes to 700,000 bytes, 7 per level, and the error expected is the one for
                // unreadable content, not for size. A reader that recursed once per level could
                // exhaust the stack here.
                const QByteArray deep = QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000);
                t.server.addReply(ok(entryXML("a", "\"E\"", "<content type='xhtml'>" + deep + "</content>")));
            },
            [](Host &t) { return t.fetchEntry(); }, kUnreadable, 1},
        {"a body that trickles a byte at a time",
            [](Host &t) { t.server.addTricklingReply("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n<", 20); },
            [](Host &t) {
                // The default deadline is static and outlives this operation: the plain fetch at
                // the end of the loop body still runs under 500, and the next round sets 300000
                // again. Since bytes keep arriving, a limit on silence alone would not end this
                // transfer.
                GDataHTTPFetcher::setDefaultDeadline(500);
                return t.fetchFeed();
            },
            kTimedOut, 1},
        {"a feed announcing a gigabyte",
            [](Host &t) { t.server.addReply(ScriptedHTTPServer::answer(200, feedXML({"a"}), {{"Content-Type", kAtom}}, 1000000000)); },
            [](Host &t) { return t.fetchFeed(); }, kTooLarge, 1},
        {"a download running past its bound without announcing a length",
            [](Host &t) {
                // 1388 is hexadecimal for the 5000 bytes of the chunk. With no Content-Length, the
                // bound of 1000 can only be enforced while bytes come in; the expected note of 0
                // means that none of them are kept.
                t.server.addReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + QByteArray(5000, 'd') + "\r\n0\r\n\r\n");
            },
            [](Host &t) { return t.download(QUrl(t.base + QStringLiteral("/export/a")), 1000); }, kTooLarge, 1,
            [](Host &, const Outcome &o) { return o.note; }, QStringLiteral("0")},
        {"a feed that unpacks to 256 MB",
            [](Host &t) {
                // Roughly 260 kB cross the wire for 268,435,456 zeros, so a count of the bytes
                // received would stay small; it is the unpacked size that has to be bounded.
                t.server.addReply(ok(gzipped({}, 256LL << 20), {{"Content-Type", kAtom}, {"Content-Encoding", "gzip"}}));
            },
            [](Host &t) { return t.fetchFeed(); }, kTooLarge, 1},
        {"a feed packed with gzip, as asked",
            [](Host &t) { t.server.addReply(ok(gzipped(feedXML({"a", "b"})), {{"Content-Type", kAtom}, {"Content-Encoding", "gzip"}})); },
            [](Host &t) {
                Outcome outcome = t.fetchFeed();
                // The note joins what the client offered with what it managed to unpack: "gzip,
                // deflate" and then ", 2 entries". If no request arrived, value(0) gives a default
                // one and the comparison fails without a crash.
                outcome.note = QString::fromUtf8(t.server.requests.value(0).header("Accept-Encoding"));
                if (outcome.feed)
                    outcome.note += QStringLiteral(", %1 entries").arg(outcome.feed->entries().size());
                return outcome;
            },
            kSuccess, 1, [](Host &, const Outcome &o) { return o.note; }, QStringLiteral("gzip, deflate, 2 entries")},
        {"a packed feed that is damaged",
            [](Host &t) {
                QByteArray body = gzipped(feedXML({"a"}));
                // XOR with a non-zero value is sure to change a byte. The two changed bytes lie in
                // the middle and the length stays the same, so the damage can only show while
                // unpacking or in the trailer's checksum.
                body[body.size() / 2] = char(body[body.size() / 2] ^ 0x5a);
                body[body.size() / 2 + 1] = char(body[body.size() / 2 + 1] ^ 0x5a);
                t.server.addReply(ok(body, {{"Content-Type", kAtom}, {"Content-Encoding", "gzip"}}));
            },
            [](Host &t) { return t.fetchFeed(); }, ErrorKind{NSURLErrorDomain, QCURLErrorCannotDecodeContentData}, 1},
        {"a packed feed cut short",
            [](Host &t) {
                const QByteArray body = gzipped(feedXML({"a"}));
                // The gzip trailer has 8 bytes, so dropping 12 removes it and the last 4 bytes of
                // packed data. The part that did unpack must not pass for a feed.
                t.server.addReply(ok(body.left(body.size() - 12), {{"Content-Type", kAtom}, {"Content-Encoding", "gzip"}}));
            },
            [](Host &t) { return t.fetchFeed(); }, ErrorKind{NSURLErrorDomain, QCURLErrorCannotDecodeContentData}, 1},
        {"an error's reason that unpacks to 64 MB",
            [](Host &t) {
                // The body of an error answer is bounded too: the expected result is the size
                // error, not the code 500.
                t.server.addReply(ok(gzipped({}, 64LL << 20), {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}}, 500));
            },
            [](Host &t) { return t.fetchFeed(); }, kTooLarge, 1},
        {"a download that unpacks past its bound",
            [](Host &t) { t.server.addReply(ok(gzipped({}, 64LL << 20), {{"Content-Encoding", "gzip"}})); },
            [](Host &t) { return t.download(QUrl(t.base + QStringLiteral("/export/a")), 1 << 20, t.dir.filePath(QStringLiteral("bomb"))); }, kTooLarge, 1},
        {"an upload declared created after 1,000 of 5,000 bytes",
            [](Host &t) {
                // The first reply opens the session, the second answers the first chunk with 201
                // and an entry. Only 1,000 bytes have gone out by then, so the entry must not
                // count as success and no third request may follow.
                t.server.addReply(ok("", {{"Location", (t.base + QStringLiteral("/upload/s1")).toUtf8()}}));
                t.server.addReply(ok(entryXML("up"), {{"Content-Type", kAtom}}, 201));
            },
            [](Host &t) { return t.uploadInChunks(5000, 1000); }, kIncompleteUpload, 2},
        {"an upload session whose range swings back and forth",
            [](Host &t) {
                // The ranges alternate between 1,000 and 2,000 bytes held. Compared with the
                // answer just before, every other one looks like progress, and such a test could
                // run through all 200 replies. Measured from the furthest point, nothing is gained
                // after byte 2000, which is the position the message must name.
                t.server.addReply(ok("", {{"Location", (t.base + QStringLiteral("/upload/s1")).toUtf8()}}));
                // Ahead by a chunk, back by one, ahead again, ...
                for (int i = 0; i < 200; ++i)
                    t.server.addReply(ScriptedHTTPServer::answer(308, "", {{"Range", i % 2 ? "bytes=0-1999" : "bytes=0-999"}}));
            },
            [](Host &t) { return t.uploadInChunks(5000, 1000); }, kIncompleteUpload, 12,
            [](Host &, const Outcome &o) { return QString::number(o.error.localizedDescription().contains(QLatin1String("took none after byte 2000"))); },
            QStringLiteral("1")},
        {"an upload session claiming bytes never sent",
            [](Host &t) {
                t.server.addReply(ok("", {{"Location", (t.base + QStringLiteral("/upload/s1")).toUtf8()}}));
                // A range ending at 3999 claims 4,000 bytes when 1,000 were sent. Going on from
                // there would leave bytes 1000 to 3999 out of the document, so the upload has to
                // stop at the second request.
                t.server.addReply(ScriptedHTTPServer::answer(308, "", {{"Range", "bytes=0-3999"}}));
            },
            [](Host &t) { return t.uploadInChunks(5000, 1000); }, kIncompleteUpload, 2},
        {"pages that each link to a new page",
            [](Host &t) {
                // Each page has a new address, so remembering visited ones does not end this. The
                // feeds announce 2 results in all but carry one entry apiece; the client has to
                // give up within 5 requests of the 50 pages on offer.
                for (int i = 0; i < 50; ++i)
                    t.server.addReply(ok(feedXML({QByteArray::number(i)}, t.base + QStringLiteral("/feeds/page%1").arg(i + 1), 2)));
            },
            [](Host &t) { return t.fetchFeed(); }, kTooManyPages, 5},
        {"quotas that do not read as sizes",
            [](Host &t) {
                // The total is past the signed 64-bit range (about 9.2e18), the used figure is
                // negative and the upload size is no number; these three are expected to read as
                // -1. The 12 beside them is still read, and the entry as a whole succeeds.
                t.server.addReply(ok(kHead + "<entry" + kNamespaces + "><id>urn:x:metadata</id>"
                    + "<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/docs/2007#metadata'/>"
                    + "<gd:quotaBytesTotal>99999999999999999999999</gd:quotaBytesTotal><gd:quotaBytesUsed>-5</gd:quotaBytesUsed>"
                    + "<docs:quotaBytesUsedInTrash>12</docs:quotaBytesUsedInTrash>"
                    + "<docs:maxUploadSize kind='document'>lots</docs:maxUploadSize></entry>"));
            },
            [](Host &t) { return t.fetchEntry(QStringLiteral("/feeds/metadata/default")); }, kSuccess, 1,
            [](Host &, const Outcome &o) {
                // The cast is null both for a missing entry and for one of another class;
                // returning early avoids using it and gives the mismatch a readable text.
                auto metadata = std::dynamic_pointer_cast<GDataEntryDocListMetadata>(o.entry);
                if (!metadata)
                    return QStringLiteral("no metadata");
                return QStringLiteral("%1 %2 %3 %4")
                    .arg(metadata->quotaBytesTotal())
                    .arg(metadata->quotaBytesUsed())
                    .arg(metadata->quotaBytesUsedInTrash())
                    .arg(metadata->maxUploadSizeForKind(QStringLiteral("document")));
            },
            QStringLiteral("-1 -1 12 -1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the short deadline of the trickling case, which is set for the class and not for
        // one fetcher.
        GDataHTTPFetcher::setDefaultDeadline(300000);
        // The counts below are for this case alone; otherwise they would include the follow-up
        // fetch of the round before.
        server.requests.clear();
        other.requests.clear();
        elsewhere.requests.clear();
        c.script(*this);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = c.operation(*this);
        // Well before the waits give up: every case ends by itself.
        EXPECT_LT(clock.elapsed(), 10000);
        // An empty domain stands for success and asks only that there be no error; what was read
        // is checked through seen.
        if (c.expected.domain.isEmpty()) {
            EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
        } else {
            EXPECT_EQ(outcome.error.domain(), c.expected.domain) << outcome.error.localizedDescription().toStdString();
            EXPECT_EQ(outcome.error.code(), c.expected.code) << outcome.error.localizedDescription().toStdString();
            EXPECT_FALSE(outcome.error.localizedDescription().isEmpty());
            // A refusal that comes after a good first page must not hand that page on as if it
            // were the whole feed.
            EXPECT_FALSE(outcome.feed);
        }
        EXPECT_LE(server.requests.size(), c.maximumRequestsToTheServer);
        EXPECT_TRUE(otherRequests().isEmpty()) << otherRequests().size() << " requests reached another server";
        // Decided by the function, not by expectedSeen: the sign-in case expects an empty string
        // and is still checked.
        if (c.seen) {
            EXPECT_EQ(c.seen(*this, outcome), c.expectedSeen);
        }
        // Whatever the case left behind, the next call starts clean.
        server.clearScript();
        // Cases leave replies unused, such as those of the 200 ranges or the 50 pages, and these
        // would otherwise answer the fetch below.
        server.setFallbackReply(QByteArray());
        server.addReply(ok(feedXML({"after"})));
        // The sign-in case cleared the token, so it is set again for the cases that follow.
        docs.setAuthToken(QStringLiteral("secret-token"));
        server.requests.clear();
        const Outcome after = fetchFeed();
        EXPECT_TRUE(after.error.isNull()) << after.error.localizedDescription().toStdString();
    }
}

// The table asks only for domain, code and some text; here the text must contain the address of
// the refused next link.
TEST_F(GDataHostileServerTest, ARefusedAddressIsNamedInTheError)
{
    server.addReply(ok(feedXML({"a"}, otherPort + QStringLiteral("/feeds/page2"))));
    const Outcome outcome = fetchFeed();
    EXPECT_EQ(outcome.error.code(), kGDataRefusedAddressError);
    EXPECT_TRUE(outcome.error.localizedDescription().contains(otherPort + QStringLiteral("/feeds/page2")))
        << outcome.error.localizedDescription().toStdString();
}

// Four downloads go to the same path in turn, each served by the reply queued just before it. The
// first three must leave the old content, so the last also shows that those failures do not stand
// in the way of a replacement.
TEST_F(GDataHostileServerTest, ADownloadIntoAFileKeepsTheOldFileUnlessTheWholeBodyArrived)
{
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the version saved before");
    old.close();
    // Reads the file anew on each call. A file that cannot be opened gives a text of its own, so a
    // deleted file is told apart from an emptied one.
    auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };

    // Past the size the entry announced: refused, the old file stays.
    server.addReply(ScriptedHTTPServer::answer(200, QByteArray(3000, 'n')));
    Outcome outcome = download(QUrl(base + QStringLiteral("/export/a")), 2000, path);
    EXPECT_EQ(outcome.error.code(), QCURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(contents(), QByteArray("the version saved before"));

    // Cut off: the old file stays.
    server.addReply(ScriptedHTTPServer::answer(200, QByteArray(500, 'n'), {}, 1500), true);
    // 500 of 1500 announced bytes arrive. Both numbers are below the bound of 2000, so the error
    // comes from the lost connection and not from the size.
    outcome = download(QUrl(base + QStringLiteral("/export/a")), 2000, path);
    EXPECT_EQ(outcome.error.code(), QCURLErrorNetworkConnectionLost);
    EXPECT_EQ(contents(), QByteArray("the version saved before"));

    // An error answer's body is its reason, never the file.
    server.addReply(ScriptedHTTPServer::answer(403, "Forbidden\n"));
    outcome = download(QUrl(base + QStringLiteral("/export/a")), 2000, path);
    // For an HTTP failure the error's code is the status itself.
    EXPECT_EQ(outcome.error.code(), 403);
    EXPECT_EQ(contents(), QByteArray("the version saved before"));

    // Whole: the file is replaced, and nothing of it was held in memory.
    server.addReply(ScriptedHTTPServer::answer(200, QByteArray(1500, 'n')));
    outcome = download(QUrl(base + QStringLiteral("/export/a")), 2000, path);
    EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
    EXPECT_EQ(outcome.note, QStringLiteral("0"));
    EXPECT_EQ(contents(), QByteArray(1500, 'n'));
    // No other file may remain beside it, neither from the three failed attempts nor from the last
    // one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.pdf")});
}
