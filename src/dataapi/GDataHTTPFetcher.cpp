/*
 * Runs one HTTP request for its owner and reports the result through callbacks.
 * beginFetchWithDelegate() clears the last result and hands start() to the network thread, which
 * refuses the request or picks one of three carriers: a file download, a feed page read or a plain
 * connection. Their events meet in takeResponse() and takeData(), or in the download's own
 * handlers, and end in connectionFinished(), connectionFailed() or abandon(). m_mutex guards the
 * state that callers on other threads read, and callbacks run with it released. Request settings
 * such as the method, body and limits are read without it, so they must be set before the fetch
 * begins.
 */
#include "dataapi/GDataHTTPFetcher.h"

#include "dataapi/GDataBlockingWait.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataFileDownload.h"
#include "dataapi/GDataHTTPLogger.h"
#include "dataapi/GDataServerSettings.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCURLConnection.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int kStandardTimeout = 60000;
constexpr int kStandardDeadline = 300000;

// Guards the three class-wide values below, and its address is the key under which their reset is
// registered.
QMutex gClassMutex;
GDataHTTPFetcher::ConnectionFailureHandler gConnectionFailureHandler;
int gDefaultTimeout = kStandardTimeout;
int gDefaultDeadline = kStandardDeadline;

// Runs `work` on the network thread: at once when already there.
void onNetworkThread(std::function<void()> work)
{
    // Without an application object there is no event loop to hand the work to, so it runs on the
    // calling thread.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        work();
    else
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void registerFetcherReset()
{
    // Callers hold gClassMutex here and the reset locks it again. QMutex is not recursive by
    // default, so the reset must not run while it is being registered.
    SingletonRegistry::registerResetOnce(&gClassMutex, [] {
        QMutexLocker lock(&gClassMutex);
        gConnectionFailureHandler = nullptr;
        gDefaultTimeout = kStandardTimeout;
        gDefaultDeadline = kStandardDeadline;
    });
}

// The class-wide settings, back at their standard values after a reset.
void setClassSetting(int &setting, int value)
{
    QMutexLocker lock(&gClassMutex);
    registerFetcherReset();
    setting = value;
}

// The setting comes by reference so that it is read under the lock. Passed by value, it would be
// read by the caller before the lock is taken.
int classSetting(const int &setting)
{
    QMutexLocker lock(&gClassMutex);
    return setting;
}

} // namespace

GDataHTTPFetcherPtr GDataHTTPFetcher::httpFetcherWithRequest(const QNetworkRequest &request)
{
    // The constructor is private, which rules out std::make_shared. The shared pointer is
    // required, as beginFetchWithDelegate() calls shared_from_this().
    return GDataHTTPFetcherPtr(new GDataHTTPFetcher(request));
}

GDataHTTPFetcher::GDataHTTPFetcher(const QNetworkRequest &request)
    : m_request(request)
{
}

GDataHTTPFetcher::~GDataHTTPFetcher()
{
    // While a request runs, m_self keeps the fetcher alive, so this is reached once the request
    // has ended, was stopped or never began.
    dropConnection();
}

void GDataHTTPFetcher::setConnectionFailureHandler(ConnectionFailureHandler handler)
{
    QMutexLocker lock(&gClassMutex);
    registerFetcherReset();
    gConnectionFailureHandler = std::move(handler);
}

// Joins the fields as name=value pairs. The fields ("q", "a+b c") and ("n", "1") give
// "q=a%2Bb%20c&n=1": a space becomes %20, not '+'.
QByteArray GDataHTTPFetcher::formURLEncodedBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        // Each field adds at least its '=', so the body is empty here just for the first field,
        // even when that field's name and value are empty.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

void GDataHTTPFetcher::setDefaultTimeout(int msec)
{
    setClassSetting(gDefaultTimeout, msec);
}

int GDataHTTPFetcher::defaultTimeout()
{
    return classSetting(gDefaultTimeout);
}

