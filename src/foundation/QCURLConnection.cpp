/*
 * Runs HTTP requests through a QNetworkAccessManager kept per thread and turns the reply's signals
 * into delegate callbacks. start() sends the current request; the headers go through
 * handleRedirect, which either replaces the reply with that of a new request or leaves the answer
 * to deliverResponse, and the body then goes through deliverData, unpacked if a decoder was set
 * up. A load ends in onFinished, in fail or in cancel(), and m_reply, null while no reply is in
 * flight, is the sign later steps test. A delegate may cancel or delete the connection inside a
 * callback, so code that goes on afterwards has to check a QPointer to the connection before it
 * touches m_reply.
 */
#include "foundation/QCURLConnection.h"

#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCURLContentDecoder.h"
#include "platform/Reachability.h"
#include "platform/SingletonRegistry.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kTooManyRedirects = -1007;
constexpr int kUnsupportedURL = -1002;

// Guards g_managers, which is shared by the threads that make requests; a manager itself is used
// on the thread that made it.
QMutex g_managersLock;
QHash<QThread *, QNetworkAccessManager *> g_managers;

// Takes the entry out under the lock but deletes the manager after releasing it. The mutex is not
// recursive, so a call to networkAccessManager() made during the deletion would deadlock if the
// lock were still held.
void dropManagerOf(QThread *thread)
{
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker lock(&g_managersLock);
        manager = g_managers.take(thread);
    }
    delete manager;
}

// A plain function, so it can be registered by address. It drops the manager of whichever thread
// calls it and therefore has to run on the main thread.
void resetMainThreadManager()
{
    dropManagerOf(QThread::currentThread());
}

bool isRedirectStatus(int status)
{
    // Other 3xx answers, such as 304, are not redirects to follow and reach the delegate as
    // ordinary responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An answer from the server (any HTTP status) is not a failed connection.
bool isConnectionFailure(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // Once the server has sent a status, Qt files an error status under the
    // content, server or protocol groups (400 is an "invalid operation");
    // each of those is the server's answer. A failure of the connection
    // itself (a drop mid-body, a time-out) stays a failure.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // The range tests rely on the numeric order of Qt's NetworkError groups. A 404 gives
    // ContentNotFoundError together with a status, so it counts as an answer; a 200 whose socket
    // drops mid-body gives RemoteHostClosedError, which lies outside these groups and stays a
    // failure even though a status came.
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return !(answered && statusError);
}

} // namespace

QCURLConnection *QCURLConnection::connectionWithRequest(const QCURLRequest &request, Delegate delegate, QObject *parent)
{
    return new QCURLConnection(request, std::move(delegate), true, parent);
}

QCURLConnection::QCURLConnection(QObject *parent)
    : QObject(parent)
{
}

QCURLConnection::QCURLConnection(const QCURLRequest &request, Delegate delegate, bool startImmediately, QObject *parent)
    : QObject(parent)
    , m_originalRequest(request)
    , m_currentRequest(request)
    , m_delegate(std::move(delegate))
{
    // start() may run before the caller holds the pointer. A request refused before sending is
    // reported through failLater, so that callback waits for the event loop instead of coming out
    // of the constructor.
    if (startImmediately)
        start();
}

QCURLConnection::~QCURLConnection()
{
    // Cuts the reply's signals before it is aborted, so that onFinished is not entered on an
    // object being destroyed.
    dropReply();
}

QNetworkAccessManager *QCURLConnection::networkAccessManager()
{
    QThread *thread = QThread::currentThread();
    // Held through creation and insertion, so that looking up a manager and adding one are a
    // single step for other threads.
    QMutexLocker lock(&g_managersLock);
    if (QNetworkAccessManager *manager = g_managers.value(thread))
        return manager;
    auto *manager = new QNetworkAccessManager;
    // Redirects are ours to decide (see handleRedirect).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    g_managers.insert(thread, manager);
    // The main thread's manager is let go through the registry's reset. For another thread the
    // direct connection runs the drop inside the thread that is ending, where the manager lives,
    // and also removes the map entry, so a later QThread at the same address does not find a stale
    // manager.
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        SingletonRegistry::registerReset(&resetMainThreadManager);
    else
        QObject::connect(thread, &QThread::finished, manager, [thread] { dropManagerOf(thread); }, Qt::DirectConnection);
    return manager;
}

