#pragma once

#include "docs-service/DocsRequest.h"
#include "docs-service/HttpReply.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// The HTTP/1.1 front of the service: accepts connections, reads each request
// (DocsHttpConnection), hands it to one handler, and writes the answers
// straight to the socket, which lets tests drop connections or cut bodies.
// Bodies of the routes that carry content are streamed into a file as they
// arrive, so an upload is never held whole in memory; other bodies stay in
// memory up to a limit.
class DocsHttpServer : public QTcpServer {
    Q_OBJECT
public:
    enum class Delivery { Normal, DropBeforeAnswer, DropMidBody };
    using Handler = std::function<void(const DocsRequest &, QPointer<QTcpSocket>)>;
    // The folder a request's body is streamed into, or "" to keep it in memory.
    using BodyPlace = std::function<QString(const DocsRequest &head)>;

    static constexpr qint64 headerLimit = 64 * 1024;
    // Bodies kept in memory (Atom entries, batches, forms).
    static constexpr qint64 memoryBodyLimit = 32LL * 1024 * 1024;
    // Any body; a streamed body above this many bytes goes to a file.
    static constexpr qint64 bodyLimit = 256LL * 1024 * 1024;
    static constexpr qint64 streamThreshold = 64 * 1024;

    DocsHttpServer(Handler handler, BodyPlace bodyPlace, QObject *parent = nullptr);

    // Writes an answer to the request the socket's connection waits on.
    static void send(QTcpSocket *socket, const HttpReply &reply, Delivery delivery, bool closeAfter);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Handler m_handler;
    BodyPlace m_bodyPlace;
};