void GDataHTTPFetcher::setDefaultDeadline(int msec)
{
    setClassSetting(gDefaultDeadline, msec);
}

int GDataHTTPFetcher::defaultDeadline()
{
    return classSetting(gDefaultDeadline);
}

QThread *GDataHTTPFetcher::networkThread()
{
    // Gives the same answer as onNetworkThread(): with no application object, the calling thread
    // counts as the network thread.
    QCoreApplication *application = QCoreApplication::instance();
    return application ? application->thread() : QThread::currentThread();
}

void GDataHTTPFetcher::setIsLoggingEnabled(bool enabled)
{
    GDataHTTPLogger::setIsLoggingEnabled(enabled);
}

bool GDataHTTPFetcher::isLoggingEnabled()
{
    return GDataHTTPLogger::isLoggingEnabled();
}

QString GDataHTTPFetcher::loggingDirectory()
{
    return GDataHTTPLogger::loggingDirectory();
}

QString GDataHTTPFetcher::loggingProcessName()
{
    return GDataHTTPLogger::loggingProcessName();
}

QByteArray GDataHTTPFetcher::HTTPMethod() const
{
    if (!m_method.isEmpty())
        return m_method;
    // The flag decides, not the size: setPostData() with an empty array still makes the request a
    // POST.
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
        m_received = 0;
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

// An explicit limit wins, and zero counts as one. Otherwise the default depends on where the body
// goes: 64 MiB in memory, 4 GiB into a file or streamed.
qint64 GDataHTTPFetcher::maximumLength() const
{
    if (m_maximumLength >= 0)
        return m_maximumLength;
    return m_downloadPath.isEmpty() && !m_streamsReceivedData ? kDefaultMaximumResponseLength : kDefaultMaximumDownloadLength;
}

// With the defaults, a 200 held in memory may bring 64 MiB and a 404 just 1 MiB. With a limit of
// 1000 bytes set, both stop at 1000, since the error limit never raises the caller's own.
qint64 GDataHTTPFetcher::maximumLengthForStatus(int status) const
{
    // An error's body is only its reason.
    return status >= 200 && status < 300 ? maximumLength() : qMin(maximumLength(), kMaximumErrorBodyLength);
}

// Reads the reason from m_file, so it must be called before the file is reset. Callers build this
// error as the argument of abandon(), which lets the file go afterwards. Both texts go into one
// arg() call, so a "%2" inside the path is not taken for a place marker.
QCError GDataHTTPFetcher::saveError() const
{
    return QCError(NSCocoaErrorDomain, 512,
        {{NSLocalizedDescriptionKey,
            QStringLiteral("The download cannot be saved at %1: %2").arg(m_downloadPath, m_file ? m_file->errorString() : QString())}});
}

// Works out the time for the whole request in milliseconds. With the standard 300000 ms, a 1 MiB
// body adds 1048576 * 1000 / 8192 = 128000 ms, which gives 428000 ms. A download is reckoned at
// its maximum length, as its real size is not known before the request is sent.
int GDataHTTPFetcher::deadlineFor() const
{
    if (m_deadline >= 0)
        return m_deadline;
    // Big bodies are given the time a slow but steady link needs for them.
    qint64 bytes = m_postData.size();
    if (!m_downloadPath.isEmpty() || m_streamsReceivedData)
        bytes += maximumLength();
    const qint64 msec = defaultDeadline() + bytes * 1000 / kSlowestTransferRate;
    // A 4 GiB download comes to 524588000 ms, which fits an int; larger limits may not, so the sum
    // is made in 64 bits and capped before it is narrowed.
    return int(qMin<qint64>(msec, std::numeric_limits<int>::max()));
}

// Checks the address first, then the header fields, and returns a null error when both pass. It
// must run before anything is sent or logged, as start() does. The address is quoted without its
// user info, so a password in the URL does not end up in an error text.
QCError GDataHTTPFetcher::refusal(const QCURLRequest &request) const
{
    const QUrl url = request.url;
    if ((request.carriesCredentials() || m_configuredServersOnly) && !GDataServerSettings::isConfiguredOrigin(url)) {
        const QString address = url.toString(QUrl::RemoveUserInfo);
        return QCError(kGDataServiceErrorDomain, kGDataRefusedAddressError,
            {{kGDataServerErrorStringKey, QStringLiteral("The address %1 is not on the configured server").arg(address)},
                {kGDataServerErrorURLKey, address},
                {NSLocalizedDescriptionKey,
                    QStringLiteral("The server named %1, which is not the configured server; nothing was sent there").arg(address)}});
    }
    const QByteArray unsafe = request.firstUnsafeHeaderField();
    if (!unsafe.isEmpty()) {
        // The name itself may be what holds the line break, so it is cut to 64 bytes and its white
        // space is collapsed before it goes into a message.
        const QString field = QString::fromLatin1(unsafe.left(64)).simplified();
        return QCError(kGDataServiceErrorDomain, kGDataUnsafeHeaderError,
            {{kGDataServerErrorStringKey, QStringLiteral("The header field %1 holds a line break or NUL").arg(field)},
                {kGDataServerErrorURLKey, url.toString(QUrl::RemoveUserInfo)},
                {NSLocalizedDescriptionKey, QStringLiteral("The request's %1 field would hold a line break or NUL; nothing was sent").arg(field)}});
    }
    return QCError();
}

// Runs on the network thread and turns the fetcher's settings into a request. The order matters:
// the refusal comes before the log entry and before any carrier is made, so a refused request
// leaves neither.
void GDataHTTPFetcher::start()
{
    {
        QMutexLocker lock(&m_mutex);
        // A stop may come between beginFetchWithDelegate() and this queued call. Without this
        // check the request would go out after it was cancelled.
        if (m_stopped)
            return;
    }
    // The settings are in milliseconds and the request takes seconds, so 60000 becomes 60.0. A
    // time-out of zero counts as set; a negative one asks for the default.
    QCURLRequest request(m_request.url(), (m_timeout >= 0 ? m_timeout : defaultTimeout()) / 1000.0);
    request.deadlineInterval = deadlineFor() / 1000.0;
    request.httpMethod = HTTPMethod();
    for (const QByteArray &name : m_request.rawHeaderList())
        request.headerFields.append({name, m_request.rawHeader(name)});
    request.httpBody = m_postData;

    const QCError refused = refusal(request);
    if (!refused.isNull()) {
        // Told on a later turn, as an answer would be.
        std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
        // With no application object no later turn will come, so the failure is told at once.
        if (!QCoreApplication::instance()) {
            finishWithError(refused);
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, refused] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                QMutexLocker lock(&self->m_mutex);
                // The fetcher may have been stopped before this turn came, and then nothing more
                // may be told.
                if (self->m_stopped || self->m_hasEnded)
                    return;
            }
            self->finishWithError(refused);
        }, Qt::QueuedConnection);
        return;
    }

    // Zero while logging is off.
    m_logSerial = GDataHTTPLogger::logRequest(request.httpMethod, request.url, request.headerFields, request.httpBody);

    // Streaming takes precedence over a download path. A request that the file download cannot
    // handle goes on below, where takeResponse() opens the file and takeData() fills it.
    if (!m_downloadPath.isEmpty() && !m_streamsReceivedData && QCoreApplication::instance()
        && GDataFileDownload::canHandle(request.url, request.httpMethod, m_hasBody)) {
        startFileDownload(request);
        return;
    }

    // The handlers hold the fetcher weakly: an event that arrives after its release does nothing,
    // and a connection does not keep its fetcher alive.
    std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    delegate->didReceiveResponse = [weak](QCURLConnection *, const QCURLResponse &response) {
        if (auto self = weak.lock())
            self->takeResponse(response.statusCode, response.expectedContentLength, response.headerFields);
    };
    delegate->didReceiveData = [weak](QCURLConnection *, const QByteArray &data) {
        auto self = weak.lock();
        // takeData() comes first, so receivedLength() already counts this piece when the callback
        // runs, and a piece that broke the limit is not passed on.
        if (!self || !self->takeData(data))
            return;
        ReceivedDataCallback callback;
        {
            QMutexLocker lock(&self->m_mutex);
            if (self->m_stopped || !self->m_receivedData || (self->m_hasDelegate && !self->m_delegate))
                return;
            // A streamed body is the document's bytes only, never an error's reason.
            if (self->m_streamsReceivedData && (self->m_status < 200 || self->m_status >= 300))
                return;
            // The callback is copied under the lock and called after its release. It may call
            // receivedLength() or stopFetching(), which lock the same mutex and would otherwise
            // deadlock.
            callback = self->m_receivedData;
        }
        callback(self, data);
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
    // The page read gets the same handlers as a connection would, so the answer takes the same
    // path through this class. The page is kept in m_page so that dropConnection() can cancel it.
    if (m_nextLinkReader && request.httpMethod == "GET" && request.httpBody.isEmpty() && GDataFeedPagePrefetcher::isAvailable()) {
        GDataFeedPagePrefetcher::PagePtr page = GDataFeedPagePrefetcher::start(request, *delegate, m_nextLinkReader);
        QMutexLocker lock(&m_mutex);
        m_page = std::move(page);
        return;
    }
    auto *connection = new QCURLConnection(request, delegate, false);
    {
        // The connection is stored before it starts, so that dropConnection() can find it as soon
        // as the first event arrives.
        QMutexLocker lock(&m_mutex);
        m_connection = connection;
    }
    connection->start();
}

