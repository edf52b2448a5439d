#pragma once

#include <QHash>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// The listening socket of the service. Every connection gets a guard that
// answers 431 and closes it when a request's header grows beyond 64 KiB
// (QtHttpServer 6.4 would otherwise only stop reading such a connection and
// leave the client waiting for an answer that never comes), 413 when a
// request announces a body above 256 MiB (QtHttpServer holds bodies in
// memory), and 400 when its Content-Length is malformed. A connection that
// carries no byte for the idle time-out is closed, and at most
// `connectionLimit()` are open at once: one more is answered 503 and closed.
class DocsTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit DocsTcpServer(QObject *parent = nullptr);

    static constexpr qint64 headerLimit = 64 * 1024;
    static constexpr qint64 bodyLimit = 256LL * 1024 * 1024;

    // Milliseconds without a byte either way before a connection is closed (60 s unless set).
    static int idleTimeout();
    static void setIdleTimeout(int milliseconds);
    // Connections open at once (1,024 unless set, fewer when the process may open fewer files).
    static int connectionLimit();
    static void setConnectionLimit(int connections);

    int openConnections() const { return m_openConnections; }

    // Whether the answer to the oldest request on `socket` not yet answered must
    // close the connection (an HTTP/1.0 request without "Connection: keep-alive").
    // Each request's answer takes its own.
    static bool takeCloseAfterAnswer(QTcpSocket *socket);

    // Call once the HTTP server is bound to this listener: from then on the
    // guard also learns what the server leaves unread after each read, so it
    // follows every byte once.
    void followServerReads();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuseConnection(qintptr descriptor);

    int m_openConnections = 0;
    // Connections the HTTP server has not taken yet, with what to do after each of its reads.
    QHash<QTcpSocket *, std::function<void()>> m_unfollowed;
};
