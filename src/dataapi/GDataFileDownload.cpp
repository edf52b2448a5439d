/*
 * Downloads one URL by GET on a thread of its own, writing a successful answer's body to a
 * temporary file beside the wanted path and holding another answer's body in memory. start()
 * registers the download and begins the thread; there Run connects, sends, reads head and body,
 * and end() syncs the file and hands it over. Events reach the receiver through its event loop.
 * gRunning lets the application's end wait for the threads, and release() tells a run that the
 * receiver has dealt with the file.
 */
#include "dataapi/GDataFileDownload.h"

#include "dataapi/GDataHTTPWire.h"
#include "foundation/QCURLContentDecoder.h"
#include "platform/Reachability.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkProxy>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds an answer's head and also a chunked answer's trailer. It is compared with what is pending
// before another read, so up to one more buffer can be pending beyond it.
constexpr qsizetype kMaximumHeadLength = 64 * 1024;
// How long a blocking wait lasts before the run looks at its flags again.
constexpr int kWaitSliceMsec = 50;
// What the socket reads ahead of the file.
constexpr qint64 kSocketBufferSize = 1024 * 1024;
// How much arrives before the disk is asked to start writing it.
constexpr qint64 kWritebackStep = 8 * 1024 * 1024;

// The downloads under way, so the process waits for their threads before it goes.
QMutex gRunningLock;
// Woken by a download's thread once it has taken itself off gRunning. Waited on with gRunningLock,
// which guards the list and gPostRoutineAdded too.
QWaitCondition gRunningEnded;
// Weak, so the list keeps no finished download alive; the thread's own function holds a strong
// reference while it works.
QList<std::weak_ptr<GDataFileDownload>> gRunning;
bool gPostRoutineAdded = false;

// Runs as a post routine when the application object goes. Each download is cancelled and also
// released, because a run may be past its last look at the cancel flag and already sitting in
// waitForRelease().
void stopRunningDownloads()
{
    QMutexLocker lock(&gRunningLock);
    for (const auto &weak : std::as_const(gRunning)) {
        if (auto download = weak.lock()) {
            download->cancel();
            download->release();
        }
    }
    // One bound of 10 seconds for all downloads together: the timer is not restarted when one of
    // them ends. The wait gives up gRunningLock meanwhile, which the threads need to take
    // themselves off the list.
    QDeadlineTimer bound(10000);
    while (!gRunning.isEmpty() && gRunningEnded.wait(&gRunningLock, bound)) {
    }
}

// A redirect such as 302 does not count as success, so its body stays in memory under the error
// limit and no file is opened for it.
bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

QByteArray headerValue(const GDataFileDownload::Headers &headers, const QByteArray &name)
{
    return GDataHTTPWire::fieldValue(headers, name);
}

// Asks the disk to start writing a file's bytes as they arrive, on a thread
// of its own: starting the writing maps the file's blocks and may wait for
// the disk, and the socket goes on being read meanwhile.
class DownloadWriteback {
public:
    // The descriptor stays the caller's: it is not closed here, and it must stay open until the
    // destructor has returned.
    explicit DownloadWriteback(int descriptor) : m_descriptor(descriptor), m_thread([this] { run(); }) {}
    // Returns once no request runs any more: the file may be closed then.
    ~DownloadWriteback()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    DownloadWriteback(const DownloadWriteback &) = delete;
    DownloadWriteback &operator=(const DownloadWriteback &) = delete;

    // The bytes before `end` are in the file.
    void request(qint64 end)
    {
        {
            std::lock_guard lock(m_lock);
            // Requests are not queued; the newest end replaces the one before. If 0 to 8 MiB is
            // being started while requests for 16 and then 24 MiB arrive, the next round covers 8
            // to 24 MiB in one call.
            m_requested = end;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        ::pthread_setname_np(::pthread_self(), "cordwyn-writeback");
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_requested > m_started; });
            // Stopping goes before a request not yet picked up. Nothing is lost by that: the file
            // is then either synced as a whole by syncFile(), already synced, or removed.
            if (m_stopping)
                return;
            const qint64 from = m_started;
            const qint64 end = m_requested;
            // The lock is let go around the system call, which may wait for the disk; otherwise
            // request() would block the thread that reads the socket.
            lock.unlock();
            ::sync_file_range(m_descriptor, from, end - from, SYNC_FILE_RANGE_WRITE);
            lock.lock();
            // Set to the end taken before the call, not to m_requested, which may have grown
            // meanwhile; the wait's condition then holds at once and the rest is started next.
            m_started = end;
        }
    }

    const int m_descriptor;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Both are offsets from the start of the file, guarded by m_lock. Work is waiting while
    // m_requested is greater than m_started.
    qint64 m_requested = 0;
    qint64 m_started = 0;
    bool m_stopping = false;
    // Declared last, so that the lock, the condition and the offsets exist before the thread,
    // which uses them at once, begins to run.
    std::thread m_thread;
};

} // namespace