// Passes the limits on up front, because the body is read away from takeData(), which checks them
// for the other carriers. The events then set the same fields as takeResponse() and takeData() do,
// so connectionFinished() can treat both kinds alike.
void GDataHTTPFetcher::startFileDownload(const QCURLRequest &request)
{
    GDataFileDownload::Settings settings;
    settings.url = request.url;
    settings.headerFields = request.headerFields;
    settings.path = m_downloadPath;
    // The status is not known yet, so one code stands for each class: 200 gives the limit for a
    // saved body and 500 the one for an error's body. With the defaults these are 4 GiB and 1 MiB.
    settings.maximumLength = maximumLengthForStatus(200);
    settings.maximumErrorLength = maximumLengthForStatus(500);
    settings.timeoutMsec = m_timeout >= 0 ? m_timeout : defaultTimeout();
    settings.deadlineMsec = deadlineFor();

    // Each event arrives on the network thread, as a connection's would.
    std::weak_ptr<GDataHTTPFetcher> weak = weak_from_this();
    GDataFileDownload::Events events;
    events.response = [weak](int status, qint64 expectedLength, const GDataFileDownload::Headers &headers) {
        auto self = weak.lock();
        if (!self)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_status = status;
        self->m_expectedLength = expectedLength;
        self->m_headers = headers;
        self->m_data.clear();
        self->m_received = 0;
    };
    events.progress = [weak](qint64 received) {
        auto self = weak.lock();
        if (!self)
            return;
        ReceivedDataCallback callback;
        {
            QMutexLocker lock(&self->m_mutex);
            if (self->m_stopped)
                return;
            self->m_received = received;
            if (!self->m_receivedData || (self->m_hasDelegate && !self->m_delegate))
                return;
            callback = self->m_receivedData;
        }
        callback(self, QByteArray());
    };
    events.ended = [weak](const QString &temporaryPath, const QByteArray &body, qint64 received) {
        auto self = weak.lock();
        bool taken = false;
        if (self) {
            QMutexLocker lock(&self->m_mutex);
            if (!self->m_stopped) {
                self->m_data = body;
                self->m_received = received;
                taken = true;
            }
        }
        // The temporary file passes to the fetcher with this event. When the fetcher is gone or
        // stopped no one else will take it, so it is removed here.
        if (!taken) {
            if (!temporaryPath.isEmpty())
                QFile::remove(temporaryPath);
            return;
        }
        // Must be set before connectionFinished(), which moves this file to the download path once
        // the length and status have passed.
        self->m_savedBody = temporaryPath;
        self->connectionFinished();
    };
    events.failed = [weak](const QCError &error, bool connectionFailure) {
        auto self = weak.lock();
        if (!self)
            return;
        if (connectionFailure)
            self->connectionFailed(error, true);
        else
            self->abandon(error);
    };
    auto download = GDataFileDownload::start(settings, std::move(events), QCoreApplication::instance());
    QMutexLocker lock(&m_mutex);
    m_fileDownload = std::move(download);
}

