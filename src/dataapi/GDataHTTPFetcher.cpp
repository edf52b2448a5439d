#include "dataapi/GDataHTTPFetcher.h"

#include "dataapi/GDataBlockingWait.h"
#include "dataapi/GDataDefines.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace {

QMutex gClassMutex;
GDataHTTPFetcher::ConnectionFailureHandler gConnectionFailureHandler;
QNetworkAccessManager *gManager = nullptr;
int gDefaultTimeout = 60000;

// Runs `work` on the network thread: at once when already there.
void onNetworkThread(std::function<void()> work)
{
    QNetworkAccessManager *manager = GDataHTTPFetcher::networkAccessManager();
    if (QThread::currentThread() == manager->thread())
        work();
    else
        QMetaObject::invokeMethod(manager, std::move(work), Qt::QueuedConnection);
}

int urlErrorCode(QNetworkReply::NetworkError error, bool timedOut)
{
    if (timedOut)
        return QCURLErrorTimedOut;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QCURLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return QCURLErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return QCURLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
        return QCURLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        return QCURLErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return QCURLErrorSecureConnectionFailed;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QCURLErrorNetworkConnectionLost;
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QCURLErrorBadServerResponse;
    default:
        return QCURLErrorUnknown;
    }
}

} // namespace

GDataHTTPFetcherPtr GDataHTTPFetcher::httpFetcherWithRequest(const QNetworkRequest &request)
{
    return GDataHTTPFetcherPtr(new GDataHTTPFetcher(request));
}

GDataHTTPFetcher::~GDataHTTPFetcher()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); reply->deleteLater(); }, Qt::QueuedConnection);
    }
}

void GDataHTTPFetcher::setConnectionFailureHandler(ConnectionFailureHandler handler)
{
    QMutexLocker lock(&gClassMutex);
    gConnectionFailureHandler = std::move(handler);
}

void GDataHTTPFetcher::useNetworkConnectionMonitor()
{
    setConnectionFailureHandler([](const QUrl &, const QCError &error) {
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().updateConnectionStatusAfterError(error);
    });
}

void GDataHTTPFetcher::setDefaultTimeout(int msec)
{
    QMutexLocker lock(&gClassMutex);
    gDefaultTimeout = msec;
}

int GDataHTTPFetcher::defaultTimeout()
{
    QMutexLocker lock(&gClassMutex);
    return gDefaultTimeout;
}

QNetworkAccessManager *GDataHTTPFetcher::networkAccessManager()
{
    QMutexLocker lock(&gClassMutex);
    if (!gManager) {
        gManager = new QNetworkAccessManager;
        gManager->setAutoDeleteReplies(false);
        if (QCoreApplication::instance() && gManager->thread() != QCoreApplication::instance()->thread())
            gManager->moveToThread(QCoreApplication::instance()->thread());
        SingletonRegistry::registerReset([] {
            QMutexLocker lock(&gClassMutex);
            delete gManager;
            gManager = nullptr;
            gConnectionFailureHandler = nullptr;
            gDefaultTimeout = 60000;
        });
    }
    return gManager;
}

QByteArray GDataHTTPFetcher::HTTPMethod() const
{
    if (!m_method.isEmpty())
        return m_method;
    return m_hasBody ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
}

void GDataHTTPFetcher::beginFetchWithDelegate(QObject *delegate, FinishedCallback didFinishSelector, FailedCallback didFailSelector)
{
    {
        QMutexLocker lock(&m_mutex);
        m_delegate = delegate;
        m_hasDelegate = delegate != nullptr;
        m_finished = std::move(didFinishSelector);
        m_failed = std::move(didFailSelector);
        m_self = shared_from_this();
        m_running = true;
        m_stopped = false;
        m_hasEnded = false;
        m_error = QCError();
        m_data.clear();
        m_status = 0;
    }
    std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
    onNetworkThread([weak] {
        if (auto self = weak.lock())
            self->start();
    });
}

void GDataHTTPFetcher::start()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return;
    }
    QNetworkRequest request = m_request;
    request.setTransferTimeout(m_timeout >= 0 ? m_timeout : defaultTimeout());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = networkAccessManager()->sendCustomRequest(request, HTTPMethod(), m_postData);
    {
        QMutexLocker lock(&m_mutex);
        m_reply = reply;
    }
    std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
        auto self = weak.lock();
        if (!self)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        self->m_expectedLength = length.isValid() ? length.toLongLong() : -1;
        self->m_headers = reply->rawHeaderPairs();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
        auto self = weak.lock();
        if (!self)
            return;
        QByteArray soFar;
        ReceivedDataCallback callback;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_data += reply->readAll();
            if (self->m_stopped || !self->m_receivedData || (self->m_hasDelegate && !self->m_delegate))
                return;
            soFar = self->m_data;
            callback = self->m_receivedData;
        }
        callback(self, soFar);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak](qint64 sent, qint64 total) {
        auto self = weak.lock();
        if (!self || !self->m_sentData || self->m_stopped || total <= 0)
            return;
        self->m_sentData(self, sent, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (auto self = weak.lock())
            self->replyFinished();
    });
}

