/*
 * Drives asynchronous and synchronous HTTP requests against a loopback server in the same process
 * and checks what the delegate, the shared connection monitor and the server each saw. A request
 * goes out through the connection, the server picks its behaviour from the path, and a recorder
 * turns the callbacks into a short list of events that the tests compare. Client and server share
 * one thread, so nothing moves unless the event loop runs; that is why tests wait on conditions
 * instead of blocking. Most tests check the monitor too, since failures are counted there apart
 * from being told to the delegate.
 */
#include "foundation/QCURLConnection.h"

#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Reachability.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/LoopbackPort.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Monitor = QCNetworkConnectionMonitor;

// A loopback HTTP server whose answer depends on the path: /ok answers, /stall
// never answers, /stall-body goes quiet mid-body, /drop-headers and /drop-body
// hang up mid-reply, /status/500
// answers with a server error, /redirect, /elsewhere and /loop redirect, /auth asks for a
// password, /upload tells how many body bytes it read, /trickle sends a byte
// of its body every 20 ms and never ends. Every request's head is kept.
class LoopbackServer : public QObject {
public:
    LoopbackServer()
    {
        // No port is given, so the system picks a free one and two servers can run side by side;
        // url() reads the chosen port back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained each
            // time.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path)); }

    // A path is added only once its request has arrived in full, so the list shows which requests
    // really reached the server and in which order.
    QStringList paths;
    QList<QByteArray> heads;
    // Where /elsewhere redirects to.
    QByteArray elsewhere;

private:
    // The extra headers are pasted in as they are, so each must bring its own CRLF. The length is
    // computed from the body, which lets the client see the reply as complete.
    static QByteArray answer(int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
    }
    void onReadyRead(QTcpSocket *socket)
    {
        // A request may arrive in several pieces, so the bytes are gathered per socket until the
        // blank line and the announced body are both there. This reference points into the hash
        // and is not to be used after the entry is removed below.
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        // Stays 0 for requests without a body. The 15 below is the length of "content-length:",
        // and trimming also removes the carriage return that splitting at the line feed leaves
        // behind.
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 counts the bytes of the blank-line separator. A head of 100 bytes with a 50-byte
        // body is complete at 154 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        // The second word of the request line: "GET /ok HTTP/1.1" gives /ok, query included.
        const QByteArray path = head.split(' ').value(1);
        paths.append(QString::fromLatin1(path));
        heads.append(head);
        // Everything needed was copied out above, so the entry can go before the reply is written.
        buffers.remove(socket);
        if (path == "/ok" || path.startsWith("/ok?"))
            reply(socket, answer(200, "hello world"));
        else if (path == "/stall")
            return;
        else if (path == "/stall-body")
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
        else if (path == "/drop-headers")
            hangUp(socket, "HTTP/1.1 200 OK\r\nContent-Le");
        else if (path == "/drop-body")
            hangUp(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten..");
        else if (path.startsWith("/status/"))
            reply(socket, answer(path.mid(8).toInt(), "oops"));
        else if (path == "/redirect")
            reply(socket, answer(302, "moved", "Location: /ok\r\n"));
        else if (path == "/elsewhere")
            reply(socket, answer(302, "moved", "Location: " + elsewhere + "\r\n"));
        else if (path == "/loop")
            reply(socket, answer(302, "again", "Location: /loop\r\n"));
        else if (path == "/auth")
            reply(socket, head.contains("Authorization: Basic dXNlcjpzZWNyZXQ=") // user:secret
                      ? answer(200, "welcome")
                      : answer(401, "who?", "WWW-Authenticate: Basic realm=\"docs\"\r\n"));
        else if (path == "/upload")
            reply(socket, answer(200, QByteArray::number(length)));
        else if (path == "/trickle") {
            // At one byte per 20 ms the promised 100000 bytes would take over half an hour, so in
            // practice the client has to end this one.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // The timer is a child of the socket, so it cannot outlive the socket it writes to.
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(20);
        }
        else
            reply(socket, answer(404, "no"));
    }
    void reply(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(bytes);
        // Closes only after the pending bytes are written, so the client gets the whole reply
        // before the end of the connection.
        socket->disconnectFromHost();
    }
    void hangUp(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(bytes);
        // Pushes the partial reply out first; abort() throws away what is still in the write
        // buffer, and the client would then see a connection that closed without a word.
        socket->flush();
        socket->abort();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};

// Records every callback, and which connection each one came with.
struct Recorder {
    // Callbacks in the order they came, with a run of data callbacks kept as a single entry.
    QStringList events;
    QList<QCURLConnection *> callers;
    QCURLResponse response;
    QByteArray data;
    QCError error;
    // Sum of the increments reported while sending. It should agree with the running total kept in
    // the next field; a lost or doubled report would make them differ.
    qint64 bodyBytesWritten = 0;
    qint64 lastTotalWritten = 0;
    // The monitor's time-outs plus dropped connections, read inside the failure callback. It shows
    // whether the monitor was told before the delegate; -1 means that no failure came.
    int countedWhenFailed = -1;

    // A request has ended once either closing callback has come.
    bool done() const { return events.contains(QStringLiteral("finish")) || events.contains(QStringLiteral("fail")); }

    // The callbacks hold a bare pointer to this recorder, so it has to stay alive for as long as
    // the connection can still call back.
    QCURLConnection::Delegate delegate()
    {
        auto d = std::make_shared<QCURLConnectionDelegate>();
        d->didReceiveResponse = [this](QCURLConnection *c, const QCURLResponse &r) {
            callers.append(c);
            events.append(QStringLiteral("response %1").arg(r.statusCode));
            response = r;
        };
        d->didReceiveData = [this](QCURLConnection *c, const QByteArray &bytes) {
            callers.append(c);
            // How the body is cut into pieces depends on the network, so repeated data events are
            // merged to keep the expected lists stable; the bytes themselves are all appended.
            if (events.isEmpty() || events.last() != QLatin1String("data"))
                events.append(QStringLiteral("data"));
            data += bytes;
        };
        d->didFinishLoading = [this](QCURLConnection *c) {
            callers.append(c);
            events.append(QStringLiteral("finish"));
        };
        d->didFailWithError = [this](QCURLConnection *c, const QCError &e) {
            callers.append(c);
            events.append(QStringLiteral("fail"));
            error = e;
            const Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
            countedWhenFailed = monitor.timeoutCount() + monitor.droppedConnectionsCount();
        };
        d->didSendBodyData = [this](QCURLConnection *c, qint64 written, qint64 total, qint64) {
            callers.append(c);
            bodyBytesWritten += written;
            lastTotalWritten = total;
        };
        return d;
    }
};

class QCURLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes reachability a fixed answer, independent of the machine's network. It is set
        // before the monitor starts watching, and again for each test, because one of them clears
        // it.
        Reachability::setOverride([](const QString &) { return int(Reachability::Reachable); });
        Monitor::sharedNetworkConnectionMonitor().monitorServer(server.url(QStringLiteral("/")));
        // The tests build on a connected monitor, so a test stops here if that does not hold.
        ASSERT_EQ(Monitor::sharedNetworkConnectionMonitor().networkConnectionStatus(), Monitor::Connected);
    }
    // Runs a request to its end (a few hundred ms at most).
    QCURLConnection *run(const QCURLRequest &request, Recorder &recorder)
    {
        // The connection belongs to the fixture's owner object, so callers can still inspect the
        // returned pointer after the request has ended.
        auto *connection = QCURLConnection::connectionWithRequest(request, recorder.delegate(), &owner);
        // The wait runs the event loop that serves both ends. Ten seconds is only the upper limit;
        // it returns as soon as the request is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
        return connection;
    }
    // The time-out is in seconds, so 0.2 is 200 ms.
    QCURLRequest request(const QString &path, double timeout = 2.0) { return QCURLRequest(server.url(path), timeout); }

    LoopbackServer server;
    // Declared after the server and so destroyed before it, which takes the connections down while
    // the server they talk to still exists.
    QObject owner;
};

} // namespace

