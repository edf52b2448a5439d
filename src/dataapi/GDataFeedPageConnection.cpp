/*
 * Fetches one page over plain HTTP and streams the answer to a delegate. start() takes a kept
 * connection or lets send() open one; readAvailable() gathers bytes in m_pending and runs
 * takeHead() and takeBody() on them until m_stage is Done. finish(), fail() and cancel() all pass
 * through end(), which sets m_cancelled, so a request gets at most one closing callback. A
 * connection that can serve again goes back to a per-thread store. Delegate callbacks may cancel
 * or delete the object, hence the checks after them.
 */
#include "dataapi/GDataFeedPageConnection.h"

#include "dataapi/GDataFileDownload.h"
#include "dataapi/GDataHTTPWire.h"
#include "foundation/QCError.h"
#include "foundation/QCURLContentDecoder.h"
#include "foundation/QCURLResponse.h"
#include "platform/Reachability.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <utility>

namespace {

// The store's key. A missing port counts as 80, so host "Example" without a port and "example"
// with port 80 both give "example:80".
QString serverOf(const QUrl &url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(80));
}

// The connections kept open between answers, by server, on one thread.
struct KeptConnections {
    // Sockets in here have no parent, so the store owns them until one is taken, closes or is
    // dropped.
    QHash<QString, QList<QTcpSocket *>> byOrigin;

    ~KeptConnections() { dropAll(); }

    void dropAll()
    {
        // The map is emptied before any socket is touched. QObject's disconnect() removes signal
        // handlers and closes nothing; without it abort() would run the handler from
        // keepConnection() on a socket about to be deleted. The delete is direct because this also
        // runs at thread exit, when no event loop may follow.
        const auto all = std::exchange(byOrigin, {});
        for (const QList<QTcpSocket *> &sockets : all) {
            for (QTcpSocket *socket : sockets) {
                socket->disconnect();
                socket->abort();
                delete socket;
            }
        }
    }

    void forget(QTcpSocket *socket)
    {
        // The socket does not carry its key, so every server's list is searched. The loop must end
        // after the erase, which invalidates the iterator.
        for (auto it = byOrigin.begin(); it != byOrigin.end(); ++it) {
            if (it->removeOne(socket)) {
                if (it->isEmpty())
                    byOrigin.erase(it);
                return;
            }
        }
    }
};

KeptConnections &keptConnections()
{
    // One store per thread, as a Qt socket may only be used in the thread it belongs to.
    thread_local KeptConnections kept;
    return kept;
}

// An open connection to the server, or null.
QTcpSocket *takeKeptConnection(const QString &origin)
{
    KeptConnections &kept = keptConnections();
    auto found = kept.byOrigin.find(origin);
    while (found != kept.byOrigin.end() && !found->isEmpty()) {
        // The most recently kept socket is tried first, as it has been idle the shortest. Its
        // handlers go next, so the store's own handler neither fires on abort() nor follows the
        // socket to its new user.
        QTcpSocket *socket = found->takeLast();
        socket->disconnect();
        // One the server closed, or that holds bytes nobody asked for, is no use.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            if (found->isEmpty())
                kept.byOrigin.erase(found);
            return socket;
        }
        socket->abort();
        socket->deleteLater();
    }
    if (found != kept.byOrigin.end())
        kept.byOrigin.erase(found);
    return nullptr;
}

void keepConnection(const QString &origin, QTcpSocket *socket)
{
    KeptConnections &kept = keptConnections();
    QList<QTcpSocket *> &sockets = kept.byOrigin[origin];
    // When the server's list is full the newcomer is closed and the older connections stay.
    if (sockets.size() >= GDataFeedPageConnection::kMostKeptConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->disconnect();
    // Without this the socket would be deleted along with the connection object that used it.
    socket->setParent(nullptr);
    sockets.append(socket);
    // A kept connection the server closes is let go at once.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket] {
        // Forgotten before the deferred deletion, so takeKeptConnection() cannot hand out a socket
        // that is about to go.
        keptConnections().forget(socket);
        socket->deleteLater();
    });
}

} // namespace

bool GDataFeedPageConnection::canHandle(const QCURLRequest &request)
{
    const QUrl &url = request.url;
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || Reachability::isReservedInvalidName(url.host()))
        return false;
    // Only requests without a body, streamed or in memory, are taken; send() writes a head and
    // nothing more.
    return !request.httpBodyStream && GDataFileDownload::canHandle(url, request.httpMethod, !request.httpBody.isEmpty());
}

