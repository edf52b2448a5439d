// The document input stream over a loopback server the test paces: bytes
// readable as they arrive and no sooner, the events in order, failures told
// once, the download stopped by close and destruction, the service's
// credentials only where they belong, and memory bounded for a reader that
// falls behind or a download past 4 GiB, without a byte lost or changed.
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/tests/PrivateServerDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/LoopbackPort.h"
#include "platform/Places.h"
#include "syncengine/QGDataEntryDocInputStream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Stream = QGDataEntryDocInputStream;
using Event = Stream::Event;
using Status = Stream::Status;

// The qint64 operands keep products such as 4 * GiB in 64 bits; 4,294,967,296 would overflow int
// arithmetic.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// A loopback HTTP server on a thread of its own that answers every GET with
// one document, from memory or from a file, in chunks as the socket drains.
// It may hold the body after some bytes until released, or cut it short of
// the length it announced.
class DocumentServer : public QThread {
public:
    // With holdAfter at 0 only the response head goes out until release(); with -1 the body is not
    // held. The server keeps its own const copy, so an Answer can't be changed once the server
    // runs.
    struct Answer {
        int status = 200;
        QByteArray body;
        QString filePath;             // the file's bytes instead of `body`
        qint64 announcedLength = -1;  // Content-Length; -1: the body's own
        qint64 holdAfter = -1;        // body bytes sent before waiting for release()
        qint64 chunkSize = 256 * KiB; // bytes per write

        static Answer bytes(const QByteArray &body, int status = 200)
        {
            Answer answer;
            answer.body = body;
            answer.status = status;
            return answer;
        }
        static Answer file(const QString &path)
        {
            Answer answer;
            answer.filePath = path;
            return answer;
        }
        // Works on a copy, as do the two builders after it, so calls chain without touching the
        // Answer they start from: bytes(body).heldAfter(held).inChunksOf(64 * KiB).
        Answer heldAfter(qint64 bytes) const
        {
            Answer answer = *this;
            answer.holdAfter = bytes;
            return answer;
        }
        Answer inChunksOf(qint64 bytes) const
        {
            Answer answer = *this;
            answer.chunkSize = bytes;
            return answer;
        }
        // A length above the body's own makes the server hang up once the body is out. 50 bytes
        // announced as 100 reach the client as a transfer that breaks off halfway.
        Answer announcing(qint64 length) const
        {
            Answer answer = *this;
            answer.announcedLength = length;
            return answer;
        }
    };
    struct Request {
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Names match in any letter case, as HTTP requires, and the first match wins. An absent
        // header gives an empty array, which is how the credentials test sees that none was sent.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &header : headers) {
                if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                    return header.second;
            }
            return QByteArray();
        }
    };

    // Blocks until run() has tried to listen and stored m_server and m_port, so port(), base() and
    // release() can be used as soon as the constructor returns. A failed listen also lets it go
    // on, with port 0, rather than hang.
    explicit DocumentServer(Answer answer) : m_answer(std::move(answer))
    {
        start();
        m_ready.acquire();
    }
    // The thread uses this object's members, so it must have left run() before they are destroyed;
    // quit() ends its event loop and wait() holds the destructor until then.
    ~DocumentServer() override
    {
        quit();
        wait();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &pathAndQuery) const { return QUrl(base() + pathAndQuery); }
    quint16 port() const { return m_port; }

    // The flag is set before the call is queued, so the pumps find it true. They run through
    // m_server because it lives on the server's thread, the one place where the sockets may be
    // used. m_releaseTakenIn is set after the last pump, so a test that sees it knows that each
    // connection known by then had its turn.
    void release()
    {
        m_released = true;
        QMetaObject::invokeMethod(m_server, [this] {
            for (const auto &pump : m_pumps)
                pump();
            m_releaseTakenIn = true;
        });
    }
    // The server's thread has sent, after release(), what it still could.
    bool releaseTakenIn() const { return m_releaseTakenIn; }
    // The server's thread appends while a test may be asking, so the copy is taken under the lock.
    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // Counts connections ended from either side: the client going away as well as the server
    // hanging up after a short body.
    int disconnects() const { return m_disconnects; }

protected:
    // The listening socket is a local of this function, so it and the sockets it hands out belong
    // to this thread, and the lambdas connected to them run here.
    void run() override
    {
        QTcpServer server;
        m_server = &server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free one, so several servers can run side by side. m_port
        // must be written before the semaphore is released, as the constructor's caller reads it
        // without a lock.
        m_port = server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
        m_ready.release();
        exec();
        // The pumps are dropped on the thread that filled the list, before the local server and
        // its sockets go out of scope.
        m_pumps.clear();
    }

