#include "docs-service/DocsHttpServer.h"

#include <QHttpServerRequest>

DocsHttpServer::DocsHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler))
{
}

bool DocsHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_handler(DocsRequest::from(request), QPointer<QTcpSocket>(socket));
    return true;
}

void DocsHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Q_UNUSED(request);
    send(socket, HttpReply::error(404, QStringLiteral("Not found")), Delivery::Normal, false);
}

void DocsHttpServer::send(QTcpSocket *socket, const HttpReply &reply, Delivery delivery, bool closeAfter)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (delivery == Delivery::DropBeforeAnswer) {
        socket->abort();
        return;
    }
    const bool bodyless = reply.status == 304 || reply.status == 204;
    if (delivery == Delivery::DropMidBody) {
        HttpReply whole = reply;
        whole.chunked = false;
        socket->write(whole.serializedHead(true));
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(reply.serializedHead(!bodyless));
    if (reply.chunked) {
        constexpr qsizetype piece = 16 * 1024;
        for (qsizetype offset = 0; offset < reply.body.size(); offset += piece) {
            const QByteArray part = reply.body.mid(offset, piece);
            socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
        }
        socket->write("0\r\n\r\n");
    } else if (!bodyless) {
        socket->write(reply.body);
    }
    if (closeAfter)
        socket->disconnectFromHost();
}
