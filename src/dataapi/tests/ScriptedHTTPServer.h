#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A loopback HTTP server that answers each request with the next reply of its
// script, byte for byte as given, so a test can send what no well-behaved
// service would: a body cut off, a feed that is not whole, a range that never
// advances. It records every request it read.
class ScriptedHTTPServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &header : headers) {
                if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                    return header.second;
            }
            return QByteArray();
        }
    };

    struct Reply {
        QByteArray bytes;
        bool closeAfter = false;
        int trickleMsec = 0; // > 0: then one more byte every this many ms, for ever
    };

    // A whole answer; `contentLength` < 0 announces the body's own length.
    static QByteArray answer(int status, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {},
        qint64 contentLength = -1)
    {
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
        for (const auto &header : headers)
            bytes += header.first + ": " + header.second + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(contentLength < 0 ? body.size() : contentLength) + "\r\n\r\n";
        return bytes + body;
    }

    // "http://<address>:<port>" (any free port unless given), or empty when
    // that address and port could not be had.
    QString start(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connectionsAccepted;
                serve(socket);
            }
        });
        if (!m_server.listen(address, port))
            return QString();
        return QStringLiteral("http://%1:%2").arg(address.toString()).arg(m_server.serverPort());
    }
    quint16 port() const { return m_server.serverPort(); }

    void addReply(const QByteArray &bytes, bool closeAfter = false) { m_script.append({bytes, closeAfter}); }
    // Sends `bytes`, then one more byte every `msec` for as long as the client listens.
    void addTricklingReply(const QByteArray &bytes, int msec) { m_script.append({bytes, false, msec}); }
    // Forgets the replies not yet sent.
    void clearScript() { m_script.clear(); }
    // Answers every request from now on the same way once the script ran out.
    void setFallbackReply(const QByteArray &bytes) { m_fallback = bytes; }

    QList<Request> requests;
    int connectionsAccepted = 0;

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            while (true) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                qint64 length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon <= 0)
                        continue;
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                    if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                        length = request.headers.last().second.toLongLong();
                }
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                requests.append(request);
                const Reply reply = m_script.isEmpty() ? Reply{m_fallback.isEmpty() ? answer(500, "No scripted reply") : m_fallback, false}
                                                       : m_script.takeFirst();
                socket->write(reply.bytes);
                if (reply.trickleMsec > 0) {
                    auto *timer = new QTimer(socket);
                    connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                    timer->start(reply.trickleMsec);
                    return;
                }
                if (reply.closeAfter) {
                    socket->flush();
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
    }

    QTcpServer m_server;
    QList<Reply> m_script;
    QByteArray m_fallback;
};