TEST_F(QCURLConnectionTest, AnAnswerIsToldInOrderWithTheWrapperAsTheConnection)
{
    Recorder recorder;
    QCURLConnection *connection = run(request(QStringLiteral("/ok")), recorder);
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("response 200"), QStringLiteral("data"), QStringLiteral("finish")}));
    EXPECT_EQ(recorder.data, QByteArray("hello world"));
    // Eleven is the length of "hello world", taken from the Content-Length header. The MIME type
    // is expected without the charset that the server adds.
    EXPECT_EQ(recorder.response.expectedContentLength, 11);
    EXPECT_EQ(recorder.response.mimeType, QByteArray("text/plain"));
    for (QCURLConnection *caller : recorder.callers)
        EXPECT_EQ(caller, connection);
    EXPECT_FALSE(connection->isLoading());
}

TEST_F(QCURLConnectionTest, AnyErrorStatusIsAnAnswerNotAFailure)
{
    // Qt files these statuses under different error groups (400 as a protocol
    // error, 418 as unknown content); each is still the server's answer.
    for (const int status : {400, 403, 404, 409, 412, 413, 418, 500, 503}) {
        SCOPED_TRACE(status);
        Recorder recorder;
        run(request(QStringLiteral("/status/%1").arg(status)), recorder);
        EXPECT_EQ(recorder.events, QStringList({QStringLiteral("response %1").arg(status), QStringLiteral("data"), QStringLiteral("finish")}));
        EXPECT_EQ(recorder.data, QByteArray("oops"));
    }
    // None of the nine statuses may be counted by the monitor as a server error either.
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().otherServerErrorsCount(), 0);
}