// One download's work on its own thread, from the connection to the end.
class GDataFileDownload::Run {
public:
    explicit Run(GDataFileDownload &download) : m_download(download), m_settings(download.m_settings), m_buffer(kBufferSize) {}
    // Runs on the download's thread, before the download leaves gRunning. After a hand-over
    // closeFile() has already set the descriptor to -1, so the call here leaves the receiver's
    // file alone.
    ~Run()
    {
        // Stopped half-way: what was written goes.
        closeFile(false);
        if (m_descriptorOfSocket >= 0)
            ::close(m_descriptorOfSocket);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void run();

private:
    // Fails with a failed connection, or with an answer refused here.
    void fail(int code, const QString &description, bool connectionFailure = true);
    void failWith(const QCError &error, bool connectionFailure);
    bool connect();
    bool sendRequest();
    void failWithErrno(int error, int code);
    void startWriteback(bool all);
    bool syncFile();
    // Fails when the deadline or the idle time-out passed.
    bool timedOut();
    // Waits until the plain socket is ready for `events`; false on failure,
    // time-out (told) or cancel.
    bool pollFor(short events);
    // Reads what came, at most `most` bytes, waiting for some: the count, 0
    // at the peer's close, -1 on failure, time-out (told) or cancel.
    qint64 receive(char *into, qint64 most);
    // Reads more into m_pending; false at the close or on failure (m_closed says which).
    bool readMore();
    std::optional<QByteArray> readHead();
    bool takeHead(const QByteArray &head);
    bool readBody();
    bool readLengthBody(qint64 length);
    bool readChunkedBody();
    bool readBodyUntilClose();
    // Takes a piece of the body as sent (unpacked here when packed).
    bool take(const char *data, qint64 size);
    bool keep(const char *data, qint64 size);
    void reportProgress(bool last);
    bool openFile();
    // Lets the file go: removed unless it was handed over; after a hand-over
    // the disk is told to keep it (the network thread does not wait for that).
    void closeFile(bool handedOver);
    QCError saveError(const QString &why) const;
    void end();

    GDataFileDownload &m_download;
    const Settings &m_settings;
    // https: a TLS socket; http: a plain socket read straight into the buffer.
    std::unique_ptr<QTcpSocket> m_socket;
    int m_descriptorOfSocket = -1;
    // Body bytes of a counted or close-ended answer are read into this and passed to take() from
    // it, without going through m_pending.
    std::vector<char> m_buffer;
    QByteArray m_pending; // read from the socket, not taken yet (head and chunk framing)
    // Time since the connection last moved: restarted when it is made, when the request is out,
    // and when a read returns. m_deadline, in contrast, runs from the start of run() and is not
    // restarted.
    QElapsedTimer m_idle;
    QDeadlineTimer m_deadline;
    // Set when the peer closed the connection. Callers of readMore() need it to tell a close,
    // which they must judge themselves, from a failure already reported or a cancel.
    bool m_closed = false;
    // Tells connect() whether a false from pollFor() ends the whole run or whether the next
    // address may still be tried.
    bool m_failed = false;

    int m_status = 0;
    // The body's length as announced, or -1 when it is unknown: no Content-Length, a transfer
    // encoding, or a packed body.
    qint64 m_expected = -1;
    Headers m_headers;
    std::unique_ptr<QCURLContentDecoder> m_decoder;
    // The body's file under a temporary name beside the path, until handed over.
    int m_descriptor = -1;
    QString m_temporaryPath;
    // The body of an answer outside 200 to 299, gathered in memory because no file is open for it.
    QByteArray m_errorBody;
    // Bytes kept so far, counted after unpacking. For a packed answer this differs from the number
    // that crossed the network.
    qint64 m_received = 0;
    // How far the file's writing has been asked for, on this thread's account; the helper may not
    // have got that far yet.
    qint64 m_writebackStarted = 0;
    std::unique_ptr<DownloadWriteback> m_writeback;
    qint64 m_limit = 0;
    QElapsedTimer m_progressTold;
};

// Decides whether a request can go this way at all. The method is compared as written, so "get" is
// refused, as are addresses carrying a user name or password.
bool GDataFileDownload::canHandle(const QUrl &url, const QByteArray &method, bool hasBody)
{
    if (method != "GET" || hasBody || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
#if QT_CONFIG(ssl)
        // Qt may be built with TLS support and still find no usable TLS library when it runs,
        // hence a check here besides the one at compile time.
        if (!QSslSocket::supportsSsl())
            return false;
#else
        return false;
#endif
    } else if (scheme != QLatin1String("http")) {
        return false;
    }
    // A proxy is the connection wrapper's to speak to.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy || proxies.first().type() == QNetworkProxy::DefaultProxy;
}

GDataFileDownload::GDataFileDownload(const Settings &settings, Events events, QObject *receiver)
    : m_settings(settings), m_events(std::move(events)), m_receiver(receiver)
{
}

std::shared_ptr<GDataFileDownload> GDataFileDownload::start(const Settings &settings, Events events, QObject *receiver)
{
    auto download = std::make_shared<GDataFileDownload>(settings, std::move(events), receiver);
    {
        QMutexLocker lock(&gRunningLock);
        // qAddPostRoutine() would register the function again on every call, so the flag keeps it
        // to one. With no application object yet, registering is left to a later start.
        if (!gPostRoutineAdded && QCoreApplication::instance()) {
            gPostRoutineAdded = true;
            qAddPostRoutine(stopRunningDownloads);
        }
        // Added before the thread starts, so that the thread finds its entry to remove, and an
        // application ending right now finds the download to cancel.
        gRunning.append(download);
    }
    // The function's copy of the pointer keeps the download alive for as long as Run refers to it,
    // even if the caller drops its own at once.
    QThread *thread = QThread::create([download] {
        {
            // The inner block destroys Run first: its socket and file are closed before the entry
            // goes, so an empty gRunning means no run holds either any more.
            Run run(*download);
            run.run();
        }
        QMutexLocker lock(&gRunningLock);
        // Entries whose download is gone already are swept out along with this one.
        gRunning.removeIf([&download](const std::weak_ptr<GDataFileDownload> &weak) {
            auto held = weak.lock();
            return !held || held == download;
        });
        gRunningEnded.wakeAll();
    });
    thread->setObjectName(QStringLiteral("cordwyn-file-download"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return download;
}

// Cancellation is looked at twice: here, to spare a useless event, and again on the receiver's
// thread, for a cancel that came while the event was queued.
void GDataFileDownload::post(std::function<void(GDataFileDownload &)> event)
{
    if (isCancelled() || !m_receiver)
        return;
    // The download is kept alive by its own events; cancel() on the receiver's
    // thread stops those not delivered yet.
    std::shared_ptr<GDataFileDownload> self = shared_from_this();
    QMetaObject::invokeMethod(
        m_receiver,
        [self, event = std::move(event)] {
            if (!self->isCancelled())
                event(*self);
        },
        Qt::QueuedConnection);
}

// Does not go through post(), which drops events after a cancel: here the temporary file must then
// still be removed, and the waiting run released.
void GDataFileDownload::postEnded(const QString &temporaryPath, const QByteArray &body, qint64 received)
{
    std::shared_ptr<GDataFileDownload> self = shared_from_this();
    auto deliver = [self, temporaryPath, body, received] {
        // A file nobody takes any more goes.
        if (self->isCancelled() || !self->m_events.ended) {
            if (!temporaryPath.isEmpty())
                QFile::remove(temporaryPath);
        } else {
            self->m_events.ended(temporaryPath, body, received);
        }
        // Comes after the ended callback has returned, so the run keeps its descriptor open while
        // the receiver works with the file, within the bound in waitForRelease().
        self->release();
    };
    if (!m_receiver || !QMetaObject::invokeMethod(m_receiver, deliver, Qt::QueuedConnection))
        QFile::remove(temporaryPath);
}

// The flag is kept besides the wake-up because release() may come before the run starts waiting;
// waitForRelease() then returns at once.
void GDataFileDownload::release()
{
    QMutexLocker lock(&m_releaseLock);
    m_released = true;
    m_releasedCondition.wakeAll();
}

void GDataFileDownload::waitForRelease()
{
    QMutexLocker lock(&m_releaseLock);
    // Bounded, so a receiver whose thread does not get to the event cannot hold this thread for
    // good.
    QDeadlineTimer bound(kReleaseWaitMsec);
    while (!m_released && m_releasedCondition.wait(&m_releaseLock, bound)) {
    }
}

// ---------------------------------------------------------------- the run

void GDataFileDownload::Run::failWith(const QCError &error, bool connectionFailure)
{
    // The file is closed and removed before the event is posted, so by the time the receiver hears
    // of the failure the descriptor is gone. Calling closeFile() again from the destructor then
    // does nothing.
    m_failed = true;
    closeFile(false);
    m_download.post([error, connectionFailure](GDataFileDownload &download) {
        if (download.m_events.failed)
            download.m_events.failed(error, connectionFailure);
    });
}

void GDataFileDownload::Run::fail(int code, const QString &description, bool connectionFailure)
{
    // The failing address is added for connection failures; an answer refused here, for example
    // one that is too long, carries the description alone.
    QVariantMap userInfo {{NSLocalizedDescriptionKey, description}};
    if (connectionFailure)
        userInfo.insert(NSErrorFailingURLStringKey, m_settings.url.toString());
    failWith(QCError(NSURLErrorDomain, code, userInfo), connectionFailure);
}

// Each step returns false once it has reported its own failure or seen a cancel, so run() simply
// stops and leaves the cleaning up to the destructor.
void GDataFileDownload::Run::run()
{
    // At least 1 ms: a QDeadlineTimer made with -1 would not expire at all.
    m_deadline = QDeadlineTimer(qMax(1, m_settings.deadlineMsec));
    m_idle.start();
    if (!connect() || !sendRequest())
        return;
    std::optional<QByteArray> head;
    // Interim answers (100 Continue and the like) are passed over.
    do {
        head = readHead();
        if (!head || !takeHead(*head))
            return;
    } while (m_status >= 100 && m_status < 200);
    if (!readBody())
        return;
    end();
}

void GDataFileDownload::Run::failWithErrno(int error, int code)
{
    fail(code, QString::fromLocal8Bit(std::strerror(error)));
}

// Reports the failure itself, so a caller that gets true must return without another fail(), or
// the receiver would hear of two. The deadline is checked first; 90500 ms is told as 90.5 s.
bool GDataFileDownload::Run::timedOut()
{
    if (m_deadline.hasExpired()) {
        fail(QCURLErrorTimedOut, QStringLiteral("The request took longer than %1 s").arg(m_settings.deadlineMsec / 1000.0));
        return true;
    }
    if (m_idle.elapsed() > m_settings.timeoutMsec) {
        fail(QCURLErrorTimedOut, QStringLiteral("The request timed out."));
        return true;
    }
    return false;
}

// Waits in slices of kWaitSliceMsec, so a cancel or a time-out is noticed within about 50 ms
// although poll() itself knows of neither. An interrupted poll just goes round again.
bool GDataFileDownload::Run::pollFor(short events)
{
    for (;;) {
        if (m_download.isCancelled()) {
            m_failed = true;
            return false;
        }
        if (timedOut())
            return false;
        // An error or hang-up on the socket also makes poll() return a positive count. That is
        // passed on as ready, and the caller's next system call brings out the actual error.
        pollfd watched {m_descriptorOfSocket, events, 0};
        const int ready = ::poll(&watched, 1, kWaitSliceMsec);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR) {
            failWithErrno(errno, QCURLErrorNetworkConnectionLost);
            return false;
        }
    }
}

// Leaves either m_socket (https) or m_descriptorOfSocket (http) set; the send and read methods
// choose their way by whether m_socket is there.
bool GDataFileDownload::Run::connect()
{
    const QUrl &url = m_settings.url;
    if (Reachability::isReservedInvalidName(url.host())) {
        fail(QCURLErrorCannotFindHost, QStringLiteral("Host %1 not found").arg(url.host()));
        return false;
    }
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure) {
#if QT_CONFIG(ssl)
        auto *socket = new QSslSocket;
        m_socket.reset(socket);
        // The application's proxy would otherwise apply to the socket; canHandle() has already
        // left addresses that need a proxy to others.
        socket->setProxy(QNetworkProxy::NoProxy);
        // With a limit Qt stops reading once this much waits, so a slow disk holds the server back
        // through TCP instead of filling memory.
        socket->setReadBufferSize(kSocketBufferSize);
        socket->connectToHostEncrypted(url.host(), port);
        // Waits for the idle time-out or what is left of the deadline, whichever is shorter: with
        // 60 s and 20 s left, 20 s. At least 1 ms, since these Qt calls take -1 as waiting without
        // end.
        bool connected = socket->waitForConnected(qMax(1, int(qMin<qint64>(m_settings.timeoutMsec, m_deadline.remainingTime()))));
        if (connected)
            connected = socket->waitForEncrypted(qMax(1, int(qMin<qint64>(m_settings.timeoutMsec, m_deadline.remainingTime()))));
        if (m_download.isCancelled())
            return false;
        if (!connected) {
            fail(GDataHTTPWire::socketErrorCode(socket->error()), socket->errorString());
            return false;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_idle.restart();
        return true;
#else
        fail(QCURLErrorSecureConnectionFailed, QStringLiteral("TLS is not available"));
        return false;
#endif
    }

    // Plain HTTP: a socket of its own, read straight into the buffer.
    addrinfo hints {};
    // Both IPv4 and IPv6 addresses are asked for and tried in the order the resolver gives them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // getaddrinfo() takes plain bytes, so an international host name is turned into its ASCII form
    // first.
    const QByteArray host = QUrl::toAce(url.host());
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0 || !found) {
        fail(QCURLErrorCannotFindHost, QStringLiteral("Host %1 not found").arg(url.host()));
        return false;
    }
    int lastError = ECONNREFUSED;
    // Goes on to the next address until one connects. The idle time is not restarted in between,
    // so all addresses share one time-out.
    for (addrinfo *address = found; address && m_descriptorOfSocket < 0; address = address->ai_next) {
        // Non-blocking, so that connecting, sending and reading wait in pollFor(), where cancel
        // and time-outs are seen. Close-on-exec keeps the socket out of programs this process
        // starts.
        const int descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (descriptor < 0) {
            lastError = errno;
            continue;
        }
        m_descriptorOfSocket = descriptor;
        if (::connect(descriptor, address->ai_addr, address->ai_addrlen) == 0)
            break;
        if (errno != EINPROGRESS || !pollFor(POLLOUT)) {
            lastError = errno;
            ::close(descriptor);
            m_descriptorOfSocket = -1;
            // Set when pollFor() gave up: the failure is told or the download cancelled, and
            // further addresses must not be tried. Any other connect error leaves it false and the
            // loop goes on.
            if (m_failed) {
                ::freeaddrinfo(found);
                return false;
            }
            continue;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A connection attempt that failed makes the socket writable too, so its outcome has to be
        // fetched with SO_ERROR before the socket counts as connected.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            lastError = error ? error : errno;
            ::close(descriptor);
            m_descriptorOfSocket = -1;
        }
    }
    ::freeaddrinfo(found);
    if (m_descriptorOfSocket < 0) {
        failWithErrno(lastError, lastError == ETIMEDOUT ? QCURLErrorTimedOut : QCURLErrorCannotConnectToHost);
        return false;
    }
    const int on = 1;
    ::setsockopt(m_descriptorOfSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_idle.restart();
    return true;
}

bool GDataFileDownload::Run::sendRequest()
{
    const QByteArray request = GDataHTTPWire::getRequestHead(m_settings.url, m_settings.headerFields, true);

    if (m_socket) {
        m_socket->write(request);
        while (m_socket->bytesToWrite() > 0) {
            if (m_download.isCancelled())
                return false;
            if (timedOut())
                return false;
            // A slice that merely ran out is no failure; the loop then looks at the cancel flag
            // and the clocks again.
            if (!m_socket->waitForBytesWritten(kWaitSliceMsec) && m_socket->error() != QAbstractSocket::SocketTimeoutError) {
                fail(GDataHTTPWire::socketErrorCode(m_socket->error()), m_socket->errorString());
                return false;
            }
        }
    } else {
        for (qsizetype sent = 0; sent < request.size();) {
            // May take just part of the request, so the loop continues from what was sent.
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
            // default ends the process.
            const ssize_t n = ::send(m_descriptorOfSocket, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!pollFor(POLLOUT))
                    return false;
                continue;
            }
            failWithErrno(n < 0 ? errno : EPIPE, QCURLErrorNetworkConnectionLost);
            return false;
        }
    }
    m_idle.restart();
    return true;
}

qint64 GDataFileDownload::Run::receive(char *into, qint64 most)
{
    if (m_socket) {
        // Bytes already buffered are looked at before the connection's state, so what arrived
        // ahead of a close is still read before 0 is returned for it.
        while (m_socket->bytesAvailable() <= 0) {
            if (m_download.isCancelled()) {
                m_failed = true;
                return -1;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return 0;
            if (timedOut())
                return -1;
            if (m_socket->waitForReadyRead(kWaitSliceMsec))
                continue;
            const QAbstractSocket::SocketError error = m_socket->error();
            // Bytes that arrived together with an error are read first; the error shows again once
            // the buffer is empty.
            if (error == QAbstractSocket::SocketTimeoutError || m_socket->bytesAvailable() > 0)
                continue;
            if (error == QAbstractSocket::RemoteHostClosedError)
                return 0;
            fail(GDataHTTPWire::socketErrorCode(error), m_socket->errorString());
            return -1;
        }
        const qint64 n = m_socket->read(into, most);
        if (n < 0) {
            fail(GDataHTTPWire::socketErrorCode(m_socket->error()), m_socket->errorString());
            return -1;
        }
        m_idle.restart();
        return n;
    }
    for (;;) {
        // Tried before any poll: while data keeps coming, it is read without a second system call.
        // EAGAIN means nothing is there yet, and then pollFor() waits.
        const ssize_t n = ::recv(m_descriptorOfSocket, into, size_t(most), 0);
        if (n >= 0) {
            m_idle.restart();
            return n;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failWithErrno(errno, QCURLErrorNetworkConnectionLost);
            return -1;
        }
        if (!pollFor(POLLIN))
            return -1;
    }
}

// Grows m_pending by a full buffer, reads straight into the new room, and shrinks it to what came.
// On a failure (-1) it gets its former size back, so earlier bytes stay intact.
bool GDataFileDownload::Run::readMore()
{
    const qsizetype had = m_pending.size();
    m_pending.resize(had + kBufferSize);
    const qint64 n = receive(m_pending.data() + had, kBufferSize);
    m_pending.resize(had + qMax<qint64>(0, n));
    if (n == 0)
        m_closed = true;
    return n > 0;
}

// Splits at the empty line and leaves what follows in m_pending. With "HTTP/1.1 200 OK\r\n\r\nabc"
// the end is found at 15, the head is those 15 bytes, 19 are removed, and "abc" remains as the
// start of the body.
std::optional<QByteArray> GDataFileDownload::Run::readHead()
{
    qsizetype end;
    while ((end = m_pending.indexOf("\r\n\r\n")) < 0) {
        if (m_pending.size() > kMaximumHeadLength) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has a head longer than %1 bytes").arg(kMaximumHeadLength));
            return std::nullopt;
        }
        if (!readMore()) {
            if (m_closed)
                fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The server closed the connection before it answered"));
            return std::nullopt;
        }
    }
    const QByteArray head = m_pending.left(end);
    m_pending.remove(0, end + 4);
    return head;
}

bool GDataFileDownload::Run::takeHead(const QByteArray &head)
{
    const std::optional<GDataHTTPWire::AnswerHead> answer = GDataHTTPWire::parseAnswerHead(head);
    if (!answer) {
        fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer does not start with an HTTP status"));
        return false;
    }
    m_status = answer->status;
    m_headers = answer->fields;
    // An interim answer stops here: no event, no limit and no file, since run() goes on to read
    // the next head.
    if (m_status < 200)
        return true;
    bool ok = false;

    m_expected = -1;
    const QByteArray length = headerValue(m_headers, "Content-Length");
    // Where a Transfer-Encoding is given, the length does not describe the body, so it is neither
    // checked nor announced.
    if (!length.isEmpty() && headerValue(m_headers, "Transfer-Encoding").isEmpty()) {
        m_expected = length.toLongLong(&ok);
        if (!ok || m_expected < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's answer has an invalid Content-Length"));
            return false;
        }
    }
    const QByteArray encoding = headerValue(m_headers, "Content-Encoding");
    if (QCURLContentDecoder::handles(encoding)) {
        m_decoder = std::make_unique<QCURLContentDecoder>(encoding);
        // Only the packed length is known.
        m_expected = -1;
    }
    const int status_ = m_status;
    const qint64 expected = m_expected;
    const Headers headers = m_headers;
    // The values are copied into the event because it runs later on the receiver's thread, when
    // this Run may be gone.
    m_download.post([status_, expected, headers](GDataFileDownload &download) {
        if (download.m_events.response)
            download.m_events.response(status_, expected, headers);
    });

    const bool success = isSuccess(m_status);
    m_limit = success ? m_settings.maximumLength : m_settings.maximumErrorLength;
    // Refuses early, before a file is made or a byte of the body is read. An unknown length (-1)
    // passes, and keep() then enforces the limit as bytes come.
    if (m_expected > m_limit) {
        fail(QCURLErrorDataLengthExceedsMaximum,
             QStringLiteral("The answer announces %1 bytes, more than the %2 allowed").arg(m_expected).arg(m_limit), false);
        return false;
    }
    if (success) {
        if (!openFile())
            return false;
    }
    return true;
}

bool GDataFileDownload::Run::readBody()
{
    // These answers have no body whatever their header fields say, and waiting for one would last
    // until a time-out. For a 204 the file is open already, so an empty file is handed over.
    if (m_status == 204 || m_status == 304)
        return true;
    // Looked at before Content-Length, as the chunks' own sizes mark the end of the body when both
    // are present.
    if (headerValue(m_headers, "Transfer-Encoding").toLower().contains("chunked"))
        return readChunkedBody();
    const QByteArray length = headerValue(m_headers, "Content-Length");
    if (!length.isEmpty())
        return readLengthBody(length.toLongLong());
    return readBodyUntilClose();
}

bool GDataFileDownload::Run::readLengthBody(qint64 length)
{
    qint64 left = length;
    // The head's last read often brought the start of the body along. With a length of 10 and 4
    // bytes pending, those 4 are taken and 6 remain to be read; pending bytes past the length are
    // dropped.
    if (!m_pending.isEmpty()) {
        const qint64 n = qMin<qint64>(left, m_pending.size());
        if (!take(m_pending.constData(), n))
            return false;
        left -= n;
        m_pending.clear();
    }
    while (left > 0) {
        const qint64 n = receive(m_buffer.data(), qMin<qint64>(left, qint64(m_buffer.size())));
        // Cut off (0): the fetcher sees fewer bytes than announced.
        if (n <= 0)
            return n == 0;
        if (!take(m_buffer.data(), n))
            return false;
        left -= n;
    }
    return true;
}

// With neither chunks nor a length, the peer's close is the normal end of the body, so 0 from
// receive() is success here.
bool GDataFileDownload::Run::readBodyUntilClose()
{
    if (!m_pending.isEmpty()) {
        if (!take(m_pending.constData(), m_pending.size()))
            return false;
        m_pending.clear();
    }
    for (;;) {
        const qint64 n = receive(m_buffer.data(), qint64(m_buffer.size()));
        if (n <= 0)
            return n == 0;
        if (!take(m_buffer.data(), n))
            return false;
    }
}

// Framing and data share m_pending, since one read can span several chunks. For
// "5\r\nhello\r\n0\r\n\r\n" the size line is cut off, 5 bytes are taken, their line end is
// removed, size 0 starts the trailer, and the empty line ends the body.
bool GDataFileDownload::Run::readChunkedBody()
{
    auto cut = [this] {
        fail(QCURLErrorNetworkConnectionLost, QStringLiteral("The connection was lost inside a chunked answer"));
        return false;
    };
    for (;;) {
        qsizetype lineEnd;
        while ((lineEnd = m_pending.indexOf("\r\n")) < 0) {
            // A size line is short, so this much without a line end is not one; giving up keeps
            // m_pending from growing without bound.
            if (m_pending.size() > 1024) {
                fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
                return false;
            }
            if (!readMore())
                return m_closed ? cut() : false;
        }
        const qint64 size = GDataHTTPWire::chunkSize(m_pending.left(lineEnd));
        if (size < 0) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a malformed chunk size"));
            return false;
        }
        m_pending.remove(0, lineEnd + 2);
        if (size == 0) {
            // Trailer fields, if any, up to the empty line; a close there loses nothing.
            for (;;) {
                const qsizetype end = m_pending.indexOf("\r\n");
                if (end == 0)
                    return true;
                if (end > 0) {
                    m_pending.remove(0, end + 2);
                    continue;
                }
                if (m_pending.size() > kMaximumHeadLength) {
                    fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a trailer longer than %1 bytes").arg(kMaximumHeadLength));
                    return false;
                }
                if (!readMore())
                    return m_closed;
            }
        }
        // A chunk need not be complete before it is passed on: whatever part is pending is taken,
        // so a large chunk does not have to fit in memory.
        qint64 left = size;
        while (left > 0) {
            if (m_pending.isEmpty() && !readMore())
                return m_closed ? cut() : false;
            const qint64 n = qMin<qint64>(left, m_pending.size());
            if (!take(m_pending.constData(), n))
                return false;
            m_pending.remove(0, n);
            left -= n;
        }
        // The two bytes closing a chunk may be split between reads, so both must be here before
        // they are compared.
        while (m_pending.size() < 2) {
            if (!readMore())
                return m_closed ? cut() : false;
        }
        if (!m_pending.startsWith("\r\n")) {
            fail(QCURLErrorBadServerResponse, QStringLiteral("The server's chunked answer has a chunk longer than announced"));
            return false;
        }
        m_pending.remove(0, 2);
    }
}