int QCURLConnection::urlErrorCode(QNetworkReply::NetworkError error)
{
    // Several Qt errors share one code: a proxy's time-out and the server's both become
    // QCURLErrorTimedOut. What is not listed ends as QCURLErrorUnknown.
    switch (error) {
    case QNetworkReply::NoError:
        return 0;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QCURLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return QCURLErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QCURLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return QCURLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        return QCURLErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return QCURLErrorSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QCURLErrorNotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return kTooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return kUnsupportedURL;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QCURLErrorBadServerResponse;
    default:
        return QCURLErrorUnknown;
    }
}

void QCURLConnection::start()
{
    // A second start() during a load, or while a refusal waits to be told, does nothing. An empty
    // URL does nothing either, without a callback; sendSynchronousRequest detects that case
    // through isLoading().
    if (m_reply || m_failsLater || m_currentRequest.url.isEmpty())
        return;
    // Started here and not in sendCurrentRequest, so one deadline spans the first request and the
    // redirects after it, while the idle time-out begins anew with each request.
    if (m_currentRequest.deadlineInterval > 0) {
        if (!m_deadlineTimer) {
            m_deadlineTimer = new QTimer(this);
            m_deadlineTimer->setSingleShot(true);
            connect(m_deadlineTimer, &QTimer::timeout, this, &QCURLConnection::onDeadline);
        }
        // Truncation could give 0 ms: 0.0004 s is 0.4 ms, cut to 0 and raised to 1.
        m_deadlineTimer->start(qMax(1, int(m_currentRequest.deadlineInterval * 1000.0)));
    }
    sendCurrentRequest();
}

void QCURLConnection::cancel()
{
    // The deadline timer is stopped separately because dropReply also runs between redirects,
    // where the deadline must keep running.
    dropReply();
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
}