TEST_F(QCURLConnectionTest, FailuresAreToldApartAndReportedToTheMonitorFirst)
{
    // The last two numbers are what the monitor should have counted after the case. A refused
    // connection and an unknown host add to neither.
    struct Case {
        QString name;
        QUrl url;
        double timeout;
        qint64 code;
        int timeouts;
        int dropped;
    };
    // A port on which nothing listens, so the connection attempt is refused instead of timing out.
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/ok").arg(testnet::closedLoopbackPort()));
    const Case cases[] = {
        {QStringLiteral("refused"), refused, 2.0, QCURLErrorCannotConnectToHost, 0, 0},
        {QStringLiteral("stalled"), server.url(QStringLiteral("/stall")), 0.2, QCURLErrorTimedOut, 1, 0},
        {QStringLiteral("stalled in the body"), server.url(QStringLiteral("/stall-body")), 0.2, QCURLErrorTimedOut, 1, 0},
        {QStringLiteral("unresolvable"), QUrl(QStringLiteral("http://docs.nothing.invalid/ok")), 2.0, QCURLErrorCannotFindHost, 0, 0},
        {QStringLiteral("dropped in the headers"), server.url(QStringLiteral("/drop-headers")), 2.0, QCURLErrorNetworkConnectionLost, 0, 1},
        {QStringLiteral("dropped in the body"), server.url(QStringLiteral("/drop-body")), 2.0, QCURLErrorNetworkConnectionLost, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each case starts from zero counts, and the monitor is fetched again and pointed at the
        // server after the reset.
        Monitor::resetSharedNetworkConnectionMonitor();
        Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
        monitor.monitorServer(server.url(QStringLiteral("/")));
        Recorder recorder;
        QCURLConnection *connection = run(QCURLRequest(c.url, c.timeout), recorder);
        // Looks for the event instead of comparing the list, because cases that break off in the
        // body may have told a response and data first.
        ASSERT_TRUE(recorder.events.contains(QStringLiteral("fail")));
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("finish")));
        EXPECT_EQ(recorder.error.domain(), NSURLErrorDomain);
        EXPECT_EQ(recorder.error.code(), c.code);
        EXPECT_EQ(recorder.callers.last(), connection);
        EXPECT_EQ(monitor.timeoutCount(), c.timeouts);
        EXPECT_EQ(monitor.droppedConnectionsCount(), c.dropped);
        // The counts as they stood inside the failure callback: a stalled request must already
        // read 1 + 0 = 1 there. A monitor told only afterwards would give 0.
        EXPECT_EQ(recorder.countedWhenFailed, c.timeouts + c.dropped);
        EXPECT_FALSE(connection->isLoading());
    }
}

TEST_F(QCURLConnectionTest, FailuresAreCountedWithoutADelegate)
{
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    QList<QPointer<QCURLConnection>> connections;
    // Nobody listens to these ten, so only the monitor can notice that they fail; ten drops are
    // enough to change its status.
    for (int i = 0; i < 10; ++i)
        connections.append(QCURLConnection::connectionWithRequest(request(QStringLiteral("/drop-body")), nullptr, &owner));
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.networkConnectionStatus() == Monitor::RepeatedDroppedConnections; }, 10000));
    EXPECT_FALSE(Monitor::networkConnectionStatusOK());
    for (const auto &connection : connections)
        EXPECT_FALSE(connection->isLoading());
}

TEST_F(QCURLConnectionTest, AStalledServerTimesOutOnceAndTheTimerStops)
{
    Recorder recorder;
    constexpr int timeoutMs = 100;
    // Dividing by 1000.0 keeps the fraction, giving 0.1 s; an integer division would give 0.
    QCURLConnection *connection = run(request(QStringLiteral("/stall"), timeoutMs / 1000.0), recorder);
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")}));
    ASSERT_TRUE(testwait::waitPast(2 * timeoutMs));  // two more time-outs, which a timer left running would have filled
    EXPECT_EQ(recorder.events.size(), 1);
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().timeoutCount(), 1);
    EXPECT_FALSE(connection->isLoading());
}