bool GDataFileDownload::Run::take(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    if (!m_decoder)
        return keep(data, size);
    bool kept = true;
    // fromRawData() wraps the bytes without copying them, so the array is valid just while the
    // caller's buffer is unchanged, which holds during this call.
    const bool decoded = m_decoder->decode(QByteArray::fromRawData(data, size), [this, &kept](const QByteArray &piece) {
        kept = keep(piece.constData(), piece.size());
        return kept;
    });
    // Must come before the check of decoded: when keep() stopped the unpacking, it has reported
    // the reason or seen a cancel, and a decoding error on top would be a second, wrong failure.
    if (!kept)
        return false;
    if (!decoded) {
        fail(QCURLErrorCannotDecodeContentData, QStringLiteral("The server's answer cannot be read: %1").arg(m_decoder->error()));
        return false;
    }
    return true;
}

// Works on unpacked bytes, so a small packed answer cannot grow past the limit. With a limit of
// 100 and 90 received, a piece of 20 is refused whole, before any of it is written.
bool GDataFileDownload::Run::keep(const char *data, qint64 size)
{
    if (m_received + size > m_limit) {
        fail(QCURLErrorDataLengthExceedsMaximum, QStringLiteral("The answer runs past the %1 bytes allowed").arg(m_limit), false);
        return false;
    }
    if (m_download.isCancelled())
        return false;
    // An open file means a successful answer; the body of any other falls through to memory below.
    if (m_descriptor >= 0) {
        for (qint64 written = 0; written < size;) {
            // May write less than asked, so the loop goes on from there. A result of 0 is treated
            // as a full disk, or the loop would not end.
            const ssize_t n = ::write(m_descriptor, data + written, size_t(size - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failWith(saveError(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))), false);
                return false;
            }
            written += n;
        }
        m_received += size;
        startWriteback(false);
        reportProgress(false);
        return true;
    }
    m_errorBody.append(data, size);
    m_received += size;
    return true;
}