void QCURLConnection::dropReply()
{
    // Clearing the flag disarms a failure already queued by failLater.
    m_failsLater = false;
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    if (QNetworkReply *reply = m_reply.data()) {
        // The order matters: abort() can emit finished at once, so the member is cleared and the
        // signals are cut first. deleteLater is used because this may run inside one of the
        // reply's own signals.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void QCURLConnection::sendCurrentRequest()
{
    // Runs for each request sent, so a request chosen by the delegate on a redirect is checked as
    // well as the first.
    const QByteArray unsafe = m_currentRequest.firstUnsafeHeaderField();
    if (!unsafe.isEmpty()) {
        failLater(QCURLErrorBadURL,
            QStringLiteral("The header field %1 holds a line break or NUL; the request was not sent").arg(QString::fromLatin1(unsafe.left(64))));
        return;
    }
    if (Reachability::isReservedInvalidName(m_currentRequest.url.host())) {
        failLater(QCURLErrorCannotFindHost, QStringLiteral("Host %1 not found").arg(m_currentRequest.url.host()));
        return;
    }
    QNetworkRequest request(m_currentRequest.url);
    // Copied before the Accept-Encoding test below, which tells from the result whether the
    // request made its own choice.
    for (const auto &[name, value] : m_currentRequest.headerFields)
        request.setRawHeader(name, value);
    // Asked for here rather than by Qt, which would unpack a body whole,
    // whatever it grows to, before anyone could count it.
    m_unpacksBodies = !request.hasRawHeader("Accept-Encoding");
    if (m_unpacksBodies)
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // A decoder left from an earlier reply must not be fed the body of this one.
    m_decoder.reset();
    // Nothing is cached unless the delegate asks for it (cacheIfAsked).
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkAccessManager *manager = networkAccessManager();
    // A body stream takes precedence over httpBody. The pointer is borrowed: the stream stays
    // owned by the request.
    QIODevice *body = m_currentRequest.httpBodyStream.get();
    if (!body && !m_currentRequest.httpBody.isEmpty()) {
        auto *buffer = new QBuffer(this);
        buffer->setData(m_currentRequest.httpBody);
        buffer->open(QIODevice::ReadOnly);
        body = buffer;
    }
    QNetworkReply *reply = manager->sendCustomRequest(request, m_currentRequest.httpMethod, body);
    // Qt's network thread would otherwise read a fast server's answer into
    // memory as quickly as it comes, whatever its size, while the body is
    // still being taken on this thread: a bounded buffer makes the socket wait.
    reply->setReadBufferSize(kReadBufferSize);
    // The buffer made above passes to the reply, which reads from it during the upload, and is
    // freed with it. The parent test leaves a request's own stream alone unless this connection is
    // its parent.
    if (body && body->parent() == this)
        body->setParent(reply);
    // State that belongs to one reply starts afresh here, also after a redirect. Invalidating the
    // progress clock lets the first upload report through without waiting for the interval.
    m_reply = reply;
    m_response = QCURLResponse();
    m_responseDelivered = false;
    m_bytesSent = 0;
    m_progressReported.invalidate();
    m_bodyForCache.clear();

    // Headers are looked at as soon as they arrive, before the body, so a followed redirect is
    // dropped without its body reaching the delegate.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        restartTimeout();
        handleRedirect();
    });
    connect(reply, &QNetworkReply::readyRead, this, &QCURLConnection::onReadyRead);
    connect(reply, &QNetworkReply::uploadProgress, this, &QCURLConnection::onUploadProgress);
    connect(reply, &QNetworkReply::finished, this, &QCURLConnection::onFinished);
    // The manager is shared by the connections of this thread and signals for each of their
    // replies, hence the comparison with this reply. Using the reply as context ends the
    // subscription when the reply is destroyed.
    connect(manager, &QNetworkAccessManager::authenticationRequired, reply, [this, reply](QNetworkReply *asking, QAuthenticator *authenticator) {
        if (asking != reply || !m_delegate || !m_delegate->didReceiveAuthenticationChallenge)
            return;
        m_delegate->didReceiveAuthenticationChallenge(this, authenticator);
    });

    if (!m_timeoutTimer) {
        m_timeoutTimer = new QTimer(this);
        m_timeoutTimer->setSingleShot(true);
        connect(m_timeoutTimer, &QTimer::timeout, this, &QCURLConnection::onTimeout);
    }
    restartTimeout();
}

// Measures silence, not total time: headers, body data and upload progress each start the count
// again. An interval of zero or less means the default.
void QCURLConnection::restartTimeout()
{
    if (!m_timeoutTimer)
        return;
    const double seconds = m_currentRequest.timeoutInterval > 0 ? m_currentRequest.timeoutInterval : QCURLRequest::DefaultTimeoutInterval;
    m_timeoutTimer->start(qMax(1, int(seconds * 1000.0)));
}

QCURLResponse QCURLConnection::responseFromReply() const
{
    QCURLResponse response;
    if (!m_reply)
        return response;
    response.url = m_reply->url();
    // Gives 0 when the reply has no HTTP status.
    response.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headerFields = m_reply->rawHeaderPairs();
    const QByteArray contentType = m_reply->rawHeader("Content-Type");
    response.mimeType = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
    return response;
}