TEST_F(QCURLConnectionTest, CancelAndDeleteStopWithoutCallbacksOrReports)
{
    Recorder cancelled, deleted;
    constexpr int timeoutMs = 100;
    auto *first = QCURLConnection::connectionWithRequest(request(QStringLiteral("/stall"), timeoutMs / 1000.0), cancelled.delegate(), &owner);
    auto *second = QCURLConnection::connectionWithRequest(request(QStringLiteral("/stall"), timeoutMs / 1000.0), deleted.delegate(), &owner);
    // Both are sent and waiting for their answers.
    ASSERT_TRUE(testwait::waitFor([&] { return server.paths.count(QStringLiteral("/stall")) == 2; }, 3000));
    // The two ways of stopping differ in what is left: the cancelled connection is still there and
    // can be asked for its state, the deleted one is gone with its timer.
    first->cancel();
    delete second;
    ASSERT_TRUE(testwait::waitPast(2 * timeoutMs));  // past the time-outs they had
    EXPECT_TRUE(cancelled.events.isEmpty());
    EXPECT_TRUE(deleted.events.isEmpty());
    EXPECT_FALSE(first->isLoading());
    // Stopping a request on purpose is not a time-out, so the monitor's count has to stay at zero.
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().timeoutCount(), 0);
}

TEST_F(QCURLConnectionTest, TheDelegateMayDropTheConnectionInsideACallback)
{
    // Left alone, the first path would go on to data and finish and the second to a failure, so a
    // callback after the deletion would show up in either form.
    for (const QString &path : {QStringLiteral("/ok"), QStringLiteral("/drop-body")}) {
        Recorder recorder;
        auto delegate = recorder.delegate();
        // A copy of the recorder's own callback, so that the replacement can still record before
        // it deletes.
        auto record = delegate->didReceiveResponse;
        delegate->didReceiveResponse = [&](QCURLConnection *c, const QCURLResponse &r) {
            record(c, r);
            // Deletes the connection while it is still in the middle of calling its delegate, so
            // after this returns the caller must not touch its own members.
            delete c;
        };
        // The guarded pointer turns null when the callback deletes the connection, which is what
        // the wait below looks for.
        QPointer<QCURLConnection> connection = QCURLConnection::connectionWithRequest(request(path), delegate, &owner);
        EXPECT_TRUE(QTest::qWaitFor([&] { return connection.isNull(); }, 10000));
        // Its network reply went with it: only what was already posted could still come.
        ASSERT_TRUE(testwait::waitPast(0));
        EXPECT_EQ(recorder.events, QStringList({QStringLiteral("response 200")})) << path.toStdString();
    }
}