QCError GDataFileDownload::Run::saveError(const QString &why) const
{
    return QCError(NSCocoaErrorDomain, 512,
                   {{NSLocalizedDescriptionKey, QStringLiteral("The download cannot be saved at %1: %2").arg(m_settings.path, why)}});
}

bool GDataFileDownload::Run::openFile()
{
    // Beside the path, so the hand-over is a rename on the same disk; created
    // as a new file would be (the umask applies), never over another one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_temporaryPath = m_settings.path + QStringLiteral(".part-") + QString::number(QRandomGenerator::global()->generate64(), 16);
        m_descriptor = ::open(QFile::encodeName(m_temporaryPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_descriptor >= 0 || errno != EEXIST)
            break;
    }
    if (m_descriptor < 0) {
        // The reason is taken first, since later calls may change errno. The path is then cleared
        // because no file of that name belongs to this run.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        m_temporaryPath.clear();
        failWith(saveError(why), false);
        return false;
    }
    return true;
}

void GDataFileDownload::Run::startWriteback(bool all)
{
    // The disk writes what has arrived while the rest is still coming, so
    // that the sync before the hand-over has only the tail left to wait for.
    // At the end, the helper's last request is waited for and the rest asked here.
    if (all)
        m_writeback.reset();
    // Measured from the last request, not from the last piece. If 9 MiB have come when the first
    // step is passed, the request covers 9 MiB and the next one is due at 17 MiB.
    const qint64 unstarted = m_received - m_writebackStarted;
    if (unstarted <= 0 || (!all && unstarted < kWritebackStep))
        return;
    if (all) {
        ::sync_file_range(m_descriptor, m_writebackStarted, unstarted, SYNC_FILE_RANGE_WRITE);
    } else {
        if (!m_writeback)
            m_writeback = std::make_unique<DownloadWriteback>(m_descriptor);
        m_writeback->request(m_received);
    }
    m_writebackStarted = m_received;
}