private:
    // A pump stops writing once this much waits in the socket and goes on when some has drained.
    // Without the limit a document of more than 4 GiB would pile up in the process whose memory a
    // test measures. The last write may overshoot by up to a chunk: with 1 MiB chunks, just under
    // 5 MiB.
    static constexpr qint64 kHighWater = 4 * MiB;

    // Shared by the pump and the readyRead handler of one socket, and kept alive by their lambdas.
    // `sent` counts body bytes handed to the socket, without the head, and says nothing of what
    // the client has received.
    struct Connection {
        QByteArray head;
        bool answered = false;
        std::unique_ptr<QFile> file;
        qint64 available = 0; // body bytes there are to send
        qint64 sent = 0;
    };

    void serve(QTcpSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        // A pump stays in m_pumps until the thread ends, while its socket is deleted after
        // disconnecting. The guard turns null then, so a late release() does not touch a dead
        // socket.
        QPointer<QTcpSocket> guard(socket);
        auto pump = [this, guard, connection] {
            if (!guard || !connection->answered || guard->state() != QAbstractSocket::ConnectedState)
                return;
            // Sends until the body is used up, the socket holds enough or the hold is reached. It
            // is called once the head is queued, after each bytesWritten and by release(), and
            // picks up from `sent` each time.
            while (connection->sent < connection->available && guard->bytesToWrite() < kHighWater) {
                qint64 n = qMin(m_answer.chunkSize, connection->available - connection->sent);
                // The hold is exact: a chunk that would cross it is cut to fit. With holdAfter at
                // 100 and chunks of 64, the writes are 64 and 36, and the next turn returns with
                // the connection left open.
                if (m_answer.holdAfter >= 0 && !m_released) {
                    if (connection->sent >= m_answer.holdAfter)
                        return;
                    n = qMin(n, m_answer.holdAfter - connection->sent);
                }
                // The file is read on from its own position, which moves in step with `sent`, so
                // no more than one piece of it is loaded at a time. The in-memory body is cut at
                // `sent`.
                const QByteArray piece = connection->file ? connection->file->read(n) : m_answer.body.mid(connection->sent, n);
                // A read that fails or comes up empty would leave `sent` where it is, and the loop
                // would spin forever without this way out.
                if (piece.isEmpty())
                    break;
                guard->write(piece);
                connection->sent += piece.size();
            }
            // A body shorter than announced ends with the connection.
            if (connection->sent == connection->available && connection->available < announcedLength())
                guard->disconnectFromHost();
        };
        m_pumps.append(pump);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            ++m_disconnects;
            socket->deleteLater();
        });
        // A request head may arrive in several pieces, so they are gathered until the blank line
        // that ends it. Once answered, a connection gets no second answer, whatever else comes in
        // on it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, pump] {
            connection->head += socket->readAll();
            const qsizetype end = connection->head.indexOf("\r\n\r\n");
            if (connection->answered || end < 0)
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off. "GET /doc HTTP/1.1" split at the spaces gives "/doc" as item 1; value()
            // gives an empty array where a malformed line has none.
            const QList<QByteArray> lines = connection->head.left(end).split('\n');
            request.target = lines.value(0).trimmed().split(' ').value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            {
                // The request is recorded before the answer starts, so a test that has seen any of
                // the answer finds its request in the list. The lock is let go before the socket
                // is written to.
                QMutexLocker lock(&m_mutex);
                m_requests.append(request);
            }
            // The pump returns at once while this is false, so it must be set, and `available` and
            // the file with it, before pump() is called below.
            connection->answered = true;
            connection->available = m_answer.body.size();
            if (!m_answer.filePath.isEmpty()) {
                connection->file = std::make_unique<QFile>(m_answer.filePath);
                connection->available = connection->file->open(QIODevice::ReadOnly) ? connection->file->size() : 0;
            }
            const qint64 length = m_answer.announcedLength >= 0 ? m_answer.announcedLength : connection->available;
            socket->write("HTTP/1.1 " + QByteArray::number(m_answer.status) + " Paced\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(length) + "\r\n\r\n");
            pump();
        });
    }

    qint64 announcedLength() const
    {
        if (m_answer.announcedLength >= 0)
            return m_answer.announcedLength;
        return m_answer.filePath.isEmpty() ? m_answer.body.size() : QFileInfo(m_answer.filePath).size();
    }

    const Answer m_answer;
    // Released once by run() and acquired once by the constructor.
    QSemaphore m_ready;
    quint16 m_port = 0;
    QTcpServer *m_server = nullptr;
    // These atomics are written on one thread and read on the other without the mutex, which
    // guards m_requests.
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_releaseTakenIn{false};
    std::atomic<int> m_disconnects{0};
    QList<std::function<void()>> m_pumps; // the server thread's only
    mutable QMutex m_mutex;
    QList<Request> m_requests;
};

// What the stream told its delegate; reads everything waiting at every event
// unless told not to.
struct Recorder {
    // Filled in step with receivedAtEvent: entry i of both belongs to the same event. The delegate
    // holds a bare pointer to this recorder, so no event may arrive after the recorder is gone.
    QList<Event> events;
    QList<qint64> receivedAtEvent;
    QByteArray bytes;
    bool reads = true;
    qint64 chunk = 10;
    qint64 largestMemoryBacklog = 0;

    void attach(Stream &stream)
    {
        // The backlog is measured before anything is read; after the drain it would say nothing
        // about how much the stream had let pile up.
        stream.setDelegate([this](Stream *s, Event event) {
            events.append(event);
            receivedAtEvent.append(s->receivedLength());
            largestMemoryBacklog = qMax(largestMemoryBacklog, s->bytesInMemory());
            if (reads)
                drain(*s);
        });
    }
    // Reads until read() has nothing more to give, so a short piece does not end the loop: 25
    // waiting bytes with a chunk of 10 come as 10, 10 and 5, and then 0 stops it.
    void drain(Stream &stream)
    {
        QByteArray buffer(chunk, '\0');
        qint64 n;
        while ((n = stream.read(buffer.data(), chunk)) > 0)
            bytes.append(buffer.constData(), n);
    }
    bool ended() const { return events.contains(Event::EndEncountered) || events.contains(Event::ErrorOccurred); }