GDataFeedPageConnection::GDataFeedPageConnection(const QCURLRequest &request, std::shared_ptr<QCURLConnectionDelegate> delegate,
                                                 QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_delegate(std::move(delegate))
{
    // Two separate limits: m_timeout starts again whenever bytes arrive and so measures silence,
    // while m_deadline is started once and bounds the whole request, a retry included.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(QCURLErrorTimedOut, QStringLiteral("The server sent nothing for %1 s").arg(timeoutSeconds()));
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        fail(QCURLErrorTimedOut, QStringLiteral("The request took longer than %1 s").arg(m_request.deadlineInterval));
    });
}

GDataFeedPageConnection::~GDataFeedPageConnection()
{
    // Closes the socket without telling the delegate.
    end(false);
}

void GDataFeedPageConnection::dropKeptConnections()
{
    // Reaches only the calling thread's connections.
    keptConnections().dropAll();
}

void GDataFeedPageConnection::start()
{
    // A second start(), or one after cancel(), does nothing.
    if (m_cancelled || m_stage != Stage::Idle)
        return;
    // An interval of 0 or less means no deadline. Very short ones are raised to 1 ms: 0.0005 s
    // would otherwise be cut to 0.
    if (m_request.deadlineInterval > 0)
        m_deadline.start(std::max(1, int(m_request.deadlineInterval * 1000.0)));
    m_socket = takeKeptConnection(serverOf(m_request.url));
    // Remembered for connectionEnded(), which retries only on a connection that was reused.
    m_reused = m_socket;
    send();
}

void GDataFeedPageConnection::send()
{
    const QUrl &url = m_request.url;
    // Null on a first connection and on the retry; a kept socket has no parent and is adopted
    // instead.
    if (!m_socket) {
        m_socket = new QTcpSocket(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->connectToHost(url.host(), quint16(url.port(80)));
    } else {
        m_socket->setParent(this);
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &GDataFeedPageConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &GDataFeedPageConnection::connectionEnded);
    // A close by the server can be reported both here and by disconnected(); connectionEnded()
    // ignores a report that comes after the request is over.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            connectionEnded();
        else
            fail(GDataHTTPWire::socketErrorCode(error), m_socket ? m_socket->errorString() : QString());
    });

    m_stage = Stage::Head;
    m_pending.clear();
    // On a new socket the connection is still being made; Qt holds the bytes and sends them once
    // it is open.
    m_socket->write(GDataHTTPWire::getRequestHead(url, m_request.headerFields, false));
    // Written now, not on the thread's next turn.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->flush();
    // Started here and not at the first byte, so that connecting counts against the timeout too.
    restartTimeout();
}

double GDataFeedPageConnection::timeoutSeconds() const
{
    return m_request.timeoutInterval > 0 ? m_request.timeoutInterval : QCURLRequest::DefaultTimeoutInterval;
}

void GDataFeedPageConnection::restartTimeout()
{
    m_timeout.start(std::max(1, int(timeoutSeconds() * 1000.0)));
}

void GDataFeedPageConnection::readAvailable()
{
    if (!m_socket || m_cancelled)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    // From the first byte on the request is never sent again.
    m_heardBack = true;
    restartTimeout();
    if (m_pending.isEmpty())
        m_pending = bytes;
    else
        m_pending.append(bytes);
    // Delegate callbacks run inside this loop and may delete the object, so self is tested before
    // any member is read.
    QPointer<GDataFeedPageConnection> self(this);
    while (self && !m_cancelled && !m_pending.isEmpty()) {
        const Stage before = m_stage;
        const qsizetype had = m_pending.size();
        if (m_stage == Stage::Head) {
            if (!takeHead())
                return;
        } else if (m_stage == Stage::Done) {
            // Bytes beyond the answer's end stay in m_pending, and finish() then refuses to keep
            // the connection.
            break;
        } else if (!takeBody()) {
            return;
        }
        if (!self)
            return;
        // Neither the stage nor the buffer changed, so the step lacks data, for example a chunk
        // size line whose line break has not come yet.
        if (m_stage == before && m_pending.size() == had)
            return; // waits for more bytes
    }
    if (self && !m_cancelled && m_stage == Stage::Done)
        finish();
}

