#pragma once

#include "dataapi/GDataFeedPagePrefetcher.h"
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

class GDataFileDownload;
class QCURLConnection;
class QCURLRequest;
class QSaveFile;
class QThread;
class GDataHTTPFetcher;
using GDataHTTPFetcherPtr = std::shared_ptr<GDataHTTPFetcher>;

// One HTTP request with the callbacks the engine sets: each piece of the body
// as it arrives, bytes sent, finished with the body, failed with an error.
//
// The request goes through the URL connection wrapper (QCURLConnection), which
// reports every failed connection (refused, lost, timed out, ...) to the shared
// network connection monitor; the fetcher adds the server errors (5xx) that it
// is told of. All network work runs on one thread, the network thread (the
// application's main thread), but for downloads into a file, which move their
// bytes on a thread of their own and report failed connections the same way:
// a fetcher may be made and started on any thread, and its callbacks arrive on
// the network thread. A 2xx answer finishes; any
// other answer fails with kGDataServiceErrorDomain, code = status, the body's
// first line as reason; a transport failure fails with an NSURLErrorDomain code.
// Redirects are not followed: a 3xx answer is a failure with its status.
//
// What a fetcher will not do, whatever the server says:
// - send a request carrying credentials (or any request marked
//   setConfiguredServersOnly) to an address outside the configured servers
//   (kGDataRefusedAddressError), or one with a header field holding CR, LF or
//   NUL (kGDataUnsafeHeaderError); nothing is sent;
// - run past its deadline (NSURLErrorDomain -1001), however steadily bytes
//   trickle in: the idle time-out alone would restart on every byte;
// - take an answer larger than its maximum length (NSURLErrorDomain -1103);
//   what arrived is let go at once.
class GDataHTTPFetcher : public std::enable_shared_from_this<GDataHTTPFetcher> {
public:
    using FinishedCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data)>;
    using FailedCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QCError &error)>;
    // Gets each piece of the body once, as it arrives; receivedLength() tells
    // how much arrived so far. A download into a file is told with no bytes
    // (they went into the file): for its first piece, then at most every
    // GDataFileDownload::kProgressIntervalMsec, and for its last piece.
    using ReceivedDataCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, const QByteArray &newData)>;
    using SentDataCallback = std::function<void(const GDataHTTPFetcherPtr &fetcher, qint64 bytesSent, qint64 totalBytes)>;
    using ConnectionFailureHandler = std::function<void(const QUrl &url, const QCError &error)>;
    using NextLinkReader = GDataFeedPagePrefetcher::NextLinkReader;

    static GDataHTTPFetcherPtr httpFetcherWithRequest(const QNetworkRequest &request);
    ~GDataHTTPFetcher();

    // Told of every request that failed below HTTP (refused, lost, timed out,
    // ...) or with a server error (5xx), after the network monitor heard of it.
    static void setConnectionFailureHandler(ConnectionFailureHandler handler);
    // How long a request may go without any transfer before it fails with -1001 (ms).
    static void setDefaultTimeout(int msec);
    static int defaultTimeout();
    // How long a request without a body of its own to send or to save may take
    // as a whole (ms). A body sent, or a download into a file, adds time at
    // kSlowestTransferRate for its size.
    static void setDefaultDeadline(int msec);
    static int defaultDeadline();
    static constexpr qint64 kSlowestTransferRate = 8192; // bytes per second
    // What an answer held in memory may weigh unless set otherwise.
    static constexpr qint64 kDefaultMaximumResponseLength = 64LL * 1024 * 1024;
    // What a download into a file may weigh unless set otherwise.
    static constexpr qint64 kDefaultMaximumDownloadLength = 4LL * 1024 * 1024 * 1024;
    // The most room made at once for a body of announced length.
    static constexpr qint64 kMostReservedBody = 8LL * 1024 * 1024;
    // The most of a failed answer's body kept for its error.
    static constexpr qint64 kMaximumErrorBodyLength = 1024 * 1024;
    // The thread every request runs on and every callback arrives on.
    static QThread *networkThread();

    // The HTTP log of every request and answer (GDataHTTPLogger): off by
    // default; secrets are masked in it.
    static void setIsLoggingEnabled(bool enabled);
    static bool isLoggingEnabled();
    // The folder the log is written into, and the program name its file starts with.
    static QString loggingDirectory();
    static QString loggingProcessName();

    QNetworkRequest request() const { return m_request; }
    void setRequest(const QNetworkRequest &request) { m_request = request; }
    // "GET" unless set; a body with no method set means "POST".
    QByteArray HTTPMethod() const;
    void setHTTPMethod(const QByteArray &method) { m_method = method; }
    void setPostData(const QByteArray &data) { m_postData = data; m_hasBody = true; }
    // An "application/x-www-form-urlencoded" body of the fields, in order.
    // Names and values are encoded fully, so '+', '&' and '=' in them survive.
    static QByteArray formURLEncodedBody(const QList<QPair<QString, QString>> &fields);
    QByteArray postData() const { return m_postData; }
    void setTimeout(int msec) { m_timeout = msec; }
    // The whole request's deadline (ms); negative for the default.
    void setDeadline(int msec) { m_deadline = msec; }
    // The largest answer taken (bytes); negative for the default.
    void setMaximumResponseLength(qint64 length) { m_maximumLength = length; }
    // Refuses the request unless it goes to a configured server, even without credentials.
    void setConfiguredServersOnly(bool only) { m_configuredServersOnly = only; }
    // Saves a successful answer's body into this file instead of memory: the
    // file is replaced only once the whole body arrived, and left as it was
    // on any failure. downloadedData() and the callbacks' data stay empty.
    // A plain GET with no proxy to go through is read and written on a thread
    // of its own (GDataFileDownload), never through the network thread's
    // event loop; its callbacks still arrive on the network thread.
    void setDownloadPath(const QString &path) { m_downloadPath = path; }
    QString downloadPath() const { return m_downloadPath; }
    // Hands a successful answer's body only to the received-data callback,
    // piece by piece, and keeps none of it: downloadedData() and the finished
    // callback's data stay empty, and the body of a failed answer (kept for its
    // error) never reaches the callback. The maximum length and the deadline
    // are those of a download into a file.
    void setStreamsReceivedData(bool stream) { m_streamsReceivedData = stream; }
    bool streamsReceivedData() const { return m_streamsReceivedData; }

    void setReceivedDataSelector(ReceivedDataCallback callback) { m_receivedData = std::move(callback); }
    // A page of a paged feed that is followed page by page: a GET without a
    // body is then read on the feed reading thread (GDataFeedPagePrefetcher),
    // which asks for the page its head's next link names at once, and takes
    // such a page asked for earlier instead of sending the request again.
    // The callbacks still arrive on the network thread, in the same order.
    void setNextLinkReader(NextLinkReader reader) { m_nextLinkReader = std::move(reader); }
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
    // The body bytes received so far (in memory or into the file).
    qint64 receivedLength() const;

    QVariant propertyForKey(const QString &key) const;
    void setProperty(const QVariant &value, const QString &key);
    QVariant userData() const { return propertyForKey(QStringLiteral("_userData")); }
    void setUserData(const QVariant &data) { setProperty(data, QStringLiteral("_userData")); }

    // The error of an answer with this status and body, or a null error for 2xx.
    static QCError errorForStatus(int status, const QByteArray &body, const QUrl &url);