// Records the head first, so that the status and headers can be read even when the answer is then
// abandoned. The size check comes before memory is reserved or a file opened.
bool GDataHTTPFetcher::takeResponse(int status, qint64 expectedLength, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    {
        QMutexLocker lock(&m_mutex);
        m_status = status;
        m_expectedLength = expectedLength;
        m_headers = headers;
        m_data.clear();
        m_received = 0;
    }
    const bool success = status >= 200 && status < 300;
    const qint64 limit = maximumLengthForStatus(status);
    // An unknown length is -1 and passes here; takeData() then counts the bytes as they come.
    if (expectedLength > limit) {
        abandon(QCError(NSURLErrorDomain, QCURLErrorDataLengthExceedsMaximum,
            {{NSLocalizedDescriptionKey, QStringLiteral("The answer announces %1 bytes, more than the %2 allowed").arg(expectedLength).arg(limit)}}));
        return false;
    }
    // A body held in memory is held here, where the fetcher runs, in one
    // piece of its announced length, rather than grown out of the first piece
    // that arrived: that piece may come from another thread's memory, which a
    // body grown from it would keep in use.
    if (expectedLength > 0 && m_downloadPath.isEmpty() && !m_streamsReceivedData) {
        QMutexLocker lock(&m_mutex);
        // An announced length is just a claim, so it reserves 8 MiB at most. A body announced at
        // 20 MiB starts with 8 MiB and grows as its bytes arrive.
        m_data.reserve(qMin(expectedLength, kMostReservedBody));
    }
    // Only a successful body is saved; an error's body stays in memory for its reason.
    m_file.reset();
    if (success && !m_downloadPath.isEmpty()) {
        // QSaveFile writes to a temporary file, so a file already at the path keeps its content
        // until commit().
        m_file = std::make_unique<QSaveFile>(m_downloadPath);
        if (!m_file->open(QIODevice::WriteOnly)) {
            abandon(saveError());
            return false;
        }
    }
    return true;
}