    // One or more byte events, each with bytes that were not there at the one
    // before, then exactly one `last` event, at the very end.
    void expectByteEventsThen(Event last, bool bytesExpected) const
    {
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), last);
        EXPECT_EQ(events.count(Event::EndEncountered) + events.count(Event::ErrorOccurred), 1);
        // Leaves out the closing event, checked above. Without `bytesExpected` byte events are
        // allowed but not demanded.
        const qsizetype byteEvents = events.size() - 1;
        if (bytesExpected) {
            EXPECT_GT(byteEvents, 0);
        }
        // The received count must rise from event to event and then stay put for the last. Counts
        // of 10, 25 and a closing 25 pass; 10, 10, 10 fails at the second event, and a closing 30
        // fails below, as 5 bytes came without being told.
        qint64 previous = 0;
        for (qsizetype i = 0; i < byteEvents; ++i) {
            EXPECT_EQ(events[i], Event::HasBytesAvailable) << "event " << i;
            EXPECT_GT(receivedAtEvent[i], previous) << "event " << i << " brought no new byte";
            previous = receivedAtEvent[i];
        }
        // The last event brings no bytes of its own.
        EXPECT_EQ(receivedAtEvent.last(), previous);
    }
};

QByteArray randomBytes(qint64 size, std::mt19937_64 &random)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills eight bytes a turn and cuts the last copy to what is left: for 25 bytes the copies
    // start at 0, 8, 16 and 24, the last of one byte. Size 0 copies nothing.
    for (qint64 i = 0; i < size; i += 8) {
        const quint64 value = random();
        std::memcpy(bytes.data() + i, &value, size_t(qMin<qint64>(8, size - i)));
    }
    return bytes;
}

// The stream's temporary files: open descriptors of this process into `folder`.
QList<int> descriptorsInto(const QString &folder)
{
    QList<int> out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // An unnamed file still shows here as a link into its folder, but one whose target cannot be
    // found. QDir lists such dangling links under System, so the Files filter alone would miss
    // them.
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        // The slash keeps out folders that merely begin alike: "/home/tmp2/x" is not in
        // "/home/tmp".
        if (target.startsWith(folder + QLatin1Char('/')))
            out.append(name.toInt());
    }
    return out;
}

// One turn of the event loop: whatever was posted before it has been delivered.
bool deliverPosted()
{
    return testwait::waitPast(0);
}

// The kernel gives the figure in units of 1024 bytes: "VmRSS: 12345 kB" becomes 12345 * 1024 =
// 12,641,280. Without the file or the line the answer is 0.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * KiB;
    }
    return 0;
}

} // namespace

// Gives each test a temporary directory of its own under HOME in place of the system's, so that a
// stream file straying there can be noticed. HOME must therefore be a test's home already when the
// tests start. TMPDIR belongs to the whole process and is put back afterwards.
class DocumentInputStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = qEnvironmentVariable("HOME");
        // The stream's temporary files go to the user's private folder, which
        // the test's home holds; the system's shared one must stay untouched.
        m_oldTemp = qgetenv("TMPDIR");
        // An unset variable and one set to nothing are restored differently, which the saved value
        // alone would not make plain.
        m_hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        sharedTempFolder = home + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(sharedTempFolder));
        qputenv("TMPDIR", sharedTempFolder.toLocal8Bit());
        ASSERT_EQ(QDir::tempPath(), sharedTempFolder);
        tempFolder = Places::temporaryDirPath();
        ASSERT_TRUE(tempFolder.startsWith(home + QLatin1Char('/'))) << tempFolder.toStdString();
    }
    void TearDown() override
    {
        if (m_hadTemp)
            qputenv("TMPDIR", m_oldTemp);
        else
            qunsetenv("TMPDIR");
    }

    static bool spinUntil(const std::function<bool()> &done, int msec = 20000) { return testwait::waitFor(done, msec); }

    QString home;
    QString tempFolder;
    QString sharedTempFolder;

private:
    QByteArray m_oldTemp;
    bool m_hadTemp = false;
};