// Returning true means the caller has nothing left to do with this reply: a new request was sent,
// the connection failed, or the delegate ended it. False leaves the reply in place as the answer.
bool QCURLConnection::handleRedirect()
{
    // Once the response has been delivered, as after a refused redirect, a further metadata signal
    // must not ask the delegate again.
    if (!m_reply || m_responseDelivered)
        return false;
    const QCURLResponse redirectResponse = responseFromReply();
    const QByteArray location = redirectResponse.valueForHTTPHeaderField("Location");
    if (!isRedirectStatus(redirectResponse.statusCode) || location.isEmpty())
        return false;

    QCURLRequest proposed = m_currentRequest;
    // A relative Location is resolved against the current address: from path /a/b, "c" leads to
    // /a/c.
    proposed.url = m_currentRequest.url.resolved(QUrl::fromEncoded(location));
    const int status = redirectResponse.statusCode;
    // A POST answered with 301, 302 or 303 goes on as a GET without its body, and so does a PUT or
    // DELETE; with 307 or 308 the method and body are kept.
    const bool keepsMethod = status == 307 || status == 308 || m_currentRequest.httpMethod == "GET" || m_currentRequest.httpMethod == "HEAD";
    if (!keepsMethod) {
        proposed.httpMethod = QByteArrayLiteral("GET");
        proposed.httpBody.clear();
        proposed.httpBodyStream.reset();
        proposed.setValueForHTTPHeaderField(QByteArray(), "Content-Type");
        proposed.setValueForHTTPHeaderField(QByteArray(), "Content-Length");
    }

    // A delegate without an answer lets the proposed request go ahead.
    std::optional<QCURLRequest> next = proposed;
    if (m_delegate && m_delegate->willSendRequest) {
        QPointer<QCURLConnection> self(this);
        next = m_delegate->willSendRequest(this, proposed, redirectResponse);
        // The delegate deleted or cancelled the connection, so the request it returned is not
        // sent.
        if (!self || !m_reply)
            return true;
    }
    if (!next) {
        // Refused: the redirect response is the answer.
        deliverResponse();
        return false;
    }

    // The old reply goes before the new request is sent or a failure is told; redirectResponse is
    // a copy and does not depend on it.
    dropReply();
    // The count runs over the whole chain: the 16th redirect is followed and the 17th fails.
    if (++m_redirects > MaximumRedirects) {
        fail(kTooManyRedirects, QStringLiteral("too many redirects"));
        return true;
    }
    // A server must not steer the connection to local files or other schemes.
    const QString scheme = next->url.scheme().toLower();
    // Tested on the request to be sent, so an address chosen by the delegate is held to the same
    // schemes.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Makes the refused address the failing URL in the error, since fail() reads it from the
        // current request.
        m_currentRequest = *next;
        fail(kUnsupportedURL, QStringLiteral("redirect to an unsupported URL"));
        return true;
    }
    // Credentials meant for one server are never handed to another it names.
    if (next->carriesCredentials() && QCURLRequest::originOf(next->url) != QCURLRequest::originOf(m_originalRequest.url)) {
        // The origin is compared with that of the first request, not of the last hop, and the
        // credentials are looked for in the request about to go out. A delegate that removes them
        // in willSendRequest can therefore let the redirect cross to another server. The text
        // leaves out user info from the address.
        fail(kUnsupportedURL,
            QStringLiteral("The server redirected to %1, another server than the one the credentials are for; not followed")
                .arg(next->url.toString(QUrl::RemoveUserInfo)));
        return true;
    }
    m_currentRequest = *next;
    sendCurrentRequest();
    return true;
}

void QCURLConnection::deliverResponse()
{
    // Both onReadyRead and a refused redirect come here; the flag, set before the callback, keeps
    // the response from being told twice for one reply.
    if (m_responseDelivered || !m_reply)
        return;
    m_responseDelivered = true;
    m_response = responseFromReply();
    const QByteArray encoding = m_response.valueForHTTPHeaderField("Content-Encoding");
    if (m_unpacksBodies && QCURLContentDecoder::handles(encoding)) {
        m_decoder = std::make_shared<QCURLContentDecoder>(encoding);
        // Only the packed length is known.
        m_response.expectedContentLength = -1;
    }
    if (m_delegate && m_delegate->didReceiveResponse)
        m_delegate->didReceiveResponse(this, m_response);
}

void QCURLConnection::onReadyRead()
{
    if (!m_reply)
        return;
    restartTimeout();
    QPointer<QCURLConnection> self(this);
    // The response must precede the data, and it also decides whether a decoder is needed for the
    // bytes read below.
    deliverResponse();
    if (!self || !m_reply)
        return;
    // Reading empties the bounded buffer, which lets the socket receive more.
    deliverData(m_reply->readAll());
}

