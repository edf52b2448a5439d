#pragma once

#include "docs-service/DocsRequest.h"
#include "docs-service/HttpReply.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTcpSocket>

#include <functional>

// The HTTP front: hands every request to one handler and writes answers
// straight to the socket, which lets tests drop connections or cut bodies.
class DocsHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    enum class Delivery { Normal, DropBeforeAnswer, DropMidBody };
    using Handler = std::function<void(const DocsRequest &, QPointer<QTcpSocket>)>;

    explicit DocsHttpServer(Handler handler, QObject *parent = nullptr);

    // Writes the answer (after any earlier answer of the connection still
    // being written); a file body is streamed as the socket drains.
    static void send(QTcpSocket *socket, const HttpReply &reply, Delivery delivery, bool closeAfter);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};
