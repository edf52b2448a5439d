#include "ServiceFixture.h"

#include "docs-service/DocsTcpServer.h"
#include "platform/tests/EventLoopWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Runs the event loop (and with it the in-process service) until `done` or `ms` pass.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One client connection driven by hand: what is written goes out as it stands.
class RawConnection {
public:
    explicit RawConnection(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000); }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    const QByteArray &received() const { return m_received; }
    bool closed() const { return m_closed; }
    bool waitForClose(int ms) { return spinUntil([this] { return m_closed; }, ms); }
    bool waitForAnswers(int count, int ms) { return spinUntil([&] { return answers() >= count; }, ms); }

    // Whole answers received so far (each with a Content-Length).
    int answers() const { return int(statuses().size()); }

    // The status code of each whole answer received so far, in order.
    QList<int> statuses() const
    {
        QList<int> codes;
        qsizetype position = 0;
        while (true) {
            const qsizetype end = m_received.indexOf("\r\n\r\n", position);
            if (end < 0)
                return codes;
            const QList<QByteArray> lines = m_received.mid(position, end - position).split('\n');
            qint64 length = 0;
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (m_received.size() < end + 4 + length)
                return codes;
            codes.append(lines.front().split(' ').value(1).toInt());
            position = end + 4 + length;
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}
} // namespace

class HttpMendsTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        m_idleTimeout = DocsTcpServer::idleTimeout();
        m_connectionLimit = DocsTcpServer::connectionLimit();
        ServiceFixture::SetUp();
    }
    void TearDown() override
    {
        DocsTcpServer::setIdleTimeout(m_idleTimeout);
        DocsTcpServer::setConnectionLimit(m_connectionLimit);
    }

    QByteArray feedPath() const { return "/feeds/default/private/full"; }
    QByteArray authLine() const { return "Authorization: GoogleLogin auth=" + token.toUtf8() + "\r\n"; }

private:
    int m_idleTimeout = 0;
    int m_connectionLimit = 0;
};

TEST_F(HttpMendsTest, LargeMaxResultsAreCappedAndNonNumbersRefused)
{
    service.addDocument(email, DocsService::Document, QStringLiteral("One"), "<p/>");
    struct Case {
        QByteArray value;
        int status;
    };
    const QList<Case> cases = {
        {"2147483647", 200}, {"2147483648", 200}, {"4294967296", 200}, {"99999999999999999999999999", 200},
        {"1001", 200},       {"abc", 400},        {"-1", 400},         {"12abc", 400},
        {"", 400},           {"1e9", 400},
    };
    for (const Case &c : cases) {
        const auto response = client->get(feed() + QStringLiteral("?max-results=") + QString::fromLatin1(c.value));
        EXPECT_EQ(response.status, c.status) << c.value.constData();
        if (c.status == 200) {
            EXPECT_TRUE(response.body.contains("<openSearch:itemsPerPage>1000</openSearch:itemsPerPage>")) << c.value.constData();
            EXPECT_EQ(AtomTestReader::read(response.body).entries.size(), 1);
        }
    }
    const auto contacts = client->get(base + QStringLiteral("/m8/feeds/contacts/default/full?max-results=3000000000"));
    EXPECT_EQ(contacts.status, 401);  // a documents token: refused for contacts, not for the number
    const QString contactsToken = service.issueToken(email, QStringLiteral("cp"));
    const auto withContacts = client->get(base + QStringLiteral("/m8/feeds/contacts/default/full?max-results=3000000000"),
                                          {{"Authorization", "GoogleLogin auth=" + contactsToken.toUtf8()}});
    EXPECT_EQ(withContacts.status, 200) << withContacts.body.constData();
}