QCError GDataHTTPFetcher::errorForReply(QNetworkReply *reply, const QByteArray &body, bool timedOut)
{
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    const QString url = reply->url().toString();
    if (statusValue.isValid() && reply->error() != QNetworkReply::RemoteHostClosedError && reply->error() != QNetworkReply::OperationCanceledError
        && reply->error() != QNetworkReply::TimeoutError) {
        if (status >= 200 && status < 300)
            return QCError();
        QString reason = QString::fromUtf8(body).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (reason.isEmpty())
            reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QCError(kGDataServiceErrorDomain, status,
            {{kGDataServerErrorStringKey, reason}, {kGDataServerErrorDataKey, body}, {kGDataServerErrorURLKey, url},
                {NSLocalizedDescriptionKey, QStringLiteral("The server answered %1: %2").arg(status).arg(reason)}});
    }
    const int code = urlErrorCode(reply->error(), timedOut);
    return QCError(NSURLErrorDomain, code,
        {{kGDataServerErrorURLKey, url}, {NSLocalizedDescriptionKey, reply->errorString()}});
}

void GDataHTTPFetcher::replyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    {
        QMutexLocker lock(&m_mutex);
        m_data += reply->readAll();
        if (m_stopped)
            return;
    }
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    QCError error = errorForReply(reply, m_data, timedOut);
    // A body shorter than announced was cut off: never pass it on as complete.
    if (error.isNull() && m_expectedLength >= 0 && m_data.size() < m_expectedLength) {
        error = QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
            {{kGDataServerErrorURLKey, reply->url().toString()},
                {NSLocalizedDescriptionKey, QStringLiteral("The connection was lost after %1 of %2 bytes").arg(m_data.size()).arg(m_expectedLength)}});
    }
    if (!error.isNull()) {
        if (error.domain() == NSURLErrorDomain || (error.code() >= 500 && error.code() < 600)) {
            ConnectionFailureHandler handler;
            {
                QMutexLocker lock(&gClassMutex);
                handler = gConnectionFailureHandler;
            }
            if (handler)
                handler(reply->url(), error);
        }
        finishWithError(error);
        return;
    }
    GDataHTTPFetcherPtr self = m_self;
    FinishedCallback finished;
    bool delegateGone;
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_self.reset();
        finished = std::move(m_finished);
        m_failed = nullptr;
        delegateGone = m_hasDelegate && !m_delegate;
    }
    markEnded(QCError());
    if (finished && !delegateGone)
        finished(self, m_data);
}

void GDataHTTPFetcher::finishWithError(const QCError &error)
{
    GDataHTTPFetcherPtr self = m_self;
    FailedCallback failed;
    bool delegateGone;
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_self.reset();
        failed = std::move(m_failed);
        m_finished = nullptr;
        delegateGone = m_hasDelegate && !m_delegate;
    }
    markEnded(error);
    if (failed && !delegateGone)
        failed(self, error);
}

void GDataHTTPFetcher::markEnded(const QCError &error)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasEnded)
            return;
        m_hasEnded = true;
        m_error = error;
    }
    m_ended.wakeAll();
}

bool GDataHTTPFetcher::waitForCompletion(int msec)
{
    if (GDataBlockingWait::waitUntil(m_mutex, m_ended, [this] { return m_hasEnded; }, msec)) {
        QMutexLocker lock(&m_mutex);
        return m_error.isNull();
    }
    stopFetching();
    QMutexLocker lock(&m_mutex);
    m_error = QCError(NSURLErrorDomain, QCURLErrorTimedOut, {{NSLocalizedDescriptionKey, QStringLiteral("The request timed out")}});
    return false;
}

QCError GDataHTTPFetcher::fetchError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void GDataHTTPFetcher::stopFetching()
{
    GDataHTTPFetcherPtr keep;
    QPointer<QNetworkReply> reply;
    {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        m_running = false;
        m_finished = nullptr;
        m_failed = nullptr;
        m_receivedData = nullptr;
        m_sentData = nullptr;
        reply = m_reply;
        keep = std::move(m_self);
        if (!m_hasEnded) {
            m_hasEnded = true;
            m_error = QCError(NSURLErrorDomain, QCURLErrorCancelled, {{NSLocalizedDescriptionKey, QStringLiteral("The request was cancelled")}});
        }
    }
    m_ended.wakeAll();
    if (reply) {
        QMetaObject::invokeMethod(reply, [reply] {
            if (reply) {
                reply->abort();
                reply->deleteLater();
            }
        }, Qt::AutoConnection);
    }
}

bool GDataHTTPFetcher::isFetching() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

int GDataHTTPFetcher::statusCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

qint64 GDataHTTPFetcher::expectedContentLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_expectedLength;
}

QByteArray GDataHTTPFetcher::responseHeader(const QByteArray &name) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QByteArray GDataHTTPFetcher::downloadedData() const
{
    QMutexLocker lock(&m_mutex);
    return m_data;
}

QVariant GDataHTTPFetcher::propertyForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_properties.value(key);
}

void GDataHTTPFetcher::setProperty(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}