TEST_F(QCURLConnectionTest, TheDelegateAnswersAPasswordChallenge)
{
    {
        // Without an answer the server's refusal is the reply.
        Recorder recorder;
        // The recorder's delegate sets no challenge callback, so the 401 is told like other error
        // statuses, with its body and a normal finish.
        run(request(QStringLiteral("/auth")), recorder);
        EXPECT_EQ(recorder.events.first(), QStringLiteral("response 401"));
        EXPECT_EQ(recorder.events.last(), QStringLiteral("finish"));
    }
    {
        // Wrong credentials end in the server's refusal, not in endless retries.
        Recorder recorder;
        auto delegate = recorder.delegate();
        int asked = 0;
        delegate->didReceiveAuthenticationChallenge = [&asked](QCURLConnection *, QAuthenticator *authenticator) {
            ++asked;
            authenticator->setUser(QStringLiteral("user"));
            authenticator->setPassword(QStringLiteral("wrong"));
        };
        QCURLConnection::connectionWithRequest(request(QStringLiteral("/auth")), delegate, &owner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
        EXPECT_EQ(recorder.events.first(), QStringLiteral("response 401"));
        EXPECT_EQ(recorder.events.last(), QStringLiteral("finish"));
        // Being asked again after a refusal is accepted, so the upper bound is two; anything
        // beyond would mean that the same wrong answer is retried.
        EXPECT_GE(asked, 1);
        EXPECT_LE(asked, 2);
    }
    {
        Recorder recorder;
        auto delegate = recorder.delegate();
        delegate->didReceiveAuthenticationChallenge = [](QCURLConnection *, QAuthenticator *authenticator) {
            authenticator->setUser(QStringLiteral("user"));
            authenticator->setPassword(QStringLiteral("secret"));
        };
        QCURLConnection::connectionWithRequest(request(QStringLiteral("/auth")), delegate, &owner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
        // With the right password the 401 in between is not told; the first response the delegate
        // hears of is the 200.
        EXPECT_EQ(recorder.events.first(), QStringLiteral("response 200"));
        EXPECT_EQ(recorder.data, QByteArray("welcome"));
    }
}

TEST_F(QCURLConnectionTest, ARedirectGoesAheadWhenTheDelegateHasNoAnswer)
{
    Recorder recorder;
    QCURLConnection *connection = run(request(QStringLiteral("/redirect")), recorder);
    // The 302 and its body "moved" are passed over without a callback; only the final answer is
    // told.
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("response 200"), QStringLiteral("data"), QStringLiteral("finish")}));
    EXPECT_EQ(recorder.data, QByteArray("hello world"));
    // The current request moves along with the redirect while the original one keeps the URL the
    // caller asked for.
    EXPECT_EQ(connection->currentRequest().url, server.url(QStringLiteral("/ok")));
    EXPECT_EQ(connection->originalRequest().url, server.url(QStringLiteral("/redirect")));

    // Without any delegate the redirect is followed too.
    server.paths.clear();
    QPointer<QCURLConnection> silent = QCURLConnection::connectionWithRequest(request(QStringLiteral("/redirect")), nullptr, &owner);
    // Without a delegate there is no recorder to wait on, so the end is read from the connection,
    // and the server's list shows that both requests were made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !silent->isLoading(); }, 10000));
    EXPECT_EQ(server.paths, QStringList({QStringLiteral("/redirect"), QStringLiteral("/ok")}));
    EXPECT_EQ(silent->currentRequest().url, server.url(QStringLiteral("/ok")));
}

TEST_F(QCURLConnectionTest, AnUnresolvableServerIsUnreachableAndItsRequestsFailAtOnce)
{
    // The system's own reachability, over a name that can never resolve: no
    // name server is asked, for the monitor's probe or for the request.
    Reachability::clearOverride();
    // The monitor is replaced after the override is cleared, so its first probe already uses the
    // real reachability.
    Monitor::resetSharedNetworkConnectionMonitor();
    Monitor &monitor = Monitor::sharedNetworkConnectionMonitor();
    const QUrl root(QStringLiteral("https://docs.nothing.invalid/feeds/"));
    monitor.monitorServer(root);
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);

    Recorder recorder;
    QCURLConnection *connection = run(QCURLRequest(root.resolved(QUrl(QStringLiteral("default"))), 2.0), recorder);
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")}));
    EXPECT_EQ(recorder.error.code(), QCURLErrorCannotFindHost);
    EXPECT_FALSE(connection->isLoading());
    EXPECT_EQ(monitor.networkConnectionStatus(), Monitor::Unreachable);

    // Cancelled before its failure is told, it tells nothing.
    Recorder cancelled;
    QCURLConnection *second = QCURLConnection::connectionWithRequest(QCURLRequest(root, 2.0), cancelled.delegate(), &owner);
    // Although the request cannot succeed, it still counts as loading here. The failure is told in
    // a later turn of the event loop, so the caller has the pointer in hand and can still cancel.
    EXPECT_TRUE(second->isLoading());
    second->cancel();
    ASSERT_TRUE(testwait::waitPast(0));  // past the turn its failure was put off to
    EXPECT_TRUE(cancelled.events.isEmpty());
    EXPECT_FALSE(second->isLoading());
}