// Counts the piece before keeping it. With a limit of 1000 and 900 bytes received, a piece of 100
// is taken, while one of 200 ends the request and none of it is stored.
bool GDataHTTPFetcher::takeData(const QByteArray &data)
{
    qint64 received;
    int status;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return false;
        received = m_received + data.size();
        status = m_status;
    }
    const qint64 limit = maximumLengthForStatus(status);
    if (received > limit) {
        abandon(QCError(NSURLErrorDomain, QCURLErrorDataLengthExceedsMaximum,
            {{NSLocalizedDescriptionKey, QStringLiteral("The answer runs past the %1 bytes allowed").arg(limit)}}));
        return false;
    }
    if (m_file) {
        // A short write, as on a full disk, counts as a failure; going on would leave a hole in
        // the saved file.
        if (m_file->write(data) != data.size()) {
            abandon(saveError());
            return false;
        }
        QMutexLocker lock(&m_mutex);
        m_received = received;
        return true;
    }
    QMutexLocker lock(&m_mutex);
    // The bytes are counted though not kept, because connectionFinished() compares the count with
    // the announced length.
    if (m_streamsReceivedData && status >= 200 && status < 300) {
        m_received = received;
        return true;
    }
    // A body that comes whole, in one piece as long as the room made for it,
    // is kept as it came, not copied.
    if (m_data.isEmpty() && data.size() >= m_data.capacity())
        m_data = data;
    else
        m_data += data;
    m_received = received;
    return true;
}