TEST_F(HttpMendsTest, MalformedContentLengthIsRefusedBeforeAnythingHappens)
{
    struct Case {
        const char *name;
        QByteArray lengthLines;
        int status;
    };
    const QList<Case> cases = {
        {"letters", "Content-Length: abc\r\n", 400},
        {"negative", "Content-Length: -1\r\n", 400},
        {"a list", "Content-Length: 1,2\r\n", 400},
        {"a plus sign", "Content-Length: +5\r\n", 400},
        {"empty", "Content-Length: \r\n", 400},
        {"a fraction", "Content-Length: 5.0\r\n", 400},
        {"two different values", "Content-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"the same value twice", "Content-Length: 5\r\ncontent-length: 5\r\n", 400},
        {"more digits than a number holds", "Content-Length: 99999999999999999999999\r\n", 413},
        {"good", "Content-Length: 5\r\n", 201},
    };
    for (const Case &c : cases) {
        const int before = service.store().account(email)->itemCount();
        const QByteArray request = "POST " + feedPath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine()
            + "Content-Type: text/plain\r\nSlug: upload\r\nConnection: close\r\n" + c.lengthLines + "\r\nhello";
        const QByteArray answer = client->exchange(request);
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.left(200).constData();
        EXPECT_EQ(service.store().account(email)->itemCount(), before + (c.status == 201 ? 1 : 0)) << c.name;
        if (c.status == 400) {
            EXPECT_TRUE(answer.contains("Malformed Content-Length")) << c.name;
        }
    }
}

// Requests whose lines end in a bare LF are still requests: the guard follows
// them as the HTTP server does, however many come on one connection.
TEST_F(HttpMendsTest, RequestsWithBareLineFeedsAreFollowedLikeAnyOther)
{
    QByteArray auth = authLine();
    auth.replace("\r\n", "\n");
    const QByteArray get = "GET " + feedPath() + "?max-results=0 HTTP/1.1\nHost: 127.0.0.1\n" + auth + "\n";
    RawConnection many(service.port());
    ASSERT_TRUE(many.connected());
    for (int i = 0; i < 40; ++i)
        many.write(get);
    ASSERT_TRUE(many.waitForAnswers(40, 10000));
    // Compared by status line: an answer's dates and tags may hold any digits.
    EXPECT_EQ(many.statuses(), QList<int>(40, 200));
    // Still open and following: one more request on it is answered too.
    many.write(get);
    ASSERT_TRUE(many.waitForAnswers(41, 10000));
    EXPECT_EQ(many.statuses().last(), 200);
    EXPECT_FALSE(many.closed());

    RawConnection old(service.port());
    ASSERT_TRUE(old.connected());
    old.write("GET " + feedPath() + "?max-results=0 HTTP/1.0\n" + auth + "\n");
    ASSERT_TRUE(old.waitForClose(5000));
    EXPECT_EQ(statusOf(old.received()), 200);

    RawConnection malformed(service.port());
    ASSERT_TRUE(malformed.connected());
    malformed.write("POST " + feedPath() + " HTTP/1.1\nHost: 127.0.0.1\n" + auth
                    + "Content-Type: text/plain\nSlug: x\nContent-Length: abc\n\nhello");
    ASSERT_TRUE(malformed.waitForClose(5000));
    EXPECT_EQ(statusOf(malformed.received()), 400);
    EXPECT_EQ(service.store().account(email)->itemCount(), 0);
}

// What follows a request in one read is left for later by the HTTP server:
// the guard must not take those bytes for new ones when it sees them again.
TEST_F(HttpMendsTest, BytesAfterARequestAreFollowedOnce)
{
    const QByteArray get11 = "GET " + feedPath() + "?max-results=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine() + "\r\n";
    // A request and the first half of an upload's header in one write, the rest later.
    RawConnection split(service.port());
    ASSERT_TRUE(split.connected());
    split.write(get11 + "POST " + feedPath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine()
                + "Content-Type: text/plain\r\nSlug: split\r\nContent-Length: 5\r\n");
    // Answered, the first request was read; the upload's half header came with it, in the same write.
    ASSERT_TRUE(split.waitForAnswers(1, 5000));
    split.write("Connection: close\r\n\r\nhello");
    ASSERT_TRUE(split.waitForClose(5000));
    EXPECT_EQ(split.statuses(), (QList<int>{200, 201})) << split.received().left(400).constData();
    EXPECT_EQ(service.store().account(email)->itemCount(), 1);

    // Two requests in one write, then an HTTP/1.0 one: it alone closes the connection, after its answer.
    RawConnection pipelined(service.port());
    ASSERT_TRUE(pipelined.connected());
    pipelined.write(get11 + get11);
    ASSERT_TRUE(pipelined.waitForAnswers(2, 5000));
    EXPECT_FALSE(pipelined.closed());
    pipelined.write("GET " + feedPath() + "?max-results=0 HTTP/1.0\r\n" + authLine() + "\r\n");
    ASSERT_TRUE(pipelined.waitForClose(5000));
    EXPECT_EQ(pipelined.answers(), 3);
}

// The header limit holds for each request on its own: pipelined requests whose
// headers together pass it are all answered, however their bytes are cut into reads.
TEST_F(HttpMendsTest, TheHeaderLimitCountsEachPipelinedRequestOnItsOwn)
{
    const QByteArray padding = "X-Padding: " + QByteArray(40 * 1024, 'p');
    QByteArray bareAuth = authLine();
    bareAuth.replace("\r\n", "\n");
    const QByteArray bare = "GET " + feedPath() + "?max-results=0 HTTP/1.1\nHost: 127.0.0.1\n" + bareAuth + padding + "\n\n";
    const QByteArray crlf = "GET " + feedPath() + "?max-results=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine() + padding + "\r\n\r\n";
    const QByteArray stream = bare + crlf + bare;
    ASSERT_GT(stream.size(), DocsTcpServer::headerLimit);

    // Cut points: between a bare header's two line feeds, inside a CR LF CR LF,
    // exactly between two requests, inside a header line.
    const qsizetype betweenLineFeeds = bare.size() - 1;
    const qsizetype insideCrLf = bare.size() + crlf.size() - 1;
    const qsizetype betweenRequests = bare.size() + crlf.size();
    const qsizetype insideHeader = betweenRequests + bare.indexOf("X-Padding") + 20;
    const QList<QList<qsizetype>> cuts = {
        {}, {betweenLineFeeds}, {insideCrLf}, {betweenRequests}, {insideHeader},
        {betweenLineFeeds, insideCrLf, betweenRequests, insideHeader},
    };
    for (const QList<qsizetype> &at : cuts) {
        RawConnection pipelined(service.port());
        ASSERT_TRUE(pipelined.connected());
        qsizetype from = 0;
        for (const qsizetype cut : at) {
            pipelined.write(stream.mid(from, cut - from));
            from = cut;
        }
        pipelined.write(stream.mid(from));
        ASSERT_TRUE(pipelined.waitForAnswers(3, 10000)) << at.size() << " cuts: " << pipelined.received().left(200).constData();
        EXPECT_EQ(pipelined.statuses(), QList<int>(3, 200)) << at.size() << " cuts";
        EXPECT_FALSE(pipelined.closed());
    }
}

TEST_F(HttpMendsTest, AuthSchemeIsMatchedWithoutCase)
{
    const QByteArray t = token.toUtf8();
    struct Case {
        QByteArray authorization;
        int status;
    };
    const QList<Case> cases = {
        {"GoogleLogin auth=" + t, 200}, {"googlelogin auth=" + t, 200}, {"GOOGLELOGIN auth=" + t, 200},
        {"Bearer " + t, 200},           {"bearer " + t, 200},           {"BeArEr   " + t, 200},
        {"Basic " + t, 401},            {"googlelogin " + t, 401},      {"GoogleLoginauth=" + t, 401},
        {"bearer", 401},                {"bearer x" + t, 401},
    };
    HttpTestClient plain(base);
    for (const Case &c : cases) {
        plain.setAuthorization(c.authorization);
        EXPECT_EQ(plain.get(feed()).status, c.status) << c.authorization.constData();
    }
}

TEST_F(HttpMendsTest, Http10ConnectionsCloseAfterTheAnswerUnlessKeptAlive)
{
    const QByteArray get = "GET " + feedPath() + "?max-results=0 HTTP/1.0\r\n" + authLine();

    RawConnection once(service.port());
    ASSERT_TRUE(once.connected());
    once.write(get + "\r\n");
    ASSERT_TRUE(once.waitForClose(5000));
    EXPECT_EQ(once.answers(), 1);
    EXPECT_EQ(statusOf(once.received()), 200);

    // With keep-alive the connection serves a second request.
    RawConnection kept(service.port());
    ASSERT_TRUE(kept.connected());
    kept.write(get + "Connection: keep-alive\r\n\r\n");
    ASSERT_TRUE(kept.waitForAnswers(1, 5000));
    EXPECT_FALSE(kept.closed());
    kept.write(get + "\r\n");  // the last one, without keep-alive
    ASSERT_TRUE(kept.waitForClose(5000));
    EXPECT_EQ(kept.answers(), 2);

    // HTTP/1.1 stays open by default and closes when asked.
    RawConnection modern(service.port());
    ASSERT_TRUE(modern.connected());
    const QByteArray get11 = "GET " + feedPath() + "?max-results=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine();
    modern.write(get11 + "\r\n");
    ASSERT_TRUE(modern.waitForAnswers(1, 5000));
    EXPECT_FALSE(modern.closed());
    modern.write(get11 + "Connection: keep-alive, close\r\n\r\n");
    ASSERT_TRUE(modern.waitForClose(5000));
    EXPECT_EQ(modern.answers(), 2);

    // An error answer closes the same way.
    RawConnection refused(service.port());
    ASSERT_TRUE(refused.connected());
    refused.write("GET " + feedPath() + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(refused.waitForClose(5000));
    EXPECT_EQ(statusOf(refused.received()), 401);
}

TEST_F(HttpMendsTest, IdleConnectionsAreClosedButSlowBodiesAreNot)
{
    DocsTcpServer::setIdleTimeout(300);

    RawConnection silent(service.port());
    ASSERT_TRUE(silent.connected());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(silent.waitForClose(5000));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_TRUE(silent.received().isEmpty());

    RawConnection halfSent(service.port());
    ASSERT_TRUE(halfSent.connected());
    halfSent.write("GET " + feedPath() + " HTTP/1.1\r\nHost: 12");
    EXPECT_TRUE(halfSent.waitForClose(5000));

    // An answered keep-alive connection left alone is closed too.
    RawConnection answered(service.port());
    ASSERT_TRUE(answered.connected());
    answered.write("GET " + feedPath() + "?max-results=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine() + "\r\n");
    ASSERT_TRUE(answered.waitForAnswers(1, 5000));
    EXPECT_TRUE(answered.waitForClose(5000));

    // A body arriving a byte at a time, each well within the time-out, goes
    // through whole, though the whole takes longer than the time-out.
    constexpr int idleMs = 1000;
    constexpr int gapMs = idleMs / 10;  // the slow client's pause before each byte
    DocsTcpServer::setIdleTimeout(idleMs);
    RawConnection slow(service.port());
    ASSERT_TRUE(slow.connected());
    const QByteArray body = "slowly sent body";
    ASSERT_GT(body.size() * gapMs, idleMs);  // the whole body takes longer than the time-out
    slow.write("POST " + feedPath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine()
               + "Content-Type: text/plain\r\nSlug: slow\r\nConnection: close\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n\r\n");
    for (const char c : body) {
        ASSERT_TRUE(testwait::waitPast(gapMs));
        ASSERT_FALSE(slow.closed());
        slow.write(QByteArray(1, c));
    }
    ASSERT_TRUE(slow.waitForClose(5000));
    EXPECT_EQ(statusOf(slow.received()), 201) << slow.received().constData();
    EXPECT_EQ(service.store().account(email)->itemCount(), 1);
}

TEST_F(HttpMendsTest, ConnectionsBeyondTheCapAreAnswered503AndClosed)
{
    DocsTcpServer::setConnectionLimit(3);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(held.back()->connected());
    }
    ASSERT_TRUE(spinUntil([&] { return service.openConnections() == 3; }, 5000));  // the service took them in

    RawConnection extra(service.port());
    ASSERT_TRUE(extra.waitForClose(5000));
    EXPECT_EQ(statusOf(extra.received()), 503);
    EXPECT_TRUE(extra.received().contains("too many open connections"));
    for (const auto &connection : held)
        EXPECT_FALSE(connection->closed());

    // The held ones still work, and a closed one frees its place.
    held.front()->write("GET " + feedPath() + "?max-results=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authLine()
                        + "Connection: close\r\n\r\n");
    ASSERT_TRUE(held.front()->waitForClose(5000));
    EXPECT_EQ(statusOf(held.front()->received()), 200);
    ASSERT_TRUE(spinUntil([&] { return service.openConnections() == 2; }, 5000));
    EXPECT_EQ(client->get(feed() + QStringLiteral("?max-results=0")).status, 200);
    // Connections that closed are no longer counted: the same number can open again.
    held.clear();
    ASSERT_TRUE(spinUntil([&] { return service.openConnections() == 0; }, 5000));
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(held.back()->connected());
    }
    // Taken in, all three: a refused one is answered 503 and never counted.
    ASSERT_TRUE(spinUntil([&] { return service.openConnections() == 3; }, 5000));
    for (const auto &connection : held)
        EXPECT_FALSE(connection->closed());
}

TEST_F(HttpMendsTest, ItemPagesAnswerOnlyTheirSignedInOwner)
{
    const QString mine = service.addDocument(email, DocsService::Document, QStringLiteral("Mine <b>"), "<p/>");
    const QString bob = service.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
    const QString bobs = service.addDocument(bob, DocsService::Spreadsheet, QStringLiteral("Bob's"), "a,b");
    const QString shared = service.addSharedDocument(email, bob, DocsService::Document, QStringLiteral("Shared"), "<p/>",
                                                     QStringLiteral("writer"));
    const auto page = [&](const QString &id) {
        return base + QStringLiteral("/doc?id=") + service.item(id == bobs ? bob : email, id)->key + QStringLiteral("&hl=en");
    };
    HttpTestClient anonymous(base);
    HttpTestClient wrongService(base);
    wrongService.setAuthorization("GoogleLogin auth=" + service.issueToken(email, QStringLiteral("wise")).toUtf8());
    HttpTestClient asBob(base);
    asBob.setAuthorization("Bearer " + service.issueToken(bob, QStringLiteral("writely")).toUtf8());

    const auto own = client->get(page(mine));
    EXPECT_EQ(own.status, 200);
    EXPECT_TRUE(own.body.contains("<h1>Mine &lt;b&gt;</h1>"));
    EXPECT_EQ(anonymous.get(page(mine)).status, 401);
    EXPECT_EQ(wrongService.get(page(mine)).status, 401);
    EXPECT_EQ(asBob.get(page(mine)).status, 404);
    EXPECT_EQ(client->get(page(bobs)).status, 404);
    EXPECT_EQ(asBob.get(page(bobs)).status, 200);
    EXPECT_EQ(client->get(page(shared)).status, 404);  // in the list, but someone else's
    EXPECT_EQ(client->get(base + QStringLiteral("/doc?id=nosuchkey")).status, 404);
}