TEST_F(QCURLConnectionTest, TheDelegateChoosesOrRefusesARedirect)
{
    {
        Recorder recorder;
        auto delegate = recorder.delegate();
        // Copied inside the callback and checked after the request has ended.
        QCURLRequest proposedSeen;
        delegate->willSendRequest = [&](QCURLConnection *, const QCURLRequest &proposed, const QCURLResponse &redirect) {
            proposedSeen = proposed;
            EXPECT_EQ(redirect.statusCode, 302);
            QCURLRequest instead = proposed;
            // The query marks this URL as the delegate's choice: the server answers it like /ok
            // but records it under a different path.
            instead.url = server.url(QStringLiteral("/ok?chosen"));
            return std::optional<QCURLRequest>(instead);
        };
        QCURLConnection::connectionWithRequest(request(QStringLiteral("/redirect")), delegate, &owner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
        EXPECT_EQ(proposedSeen.url, server.url(QStringLiteral("/ok")));
        EXPECT_EQ(server.paths.last(), QStringLiteral("/ok?chosen"));
        EXPECT_EQ(recorder.data, QByteArray("hello world"));
    }
    {
        Recorder recorder;
        auto delegate = recorder.delegate();
        // An empty optional refuses the redirect. The 302 itself then becomes the answer, with its
        // own body and a normal finish.
        delegate->willSendRequest = [](QCURLConnection *, const QCURLRequest &, const QCURLResponse &) { return std::optional<QCURLRequest>(); };
        QCURLConnection::connectionWithRequest(request(QStringLiteral("/redirect")), delegate, &owner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
        EXPECT_EQ(recorder.events, QStringList({QStringLiteral("response 302"), QStringLiteral("data"), QStringLiteral("finish")}));
        EXPECT_EQ(recorder.data, QByteArray("moved"));
        // The server writes the name as Location, so this also shows that header lookup ignores
        // case.
        EXPECT_EQ(recorder.response.valueForHTTPHeaderField("location"), QByteArray("/ok"));
    }
}

TEST_F(QCURLConnectionTest, ARedirectAwayFromHTTPFailsWithoutLoadingIt)
{
    QTemporaryDir dir;
    // A real file with known content, so that a redirect that did load it would show in the
    // recorded data.
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("local secret");
    secret.close();
    // Qt's network access manager can load both of these schemes by itself, so the refusal has to
    // come from the connection.
    const QByteArray targets[] = {QUrl::fromLocalFile(secret.fileName()).toEncoded(), "data:text/plain,local%20secret"};
    for (const QByteArray &target : targets) {
        // The outcome must not depend on the delegate: handing back the proposed request unchanged
        // does not allow the other scheme.
        for (const bool delegateAnswers : {false, true}) {
            server.elsewhere = target;
            Recorder recorder;
            auto delegate = recorder.delegate();
            if (delegateAnswers)
                delegate->willSendRequest = [](QCURLConnection *, const QCURLRequest &proposed, const QCURLResponse &) {
                    return std::optional<QCURLRequest>(proposed);
                };
            QCURLConnection::connectionWithRequest(request(QStringLiteral("/elsewhere")), delegate, &owner);
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done(); }, 10000));
            EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")})) << target.toStdString();
            EXPECT_EQ(recorder.error.code(), -1002) << target.toStdString();
            EXPECT_TRUE(recorder.data.isEmpty());
        }
    }
    // A refused redirect says nothing about the network, so the monitor stays connected.
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCURLConnectionTest, CredentialsNeverFollowARedirectToAnotherServer)
{
    // Same host but a different port, which is enough to count as another server.
    LoopbackServer other;
    const QByteArray otherOK = other.url(QStringLiteral("/ok")).toEncoded();
    struct Case {
        const char *name;
        QByteArray credentialHeader; // empty: none
        QByteArray target;
        bool followed;
    };
    // Authorization and Cookie each block a move to the other port. The same header is fine on the
    // same server, and a request carrying neither may go anywhere among these targets.
    const QList<Case> cases = {
        {"token to another port", "Authorization", otherOK, false},
        {"cookie to another port", "Cookie", otherOK, false},
        {"token to the same server", "Authorization", server.url(QStringLiteral("/ok")).toEncoded(), true},
        {"no credentials to another port", "", otherOK, true},
    };
    for (const Case &c : cases) {
        server.elsewhere = c.target;
        // Emptied for each case, so that the check for no contact below speaks for this case
        // alone.
        other.paths.clear();
        QCURLRequest req = request(QStringLiteral("/elsewhere"));
        // The setter takes the value first and the header name second.
        if (!c.credentialHeader.isEmpty())
            req.setValueForHTTPHeaderField("secret-token", c.credentialHeader);
        Recorder recorder;
        run(req, recorder);
        if (c.followed) {
            EXPECT_EQ(recorder.data, QByteArray("hello world")) << c.name;
        } else {
            EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")})) << c.name;
            EXPECT_EQ(recorder.error.code(), -1002) << c.name;
            // The message has to name the refused target, so that the failure can be traced to the
            // redirect and not to the URL that was asked for.
            EXPECT_TRUE(recorder.error.localizedDescription().contains(QString::fromLatin1(otherOK))) << c.name;
            // The second server saw nothing at all: the request was stopped before sending, not
            // merely stripped of its header.
            EXPECT_TRUE(other.paths.isEmpty()) << c.name;
        }
    }
}