bool GDataFeedPageConnection::takeHead()
{
    const qsizetype end = m_pending.indexOf("\r\n\r\n");
    // An unfinished head stays in m_pending and is searched again when more arrives, up to
    // kLongestHead.
    if (end < 0) {
        if (m_pending.size() > kLongestHead)
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has a head longer than %1 bytes").arg(kLongestHead));
        return false;
    }
    const std::optional<GDataHTTPWire::AnswerHead> answer = GDataHTTPWire::parseAnswerHead(m_pending.left(end));
    m_pending.remove(0, end + 4);
    if (!answer) {
        fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer does not start with an HTTP status"));
        return false;
    }
    const int status = answer->status;
    // An interim answer is followed by the real one.
    if (status < 200)
        return true;
    QCURLResponse response;
    response.url = m_request.url;
    response.statusCode = status;
    response.headerFields = answer->fields;
    const QByteArray contentType = response.valueForHTTPHeaderField("Content-Type");
    response.mimeType = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    const QByteArray connection = response.valueForHTTPHeaderField("Connection");
    using GDataHTTPWire::hasToken;
    // HTTP/1.1 connections stay open unless "close" is named; older ones close unless "keep-alive"
    // is.
    m_keepAlive = answer->http11 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    bool ok = false;

    const QByteArray transfer = response.valueForHTTPHeaderField("Transfer-Encoding");
    const QByteArray length = response.valueForHTTPHeaderField("Content-Length");
    // The order of these cases matters: 204 and 304 have no body whatever their fields say, and a
    // transfer encoding takes precedence over Content-Length.
    if (status == 204 || status == 304) {
        m_stage = Stage::Done;
    } else if (!transfer.isEmpty()) {
        if (!hasToken(transfer, "chunked")) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has a transfer encoding this cannot read"));
            return false;
        }
        m_stage = Stage::ChunkSize;
    } else if (!length.isEmpty()) {
        m_left = length.toLongLong(&ok);
        if (!ok || m_left < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has an invalid Content-Length"));
            return false;
        }
        response.expectedContentLength = m_left;
        m_stage = m_left > 0 ? Stage::LengthBody : Stage::Done;
    } else {
        // With no length given, only the server's close marks the end, so the connection cannot be
        // reused.
        m_keepAlive = false;
        m_stage = Stage::UntilClose;
    }
    const QByteArray encoding = response.valueForHTTPHeaderField("Content-Encoding");
    if (QCURLContentDecoder::handles(encoding)) {
        m_decoder = std::make_unique<QCURLContentDecoder>(encoding);
        // Only the packed length is known.
        response.expectedContentLength = -1;
    }
    QPointer<GDataFeedPageConnection> self(this);
    if (m_delegate && m_delegate->didReceiveResponse)
        m_delegate->didReceiveResponse(nullptr, response);
    // False tells readAvailable() to stop, since the delegate cancelled or deleted this object.
    return self && !m_cancelled;
}

bool GDataFeedPageConnection::deliverCounted(Stage afterwards)
{
    // What has come, up to what is left of the counted bytes: all of it
    // without a copy when it is no more than that.
    const qint64 n = std::min<qint64>(m_left, m_pending.size());
    // With 10 bytes left and 14 pending, 10 are delivered and 4 stay for the next stage; with only
    // 4 pending, all go out and m_left becomes 6.
    QByteArray piece = n == m_pending.size() ? std::exchange(m_pending, {}) : m_pending.left(n);
    if (!m_pending.isEmpty())
        m_pending.remove(0, n);
    m_left -= n;
    // Count and stage are settled before the delivery, after which this object may no longer
    // exist.
    if (m_left == 0)
        m_stage = afterwards;
    return deliverBody(piece);
}

bool GDataFeedPageConnection::takeBody()
{
    switch (m_stage) {
    case Stage::LengthBody:
        return deliverCounted(Stage::Done);
    case Stage::UntilClose:
        // This stage does not end by itself; connectionEnded() moves it to Done.
        return deliverBody(std::exchange(m_pending, {}));
    case Stage::ChunkSize: {
        const qsizetype lineEnd = m_pending.indexOf("\r\n");
        if (lineEnd < 0) {
            if (m_pending.size() > 1024) {
                fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
                return false;
            }
            // True with nothing consumed makes readAvailable() wait for the rest of the line.
            return true;
        }
        const qint64 size = GDataHTTPWire::chunkSize(m_pending.left(lineEnd));
        if (size < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
            return false;
        }
        m_pending.remove(0, lineEnd + 2);
        m_left = size;
        // A size line "1a" announces 26 bytes of data; size 0 marks the last chunk, after which
        // only the trailer follows.
        m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
        return true;
    }
    case Stage::ChunkData:
        return deliverCounted(Stage::ChunkEnd);
    case Stage::ChunkEnd:
        // The line break closing a chunk may arrive split, so both bytes are awaited before the
        // check.
        if (m_pending.size() < 2)
            return true;
        if (!m_pending.startsWith("\r\n")) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a chunk longer than announced"));
            return false;
        }
        m_pending.remove(0, 2);
        m_stage = Stage::ChunkSize;
        return true;
    case Stage::Trailer: {
        // Trailer fields, if any, up to the empty line.
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end < 0) {
            if (m_pending.size() > kLongestHead) {
                fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a trailer longer than %1 bytes").arg(kLongestHead));
                return false;
            }
            return true;
        }
        m_pending.remove(0, end + 2);
        // An empty line ends the answer. Any other line is a trailer field, which is dropped, and
        // the loop looks at the next one.
        if (end == 0)
            m_stage = Stage::Done;
        return true;
    }
    case Stage::Idle:
    case Stage::Head:
    case Stage::Done:
        break;
    }
    return true;
}