bool GDataFileDownload::Run::syncFile()
{
    // A file is handed over only once it is on the disk: the receiver renames
    // it over the document's previous copy, and a crash must not leave an
    // empty or partial file in its place. Delayed write errors (a full disk,
    // a failing one) surface here too, and fail the download.
    startWriteback(true);
    // Waits until the file's data is on the disk. This is what the hand-over relies on; the
    // writeback requests before it just shorten the wait.
    while (::fdatasync(m_descriptor) != 0) {
        if (errno == EINTR)
            continue;
        failWith(saveError(QString::fromLocal8Bit(std::strerror(errno))), false);
        return false;
    }
    return true;
}

void GDataFileDownload::Run::closeFile(bool handedOver)
{
    // No writeback request may outlive the descriptor.
    m_writeback.reset();
    if (m_descriptor < 0)
        return;
    // After a hand-over the name belongs to the receiver, so it is not unlinked; this thread just
    // waits for release() or the bound. An answer without a file returned above and does not wait.
    if (handedOver)
        m_download.waitForRelease();
    else
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    ::close(m_descriptor);
    m_descriptor = -1;
    m_temporaryPath.clear();
}

void GDataFileDownload::Run::reportProgress(bool last)
{
    // The timer is invalid until the first report, so the first piece is told at once. Later ones
    // are told at most once per interval, and the final count regardless of it.
    if (!last && m_progressTold.isValid() && m_progressTold.elapsed() < kProgressIntervalMsec)
        return;
    m_progressTold.start();
    const qint64 received = m_received;
    m_download.post([received](GDataFileDownload &download) {
        if (download.m_events.progress)
            download.m_events.progress(received);
    });
}

void GDataFileDownload::Run::end()
{
    // A close can look like a proper end of the body, and the decoder alone knows that the packed
    // data was incomplete. Checked before the file is synced, so a truncated file is not handed
    // over.
    if (m_decoder && m_decoder->started() && !m_decoder->finished()) {
        fail(QCURLErrorCannotDecodeContentData,
             QStringLiteral("The server's answer cannot be read: its %1 body was cut short").arg(QString::fromLatin1(m_decoder->encoding())));
        return;
    }
    if (m_download.isCancelled()) {
        closeFile(false);
        return;
    }
    if (m_descriptor >= 0) {
        // Has to succeed before postEnded(), because the receiver may act on the file as soon as
        // the event is queued.
        if (!syncFile())
            return;
        reportProgress(true);
    }
    const QString file = m_temporaryPath;
    const QByteArray body = m_errorBody;
    const qint64 received = m_received;
    m_download.postEnded(file, body, received);
    // Called after the event is posted, as it waits for the release() which that event's delivery
    // brings; the other way round it would wait out the whole bound.
    closeFile(true);
}