bool QCURLConnection::deliverData(const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    QPointer<QCURLConnection> self(this);
    // Returning false makes the decoder stop unpacking. The pointer is tested first, so m_reply is
    // not read on a deleted connection.
    auto hand = [this, &self](const QByteArray &bytes) {
        // Collected after unpacking, and just when the delegate has a caching callback, so that
        // other loads do not hold the whole body in memory.
        if (m_delegate && m_delegate->willCacheResponse)
            m_bodyForCache += bytes;
        if (m_delegate && m_delegate->didReceiveData)
            m_delegate->didReceiveData(this, bytes);
        return self && m_reply;
    };
    // The local copy keeps the decoder alive while it runs, even if a callback deletes the
    // connection or starts another load.
    const std::shared_ptr<QCURLContentDecoder> decoder = m_decoder;
    if (!decoder)
        return hand(data);
    // False means damaged data or a decoder that could not start. A delegate that ends the
    // connection makes decode() return true, so no failure is reported for it; the last line then
    // tells the caller.
    if (!decoder->decode(data, hand)) {
        fail(QCURLErrorCannotDecodeContentData, QStringLiteral("The server's answer cannot be read: %1").arg(decoder->error()));
        return false;
    }
    return self && m_reply;
}

void QCURLConnection::onUploadProgress(qint64 sent, qint64 total)
{
    // Comes before the early returns, so blocks not reported to the delegate still count as
    // activity.
    restartTimeout();
    // Counted from the last report, not the last signal. If 10000 bytes were reported, 30000 come
    // 10 ms later and 70000 come 60 ms after the report, the second is skipped and the third
    // reports 60000 written.
    const qint64 written = sent - m_bytesSent;
    if (written <= 0)
        return;
    // Qt tells of every block it writes, thousands for a large body; the
    // delegate hears of them together, a few times a second, and of the last.
    // (Qt's network thread takes the body from this thread, so time spent
    // here on each block would slow the upload itself.)
    if (sent < total && m_progressReported.isValid() && m_progressReported.elapsed() < kProgressInterval)
        return;
    m_progressReported.start();
    m_bytesSent = sent;
    if (m_delegate && m_delegate->didSendBodyData)
        m_delegate->didSendBodyData(this, written, sent, total > 0 ? total : -1);
}

void QCURLConnection::onFinished()
{
    if (!m_reply)
        return;
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
    // Tested before the remaining data is read, so bytes still buffered when a connection breaks
    // are not handed on.
    if (isConnectionFailure(m_reply)) {
        const QNetworkReply::NetworkError error = m_reply->error();
        const QString text = m_reply->errorString();
        fail(urlErrorCode(error), text);
        return;
    }
    QPointer<QCURLConnection> self(this);
    // Takes what is left in the buffer, and delivers the response of an answer without a body, for
    // which readyRead may not have come.
    onReadyRead();
    if (!self || !m_reply)
        return;
    deliverResponse();
    if (!self || !m_reply)
        return;
    // A packed body that began but did not reach its end mark was truncated. An empty one, as
    // after HEAD, never started and passes.
    if (m_decoder && m_decoder->started() && !m_decoder->finished()) {
        fail(QCURLErrorCannotDecodeContentData,
            QStringLiteral("The server's answer cannot be read: its %1 body was cut short").arg(QString::fromLatin1(m_decoder->encoding())));
        return;
    }
    cacheIfAsked();
    if (!self || !m_reply)
        return;
    QNetworkReply *reply = m_reply.data();
    // Cleared before the last callback, so isLoading() is already false there and the delegate may
    // start again or delete the connection.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    if (m_delegate && m_delegate->didFinishLoading)
        m_delegate->didFinishLoading(this);
}

void QCURLConnection::failLater(int code, const QString &description)
{
    // Makes isLoading() true until the failure is told, so a synchronous caller enters its loop
    // and waits for it.
    m_failsLater = true;
    // Queued with the connection as context, so the call is dropped if the connection is deleted
    // first; cancel() clears the flag and the call then does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, code, description] {
            if (!m_failsLater)
                return;
            m_failsLater = false;
            fail(code, description);
        },
        Qt::QueuedConnection);
}

void QCURLConnection::onDeadline()
{
    // Without a reply there is nothing to time out; a refusal still queued reports itself.
    if (!m_reply)
        return;
    fail(QCURLErrorTimedOut, QStringLiteral("The request took longer than %1 s").arg(m_currentRequest.deadlineInterval));
}

void QCURLConnection::onTimeout()
{
    // The timer can still be running after a finished load, because the last onReadyRead starts it
    // again.
    if (!m_reply)
        return;
    fail(QCURLErrorTimedOut, QStringLiteral("The request timed out."));
}

