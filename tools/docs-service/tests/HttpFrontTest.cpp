/*
 * Drives the docs service over real connections and checks how it handles raw HTTP: refused
 * requests, answer order, 100-continue and uploads streamed to disk. Hand-built requests start
 * from head(), which signs them with the fixture's token, and go out through
 * HttpTestClient::exchange() or a plain QTcpSocket; ordinary ones use the fixture's client.
 * Outcomes are checked twice, in the bytes that come back and in the service's own store and body
 * directory. The service shares this process, so a test that talks through its own socket has to
 * run the event loop before the service can react.
 */
#include "ServiceFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

class HttpFrontTest : public ServiceFixture {
protected:
    QByteArray head(const QByteArray &requestLine, const QList<QByteArray> &headers = {}) const
    {
        QByteArray raw = requestLine + "\r\nHost: 127.0.0.1\r\nAuthorization: GoogleLogin auth=" + token.toUtf8() + "\r\n";
        for (const QByteArray &header : headers)
            raw += header + "\r\n";
        // The blank line added here ends the header, so a caller appends body bytes directly to
        // the result and declares their length itself.
        return raw + "\r\n";
    }
    QByteArray feedPath() const { return "/feeds/default/private/full"; }
    // Request bodies the service is still holding in files.
    QStringList bodyFiles()
    {
        return QDir(service.store().dataDir() + QStringLiteral("/uploads/bodies")).entryList(QDir::Files);
    }
    static void spin(int msec)
    {
        // A nested loop rather than a sleep: sockets and the service are served while it waits.
        QEventLoop loop;
        QTimer::singleShot(msec, &loop, &QEventLoop::quit);
        loop.exec();
    }
    static QByteArray patterned(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // Values run from 0 to 250 and depend only on the index, e.g. 29 at index 9 (279 + 1 =
        // 280, less 251). Neighbours differ by 31 or 32 modulo 251, so CR LF never occurs by
        // chance.
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + i / 7) % 251);
        return bytes;
    }
};

TEST_F(HttpFrontTest, MalformedRequestsAreRefusedAndTheConnectionClosed)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Safe"), "<p/>");
    const QByteArray before = client->get(entryUrl(doc)).body;
    struct Case {
        QByteArray raw;
        int status;
    };
    // The first two cases carry no Authorization line yet expect 400, not 401: the syntax is
    // judged before the sign-in.
    const QList<Case> cases = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET  /feeds HTTP/1.1\r\n\r\n", 400},
        {head("GET " + feedPath() + " HTTP/2.0"), 505},
        {head("GET " + feedPath() + " HTTP/1.1", {"Bad Header"}), 400},
        {head("GET " + feedPath() + " HTTP/1.1", {"Bad Name: x"}), 400},
        {head("POST " + feedPath() + " HTTP/1.1", {"Transfer-Encoding: chunked", "Content-Type: text/plain"}) + "5\r\nhello\r\n0\r\n\r\n", 501},
        {head("POST " + feedPath() + " HTTP/1.1", {"Content-Length: 12x", "Content-Type: text/plain"}), 400},
        {head("POST " + feedPath() + " HTTP/1.1", {"Content-Length: -1", "Content-Type: text/plain"}), 400},
        {head("POST " + feedPath() + " HTTP/1.1", {"Content-Length: 5", "Content-Length: 6", "Content-Type: text/plain"}) + "hello", 400},
        // An Atom body is held in memory: beyond its limit it is refused before it is sent.
        {head("PUT " + feedPath() + "/" + doc.toUtf8() + " HTTP/1.1", {"Content-Length: 40000000", "Content-Type: application/atom+xml"}), 413},
        {head("HEAD " + feedPath() + " HTTP/1.1"), 405},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.left(80).toStdString());
        const QByteArray received = HttpTestClient::exchange(base, c.raw, 5000);
        EXPECT_EQ(HttpTestClient::parse(received).status, c.status);
        // None of the cases asks for the connection to close, so this header is the service's own
        // decision.
        EXPECT_TRUE(received.contains("Connection: close"));
    }
    EXPECT_EQ(client->get(entryUrl(doc)).body, before);
    EXPECT_EQ(service.store().account(email)->itemCount(), 1);
}

TEST_F(HttpFrontTest, RequestsOnOneConnectionAreAnsweredInOrder)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("First"), "<p/>");
    // The first answer is late; the second request is already waiting on the connection.
    service.faults().setDelay(QStringLiteral("entry"), 150);
    // With max-results=0 the feed lists no entries, so the title "First" can come only from the
    // entry's answer.
    const QByteArray raw = head("GET " + feedPath() + '/' + doc.toUtf8() + " HTTP/1.1")
        + head("GET " + feedPath() + "?max-results=0 HTTP/1.1", {"Connection: close"});
    const QByteArray received = HttpTestClient::exchange(base, raw, 5000);
    const qsizetype first = received.indexOf("<title>First</title>");
    const qsizetype second = received.indexOf("<title>Available Documents");
    EXPECT_GE(first, 0);
    // Also fails when the feed is missing: indexOf then gives -1, which is not above a found first
    // position.
    EXPECT_GT(second, first);
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), 2);
}

