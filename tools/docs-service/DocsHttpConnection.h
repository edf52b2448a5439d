#pragma once

#include "docs-service/DocsHttpServer.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <memory>

// One client connection of the service: reads a request's head and body off
// the socket (a streamed body straight into a file), hands the request over,
// and reads the next one only once the answer went out, so answers keep the
// order of the requests. Malformed or oversized requests are answered here
// (400, 413, 431, 501) and the connection is closed. Lives as the socket's child.
class DocsHttpConnection : public QObject {
    Q_OBJECT
public:
    DocsHttpConnection(QTcpSocket *socket, DocsHttpServer::Handler handler, DocsHttpServer::BodyPlace bodyPlace);
    ~DocsHttpConnection() override;

    // The connection of a socket the server accepted, or null.
    static DocsHttpConnection *of(QTcpSocket *socket);
    // The answer to the waiting request went out (`closing`: the socket is being
    // closed). Answers whether the socket should close after it.
    bool answered(bool closing);

private:
    enum class State { Head, Body, Waiting, Closed };

    void readMore();
    // Takes a whole head off the buffer; false when more bytes are needed or the request was refused.
    bool takeHead();
    bool startBody(qint64 length);
    void takeBody();
    void dispatch();
    void refuse(int status, const QString &reason);
    void dropBodyFile();

    QTcpSocket *m_socket;
    DocsHttpServer::Handler m_handler;
    DocsHttpServer::BodyPlace m_bodyPlace;
    State m_state = State::Head;
    QByteArray m_buffer;  // bytes read off the socket and not yet used
    DocsRequest m_request;
    qint64 m_bodyLeft = 0;
    std::unique_ptr<QFile> m_bodyFile;
    bool m_closeAfter = false;
};