// Clears up whatever the transfer left: the carrier, the unfinished file and a saved body not yet
// in place. A caller that gets false must tell no one, since stopFetching() has already settled
// the result.
bool GDataHTTPFetcher::endTransfer(bool letDataGo)
{
    dropConnection();
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    // The path is cleared as the file is removed, so a second call does not try to remove it
    // again.
    if (!m_savedBody.isEmpty())
        QFile::remove(std::exchange(m_savedBody, QString()));
    QMutexLocker lock(&m_mutex);
    if (letDataGo)
        m_data = QByteArray();
    return !m_stopped;
}

QCError GDataHTTPFetcher::withURL(const QCError &error) const
{
    QVariantMap userInfo = error.userInfo();
    userInfo.insert(kGDataServerErrorURLKey, m_request.url().toString(QUrl::RemoveUserInfo));
    return QCError(error.domain(), error.code(), userInfo);
}

// For endings where the link itself worked, such as too large an answer or a failed save. Neither
// the network monitor nor the class-wide handler is told, unlike in connectionFailed().
void GDataHTTPFetcher::abandon(const QCError &error)
{
    GDataHTTPLogger::logFailure(m_logSerial, error);
    if (endTransfer(true))
        finishWithError(withURL(error));
}

// A 404 with the body "Not here" and further lines gives the reason "Not here"; the whole body
// stays in the user info. If the first line is blank the reason is "HTTP status 404", even when
// later lines hold text. A redirect, such as 302, yields an error as well.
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

// Takes the handles out under the lock and cancels after its release. Since the members are
// emptied, it may be called again at no cost, as happens when connectionFinished() goes on to
// abandon().
void GDataHTTPFetcher::dropConnection()
{
    QPointer<QCURLConnection> connection;
    std::shared_ptr<GDataFileDownload> download;
    GDataFeedPagePrefetcher::PagePtr page;
    {
        QMutexLocker lock(&m_mutex);
        connection = m_connection;
        m_connection = nullptr;
        download = std::move(m_fileDownload);
        page = std::move(m_page);
    }
    if (download)
        download->cancel();
    if (page)
        GDataFeedPagePrefetcher::cancel(page);
    if (!connection)
        return;
    // The connection lives on the network thread: it is cancelled and freed there.
    QMetaObject::invokeMethod(connection.data(), [connection] {
        // From another thread this runs later, and the connection may be gone by then. The guarded
        // pointer is null in that case, where a plain one would dangle.
        if (connection) {
            connection->cancel();
            connection->deleteLater();
        }
    }, Qt::AutoConnection);
}

