#pragma once

#include "foundation/QCError.h"
#include "foundation/QCURLConnectionDelegate.h"
#include "foundation/QCURLRequest.h"
#include "foundation/QCURLResponse.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <memory>

class QCURLContentDecoder;
class QNetworkAccessManager;
class QTimer;

// One HTTP request over QtNetwork, told to a delegate through callbacks. Every
// failed connection is first reported to the shared network connection monitor,
// then to the delegate (which may be absent). Failures carry URL error codes:
// time-out -1001, host not found -1003, refused -1004, dropped connection
// -1005, TLS -1200, a malformed reply -1011. An HTTP answer of any status is a
// response, not a failure. A host under the reserved "invalid" domain fails as
// not found without any name server being asked.
//
// Redirects are followed by the connection itself: a delegate that answers
// willSendRequest chooses the request to send (or refuses the redirect); without
// that callback the proposed request goes ahead. A redirect leads only to http
// or https addresses; any other fails the connection with -1002. A request
// that carries credentials (Authorization, Cookie) never follows a redirect to
// another origin (scheme, host, port): the connection fails with -1002 and
// nothing goes there.
//
// A header field whose name or value holds CR, LF or NUL would smuggle in
// fields of its own: such a request is never sent and fails with -1000. A
// request with a deadline fails with -1001 once it has run that long.
//
// Bodies packed with gzip or deflate are asked for and unpacked here, as they
// arrive, in pieces of at most 256 KB: the delegate counts what a body really
// holds (an answer that unpacks to gigabytes is stopped at its bound), and its
// expected length is unknown (-1). A packed body that cannot be unpacked, or
// is cut short, fails with -1016. A request that sets Accept-Encoding itself
// gets the body as sent.
//
// Deleting or cancelling a connection while it loads stops it without any
// further callback and without a report.
class QCURLConnection : public QObject {
    Q_OBJECT
public:
    using Delegate = std::shared_ptr<QCURLConnectionDelegate>;

    // More redirects than this fail the connection.
    static constexpr int MaximumRedirects = 16;
    // The most of an answer's body held between the socket and the delegate.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;
    // How often, at most, the delegate hears how much of a body was sent (ms).
    static constexpr qint64 kProgressInterval = 50;

    // A connection started at once, owned by `parent` (or by the caller).
    static QCURLConnection *connectionWithRequest(const QCURLRequest &request, Delegate delegate, QObject *parent = nullptr);

    // A connection without request and delegate: start() does nothing.
    explicit QCURLConnection(QObject *parent = nullptr);
    QCURLConnection(const QCURLRequest &request, Delegate delegate, bool startImmediately = true, QObject *parent = nullptr);
    ~QCURLConnection() override;

    void start();
    void cancel();

    // Sends the request and waits for the whole answer in a local event loop.
    // Not reported to the network monitor.
    static QByteArray sendSynchronousRequest(const QCURLRequest &request, QCURLResponse *response, QCError *error);
    static bool canHandleRequest(const QCURLRequest &request);

    // The calling thread's network access manager (one per thread, made on first use).
    static QNetworkAccessManager *networkAccessManager();

    // The URL error code for a network error of QtNetwork.
    static int urlErrorCode(QNetworkReply::NetworkError error);

    Delegate delegate() const { return m_delegate; }
    QCURLRequest originalRequest() const { return m_originalRequest; }
    QCURLRequest currentRequest() const { return m_currentRequest; }
    bool isLoading() const { return m_reply != nullptr || m_failsLater; }

private:
    void sendCurrentRequest();
    void dropReply();
    void restartTimeout();
    QCURLResponse responseFromReply() const;
    // True when the reply is a redirect this connection follows (and has followed).
    bool handleRedirect();
    void deliverResponse();
    void onReadyRead();
    // Hands the body's bytes on, unpacked when the answer is packed; false once the connection ended.
    bool deliverData(const QByteArray &data);
    void onUploadProgress(qint64 sent, qint64 total);
    void onFinished();
    void onTimeout();
    void fail(int code, const QString &description);
    // Fails on a later turn, as an answer would; cancel() stops it.
    void failLater(int code, const QString &description);
    void onDeadline();
    void cacheIfAsked();

    QCURLRequest m_originalRequest;
    QCURLRequest m_currentRequest;
    Delegate m_delegate;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_timeoutTimer = nullptr;
    QTimer *m_deadlineTimer = nullptr;
    QCURLResponse m_response;
    bool m_responseDelivered = false;
    // The request was refused before sending; its failure is told on a later turn.
    bool m_failsLater = false;
    bool m_reportsFailures = true;
    int m_redirects = 0;
    qint64 m_bytesSent = 0;
    // When the delegate last heard how much of the body was sent.
    QElapsedTimer m_progressReported;
    QByteArray m_bodyForCache;
    // This connection asked for packed bodies (the request did not choose).
    bool m_unpacksBodies = false;
    std::shared_ptr<QCURLContentDecoder> m_decoder;
};
