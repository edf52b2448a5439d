#pragma once

#include "foundation/QCURLConnectionDelegate.h"
#include "foundation/QCURLRequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class QCURLContentDecoder;

// One GET of a feed page over plain HTTP/1.1, read on the thread it lives on:
// the socket's bytes reach the delegate with no other thread between, and the
// request goes out the moment start() is called. The feed reading thread
// follows a chain of pages this way, each next page asked for as soon as a
// page's head is in: through Qt's network access every page would cross the
// access manager's own thread twice, and on a busy process each crossing waits
// for a processor.
//
// Its delegate hears what a URL connection's would (the connection passed is
// null): the answer's head, its body a piece at a time (gzip and deflate
// unpacked), then the end or a failure. A redirect is the answer. Connections
// are kept open between answers that allow it and used again by the next
// request to the same server on the same thread; a kept connection the server
// closed meanwhile is replaced once, before anything of the answer came.
class GDataFeedPageConnection : public QObject {
    Q_OBJECT

public:
    // Whether `request` can go this way: a GET without a body over http, with
    // no proxy to go through (anything else goes through a URL connection).
    static bool canHandle(const QCURLRequest &request);
    // The most an answer's head may hold.
    static constexpr qsizetype kLongestHead = 64 * 1024;
    // The most kept open to one server, on one thread.
    static constexpr int kMostKeptConnections = 4;

    GDataFeedPageConnection(const QCURLRequest &request, std::shared_ptr<QCURLConnectionDelegate> delegate, QObject *parent);
    ~GDataFeedPageConnection() override;

    void start();
    // Nothing more reaches the delegate; the connection is closed.
    void cancel();

    // Closes the connections kept open on the calling thread.
    static void dropKeptConnections();

private:
    enum class Stage { Idle, Head, LengthBody, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    void send();
    void readAvailable();
    void connectionEnded();
    bool takeHead();
    bool takeBody();
    bool deliverBody(const QByteArray &bytes);
    // Delivers what has come of a body of counted bytes (m_left of them left),
    // moving on to `afterwards` once the last has come.
    bool deliverCounted(Stage afterwards);
    void finish();
    void fail(int code, const QString &description);
    // No event follows: the timers stop, and the socket is kept for the next request or closed.
    void end(bool keepSocket);
    void releaseSocket(bool keep);
    double timeoutSeconds() const;
    void restartTimeout();

    QCURLRequest m_request;
    std::shared_ptr<QCURLConnectionDelegate> m_delegate;
    QPointer<QTcpSocket> m_socket;
    QTimer m_timeout;
    QTimer m_deadline;
    bool m_reused = false;
    bool m_heardBack = false;
    bool m_keepAlive = false;
    bool m_cancelled = false;
    Stage m_stage = Stage::Idle;
    QByteArray m_pending;
    qint64 m_left = 0;
    std::unique_ptr<QCURLContentDecoder> m_decoder;
};