// Holds the body back entirely, so the stream is open and answered but has no data. A read must
// then give 0 without an event, and the same 0 after the last byte must not be taken for the end;
// that is told by the event.
TEST_F(DocumentInputStreamTest, ReadAnswersOnlyWhatArrivedAndTheEndBringsOnlyItsEvent)
{
    const QByteArray body = "0123456789abcdefghijKLMNO";
    DocumentServer server(DocumentServer::Answer::bytes(body).heldAfter(0));
    ASSERT_NE(server.port(), 0);
    Stream stream(server.url(QStringLiteral("/doc")));
    Recorder recorder;
    // The test does its own reading, so the delegate must leave the bytes alone.
    recorder.reads = false;
    recorder.attach(stream);
    EXPECT_EQ(stream.streamStatus(), Status::NotOpen);
    EXPECT_EQ(stream.totalLength(), -1);

    stream.open();
    EXPECT_EQ(stream.streamStatus(), Status::Open);
    char buffer[16];
    EXPECT_EQ(stream.read(buffer, 10), 0);
    // The answer's head is there, no byte of the body: still nothing to read.
    // The head went out before another download is asked for, so once that
    // one has ended, the client has read the head too.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    {
        // This server and stream live in an inner block and are gone before the first server is
        // released, so nothing of theirs mixes with the events checked later.
        DocumentServer other(DocumentServer::Answer::bytes("another document"));
        Stream later(other.url(QStringLiteral("/other")));
        Recorder laterRecorder;
        laterRecorder.attach(later);
        later.open();
        ASSERT_TRUE(spinUntil([&] { return laterRecorder.ended(); }));
        ASSERT_EQ(laterRecorder.bytes, "another document");
    }
    ASSERT_TRUE(deliverPosted());
    EXPECT_EQ(stream.read(buffer, 10), 0);
    EXPECT_TRUE(recorder.events.isEmpty());

    server.release();
    ASSERT_TRUE(spinUntil([&] { return stream.receivedLength() == body.size(); }));
    // Both calls are expected to answer false even now, with all 25 bytes waiting; the bytes are
    // got with read().
    EXPECT_FALSE(stream.hasBytesAvailable());
    const char *direct = nullptr;
    qint64 directLength = 0;
    EXPECT_FALSE(stream.getBuffer(&direct, &directLength));
    QByteArray read;
    // The 25 bytes come out as two full reads, a short one and then nothing.
    for (const qint64 expected : {10, 10, 5, 0}) {
        const qint64 n = stream.read(buffer, 10);
        EXPECT_EQ(n, expected);
        if (n > 0) {
            read.append(buffer, n);
        }
    }
    EXPECT_EQ(read, body);

    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }));
    recorder.expectByteEventsThen(Event::EndEncountered, true);
    EXPECT_EQ(stream.read(buffer, 10), 0);
    EXPECT_EQ(stream.totalLength(), body.size());
    // Reaching the end leaves the stream open; the status does not follow the end event.
    EXPECT_EQ(stream.streamStatus(), Status::Open);
    EXPECT_EQ(stream.readLength(), body.size());
}

TEST_F(DocumentInputStreamTest, EveryByteArrivesInOrderWithTheEventsInOrder)
{
    std::mt19937_64 random(7);
    struct Case {
        const char *name;
        qint64 size;
        qint64 serverChunk;
        qint64 readChunk;
    };
    // The pairs of sizes make reads and arrivals fall out of step. When exactly 1,000 bytes wait,
    // reads of 7 take 142 full pieces and one of 6. The empty document must bring its end event
    // alone, with a total length of 0 and not the -1 of an unknown length.
    const Case cases[] = {
        {"one small piece", 25, 25, 10},
        {"many small pieces, tiny reads", 200000, 1000, 7},
        {"pieces larger than a read", 5 * MiB, 64 * KiB, 100000},
        {"an empty document", 0, 1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = randomBytes(c.size, random);
        DocumentServer server(DocumentServer::Answer::bytes(body).inChunksOf(c.serverChunk));
        Stream stream(server.url(QStringLiteral("/doc")));
        Recorder recorder;
        recorder.chunk = c.readChunk;
        recorder.attach(stream);
        stream.open();
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }));
        recorder.expectByteEventsThen(Event::EndEncountered, c.size > 0);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of
        // content.
        EXPECT_TRUE(recorder.bytes == body) << recorder.bytes.size() << " of " << body.size() << " bytes";
        EXPECT_EQ(stream.totalLength(), c.size);
        EXPECT_EQ(stream.streamStatus(), Status::Open);
        EXPECT_TRUE(stream.streamError().isNull());
    }
}

TEST_F(DocumentInputStreamTest, AFailureIsToldOnceAndKeepsTheBytesThatArrived)
{
    const quint16 closedPort = testnet::closedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    struct Case {
        const char *name;
        DocumentServer::Answer answer;
        bool useServer;
        QString domain;
        qint64 code;
        QString inDescription;
        qint64 bytesArriving;
    };
    // The 404 answer's text must turn up in the error's description and not among the bytes read,
    // hence 0 arriving. The short body must deliver its 50 bytes before the error. The refused
    // connection has no answer at all.
    const Case cases[] = {
        {"not found", DocumentServer::Answer::bytes("No such document\nat all", 404), true, kGDataServiceErrorDomain, 404, QStringLiteral("No such document"), 0},
        {"body cut short", DocumentServer::Answer::bytes(QByteArray(50, 'c')).announcing(100), true, NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
            QString(), 50},
        {"connection refused", {}, false, NSURLErrorDomain, QCURLErrorCannotConnectToHost, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Started for the refused case too, where the address below leads to the closed port and
        // this server is not asked.
        DocumentServer server(c.answer);
        const QUrl url = c.useServer ? server.url(QStringLiteral("/doc")) : QUrl(QStringLiteral("http://127.0.0.1:%1/doc").arg(closedPort));
        Stream stream(url);
        Recorder recorder;
        recorder.attach(stream);
        stream.open();
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }));
        // The failure stopped the download, so no callback of it follows; a
        // second telling could only be one queued on the way out.
        ASSERT_TRUE(deliverPosted());
        recorder.expectByteEventsThen(Event::ErrorOccurred, c.bytesArriving > 0);
        EXPECT_EQ(stream.streamStatus(), Status::Error);
        EXPECT_EQ(stream.streamError().domain(), c.domain);
        EXPECT_EQ(stream.streamError().code(), c.code);
        EXPECT_TRUE(stream.streamError().localizedDescription().contains(c.inDescription)) << stream.streamError().localizedDescription().toStdString();
        // What arrived before the failure was handed out, and never the error's body.
        EXPECT_EQ(recorder.bytes, c.answer.body.left(c.bytesArriving));
        // After the failure a read gives 0, not a negative number; the failure is told by the
        // status and the event.
        char buffer[8];
        EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);
    }
}

