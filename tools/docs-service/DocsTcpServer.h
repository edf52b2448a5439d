#pragma once

#include <QTcpServer>

// The listening socket of the service. Every connection gets a guard that
// answers 431 and closes it when a request's header grows beyond 64 KiB
// (QtHttpServer 6.4 would otherwise only stop reading such a connection and
// leave the client waiting for an answer that never comes), and 413 when a
// request announces a body above 256 MiB (QtHttpServer holds bodies in memory).
class DocsTcpServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    static constexpr qint64 headerLimit = 64 * 1024;
    static constexpr qint64 bodyLimit = 256LL * 1024 * 1024;

protected:
    void incomingConnection(qintptr descriptor) override;
};