TEST_F(QCURLConnectionTest, AHeaderThatWouldEndEarlyIsNeverSent)
{
    // Each row has a byte that ends a header line early or cuts the text: CRLF, a bare line feed,
    // a zero byte, and CRLF in the name instead of the value. The explicit 36 counts 20
    // characters, the zero byte and 15 more; without it the QByteArray would stop at the zero
    // byte.
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"If-Match", "\"etag\"\r\nX-Injected: yes"},
        {"If-Match", "\"etag\"\nX-Injected: yes"},
        {"Authorization", QByteArray("GoogleLogin auth=tok\0X-Injected: yes", 36)},
        {"X-Bad\r\nX-Injected", "yes"},
    };
    for (const auto &[name, value] : cases) {
        QCURLRequest req = request(QStringLiteral("/ok"));
        // Appended to the list directly, without going through the setter, so the check must hold
        // when the request is started.
        req.headerFields.append({name, value});
        Recorder recorder;
        run(req, recorder);
        EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")})) << name.toStdString();
        EXPECT_EQ(recorder.error.code(), QCURLErrorBadURL) << name.toStdString();
    }
    // Not one of the four requests reached the server, not even with the bad header left out.
    EXPECT_TRUE(server.paths.isEmpty());
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().networkConnectionStatus(), Monitor::Connected);
}

TEST_F(QCURLConnectionTest, ADeadlineEndsABodyThatTricklesForever)
{
    // A byte every 20 ms never lets the idle time-out fire; the deadline does.
    QCURLRequest req = request(QStringLiteral("/trickle"), 5.0);
    req.deadlineInterval = 0.4;
    Recorder recorder;
    QElapsedTimer clock;
    clock.start();
    run(req, recorder);
    // Only the last event is compared, since a response and some data have rightly been told by
    // then.
    EXPECT_EQ(recorder.events.last(), QStringLiteral("fail"));
    EXPECT_EQ(recorder.error.code(), QCURLErrorTimedOut);
    EXPECT_FALSE(recorder.data.isEmpty());
    // Below the 5 s idle time-out, so an end within this limit can only come from the deadline.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(QCURLConnectionTest, ARedirectLoopFailsInsteadOfRunningForever)
{
    Recorder recorder;
    run(request(QStringLiteral("/loop")), recorder);
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail")}));
    EXPECT_EQ(recorder.error.code(), -1007);
    // The first request comes on top of the redirects that are followed: with a limit of n the
    // server sees n + 1 requests, and the redirect in the last answer is the one refused.
    EXPECT_EQ(server.paths.size(), QCURLConnection::MaximumRedirects + 1);
}

TEST_F(QCURLConnectionTest, OnlyWhatTheDelegateAnswersIsCached)
{
    QTemporaryDir cacheDir;
    auto *cache = new QNetworkDiskCache;
    cache->setCacheDirectory(cacheDir.path());
    // The manager takes ownership of the cache, so the test keeps only a plain pointer for looking
    // into it.
    QCURLConnection::networkAccessManager()->setCache(cache);
    const QUrl url = server.url(QStringLiteral("/ok"));

    Recorder silent;
    run(request(QStringLiteral("/ok")), silent);
    // A delegate that does not answer the caching question counts as a no, even though the manager
    // now has a cache. Invalid metadata means that there is no entry for the URL.
    EXPECT_FALSE(cache->metaData(url).isValid());

    Recorder refusing;
    auto refusingDelegate = refusing.delegate();
    int asked = 0;
    // This one does answer, but with an empty optional. It is asked once and still nothing is
    // stored.
    refusingDelegate->willCacheResponse = [&asked](QCURLConnection *, const QCCachedURLResponse &) {
        ++asked;
        return std::optional<QCCachedURLResponse>();
    };
    QCURLConnection::connectionWithRequest(request(QStringLiteral("/ok")), refusingDelegate, &owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusing.done(); }, 10000));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cache->metaData(url).isValid());

    Recorder keeping;
    auto keepingDelegate = keeping.delegate();
    QByteArray offered;
    keepingDelegate->willCacheResponse = [&](QCURLConnection *, const QCCachedURLResponse &cached) {
        offered = cached.data;
        // The offer has to come before the finish callback, when the whole body is already known.
        EXPECT_FALSE(keeping.events.contains(QStringLiteral("finish")));
        return std::optional<QCCachedURLResponse>(cached);
    };
    QCURLConnection::connectionWithRequest(request(QStringLiteral("/ok")), keepingDelegate, &owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeping.done(); }, 10000));
    EXPECT_EQ(offered, QByteArray("hello world"));
    ASSERT_TRUE(cache->metaData(url).isValid());
    // The device returned by the cache belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QIODevice> stored(cache->data(url));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->readAll(), QByteArray("hello world"));
}

