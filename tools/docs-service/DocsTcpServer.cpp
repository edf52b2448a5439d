#include "docs-service/DocsTcpServer.h"

#include <QTcpSocket>

#include <memory>

namespace {
// Follows the requests on one connection just far enough to tell a header
// from a body: header bytes until an empty line, then Content-Length bytes.
struct RequestWatch {
    QByteArray header;
    qint64 bodyLeft = 0;
    bool refused = false;  // answered and closing: whatever else arrives is dropped unread
};

// Answers and closes. The bytes are taken out of the socket first, so the
// HTTP server (which reads after this guard) never sees the refused request.
void refuse(QTcpSocket *socket, RequestWatch &watch, const QByteArray &status, const QByteArray &reason)
{
    watch.refused = true;
    socket->readAll();
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: "
                  + QByteArray::number(reason.size() + 1) + "\r\nConnection: close\r\n\r\n" + reason + '\n');
    socket->disconnectFromHost();
}

qint64 contentLength(const QByteArray &header)
{
    for (const QByteArray &line : header.split('\n')) {
        const QByteArray lower = line.trimmed().toLower();
        if (lower.startsWith("transfer-encoding:"))
            return -1;
        if (lower.startsWith("content-length:"))
            return lower.mid(15).trimmed().toLongLong();
    }
    return 0;
}
} // namespace

void DocsTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto watch = std::make_shared<RequestWatch>();
    // Connected before the HTTP server's own handler, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, watch] {
        if (watch->refused) {
            socket->readAll();
            return;
        }
        if (watch->bodyLeft >= socket->bytesAvailable()) {
            watch->bodyLeft -= socket->bytesAvailable();  // body bytes: counted, not copied
            return;
        }
        QByteArray fresh = socket->peek(socket->bytesAvailable());
        while (!fresh.isEmpty()) {
            if (watch->bodyLeft > 0) {
                const qint64 skipped = std::min<qint64>(watch->bodyLeft, fresh.size());
                watch->bodyLeft -= skipped;
                fresh = fresh.mid(skipped);
                continue;
            }
            watch->header += fresh;
            const qsizetype end = watch->header.indexOf("\r\n\r\n");
            if (end > headerLimit || (end < 0 && watch->header.size() > headerLimit)) {
                refuse(socket, *watch, "431 Request Header Fields Too Large", "Request header fields too large");
                return;
            }
            if (end < 0)
                return;
            const qint64 length = contentLength(watch->header.left(end));
            fresh = watch->header.mid(end + 4);
            watch->header.clear();
            if (length < 0) {
                // A body of unannounced length could grow without bound in memory.
                refuse(socket, *watch, "411 Length Required", "Length required: send the body with a Content-Length");
                return;
            } else if (length > bodyLimit) {
                refuse(socket, *watch, "413 Request Entity Too Large", "Request entity too large: more than 256 MiB in one request");
                return;
            } else {
                watch->bodyLeft = length;
            }
        }
    });
    addPendingConnection(socket);
}