void QCURLConnection::fail(int code, const QString &description)
{
    const QUrl url = m_currentRequest.url;
    // The reply is gone before anyone is told, so its signals cannot cause a second callback and
    // isLoading() is false for those who hear of the failure.
    dropReply();
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
    QVariantMap userInfo;
    userInfo.insert(NSLocalizedDescriptionKey, description);
    userInfo.insert(NSErrorFailingURLStringKey, url.toString());
    const QCError error(NSURLErrorDomain, code, userInfo);
    if (m_reportsFailures) {
        // The monitor's update may lead to code that deletes this connection, so it is checked
        // before the delegate is read.
        QPointer<QCURLConnection> self(this);
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().updateConnectionStatusAfterError(error);
        if (!self)
            return;
    }
    if (m_delegate && m_delegate->didFailWithError)
        m_delegate->didFailWithError(this, error);
}

void QCURLConnection::cacheIfAsked()
{
    if (!m_delegate || !m_delegate->willCacheResponse)
        return;
    const std::optional<QCCachedURLResponse> answer = m_delegate->willCacheResponse(this, QCCachedURLResponse {m_response, m_bodyForCache});
    m_bodyForCache.clear();
    // Null unless a cache has been set on this thread's manager; nothing is stored then.
    QAbstractNetworkCache *cache = networkAccessManager()->cache();
    if (!answer || !cache)
        return;
    QNetworkCacheMetaData metaData;
    metaData.setUrl(answer->response.url);
    QNetworkCacheMetaData::RawHeaderList headers;
    for (const auto &[name, value] : answer->response.headerFields)
        headers.append({name, value});
    metaData.setRawHeaders(headers);
    metaData.setSaveToDisk(true);
    QNetworkCacheMetaData::AttributesMap attributes;
    attributes.insert(QNetworkRequest::HttpStatusCodeAttribute, answer->response.statusCode);
    metaData.setAttributes(attributes);
    // prepare() gives null when it cannot take the entry. The device belongs to the cache, and
    // insert() must follow the write because it completes the entry.
    if (QIODevice *device = cache->prepare(metaData)) {
        device->write(answer->data);
        cache->insert(device);
    }
}

QByteArray QCURLConnection::sendSynchronousRequest(const QCURLRequest &request, QCURLResponse *response, QCError *error)
{
    // The callbacks below hold references to these locals. The connection is declared after them
    // and so is destroyed first, before what its callbacks refer to.
    QByteArray data;
    QCURLResponse heard;
    QCError failure;
    QEventLoop loop;
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    delegate->didReceiveResponse = [&heard](QCURLConnection *, const QCURLResponse &r) { heard = r; };
    delegate->didReceiveData = [&data](QCURLConnection *, const QByteArray &d) { data += d; };
    delegate->didFinishLoading = [&loop](QCURLConnection *) { loop.quit(); };
    delegate->didFailWithError = [&loop, &failure](QCURLConnection *, const QCError &e) {
        failure = e;
        loop.quit();
    };
    QCURLConnection connection(request, delegate, false);
    // Has to be set before start(), so that a failure of this request is not passed to the
    // monitor.
    connection.m_reportsFailures = false;
    connection.start();
    // Refusals are queued, so quit() is not called before exec(), where it would be lost. If
    // nothing is loading the URL was empty and no callback would come to end the loop. While it
    // runs, the loop also handles the thread's other events.
    if (connection.isLoading())
        loop.exec();
    else
        failure = QCError(NSURLErrorDomain, QCURLErrorBadURL, {{NSLocalizedDescriptionKey, QStringLiteral("bad URL")}});
    if (response)
        *response = heard;
    if (error)
        *error = failure;
    // A failure discards a partly received body, though the response may have been filled in. An
    // HTTP error status is not a failure, so the body of a 404 is returned.
    return failure.isNull() ? data : QByteArray();
}

bool QCURLConnection::canHandleRequest(const QCURLRequest &request)
{
    // Asks this thread's manager, which is created here if the thread has none yet.
    return request.url.isValid() && networkAccessManager()->supportedSchemes().contains(request.url.scheme().toLower());
}