bool GDataFeedPageConnection::deliverBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    QPointer<GDataFeedPageConnection> self(this);
    if (!m_decoder) {
        if (m_delegate && m_delegate->didReceiveData)
            m_delegate->didReceiveData(nullptr, bytes);
        return self && !m_cancelled;
    }
    // One packed piece may yield several unpacked ones, so the check is made after each and false
    // stops the decoding.
    const bool decoded = m_decoder->decode(bytes, [this, &self](const QByteArray &piece) {
        if (m_delegate && m_delegate->didReceiveData)
            m_delegate->didReceiveData(nullptr, piece);
        return self && !m_cancelled;
    });
    // Tested before the result, so a stop by the delegate is not reported as unreadable data and
    // m_decoder is not touched after deletion.
    if (!self || m_cancelled)
        return false;
    if (!decoded) {
        fail(QCURLErrorCannotDecodeContentData, QStringLiteral("The server's answer cannot be read: %1").arg(m_decoder->error()));
        return false;
    }
    return true;
}

void GDataFeedPageConnection::connectionEnded()
{
    if (m_cancelled || m_stage == Stage::Idle || m_stage == Stage::Done)
        return;
    // A kept connection the server had closed before it read the request: once more, on a new one.
    if (m_stage == Stage::Head && m_reused && !m_heardBack) {
        // Releasing clears m_socket, which makes send() open a new connection, and clearing
        // m_reused limits this to one retry.
        releaseSocket(false);
        m_reused = false;
        send();
        return;
    }
    if (m_stage == Stage::UntilClose) {
        // Bytes still waiting in the socket belong to the body and are delivered before the close
        // is taken as its end.
        readAvailable();
        if (!m_cancelled && m_stage == Stage::UntilClose) {
            m_stage = Stage::Done;
            finish();
        }
        return;
    }
    if (m_stage == Stage::Head)
        fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The server closed the connection before it answered"));
    else
        fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The server closed the connection before the answer's end"));
}

void GDataFeedPageConnection::finish()
{
    if (m_cancelled)
        return;
    // The HTTP length can be right while the packed data stops early, so the decoder must have
    // reached its own end. A body that never began is let through.
    if (m_decoder && m_decoder->started() && !m_decoder->finished()) {
        fail(QCURLErrorCannotDecodeContentData,
             QStringLiteral("The server's answer cannot be read: its %1 body was cut short").arg(QString::fromLatin1(m_decoder->encoding())));
        return;
    }
    // The socket is released before the delegate is told, so a next request started from
    // didFinishLoading can already pick it up. Leftover bytes would be mistaken for the next
    // answer, so they rule out keeping it.
    end(m_keepAlive && m_pending.isEmpty());
    if (m_delegate && m_delegate->didFinishLoading)
        m_delegate->didFinishLoading(nullptr);
}

void GDataFeedPageConnection::fail(int code, const QString &description)
{
    if (m_cancelled)
        return;
    // Ended first, so that closing the socket or a timer cannot bring a second report.
    end(false);
    QVariantMap userInfo;
    userInfo.insert(NSLocalizedDescriptionKey, description);
    userInfo.insert(NSErrorFailingURLStringKey, m_request.url.toString());
    if (m_delegate && m_delegate->didFailWithError)
        m_delegate->didFailWithError(nullptr, QCError(NSURLErrorDomain, code, userInfo));
}

void GDataFeedPageConnection::cancel()
{
    // The delegate hears nothing more, not even an error.
    end(false);
}

void GDataFeedPageConnection::end(bool keepSocket)
{
    // Set on success and failure as well as on cancel(); it means the request is over.
    m_cancelled = true;
    m_timeout.stop();
    m_deadline.stop();
    releaseSocket(keepSocket);
}

void GDataFeedPageConnection::releaseSocket(bool keep)
{
    QTcpSocket *socket = m_socket.data();
    // Cleared at once, so a repeated call finds nothing to release.
    m_socket = nullptr;
    if (!socket)
        return;
    // Removes this object's handlers before abort(), whose signals would otherwise be taken for a
    // lost connection.
    socket->disconnect(this);
    if (keep && socket->state() == QAbstractSocket::ConnectedState) {
        keepConnection(serverOf(m_request.url), socket);
        return;
    }
    socket->abort();
    // Deferred because this may run inside one of the socket's own signals.
    socket->deleteLater();
}
