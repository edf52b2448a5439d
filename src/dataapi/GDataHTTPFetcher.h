#pragma once

#include "foundation/QCError.h"

#include <QByteArray>
#include <QMutex>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QCURLConnection;
class QThread;
class GDataHTTPFetcher;
using GDataHTTPFetcherPtr = std::shared_ptr<GDataHTTPFetcher>;

// One HTTP request with the callbacks the engine sets: data received so far,
// bytes sent, finished with the body, failed with an error.
//
// The request goes through the URL connection wrapper (QCURLConnection), which
// reports every failed connection (refused, lost, timed out, ...) to the shared
// network connection monitor; the fetcher adds the server errors (5xx) that it
// is told of. All network work runs on one thread, the network thread (the
// application's main thread): a fetcher may be made and started on any thread,
// and its callbacks arrive on the network thread. A 2xx answer finishes; any
// other answer fails with kGDataServiceErrorDomain, code = status, the body's
// first line as reason; a transport failure fails with an NSURLErrorDomain code.
// Redirects are not followed: a 3xx answer is a failure with its status.
class GDataHTTPFetcher : public std::enable_shared_from_this<GDataHTTPFetcher> {
public:
    using FinishedCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data)>;
    using FailedCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QCError &error)>;
    using ReceivedDataCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QByteArray &dataReceivedSoFar)>;
    using SentDataCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, qint64 bytesSent, qint64 totalBytes)>;
    using ConnectionFailureHandler = std::function<void(const QUrl &url, const QCError &error)>;

    static GDataHTTPFetcherPtr httpFetcherWithRequest(const QNetworkRequest &request);
    ~GDataHTTPFetcher();

    // Told of every request that failed below HTTP (refused, lost, timed out,
    // ...) or with a server error (5xx), after the network monitor heard of it.
    static void setConnectionFailureHandler(ConnectionFailureHandler handler);
    // How long a request may go without any transfer before it fails with -1001 (ms).
    static void setDefaultTimeout(int msec);
    static int defaultTimeout();
    // The thread every request runs on and every callback arrives on.
    static QThread *networkThread();

    QNetworkRequest request() const { return m_request; }
    void setRequest(const QNetworkRequest &request) { m_request = request; }
    // "GET" unless set; a body with no method set means "POST".
    QByteArray HTTPMethod() const;
    void setHTTPMethod(const QByteArray &method) { m_method = method; }
    void setPostData(const QByteArray &data) { m_postData = data; m_hasBody = true; }
    QByteArray postData() const { return m_postData; }
    void setTimeout(int msec) { m_timeout = msec; }

    void setReceivedDataSelector(ReceivedDataCallback callback) { m_receivedData = std::move(callback); }
    void setSentDataSelector(SentDataCallback callback) { m_sentData = std::move(callback); }

    // Starts the request. `delegate` (may be null) bounds the callbacks' life:
    // once it is destroyed nothing more is called.
    void beginFetchWithDelegate(QObject *delegate, FinishedCallback didFinishSelector, FailedCallback didFailSelector);
    // Cancels the request; no callback follows.
    void stopFetching();
    bool isFetching() const;
    // Blocks until the request ended, at most `msec` (negative: no limit); on
    // the network thread the event loop keeps running meanwhile. A time-out
    // stops the request and leaves fetchError() at NSURLErrorDomain -1001.
    // True when the request finished with success.
    bool waitForCompletion(int msec);
    // The failure of an ended request (null on success or while running).
    QCError fetchError() const;

    // The answer (valid once headers arrived).
    int statusCode() const;
    // The announced length of the body; -1 when unknown.
    qint64 expectedContentLength() const;
    QByteArray responseHeader(const QByteArray &name) const;
    QByteArray downloadedData() const;

    QVariant propertyForKey(const QString &key) const;
    void setProperty(const QVariant &value, const QString &key);
    QVariant userData() const { return propertyForKey(QStringLiteral("_userData")); }
    void setUserData(const QVariant &data) { setProperty(data, QStringLiteral("_userData")); }

    // The error of an answer with this status and body, or a null error for 2xx.
    static QCError errorForStatus(int status, const QByteArray &body, const QUrl &url);

private:
    explicit GDataHTTPFetcher(const QNetworkRequest &request) : m_request(request) {}
    void start();
    void connectionFinished();
    // A failed connection (already told to the monitor unless `reportToMonitor`).
    void connectionFailed(QCError error, bool reportToMonitor);
    // Tells the failure to the network monitor (when `toMonitor`) and to the class-wide handler.
    void reportFailure(const QCError &error, bool toMonitor) const;
    void finishWithError(const QCError &error);
    void markEnded(const QCError &error);
    void dropConnection();

    QNetworkRequest m_request;
    QByteArray m_method;
    QByteArray m_postData;
    bool m_hasBody = false;
    int m_timeout = -1;
    ReceivedDataCallback m_receivedData;
    SentDataCallback m_sentData;
    FinishedCallback m_finished;
    FailedCallback m_failed;
    QPointer<QObject> m_delegate;
    bool m_hasDelegate = false;

    mutable QMutex m_mutex;
    QWaitCondition m_ended;
    bool m_hasEnded = false;
    QCError m_error;
    QPointer<QCURLConnection> m_connection;
    GDataHTTPFetcherPtr m_self; // keeps a running fetcher alive
    bool m_stopped = false;
    bool m_running = false;
    int m_status = 0;
    qint64 m_expectedLength = -1;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_data;
    QVariantMap m_properties;
};
