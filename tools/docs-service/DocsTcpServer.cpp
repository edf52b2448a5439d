#include "docs-service/DocsTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

#include <memory>

namespace {
const char *const closeAfterProperty = "docsCloseAfterAnswer";  // one '1' or '0' a request, oldest first

int idleMilliseconds = 60 * 1000;
int connectionCap = 0;  // 0: not yet chosen

int defaultConnectionCap()
{
    // Leaves room for the store's files and the listening socket.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1024 + 64)
        return std::max(8, int(limit.rlim_cur) - 64);
    return 1024;
}

// Follows the requests on one connection just far enough to tell a header
// from a body: header bytes until an empty line, then Content-Length bytes.
struct RequestWatch {
    QByteArray header;
    qint64 bodyLeft = 0;
    // Bytes at the front of the socket's read buffer already followed: the
    // HTTP server takes one request at a time and leaves what follows it
    // unread, so a later read sees those bytes again.
    qint64 followed = 0;
    bool refused = false;  // answered and closing: whatever else arrives is dropped unread
};

// What the guard needs of one request's header.
struct RequestHead {
    qint64 length = 0;         // body bytes announced
    bool unannounced = false;  // a body of no stated length (Transfer-Encoding)
    bool malformedLength = false;
    bool closeAfter = false;  // HTTP/1.0 without keep-alive
};

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

RequestHead readHead(const QByteArray &header)
{
    RequestHead head;
    bool requestLineSeen = false;
    bool keepAlive = false;
    bool http10 = false;
    int lengths = 0;
    for (const QByteArray &line : header.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!requestLineSeen) {
            if (trimmed.isEmpty())
                continue;  // blank lines before a request are allowed
            requestLineSeen = true;
            http10 = trimmed.endsWith(" HTTP/1.0");
            continue;
        }
        const QByteArray lower = trimmed.toLower();
        if (lower.startsWith("transfer-encoding:")) {
            head.unannounced = true;
        } else if (lower.startsWith("content-length:")) {
            // One plain decimal number: no sign, no list, no second header.
            const QByteArray value = lower.mid(15).trimmed();
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!allDigits(value) || ++lengths > 1)
                head.malformedLength = true;
            else
                head.length = ok ? length : DocsTcpServer::bodyLimit + 1;  // more digits than a number holds
        } else if (lower.startsWith("connection:")) {
            for (const QByteArray &option : lower.mid(11).split(','))
                keepAlive = keepAlive || option.trimmed() == "keep-alive";
        }
    }
    head.closeAfter = http10 && !keepAlive;
    return head;
}

// Where a request's header ends: at its first empty line, which HTTP parsers
// take ended by CR LF or by a bare LF. -1 while it has not come; `terminator`
// is the length of the line break and empty line.
qsizetype headerEnd(const QByteArray &buffer, qsizetype *terminator)
{
    for (qsizetype at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n', at + 1)) {
        qsizetype next = at + 1;
        if (next < buffer.size() && buffer[next] == '\r')
            ++next;
        if (next < buffer.size() && buffer[next] == '\n') {
            const qsizetype start = at > 0 && buffer[at - 1] == '\r' ? at - 1 : at;
            *terminator = next + 1 - start;
            return start;
        }
    }
    return -1;
}

// Answers and closes. The bytes are taken out of the socket first, so the
// HTTP server (which reads after this guard) never sees the refused request.
// A plain-text answer after which the connection closes.
QByteArray closingAnswer(const QByteArray &status, const QByteArray &reason)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: "
        + QByteArray::number(reason.size() + 1) + "\r\nConnection: close\r\n\r\n" + reason + '\n';
}

void refuse(QTcpSocket *socket, RequestWatch &watch, const QByteArray &status, const QByteArray &reason)
{
    watch.refused = true;
    socket->readAll();
    watch.followed = 0;
    socket->write(closingAnswer(status, reason));
    socket->disconnectFromHost();
}
} // namespace

DocsTcpServer::DocsTcpServer(QObject *parent) : QTcpServer(parent)
{
    // Out of descriptors, the server stops taking connections: it tries again
    // shortly rather than staying deaf.
    connect(this, &QTcpServer::acceptError, this, [this] {
        pauseAccepting();
        QTimer::singleShot(200, this, [this] { resumeAccepting(); });
    });
}

int DocsTcpServer::idleTimeout()
{
    return idleMilliseconds;
}

void DocsTcpServer::setIdleTimeout(int milliseconds)
{
    idleMilliseconds = std::max(1, milliseconds);
}

int DocsTcpServer::connectionLimit()
{
    if (connectionCap <= 0)
        connectionCap = defaultConnectionCap();
    return connectionCap;
}