private:
    explicit GDataHTTPFetcher(const QNetworkRequest &request);
    void start();
    // A GET into a file, on a thread of its own (GDataFileDownload).
    void startFileDownload(const QCURLRequest &request);
    void connectionFinished();
    // A failed connection (already told to the monitor unless `reportToMonitor`).
    void connectionFailed(const QCError &error, bool reportToMonitor);
    // Tells the failure to the network monitor (when `toMonitor`) and to the class-wide handler.
    void reportFailure(const QCError &error, bool toMonitor) const;
    void finishWithError(const QCError &error);
    void markEnded(const QCError &error);
    void dropConnection();
    // Why the request may not be sent (null when it may).
    QCError refusal(const QCURLRequest &request) const;
    // Ends the request at once with an error that is no failed connection:
    // the connection is dropped and what arrived is let go.
    void abandon(const QCError &error);
    // Drops the connection and any download under way (and what arrived in
    // memory, when `letDataGo`); false when the fetcher was stopped meanwhile.
    bool endTransfer(bool letDataGo);
    // The error with this request's address in its user info.
    QCError withURL(const QCError &error) const;
    // Takes the response's head; false when the request was abandoned over it.
    bool takeResponse(int status, qint64 expectedLength, const QList<QPair<QByteArray, QByteArray>> &headers);
    // Takes a piece of the body; false when the request was abandoned over it.
    bool takeData(const QByteArray &data);
    qint64 maximumLength() const;
    // The largest body taken with an answer of this status.
    qint64 maximumLengthForStatus(int status) const;
    // Saving the download failed (the file's error while it is still open).
    QCError saveError() const;
    int deadlineFor() const;

    QNetworkRequest m_request;
    QByteArray m_method;
    QByteArray m_postData;
    bool m_hasBody = false;
    int m_timeout = -1;
    int m_deadline = -1;
    qint64 m_maximumLength = -1;
    bool m_configuredServersOnly = false;
    QString m_downloadPath;
    bool m_streamsReceivedData = false;
    std::unique_ptr<QSaveFile> m_file; // the download under way (network thread only)
    QString m_savedBody; // a whole body saved by a file download, not in place yet (network thread only)
    qint64 m_received = 0;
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
    NextLinkReader m_nextLinkReader;
    GDataFeedPagePrefetcher::PagePtr m_page; // read on the feed reading thread
    std::shared_ptr<GDataFileDownload> m_fileDownload;
    GDataHTTPFetcherPtr m_self; // keeps a running fetcher alive
    bool m_stopped = false;
    bool m_running = false;
    int m_status = 0;
    qint64 m_expectedLength = -1;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_data;
    QVariantMap m_properties;
    quint64 m_logSerial = 0; // the request's entry in the HTTP log (network thread only)
};