TEST_F(QCURLConnectionTest, UploadProgressAddsUpToTheBody)
{
    // Reports come a few times a second at most; the last always comes.
    QCURLRequest upload = request(QStringLiteral("/upload"));
    upload.httpMethod = "POST";
    // Two MiB, so that sending is likely to take several writes and the progress reports have
    // something to add up.
    upload.httpBody = QByteArray(2 * 1024 * 1024, 'x');
    upload.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    Recorder recorder;
    run(upload, recorder);
    // The server replies with the announced length only after it has read that many bytes, so this
    // answer also proves that the body arrived whole.
    EXPECT_EQ(recorder.data, QByteArray::number(2 * 1024 * 1024));
    // Even with some reports held back, the increments must add up to 2097152, so each report has
    // to cover everything since the one before.
    EXPECT_EQ(recorder.bodyBytesWritten, 2 * 1024 * 1024);
    EXPECT_EQ(recorder.lastTotalWritten, 2 * 1024 * 1024);
}

TEST_F(QCURLConnectionTest, SynchronousRequestsAreNotReported)
{
    QCURLResponse response;
    QCError error;
    EXPECT_EQ(QCURLConnection::sendSynchronousRequest(request(QStringLiteral("/ok")), &response, &error), QByteArray("hello world"));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(response.statusCode, 200);

    // Ten bytes of the body had been sent before the connection dropped, but a failed request
    // returns no partial data; the reason is in the error.
    EXPECT_TRUE(QCURLConnection::sendSynchronousRequest(request(QStringLiteral("/drop-body")), &response, &error).isEmpty());
    EXPECT_EQ(error.code(), QCURLErrorNetworkConnectionLost);
    // The same failure in an asynchronous request would have counted as one dropped connection.
    EXPECT_EQ(Monitor::sharedNetworkConnectionMonitor().droppedConnectionsCount(), 0);

    // A request without a URL is rejected with an error of its own, and the response pointer may
    // be null.
    QCURLConnection::sendSynchronousRequest(QCURLRequest(), nullptr, &error);
    EXPECT_EQ(error.code(), QCURLErrorBadURL);

    EXPECT_TRUE(QCURLConnection::sendSynchronousRequest(QCURLRequest(QUrl(QStringLiteral("http://nothing.invalid/")), 2.0), nullptr, &error).isEmpty());
    EXPECT_EQ(error.code(), QCURLErrorCannotFindHost);
}

TEST_F(QCURLConnectionTest, AConnectionWithoutRequestDoesNothing)
{
    QCURLConnection connection;
    // With no request to send, starting is harmless and leaves the connection idle.
    connection.start();
    EXPECT_FALSE(connection.isLoading());
    EXPECT_EQ(connection.delegate(), nullptr);
    EXPECT_TRUE(QCURLConnection::canHandleRequest(request(QStringLiteral("/ok"))));
    // An unsupported scheme can be recognised beforehand, without starting a connection.
    EXPECT_FALSE(QCURLConnection::canHandleRequest(QCURLRequest(QUrl(QStringLiteral("gopher://127.0.0.1/")))));
}

TEST(QCURLConnectionErrorTest, NetworkErrorsMapToURLErrorCodes)
{
    // The mapping is static, so no server or fixture is needed. Several Qt errors may share a
    // code, as the two closed-connection errors do with -1005, and the unknown error gives -1.
    const std::pair<QNetworkReply::NetworkError, int> cases[] = {
        {QNetworkReply::ConnectionRefusedError, -1004},
        {QNetworkReply::RemoteHostClosedError, -1005},
        {QNetworkReply::HostNotFoundError, -1003},
        {QNetworkReply::TimeoutError, -1001},
        {QNetworkReply::SslHandshakeFailedError, -1200},
        {QNetworkReply::TemporaryNetworkFailureError, -1009},
        {QNetworkReply::ProtocolFailure, -1011},
        {QNetworkReply::ProxyConnectionClosedError, -1005},
        {QNetworkReply::UnknownNetworkError, -1},
    };
    for (const auto &[error, code] : cases)
        EXPECT_EQ(QCURLConnection::urlErrorCode(error), code) << int(error);
}
