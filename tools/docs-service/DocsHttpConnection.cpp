/*
 * Runs one socket through a cycle of states: a head is parsed out of the buffer, the body is
 * collected in memory or in a file, and the handler gets the finished request. While the request
 * waits for its answer, incoming bytes stay in the socket. `answered` must be called once the
 * answer is out, since only it leads from waiting back to the next head. Closed is final and is
 * reached by a refusal, a closing answer or a disconnect.
 */
#include "docs-service/DocsHttpConnection.h"

#include <QDir>
#include <QMetaObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        // On platforms where char is signed, bytes from 128 up are negative and fail the first
        // test; where it is unsigned, the second catches them. The first test also keeps NUL away
        // from strchr, which would match it against the string's terminator.
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c))
            return false;
    }
    return true;
}
} // namespace

DocsHttpConnection::DocsHttpConnection(QTcpSocket *socket, DocsHttpServer::Handler handler, DocsHttpServer::BodyPlace bodyPlace)
    : QObject(socket), m_socket(socket), m_handler(std::move(handler)), m_bodyPlace(std::move(bodyPlace))
{
    connect(socket, &QTcpSocket::readyRead, this, &DocsHttpConnection::readMore);
    // Deleting the socket deletes this object too, as its child.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_state = State::Closed;
        dropBodyFile();
        m_socket->deleteLater();
    });
}

DocsHttpConnection::~DocsHttpConnection()
{
    dropBodyFile();
}

DocsHttpConnection *DocsHttpConnection::of(QTcpSocket *socket)
{
    return socket ? socket->findChild<DocsHttpConnection *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Outside the waiting state, as after a refusal, nothing changes and `closing` is handed back. The
// next read is queued because the handler may answer from inside `dispatch`: reading on directly
// could open the next request's body file, which `dispatch` would then remove on its way out.
bool DocsHttpConnection::answered(bool closing)
{
    if (m_state != State::Waiting)
        return closing;
    if (closing || m_closeAfter) {
        m_state = State::Closed;
        return true;
    }
    m_state = State::Head;
    // Whatever the client sent meanwhile is read on the next turn of the event loop.
    QMetaObject::invokeMethod(this, &DocsHttpConnection::readMore, Qt::QueuedConnection);
    return false;
}

// Loops because one read can bring several requests. A waiting or closed state ends the loop.
void DocsHttpConnection::readMore()
{
    while (m_state == State::Head || m_state == State::Body) {
        // Bytes are taken off the socket only while a request is being read.
        if (m_socket->bytesAvailable() > 0)
            m_buffer += m_socket->readAll();
        if (m_state == State::Head) {
            if (!takeHead())
                return;
        } else {
            takeBody();
            if (m_state == State::Body)
                return;
        }
    }
}

bool DocsHttpConnection::takeHead()
{
    // Empty lines before a request line are allowed.
    while (m_buffer.startsWith("\r\n"))
        m_buffer.remove(0, 2);
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > DocsHttpServer::headerLimit)
            refuse(431, QStringLiteral("Request header fields too large"));
        return false;
    }
    // The terminator may arrive in the same read as an oversized head, so the limit is checked
    // here as well.
    if (end > DocsHttpServer::headerLimit) {
        refuse(431, QStringLiteral("Request header fields too large"));
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);

    // Exactly one space may separate the parts: "GET  /x HTTP/1.1" with two splits into four and
    // gets 400.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine.at(0)) || requestLine.at(1).isEmpty()) {
        refuse(400, QStringLiteral("Malformed request line"));
        return false;
    }
    const QByteArray version = requestLine.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(505, QStringLiteral("HTTP version not supported"));
        return false;
    }
    m_request = DocsRequest::fromTarget(requestLine.at(0), requestLine.at(1));
    if (m_request.path.isEmpty()) {
        refuse(400, QStringLiteral("Malformed request target"));
        return false;
    }
    QByteArray length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or starting with one, yields an empty name, which `isToken`
        // rejects. "Host : x" fails too, for the space before the colon.
        const QByteArray name = colon > 0 ? line.left(colon).toLower() : QByteArray();
        if (!isToken(name)) {
            refuse(400, QStringLiteral("Malformed header line"));
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Repeated equal lengths pass; 5 followed by 6 is refused, as the end of the body
            // would be ambiguous.
            if (!length.isEmpty() && length != value) {
                refuse(400, QStringLiteral("Conflicting Content-Length headers"));
                return false;
            }
            length = value;
        }
        m_request.headers.insert(name, value);
    }
    if (m_request.headers.contains("transfer-encoding")) {
        refuse(501, QStringLiteral("Request bodies must have a Content-Length"));
        return false;
    }
    bool ok = true;
    const qint64 bodyLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    // The digit check is needed on top of the conversion, which accepts a sign: "+5" converts to 5
    // but is refused.
    if (!ok || bodyLength < 0 || (!length.isEmpty() && !std::all_of(length.cbegin(), length.cend(), [](char c) { return c >= '0' && c <= '9'; }))) {
        refuse(400, QStringLiteral("Malformed Content-Length"));
        return false;
    }
    const QByteArray connection = m_request.header("connection").toLower();
    // HTTP/1.1 connections stay open unless told to close, HTTP/1.0 ones close unless told to
    // stay. `answered` applies the choice.
    m_closeAfter = connection.contains("close") || (version == "HTTP/1.0" && !connection.contains("keep-alive"));
    return startBody(bodyLength);
}

