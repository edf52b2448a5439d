#include "dataapi/GDataHTTPFetcher.h"

#include "dataapi/GDataBlockingWait.h"
#include "dataapi/GDataDefines.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCURLConnection.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

constexpr int kStandardTimeout = 60000;

QMutex gClassMutex;
GDataHTTPFetcher::ConnectionFailureHandler gConnectionFailureHandler;
int gDefaultTimeout = kStandardTimeout;
bool gResetRegistered = false;

// Runs `work` on the network thread: at once when already there.
void onNetworkThread(std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        work();
    else
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void registerReset()
{
    if (gResetRegistered)
        return;
    gResetRegistered = true;
    SingletonRegistry::registerReset([] {
        QMutexLocker lock(&gClassMutex);
        gConnectionFailureHandler = nullptr;
        gDefaultTimeout = kStandardTimeout;
        gResetRegistered = false;
    });
}

} // namespace

GDataHTTPFetcherPtr GDataHTTPFetcher::httpFetcherWithRequest(const QNetworkRequest &request)
{
    return GDataHTTPFetcherPtr(new GDataHTTPFetcher(request));
}

GDataHTTPFetcher::~GDataHTTPFetcher()
{
    dropConnection();
}

void GDataHTTPFetcher::setConnectionFailureHandler(ConnectionFailureHandler handler)
{
    QMutexLocker lock(&gClassMutex);
    registerReset();
    gConnectionFailureHandler = std::move(handler);
}

void GDataHTTPFetcher::setDefaultTimeout(int msec)
{
    QMutexLocker lock(&gClassMutex);
    registerReset();
    gDefaultTimeout = msec;
}

int GDataHTTPFetcher::defaultTimeout()
{
    QMutexLocker lock(&gClassMutex);
    return gDefaultTimeout;
}

QThread *GDataHTTPFetcher::networkThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application ? application->thread() : QThread::currentThread();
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
        m_expectedLength = -1;
        m_headers.clear();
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
    QCURLRequest request(m_request.url(), (m_timeout >= 0 ? m_timeout : defaultTimeout()) / 1000.0);
    request.httpMethod = HTTPMethod();
    for (const QByteArray &name : m_request.rawHeaderList())
        request.headerFields.append({name, m_request.rawHeader(name)});
    request.httpBody = m_postData;

    std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    delegate->didReceiveResponse = [weak](QCURLConnection *, const QCURLResponse &response) {
        auto self = weak.lock();
        if (!self)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_status = response.statusCode;
        self->m_expectedLength = response.expectedContentLength;
        self->m_headers = response.headerFields;
    };
    delegate->didReceiveData = [weak](QCURLConnection *, const QByteArray &data) {
        auto self = weak.lock();
        if (!self)
            return;
        QByteArray soFar;
        ReceivedDataCallback callback;
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_data += data;
            if (self->m_stopped || !self->m_receivedData || (self->m_hasDelegate && !self->m_delegate))
                return;
            soFar = self->m_data;
            callback = self->m_receivedData;
        }
        callback(self, soFar);
    };
    delegate->didSendBodyData = [weak](QCURLConnection *, qint64, qint64 sent, qint64 total) {
        auto self = weak.lock();
        if (!self || total <= 0)
            return;
        SentDataCallback callback;
        {
            QMutexLocker lock(&self->m_mutex);
            if (self->m_stopped)
                return;
            callback = self->m_sentData;
        }
        if (callback)
            callback(self, sent, total);
    };
    // A redirect is handed to the caller as the answer.
    delegate->willSendRequest = [](QCURLConnection *, const QCURLRequest &, const QCURLResponse &) { return std::optional<QCURLRequest>(); };
    delegate->didFinishLoading = [weak](QCURLConnection *) {
        if (auto self = weak.lock())
            self->connectionFinished();
    };
    delegate->didFailWithError = [weak](QCURLConnection *, const QCError &error) {
        if (auto self = weak.lock())
            self->connectionFailed(error, false);
    };
    auto *connection = new QCURLConnection(request, delegate, false);
    {
        QMutexLocker lock(&m_mutex);
        m_connection = connection;
    }
    connection->start();
}

QCError GDataHTTPFetcher::errorForStatus(int status, const QByteArray &body, const QUrl &url)
{
    if (status >= 200 && status < 300)
        return QCError();
    QString reason = QString::fromUtf8(body).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP status %1").arg(status);
    return QCError(kGDataServiceErrorDomain, status,
        {{kGDataServerErrorStringKey, reason}, {kGDataServerErrorDataKey, body}, {kGDataServerErrorURLKey, url.toString()},
            {NSLocalizedDescriptionKey, QStringLiteral("The server answered %1: %2").arg(status).arg(reason)}});
}

void GDataHTTPFetcher::dropConnection()
{
    QPointer<QCURLConnection> connection;
    {
        QMutexLocker lock(&m_mutex);
        connection = m_connection;
        m_connection = nullptr;
    }
    if (!connection)
        return;
    // The connection lives on the network thread: it is cancelled and freed there.
    QMetaObject::invokeMethod(connection.data(), [connection] {
        if (connection) {
            connection->cancel();
            connection->deleteLater();
        }
    }, Qt::AutoConnection);
}

void GDataHTTPFetcher::connectionFinished()
{
    dropConnection();
    int status;
    qint64 expected;
    QByteArray data;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return;
        status = m_status;
        expected = m_expectedLength;
        data = m_data;
    }
    // A body shorter than announced was cut off: never pass it on as complete.
    if (expected >= 0 && data.size() < expected) {
        connectionFailed(QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
                             {{NSLocalizedDescriptionKey, QStringLiteral("The connection was lost after %1 of %2 bytes").arg(data.size()).arg(expected)}}),
            true);
        return;
    }
    const QCError error = errorForStatus(status, data, m_request.url());
    if (!error.isNull()) {
        if (status >= 500 && status < 600)
            reportFailure(error, true);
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
        finished(self, data);
}

void GDataHTTPFetcher::connectionFailed(QCError error, bool reportToMonitor)
{
    dropConnection();
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return;
    }
    QVariantMap userInfo = error.userInfo();
    userInfo.insert(kGDataServerErrorURLKey, m_request.url().toString());
    error = QCError(error.domain(), error.code(), userInfo);
    reportFailure(error, reportToMonitor);
    finishWithError(error);
}

void GDataHTTPFetcher::reportFailure(const QCError &error, bool toMonitor) const
{
    if (toMonitor)
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().updateConnectionStatusAfterError(error);
    ConnectionFailureHandler handler;
    {
        QMutexLocker lock(&gClassMutex);
        handler = gConnectionFailureHandler;
    }
    if (handler)
        handler(m_request.url(), error);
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
    {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        m_running = false;
        m_finished = nullptr;
        m_failed = nullptr;
        m_receivedData = nullptr;
        m_sentData = nullptr;
        keep = std::move(m_self);
        if (!m_hasEnded) {
            m_hasEnded = true;
            m_error = QCError(NSURLErrorDomain, QCURLErrorCancelled, {{NSLocalizedDescriptionKey, QStringLiteral("The request was cancelled")}});
        }
    }
    m_ended.wakeAll();
    dropConnection();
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
