#include "docs-service/DocsHttpServer.h"

#include "docs-service/DocsHttpConnection.h"

DocsHttpServer::DocsHttpServer(Handler handler, BodyPlace bodyPlace, QObject *parent)
    : QTcpServer(parent), m_handler(std::move(handler)), m_bodyPlace(std::move(bodyPlace))
{
}

void DocsHttpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new DocsHttpConnection(socket, m_handler, m_bodyPlace);
}

void DocsHttpServer::send(QTcpSocket *socket, const HttpReply &reply, Delivery delivery, bool closeAfter)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    DocsHttpConnection *connection = DocsHttpConnection::of(socket);
    if (delivery == Delivery::DropBeforeAnswer) {
        if (connection)
            connection->answered(true);
        socket->abort();
        return;
    }
    const bool bodyless = reply.status == 304 || reply.status == 204;
    if (delivery == Delivery::DropMidBody) {
        if (connection)
            connection->answered(true);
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
    if (connection)
        closeAfter = connection->answered(closeAfter);
    if (closeAfter)
        socket->disconnectFromHost();
}
