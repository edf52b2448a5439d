/*
 * Sends hand-built HTTP/1.1 requests over a plain QTcpSocket and takes the replies apart. A
 * request goes through urlFor and requestHead, then exchange writes it and gathers bytes until the
 * peer disconnects, and send splits those into status, headers and body. sendCut shares the first
 * two steps but drops the connection and reads no reply. A call has a socket of its own and waits
 * in a nested event loop, so other events of the thread run before it returns.
 */
#include "HttpTestClient.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

QByteArray HttpTestClient::Response::header(const QByteArray &name) const
{
    for (const auto &pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return QByteArray();
}

QByteArray HttpTestClient::requestHead(const QByteArray &method, const QUrl &url, qint64 bodySize,
                                       const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    QByteArray request = method + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        request += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    // QUrl::port() is -1 when the address names no port, so the base and any whole address must
    // carry one.
    request += " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':' + QByteArray::number(url.port()) + "\r\nConnection: close\r\n";
    if (!m_authorization.isEmpty())
        request += "Authorization: " + m_authorization + "\r\n";
    for (const auto &pair : headers)
        request += pair.first + ": " + pair.second + "\r\n";
    // A Content-Length or Transfer-Encoding from the caller suppresses the computed length, so a
    // chunked request or a deliberately wrong length goes out as given.
    bool lengthGiven = false;
    for (const auto &pair : headers)
        lengthGiven = lengthGiven || pair.first.compare("Content-Length", Qt::CaseInsensitive) == 0
            || pair.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
    if (!lengthGiven)
        request += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    return request + "\r\n";
}

QUrl HttpTestClient::urlFor(const QString &pathOrUrl) const
{
    // A path is glued to the base with no separator added, and must not itself begin with "http".
    return QUrl(pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : m_base + pathOrUrl);
}

void HttpTestClient::sendCut(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body,
                             qint64 announcedLength, const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    const QUrl url = urlFor(pathOrUrl);
    // The announced length stands in for the body size: 100 announced with a 10-byte body leaves
    // the service waiting for 90 more.
    const QByteArray request = requestHead(method, url, announcedLength, headers) + body;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    qint64 written = 0;
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [&](qint64 bytes) {
        written += bytes;
        // bytesWritten can come in several parts, so the sum is held against head and body
        // together before the wait ends.
        if (written >= request.size())
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    socket.connectToHost(url.host(), quint16(url.port()));
    timeout.start(20000);
    loop.exec();
    socket.abort();
    // Lets the service see the bytes and the closed connection.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
}

QByteArray HttpTestClient::exchange(const QByteArray &bytes) const
{
    return exchange(QUrl(m_base), bytes);
}

QByteArray HttpTestClient::exchange(const QUrl &url, const QByteArray &bytes) const
{
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // The peer closing is the normal end here and is left to the disconnected signal. Other
    // errors, such as a refused connection, may never bring that signal, so they end the wait at
    // once instead of after 20 s.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            loop.quit();
    });
    socket.connectToHost(url.host(), quint16(url.port()));
    timeout.start(20000);
    loop.exec();
    received += socket.readAll();
    return received;
}

HttpTestClient::Response HttpTestClient::send(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body,
                                              const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    const QUrl url = urlFor(pathOrUrl);
    const QByteArray request = requestHead(method, url, body.size(), headers) + body;

    const QByteArray received = exchange(url, request);

    Response response;
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // Without a blank line there is no usable head: status stays 0 and complete stays false.
    if (headEnd < 0)
        return response;
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    response.status = statusLine.size() >= 2 ? statusLine.at(1).toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            response.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    QByteArray rest = received.mid(headEnd + 4);
    response.chunked = response.header("Transfer-Encoding").toLower() == "chunked";
    if (response.chunked) {
        // Position stands at the start of a size line. For "5\r\nhello\r\n0\r\n\r\n" the line ends
        // at 1, the data starts at 3, and 1 + 2 + 5 + 2 = 10 is where the final 0 is read.
        qsizetype position = 0;
        while (true) {
            const qsizetype lineEnd = rest.indexOf("\r\n", position);
            // A reply cut off inside a chunk ends here: the part that came is already in the body,
            // and complete stays false.
            if (lineEnd < 0)
                break;
            bool ok = false;
            const qsizetype size = rest.mid(position, lineEnd - position).toLongLong(&ok, 16);
            if (!ok)
                break;
            if (size == 0) {
                response.complete = true;
                break;
            }
            response.body += rest.mid(lineEnd + 2, size);
            position = lineEnd + 2 + size + 2;
        }
    } else {
        response.body = rest;
        const QByteArray length = response.header("Content-Length");
        // With no Content-Length the end of the connection marks the end of the body, so whatever
        // came counts as whole.
        response.complete = length.isEmpty() || rest.size() == length.toLongLong();
    }
    return response;
}