void DocsTcpServer::setConnectionLimit(int connections)
{
    connectionCap = std::max(1, connections);
}

bool DocsTcpServer::takeCloseAfterAnswer(QTcpSocket *socket)
{
    if (!socket)
        return false;
    QByteArray pending = socket->property(closeAfterProperty).toByteArray();
    if (pending.isEmpty())
        return false;
    const bool close = pending.front() == '1';
    pending.remove(0, 1);
    socket->setProperty(closeAfterProperty, pending);
    return close;
}

void DocsTcpServer::refuseConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Closed for good even when the client reads nothing.
    QTimer::singleShot(std::min(idleMilliseconds, 5000), socket, [socket] { socket->abort(); });
    socket->write(closingAnswer("503 Service Unavailable", "Service unavailable: too many open connections"));
    socket->disconnectFromHost();
}

void DocsTcpServer::incomingConnection(qintptr descriptor)
{
    if (m_openConnections >= connectionLimit()) {
        refuseConnection(descriptor);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++m_openConnections;
    auto counted = std::make_shared<bool>(true);
    const auto release = [this, counted] {
        if (*counted) {
            *counted = false;
            --m_openConnections;
        }
    };
    connect(socket, &QTcpSocket::disconnected, this, release);
    connect(socket, &QObject::destroyed, this, release);

    // Any byte in or out keeps the connection; a whole time-out without one closes it.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(idleMilliseconds);
    connect(idle, &QTimer::timeout, socket, [socket] {
        if (socket->bytesToWrite() > 0)
            socket->abort();  // the client has stopped reading
        else
            socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::bytesWritten, idle, qOverload<>(&QTimer::start));
    idle->start();

    auto watch = std::make_shared<RequestWatch>();
    // Connected before the HTTP server's own handler, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, watch, idle] {
        idle->start();
        if (watch->refused) {
            socket->readAll();
            return;
        }
        const qint64 available = socket->bytesAvailable();
        const qint64 arrived = available - std::min(watch->followed, available);
        watch->followed = available;
        if (watch->bodyLeft >= arrived) {
            watch->bodyLeft -= arrived;  // body bytes: counted, not copied
            return;
        }
        QByteArray fresh = socket->peek(available).mid(available - arrived);
        while (!fresh.isEmpty()) {
            if (watch->bodyLeft > 0) {
                const qint64 skipped = std::min<qint64>(watch->bodyLeft, fresh.size());
                watch->bodyLeft -= skipped;
                fresh = fresh.mid(skipped);
                continue;
            }
            watch->header += fresh;
            qsizetype skipped = 0;  // blank lines before a request
            while (skipped < watch->header.size() && (watch->header[skipped] == '\r' || watch->header[skipped] == '\n'))
                ++skipped;
            watch->header.remove(0, skipped);
            qsizetype terminator = 0;
            const qsizetype end = headerEnd(watch->header, &terminator);
            if (end > headerLimit || (end < 0 && watch->header.size() > headerLimit)) {
                refuse(socket, *watch, "431 Request Header Fields Too Large", "Request header fields too large");
                return;
            }
            if (end < 0)
                return;
            const RequestHead head = readHead(watch->header.left(end));
            fresh = watch->header.mid(end + terminator);
            watch->header.clear();
            if (head.unannounced) {
                // A body of unannounced length could grow without bound in memory.
                refuse(socket, *watch, "411 Length Required", "Length required: send the body with a Content-Length");
                return;
            }
            if (head.malformedLength) {
                refuse(socket, *watch, "400 Bad Request", "Malformed Content-Length: one decimal number of bytes is expected");
                return;
            }
            if (head.length > bodyLimit) {
                refuse(socket, *watch, "413 Request Entity Too Large", "Request entity too large: more than 256 MiB in one request");
                return;
            }
            watch->bodyLeft = head.length;
            socket->setProperty(closeAfterProperty,
                                socket->property(closeAfterProperty).toByteArray() + (head.closeAfter ? '1' : '0'));
        }
    });
    // After the HTTP server's reader: what it left unread was followed already.
    m_unfollowed.insert(socket, [socket, watch] { watch->followed = socket->bytesAvailable(); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_unfollowed.remove(socket); });
    addPendingConnection(socket);
}

void DocsTcpServer::followServerReads()
{
    // The HTTP server takes its connections (and connects its reader) when
    // told of them; connected after it, this runs once it has.
    connect(this, &QTcpServer::newConnection, this, [this] {
        for (auto it = m_unfollowed.cbegin(); it != m_unfollowed.cend(); ++it)
            connect(it.key(), &QTcpSocket::readyRead, it.key(), it.value());
        m_unfollowed.clear();
    });
}