bool DocsHttpConnection::startBody(qint64 length)
{
    if (length > DocsHttpServer::bodyLimit) {
        refuse(413, QStringLiteral("Request entity too large: more than %1 MiB in one request").arg(DocsHttpServer::bodyLimit >> 20));
        return false;
    }
    // `m_bodyPlace` is asked only above the threshold, with the headers already parsed. An empty
    // place means memory, under its own lower limit.
    const QString place = length > DocsHttpServer::streamThreshold ? m_bodyPlace(m_request) : QString();
    if (place.isEmpty() && length > DocsHttpServer::memoryBodyLimit) {
        refuse(413, QStringLiteral("Request entity too large: more than %1 MiB for this request").arg(DocsHttpServer::memoryBodyLimit >> 20));
        return false;
    }
    if (!place.isEmpty()) {
        QDir().mkpath(place);
        m_bodyFile = std::make_unique<QFile>(place + QStringLiteral("/body-%1").arg(QRandomGenerator::global()->generate64(), 0, 36));
        if (!m_bodyFile->open(QIODevice::WriteOnly)) {
            m_bodyFile.reset();
            refuse(500, QStringLiteral("Could not store the request body"));
            return false;
        }
        m_request.bodyFile = m_bodyFile->fileName();
    } else {
        m_request.body.reserve(length);
    }
    m_request.bodySize = length;
    m_bodyLeft = length;
    if (length > 0 && m_request.header("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // A request without a body passes through this state too: `takeBody` finds nothing left to
    // take and dispatches at once.
    m_state = State::Body;
    return true;
}

void DocsHttpConnection::takeBody()
{
    // Takes no more than the body's share: with 10 bytes due and 14 buffered, the last 4 stay as
    // the start of the next head.
    const qint64 take = std::min<qint64>(m_bodyLeft, m_buffer.size());
    if (take > 0) {
        if (m_bodyFile) {
            if (m_bodyFile->write(m_buffer.constData(), take) != take) {
                refuse(500, QStringLiteral("Could not store the request body"));
                return;
            }
        } else {
            m_request.body.append(m_buffer.constData(), take);
        }
        m_buffer.remove(0, take);
        m_bodyLeft -= take;
    }
    if (m_bodyLeft == 0)
        dispatch();
}

void DocsHttpConnection::dispatch()
{
    // Flushing first brings out a failed write of buffered bytes while the request can still be
    // answered with 500.
    if (m_bodyFile && !m_bodyFile->flush()) {
        refuse(500, QStringLiteral("Could not store the request body"));
        return;
    }
    if (m_bodyFile)
        m_bodyFile->close();
    // Set before the handler runs, since `answered` ignores calls in other states.
    m_state = State::Waiting;
    if (m_request.method == "HEAD") {
        // An answer to HEAD has no body, which the routes do not provide for.
        refuse(405, QStringLiteral("Method not allowed"));
        return;
    }
    QPointer<DocsHttpConnection> self(this);
    // Moved out so that the next head starts from an empty request.
    const DocsRequest request = std::exchange(m_request, DocsRequest());
    m_handler(request, QPointer<QTcpSocket>(m_socket));
    // The handler has taken what it keeps of a streamed body (files are moved, not copied).
    if (self)
        dropBodyFile();
}

void DocsHttpConnection::refuse(int status, const QString &reason)
{
    // Closing the state first stops `readMore` from parsing what is left in the buffer.
    // `disconnectFromHost` still sends the bytes already written before it closes.
    m_state = State::Closed;
    dropBodyFile();
    HttpReply reply = HttpReply::error(status, reason);
    reply.header("Connection", "close");
    m_socket->write(reply.serializedHead(true));
    if (m_request.method != "HEAD")
        m_socket->write(reply.body);
    m_socket->disconnectFromHost();
}

// May be called repeatedly: once the pointer is reset, further calls do nothing. If the handler
// moved the file away, there is nothing left under the old name to remove.
void DocsHttpConnection::dropBodyFile()
{
    if (!m_bodyFile)
        return;
    m_bodyFile->close();
    QFile::remove(m_bodyFile->fileName());
    m_bodyFile.reset();
}