// Settles an answer whose transfer ended normally, in a fixed order: length, then status, then the
// file. A short body or an error answer thus never replaces the file at the download path.
void GDataHTTPFetcher::connectionFinished()
{
    dropConnection();
    int status;
    qint64 expected;
    qint64 received;
    QByteArray data;
    QList<QPair<QByteArray, QByteArray>> headers;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopped)
            return;
        status = m_status;
        expected = m_expectedLength;
        received = m_received;
        data = m_data;
        if (m_logSerial)
            headers = m_headers;
    }
    if (m_logSerial)
        GDataHTTPLogger::logResponse(m_logSerial, status, headers, data, received, m_file ? m_downloadPath : QString());
    // A body shorter than announced was cut off: never pass it on as complete.
    if (expected >= 0 && received < expected) {
        connectionFailed(QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
                             {{NSLocalizedDescriptionKey, QStringLiteral("The connection was lost after %1 of %2 bytes").arg(received).arg(expected)}}),
            true);
        return;
    }
    const QCError error = errorForStatus(status, data, m_request.url());
    if (!error.isNull()) {
        // A 5xx shows trouble on the server and is reported; other failing statuses, such as 404,
        // go just to the caller.
        if (status >= 500 && status < 600)
            reportFailure(error, true);
        finishWithError(error);
        return;
    }
    if (m_file) {
        // Commit is the step that replaces the file at the path. If it fails, the old file stays.
        if (!m_file->commit()) {
            abandon(saveError());
            return;
        }
        m_file.reset();
    }
    if (!m_savedBody.isEmpty()) {
        // Saved whole on the download's thread: it takes the path's place at once.
        const QString saved = std::exchange(m_savedBody, QString());
        // std::rename() is used because QFile::rename() does not replace an existing file.
        if (std::rename(QFile::encodeName(saved).constData(), QFile::encodeName(m_downloadPath).constData()) != 0) {
            // errno is read before QFile::remove(), which may overwrite it.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(saved);
            abandon(QCError(NSCocoaErrorDomain, 512,
                            {{NSLocalizedDescriptionKey, QStringLiteral("The download cannot be saved at %1: %2").arg(m_downloadPath, why)}}));
            return;
        }
    }
    // This reference keeps the fetcher alive after m_self is cleared below, and it is what the
    // callback receives.
    GDataHTTPFetcherPtr self = m_self;
    FinishedCallback finished;
    bool delegateGone;
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_self.reset();
        finished = std::move(m_finished);
        m_failed = nullptr;
        // A guarded pointer is null both when no delegate was given and when it was destroyed;
        // m_hasDelegate tells the two apart. Without a delegate the callback is still called.
        delegateGone = m_hasDelegate && !m_delegate;
    }
    // The end is marked before the callback runs, so fetchError() is settled and waiting threads
    // are woken even if the callback takes long.
    markEnded(QCError());
    if (finished && !delegateGone)
        finished(self, data);
}

// Keeps the bytes received in memory, so downloadedData() still gives the partial body, whereas
// abandon() lets them go. After a stop it reports nothing.
void GDataHTTPFetcher::connectionFailed(const QCError &error, bool reportToMonitor)
{
    if (!endTransfer(false))
        return;
    const QCError failure = withURL(error);
    GDataHTTPLogger::logFailure(m_logSerial, failure);
    reportFailure(failure, reportToMonitor);
    finishWithError(failure);
}

void GDataHTTPFetcher::reportFailure(const QCError &error, bool toMonitor) const
{
    if (toMonitor)
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().updateConnectionStatusAfterError(error);
    ConnectionFailureHandler handler;
    {
        QMutexLocker lock(&gClassMutex);
        // The handler is copied so that it runs without the lock; it may then set another handler
        // or read a default without a deadlock.
        handler = gConnectionFailureHandler;
    }
    if (handler)
        handler(m_request.url(), error);
}

// The failing counterpart of the end of connectionFinished(). If stopFetching() came first,
// m_failed is already empty and no callback follows.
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

// The first ending wins: a later one changes neither the error nor the flag. The flag is set under
// m_mutex before the wake, so a waiter that tests it under that lock cannot miss the end.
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
    // Stopping first records a cancelled request and clears the callbacks. The error is then
    // replaced, so that the caller sees a time-out.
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
    // Takes over the fetcher's reference to itself. If it is the last one, the fetcher is
    // destroyed when this function returns, not while m_mutex is locked or dropConnection() still
    // needs the members.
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
        // A request that has already ended keeps its own result; stopping it afterwards does not
        // turn it into a cancelled one.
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
    // Cleared before the finished or failed callback is called, so a callback sees false for the
    // request it is told about.
    return m_running;
}

int GDataHTTPFetcher::statusCode() const
{
    QMutexLocker lock(&m_mutex);
    // Zero until a response head arrives, and again after each new begin.
    return m_status;
}

qint64 GDataHTTPFetcher::expectedContentLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_expectedLength;
}

// Compares names without regard to case, as HTTP requires. When a header is repeated the first one
// is returned; a missing one gives an empty array.
QByteArray GDataHTTPFetcher::responseHeader(const QByteArray &name) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

qint64 GDataHTTPFetcher::receivedLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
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
    // An invalid value removes the key, so propertyForKey() then returns an invalid variant, as
    // for a key never set.
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}