TEST_F(DocumentInputStreamTest, CloseAndDestructionStopTheDownloadAndLetTheBytesGo)
{
    std::mt19937_64 random(11);
    const QByteArray body = randomBytes(4 * MiB, random);
    // The stream is stopped with 256 KiB of 4 MiB received, so the server still has plenty to send
    // when it is released. That makes the later check for silence mean something.
    const qint64 held = 256 * KiB;
    enum class How { Close, CloseInsideTheDelegate, Destroy };
    const std::pair<const char *, How> cases[] = {
        {"close", How::Close},
        {"close from the delegate", How::CloseInsideTheDelegate},
        {"destroy", How::Destroy},
    };
    for (const auto &[name, how] : cases) {
        SCOPED_TRACE(name);
        DocumentServer server(DocumentServer::Answer::bytes(body).heldAfter(held).inChunksOf(64 * KiB));
        // Held by pointer so that one case can destroy it; the checks at the end of the loop run
        // where it still exists.
        auto stream = std::make_unique<Stream>(server.url(QStringLiteral("/doc")));
        // Every byte waits in the temporary file, which must go with the stream.
        stream->setSpillThreshold(1);
        int events = 0;
        // Closing from here happens while the stream is in the middle of telling the delegate, so
        // the stream has to get through its own close() before that call returns.
        stream->setDelegate([&events, how](Stream *s, Event) {
            ++events;
            if (how == How::CloseInsideTheDelegate)
                s->close();
        });
        stream->open();
        // A close at the first event may come before all of the held bytes are in, so the exact
        // counts are checked in the other two cases, which wait for them.
        if (how == How::CloseInsideTheDelegate) {
            ASSERT_TRUE(spinUntil([&] { return events > 0; }));
        } else {
            ASSERT_TRUE(spinUntil([&] { return stream->receivedLength() == held; }));
            EXPECT_EQ(stream->bytesInTemporaryFile(), held);
            EXPECT_EQ(descriptorsInto(tempFolder).size(), 1);
            if (how == How::Close)
                stream->close();
            else
                stream.reset();
        }
        // Checked without another turn of the event loop: the file must be gone by the time
        // close() or the destructor returns.
        EXPECT_TRUE(descriptorsInto(tempFolder).isEmpty());
        EXPECT_TRUE(QDir(tempFolder).isEmpty());
        // The client went away; what the server sends from now on reaches no one.
        ASSERT_TRUE(spinUntil([&] { return server.disconnects() == 1; }));
        // The count is taken before the release and compared after the server's pumps have run and
        // this thread's posted events are delivered. An event from a callback left behind would
        // raise it.
        const int eventsAtClose = events;
        server.release();
        ASSERT_TRUE(spinUntil([&] { return server.releaseTakenIn(); }));
        ASSERT_TRUE(deliverPosted());
        EXPECT_EQ(events, eventsAtClose);
        if (stream) {
            // A read on the closed stream must give nothing and leave the received count as it is.
            const qint64 received = stream->receivedLength();
            EXPECT_EQ(stream->streamStatus(), Status::Closed);
            char buffer[64];
            EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
            EXPECT_EQ(stream->bytesInMemory() + stream->bytesInTemporaryFile(), 0);
            EXPECT_EQ(stream->receivedLength(), received);
        }
    }
}

TEST_F(DocumentInputStreamTest, TheServiceCredentialsGoOnlyToTheConfiguredServer)
{
    const QByteArray body = "the document's bytes";
    const quint16 closedPort = testnet::closedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    struct Case {
        const char *name;
        bool withService;
        bool serverConfigured;
        QByteArray authorization; // empty: none sent
        bool refused;
    };
    const Case cases[] = {
        {"service on the configured server", true, true, "GoogleLogin auth=token-for-alice", false},
        {"no service", false, false, QByteArray(), false},
        {"service, another server", true, false, QByteArray(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentServer server(DocumentServer::Answer::bytes(body));
        pointPrivateServersAt(c.serverConfigured ? server.base() : QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        GDataServiceGoogleDocs service;
        service.setAuthToken(QStringLiteral("token-for-alice"));
        Stream stream(server.url(QStringLiteral("/feeds/download/file/Export?id=abc&exportFormat=txt")));
        if (c.withService)
            stream.setDocsService(&service);
        EXPECT_EQ(stream.docsService(), c.withService ? &service : nullptr);
        Recorder recorder;
        recorder.attach(stream);
        stream.open();
        ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }));
        if (c.refused) {
            // The whole list is compared: a refusal is a single error event, with no byte event
            // before it.
            EXPECT_EQ(recorder.events, QList<Event>{Event::ErrorOccurred});
            EXPECT_EQ(stream.streamStatus(), Status::Error);
            EXPECT_EQ(stream.streamError().domain(), kGDataServiceErrorDomain);
            EXPECT_EQ(stream.streamError().code(), kGDataRefusedAddressError);
            // Nothing went out: a request the client sends after it is the
            // first and only one the server gets.
            Stream after(server.url(QStringLiteral("/after")));
            Recorder afterRecorder;
            afterRecorder.attach(after);
            after.open();
            ASSERT_TRUE(spinUntil([&] { return afterRecorder.ended(); }));
            const QList<DocumentServer::Request> requests = server.requests();
            // Had the refused request gone out, there would be two entries here, with the first
            // not "/after".
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].target, "/after");
            continue;
        }
        EXPECT_EQ(recorder.bytes, body);
        const QList<DocumentServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        // The query must arrive whole, with its question mark and ampersand. The version header
        // goes with the service, as the authorization does, and is absent without one.
        EXPECT_EQ(requests[0].target, "/feeds/download/file/Export?id=abc&exportFormat=txt");
        EXPECT_EQ(requests[0].header("Authorization"), c.authorization);
        EXPECT_EQ(requests[0].header("GData-Version"), c.withService ? QByteArray("3.0") : QByteArray());
    }
}