TEST_F(HttpFrontTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    const QByteArray body = "plain words";
    bool continued = false;
    const QByteArray received = HttpTestClient::exchange(base,
        head("POST " + feedPath() + "?convert=false HTTP/1.1",
             {"Content-Type: text/plain", "Slug: notes.txt", "Expect: 100-continue", "Connection: close",
              "Content-Length: " + QByteArray::number(body.size())}),
        5000, [&](QTcpSocket &socket) {
            // The flag keeps the body from going out twice if the callback runs again; only the 11
            // declared bytes may follow the header.
            if (!continued) {
                continued = true;
                socket.write(body);
            }
        });
    EXPECT_TRUE(received.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
    // Skips the interim answer: 21 characters of status line plus two CR LF pairs make 25.
    EXPECT_EQ(HttpTestClient::parse(received.mid(25)).status, 201);
    EXPECT_EQ(service.store().account(email)->itemCount(), 1);
}

TEST_F(HttpFrontTest, UploadBodiesStreamToDiskAndLeaveNothingBehind)
{
    // Bare media: the streamed file becomes the item's content as it is.
    const QByteArray pdf = "%PDF-1.4\n" + patterned(3 * 1024 * 1024);
    auto response = client->send("POST", feed(), pdf, {{"Content-Type", "application/pdf"}, {"Slug", "big.pdf"}});
    ASSERT_EQ(response.status, 201) << response.body.constData();
    const QString pdfId = AtomTestReader::readEntry(response.body).resourceId;
    EXPECT_FALSE(service.item(email, pdfId)->content.filePath.isEmpty());
    EXPECT_EQ(client->get(AtomTestReader::readEntry(response.body).contentSrc).body, pdf);

    // Multipart: the media part is cut out of the streamed body, however its bytes look.
    QByteArray media = patterned(1024 * 1024);
    // Near misses of the boundary END_OF_PART_7, each at a line start: a parser that accepts a
    // prefix of it would cut the media at byte 1000.
    media.insert(1000, "\r\n--END_OF_PART\r\n--END_OF_PAR--\r\n");
    // The CR LF before a delimiter belongs to the delimiter, so the stored media must equal the
    // original without it.
    const QByteArray multipart = "--END_OF_PART_7\r\nContent-Type: application/atom+xml\r\n\r\n" + entryXml(QStringLiteral("tricky.bin"))
        + "\r\n--END_OF_PART_7\r\nContent-Type: application/octet-stream\r\n\r\n" + media + "\r\n--END_OF_PART_7--\r\n";
    response = client->send("POST", feed() + QStringLiteral("?convert=false"), multipart,
                            {{"Content-Type", "multipart/related; boundary=END_OF_PART_7"}});
    ASSERT_EQ(response.status, 201) << response.body.constData();
    const auto entry = AtomTestReader::readEntry(response.body);
    EXPECT_EQ(entry.title, QStringLiteral("tricky.bin"));
    EXPECT_EQ(client->get(entry.contentSrc).body, media);

    // A cut multipart body is malformed, and nothing is kept of it.
    response = client->send("POST", feed(), multipart.left(multipart.size() - 30),
                            {{"Content-Type", "multipart/related; boundary=END_OF_PART_7"}});
    // The 30 missing bytes are the 21 of the closing delimiter with its line ends and the last 9
    // of the media.
    EXPECT_EQ(response.status, 400);
    // The two items are the PDF and tricky.bin from the uploads above.
    EXPECT_EQ(service.store().account(email)->itemCount(), 2);
    EXPECT_TRUE(bodyFiles().isEmpty());

    // A client that goes away in the middle of a body leaves no file behind.
    QByteArray partial = head("POST " + feedPath() + " HTTP/1.1", {"Content-Type: application/pdf", "Content-Length: 2000000"});
    // Only 300000 of the 2000000 declared bytes are sent, so the service keeps waiting with the
    // body file open to more.
    partial += patterned(300000);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(partial);
    socket.flush();
    // Polls for up to about half a second and stops as soon as the file shows up; the check after
    // the loop decides.
    for (int i = 0; i < 50 && bodyFiles().isEmpty(); ++i)
        spin(10);
    EXPECT_EQ(bodyFiles().size(), 1);
    // Drops the connection at once, without sending what is still buffered as a normal close
    // would.
    socket.abort();
    for (int i = 0; i < 50 && !bodyFiles().isEmpty(); ++i)
        spin(10);
    EXPECT_TRUE(bodyFiles().isEmpty());
    EXPECT_EQ(service.store().account(email)->itemCount(), 2);
}