TEST_F(DocumentInputStreamTest, AReaderThatFallsBehindCostsDiskNotMemoryAndGetsEveryByte)
{
    std::mt19937_64 random(std::random_device{}());
    const QByteArray body = randomBytes(64 * MiB, random);
    const QString path = home + QStringLiteral("/document.bin");
    {
        // The inner block closes the file, and so flushes it, before the server opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(body), body.size());
    }
    DocumentServer server(DocumentServer::Answer::file(path));
    Stream stream(server.url(QStringLiteral("/doc")));
    // With 64 MiB arriving and nobody reading, at most 1 MiB may stay in memory, so at least 63
    // MiB must be in the temporary file by the end.
    const qint64 threshold = 1 * MiB;
    stream.setSpillThreshold(threshold);
    Recorder recorder;
    recorder.reads = false;
    recorder.attach(stream);
    stream.open();
    ASSERT_TRUE(spinUntil([&] { return recorder.ended(); }));
    recorder.expectByteEventsThen(Event::EndEncountered, true);
    EXPECT_LE(recorder.largestMemoryBacklog, threshold);
    EXPECT_EQ(stream.bytesInMemory() + stream.bytesInTemporaryFile(), body.size());
    EXPECT_GE(stream.bytesInTemporaryFile(), body.size() - threshold);

    // One unnamed file in the private temporary folder holds the backlog.
    const QList<int> spill = descriptorsInto(tempFolder);
    ASSERT_EQ(spill.size(), 1);
    EXPECT_TRUE(QDir(tempFolder).isEmpty());
    // Neither the group nor others may have any permission on the folder.
    EXPECT_EQ(QFileInfo(tempFolder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther
                                                     | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
    EXPECT_TRUE(descriptorsInto(sharedTempFolder).isEmpty());
    EXPECT_TRUE(QDir(sharedTempFolder).isEmpty());
    // st_blocks counts units of 512 bytes whatever the file system's block size, and shows the
    // disk really in use, where the file's size would still include ranges given back. It asks
    // through the stream's own descriptor, so it works while the stream keeps that open.
    auto allocated = [&] {
        struct stat info {};
        return ::fstat(spill[0], &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
    };
    EXPECT_GE(allocated(), body.size() - threshold);

    // Reads in random sizes; the disk already read back is given back.
    QByteArray read;
    std::vector<char> buffer(2 * MiB);
    std::uniform_int_distribution<qint64> size(1, qint64(buffer.size()));
    // A read adds at most 2 MiB, so the loop stops somewhere from 48 MiB to just under 50 MiB. A
    // read of 0 with a backlog waiting would be a failure.
    while (read.size() < 48 * MiB) {
        const qint64 n = stream.read(buffer.data(), size(random));
        ASSERT_GT(n, 0);
        read.append(buffer.data(), n);
    }
    // With 48 MiB read, 16 MiB remain and 24 MiB is the limit; the 8 MiB of slack allow for space
    // given back in larger steps. A file that kept everything would still hold at least 63 MiB.
    EXPECT_LT(allocated(), body.size() - read.size() + 8 * MiB);
    qint64 n;
    while ((n = stream.read(buffer.data(), size(random))) > 0)
        read.append(buffer.data(), n);
    EXPECT_EQ(read.size(), body.size());
    EXPECT_TRUE(read == body);
    // The stream is still open here, so the space went back through reading, not through closing.
    EXPECT_EQ(allocated(), 0);

    stream.close();
    EXPECT_TRUE(descriptorsInto(tempFolder).isEmpty());
}

TEST_F(DocumentInputStreamTest, ATemporaryFileThatFailsFailsTheStreamWithoutLosingAByteSilently)
{
    std::mt19937_64 random(5);
    const QByteArray body = randomBytes(4 * MiB, random);
    const qint64 threshold = 64 * KiB;
    enum class Fault { NoFolder, PlantedLink, FileCannotGrow };
    struct Case {
        const char *name;
        Fault fault;
        QString inDescription;
    };
    const Case cases[] = {
        {"the private temporary folder is a plain file", Fault::NoFolder, QStringLiteral("cannot be made")},
        {"a link to another folder is planted as the private folder", Fault::PlantedLink, QStringLiteral("cannot be made")},
        {"the file cannot grow", Fault::FileCannotGrow, QStringLiteral("cannot be written")},
    };
    // Where the planted link leads. It must stay empty, as following the link would put the
    // document into a folder someone else chose.
    const QString elsewhere = home + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentServer server(DocumentServer::Answer::bytes(body).inChunksOf(64 * KiB));
        Stream stream(server.url(QStringLiteral("/doc")));
        stream.setSpillThreshold(threshold);
        Recorder recorder;
        recorder.reads = false;
        recorder.attach(stream);

        // The limit and the signal handler belong to the whole process, so both are saved. Writing
        // past the limit raises SIGXFSZ, which kills the process by default; with the signal
        // ignored the write fails with an error instead, which is what the stream has to handle.
        rlimit oldLimit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The folder must be out of the way before a plain file or a link can take its name.
        ASSERT_TRUE(QDir(tempFolder).removeRecursively());
        switch (c.fault) {
        case Fault::FileCannotGrow: {
            rlimit limit = oldLimit;
            // Lowering the soft limit alone lets the old value be put back without privileges. The
            // 4 MiB body cannot fit into 64 KiB of memory and a file of 1 MiB, so the failure is
            // certain to come.
            limit.rlim_cur = rlim_t(1 * MiB);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            break;
        }
        case Fault::NoFolder: {
            QFile file(tempFolder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            break;
        }
        case Fault::PlantedLink:
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(tempFolder).constData()), 0);
            break;
        }
        stream.open();
        // The result is kept and asserted after the clean-up: a failed ASSERT returns at once and
        // would leave the limit and the ignored signal to the tests that follow.
        const bool ended = spinUntil([&] { return recorder.ended(); });
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        // Removes the plain file or the link itself, not the link's target, so that the next case
        // finds the name free. Where a real folder stands there, this call leaves it.
        QFile::remove(tempFolder);
        ASSERT_TRUE(ended);
        // Nothing of the document went anywhere else.
        EXPECT_TRUE(descriptorsInto(elsewhere).isEmpty());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        EXPECT_TRUE(QDir(sharedTempFolder).isEmpty());

        // Byte events may or may not have come before the fault, so none are demanded.
        recorder.expectByteEventsThen(Event::ErrorOccurred, false);
        EXPECT_EQ(stream.streamStatus(), Status::Error);
        EXPECT_EQ(stream.streamError().domain(), NSCocoaErrorDomain);
        EXPECT_TRUE(stream.streamError().localizedDescription().contains(c.inDescription)) << stream.streamError().localizedDescription().toStdString();
        // The download stopped; what was kept reads back as the document's start.
        ASSERT_TRUE(spinUntil([&] { return server.disconnects() == 1; }));
        // The delegate did not read, so the bytes kept before the fault are still in the stream
        // and can be read after the error. They must be an unbroken start of the document and as
        // many as the stream counts as received: a byte it could not keep must not be counted.
        recorder.drain(stream);
        EXPECT_LT(recorder.bytes.size(), body.size());
        EXPECT_TRUE(recorder.bytes == body.left(recorder.bytes.size()));
        EXPECT_EQ(recorder.bytes.size(), stream.receivedLength());
    }
}

// A sparse file a little over 4 GiB with random blocks at random places, a few
// past 4 GiB and one across it, read in random sizes by a reader that now and
// then falls behind: every byte as in the file, the counts past 32 bits, and
// memory far below the file's size.
TEST_F(DocumentInputStreamTest, ReadsPast4GiBMatchTheFileWithMemoryBounded)
{
    // The trace prints the seed when a check fails. Putting it in here brings the same markers
    // back, as they are drawn before the download; the sizes of the reads also depend on how the
    // events fall.
    const quint64 seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    // That is 4,298,125,369 bytes. A count cut to 32 bits would come out as 3,158,073.
    const qint64 fileSize = 4 * GiB + 3 * MiB + 12345;
    struct Marker {
        qint64 offset;
        QByteArray bytes;
    };
    std::vector<Marker> markers;
    // The offset is first pulled back so that the block fits in the file. A block overlapping an
    // earlier one is dropped, since check() relies on markers that do not overlap: beside one
    // covering 0 to 99, a block at 100 stays and one at 99 goes. The number of markers can
    // therefore vary.
    auto addMarker = [&](qint64 offset, qint64 length) {
        offset = qBound<qint64>(0, offset, fileSize - length);
        for (const Marker &m : markers) {
            if (offset < m.offset + m.bytes.size() && m.offset < offset + length)
                return;
        }
        markers.push_back({offset, randomBytes(length, random)});
    };
    std::uniform_int_distribution<qint64> length(1, 8192);
    // Covers the 100 bytes before 4 GiB and 3,996 after it. The next two sit at the very end and
    // the very start, where a lost tail or a shifted beginning would show.
    addMarker(4 * GiB - 100, 4096);
    addMarker(fileSize - 777, 777);
    addMarker(0, length(random));
    for (int i = 0; i < 8; ++i)
        addMarker(std::uniform_int_distribution<qint64>(0, fileSize - 1)(random), length(random));
    for (int i = 0; i < 6; ++i)
        addMarker(std::uniform_int_distribution<qint64>(4 * GiB, fileSize - 1)(random), length(random));
    // check() walks the markers with an index that moves forward, which needs them in order of
    // offset.
    std::sort(markers.begin(), markers.end(), [](const Marker &a, const Marker &b) { return a.offset < b.offset; });

    const QString path = home + QStringLiteral("/sparse.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Setting the size leaves a hole that reads as zeros, so that just the markers have to be
        // written.
        ASSERT_TRUE(file.resize(fileSize));
        for (const Marker &m : markers) {
            ASSERT_TRUE(file.seek(m.offset));
            ASSERT_EQ(file.write(m.bytes), m.bytes.size());
        }
    }

    // Checks a piece read at `position` against the markers and the zeros between them.
    static const std::vector<char> zeros(4 * MiB, 0);
    // Moves forward and not back, so pieces must be handed to check() in order and without gaps.
    size_t nextMarker = 0;
    qint64 firstWrongOffset = -1;
    auto check = [&](qint64 position, const char *data, qint64 n) {
        const qint64 end = position + n;
        // Splits the piece where markers begin and end. With a marker at 100 of 50 bytes, a piece
        // from 80 to 200 is compared as zeros up to 100, as the marker up to 150 and as zeros
        // again, if no other marker follows by 200. The loop ends at the first stretch that
        // differs, and later pieces are not compared.
        while (position < end && firstWrongOffset < 0) {
            while (nextMarker < markers.size() && markers[nextMarker].offset + markers[nextMarker].bytes.size() <= position)
                ++nextMarker;
            const Marker *m = nextMarker < markers.size() ? &markers[nextMarker] : nullptr;
            qint64 until;
            bool right;
            if (m && m->offset <= position) {
                until = qMin(end, m->offset + m->bytes.size());
                right = std::memcmp(data, m->bytes.constData() + (position - m->offset), size_t(until - position)) == 0;
            } else {
                // A stretch of zeros cannot be longer than the piece, and the read buffer is as
                // large as `zeros`, so the comparison stays within both.
                until = qMin(end, m ? m->offset : end);
                right = std::memcmp(data, zeros.data(), size_t(until - position)) == 0;
            }
            // Records where the differing stretch starts, which may lie before the first wrong
            // byte.
            if (!right)
                firstWrongOffset = position;
            data += until - position;
            position = until;
        }
    };

    DocumentServer server(DocumentServer::Answer::file(path).inChunksOf(1 * MiB));
    Stream stream(server.url(QStringLiteral("/sparse")));
    const qint64 threshold = 2 * MiB;
    stream.setSpillThreshold(threshold);

    // Stalls for a while past these points, so bytes wait in the file there too.
    const qint64 stalls[] = {1 * GiB, 4 * GiB - 16 * MiB, 4 * GiB + 1 * MiB};
    // From 1 GiB on, the delegate reads nothing until 24 MiB past that point have arrived, far
    // over the 2 MiB allowed in memory. The stall that starts 16 MiB before 4 GiB would last to 4
    // GiB + 8 MiB, which is past the file's end, so it holds until the end event and leaves a
    // backlog across the 4 GiB mark.
    const qint64 stallLength = 24 * MiB;
    std::vector<char> buffer(zeros.size());
    // Drawing the exponent makes small and large reads equally common: sizes run from 1 byte to
    // just under 2^22, the buffer's 4 MiB.
    std::uniform_real_distribution<double> logSize(0, 22);
    std::bernoulli_distribution skip(0.25);
    qint64 position = 0;
    qint64 largestMemoryBacklog = 0;
    qint64 largestFileBacklog = 0;
    qint64 largestFileBacklogPast4GiB = 0;
    // Taken after the markers and buffers are set up, so the growth measured below comes from the
    // transfer, the server in this same process included.
    qint64 residentAtStart = residentBytes();
    qint64 largestResident = residentAtStart;
    int events = 0;
    bool ended = false;
    bool failed = false;
    stream.setDelegate([&](Stream *s, Event event) {
        ++events;
        ended = event == Event::EndEncountered;
        failed = event == Event::ErrorOccurred;
        largestMemoryBacklog = qMax(largestMemoryBacklog, s->bytesInMemory());
        largestFileBacklog = qMax(largestFileBacklog, s->bytesInTemporaryFile());
        if (s->receivedLength() > 4 * GiB)
            largestFileBacklogPast4GiB = qMax(largestFileBacklogPast4GiB, s->bytesInTemporaryFile());
        // Reading and parsing the status file at each event would slow the transfer, so memory is
        // sampled at every 64th.
        if (events % 64 == 0)
            largestResident = qMax(largestResident, residentBytes());
        // No event follows the end, so stalls and skips do not apply to it: whatever still waits
        // has to be read now.
        if (!ended) {
            for (const qint64 stall : stalls) {
                if (position >= stall && s->receivedLength() < stall + stallLength)
                    return;
            }
            if (skip(random))
                return;
        }
        qint64 n;
        // The exponent is not below 0, so the size is at least 1. A request for 0 bytes would look
        // like an empty stream and end the loop too soon.
        while ((n = s->read(buffer.data(), qint64(std::exp2(logSize(random))))) > 0) {
            check(position, buffer.data(), n);
            position += n;
        }
    });
    QElapsedTimer timer;
    timer.start();
    stream.open();
    ASSERT_TRUE(spinUntil([&] { return ended || failed; }, 250000)) << position << " bytes read";
    std::cout << "[          ] " << fileSize << " bytes in " << timer.elapsed() << " ms" << std::endl;
    ASSERT_FALSE(failed) << stream.streamError().localizedDescription().toStdString();

    EXPECT_EQ(firstWrongOffset, -1);
    EXPECT_EQ(position, fileSize);
    EXPECT_EQ(stream.receivedLength(), fileSize);
    EXPECT_EQ(stream.readLength(), fileSize);
    EXPECT_EQ(stream.totalLength(), fileSize);
    EXPECT_LE(largestMemoryBacklog, threshold);
    // Shows that bytes did wait in the temporary file after the received count had passed 4 GiB;
    // otherwise the comparison would not have covered that path.
    EXPECT_GT(largestFileBacklogPast4GiB, 0);
    // Both limits are generous next to the 24 MiB stalls, to allow for uneven timing, yet a small
    // part of the document's 4 GiB.
    EXPECT_LT(largestFileBacklog, 256 * MiB);
    EXPECT_LT(largestResident - residentAtStart, 256 * MiB);
}
